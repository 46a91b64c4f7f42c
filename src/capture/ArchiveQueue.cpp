/*
 * Keeps the usws_dicom_queue table of stills, clips and printed report PDFs to be sent to a DICOM
 * archive, and moves its rows between states. enqueueStudy inserts rows for a study's pictures and
 * newest report, or puts old rows back to Waiting. sendDue takes the Waiting rows whose next_try
 * has passed and groups them by study. It builds each DICOM file from the study row and the
 * picture's file, sends the study's objects in one StorageClient call, and records each result.
 * applyCommitment and expireUnconfirmed then settle rows that were sent with storage commitment.
 * Every method works through the shared m_db, and the file methods also use m_store.
 */
#include "capture/ArchiveQueue.h"

#include "capture/ClipFrames.h"
#include "capture/ImageStore.h"
#include "data/Database.h"
#include "data/DbError.h"
#include "dicom/DicomObjects.h"
#include "dicom/StorageClient.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <map>

namespace {

// One series per kind of object, and stills of each class their own: a class switched in
// the middle of a study never mixes Secondary Capture and Ultrasound images in one series.
constexpr int StillSeries = 1;
// Clips get their own series, and all clip rows share it whatever their SOP class.
constexpr int ClipSeries = 2;
constexpr int ReportSeries = 3;
// The Ultrasound Image still class goes here; Secondary Capture stills stay in series 1.
constexpr int UltrasoundStillSeries = 4;

// Decides the kind from the file extension alone, ignoring case: "A.JPG" is a still and "x.avi" is
// a clip. Any other name gives an empty kind, and enqueueStudy skips those pictures.
QString kindOf(const QString& name)
{
    const QString lower = name.toLower();
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".bmp")))
        return QStringLiteral("still");
    if (lower.endsWith(QLatin1String(".avi")))
        return QStringLiteral("clip");
    return {};
}

// Copies the first 11 columns in entryColumns order, so the query must select entryColumns before
// any other column.
ArchiveQueue::Entry readEntry(const QSqlQuery& q)
{
    QVariantList columns;
    for (int i = 0; i < 11; ++i)
        columns << q.value(i);
    return ArchiveQueue::fromRow(columns);
}

} // namespace

// The column order here fixes the indices fromRow reads, 0 to 10. The "q." prefix means every
// query using this text must alias the table as q.
const char* const ArchiveQueue::entryColumns =
    "q.queue_key, q.study_key, q.image_key, q.object_kind, q.object_path, q.sop_class_uid, "
    "q.sop_instance_uid, q.queue_state, q.attempts, q.state_reason, q.commit_uid";

// Columns missing from the end of the list read as null, so they become 0 or empty and a short row
// still gives an Entry.
ArchiveQueue::Entry ArchiveQueue::fromRow(const QVariantList& q)
{
    auto value = [&q](int i) { return i < q.size() ? q.at(i) : QVariant(); };
    Entry e;
    e.key = value(0).toLongLong();
    e.studyKey = value(1).toLongLong();
    e.imageKey = value(2).toLongLong();
    e.kind = value(3).toString();
    e.path = value(4).toString();
    e.sopClassUid = value(5).toString();
    e.sopInstanceUid = value(6).toString();
    // A state no workstation writes is read as failed: nothing sends or waits for it.
    const int state = value(7).toInt();
    // Only values from Waiting through Unconfirmed, as the enum numbers them, are kept.
    e.state = state >= int(State::Waiting) && state <= int(State::Unconfirmed)
                  ? static_cast<State>(state)
                  : State::Failed;
    // A negative count from the table becomes 0, so backoffSeconds never gets a negative value
    // from a row.
    e.attempts = std::max(0, value(8).toInt());
    e.reason = value(9).toString();
    // The display name comes from the stored path, not from its own column.
    e.name = QFileInfo(e.path).fileName();
    e.commitUid = value(10).toString();
    return e;
}

