/*
 * Lays a template out into a prepared report. compile builds one band tree per template page and
 * lets the binder parse its expressions once; runPass then walks each page's data bands and hands
 * every band to the paginator. A second pass runs only when some text looked up the total page
 * count and the first pass did not stop, so that count is known by then. printDataBand recurses
 * through detail bands, tracks group values row by row, and uses checkpoints of sheets, totals and
 * printed counts to roll the layout back and retry a band or a group on a new sheet.
 */
#include "report/engine/FrLayoutEngine.h"

#include "report/engine/FrFormat.h"
#include "report/engine/FrReaderValues.h"

#include <algorithm>
#include <optional>

// Members are built in their declaration order (totals, names, binder, paginator), and each later
// one is handed earlier ones, so that order in the header must stay as it is.
FrLayoutEngine::FrLayoutEngine(const FrTemplate& report, const FrReportData& data)
    : m_template(report), m_names(report, data, m_totals), m_binder(report, m_names, m_totals),
      m_paginator(m_binder, m_totals, m_names)
{
    m_names.countPagesOf(m_paginator.sheets());
}

FrLayoutEngine::~FrLayoutEngine() = default;

FrPreparedReport FrLayoutEngine::run()
{
    compile();
    runPass();
    // usesTotalPages is raised by a lookup of TotalPages during the first pass, which meanwhile
    // read the sheets so far; the second pass reprints with the final count.
    if (m_names.usesTotalPages() && !m_paginator.stopped()) {
        m_names.setTotalPages(int(m_paginator.sheets().size()));
        runPass();
    }
    // Taken only after the last pass; the warnings come from FrNames, which keeps each message
    // once.
    FrPreparedReport out = m_paginator.take();
    out.warnings = *m_names.warnings();
    return out;
}

void FrLayoutEngine::compile()
{
    for (const FrPage& page : m_template.pages) {
        // m_trees is filled in the same order as m_template.pages, and runPass pairs them by
        // index. Compiling here, outside runPass, is what lets both passes reuse the parsed
        // expressions.
        m_trees.push_back(std::make_unique<FrBandTree>(page, m_names.warnings()));
        m_binder.compilePage(page, *m_trees.back());
    }
}

void FrLayoutEngine::runPass()
{
    // Every pass starts from empty sheets, restarted totals, no printed counts and no row frames,
    // so the second pass does not add onto the first.
    m_paginator.startPass();
    m_totals.restart();
    m_names.startPass();
    for (size_t i = 0; i < m_template.pages.size(); ++i)
        layOutPage(m_template.pages[i], *m_trees[i]);
}

void FrLayoutEngine::layOutPage(const FrPage& page, const FrBandTree& tree)
{
    // The binder must know the current page's tree before any of its bands are bound.
    m_binder.setTree(&tree);
    m_paginator.startPage(page, tree);
    for (const FrBandTree::DataBand* root : tree.roots())
        printDataBand(*root);
    // The summary follows every data band of the page.
    m_paginator.showBand(tree.reportSummary());
    m_paginator.finishPage();
}

FrLayoutEngine::Checkpoint FrLayoutEngine::checkpoint() const
{
    // All three parts are saved together: rolling back sheets without totals and printed counts
    // would count the retried rows twice.
    return {m_paginator.checkpoint(), m_totals.state(), m_names.printed()};
}

void FrLayoutEngine::restore(const Checkpoint& cp)
{
    m_paginator.restore(cp.sheets);
    m_totals.restore(cp.totals);
    m_names.restorePrinted(cp.printed);
}

// ---- data bands ------------------------------------------------------------------------

std::vector<int> FrLayoutEngine::selectRows(const FrBand& band, const FrDataSet* ds, size_t frame)
{
    // Without a data set the band prints rowCount times, clamped to 0..1000000; rowCount 3 gives
    // rows 0, 1, 2.
    const int count = ds ? ds->rowCount() : std::clamp(band.rowCount, 0, 1000000);
    std::vector<int> rows;
    rows.reserve(size_t(count));
    const FrExpression* filter = m_binder.filter(band);
    for (int r = 0; r < count; ++r) {
        if (filter) {
            // The filter reads the candidate row through the band's frame; the caller sets the
            // frame's row again before printing.
            m_names.row(frame).row = r;
            const bool keep = FrFormat::toBool(filter->evaluate(m_names));
            if (!keep)
                continue;
        }
        rows.push_back(r);
    }
    return rows;
}

