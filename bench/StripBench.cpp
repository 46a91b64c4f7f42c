// Loading the thumbnail strip of a study with 100 stills of 720 × 576.
#include "BenchWorkspace.h"
#include "Smoke.h"
#include "capture/ImageStore.h"
#include "review/ui/ThumbnailStrip.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>

#include <benchmark/benchmark.h>

namespace {

// Fills a fresh workspace with stills, both on disk and as store rows, then times clearing and
// reloading the strip; a smoke run uses 4 stills instead of 100.
void Strip_Load100(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-strip"));
    const qint64 study = w.study.CurrentStudyKey;
    QImage frame(720, 576, QImage::Format_RGB32);
    const QString folder = QStringLiteral("20260101\\S0000001");
    QDir().mkpath(w.store.imageRoot() + QStringLiteral("/20260101/S0000001"));
    const int stills = Smoke::pick(100, 4);
    for (int i = 1; i <= stills; ++i) {
        // Each still gets its own hue and a shifted circle, so no two JPEG files are alike: still
        // 2 gets hue 74, still 10 gets hue 10.
        frame.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter(&frame).drawEllipse(100 + i, 100, 300, 300);
        const QString name = QStringLiteral("I1%1.jpg").arg(ImageStore::sevenDigits(i));
        frame.save(w.store.fullPath(folder, name), "JPG", 90);
        w.store.insertRow(study, name, folder, QStringLiteral("JPG"));
    }
    QScrollArea box;
    box.resize(1200, 155);
    ThumbnailStrip strip({w.db, w.config, w.ws, w.prompter, w.store}, &box,
                         [study] { return study; });
    for (auto _ : state) {
        strip.ClearThumbnails();
        strip.LoadThumbnails(study);
        strip.waitForPictures(10000);
    }
    // After the loop the strip must show one tile per still; otherwise the run is reported as an
    // error instead of a timing.
    state.counters["tiles"] = strip.tileCount();
    if (strip.tileCount() != stills)
        state.SkipWithError("the strip does not show every still");
}
BENCHMARK(Strip_Load100)
    ->Name("Strip/Load100")
    ->Unit(benchmark::kMillisecond)
    ->Apply(Smoke::minTime<2>);

} // namespace
