// The DICOM peers on loopback: one still stored to DCMTK's storescp, against DCMTK's own
// storescu with the same object in the same run; a worklist of 100 items queried, read and
// shown in the worklist window.
#include "capture/ArchiveQueue.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/GbkText.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "data/WorkspaceInit.h"
#include "dicom/DicomObjects.h"
#include "dicom/StorageClient.h"
#include "intake/Registration.h"
#include "intake/ui/TFormWorklist.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Answers every prompt with false at once and shows no dialog, so nothing the worklist window asks
// can leave the benchmark waiting for a person.
class SilentPrompter : public Prompter
{
public:
    bool show(const QString&, const QString&, Icon, Buttons) override { return false; }
};

// Gets a free loopback port by listening on port 0 and reading the port the system picked; the
// QTcpServer closes when it goes out of scope, which frees the port for the peer process started
// afterwards.
int freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A peer of DCMTK's own, listening on loopback only.
struct Peer
{
    // Starts program with args, inheriting the current environment plus the entries below; the
    // Peer owns the process for its whole lifetime.
    Peer(const QString& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without it every small answer of the peer waits for the client's delayed
        // acknowledgement (40 ms), and that wait, not the client, is what would be measured.
        env.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
#ifdef USWS_LOOPBACK_SHIM
        // Only in builds that define USWS_LOOPBACK_SHIM: that macro's value is preloaded into the
        // peer.
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(USWS_LOOPBACK_SHIM));
#endif
        process.setProcessEnvironment(env);
        process.start(program, args);
        // A started process is not yet a listening one; ready() is what confirms the peer answers.
        process.waitForStarted(5000);
    }
    // Kills the peer and waits for it; each benchmark declares its QTemporaryDir before its Peer,
    // so the peer is gone before the directory it writes into is removed.
    ~Peer()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    // Polls with C-ECHO: up to 100 tries with a 50 ms pause after each failure, so about 5 s of
    // sleeping plus the echoes' own time before giving up with false.
    bool ready(const DicomPeer& p)
    {
        for (int i = 0; i < 100; ++i) {
            if (DicomNet::echo(QStringLiteral("BENCH"), p, 2).ok)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QProcess process;
};

// Takes the vector by value so sorting leaves the caller's samples alone; for an even count it
// picks the upper middle (30 samples give v[15]), and an empty vector gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// DCMTK's storescp on a free port, taking every transfer syntax, its files in dir; none
// (the benchmark skipped with the reason) when it cannot be had.
std::unique_ptr<Peer> storeScp(benchmark::State& state, const QTemporaryDir& dir, DicomPeer& peer)
{
    // A missing executable is a skip with a reason, not a failure.
    if (QStandardPaths::findExecutable(QStringLiteral("storescp")).isEmpty()) {
        state.SkipWithError("storescp is not installed (package dcmtk)");
        return nullptr;
    }
    // The AE title STORESCP is what storescu later calls with -aec; the peer is written through
    // the reference so the caller learns the port.
    peer = {QStringLiteral("STORESCP"), QStringLiteral("127.0.0.1"), freePort()};
    QDir().mkpath(dir.filePath(QStringLiteral("in")));
    // +xa accepts every transfer syntax and -od stores received files under in, inside the
    // temporary directory.
    auto scp = std::make_unique<Peer>(QStringLiteral("storescp"),
                                      QStringList{QStringLiteral("+xa"), QStringLiteral("-od"),
                                                  dir.filePath(QStringLiteral("in")),
                                                  QString::number(peer.port)});
    // On failure the returned nullptr drops scp, whose destructor kills the process.
    if (!scp->ready(peer)) {
        state.SkipWithError("storescp did not start");
        return nullptr;
    }
    return scp;
}

// Our times against storescu's of the same run, as medians and their ratio.
void compare(benchmark::State& state, const std::vector<double>& ours,
             const std::vector<double>& theirs)
{
    state.counters["ours_median_ms"] = median(ours);
    state.counters["storescu_median_ms"] = median(theirs);
    // Above 1 means ours is slower: 12 ms against 8 ms gives 1.5. The 0.001 floor keeps an empty
    // or zero storescu median from dividing by zero.
    state.counters["ratio"] = median(ours) / std::max(0.001, median(theirs));
}

// Times one C-STORE of one still, building the DICOM object from the JPEG inside the timed part,
// then times storescu sending the same object from a file prepared beforehand, outside the
// benchmark's own clock.
void Dicom_StoreStill(benchmark::State& state)
{
    QTemporaryDir dir;
    DicomPeer peer;
    const std::unique_ptr<Peer> scp = storeScp(state, dir, peer);
    if (!scp)
        return;
    const int port = peer.port;
    // A still as captured: 720 × 576 JPEG.
    QImage image(720, 576, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setPen(Qt::white);
    // Concentric rings give the JPEG real content, so its encoded size is not that of a flat
    // frame.
    for (int i = 0; i < 40; ++i)
        p.drawEllipse(QPoint(360, 288), 8 * i, 6 * i);
    p.end();
    const QString jpeg = dir.filePath(QStringLiteral("I10000001.jpg"));
    image.save(jpeg, "jpg", 90);
    DicomStudy study;
    study.patientName = QStringLiteral("王小东");
    study.patientId = QStringLiteral("P1");
    study.studyInstanceUid = DicomObjects::newUid();
    study.studyTime = QDateTime::currentDateTime();
    DicomInstance inst;
    inst.sopClassUid = QString::fromLatin1(DicomObjects::SecondaryCapture);
    inst.sopInstanceUid = DicomObjects::newUid();
    // The series UID comes from the study UID and series number 1.
    inst.seriesInstanceUid = DicomObjects::seriesUid(study.studyInstanceUid, 1);
    inst.contentTime = study.studyTime;
    // The same object for DCMTK's storescu, as a file.
    const QString dcm = dir.filePath(QStringLiteral("still.dcm"));
    {
        // The block frees the DICOM object once it is on disk. updateOriginalXfer lets the dataset
        // report the transfer syntax of the pixel data it holds before it is written as JPEG
        // Baseline (EXS_JPEGProcess1).
        auto file = DicomObjects::still(jpeg, study, inst, nullptr);
        file->getDataset()->updateOriginalXfer();
        file->saveFile(dcm.toLocal8Bit().constData(), EXS_JPEGProcess1);
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        std::vector<StorageClient::Object> objects;
        // A fresh object each run, so building it counts in our time just as reading the file
        // counts in storescu's.
        objects.push_back({inst.sopClassUid, inst.sopInstanceUid,
                           DicomObjects::still(jpeg, study, inst, nullptr)});
        objects.back().file->getDataset()->updateOriginalXfer();
        const StorageClient::Result r =
            StorageClient::send(QStringLiteral("USWS"), peer, objects, false);
        // Nanoseconds to milliseconds.
        ours.push_back(t.nsecsElapsed() / 1e6);
        // stored[0] is the one object sent; a failure returns before compare, so the run reports
        // no counters.
        if (!r.outcome.ok || !r.stored[0].sent) {
            state.SkipWithError("C-STORE failed");
            return;
        }
        // Paused so storescu is kept out of the benchmark's own time; it is measured only by t
        // into theirs.
        state.PauseTiming();
        t.restart();
        QProcess storescu;
        storescu.start(QStringLiteral("storescu"),
                       {QStringLiteral("-aec"), QStringLiteral("STORESCP"), QStringLiteral("-xs"),
                        QStringLiteral("127.0.0.1"), QString::number(port), dcm});
        // Waits at most 30 s for storescu to exit.
        storescu.waitForFinished(30000);
        theirs.push_back(t.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    compare(state, ours, theirs);
}
// Fixed at 30 runs, so each median is taken over 30 samples of each side.
BENCHMARK(Dicom_StoreStill)
    ->Name("Dicom/StoreStill")
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// A study of 50 stills (720 × 576 JPEG) sent as the workstation sends it (queue, objects,
// one association), against DCMTK's storescu -xy sending the same 50 objects as files.
void Dicom_StudySend50(benchmark::State& state)
{
    QTemporaryDir dir;
    DicomSettings settings;
    // storeScp fills settings.archive, the peer the archive queue sends to.
    const std::unique_ptr<Peer> scp = storeScp(state, dir, settings.archive);
    if (!scp)
        return;
    const int port = settings.archive.port;
    settings.requestCommitment = false;
    // A fresh workspace in the temporary directory, initialised before its configuration is read
    // for the database settings.
    Workspace ws(dir.filePath(QStringLiteral("ws")));
    ws.populate();
    WorkspaceInit::run(ws, false);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("bench-study-send"));
    if (!db.open(DbSettings::fromConfig(config), ws.appPath())) {
        state.SkipWithError("no database");
        return;
    }
    // The image store is where the queue gets the study's files; without it there is nothing to
    // send.
    ImageStore store(db, config, ws, QStringLiteral("BENCH"));
    if (!store.open(nullptr)) {
        state.SkipWithError("no image store");
        return;
    }
    Registration::Fields f;
    f.name = QStringLiteral("王小东");
    f.sex = QStringLiteral("男");
    f.ageDigits = QStringLiteral("46");
    f.ageUnit = QStringLiteral("岁");
    // Registering one study gives the key that the image rows and the queue both refer to.
    const qint64 study =
        Registration(db).registerStudy(f, PatientNumbers(db), QDateTime::currentDateTime()).key;
    // The folder for today's date and this study; the JPEGs are written there and recorded with
    // insertRow so the store knows them.
    const QString relative = ImageStore::folderFor(QDate::currentDate(), study);
    const QString folder = store.folderOf(relative);
    QDir().mkpath(folder);
    DicomStudy dicomStudy;
    dicomStudy.patientName = f.name;
    dicomStudy.studyInstanceUid = DicomObjects::newUid();
    QStringList files;
    for (int i = 1; i <= 50; ++i) {
        QImage image(720, 576, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setPen(Qt::white);
        // Each image's rings are shifted by i (i = 1 widens every horizontal radius by 1), so the
        // 50 JPEGs differ.
        for (int r = 0; r < 40; ++r)
            p.drawEllipse(QPoint(360, 288), 8 * r + i, 6 * r);
        p.end();
        // The number is padded to seven digits after "I1": i = 7 gives I10000007.jpg.
        const QString name = QStringLiteral("I1%1.jpg").arg(i, 7, 10, QLatin1Char('0'));
        image.save(folder + QLatin1Char('/') + name, "jpg", 90);
        store.insertRow(study, name, relative, QStringLiteral("JPG"));
        // The same object as a file for storescu.
        DicomInstance inst;
        inst.sopClassUid = QString::fromLatin1(DicomObjects::SecondaryCapture);
        inst.sopInstanceUid = DicomObjects::newUid();
        inst.seriesInstanceUid = DicomObjects::seriesUid(dicomStudy.studyInstanceUid, 1);
        inst.instanceNumber = i;
        auto file =
            DicomObjects::still(folder + QLatin1Char('/') + name, dicomStudy, inst, nullptr);
        file->getDataset()->updateOriginalXfer();
        files << dir.filePath(QStringLiteral("still%1.dcm").arg(i));
        // Each file is written as JPEG Baseline, and its path is collected so storescu gets all 50
        // on one command line.
        file->saveFile(files.back().toLocal8Bit().constData(), EXS_JPEGProcess1);
    }
    const ArchiveQueue queue(db, store);
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed: every queue row, earlier runs' included, is set to Failed and the study is
        // queued again; only sendDue below is timed.
        db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?"),
                   {int(ArchiveQueue::State::Failed)});
        queue.enqueueStudy(study, settings);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        // Passing the server's time one second ahead lets rows queued just now count as due.
        const int sent = queue.sendDue(settings, db.serverNow().addSecs(1));
        ours.push_back(t.nsecsElapsed() / 1e6);
        // Exactly 50, one per image; any other count ends the benchmark before compare.
        if (sent != 50) {
            state.SkipWithError("the study was not sent whole");
            return;
        }
        state.PauseTiming();
        t.restart();
        QProcess storescu;
        // The same peer and called AE title as our send, with all 50 files in one storescu run.
        storescu.start(QStringLiteral("storescu"),
                       QStringList{QStringLiteral("-aec"), QStringLiteral("STORESCP"),
                                   QStringLiteral("-xy"), QStringLiteral("127.0.0.1"),
                                   QString::number(port)} +
                           files);
        // Up to 120 s for the 50 files.
        storescu.waitForFinished(120000);
        theirs.push_back(t.nsecsElapsed() / 1e6);
        state.ResumeTiming();
    }
    compare(state, ours, theirs);
}
// Only five runs, since each sends 50 images twice.
BENCHMARK(Dicom_StudySend50)
    ->Name("Dicom/StudySend50")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// Queries a DCMTK worklist server holding 100 items through the worklist window and times each
// query until the window reports it finished; there is no storescu comparison here.
void Dicom_Worklist100(benchmark::State& state)
{
    if (QStandardPaths::findExecutable(QStringLiteral("wlmscpfs")).isEmpty()) {
        state.SkipWithError("wlmscpfs is not installed (package dcmtk)");
        return;
    }
    QTemporaryDir dir;
    // The AE title doubles as the subdirectory name: wlmscpfs serves each called AE title from a
    // folder of that name under -dfp, and expects a lockfile in it.
    const QString ae = QStringLiteral("WLSCP");
    QDir(dir.path()).mkpath(ae);
    QFile(dir.filePath(ae + QStringLiteral("/lockfile"))).open(QIODevice::WriteOnly);
    // Today in DICOM date form, used as each item's scheduled start date.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    for (int i = 0; i < 100; ++i) {
        // A dcmdump-style text per item: accession ACC<i>, patient ID P<i> and study UID 1.2.3.<i>
        // differ between items; under character set GB18030 the name's ideographic component group
        // and the requested procedure description go in as GbkText::encode bytes; the scheduled
        // step names modality US, station AE USWS, today and 09:30.
        const QByteArray dump = "(0008,0005) CS [GB18030]\n(0008,0050) SH [ACC" +
                                QByteArray::number(i) +
                                "]\n"
                                "(0010,0010) PN [Wang^Xiaodong=" +
                                GbkText::encode(QStringLiteral("王^小东")) +
                                "]\n"
                                "(0010,0020) LO [P" +
                                QByteArray::number(i) +
                                "]\n(0010,0030) DA [19800315]\n"
                                "(0010,0040) CS [M]\n(0020,000d) UI [1.2.3." +
                                QByteArray::number(i) +
                                "]\n"
                                "(0032,1060) LO [" +
                                GbkText::encode(QStringLiteral("肝胆胰脾彩超")) +
                                "]\n"
                                "(0040,0100) SQ (Sequence with explicit length #=1)\n"
                                "  (fffe,e000) na (Item with explicit length #=4)\n"
                                "    (0008,0060) CS [US]\n    (0040,0001) AE [USWS]\n"
                                "    (0040,0002) DA [" +
                                today.toLatin1() +
                                "]\n    (0040,0003) TM [0930]\n"
                                "  (fffe,e00d) na (ItemDelimitationItem for re-encoding)\n"
                                "(fffe,e0dd) na (SequenceDelimitationItem for re-encod.)\n";
        // Each dump is written as item<i>.dump and turned by dump2dcm into item<i>.wl beside it,
        // the file the worklist server reads.
        const QString base = dir.filePath(ae + QStringLiteral("/item%1").arg(i));
        QFile f(base + QStringLiteral(".dump"));
        f.open(QIODevice::WriteOnly);
        f.write(dump);
        f.close();
        QProcess::execute(
            QStringLiteral("dump2dcm"),
            {QStringLiteral("-q"), base + QStringLiteral(".dump"), base + QStringLiteral(".wl")});
    }
    // The port goes last; -dfp points at the directory holding the WLSCP folder.
    const int port = freePort();
    Peer wl(QStringLiteral("wlmscpfs"),
            {QStringLiteral("-q"), QStringLiteral("-dfr"), QStringLiteral("-csk"),
             QStringLiteral("-dfp"), dir.path(), QString::number(port)});
    DicomSettings settings;
    // The AE title queried must match the folder name.
    settings.worklist = {ae, QStringLiteral("127.0.0.1"), port};
    if (!wl.ready(settings.worklist)) {
        state.SkipWithError("wlmscpfs did not start");
        return;
    }
    // The workspace and database live apart from the worklist files.
    QTemporaryDir dbDir;
    Workspace ws(dbDir.path());
    ws.populate();
    WorkspaceInit::run(ws, false);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("bench-worklist"));
    if (!db.open(DbSettings::fromConfig(config), ws.appPath())) {
        state.SkipWithError("no database");
        return;
    }
    SilentPrompter prompter;
    TFormWorklist window({db, prompter, settings, QString(), {}}, {});
    // Shown, so the timed work includes filling a visible window.
    window.show();
    for (auto _ : state) {
        QEventLoop loop;
        // Connected before the click; the local loop then runs until queryFinished quits it.
        QObject::connect(&window, &TFormWorklist::queryFinished, &loop, &QEventLoop::quit);
        window.btnQueryClick();
        loop.exec();
        // All 100 items must arrive each run, or the benchmark stops.
        if (window.items().size() != 100) {
            state.SkipWithError("the worklist did not give 100 items");
            return;
        }
    }
}
BENCHMARK(Dicom_Worklist100)
    ->Name("Dicom/Worklist100")
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace
