// Still capture and live preview on the test-pattern source, 720 × 576 at 25 fps.
#include "BenchWorkspace.h"
#include "Smoke.h"
#include "capture/CaptureGraph.h"
#include "capture/ClipCapture.h"
#include "capture/FootSwitch.h"
#include "capture/ImageStore.h"
#include "capture/SerialTrigger.h"
#include "capture/StillCapture.h"
#include "capture/ui/VideoWidget.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "review/ui/ThumbnailStrip.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Why capture refused, for the benchmark's error.
std::string refused(const BenchWorkspace& w, const char* what)
{
    const QString text =
        QString::fromUtf8(what) + QStringLiteral(": ") + w.prompter.shown.join(QLatin1Char(' '));
    return text.toStdString();
}

CaptureGraph& testGraph()
{
    static CaptureGraph graph(true);
    static const bool started = [] {
        graph.SelectVideoDevice(CaptureDevices::testVideoName());
        graph.SetStreamFormat(true, QStringLiteral("YUY2"), QStringLiteral("720 x 576"));
        QString error;
        graph.startPreview(&error);
        graph.waitForNextFrame(10000);
        return true;
    }();
    (void)started;
    return graph;
}

void reportMedian(benchmark::State& state, std::vector<double>& ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
}

struct StillSteps
{
    double encode = 0, write = 0, fsync = 0;
};

// A still's file steps on its own: the JPEG as the still encodes it, written, then synced
// with its folder twice (the name linked, the temporary name gone), as the store does.
StillSteps stillSteps(const QImage& frame, const QString& folder)
{
    StillSteps steps;
    QElapsedTimer t;
    t.start();
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    QImageWriter writer(&jpeg, "jpg");
    writer.setQuality(90);
    writer.write(frame);
    steps.encode = t.nsecsElapsed() / 1e6;
    t.start();
    QFile file(folder + QStringLiteral("/probe.jpg"));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(jpeg.data());
    file.flush();
    steps.write = t.nsecsElapsed() / 1e6;
    t.start();
    ::fsync(file.handle());
    for (int i = 0; i < 2; ++i) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
        ::fsync(fd);
        ::close(fd);
    }
    steps.fsync = t.nsecsElapsed() / 1e6;
    return steps;
}

// Trigger -> JPEG written + row inserted + thumbnail shown in the strip. Where the time
// goes, as medians: the frame made an image (convert), the JPEG encoded, written and synced
// (file and folder, as the store does; measured on the same frame beside the still, since
// the still does them inside one call), the database's part (row: the rest of the still) and
// the thumbnail shown (tile).
void Capture_Still(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-capture"));
    CaptureGraph& graph = testGraph();
    StillCapture still(w.store, w.config, w.prompter, [&] { return w.db.serverNow(); });
    QScrollArea box;
    box.resize(800, 155);
    ThumbnailStrip strip({w.db, w.config, w.ws, w.prompter, w.store}, &box,
                         [&w] { return w.study.CurrentStudyKey; });
    const CaptureStudy study = w.study;
    QTemporaryDir probe(w.store.imageRoot() + QStringLiteral("/probe-XXXXXX"));
    std::vector<double> ms;
    std::map<std::string, std::vector<double>> parts;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(45); // a fresh frame, as between two presses of the button
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const QImage frame = graph.currentFrame();
        const qint64 converted = t.nsecsElapsed();
        const QString path = still.take(study, frame);
        const qint64 taken = t.nsecsElapsed();
        if (path.isEmpty()) {
            state.SkipWithError(refused(w, "still failed").c_str());
            return;
        }
        strip.AddThumbnail(path);
        strip.waitForPictures(5000);
        ms.push_back(t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        const StillSteps steps = stillSteps(frame, probe.path());
        parts["convert_ms"].push_back(converted / 1e6);
        parts["encode_ms"].push_back(steps.encode);
        parts["write_ms"].push_back(steps.write);
        parts["fsync_ms"].push_back(steps.fsync);
        parts["row_ms"].push_back((taken - converted) / 1e6 - steps.encode - steps.write -
                                  steps.fsync);
        parts["tile_ms"].push_back(ms.back() - taken / 1e6);
        state.ResumeTiming();
    }
    reportMedian(state, ms);
    for (auto& [name, values] : parts) {
        std::sort(values.begin(), values.end());
        state.counters[name] = values[values.size() / 2];
    }
}
BENCHMARK(Capture_Still)
    ->Name("Capture/Still")
    ->Apply(Smoke::iterations<40>)
    ->Unit(benchmark::kMillisecond);

