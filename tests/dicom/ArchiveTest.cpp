/*
 * Drives the archive path end to end. Pictures, a clip and a PDF report of one registered study
 * are queued by ArchiveQueue, sent over DICOM to a real Orthanc or DCMTK storescp, and confirmed
 * through a CommitmentListener. SetUp builds a workspace, database, configuration and ImageStore,
 * registers one study, and starts a listener on a free port whose callback collects commitment
 * reports under m_mutex. Each test adds files and picture rows through the helpers, calls
 * enqueueStudy and then sendDue, and applies commitments with waitForCommitment where one is asked
 * for. It then checks queue states, the archive's contents over its REST interface, command-line
 * output or the thumbnail strip. Several tests skip when an external tool is missing.
 */
#include "DicomPeers.h"
#include "capture/ArchiveQueue.h"
#include "capture/ArchiveSender.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/IniFile.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "dicom/CommitmentListener.h"
#include "dicom/DicomObjects.h"
#include "intake/Registration.h"
#include "support/DbFixture.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gst/gst.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#ifdef USWS_WITH_WIDGETS
#include "review/ui/ThumbnailStrip.h"
#include "review/ui/ThumbnailTile.h"

#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#endif

#include <mutex>

#include <gtest/gtest.h>

using namespace DicomPeers;

