#pragma once

#include "report/engine/FrModel.h"

#include <QRectF>
#include <QString>
#include <QStringList>

#include <vector>

// The template a designer edits, with its selection and undo history. Every change goes
// through here, so the window only draws and forwards the mouse; a change is one undo step.
// Design coordinates: the bands of the first page stacked one under another in their order,
// each below a caption strip, in template pixels (96 dpi) from the printable area's top left.
class ReportDesignDocument
{
public:
    struct Selection
    {
        int band = -1;   // -1: the page itself
        int object = -1; // -1: the band itself (or the page)
        bool isObject() const { return band >= 0 && object >= 0; }
        bool isBand() const { return band >= 0 && object < 0; }
        bool operator==(const Selection&) const = default;
    };

    static constexpr double kCaptionHeight = 18; // the strip naming a band

    explicit ReportDesignDocument(FrTemplate report = blank());
    // A new A4 template with a page header, a master data band over frxDBDataset and a
    // page footer.
    static FrTemplate blank();
    static QString bandTitle(FrBandKind kind);

    const FrTemplate& report() const { return m_report; }
    FrPage& page() { return m_report.pages.front(); }
    const FrPage& page() const { return m_report.pages.front(); }
    bool isModified() const { return m_modified; }
    void setSaved() { m_modified = false; }

    // Layout of the design view.
    double bandTop(int band) const; // the band's area, below its caption
    double designHeight() const;
    // What lies under a design point: the topmost object, else the band, else the page.
    Selection hit(const QPointF& p) const;
    // The object's rectangle in design coordinates.
    QRectF objectRect(int band, int object) const;
    // The band whose area holds the design y (for placing new objects); -1 for none.
    int bandAt(double y) const;

    const Selection& selection() const { return m_selection; }
    void select(Selection s);
    FrObject* selectedObject();
    FrBand* selectedBand();

    // Changes (each one undo step).
    int addBand(FrBandKind kind);
    Selection addObject(FrObjectKind kind, const QRectF& designRect);
    void setObjectRect(int band, int object, QRectF designRect);
    void moveSelection(double dx, double dy);
    void setBandHeight(int band, double height);
    void removeSelection();
    // Any other edit of the selection or the page: the caller changes a copy and hands it in.
    void replaceObject(int band, int object, const FrObject& changed);
    void replaceBand(int band, const FrBand& changed);
    void replacePage(const FrPage& changed);

    bool canUndo() const { return m_undo > 0; }
    bool canRedo() const { return m_undo + 1 < int(m_history.size()); }
    void undo();
    void redo();

    // Grid snapping of design coordinates (1 mm), switchable.
    bool snap() const { return m_snap; }
    void setSnap(bool on) { m_snap = on; }
    double snapped(double v) const;

private:
    void commit();
    // Bands in the order they are designed (by top), as indexes into page().bands.
    std::vector<int> bandOrder() const;
    void restack();
    QString uniqueName(const QString& base) const;

    FrTemplate m_report;
    Selection m_selection;
    std::vector<FrTemplate> m_history;
    int m_undo = 0;
    bool m_modified = false;
    bool m_snap = true;
};
