/*
 * Sorts a page's bands into what prints when, in one pass over them by top. The pass uses stacks
 * of pending headers, pending group headers, open groups, nested data bands and data bands
 * awaiting a footer. The nodes and maps hold pointers into the page's own bands, so the page must
 * stay alive and unchanged while the tree is used. A second pass gives each child chain the data
 * band of the band that starts it. The lookups then answer from the two maps filled on the way:
 * names in lower case, and each band's data band.
 */
#include "report/engine/FrBandTree.h"

#include <algorithm>

namespace {

// Nesting level of a data band kind, 0 for every other kind; the nesting stacks compare it, and
// dataBandNamed uses 0 to reject bands that are not data bands.
int dataLevel(FrBandKind kind)
{
    switch (kind) {
    case FrBandKind::MasterData:
        return 1;
    case FrBandKind::DetailData:
        return 2;
    case FrBandKind::SubdetailData:
        return 3;
    default:
        return 0;
    }
}

} // namespace

FrBandTree::FrBandTree(const FrPage& page, QStringList* warnings)
{
    std::vector<const FrBand*> bands;
    for (const FrBand& b : page.bands)
        bands.push_back(&b);
    // Stable, so bands with the same top keep their order in the page and the pairing below stays
    // predictable.
    std::stable_sort(bands.begin(), bands.end(),
                     [](const FrBand* a, const FrBand* b) { return a->top < b->top; });
    // Each message is added once, however many bands raise it.
    auto warn = [&](const QString& text) {
        if (warnings && !warnings->contains(text))
            warnings->append(text);
    };
    // The first band of a page-wide kind in top order is kept; any later one only warns.
    auto single = [&](const FrBand*& slot, const FrBand* b) {
        if (!slot)
            slot = b;
        else
            warn(QStringLiteral("页面 %1 有多个 %2，只用第一个").arg(page.name, b->className));
    };

    std::vector<const FrBand*> pendingHeaders; // Header bands waiting for their data band
    std::vector<const FrBand*> pendingGroups;  // group headers waiting for their data band
    std::vector<std::pair<const FrBand*, DataBand*>> openGroups; // waiting for a footer
    std::vector<DataBand*> levelStack;                           // innermost last
    std::vector<DataBand*> awaitingFooter;                       // innermost last
    for (const FrBand* b : bands) {
        if (!b->name.isEmpty())
            m_byName.insert(b->name.toLower(), b);
        switch (b->kind) {
        case FrBandKind::ReportTitle:
            single(m_reportTitle, b);
            break;
        case FrBandKind::ReportSummary:
            single(m_reportSummary, b);
            break;
        case FrBandKind::PageHeader:
            single(m_pageHeader, b);
            break;
        case FrBandKind::PageFooter:
            single(m_pageFooter, b);
            break;
        case FrBandKind::ColumnHeader:
            single(m_columnHeader, b);
            break;
        case FrBandKind::ColumnFooter:
            single(m_columnFooter, b);
            break;
        case FrBandKind::Overlay:
            m_overlays.push_back(b);
            break;
        case FrBandKind::Child:
            break;
        case FrBandKind::Header:
            pendingHeaders.push_back(b);
            break;
        case FrBandKind::Footer:
            // A footer closes the innermost data band still waiting: after Master, Detail, Footer,
            // Footer the stack goes from [Master, Detail] to [Master] to empty.
            if (!awaitingFooter.empty()) {
                DataBand* data = awaitingFooter.back();
                awaitingFooter.pop_back();
                data->footers.push_back(b);
                m_owner.insert(b, data->band);
            } else {
                warn(QStringLiteral("%1 上面没有数据栏，不打印").arg(b->name));
            }
            break;
        case FrBandKind::GroupHeader:
            pendingGroups.push_back(b);
            break;
        case FrBandKind::GroupFooter: {
            if (openGroups.empty()) {
                warn(QStringLiteral("%1 没有对应的分组头，不打印").arg(b->name));
                break;
            }
            // Group headers were pushed outermost first, so the back is the innermost group still
            // open.
            auto [header, data] = openGroups.back();
            openGroups.pop_back();
            for (Group& g : data->groups)
                if (g.header == header)
                    g.footer = b;
            m_owner.insert(b, data->band);
            break;
        }
        case FrBandKind::MasterData:
        case FrBandKind::DetailData:
        case FrBandKind::SubdetailData: {
            auto node = std::make_unique<DataBand>();
            node->band = b;
            node->level = dataLevel(b->kind);
            // Every header and group header met since the last data band attaches here, in top
            // order.
            node->headers = pendingHeaders;
            pendingHeaders.clear();
            for (const FrBand* h : node->headers)
                m_owner.insert(h, b);
            for (const FrBand* g : pendingGroups) {
                node->groups.push_back({g, nullptr});
                openGroups.emplace_back(g, node.get());
                m_owner.insert(g, b);
            }
            pendingGroups.clear();
            m_owner.insert(b, b);
            // A band of the same or lower level ends the runs before it: after Master(1),
            // Detail(2), a second Detail(2) pops the first and nests under the master, while a
            // second Master pops both and becomes a root.
            while (!levelStack.empty() && levelStack.back()->level >= node->level)
                levelStack.pop_back();
            if (levelStack.empty())
                m_roots.push_back(node.get());
            else
                levelStack.back()->details.push_back(node.get());
            levelStack.push_back(node.get());
            // The same cut applies to bands waiting for a footer, so a footer never attaches past
            // a later data band of equal or lower level.
            while (!awaitingFooter.empty() && awaitingFooter.back()->level >= node->level)
                awaitingFooter.pop_back();
            awaitingFooter.push_back(node.get());
            m_dataBands.push_back(std::move(node));
            break;
        }
        }
    }
    // Headers and group headers left over had no data band below them and print nowhere.
    for (const FrBand* b : pendingHeaders)
        warn(QStringLiteral("%1 下面没有数据栏，不打印").arg(b->name));
    for (const FrBand* b : pendingGroups)
        warn(QStringLiteral("%1 下面没有数据栏，不打印").arg(b->name));

    // Child bands belong where their parent does.
    for (const FrBand* b : bands) {
        // Owner of the band that starts the chain; each child without an owner of its own takes
        // it, and the guard ends a chain that loops back after 64 steps.
        const FrBand* owner = m_owner.value(b);
        const FrBand* c = child(*b);
        for (int guard = 0; c && guard < 64; ++guard) {
            if (owner && !m_owner.contains(c))
                m_owner.insert(c, owner);
            c = child(*c);
        }
    }
}