namespace {

// A study with real pictures, a clip and a printed report, sent to a real Orthanc.
class ArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test of this fixture is skipped unless Orthanc is found by have() or at
        // /usr/sbin/Orthanc, including tests that use only storescp.
        if (!have(QStringLiteral("Orthanc")) && !QFile::exists(QStringLiteral("/usr/sbin/Orthanc")))
            GTEST_SKIP() << "Orthanc is not installed (package orthanc)";
        m_ws = std::make_unique<TempWorkspace>(true);
        QString error;
        ASSERT_TRUE(m_db.open(m_ws->settings(), m_ws->path(), &error)) << error.toStdString();
        m_config = std::make_unique<Configer>(m_ws->ws().configPath());
        m_store =
            std::make_unique<ImageStore>(m_db, *m_config, m_ws->ws(), QStringLiteral("ROOM1"));
        ASSERT_TRUE(m_store->open(nullptr));
        Registration::Fields f;
        f.name = QStringLiteral("王小东");
        f.sex = QStringLiteral("男");
        f.ageDigits = QStringLiteral("46");
        f.ageUnit = QStringLiteral("岁");
        f.accessionNumber = QStringLiteral("ACC100");
        f.dicomPatientId = QStringLiteral("PID100");
        // The registered study's key is kept in m_study; folder(), addStill, addClip and addReport
        // all write into that study.
        m_study = Registration(m_db)
                      .registerStudy(f, PatientNumbers(m_db), QDateTime::currentDateTime())
                      .key;
        m_settings.aeTitle = QStringLiteral("USWS");
        // The workstation's AE title and this free port are where the listener takes commitment
        // reports; OrthancServer is later given the same port to call back on.
        m_settings.port = freePort();
        // The callback only appends; m_mutex guards m_reports between it and waitForCommitment,
        // which empties the vector from the test.
        m_listener = std::make_unique<CommitmentListener>(
            m_settings.aeTitle, m_settings.port, [this](const CommitmentListener::Report& r) {
                std::lock_guard lock(m_mutex);
                m_reports.push_back(r);
            });
        ASSERT_TRUE(m_listener->start(&error)) << error.toStdString();
    }

    QString folder() const
    {
        // The folder is derived from today's date and the study key, the same relative folder the
        // helpers pass to insertRow.
        return m_store->folderOf(ImageStore::folderFor(QDate::currentDate(), m_study));
    }
    // A picture row and its file, as capture leaves them.
    QString addStill(int n)
    {
        // The number is padded to seven digits after "I1". For example, n = 1 gives I10000001.jpg,
        // the name the command-line test expects in its listing.
        const QString name = QStringLiteral("I1%1.jpg").arg(n, 7, 10, QLatin1Char('0'));
        QDir().mkpath(folder());
        QImage image(320, 240, QImage::Format_RGB32);
        // Hue steps of 37 degrees modulo 360, plus the number drawn in, make every still's file
        // different (n = 2 gives hue 74).
        image.fill(QColor::fromHsv((n * 37) % 360, 200, 200));
        QPainter(&image).drawText(20, 40, QString::number(n));
        const QString path = folder() + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path, "jpg", 85));
        // The picture row records the relative folder and the kind JPG, as capture does; the queue
        // counts only pictures that have a row.
        m_store->insertRow(m_study, name, ImageStore::folderFor(QDate::currentDate(), m_study),
                           QStringLiteral("JPG"));
        return path;
    }
    // Motion JPEG, or DV (PAL) as the default compressor records.
    QString addClip(bool dv = false)
    {
        // The clip name is fixed, so each study gets one clip; a second call would write over the
        // same file.
        const QString name = QStringLiteral("V10000001.avi");
        const QString path = folder() + QLatin1Char('/') + name;
        QDir().mkpath(folder());
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
        // Twelve test buffers at 25 frames per second, either DV from 720x576 I420 frames or
        // Motion JPEG at 320x240, muxed into AVI at path.
        const QByteArray launch =
            (dv ? QByteArray("videotestsrc num-buffers=12 ! video/x-raw,format=I420,width=720,"
                             "height=576,framerate=25/1 ! avenc_dvvideo ! ")
                : QByteArray("videotestsrc num-buffers=12 ! video/x-raw,width=320,height=240,"
                             "framerate=25/1 ! jpegenc ! ")) +
            "avimux ! filesink location=\"" + QFile::encodeName(path) + "\"";
        GstElement* p = gst_parse_launch(launch.constData(), nullptr);
        EXPECT_NE(p, nullptr);
        gst_element_set_state(p, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(p);
        // Waits up to 10 seconds for end of stream or an error. On a time-out end is null, nothing
        // is reported, and the pipeline is simply stopped.
        GstMessage* end = gst_bus_timed_pop_filtered(
            bus, 10 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (end && GST_MESSAGE_TYPE(end) == GST_MESSAGE_ERROR) {
            GError* e = nullptr;
            gst_message_parse_error(end, &e, nullptr);
            ADD_FAILURE() << "recording the clip: " << (e ? e->message : "");
            if (e)
                g_error_free(e);
        }
        if (end)
            gst_message_unref(end);
        gst_object_unref(bus);
        // The pipeline is set to the null state before the last reference goes, so GStreamer can
        // release its resources.
        gst_element_set_state(p, GST_STATE_NULL);
        gst_object_unref(p);
        m_store->insertRow(m_study, name, ImageStore::folderFor(QDate::currentDate(), m_study),
                           QStringLiteral("AVI"));
        return path;
    }
    QString addReport()
    {
        // A PDF with this name in the study folder counts as the study's printed report. It is one
        // of the four objects enqueued with two stills and a clip.
        const QString path = folder() + QStringLiteral("/report-20261214100000.pdf");
        QPdfWriter pdf(path);
        // The painter is destroyed before the writer at return, which ends the page and writes the
        // file.
        QPainter painter(&pdf);
        painter.drawText(200, 200, QStringLiteral("超声报告单 王小东"));
        return path;
    }
    // Applies the commitment reports that arrive until every sent row is answered.
    bool waitForCommitment(const ArchiveQueue& queue, int seconds = 30)
    {
        // Polls every 100 ms, at most seconds * 10 times, which is 30 seconds by default.
        for (int i = 0; i < seconds * 10; ++i) {
            std::vector<CommitmentListener::Report> reports;
            {
                std::lock_guard lock(m_mutex);
                // The reports are swapped out under the lock and applied after it, so the callback
                // never waits while the queue writes to the database.
                reports.swap(m_reports);
            }
            for (const auto& r : reports)
                queue.applyCommitment(r);
            const auto rows = queue.entries(m_study);
            // Done once no row is still Sent. Archived, Failed and rows never sent all count as
            // answered, so a study with nothing sent returns true at once.
            if (std::none_of(rows.begin(), rows.end(), [](const ArchiveQueue::Entry& e) {
                    return e.state == ArchiveQueue::State::Sent;
                }))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
    static QJsonValue json(const QByteArray& bytes)
    {
        return QJsonDocument::fromJson(bytes).object();
    }

    std::unique_ptr<TempWorkspace> m_ws;
    // Constructed with a connection name only; SetUp opens it on the workspace's settings.
    Database m_db{QStringLiteral("archive-test")};
    std::unique_ptr<Configer> m_config;
    std::unique_ptr<ImageStore> m_store;
    qint64 m_study = 0;
    DicomSettings m_settings;
    std::unique_ptr<CommitmentListener> m_listener;
    std::mutex m_mutex;
    std::vector<CommitmentListener::Report> m_reports;
};

TEST_F(ArchiveTest, StillsClipAndReportArriveInOneStudyAndAreCommitted)
{
    // Orthanc is given the listener's port, so its storage commitment reports reach m_listener.
    OrthancServer orthanc(m_settings.port);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    const QString still1 = addStill(1);
    addStill(2);
    const QString clip = addClip();
    addReport();
    const ArchiveQueue queue(m_db, *m_store);
    // Two stills, a clip and the report make four queue rows, and sendDue reports four sent.
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 4);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 4);
    ASSERT_TRUE(waitForCommitment(queue)) << orthanc.log().toStdString();
    for (const ArchiveQueue::Entry& e : queue.entries(m_study))
        EXPECT_EQ(e.state, ArchiveQueue::State::Archived)
            << e.name.toStdString() << ' ' << e.reason.toStdString();

    const QJsonArray studies =
        QJsonDocument::fromJson(orthanc.rest(QStringLiteral("/studies"))).array();
    // All four objects must land in one study on Orthanc.
    ASSERT_EQ(studies.size(), 1);
    const QJsonArray instances =
        QJsonDocument::fromJson(orthanc.rest(QStringLiteral("/instances"))).array();
    ASSERT_EQ(instances.size(), 4);
    const QString studyUid =
        m_db.scalar(QStringLiteral("select study_instance from study where study_key = ?"),
                    {m_study})
            .toString();
    std::vector<std::vector<QByteArray>> clipFrames;
    std::vector<QByteArray> frames;
    double frameMs = 0;
    // aviFrames reads the recorded clip's frames, so the multiframe instance can be checked for
    // the same frame count and the same last frame.
    ASSERT_TRUE(DicomObjects::aviFrames(clip, frames, frameMs, nullptr));
    QFile stillFile(still1);
    ASSERT_TRUE(stillFile.open(QIODevice::ReadOnly));
    const QByteArray stillBytes = stillFile.readAll();
    const QString stillUid =
        m_db.scalar(QStringLiteral("select sop_instance_uid from images where image_name = ?"),
                    {QFileInfo(still1).fileName()})
            .toString();
    // Counts the clip, the first still and the report, which must be 3; the second still matches
    // none of the branches.
    int seen = 0;
    for (const QJsonValue& id : instances) {
        const QJsonObject tags =
            QJsonDocument::fromJson(
                orthanc.rest(QStringLiteral("/instances/%1/simplified-tags").arg(id.toString())))
                .object();
        EXPECT_EQ(tags.value(QStringLiteral("PatientName")).toString(), QStringLiteral("王小东"));
        EXPECT_EQ(tags.value(QStringLiteral("PatientID")).toString(), QStringLiteral("PID100"));
        EXPECT_EQ(tags.value(QStringLiteral("AccessionNumber")).toString(),
                  QStringLiteral("ACC100"));
        EXPECT_EQ(tags.value(QStringLiteral("StudyInstanceUID")).toString(), studyUid);
        const QString sopClass = tags.value(QStringLiteral("SOPClassUID")).toString();
        // The multiframe class is tested first, then the first still by the SOP instance UID the
        // database holds for it, then the PDF class.
        if (sopClass == QLatin1String(DicomObjects::UltrasoundMultiframe)) {
            ++seen;
            EXPECT_EQ(tags.value(QStringLiteral("NumberOfFrames")).toString().toInt(),
                      int(frames.size()));
            const QByteArray last = orthanc.rest(QStringLiteral("/instances/%1/frames/%2/raw")
                                                     .arg(id.toString())
                                                     .arg(frames.size() - 1));
            // startsWith allows for padding the archive may keep after the frame.
            EXPECT_TRUE(last.startsWith(frames.back())) << "last frame as recorded";
        } else if (tags.value(QStringLiteral("SOPInstanceUID")).toString() == stillUid) {
            ++seen;
            EXPECT_EQ(sopClass, QLatin1String(DicomObjects::SecondaryCapture));
            EXPECT_EQ(tags.value(QStringLiteral("ConversionType")).toString(),
                      QStringLiteral("WSD"));
            const QByteArray raw =
                orthanc.rest(QStringLiteral("/instances/%1/frames/0/raw").arg(id.toString()));
            // The captured JPEG itself, not encoded again (padded to an even length at most).
            EXPECT_TRUE(raw.startsWith(stillBytes));
            EXPECT_LE(raw.size() - stillBytes.size(), 1);
        } else if (sopClass == QLatin1String(DicomObjects::EncapsulatedPdf)) {
            ++seen;
            EXPECT_EQ(tags.value(QStringLiteral("MIMETypeOfEncapsulatedDocument")).toString(),
                      QStringLiteral("application/pdf"));
        }
    }
    // Three objects recognised among four instances.
    EXPECT_EQ(seen, 3);

    // Sending the study again sends nothing: everything is archived.
    EXPECT_EQ(queue.enqueueStudy(m_study, m_settings), 0);
    // Even an hour later nothing is due, because every row is Archived.
    EXPECT_TRUE(queue.due(m_db.serverNow().addSecs(3600)).empty());
}

// A clip in the default compressor (DV) goes as JPEG frames, every frame of it.
TEST_F(ArchiveTest, ADvClipArrivesAsJpegFrames)
{
    // GStreamer must be initialised before its element factories can be looked up.
    if (!gst_is_initialized())
        gst_init(nullptr, nullptr);
    // The factory returned is a reference and is released right away; only its presence matters.
    GstElementFactory* dv = gst_element_factory_find("avenc_dvvideo");
    if (!dv)
        GTEST_SKIP() << "no DV encoder (gstreamer1.0-libav)";
    gst_object_unref(dv);
    OrthancServer orthanc(m_settings.port);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    addClip(true);
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 1);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 1);
    ASSERT_TRUE(waitForCommitment(queue)) << orthanc.log().toStdString();
    const ArchiveQueue::Entry e = queue.entries(m_study).front();
    EXPECT_EQ(e.state, ArchiveQueue::State::Archived) << e.reason.toStdString();
    const QJsonArray instances =
        QJsonDocument::fromJson(orthanc.rest(QStringLiteral("/instances"))).array();
    ASSERT_EQ(instances.size(), 1);
    const QJsonObject tags =
        QJsonDocument::fromJson(
            orthanc.rest(
                QStringLiteral("/instances/%1/simplified-tags").arg(instances.at(0).toString())))
            .object();
    EXPECT_EQ(tags.value(QStringLiteral("SOPClassUID")).toString(),
              QLatin1String(DicomObjects::UltrasoundMultiframe));
    // The clip's 12 recorded frames all arrive, at the 720-pixel width DV records.
    EXPECT_EQ(tags.value(QStringLiteral("NumberOfFrames")).toString().toInt(), 12);
    EXPECT_EQ(tags.value(QStringLiteral("Columns")).toString().toInt(), 720);
    const QByteArray first =
        orthanc.rest(QStringLiteral("/instances/%1/frames/0/raw").arg(instances.at(0).toString()));
    // The first frame begins with the JPEG start-of-image marker, so the DV frames were encoded
    // again as JPEG.
    EXPECT_TRUE(first.startsWith("\xFF\xD8"));
}