// Checks DICOM UID syntax. It allows at most 64 characters and dot-separated parts made only of
// digits, with no empty part and no leading zero unless the part is "0" itself. For example,
// "1.2.840" passes, while "1.02", "1..2" and "1.2." fail.
bool ArchiveQueue::isUid(const QString& uid)
{
    if (uid.isEmpty() || uid.size() > 64)
        return false;
    for (const QString& part : uid.split(QLatin1Char('.'))) {
        if (part.isEmpty() || (part.size() > 1 && part.front() == QLatin1Char('0')))
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

// Returns an empty string when the row has the shape this workstation writes, and otherwise a
// message naming the first check that failed. The checks are, in order: kind, study, SOP class
// against kind, instance UID, then an image key for pictures. A report must have no image key and
// meet the path rules below.
QString ArchiveQueue::refusal(const Entry& e, const QString& storeRoot)
{
    const QString notOurs = QStringLiteral("归档队列中的这条记录不是工作站排入的（%1），没有发送。");
    const bool still = e.kind == QLatin1String("still"), clip = e.kind == QLatin1String("clip"),
               report = e.kind == QLatin1String("report");
    if (!still && !clip && !report)
        return notOurs.arg(QStringLiteral("对象种类无效"));
    if (e.studyKey <= 0)
        return notOurs.arg(QStringLiteral("没有病历"));
    const bool classFits =
        still ? (e.sopClassUid == QLatin1String(DicomObjects::SecondaryCapture) ||
                 e.sopClassUid == QLatin1String(DicomObjects::UltrasoundImage))
        : clip ? e.sopClassUid == QLatin1String(DicomObjects::UltrasoundMultiframe)
               : e.sopClassUid == QLatin1String(DicomObjects::EncapsulatedPdf);
    if (!classFits)
        return notOurs.arg(QStringLiteral("SOP 类与对象种类不符"));
    if (!isUid(e.sopInstanceUid))
        return notOurs.arg(QStringLiteral("实例 UID 无效"));
    if (!report)
        return e.imageKey > 0 ? QString() : notOurs.arg(QStringLiteral("没有图像记录"));
    if (e.imageKey != 0)
        return notOurs.arg(QStringLiteral("报告不属于图像"));
    // A printed report: report-*.pdf in a folder of its own study, inside the store, also
    // when its links are followed.
    for (const QChar c : e.path)
        if (c.unicode() < 0x20)
            return notOurs.arg(QStringLiteral("报告不是本病历打印的报告"));
    // The path is first checked for control characters. Then the file must be named report-*.pdf
    // and lie in a folder named for its own study: study key 42 needs folder "S0000042".
    const QFileInfo file(e.path);
    const QString root = QDir::cleanPath(storeRoot);
    const QString clean = QDir::cleanPath(e.path);
    const bool named = file.fileName().startsWith(QLatin1String("report-")) &&
                       file.fileName().endsWith(QLatin1String(".pdf")) &&
                       file.absoluteDir().dirName() ==
                           QLatin1Char('S') + QString::number(e.studyKey).rightJustified(7, u'0');
    // This textual test runs after cleanPath, so a path such as root/../other fails.
    bool inStore = !root.isEmpty() && file.isAbsolute() && clean.startsWith(root + QLatin1Char('/'));
    // When the file exists, the canonical paths are compared as well, so a link leading out of the
    // store fails. A missing file passes on the textual test alone; sendDue deals with it later.
    if (inStore && file.exists()) {
        const QString real = file.canonicalFilePath(), realRoot = QFileInfo(root).canonicalFilePath();
        inStore = !real.isEmpty() && !realRoot.isEmpty() && real.startsWith(realRoot + QLatin1Char('/'));
    }
    return named && inStore ? QString() : notOurs.arg(QStringLiteral("报告不是本病历打印的报告"));
}

// Display text for each state; a value outside the enum gives an empty string.
QString ArchiveQueue::stateText(State s)
{
    switch (s) {
    case State::Waiting:
        return QStringLiteral("未归档");
    case State::Sent:
        return QStringLiteral("已发送");
    case State::Archived:
        return QStringLiteral("已归档");
    case State::Failed:
        return QStringLiteral("失败");
    case State::Unconfirmed:
        return QStringLiteral("未确认");
    }
    return {};
}

// Each attempt doubles the wait, with the shift capped at 6. Attempt 1 gives 15 s, 2 gives 30 s
// and 3 gives 60 s. Attempt 7 gives 15<<6 = 960 s, which the cap cuts to 600. An attempt of 0 or
// below gives 15 s.
int ArchiveQueue::backoffSeconds(int attempts)
{
    // 15 s, 30 s, 1 min … at most 10 min.
    return std::min(600, 15 << std::min(attempts > 0 ? attempts - 1 : 0, 6));
}

// Returns the study's instance UID and creates one when none is set. The value is read again after
// the conditional update, so a UID written first by another workstation wins and the newly made
// one is dropped. StudyGone is thrown when the study row is gone, because then the update matches
// nothing and the re-read is empty.
QString ArchiveQueue::studyUid(qint64 studyKey) const
{
    QString uid;
    m_db.inTransaction([&] {
        uid = m_db.scalar(QStringLiteral("select study_instance from study where study_key = ?"),
                          {studyKey})
                  .toString()
                  .trimmed();
        if (!uid.isEmpty())
            return;
        uid = DicomObjects::newUid();
        // Only where none is set (null, or empty as a worklist without one left it): two
        // workstations sending at once keep one UID.
        m_db.execute(QStringLiteral("update study set study_instance = ? where study_key = ? and "
                                    "coalesce(study_instance, '') = ''"),
                     {uid, studyKey});
        uid = m_db.scalar(QStringLiteral("select study_instance from study where study_key = ?"),
                          {studyKey})
                  .toString()
                  .trimmed();
    });
    if (uid.isEmpty())
        throw StudyGone();
    return uid;
}

// Calls studyUid first, so a deleted study throws StudyGone before anything is queued. Returns how
// many rows were inserted or put back to Waiting; rows already Sent or Archived are neither
// changed nor counted.
int ArchiveQueue::enqueueStudy(qint64 studyKey, const DicomSettings& s) const
{
    studyUid(studyKey);
    const QDateTime now = m_db.serverNow();
    const QString stillClass = QString::fromLatin1(
        s.stillClass == DicomSettings::StillClass::Ultrasound ? DicomObjects::UltrasoundImage
                                                              : DicomObjects::SecondaryCapture);
    int waiting = 0;
    m_db.inTransaction([&] {
        // Set to zero inside the transaction body, so the count covers only the rows that body
        // touched.
        waiting = 0;
        QSqlQuery images = m_db.query(
            QStringLiteral("select image_key, image_name, image_path, sop_instance_uid from images "
                           "where study_key = ? order by image_key"),
            {studyKey}, false);
        QStringList folders;
        struct Row
        {
            qint64 key;
            QString name, path, uid;
        };
        // All picture rows are read before any write runs, including the writes to the images
        // table in the loop below.
        std::vector<Row> rows;
        while (images.next())
            rows.push_back({images.value(0).toLongLong(), images.value(1).toString(),
                            images.value(2).toString(), images.value(3).toString()});
        // A picture's row is found by image_key and a report's by study and path, so each object
        // has at most one row. A Failed, Waiting or Unconfirmed row goes back to Waiting with
        // attempts 0, due now. A Sent or Archived row is left as it is.
        const auto queueRow = [&](qint64 imageKey, const QString& kind, const QString& path,
                                  const QString& sopClass, const QString& uid) {
            QSqlQuery q = m_db.query(
                imageKey > 0 ? QStringLiteral("select queue_key, queue_state from usws_dicom_queue "
                                              "where image_key = ?")
                             : QStringLiteral("select queue_key, queue_state from usws_dicom_queue "
                                              "where study_key = ? and object_path = ?"),
                imageKey > 0 ? QVariantList{imageKey} : QVariantList{studyKey, path});
            if (q.next()) {
                const auto state = static_cast<State>(q.value(1).toInt());
                if (state == State::Failed || state == State::Waiting ||
                    state == State::Unconfirmed) {
                    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?, "
                                                "attempts = ?, next_try = ?, updated_at = ? where "
                                                "queue_key = ?"),
                                 {int(State::Waiting), 0, now, now, q.value(0)});
                    ++waiting;
                }
                return;
            }
            m_db.insertRow(QStringLiteral("usws_dicom_queue"), QStringLiteral("queue_key"),
                           {{QStringLiteral("study_key"), studyKey},
                            {QStringLiteral("image_key"), imageKey},
                            {QStringLiteral("object_kind"), kind},
                            {QStringLiteral("object_path"), path},
                            {QStringLiteral("sop_class_uid"), sopClass},
                            {QStringLiteral("sop_instance_uid"), uid},
                            {QStringLiteral("queue_state"), int(State::Waiting)},
                            {QStringLiteral("attempts"), 0},
                            {QStringLiteral("next_try"), now},
                            {QStringLiteral("state_reason"), QString()},
                            {QStringLiteral("updated_at"), now}});
            ++waiting;
        };
        // Every picture's folder is recorded, also for kinds that are skipped, so the report
        // search covers every folder the study uses.
        for (Row& r : rows) {
            const QString folder = m_store.folderOf(r.path);
            if (!folders.contains(folder))
                folders << folder;
            const QString kind = kindOf(r.name);
            if ((kind == QLatin1String("still") && !s.sendStills) ||
                (kind == QLatin1String("clip") && !s.sendClips) || kind.isEmpty())
                continue;
            // The UID is written into images, so queueing the picture again reuses it.
            if (r.uid.isEmpty()) {
                // The picture's instance UID, once: a resend is the same instance.
                r.uid = DicomObjects::newUid();
                m_db.execute(QStringLiteral("update images set sop_instance_uid = ? where "
                                            "image_key = ?"),
                             {r.uid, r.key});
            }
            // The queue row stores the full path as it is at this moment; sendDue looks the path
            // up again from images before sending.
            queueRow(r.key, kind, m_store.fullPath(r.path, r.name),
                     kind == QLatin1String("still")
                         ? stillClass
                         : QString::fromLatin1(DicomObjects::UltrasoundMultiframe),
                     r.uid);
        }
        // When reports are not sent, the picture rows queued above still commit with the
        // transaction.
        if (!s.sendReport)
            return;
        const QDateTime studyTime = Database::toDateTime(m_db.scalar(
            QStringLiteral("select study_dttm from study where study_key = ?"), {studyKey}));
        // A study without pictures keeps its report in the folder of its day, or of the day
        // it was printed.
        for (const QDate& day : {studyTime.date(), now.date()}) {
            // Adds the study's folder for the study's date and for today's date.
            const QString own = m_store.folderOf(ImageStore::folderFor(day, studyKey));
            if (!folders.contains(own))
                folders << own;
        }
        // The newest printed report is the study's report.
        QString newest;
        // Report names are compared by file name only, across all folders, and the name that sorts
        // last counts as newest.
        for (const QString& folder : std::as_const(folders)) {
            const QStringList pdfs =
                QDir(folder).entryList({QStringLiteral("report-*.pdf")}, QDir::Files, QDir::Name);
            for (const QString& p : pdfs)
                if (newest.isEmpty() || QFileInfo(p).fileName() > QFileInfo(newest).fileName())
                    newest = folder + QLatin1Char('/') + p;
        }
        // An already queued path keeps its stored UID. queueRow uses the UID only when it inserts,
        // so a new report path gets a fresh one.
        if (!newest.isEmpty()) {
            const QVariant known = m_db.scalar(
                QStringLiteral("select sop_instance_uid from usws_dicom_queue where study_key = ? "
                               "and object_path = ?"),
                {studyKey, newest});
            queueRow(0, QStringLiteral("report"), newest,
                     QString::fromLatin1(DicomObjects::EncapsulatedPdf),
                     known.isNull() ? DicomObjects::newUid() : known.toString());
        }
    });
    return waiting;
}

