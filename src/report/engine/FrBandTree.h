#pragma once

#include "report/engine/FrModel.h"

#include <QHash>
#include <QStringList>

#include <memory>
#include <vector>

// The bands of one template page sorted into what prints when. Bands are taken in order of
// their top: a Header attaches to the data band below it, a Footer to the nearest data band
// above it that has no footer yet (Master, Detail, Footer, Footer: the first footer closes
// the detail, the second the master), group headers stack onto the next data band
// (outermost first) and each group footer pairs with the nearest unpaired group header
// above it. A data band nests under the
// nearest data band above it of a lower level (master 1, detail 2, subdetail 3).
class FrBandTree
{
public:
    struct Group
    {
        const FrBand* header = nullptr;
        const FrBand* footer = nullptr;
    };
    struct DataBand
    {
        const FrBand* band = nullptr;
        int level = 1;
        std::vector<const FrBand*> headers;
        std::vector<const FrBand*> footers;
        std::vector<Group> groups; // outermost first
        std::vector<const DataBand*> details;
    };

    FrBandTree(const FrPage& page, QStringList* warnings);

    const FrBand* reportTitle() const { return m_reportTitle; }
    const FrBand* reportSummary() const { return m_reportSummary; }
    const FrBand* pageHeader() const { return m_pageHeader; }
    const FrBand* pageFooter() const { return m_pageFooter; }
    const FrBand* columnHeader() const { return m_columnHeader; }
    const FrBand* columnFooter() const { return m_columnFooter; }
    const std::vector<const FrBand*>& overlays() const { return m_overlays; }
    // Data bands of the first level, in print order.
    const std::vector<const DataBand*>& roots() const { return m_roots; }
    // The band printed after `band` (its Child property), or null.
    const FrBand* child(const FrBand& band) const;
    // The data band a band's totals run over by default: a data band itself, the data band
    // of a header, footer or group band (children follow their parent), else the first data
    // band of the page. Null when the page has no data band.
    const FrBand* dataBandOf(const FrBand* band) const;
    // A data band of the page by name, or null.
    const FrBand* dataBandNamed(const QString& name) const;
    // The header of the group a band prints in: a group header itself, the header of a group
    // footer, else the innermost group of the band's data band. Null outside any group.
    const FrBand* groupHeaderOf(const FrBand* band) const;

private:
    const FrBand* m_reportTitle = nullptr;
    const FrBand* m_reportSummary = nullptr;
    const FrBand* m_pageHeader = nullptr;
    const FrBand* m_pageFooter = nullptr;
    const FrBand* m_columnHeader = nullptr;
    const FrBand* m_columnFooter = nullptr;
    std::vector<const FrBand*> m_overlays;
    std::vector<std::unique_ptr<DataBand>> m_dataBands;
    std::vector<const DataBand*> m_roots;
    QHash<QString, const FrBand*> m_byName;      // lower-case name
    QHash<const FrBand*, const FrBand*> m_owner; // band -> its data band
};