// In a department another room's sender finds the picture missing from its own disk: it
// leaves it to the room that took it instead of marking it failed.
TEST_F(ArchiveTest, APictureOnAnotherRoomsDiskIsLeftToThatRoom)
{
    OrthancServer orthanc(m_settings.port);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    addStill(1);
    // A second room: a copy of the workspace's configuration in a temporary folder, switched to
    // department mode with its own empty image folder.
    QTemporaryDir otherDisk;
    const QString otherConfig = otherDisk.filePath(QStringLiteral("Configer.ini"));
    ASSERT_TRUE(QFile::copy(m_ws->ws().configPath(), otherConfig));
    Configer network(otherConfig);
    network.setIsSingle(false);
    network.setImageFolder(otherDisk.filePath(QStringLiteral("Image")));
    ImageStore otherStore(m_db, network, m_ws->ws(), QStringLiteral("ROOM2"));
    ASSERT_TRUE(otherStore.open(nullptr));
    const ArchiveQueue room2(m_db, otherStore);
    // Room 2 queues the still, but the file is not on its disk. It sends nothing and leaves the
    // row Waiting rather than Failed.
    ASSERT_EQ(room2.enqueueStudy(m_study, m_settings), 1);
    EXPECT_EQ(room2.sendDue(m_settings, m_db.serverNow()), 0);
    EXPECT_EQ(room2.entries(m_study).front().state, ArchiveQueue::State::Waiting)
        << room2.entries(m_study).front().reason.toStdString();

    // Room 1, whose store holds the file, sends the same row.
    const ArchiveQueue room1(m_db, *m_store);
    EXPECT_EQ(room1.sendDue(m_settings, m_db.serverNow()), 1);
    ASSERT_TRUE(waitForCommitment(room1)) << orthanc.log().toStdString();
    EXPECT_EQ(room1.entries(m_study).front().state, ArchiveQueue::State::Archived);
}

