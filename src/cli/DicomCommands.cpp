/*
 * Runs the DICOM commands of usws-cli: C-ECHO to a configured peer, listing and registering the
 * day's worklist, sending a study through the archive queue while waiting for storage commitment,
 * and printing a study's archive states. Each command parses its options in Refuse mode with
 * trimmed values and reads DicomSettings from the workspace's config file. Commands that need the
 * database open it through openDb, and any network check comes before that. Exit status 2 means
 * bad arguments, 1 a failed network, database or requested step, and 0 success. A DbError is
 * caught within each command and printed.
 */
#include "cli/DicomCommands.h"
#include "cli/CliOptions.h"

#include "capture/ArchiveQueue.h"
#include "capture/ImageStore.h"
#include "common/Configer.h"
#include "common/StationName.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DictionaryLists.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "dicom/CommitmentListener.h"
#include "dicom/DicomNet.h"
#include "dicom/DicomSettings.h"
#include "dicom/WorklistClient.h"
#include "intake/Worklist.h"

#include <QDateTime>
#include <QHash>
#include <QThread>

#include <mutex>

namespace {

// The workspace's database, refused when its schema is newer than this program.
bool openDb(Database& db, const Workspace& ws, const Configer& config, QTextStream& err)
{
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        // When the database reports itself damaged, its error text is printed alone, without the
        // connection-failure prefix.
        err << (db.damaged() ? QString() : QStringLiteral("数据库连接失败: ")) << error << '\n';
        return false;
    }
    try {
    } catch (const DbError& e) {
        err << "数据库错误: " << e.message() << '\n';
        return false;
    }
    return true;
}

} // namespace

bool DicomCommands::handles(const QString& command)
{
    // run dispatches on these same names and sends any other name to status, so callers must ask
    // handles first.
    static const QStringList all{QStringLiteral("dicom-echo"), QStringLiteral("worklist"),
                                 QStringLiteral("dicom-send"), QStringLiteral("dicom-status")};
    return all.contains(command);
}

QString DicomCommands::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR dicom-echo --peer worklist|archive\n"
        "      （向预约列表服务器或影像归档发送 C-ECHO，测试连接）\n"
        "  usws-cli --workspace DIR worklist [--date YYYY-MM-DD] [--take 检查号 [--name 姓名]]\n"
        "      （列出当天的超声检查预约；--take 像预约列表窗口一样登记其中一项，\n"
        "       --name 给过长的姓名一个登记用的较短写法）\n"
        "  usws-cli --workspace DIR dicom-send --study KEY [--no-wait]\n"
        "      （把病历的图像、动态图像和打印的报告排入归档队列并发送，等待存储确认）\n"
        "  usws-cli --workspace DIR dicom-status --study KEY （病历各对象的归档状态）\n");
}

int DicomCommands::run(const QString& command, const QString& workspace, const QStringList& args)
{
    if (command == QLatin1String("dicom-echo"))
        return echo(workspace, args);
    if (command == QLatin1String("worklist"))
        return worklist(workspace, args);
    if (command == QLatin1String("dicom-send"))
        return send(workspace, args);
    return status(workspace, args);
}

int DicomCommands::echo(const QString& workspace, const QStringList& args)
{
    QHash<QString, QString> o;
    if (!CliOptions::parse(
            args, {.known = {QStringLiteral("peer")}, .trimmed = true, .usage = usage()}, o, m_err))
        return 2;
    const QString peer = o.value(QStringLiteral("peer"));
    // The word chooses which configured DicomPeer, worklist or archive, receives the C-ECHO.
    if (peer != QLatin1String("worklist") && peer != QLatin1String("archive")) {
        m_err << "--peer 必须是 worklist 或 archive\n";
        return 2;
    }
    const Configer config(Workspace(workspace).configPath());
    const DicomSettings s = DicomSettings::read(config.file());
    const DicomPeer& p = peer == QLatin1String("worklist") ? s.worklist : s.archive;
    const DicomOutcome r = DicomNet::echo(s.aeTitle, p, s.connectTimeout);
    (r.ok ? m_out : m_err) << p.text() << ' ' << r.message() << '\n';
    if (!r.ok && !r.detail.isEmpty())
        m_err << "详细信息: " << r.detail << '\n';
    return r.ok ? 0 : 1;
}

