// Loading the thumbnail strip of a study with 100 stills of 720 × 576.
#include "data/WorkspaceInit.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "review/ui/ThumbnailStrip.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

class QuietPrompter : public Prompter
{
public:
    bool show(const QString&, const QString&, Icon, Buttons) override { return true; }
};

void Strip_Load100(benchmark::State& state)
{
    QTemporaryDir dir;
    Workspace ws(dir.path());
    ws.populate();
    WorkspaceInit::run(ws, false);
    Configer config(ws.configPath());
    Database db(QStringLiteral("bench-strip"));
    db.open(DbSettings::fromConfig(config), ws.appPath());
    ImageStore store(db, config, ws, QStringLiteral("bench"));
    store.open(nullptr);
    QImage frame(720, 576, QImage::Format_RGB32);
    const QString folder = QStringLiteral("20260101\\S0000001");
    QDir().mkpath(store.imageRoot() + QStringLiteral("/20260101/S0000001"));
    for (int i = 1; i <= 100; ++i) {
        frame.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        QPainter(&frame).drawEllipse(100 + i, 100, 300, 300);
        const QString name = QStringLiteral("I1%1.jpg").arg(ImageStore::sevenDigits(i));
        frame.save(store.fullPath(folder, name), "JPG", 90);
        store.insertRow(1, name, folder, QStringLiteral("JPG"));
    }
    QuietPrompter prompter;
    QScrollArea box;
    box.resize(1200, 155);
    ThumbnailStrip strip({db, config, ws, prompter, store}, &box, [] { return qint64(1); });
    for (auto _ : state) {
        strip.ClearThumbnails();
        strip.LoadThumbnails(1);
        strip.waitForPictures(10000);
    }
    state.counters["tiles"] = strip.tileCount();
}
BENCHMARK(Strip_Load100)->Name("Strip/Load100")->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