TEST_F(ArchiveTest, PicturesTakenWhileTheArchiveIsDownArriveOnceWhenItIsBack)
{
    // Orthanc is constructed but not started, so every connection is refused.
    OrthancServer orthanc(m_settings.port);
    m_settings.archive = orthanc.peer();
    for (int i = 1; i <= 20; ++i)
        addStill(i);
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 20);
    const QDateTime now = m_db.serverNow();
    EXPECT_EQ(queue.sendDue(m_settings, now, 2), 0);
    for (const ArchiveQueue::Entry& e : queue.entries(m_study)) {
        EXPECT_EQ(e.state, ArchiveQueue::State::Waiting);
        // One attempt each, with a reason saying the connection was refused.
        EXPECT_EQ(e.attempts, 1);
        EXPECT_TRUE(e.reason.contains(QStringLiteral("连接被拒绝"))) << e.reason.toStdString();
    }
    // Waiting out the pause, not trying at once again.
    EXPECT_TRUE(queue.due(now).empty());

    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    // backoffSeconds(1) is the pause after one failed attempt; one second past it, all twenty rows
    // are due again.
    const QDateTime later = now.addSecs(ArchiveQueue::backoffSeconds(1) + 1);
    EXPECT_EQ(queue.sendDue(m_settings, later), 20);
    ASSERT_TRUE(waitForCommitment(queue)) << orthanc.log().toStdString();
    for (const ArchiveQueue::Entry& e : queue.entries(m_study))
        EXPECT_EQ(e.state, ArchiveQueue::State::Archived) << e.reason.toStdString();
    // An hour later nothing is sent again, because all rows are Archived.
    EXPECT_EQ(queue.sendDue(m_settings, later.addSecs(3600)), 0);
    const QJsonObject stats =
        QJsonDocument::fromJson(orthanc.rest(QStringLiteral("/statistics"))).object();
    EXPECT_EQ(stats.value(QStringLiteral("CountInstances")).toInt(), 20);

    // Orthanc restarted on its storage: still twenty, and a resend is the same instances.
    orthanc.stop();
    ASSERT_TRUE(orthanc.start());
    // Setting every row to Failed lets enqueueStudy queue all twenty again. Orthanc still counting
    // 20 afterwards shows the resend reused the same SOP instance UIDs.
    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?"),
                 {int(ArchiveQueue::State::Failed)});
    EXPECT_EQ(queue.enqueueStudy(m_study, m_settings), 20);
    EXPECT_EQ(queue.sendDue(m_settings, later.addSecs(3600)), 20);
    const QJsonObject again =
        QJsonDocument::fromJson(orthanc.rest(QStringLiteral("/statistics"))).object();
    EXPECT_EQ(again.value(QStringLiteral("CountInstances")).toInt(), 20);
}

TEST_F(ArchiveTest, RefusalsAreKeptWithTheirReason)
{
    // An archive that takes no pictures: final, kept as failed, not tried again by itself.
    if (!have(QStringLiteral("storescp")))
        GTEST_SKIP() << "DCMTK's storescp is not installed (package dcmtk)";
    // A storescp that refuses pictures but takes the report.
    StoreScp strict;
    ASSERT_TRUE(strict.startRefusingPictures());
    m_settings.archive = strict.peer();
    // Without a commitment request, Sent is a final state for the accepted report.
    m_settings.requestCommitment = false;
    addStill(1);
    addReport();
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 2);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 1);
    std::vector<ArchiveQueue::Entry> rows = queue.entries(m_study);
    // Rows come back in queue order: the still first, the report second.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].state, ArchiveQueue::State::Sent);
    EXPECT_EQ(rows[0].state, ArchiveQueue::State::Failed);
    EXPECT_TRUE(rows[0].reason.contains(QStringLiteral("不接受"))) << rows[0].reason.toStdString();
    // A refused object stays Failed and is not due even a day later.
    EXPECT_TRUE(queue.due(m_db.serverNow().addSecs(86400)).empty());
    // pictureStates maps a picture's name to its status, which the thumbnail strip uses.
    const QHash<QString, ArchiveQueue::Status> states = queue.pictureStates(m_study);
    EXPECT_EQ(states.value(rows[0].name).state, ArchiveQueue::State::Failed);

    // An association the archive refuses (wrong AE title): waits and is tried again later.
    OrthancServer orthanc(m_settings.port);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    // An AE title Orthanc does not know makes it refuse the association. enqueueStudy queues only
    // the failed still again, and the row waits with a reason saying it was refused.
    m_settings.archive.aeTitle = QStringLiteral("NOTORTHANC");
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 1);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 0);
    rows = queue.entries(m_study);
    EXPECT_EQ(rows[0].state, ArchiveQueue::State::Waiting);
    EXPECT_TRUE(rows[0].reason.contains(QStringLiteral("拒绝"))) << rows[0].reason.toStdString();
}

