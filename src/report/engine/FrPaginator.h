#pragma once

#include "report/engine/FrBandRenderer.h"
#include "report/engine/FrBandTree.h"
#include "report/engine/FrPrepared.h"

#include <vector>

class FrBinder;
class FrNames;
class FrTotals;

// Lays bands out into sheets, one after another: page header, column header and repeated
// headers at the top of each sheet, page and column footers at its bottom, overlays behind
// or on top; a band that does not fit moves to the next sheet or is cut there.
class FrPaginator
{
public:
    // Where the layout was, to go back to it (a group or row kept together that did not fit).
    struct Checkpoint
    {
        size_t pages = 0;
        size_t items = 0;
        double y = 0, contentTop = 0, limit = 0;
        int sheets = 0;
        std::vector<const FrBand*> reprint;
    };

    FrPaginator(FrBinder& binder, FrTotals& totals, FrNames& names);

    // No sheets yet, for a new pass.
    void startPass();
    // The first sheet of a template page, its title and headers.
    void startPage(const FrPage& page, const FrBandTree& tree);
    // The footers of the page's last sheet.
    void finishPage();

    // A band (and its child bands) at the current place; totals shown in it start again.
    void showBand(const FrBand* band, int depth = 0);
    void newPage();
    // Nothing below the headers of the current sheet yet.
    bool fresh() const;
    // Too many sheets: nothing more is laid out.
    bool stopped() const { return m_stopped; }
    const std::vector<FrPreparedPage>& sheets() const { return m_out.pages; }

    // Headers with ReprintOnNewPage repeat on each new sheet until dropped.
    size_t reprintMark() const { return m_reprint.size(); }
    void reprintOnNewSheet(const FrBand* band);
    void dropReprints(size_t mark);

    Checkpoint checkpoint() const;
    void restore(const Checkpoint& cp);

    FrPreparedReport take() { return std::move(m_out); }

private:
    void startSheet(bool first);
    void finishSheet(bool last);
    void showFixed(const FrBand* band, double y);
    void placeFlow(const FrBand& band, FrBandRenderer::Block& r);
    FrBandRenderer::Block render(const FrBand& band);
    void place(const FrBandRenderer::Block& r, double y);
    double printableTop() const;
    double printableBottom() const;
    double printableLeft() const;
    double printableWidth() const;

    FrBinder& m_binder;
    FrTotals& m_totals;
    FrNames& m_names;
    FrBandRenderer m_renderer;

    FrPreparedReport m_out;
    const FrPage* m_page = nullptr;
    const FrBandTree* m_tree = nullptr;
    int m_sheets = 0; // sheets of the current template page
    double m_y = 0, m_contentTop = 0, m_limit = 0;
    std::vector<const FrBand*> m_reprint; // headers repeated on each new sheet
    bool m_inHeaders = false;
    bool m_stopped = false;
};
