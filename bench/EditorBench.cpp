// Delivering a diagnosis template into the findings editor and picking an alternative: a
// 2,000-character template with 50 choice groups.
#include "Smoke.h"
#include "report/ui/SegmentEditors.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

// 50 sentences of 40 characters, each with a group of three alternatives.
QString bigTemplate()
{
    // 50 copies of one sentence; the @...^...@ part is its group of three alternatives.
    QString text;
    for (int i = 0; i < 50; ++i)
        text += QStringLiteral("肝脏大小形态正常，实质回声细密，肝内管道清晰，门静脉内径约13mm，回"
                               "声呈@均匀^欠均匀^不均匀@。");
    return text;
}

// The panel is declared first because members are built in declaration order: the editors need it
// as parent, and segments needs all of them. The panel owns both editors and deletes them after
// segments is destroyed.
struct Editors
{
    QWidget panel;
    QPlainTextEdit* finding = new QPlainTextEdit(&panel);
    QPlainTextEdit* diag = new QPlainTextEdit(&panel);
    SegmentEditors segments{finding, &panel, diag, &panel};

    Editors()
    {
        auto* layout = new QVBoxLayout(&panel);
        layout->addWidget(finding, 3);
        layout->addWidget(diag, 1);
        // Shown at a fixed size so the editors are laid out and cursorRect gives real coordinates.
        panel.resize(640, 600);
        panel.show();
    }
};

void Report_DeliverTemplate(benchmark::State& state)
{
    const QString text = bigTemplate();
    Editors e;
    for (auto _ : state) {
        e.segments.deliver(TemplateText::parse(text),
                           TemplateText::parse(QStringLiteral("肝脏@未见异常^脂肪肝@")));
        // Reading the document's size keeps the delivery's result in use.
        benchmark::DoNotOptimize(e.finding->document()->characterCount());
    }
    state.counters["chars"] = static_cast<double>(e.finding->toPlainText().size());
}
BENCHMARK(Report_DeliverTemplate)
    ->Name("Report/DeliverTemplate")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::once);

void Report_PickAlternative(benchmark::State& state)
{
    Editors e;
    e.segments.deliver(TemplateText::parse(bigTemplate()), {});
    // The 25th group: a click on it, then a pick from the list.
    const int group = 25 * 40 + 38;
    int n = 0;
    for (auto _ : state) {
        QTextCursor c = e.finding->textCursor();
        c.setPosition(group);
        e.finding->ensureCursorVisible();
        // A press at the centre of that position's cursor rectangle stands for the click on the
        // group.
        e.segments.editorMouseDown(SegmentEditors::Which::Finding,
                                   e.finding->cursorRect(c).center());
        // Rows cycle 1, 2, 0, … so each run picks a different alternative from the last.
        e.segments.RzListBox1->setCurrentRow(++n % 3);
        e.segments.RzListBox1Click();
    }
    // A current segment of 0 or less means the click hit no group.
    if (e.segments.CurrentSegment() <= 0)
        state.SkipWithError("the click hit no group");
}
BENCHMARK(Report_PickAlternative)
    ->Name("Report/PickAlternative")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::once);

} // namespace