// Rows no workstation queued (written into the shared table by hand or by a planted
// script) send nothing: not another study's report under this patient, not a picture of
// another study, not a file outside the store. They fail with the reason; the study's own
// picture goes.
TEST_F(ArchiveTest, RowsNoWorkstationQueuedFailAndSendNothing)
{
    if (!have(QStringLiteral("storescp")))
        GTEST_SKIP() << "DCMTK's storescp is not installed (package dcmtk)";
    StoreScp scp;
    ASSERT_TRUE(scp.start());
    m_settings.archive = scp.peer();
    m_settings.requestCommitment = false;
    addStill(1);
    // Another patient's study with its picture and printed report.
    const qint64 mine = m_study;
    Registration::Fields f;
    f.name = QStringLiteral("李四");
    f.sex = QStringLiteral("女");
    f.ageDigits = QStringLiteral("30");
    f.ageUnit = QStringLiteral("岁");
    m_study = Registration(m_db).registerStudy(f, PatientNumbers(m_db), QDateTime::currentDateTime()).key;
    addStill(2);
    const QString othersReport = addReport();
    const qint64 othersPicture =
        m_db.scalar(QStringLiteral("select image_key from images where study_key = ?"), {m_study}).toLongLong();
    m_study = mine;
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 1);
    const QString pdf = QString::fromLatin1(DicomObjects::EncapsulatedPdf);
    const QString sc = QString::fromLatin1(DicomObjects::SecondaryCapture);
    // Five rows no workstation queued: the other study's report, the other study's picture by key,
    // a file outside the store, an unknown object kind, and a picture key with no row pointing at
    // a report path.
    const struct
    {
        qint64 imageKey;
        const char* kind;
        QString path;
        QString sopClass;
    } planted[] = {
        {0, "report", othersReport, pdf},
        {othersPicture, "still", QString(), sc},
        {0, "report", m_ws->path() + QStringLiteral("/Configer.ini"), pdf},
        {0, "x", othersReport, pdf},
        {999999, "still", othersReport, sc},
    };
    const QDateTime now = m_db.serverNow();
    for (const auto& p : planted)
        m_db.insertRow(QStringLiteral("usws_dicom_queue"), QStringLiteral("queue_key"),
                       {{QStringLiteral("study_key"), m_study},
                        {QStringLiteral("image_key"), p.imageKey},
                        {QStringLiteral("object_kind"), QString::fromLatin1(p.kind)},
                        {QStringLiteral("object_path"), p.path},
                        {QStringLiteral("sop_class_uid"), p.sopClass},
                        {QStringLiteral("sop_instance_uid"), DicomObjects::newUid()},
                        {QStringLiteral("queue_state"), 0},
                        {QStringLiteral("attempts"), 0},
                        {QStringLiteral("next_try"), now},
                        {QStringLiteral("state_reason"), QString()},
                        {QStringLiteral("updated_at"), now}});

    // Only the study's own still is sent, and storescp receives just that one file.
    EXPECT_EQ(queue.sendDue(m_settings, now), 1);
    EXPECT_EQ(scp.files().size(), 1);
    const std::vector<ArchiveQueue::Entry> rows = queue.entries(m_study);
    // Six rows: the study's own still and the five planted ones.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].state, ArchiveQueue::State::Sent);
    for (size_t i = 1; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].state, ArchiveQueue::State::Failed);
        EXPECT_FALSE(rows[i].reason.isEmpty());
    }
    // The other study's report fails as not queued by the workstation; the other study's picture
    // row fails as a deleted picture.
    EXPECT_TRUE(rows[1].reason.contains(QStringLiteral("不是工作站排入的"))) << rows[1].reason.toStdString();
    EXPECT_TRUE(rows[2].reason.contains(QStringLiteral("图像已删除"))) << rows[2].reason.toStdString();
}

// What a strict reader (dciodvfy of dicom3tools) says is wrong with an object: its error
// lines; empty when it finds none.
QStringList verifierErrors(const QString& path)
{
    // Output channels are merged so lines on either stream are read. The verifier gets up to 60
    // seconds, and only lines starting with "Error" are kept.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("dciodvfy"), {path});
    p.waitForFinished(60000);
    QStringList errors;
    for (const QString& line : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Error")))
            errors << line;
    return errors;
}

// Archives that take only uncompressed data (storescp as it comes, Orthanc without JPEG)
// get every still and clip decoded, colour as RGB, every frame.
TEST_F(ArchiveTest, AnArchiveWithoutJpegGetsThePicturesDecoded)
{
    if (!have(QStringLiteral("storescp")))
        GTEST_SKIP() << "DCMTK's storescp is not installed (package dcmtk)";
    StoreScp scp;
    ASSERT_TRUE(scp.start());
    m_settings.archive = scp.peer();
    m_settings.requestCommitment = false;
    addStill(1);
    addClip();
    addReport();
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 3);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 3);
    for (const ArchiveQueue::Entry& e : queue.entries(m_study))
        EXPECT_EQ(e.state, ArchiveQueue::State::Sent) << e.reason.toStdString();
    const QStringList files = scp.files();
    ASSERT_EQ(files.size(), 3) << files.join(u' ').toStdString();
    int pictures = 0;
    for (const QString& path : files) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.toLocal8Bit().constData()).good());
        DcmDataset& ds = *file.getDataset();
        // The report carries no pixels; only the still and the clip are checked.
        if (ds.tagExists(DCM_EncapsulatedDocument))
            continue;
        ++pictures;
        if (have(QStringLiteral("dciodvfy"))) {
            EXPECT_TRUE(verifierErrors(path).isEmpty())
                << verifierErrors(path).join(u'\n').toStdString();
        }
        // The transfer syntax the file was stored in must not be encapsulated, so the pixels
        // arrived decoded.
        const DcmXfer xfer(ds.getOriginalXfer());
        EXPECT_FALSE(xfer.isEncapsulated()) << xfer.getXferName();
        OFString photometric;
        ds.findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        EXPECT_EQ(photometric, "RGB");
        long frames = 0;
        // A still has no NumberOfFrames element and counts as one frame.
        if (ds.findAndGetLongInt(DCM_NumberOfFrames, frames).bad())
            frames = 1;
        DcmElement* pixels = nullptr;
        ASSERT_TRUE(ds.findAndGetElement(DCM_PixelData, pixels).good());
        // Three bytes per RGB pixel at 320x240 give 230400 bytes per still, and k frames of the
        // clip give k times that.
        EXPECT_EQ(pixels->getLength(), Uint32(frames * 320 * 240 * 3)) << frames;
    }
    EXPECT_EQ(pictures, 2);

    // The third argument is configuration text that lets Orthanc accept a single transfer syntax,
    // so it takes no JPEG either.
    OrthancServer orthanc(
        m_settings.port, QStringLiteral("USWS"),
        QStringLiteral("  \"AcceptedTransferSyntaxes\": [\"1.2.840.10008.1.2\"],\n"));
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    m_settings.requestCommitment = true;
    // Marking every row Failed lets the study be queued again for the new archive.
    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?"),
                 {int(ArchiveQueue::State::Failed)});
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 3);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 3);
    ASSERT_TRUE(waitForCommitment(queue)) << orthanc.log().toStdString();
    for (const ArchiveQueue::Entry& e : queue.entries(m_study))
        EXPECT_EQ(e.state, ArchiveQueue::State::Archived) << e.reason.toStdString();
}