// The same frame taken and encoded by bare GStreamer pipelines, for comparison: the live
// source delivers raw frames; at the trigger the newest one is pushed through
// appsrc ! videoconvert ! jpegenc quality=90 ! appsink and the JPEG written to a file.
void Capture_BareStill(benchmark::State& state)
{
    testGraph(); // GStreamer initialised
    QTemporaryDir dir;
    GError* error = nullptr;
    GstElement* source =
        gst_parse_launch("videotestsrc is-live=true horizontal-speed=4 ! "
                         "video/x-raw,format=YUY2,width=720,height=576,framerate=25/1 ! "
                         "appsink name=sink max-buffers=1 drop=true sync=false",
                         &error);
    GstElement* encoder = gst_parse_launch(
        "appsrc name=src is-live=false format=time ! videoconvert ! jpegenc quality=90 ! "
        "appsink name=jpeg sync=false",
        &error);
    if (!source || !encoder) {
        state.SkipWithError("no pipeline");
        return;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(source), "sink");
    GstElement* src = gst_bin_get_by_name(GST_BIN(encoder), "src");
    GstElement* jpeg = gst_bin_get_by_name(GST_BIN(encoder), "jpeg");
    gst_element_set_state(source, GST_STATE_PLAYING);
    gst_element_set_state(encoder, GST_STATE_PLAYING);
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(45);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        GstSample* frame = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), GST_SECOND);
        if (frame) {
            gst_app_src_set_caps(GST_APP_SRC(src), gst_sample_get_caps(frame));
            gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_ref(gst_sample_get_buffer(frame)));
            gst_sample_unref(frame);
            GstSample* encoded = gst_app_sink_try_pull_sample(GST_APP_SINK(jpeg), GST_SECOND);
            if (encoded) {
                GstBuffer* buffer = gst_sample_get_buffer(encoded);
                GstMapInfo map;
                gst_buffer_map(buffer, &map, GST_MAP_READ);
                QFile f(dir.filePath(QStringLiteral("bare%1.jpg").arg(n++)));
                f.open(QIODevice::WriteOnly);
                f.write(reinterpret_cast<const char*>(map.data), qint64(map.size));
                f.close();
                gst_buffer_unmap(buffer, &map);
                gst_sample_unref(encoded);
            }
        }
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (!QFileInfo::exists(dir.filePath(QStringLiteral("bare%1.jpg").arg(n - 1)))) {
            state.SkipWithError("no JPEG came out of the bare pipeline");
            break;
        }
    }
    reportMedian(state, ms);
    gst_element_set_state(source, GST_STATE_NULL);
    gst_element_set_state(encoder, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(src);
    gst_object_unref(jpeg);
    gst_object_unref(source);
    gst_object_unref(encoder);
}
BENCHMARK(Capture_BareStill)
    ->Name("Capture/BareStill")
    ->Apply(Smoke::iterations<40>)
    ->Unit(benchmark::kMillisecond);

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Live preview into the video widget; $USWS_BENCH_PREVIEW_SECONDS shortens the 60 s.
void Capture_Preview60s(benchmark::State& state)
{
    const int seconds = qEnvironmentVariableIntValue("USWS_BENCH_PREVIEW_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("USWS_BENCH_PREVIEW_SECONDS")
                            : Smoke::pick(60, 1);
    CaptureGraph graph(true);
    graph.SelectVideoDevice(CaptureDevices::testVideoName());
    graph.SetStreamFormat(true, QStringLiteral("YUY2"), QStringLiteral("720 x 576"));
    VideoWidget widget;
    widget.resize(640, 512);
    widget.setBackend(&graph);
    widget.show();
    for (auto _ : state) {
        QString error;
        graph.startPreview(&error);
        graph.waitForNextFrame(5000);
        const quint64 produced0 = graph.framesProduced();
        const quint64 delivered0 = graph.framesDelivered();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        QEventLoop loop; // an idle window: it only wakes for frames
        QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = t.elapsed() / 1000.0;
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / wall;
        state.counters["frames"] = double(graph.framesProduced() - produced0);
        state.counters["dropped"] = double(graph.framesProduced() - produced0) -
                                    double(graph.framesDelivered() - delivered0);
        if (graph.framesDelivered() == delivered0)
            state.SkipWithError("the preview showed no frame");
        graph.stopPreview();
    }
}
BENCHMARK(Capture_Preview60s)->Name("Capture/Preview60s")->Iterations(1)->Unit(benchmark::kSecond);

// A five-second clip (one in a smoke run) with the default compressor while the preview
// runs: frames written against the 125 the source sends, and what recording costs.
void Capture_Clip5s(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-capture"));
    CaptureGraph& graph = testGraph();
    ClipCapture clip(w.store, w.prompter, [&w] { return w.db.serverNow(); });
    const CaptureStudy study = w.study;
    const int seconds = Smoke::pick(5, 1);
    for (auto _ : state) {
        const QString encoder = ClipCapture::encoderFor(w.config);
        const quint64 delivered0 = graph.framesDelivered();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        const QString path = clip.start(
            study,
            [&](const QString& p, QString* e) {
                return graph.startRecording({p, encoder, false}, e);
            },
            [&](QString* e) { return graph.stopRecording(e); });
        QThread::sleep(seconds);
        const quint64 recorded = graph.framesRecorded();
        const QString done = clip.stop([&](QString* e) { return graph.stopRecording(e); });
        const double wall = t.elapsed() / 1000.0;
        if (path.isEmpty() || done.isEmpty()) {
            state.SkipWithError(refused(w, "clip failed").c_str());
            break;
        }
        state.counters["cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / wall;
        state.counters["frames"] = double(recorded);
        state.counters["expected"] = seconds * 25;
        state.counters["preview_frames"] = double(graph.framesDelivered() - delivered0);
        state.counters["MB"] = QFile(done).size() / 1e6;
        state.SetLabel(encoder.toStdString());
    }
}
BENCHMARK(Capture_Clip5s)->Name("Capture/Clip5s")->Iterations(1)->Unit(benchmark::kSecond);

// Video frames of an AVI as a player's demuxer finds them.
int aviFrames(const QString& path)
{
    const QByteArray launch = "filesrc location=\"" + QFile::encodeName(path) +
                              "\" ! avidemux name=d d.video_0 ! fakesink name=sink sync=false";
    GstElement* pipeline = gst_parse_launch(launch.constData(), nullptr);
    if (!pipeline)
        return -1;
    int frames = 0;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(
        pad, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer n) {
            ++*static_cast<int*>(n);
            return GST_PAD_PROBE_OK;
        },
        &frames, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok ? frames : -1;
}

// Ten seconds (one in a smoke run) recorded with the default compressor while the preview
// runs, 720 x 576 at 25 fps: preview frames lost while recording (must be 0), frames in the
// file (250 +- 1), and the CPU the recording costs.
void Capture_Record10s(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-capture"));
    CaptureGraph& graph = testGraph();
    ClipCapture clip(w.store, w.prompter, [&w] { return w.db.serverNow(); });
    clip.setPlayableCheck(&CaptureGraph::isPlayableClip);
    const CaptureStudy study = w.study;
    const QString encoder = ClipCapture::encoderFor(w.config);
    const int seconds = Smoke::pick(10, 1);
    // Both counters at a moment between two frames: the frame being converted for the window
    // has been counted as produced but not yet as delivered, which is no loss.
    auto between = [&graph] {
        QElapsedTimer wait;
        wait.start();
        for (;;) {
            const quint64 produced = graph.framesProduced();
            const quint64 delivered = graph.framesDelivered();
            if ((produced == delivered && graph.framesProduced() == produced) ||
                wait.elapsed() > 500)
                return std::pair{produced, delivered};
            QThread::usleep(500);
        }
    };
    for (auto _ : state) {
        const auto [produced0, delivered0] = between();
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        const QString path = clip.start(
            study,
            [&](const QString& p, QString* e) {
                return graph.startRecording({p, encoder, false}, e);
            },
            [&](QString* e) { return graph.stopRecording(e); });
        QThread::sleep(seconds);
        const QString done = clip.stop([&](QString* e) { return graph.stopRecording(e); });
        const double wall = t.elapsed() / 1000.0;
        const double cpu = cpuSeconds() - cpu0;
        if (path.isEmpty() || done.isEmpty()) {
            state.SkipWithError(refused(w, "clip failed").c_str());
            break;
        }
        const auto [produced1, delivered1] = between();
        const double produced = double(produced1 - produced0);
        state.counters["preview_dropped"] = produced - double(delivered1 - delivered0);
        state.counters["preview_frames"] = produced;
        const int frames = aviFrames(done);
        state.counters["avi_frames"] = frames;
        state.counters["expected"] = seconds * 25;
        if (frames <= 0)
            state.SkipWithError("the clip does not play");
        state.counters["cpu_s"] = cpu;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["MB"] = QFile(done).size() / 1e6;
        state.SetLabel(encoder.toStdString());
    }
}
BENCHMARK(Capture_Record10s)->Name("Capture/Record10s")->Iterations(1)->Unit(benchmark::kSecond);

// A byte on a serial line (a pty) -> the still's JPEG and row written. The foot switch
// merges a burst for about 500 ms before it takes the still (a coarse timer: up to 5 % either
// way), so the total holds that window; median_ms is what the workstation adds to it: the
// byte until the pulse, and the still from the moment the window closes.
void Trigger_Latency(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-capture"));
    CaptureGraph& graph = testGraph();
    StillCapture still(w.store, w.config, w.prompter, [&] { return w.db.serverNow(); });
    const CaptureStudy study = w.study;
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    SerialTrigger trigger;
    QString error;
    if (!trigger.open(QString::fromLocal8Bit(name), &error)) {
        state.SkipWithError(error.toStdString().c_str());
        ::close(master);
        ::close(slave);
        return;
    }
    QString written;
    QElapsedTimer t;
    qint64 pulsed = 0, fired = 0;
    FootSwitch pedal({[&] { return study.CurrentStudyNumber; },
                      [&] {
                          fired = t.nsecsElapsed();
                          written = still.take(study, graph.currentFrame());
                      },
                      {}});
    QObject::connect(&trigger, &SerialTrigger::pulse, &pedal, [&] {
        pulsed = t.nsecsElapsed();
        pedal.pulse();
    });
    std::vector<double> total, beyond, windows;
    for (auto _ : state) {
        written.clear();
        t.start();
        const char byte = 'x';
        if (::write(master, &byte, 1) != 1)
            break;
        while (written.isEmpty() && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double ms = t.nsecsElapsed() / 1e6;
        if (written.isEmpty()) {
            state.SkipWithError(refused(w, "the trigger took no still").c_str());
            break;
        }
        total.push_back(ms);
        beyond.push_back(ms - (fired - pulsed) / 1e6);
        windows.push_back((fired - pulsed) / 1e6);
        QCoreApplication::processEvents();
        QThread::msleep(50);
        QCoreApplication::processEvents(); // the pty's echo and anything left over
    }
    std::sort(total.begin(), total.end());
    if (!total.empty())
        state.counters["median_total_ms"] = total[total.size() / 2];
    std::sort(windows.begin(), windows.end());
    if (!windows.empty())
        state.counters["median_window_ms"] = windows[windows.size() / 2];
    reportMedian(state, beyond);
    trigger.close();
    ::close(master);
    ::close(slave);
}
BENCHMARK(Trigger_Latency)
    ->Name("Trigger/Latency")
    ->Apply(Smoke::iterations<20>)
    ->Unit(benchmark::kMillisecond);

// A still from a 1920 x 1080 source: frame to JPEG and row, against the 40 ms of one
// frame interval at 25 fps.
void Capture_StillHD(benchmark::State& state)
{
    BenchWorkspace w(QStringLiteral("bench-capture"));
    CaptureGraph graph(true);
    graph.SelectVideoDevice(CaptureDevices::testVideoName());
    graph.SetStreamFormat(true, QStringLiteral("YUY2"), QStringLiteral("1920 x 1080"));
    QString error;
    if (!graph.startPreview(&error) || graph.waitForNextFrame(10000).isNull()) {
        state.SkipWithError("no 1080p picture");
        return;
    }
    StillCapture still(w.store, w.config, w.prompter, [&] { return w.db.serverNow(); });
    const CaptureStudy study = w.study;
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        QThread::msleep(45);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const QImage frame = graph.currentFrame();
        const QString path = still.take(study, frame);
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (path.isEmpty() || frame.size() != QSize(1920, 1080)) {
            state.SkipWithError(refused(w, "still failed").c_str());
            break;
        }
    }
    reportMedian(state, ms);
    graph.stopPreview();
}
BENCHMARK(Capture_StillHD)
    ->Name("Capture/StillHD")
    ->Apply(Smoke::iterations<40>)
    ->Unit(benchmark::kMillisecond);

} // namespace