// A detail band over a data set the program did not supply does not count: it prints
// nothing either way, and hiding the master for it would lose the whole report.
bool FrLayoutEngine::detailsEmpty(const FrBandTree::DataBand& node)
{
    bool counted = false;
    for (const FrBandTree::DataBand* d : node.details) {
        const FrDataSet* ds =
            d->band->dataSet.isEmpty() ? nullptr : m_names.dataSet(d->band->dataSet);
        if (!d->band->dataSet.isEmpty() && !ds)
            continue;
        counted = true;
        // The detail's own frame sits above the master's, so its filter sees its rows and the
        // master's current row at once.
        const size_t frame = m_names.pushRow(d->band, ds);
        const bool any = !selectRows(*d->band, ds, frame).empty();
        m_names.popRow();
        if (any)
            return false;
    }
    // False when no detail counted, so the master row still prints.
    return counted;
}

// Each master row prints its detail bands over their whole data sets: the program hands over
// data sets already narrowed to what a report shows, and a detail band's Filter can compare
// its fields with the master's current row (<Detail."StudyID"> = <Master."ID">) where a
// template needs the link.
void FrLayoutEngine::printDataBand(const FrBandTree::DataBand& node)
{
    const FrBand& band = *node.band;
    const FrDataSet* ds = nullptr;
    if (!band.dataSet.isEmpty()) {
        ds = m_names.dataSet(band.dataSet);
        if (!ds) {
            // Template order is kept: the band, and with it its details and footers, is left out,
            // and the rest of the page goes on.
            m_names.warn(QStringLiteral("没有数据集“%1”，%2 不打印").arg(band.dataSet, band.name));
            return;
        }
    }
    // Frames pushed by nested detail bands are popped before they return, so this index keeps
    // pointing at this band's frame.
    const size_t frameIndex = m_names.pushRow(&band, ds);
    const std::vector<int> rows = selectRows(band, ds, frameIndex);
    // Once the paginator has stopped, nothing more is shown, not even headers that print when
    // empty.
    if (rows.empty() || m_paginator.stopped()) {
        // A table without rows still shows its column titles when its header asks so.
        if (!m_paginator.stopped())
            for (const FrBand* h : node.headers)
                if (FrReaderValues::flag(h->attributes, QStringLiteral("UswsPrintIfEmpty"), false))
                    m_paginator.showBand(h);
        m_names.popRow();
        return;
    }
    // The frame is fetched by index each time instead of kept as a reference, since nested
    // printDataBand calls push and pop frames in between.
    auto frame = [&]() -> FrNames::RowFrame& { return m_names.row(frameIndex); };
    // Headers marked for reprint from here on are dropped when this band ends.
    const size_t reprintMark = m_paginator.reprintMark();

    frame().row = rows.front();
    for (const FrBand* h : node.headers) {
        m_paginator.showBand(h);
        m_paginator.reprintOnNewSheet(h);
    }

    // A group header with KeepTogether moves its whole group to a new sheet when the group
    // does not fit on the rest of the current one: the layout goes back to where the group
    // began and starts it again after a page break, once.
    struct GroupStart
    {
        bool open = false;
        bool retried = false;
        Checkpoint at;
        size_t row = 0;
        std::vector<QString> valuesBefore;
        int previousBefore = 0;
        int linesBefore = 0;
        bool startedBefore = false;
        bool fresh = false;
    };
    const size_t groupCount = node.groups.size();
    std::vector<QString> groupValues(groupCount);
    std::vector<size_t> groupReprint(groupCount, 0);
    std::vector<GroupStart> starts(groupCount);
    int previous = rows.front();
    int lines = 0;
    bool started = false;
    // Prints the footers of groups [from, count) innermost first; a group to start again
    // comes back.
    auto closeGroups = [&](size_t from) -> std::optional<size_t> {
        // Footers read the last printed row of the group they close, not the row that opened the
        // next group.
        frame().row = previous;
        for (size_t g = groupCount; g-- > from;) {
            m_paginator.showBand(node.groups[g].footer);
            m_paginator.dropReprints(groupReprint[g]);
            GroupStart& st = starts[g];
            // A group moves once, only when it did not start on a fresh sheet and now ends beyond
            // the sheet count recorded at its start; say it began on sheet 2 and its footer lands
            // on sheet 3. Returning here leaves the outer groups open; they close after the retry.
            if (st.open && node.groups[g].header->keepTogether && !st.retried && !st.fresh &&
                m_paginator.sheets().size() > st.at.sheets.pages && !m_paginator.stopped())
                return g;
            st.open = false;
        }
        return std::nullopt;
    };
    auto groupValue = [&](size_t g) {
        // Without a condition the value is always empty, so the group never changes after its
        // first row.
        const FrExpression* condition = m_binder.condition(*node.groups[g].header);
        if (!condition)
            return QString();
        return FrFormat::toText(condition->evaluate(m_names));
    };

    size_t i = 0;
    bool skipClose = false;
    while (true) {
        std::optional<size_t> restart;
        // A last round with done set still closes the open groups before the loop ends.
        const bool done = i >= rows.size() || m_paginator.stopped();
        std::vector<QString> values(groupCount);
        // changed is the outermost group whose value differs. Values (2023, 03) followed by (2023,
        // 04) give 1: only the inner footer and header print; on the first row every group counts
        // as changed.
        size_t changed = groupCount;
        if (!done) {
            frame().row = rows[i];
            // A skipped row changes neither previous nor lines.
            if (!band.printIfDetailEmpty && !node.details.empty() && detailsEmpty(node)) {
                ++i;
                continue;
            }
            for (size_t g = 0; g < groupCount; ++g) {
                values[g] = groupValue(g);
                if (changed == groupCount && (!started || values[g] != groupValues[g]))
                    changed = g;
            }
        }
        // Right after a restart the footers of the groups before it were already printed before
        // the checkpoint, so closing again would print them twice.
        if (started && !skipClose && (done || changed < groupCount))
            restart = closeGroups(done ? 0 : changed);
        if (restart) {
            GroupStart& st = starts[*restart];
            // Rolls back the sheets, totals and loop state to the group's first row, breaks the
            // sheet and reruns the group from there.
            restore(st.at);
            m_paginator.newPage();
            st.retried = true;
            i = st.row;
            groupValues = st.valuesBefore;
            previous = st.previousBefore;
            lines = st.linesBefore;
            started = st.startedBefore;
            skipClose = true;
            continue;
        }
        if (done)
            break;
        skipClose = false;
        frame().row = rows[i];
        // Line counts printed rows of this band from 1.
        frame().line = ++lines;

        const bool keep = band.keepTogether;
        bool retried = false;
        while (true) {
            const Checkpoint cp = keep ? checkpoint() : Checkpoint{};
            // A band that already starts on a fresh sheet is never moved; a new sheet would not
            // give it more room.
            const bool startedFresh = m_paginator.fresh();
            for (size_t g = changed; g < groupCount; ++g) {
                const FrBand* h = node.groups[g].header;
                // Breaks only after the first printed row and only when the sheet already holds
                // something, so no blank sheet appears.
                if (h->startNewPage && started && !m_paginator.fresh())
                    m_paginator.newPage();
                if (h->keepTogether) {
                    GroupStart& st = starts[g];
                    const bool again = st.retried && st.row == i;
                    // linesBefore is lines - 1 because lines was already raised for this row;
                    // again keeps the retried flag when the same group restarts at the same row,
                    // so it is moved at most once.
                    st = {true,      again,   checkpoint(),       i, groupValues, previous,
                          lines - 1, started, m_paginator.fresh()};
                }
                // The mark lets closing this group drop the reprints its header registered.
                groupReprint[g] = m_paginator.reprintMark();
                m_paginator.showBand(h);
                m_paginator.reprintOnNewSheet(h);
            }
            if (band.startNewPage && started && !m_paginator.fresh())
                m_paginator.newPage();
            // Counting and totals run before showBand, so the band is printed after its row was
            // counted and added.
            m_names.countPrint(band);
            m_totals.accumulate(band, m_names);
            m_paginator.showBand(&band);
            for (const FrBandTree::DataBand* d : node.details)
                printDataBand(*d);
            // The restore also undoes the detail bands printed for this row; the second try is
            // kept wherever it ends.
            if (keep && !retried && !startedFresh &&
                m_paginator.sheets().size() > cp.sheets.pages) {
                restore(cp);
                m_paginator.newPage();
                retried = true;
                continue;
            }
            break;
        }
        started = true;
        groupValues = values;
        previous = rows[i];
        ++i;
    }
    for (const FrBand* f : node.footers)
        m_paginator.showBand(f);
    // Stops reprinting this band's headers on later sheets.
    m_paginator.dropReprints(reprintMark);
    m_names.popRow();
}