// An archive that never confirms ends every object in a final state: 未确认 with the reason
// where a confirmation is asked, 已发送 where none is; nothing is sent again by itself.
TEST_F(ArchiveTest, EveryObjectEndsInAFinalStateWithoutConfirmation)
{
    if (!have(QStringLiteral("storescp")))
        GTEST_SKIP() << "DCMTK's storescp is not installed (package dcmtk)";
    StoreScp scp;
    ASSERT_TRUE(scp.start());
    m_settings.archive = scp.peer();
    addStill(1);
    addReport();
    const ArchiveQueue queue(m_db, *m_store);
    const QDateTime now = m_db.serverNow();
    // Lists the rows' states in queue order: the still first, then the report.
    const auto states = [&] {
        QList<ArchiveQueue::State> out;
        for (const ArchiveQueue::Entry& e : queue.entries(m_study))
            out << e.state;
        return out;
    };
    // Expires confirmations a day later with the configured wait, then checks that nothing is due
    // even 30 days on.
    const auto nothingMoreToSend = [&] {
        queue.expireUnconfirmed(now.addDays(1), m_settings.commitWaitMinutes * 60);
        return queue.due(now.addDays(30)).empty();
    };
    using S = ArchiveQueue::State;

    // storescp knows no storage commitment: unconfirmed at once, with that reason.
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 2);
    // storescp offers no storage commitment, so both rows end Unconfirmed at once, with a reason
    // saying the archive does not provide it.
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 2);
    EXPECT_EQ(states(), (QList<S>{S::Unconfirmed, S::Unconfirmed}));
    EXPECT_TRUE(queue.entries(m_study).front().reason.contains(QStringLiteral("不提供存储确认")))
        << queue.entries(m_study).front().reason.toStdString();
    EXPECT_TRUE(nothingMoreToSend());

    // Not asked: sent is final.
    m_settings.requestCommitment = false;
    // Unconfirmed rows are queued again only when asked, as here.
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 2); // by hand
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 2);
    EXPECT_TRUE(nothingMoreToSend());
    EXPECT_EQ(states(), (QList<S>{S::Sent, S::Sent}));

    // Orthanc calling back to a port nobody listens on: unconfirmed after the wait.
    OrthancServer orthanc(freePort());
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    m_settings.requestCommitment = true;
    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?"), {int(S::Failed)});
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 2);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 2);
    EXPECT_EQ(states(), (QList<S>{S::Sent, S::Sent}));
    const QDateTime sentAt = m_db.serverNow();
    // Sixty seconds after sending, the wait has not passed and nothing expires. At
    // commitWaitMinutes * 60 + 5 seconds (1805 with the 30 minutes the reason names), both rows
    // turn Unconfirmed.
    EXPECT_EQ(queue.expireUnconfirmed(sentAt.addSecs(60), m_settings.commitWaitMinutes * 60), 0);
    EXPECT_EQ(queue.expireUnconfirmed(sentAt.addSecs(m_settings.commitWaitMinutes * 60 + 5),
                                      m_settings.commitWaitMinutes * 60),
              2);
    EXPECT_EQ(states(), (QList<S>{S::Unconfirmed, S::Unconfirmed}));
    EXPECT_TRUE(queue.entries(m_study).front().reason.contains(QStringLiteral("30 分钟")));
    EXPECT_TRUE(nothingMoreToSend());
    // A confirmation arriving late still counts; a refusal is told in words.
    const std::vector<ArchiveQueue::Entry> rows = queue.entries(m_study);
    // A late report confirming the first row and listing the second with a failure code. The
    // confirmation still turns Unconfirmed into Archived, and the failure turns into Failed with
    // its reason in words.
    queue.applyCommitment(
        {QString(), {rows[0].sopInstanceUid}, {{rows[1].sopInstanceUid, 0x0112}}});
    EXPECT_EQ(states(), (QList<S>{S::Archived, S::Failed}));
    EXPECT_TRUE(queue.entries(m_study).back().reason.contains(QStringLiteral("归档中没有这个对象")))
        << queue.entries(m_study).back().reason.toStdString();

    // The command line says so by its exit status; with --no-wait a confirmation on its
    // way is not awaited.
    m_listener->stop();
    // Writes the archive into the configuration file the command line reads and fails every row so
    // it is queued again. It then runs usws-cli dicom-send for the study and returns the exit code
    // with stdout and stderr together.
    const auto send = [this](const DicomPeer& archive, const QStringList& extra) {
        m_settings.archive = archive;
        EXPECT_TRUE(m_settings.write(m_config->file()));
        m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?"),
                     {int(S::Failed)});
        QProcess cli;
        cli.start(binaryPath(QStringLiteral("usws-cli")),
                  QStringList{QStringLiteral("--workspace"), m_ws->path(),
                              QStringLiteral("dicom-send"), QStringLiteral("--study"),
                              QString::number(m_study)} +
                      extra);
        cli.waitForFinished(90000);
        return std::pair{cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput() +
                                                           cli.readAllStandardError())};
    };
    // Against storescp, which gives no confirmation, the command exits with 1 and says
    // unconfirmed.
    const auto [unconfirmed, said] = send(scp.peer(), {});
    EXPECT_EQ(unconfirmed, 1) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("未确认"))) << said.toStdString();
    // With --no-wait the command does not wait for Orthanc's confirmation and exits with 0.
    const auto [inFlight, told] = send(orthanc.peer(), {QStringLiteral("--no-wait")});
    EXPECT_EQ(inFlight, 0) << told.toStdString();
}