// Returns Waiting rows whose next_try has passed, oldest key first. Reading stops once limit rows
// are collected.
std::vector<ArchiveQueue::Entry> ArchiveQueue::due(const QDateTime& now, int limit) const
{
    std::vector<Entry> out;
    QSqlQuery q = m_db.query(QStringLiteral("select %1 from usws_dicom_queue q where "
                                            "q.queue_state = ? and q.next_try <= ? "
                                            "order by q.queue_key")
                                 .arg(QLatin1String(ArchiveQueue::entryColumns)),
                             {int(State::Waiting), now});
    while (q.next() && int(out.size()) < limit)
        out.push_back(readEntry(q));
    return out;
}

// Returns every row of the study whatever its state, in queue order.
std::vector<ArchiveQueue::Entry> ArchiveQueue::entries(qint64 studyKey) const
{
    std::vector<Entry> out;
    QSqlQuery q = m_db.query(QStringLiteral("select %1 from usws_dicom_queue q where "
                                            "q.study_key = ? order by q.queue_key")
                                 .arg(QLatin1String(ArchiveQueue::entryColumns)),
                             {studyKey});
    while (q.next())
        out.push_back(readEntry(q));
    return out;
}

// Results are keyed by image name. The left join gives a picture without a queue row a default
// Status, and a later row with the same name replaces an earlier one.
QHash<QString, ArchiveQueue::Status> ArchiveQueue::pictureStates(qint64 studyKey) const
{
    QHash<QString, Status> states;
    QSqlQuery q = m_db.query(
        QStringLiteral("select i.image_name, q.queue_state, q.state_reason from images i left join "
                       "usws_dicom_queue q on q.image_key = i.image_key where i.study_key = ?"),
        {studyKey});
    while (q.next()) {
        Status s;
        if (!q.value(1).isNull()) {
            s.state = static_cast<State>(q.value(1).toInt());
            s.reason = q.value(2).toString();
        }
        states.insert(q.value(0).toString(), s);
    }
    return states;
}