int DicomCommands::worklist(const QString& workspace, const QStringList& args)
{
    QHash<QString, QString> o;
    if (!CliOptions::parse(
            args,
            {.known = {QStringLiteral("date"), QStringLiteral("take"), QStringLiteral("name")},
             .trimmed = true,
             .usage = usage()},
            o, m_err))
        return 2;
    // Defaults to today; a --date that does not parse exits 2 before any network traffic.
    QDate date = QDate::currentDate();
    if (o.contains(QStringLiteral("date"))) {
        date = QDate::fromString(o.value(QStringLiteral("date")), Qt::ISODate);
        if (!date.isValid()) {
            m_err << "日期必须写作 YYYY-MM-DD\n";
            return 2;
        }
    }
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    const DicomSettings s = DicomSettings::read(config.file());
    WorklistQuery q;
    // Both ends of the query are the same day, so only that day's items are asked for.
    q.from = q.to = date;
    // The station AE title is left empty when the settings ask for all stations; otherwise this
    // workstation's AE title is passed.
    q.stationAe = s.worklistAllStations ? QString() : s.aeTitle;
    const WorklistClient::Result r =
        WorklistClient::find(s.aeTitle, s.worklist, q, s.connectTimeout, s.answerTimeout);
    if (!r.outcome.ok) {
        m_err << "查询预约列表失败：" << r.outcome.error << '\n';
        if (!r.outcome.detail.isEmpty())
            m_err << "详细信息: " << r.outcome.detail << '\n';
        return 1;
    }
    Database db(QStringLiteral("usws-worklist"));
    if (!openDb(db, ws, config, m_err))
        return 1;
    try {
        const Worklist wl(db);
        const QString take = o.value(QStringLiteral("take"));
        // Without --take the command only lists the items; with it the command registers exactly
        // one item.
        if (take.isEmpty()) {
            // The taken set is computed once for all items, and the status column marks each item
            // whose identity appears in it.
            const QSet<QString> taken = wl.taken(r.items);
            m_out << "检查号\t患者ID\t姓名\t性别\t出生日期\t检查项目\t预约时间\t申请科室\t申请医生"
                     "\t状态\n";
            for (const WorklistItem& i : r.items) {
                m_out << i.accessionNumber << '\t' << i.patientId << '\t' << i.patientName << '\t'
                      << i.sex << '\t'
                      << (i.birthDate.isValid() ? i.birthDate.toString(Qt::ISODate)
                                                : i.birthDateText)
                      << '\t' << i.procedure << '\t'
                      << i.scheduled.toString(QStringLiteral("yyyy-MM-dd HH:mm")) << '\t'
                      << i.requestingService << '\t' << i.requestingPhysician << '\t'
                      << (taken.contains(Worklist::identity(i)) ? "已登记" : "") << '\n';
                // Problems found in an item are reported on stderr under its accession number but
                // do not change the exit status.
                for (const QString& p : i.problems)
                    m_err << i.accessionNumber << ": " << p << '\n';
            }
            return 0;
        }
        // An accession number may occur more than once in the answer. The pointers refer to
        // r.items, which outlives them.
        std::vector<const WorklistItem*> matching;
        for (const WorklistItem& i : r.items)
            if (i.accessionNumber == take)
                matching.push_back(&i);
        if (matching.empty()) {
            m_err << "预约列表中没有检查号 " << take << '\n';
            return 1;
        }
        // With two or more matches the command refuses to guess and lists them, so the user can
        // choose one in the window.
        if (matching.size() > 1) {
            m_err << "预约列表中有 " << matching.size() << " 项的检查号都是 " << take
                  << "，无法确定登记哪一项，请在预约列表窗口中选择：\n";
            for (const WorklistItem* i : matching)
                m_err << "  " << i->patientId << '\t' << i->patientName << '\t' << i->procedure
                      << '\t' << i->scheduled.toString(QStringLiteral("yyyy-MM-dd HH:mm")) << '\n';
            return 1;
        }
        const WorklistItem* it = matching.front();
        // This item is checked again on its own, so an item already registered exits 1 instead of
        // creating a second study.
        if (wl.taken({*it}).contains(Worklist::identity(*it))) {
            m_err << "检查号 " << take << " 已经登记过，不再重复登记\n";
            return 1;
        }
        // The --name value is passed as given, and is empty when the option is absent.
        const Worklist::Taken t = wl.take(
            *it, DictionaryLists(db).bodyParts(), config.examDevice(), s.aeTitle,
            PatientNumbers(db), QDateTime::currentDateTime(), o.value(QStringLiteral("name")));
        if (!t.error.isEmpty()) {
            m_err << t.error << '\n';
            if (t.nameTooLong)
                m_err << "用 --name 姓名 给出登记用的较短姓名\n";
            return 1;
        }
        m_out << "study_key " << t.study.key << " 病历号 " << t.study.number << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

namespace {

// The study's rows of the queue, one line each.
void printEntries(QTextStream& out, const std::vector<ArchiveQueue::Entry>& rows)
{
    out << "类型\t文件\t状态\t原因\tSOP Instance UID\n";
    for (const ArchiveQueue::Entry& e : rows)
        out << e.kind << '\t' << e.name << '\t' << ArchiveQueue::stateText(e.state) << '\t'
            << e.reason << '\t' << e.sopInstanceUid << '\n';
}

// A missing, non-numeric, zero or negative value fails: "--study abc", "--study 0" and an absent
// option all print the same message.
bool parseStudy(const QHash<QString, QString>& o, qint64& key, QTextStream& err)
{
    bool ok = false;
    key = o.value(QStringLiteral("study")).toLongLong(&ok);
    if (!ok || key <= 0) {
        err << "缺少 --study KEY（病历的 study_key）\n";
        return false;
    }
    return true;
}

} // namespace

int DicomCommands::send(const QString& workspace, const QStringList& args)
{
    QHash<QString, QString> o;
    if (!CliOptions::parse(args,
                           {.known = {QStringLiteral("study")},
                            .flags = {QStringLiteral("no-wait")},
                            .trimmed = true,
                            .usage = usage()},
                           o, m_err))
        return 2;
    qint64 key = 0;
    if (!parseStudy(o, key, m_err))
        return 2;
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    const DicomSettings s = DicomSettings::read(config.file());
    // The archive settings are checked before the database is opened, so a misconfigured peer
    // fails without touching the database.
    if (const DicomOutcome check = DicomNet::checkPeer(s.archive, QStringLiteral("影像归档"));
        !check.ok) {
        m_err << check.error << '\n';
        return 1;
    }
    Database db(QStringLiteral("usws-dicom-send"));
    if (!openDb(db, ws, config, m_err))
        return 1;
    try {
        ImageStore store(db, config, ws, StationName::current());
        // A store that fails to open means this station's image volume is unavailable, and nothing
        // is queued.
        if (!store.open(nullptr)) {
            m_err << ImageStore::missingVolumeMessage(StationName::current()) << '\n';
            return 1;
        }
        const ArchiveQueue queue(db, store);
        const int queued = queue.enqueueStudy(key, s);
        m_out << "排入归档队列: " << queued << " 项\n";
        // The reports come to this workstation's port; where the workstation itself listens
        // there, it takes them in.
        std::mutex mutex;
        std::vector<CommitmentListener::Report> reports;
        // The mutex guards reports between this callback and the polling loop below, which takes
        // them out.
        CommitmentListener listener(s.aeTitle, s.port, [&](const CommitmentListener::Report& r) {
            std::lock_guard lock(mutex);
            reports.push_back(r);
        });
        QString why;
        // With --no-wait the listener is never started. A failed start leaves listening false with
        // a reason, and the waiting loop is then skipped.
        const bool listening = !o.contains(QStringLiteral("no-wait")) && listener.start(&why);
        // A listener that cannot start is only a warning; the study is still sent.
        if (!why.isEmpty())
            m_err << why << "（存储确认由占用该端口的程序接收）\n";
        const int sent = queue.sendDue(s, db.serverNow());
        m_out << "已发送: " << sent << " 项\n";
        // Each call reads the study's rows again, so commitments applied in the loop are counted.
        const auto unconfirmed = [&] {
            const auto rows = queue.entries(key);
            return std::count_if(rows.begin(), rows.end(),
                                 [](const ArchiveQueue::Entry& e) { return e.awaitsCommitment(); });
        };
        // The loop waits at most 150 × 100 ms, about 15 s, and ends as soon as no entry awaits
        // commitment.
        for (int i = 0; listening && i < 150 && unconfirmed() > 0; ++i) {
            QThread::msleep(100);
            std::vector<CommitmentListener::Report> got;
            {
                std::lock_guard lock(mutex);
                // Swapping takes the whole batch and leaves an empty vector, so the callback can
                // keep appending while the batch is applied outside the lock.
                got.swap(reports);
            }
            for (const auto& r : got)
                queue.applyCommitment(r);
        }
        // The listener is stopped before the final rows are read, so no report arrives after they
        // are printed.
        listener.stop();
        const auto rows = queue.entries(key);
        printEntries(m_out, rows);
        // Only what the archive holds for good (confirmed, or stored where no confirmation
        // is asked) counts as done; with --no-wait a confirmation on its way is not awaited.
        const bool noWait = o.contains(QStringLiteral("no-wait"));
        // Archived rows count as done. A Sent row counts as done when it awaits no commitment, or
        // whenever --no-wait is given. Every other state, including Sent and still awaiting,
        // counts as open.
        const auto open =
            std::count_if(rows.begin(), rows.end(), [&](const ArchiveQueue::Entry& e) {
                return e.state != ArchiveQueue::State::Archived &&
                       !(e.state == ArchiveQueue::State::Sent && (noWait || !e.awaitsCommitment()));
            });
        if (open > 0)
            m_err << open << " 项尚未归档（失败、未确认或仍在等待存储确认）\n";
        return open > 0 ? 1 : 0;
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
}

int DicomCommands::status(const QString& workspace, const QStringList& args)
{
    QHash<QString, QString> o;
    if (!CliOptions::parse(args,
                           {.known = {QStringLiteral("study")}, .trimmed = true, .usage = usage()},
                           o, m_err))
        return 2;
    qint64 key = 0;
    if (!parseStudy(o, key, m_err))
        return 2;
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-dicom-status"));
    if (!openDb(db, ws, config, m_err))
        return 1;
    try {
        ImageStore store(db, config, ws, StationName::current());
        // The store is constructed but not opened, unlike in send; the command only reads the
        // queue's rows.
        printEntries(m_out, ArchiveQueue(db, store).entries(key));
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