// Every class the workstation sends (stills as SC and as US, a clip, the report) passes
// dciodvfy and pydicom reads its texts back.
TEST_F(ArchiveTest, StrictReadersFindNoErrorInAnyObjectSent)
{
    if (!have(QStringLiteral("storescp")) || !have(QStringLiteral("dciodvfy")))
        GTEST_SKIP() << "storescp (dcmtk) or dciodvfy (dicom3tools) is not installed";
    StoreScp scp;
    ASSERT_TRUE(scp.start({QStringLiteral("+xa")}));
    m_settings.archive = scp.peer();
    m_settings.requestCommitment = false;
    // The hospital name is written to the configuration and read back through DicomSettings, as
    // the workstation would take the institution.
    m_config->setHospitalName(QStringLiteral("澜川市第一人民医院"));
    m_settings.institution = DicomSettings::read(m_config->file()).institution;
    // 40 characters: 80 bytes in GB18030, more than StudyDescription holds.
    m_db.execute(QStringLiteral("update study set study_examname = ? where study_key = ?"),
                 {QString(40, QChar(u'检')), m_study});
    const ArchiveQueue queue(m_db, *m_store);
    addStill(1);
    addStill(2);
    addClip();
    addReport();
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 4);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 4);
    // The still class switched in the middle of the study, and the report printed again.
    m_settings.stillClass = DicomSettings::StillClass::Ultrasound;
    addStill(3);
    QFile::copy(folder() + QStringLiteral("/report-20261214100000.pdf"),
                folder() + QStringLiteral("/report-20261214110000.pdf"));
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 2);
    EXPECT_EQ(queue.sendDue(m_settings, m_db.serverNow()), 2);
    const QStringList files = scp.files();
    ASSERT_EQ(files.size(), 6);
    for (const QString& f : files) {
        const QStringList errors = verifierErrors(f);
        EXPECT_TRUE(errors.isEmpty()) << QFileInfo(f).fileName().toStdString() << '\n'
                                      << errors.join(u'\n').toStdString();
    }

    // pydicom's reading: class, series, instance, modality, institution, name and the
    // description's length in the bytes sent.
    // Debian's Python, where python3-pydicom is (another python3 may come first in PATH).
    QProcess py;
    // /usr/bin/python3 is preferred where it exists, otherwise python3 from PATH.
    py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                               : QStringLiteral("python3"),
             QStringList{QStringLiteral("-c"),
                         QStringLiteral(
                             "import sys, pydicom\n"
                             "for f in sys.argv[1:]:\n"
                             "    raw = pydicom.dcmread(f)\n"
                             "    size = len(raw.get_item('StudyDescription').value)\n"
                             "    d = pydicom.dcmread(f)\n"
                             "    d.decode()\n"
                             "    print('\\t'.join(str(v) for v in (d.SOPClassUID, d.SeriesNumber,"
                             " d.InstanceNumber, d.Modality, d.InstitutionName, d.PatientName,"
                             " size)))\n")} +
                 files);
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    QStringList seen;
    for (const QString& line : QString::fromUtf8(py.readAllStandardOutput()).split(u'\n')) {
        const QStringList v = line.split(u'\t');
        // Lines without exactly seven fields, such as the empty last line, are skipped.
        if (v.size() != 7)
            continue;
        seen << v.mid(0, 3).join(u' ');
        if (v[0] != QLatin1String(DicomObjects::EncapsulatedPdf)) {
            EXPECT_EQ(v[3], QStringLiteral("US")) << line.toStdString();
        }
        EXPECT_EQ(v[4], QStringLiteral("澜川市第一人民医院"));
        EXPECT_EQ(v[5], QStringLiteral("王小东"));
        // The 80-byte description must have been cut to at most 64 bytes.
        EXPECT_LE(v[6].toInt(), 64) << line.toStdString();
    }
    seen.sort();
    const QString sc = QString::fromLatin1(DicomObjects::SecondaryCapture);
    const QString us = QString::fromLatin1(DicomObjects::UltrasoundImage);
    const QString clip = QString::fromLatin1(DicomObjects::UltrasoundMultiframe);
    const QString pdf = QString::fromLatin1(DicomObjects::EncapsulatedPdf);
    // Class, series and instance: SC stills in series 1 (instances 1 and 2), the clip in series 2,
    // both reports in series 3, the US still in series 4. Both lists are sorted, so the order the
    // files arrived in does not matter.
    QStringList expected{sc + QStringLiteral(" 1 1"),  sc + QStringLiteral(" 1 2"),
                         us + QStringLiteral(" 4 1"),  clip + QStringLiteral(" 2 1"),
                         pdf + QStringLiteral(" 3 1"), pdf + QStringLiteral(" 3 2")};
    expected.sort();
    EXPECT_EQ(seen, expected);
}

// The answer time-out is a setting: an archive slow to store (storescp sleeping over every
// piece it receives) finishes a send that waits long enough, and fails one that waits 1 s,
// with the reason.
TEST_F(ArchiveTest, ASlowArchiveFinishesWithinTheAnswerTimeOut)
{
    if (!have(QStringLiteral("storescp")))
        GTEST_SKIP() << "DCMTK's storescp is not installed (package dcmtk)";
    const ArchiveQueue queue(m_db, *m_store);
    m_settings.requestCommitment = false;
    const struct
    {
        const char* sleep;
        int answer;
        ArchiveQueue::State state;
    } cases[] = {{"2", 12, ArchiveQueue::State::Sent}, {"3", 1, ArchiveQueue::State::Waiting}};
    int n = 0;
    for (const auto& c : cases) {
        StoreScp slow;
        ASSERT_TRUE(slow.start({QStringLiteral("+xa"), QStringLiteral("--sleep-during"),
                                QString::fromLatin1(c.sleep)}));
        m_settings.archive = slow.peer();
        m_settings.answerTimeout = c.answer;
        // Each case adds a new still, so enqueueStudy queues only that one, and entries().back()
        // is its row.
        addStill(++n);
        ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 1);
        QElapsedTimer clock;
        clock.start();
        queue.sendDue(m_settings, m_db.serverNow());
        const ArchiveQueue::Entry e = queue.entries(m_study).back();
        EXPECT_EQ(e.state, c.state)
            << c.answer << ' ' << clock.elapsed() << " ms " << e.reason.toStdString();
        if (c.state == ArchiveQueue::State::Waiting) {
            // The reason names the 1-second time-out.
            EXPECT_TRUE(e.reason.contains(QStringLiteral("1 秒内没有应答")))
                << e.reason.toStdString();
        }
    }
}