// Overwrites commit_uid on every call and cuts the reason to 255 characters. attempts and next_try
// are left unchanged.
void ArchiveQueue::setState(qint64 key, State s, const QString& reason,
                            const QString& commitUid) const
{
    m_db.execute(QStringLiteral("update usws_dicom_queue set queue_state = ?, state_reason = ?, "
                                "commit_uid = ?, updated_at = ? where queue_key = ?"),
                 {int(s), reason.left(255), commitUid, m_db.serverNow(), key});
}

// Returns nullopt when the study row is gone.
std::optional<DicomStudy> ArchiveQueue::dicomStudy(const Database& db, qint64 studyKey,
                                                   const DicomSettings& settings)
{
    QSqlQuery q =
        db.query(QStringLiteral("select patient_name, dicom_patient_id, patient_guid, patient_sex, "
                                "patient_birthday, accession_number, study_dttm, study_applicant, "
                                "study_bodypart, study_examname, dicom_patient_name from study "
                                "where study_key = ?"),
                 {studyKey});
    if (!q.next())
        return std::nullopt;
    DicomStudy st;
    // A worklist study goes back with the worklist's name, groups and components whole.
    st.patientName =
        q.value(10).toString().isEmpty() ? q.value(0).toString() : q.value(10).toString();
    // Without a DICOM patient ID, the patient GUID is sent as the ID; the GUID also becomes
    // studyId below.
    st.patientId = q.value(1).toString().isEmpty() ? q.value(2).toString() : q.value(1).toString();
    st.sex = q.value(3).toString();
    // Only a worklist study knows the real birth date; others carry one derived from the age.
    if (!q.value(1).toString().isEmpty())
        st.birthDate = Database::toDateTime(q.value(4)).date();
    st.accessionNumber = q.value(5).toString();
    st.studyTime = Database::toDateTime(q.value(6));
    st.studyId = q.value(2).toString();
    st.referringPhysician = q.value(7).toString();
    // The exam name is used first; when it is empty, the trimmed body part is used.
    st.description =
        q.value(9).toString().isEmpty() ? q.value(8).toString().trimmed() : q.value(9).toString();
    st.stationName = settings.aeTitle;
    st.institution = settings.institution;
    st.characterSet = settings.characterSet;
    return st;
}