const FrBand* FrBandTree::child(const FrBand& band) const
{
    if (band.child.isEmpty())
        return nullptr;
    const FrBand* c = m_byName.value(band.child.toLower());
    // A band naming itself as its child counts as having none.
    return c && c != &band ? c : nullptr;
}

const FrBand* FrBandTree::dataBandOf(const FrBand* band) const
{
    if (const FrBand* owner = m_owner.value(band))
        return owner;
    // Also reached for a null band, such as an object placed on the page outside any band.
    return m_roots.empty() ? nullptr : m_roots.front()->band;
}

const FrBand* FrBandTree::dataBandNamed(const QString& name) const
{
    const FrBand* b = m_byName.value(name.toLower());
    return b && dataLevel(b->kind) > 0 ? b : nullptr;
}

const FrBand* FrBandTree::groupHeaderOf(const FrBand* band) const
{
    if (!band)
        return nullptr;
    // A band that is itself a group header or footer answers first; otherwise the innermost group
    // of its data band applies, so a data band inside two groups reports the inner header.
    for (const auto& node : m_dataBands)
        for (const Group& g : node->groups)
            if (g.header == band || g.footer == band)
                return g.header;
    const FrBand* owner = m_owner.value(band);
    for (const auto& node : m_dataBands)
        if (owner && node->band == owner && !node->groups.empty())
            return node->groups.back().header;
    return nullptr;
}