TEST_F(ArchiveTest, CommandLineSendsAStudyAndTellsItsState)
{
    OrthancServer orthanc(m_settings.port);
    ASSERT_TRUE(orthanc.start()) << orthanc.log().toStdString();
    m_settings.archive = orthanc.peer();
    ASSERT_TRUE(m_settings.write(m_config->file()));
    m_listener->stop(); // the command listens on the workstation's port itself
    addStill(1);
    addReport();
    // Runs usws-cli with the workspace and study and returns the exit code with all of its output.
    const auto run = [this](const QString& command) {
        QProcess p;
        p.start(binaryPath(QStringLiteral("usws-cli")),
                {QStringLiteral("--workspace"), m_ws->path(), command, QStringLiteral("--study"),
                 QString::number(m_study)});
        p.waitForFinished(90000);
        return std::pair{p.exitCode(),
                         QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    };
    const auto [sent, out] = run(QStringLiteral("dicom-send"));
    EXPECT_EQ(sent, 0) << out.toStdString();
    // The send queues two objects, the still and the report.
    EXPECT_TRUE(out.contains(QStringLiteral("排入归档队列: 2 项"))) << out.toStdString();
    const auto [status, listed] = run(QStringLiteral("dicom-status"));
    EXPECT_EQ(status, 0);
    // dicom-status lists both as archived, so dicom-send waited for Orthanc's commitment itself
    // before exiting.
    EXPECT_EQ(listed.count(QStringLiteral("已归档")), 2)
        << listed.toStdString() << out.toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("I10000001.jpg")));
    EXPECT_TRUE(listed.contains(QStringLiteral("report-20261214100000.pdf")));
}

TEST_F(ArchiveTest, ADeletedStudyLeavesNothingToSend)
{
    addStill(1);
    addStill(2);
    addReport();
    // An archive on a free port; rows are only queued here, never sent.
    m_settings.archive = {QStringLiteral("PACS"), QStringLiteral("127.0.0.1"), freePort()};
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 3);
    const qint64 firstImage =
        m_db.scalar(QStringLiteral("select min(image_key) from images where study_key = ?"),
                    {m_study})
            .toLongLong();
    // Deleting a picture row removes its queue row (3 becomes 2), and deleting the study removes
    // the rest.
    m_store->deleteRow(firstImage);
    EXPECT_EQ(queue.entries(m_study).size(), 2u);
    Registration(m_db).deleteStudy(m_study);
    EXPECT_EQ(m_db.scalar(QStringLiteral("select count(*) from usws_dicom_queue")).toInt(), 0);
}

#ifdef USWS_WITH_WIDGETS
TEST_F(ArchiveTest, StripShowsEachPicturesArchiveState)
{
    for (int i = 1; i <= 4; ++i)
        addStill(i);
    m_settings.archive = {QStringLiteral("PACS"), QStringLiteral("127.0.0.1"), freePort()};
    ASSERT_TRUE(m_settings.write(m_config->file()));
    const ArchiveQueue queue(m_db, *m_store);
    ASSERT_EQ(queue.enqueueStudy(m_study, m_settings), 4);
    // One picture each: archived, sent and waiting for commitment, refused, still waiting.
    const std::vector<ArchiveQueue::Entry> rows = queue.entries(m_study);
    // One state per row in queue order, with the reason stored for each; the empty reasons belong
    // to states that carry none.
    const std::pair<ArchiveQueue::State, const char16_t*> states[] = {
        {ArchiveQueue::State::Archived, u""},
        {ArchiveQueue::State::Sent, u""},
        {ArchiveQueue::State::Failed, u"归档不接受此类对象"},
        {ArchiveQueue::State::Waiting, u"192.0.2.1:104 在 10 秒内没有应答"}};
    for (size_t i = 0; i < rows.size(); ++i)
        m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?, state_reason = ? "
                                    "where queue_key = ?"),
                     {int(states[i].first), QString::fromUtf16(states[i].second), rows[i].key});
    ArchiveSender sender(m_ws->settings(), m_ws->path(), QStringLiteral("ROOM1"));
    RecordingPrompter prompter;
    QScrollArea box;
    box.resize(4 * 160, 170);
    // The strip takes the study key through the lambda, so it always reads m_study.
    ThumbnailStrip strip({m_db, *m_config, m_ws->ws(), prompter, *m_store}, &box,
                         [this] { return m_study; });
    strip.setArchiveSender(&sender);
    strip.LoadThumbnails(m_study);
    ASSERT_EQ(strip.tileCount(), 4);
    // Shown as archived, sent, failed and not archived, matching the four states written above.
    const char16_t* texts[] = {u"已归档", u"已发送", u"失败", u"未归档"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(strip.tile(i)->archiveState(), QString::fromUtf16(texts[i])) << i;
    // The failed tile's archive mark carries the stored reason as its tooltip.
    const auto* failed = strip.tile(2)->findChild<QLabel*>(QStringLiteral("archiveMark"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->toolTip(), QStringLiteral("归档不接受此类对象"));
    // The send-to-archive action is visible because an archive is configured in the settings
    // written above.
    EXPECT_TRUE(box.findChild<QMenu*>(QStringLiteral("PopupMenu1"))
                    ->findChild<QAction*>(QStringLiteral("ActionSendToArchive"))
                    ->isVisible());
    // A commitment report arriving later turns the sent picture archived.
    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ? where queue_key = ?"),
                 {int(ArchiveQueue::State::Archived), rows[1].key});
    // The changed signal for the study makes the strip read the states again, so the sent picture
    // now shows archived.
    emit sender.changed(m_study);
    EXPECT_EQ(strip.tile(1)->archiveState(), QStringLiteral("已归档"));
    // Only when USWS_SCREENSHOTS names a folder: the second picture is put back to Sent and the
    // strip is grabbed to a file.
    if (const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS"); !dir.isEmpty()) {
        m_db.execute(
            QStringLiteral("update usws_dicom_queue set queue_state = ? where queue_key = ?"),
            {int(ArchiveQueue::State::Sent), rows[1].key});
        strip.refreshArchiveStates();
        box.show();
        QTest::qWait(300);
        QDir().mkpath(dir);
        box.grab().save(dir + QStringLiteral("/strip-archive-states.png"));
    }
}
#endif

} // namespace