// Returns how many objects the archive accepted. A row skipped because its file is missing keeps
// its state and next_try, so the next call picks it up again.
int ArchiveQueue::sendDue(const DicomSettings& settings, const QDateTime& now,
                          int timeoutSeconds) const
{
    const std::vector<Entry> rows = due(now);
    // Rows are grouped per study, in ascending study key order, so each study goes out in one
    // StorageClient call.
    std::map<qint64, std::vector<Entry>> byStudy;
    for (const Entry& e : rows)
        byStudy[e.studyKey].push_back(e);
    int sent = 0;
    for (auto& [studyKey, entries] : byStudy) {
        std::optional<DicomStudy> found = dicomStudy(m_db, studyKey, settings);
        // Every due row of a study whose row is gone is marked Failed.
        if (!found) {
            for (const Entry& e : entries)
                setState(e.key, State::Failed, QStringLiteral("病历已删除"));
            continue;
        }
        DicomStudy& st = *found;
        st.studyInstanceUid = studyUid(studyKey);

        std::vector<StorageClient::Object> objects;
        std::vector<Entry> made;
        int stillNo = 0, clipNo = 0;
        for (const Entry& e : entries) {
            DicomInstance inst;
            inst.sopClassUid = e.sopClassUid;
            inst.sopInstanceUid = e.sopInstanceUid;
            // Still with Ultrasound Image class gives series 4, still with Secondary Capture gives
            // 1, clip gives 2 and report gives 3.
            inst.seriesNumber = e.kind == QLatin1String("still")
                                    ? (e.sopClassUid == QLatin1String(DicomObjects::UltrasoundImage)
                                           ? UltrasoundStillSeries
                                           : StillSeries)
                                : e.kind == QLatin1String("clip") ? ClipSeries
                                                                  : ReportSeries;
            // Built from the study UID and the series number, so objects sent at different times
            // can join the same series.
            inst.seriesInstanceUid =
                DicomObjects::seriesUid(st.studyInstanceUid, inst.seriesNumber);
            // Counted within its series, in the order the rows were queued: a reprinted
            // report is the next instance.
            inst.instanceNumber =
                m_db.scalar(
                        QStringLiteral("select count(*) from usws_dicom_queue where "
                                       "study_key = ? and object_kind = ? and sop_class_uid = ? "
                                       "and queue_key <= ?"),
                        {studyKey, e.kind, e.sopClassUid, e.key})
                    .toInt();
            // A picture is looked for where this workstation keeps it; in a department the
            // one that took it (and holds it on its disk) sends what is not here.
            if (const QString why = refusal(e, m_store.imageRoot()); !why.isEmpty()) {
                setState(e.key, State::Failed, why);
                continue;
            }
            // A still or a clip is the file its picture's row names, never what the queue row
            // says; a picture deleted meanwhile has nothing to send.
            QString path = e.path;
            // Rows with an image key take their file from the images row that matches both image
            // and study, and fail when that row is gone.
            if (e.imageKey > 0) {
                QSqlQuery row = m_db.query(QStringLiteral("select image_path, image_name from "
                                                          "images where image_key = ? and "
                                                          "study_key = ?"),
                                           {e.imageKey, e.studyKey});
                if (!row.next()) {
                    setState(e.key, State::Failed, QStringLiteral("图像已删除"));
                    continue;
                }
                path = m_store.fullPath(row.value(0).toString(), row.value(1).toString());
            }
            // When the store is not single, a missing file is skipped without a state change or
            // retry count. When the store is single, it fails below with the missing path.
            if (!QFileInfo::exists(path) && !m_store.isSingle())
                continue;
            inst.contentTime = QFileInfo(path).lastModified();
            QString error;
            std::unique_ptr<DcmFileFormat> file;
            if (!QFileInfo::exists(path))
                error = QStringLiteral("文件不存在：%1").arg(path);
            else if (e.kind == QLatin1String("still"))
                file = DicomObjects::still(path, st, inst, &error);
            else if (e.kind == QLatin1String("clip")) {
                // Motion JPEG goes as recorded; other compressors (DV by default) are
                // decoded and their frames encoded as JPEG.
                std::vector<QByteArray> frames;
                double frameMs = 0;
                // decodeToJpeg runs only when aviFrames fails; if both fail, the file stays null
                // and the row fails with the error they left.
                if (DicomObjects::aviFrames(path, frames, frameMs, &error) ||
                    ClipFrames::decodeToJpeg(path, frames, frameMs, &error))
                    file = DicomObjects::clip(frames, frameMs, st, inst, &error);
            } else
                file = DicomObjects::pdf(path, st, inst, &error);
            if (!file) {
                setState(e.key, State::Failed, error);
                continue;
            }
            // Records the dataset's current transfer syntax as its original one before the file is
            // handed to StorageClient.
            file->getDataset()->updateOriginalXfer();
            objects.push_back({e.sopClassUid, e.sopInstanceUid, std::move(file)});
            made.push_back(e);
            (e.kind == QLatin1String("clip") ? clipNo : stillNo)++;
        }
        // No association is opened for a study with nothing built.
        if (objects.empty())
            continue;
        // A positive timeoutSeconds replaces both the connect and the answer timeout from the
        // settings.
        const StorageClient::Result r = StorageClient::send(
            settings.aeTitle, settings.archive, objects, settings.requestCommitment,
            timeoutSeconds > 0 ? timeoutSeconds : settings.connectTimeout,
            timeoutSeconds > 0 ? timeoutSeconds : settings.answerTimeout);
        // r.stored is read at the same index as made, one result per object in the order the
        // objects were pushed.
        for (size_t i = 0; i < made.size(); ++i) {
            const Entry& e = made[i];
            const StorageClient::Stored& s = r.stored[i];
            if (s.sent) {
                ++sent;
                // Asked to confirm, it counts as archived only once the archive does; an
                // archive that cannot be asked leaves it unconfirmed at once, with the reason.
                if (!settings.requestCommitment)
                    setState(e.key, State::Sent, QString());
                else if (r.transactionUid.isEmpty())
                    setState(e.key, State::Unconfirmed, r.commitError);
                else
                    setState(e.key, State::Sent, QString(), r.transactionUid);
            } else if (s.status >= 0) {
                setState(e.key, State::Failed,
                         s.error); // the archive's answer: not retried blindly
            } else {
                // The object's own error is used first, then the error of the whole send.
                const QString why = s.error.isEmpty() ? r.outcome.error : s.error;
                m_db.execute(
                    QStringLiteral("update usws_dicom_queue set attempts = ?, next_try = ?, "
                                   "state_reason = ?, updated_at = ? where queue_key = ?"),
                    {e.attempts + 1, now.addSecs(backoffSeconds(e.attempts + 1)), why.left(255),
                     now, e.key});
            }
        }
    }
    return sent;
}

// Rows are matched by instance UID, and only rows in Sent or Unconfirmed change. A repeated
// report, or one for a row already Failed or Archived, changes nothing.
void ArchiveQueue::applyCommitment(const CommitmentListener::Report& report) const
{
    // A report arriving after the wait still counts.
    const QString sql = QStringLiteral(
        "update usws_dicom_queue set queue_state = ?, state_reason = ?, updated_at = ? where "
        "sop_instance_uid = ? and queue_state in (?, ?)");
    m_db.inTransaction([&] {
        for (const QString& uid : report.committed)
            m_db.execute(sql, {int(State::Archived), QString(), m_db.serverNow(), uid,
                               int(State::Sent), int(State::Unconfirmed)});
        for (const auto& [uid, code] : report.failed)
            m_db.execute(sql, {int(State::Failed),
                               QString(QStringLiteral("归档未确认保存：") +
                                       StorageClient::commitFailureText(code)),
                               m_db.serverNow(), uid, int(State::Sent), int(State::Unconfirmed)});
    });
}

// Marks Sent rows as Unconfirmed when they carry a commitment UID and were last updated more than
// afterSeconds ago; sent rows without a commitment UID never expire here. The minutes shown are
// afterSeconds/60 with a floor of 1, so 90 s reads as 1 minute. Returns what execute reports for
// the update. Unconfirmed rows can still become Archived through applyCommitment.
int ArchiveQueue::expireUnconfirmed(const QDateTime& now, int afterSeconds) const
{
    const int minutes = std::max(1, afterSeconds / 60);
    return m_db.execute(
        QStringLiteral("update usws_dicom_queue set queue_state = ?, state_reason = ?, "
                       "updated_at = ? where queue_state = ? and coalesce(commit_uid, '') <> '' "
                       "and updated_at < ?"),
        {int(State::Unconfirmed),
         QStringLiteral("影像归档在 %1 分钟内没有回报存储确认（请核对归档登记的本机 AE、"
                        "主机和端口），可在缩略图的右键菜单中重新发送")
             .arg(minutes),
         now, int(State::Sent), now.addSecs(-afterSeconds)});
}
