// usws-load: many workstations at once on one database. Each child process registers
// studies as the new-study dialog does and takes a still of each into the image store; the
// parent then counts duplicate numbers, lost rows and rows without their whole file, and
// prints the throughput.
//
//   usws-load --workspace DIR --processes 20 --studies 500 [--pause-ms 0]

#include "capture/ImageStore.h"
#include "capture/StillCapture.h"
#include "capture/StoreCheck.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "intake/Registration.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Messages of the capture logic, one line each on standard error.
class ErrPrompter : public Prompter
{
public:
    // Prints each message and answers true whatever the buttons, so a child never waits on a user.
    // In a child these lines go to standard error, which the parent reads back and counts as error
    // lines.
    bool show(const QString& text, const QString& caption, Icon, Buttons) override
    {
        QTextStream(stderr) << caption << ": " << text << '\n';
        return true;
    }
};

// Looks up "--name" and returns the argument after it. With args {"usws-load", "--studies",
// "500"}, option(args, "studies") gives "500". A flag that is absent, or that is the last
// argument, gives the fallback.
QString option(const QStringList& args, const QString& name, const QString& fallback = {})
{
    const qsizetype i = args.indexOf(QStringLiteral("--") + name);
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : fallback;
}

// One workstation: its own connection, session and image store, then the given number of studies
// in turn. Returns 1 when the database or the store cannot be opened, 3 when any study failed, and
// 0 otherwise; the parent counts every nonzero code as a failed child.
int child(const QString& workspace, int index, int studies, int pauseMs)
{
    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("load-%1").arg(index));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        QTextStream(stderr) << "数据库连接失败: " << error << '\n';
        return 1;
    }
    db.setSession(QStringLiteral("load-%1").arg(index), QStringLiteral("负载"));
    ErrPrompter prompter;
    ImageStore store(db, config, ws, QStringLiteral("load-%1").arg(index));
    if (!store.open(&prompter))
        return 1;
    // The capture is given the database server's time rather than this process's clock.
    StillCapture still(store, config, prompter, [&db] { return db.serverNow(); });
    const Registration registration(db);
    const PatientNumbers numbers(db);
    QImage frame(720, 576, QImage::Format_RGB32);
    int failures = 0;
    for (int n = 0; n < studies; ++n) {
        // Each process and study gets a different colour and caption, so the stills differ: index
        // 2, study 3 gives hue (74 + 33) % 360 = 107.
        frame.fill(QColor::fromHsv((index * 37 + n * 11) % 360, 160, 200));
        QPainter(&frame).drawText(40, 60, QStringLiteral("LOAD %1-%2").arg(index).arg(n));
        try {
            Registration::Fields f;
            // The LOAD prefix is what the parent's checks select with patient_name like 'LOAD%'; a
            // study under another name would count as lost.
            f.name = QStringLiteral("LOAD%1-%2").arg(index).arg(n);
            f.sex = n % 2 ? QStringLiteral("男") : QStringLiteral("女");
            f.ageDigits = QString::number(20 + n % 60);
            f.type = QStringLiteral("普通");
            f.source = QStringLiteral("门诊");
            const auto r = registration.registerStudy(f, numbers, QDateTime::currentDateTime());
            // An empty result from take counts as a failed study, even though its row was already
            // registered.
            if (still.take({r.key, r.number, QString::number(index + 1)}, frame).isEmpty())
                ++failures;
        } catch (const DbError& e) {
            QTextStream(stderr) << "数据库错误: " << e.message() << '\n';
            ++failures;
            QThread::msleep(1000); // as a user would try again a moment later
        }
        if (pauseMs > 0)
            QThread::msleep(pauseMs);
    }
    return failures == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char* argv[])
{
    // Set before the application object is created, which is when Qt picks its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen"); // text on the frames needs fonts, no display
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString workspace = option(args, QStringLiteral("workspace"));
    const int processes = option(args, QStringLiteral("processes"), QStringLiteral("20")).toInt();
    const int studies = option(args, QStringLiteral("studies"), QStringLiteral("500")).toInt();
    const int pauseMs = option(args, QStringLiteral("pause-ms"), QStringLiteral("0")).toInt();
    QTextStream out(stdout);
    // toInt gives 0 for text that is not a number, so a bad count also ends here with exit code 2.
    // Children pass this check too, with the values the parent gave them.
    if (workspace.isEmpty() || processes <= 0 || studies <= 0) {
        out << "usws-load --workspace DIR --processes N --studies M [--pause-ms MS]\n";
        return 2;
    }
    // The same executable, started again by the parent with --child; a missing --index reads as 0.
    if (args.contains(QStringLiteral("--child")))
        return child(workspace, option(args, QStringLiteral("index")).toInt(), studies, pauseMs);

    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("load-check"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        out << "数据库连接失败: " << error << '\n';
        return 1;
    }
    // Only the studies of this run are counted.
    const qint64 before =
        db.scalar(QStringLiteral("select coalesce(max(study_key), 0) from Study")).toLongLong();
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < processes; ++i) {
        auto p = std::make_unique<QProcess>();
        // Each child's standard output goes straight to this console; its standard error stays in
        // the pipe and is read once the child has ended.
        p->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // All children are started before any of them is waited for, so they all work on the
        // database at once.
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), QStringLiteral("--index"), QString::number(i),
                  QStringLiteral("--workspace"), workspace, QStringLiteral("--studies"),
                  QString::number(studies), QStringLiteral("--pause-ms"),
                  QString::number(pauseMs)});
        children.push_back(std::move(p));
    }
    int failedChildren = 0;
    int errorLines = 0;
    int lockedLines = 0;
    for (auto& p : children) {
        // Children are waited for in start order, with no time limit.
        p->waitForFinished(-1);
        const QString err = QString::fromUtf8(p->readAllStandardError());
        for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // Lines starting with QStandardPaths: are not counted. Every other line counts as an
            // error, and those naming a locked or busy database are also counted separately. Only
            // the first ten are printed.
            if (line.startsWith(QLatin1String("QStandardPaths:")))
                continue;
            ++errorLines;
            if (line.contains(QStringLiteral("locked")) ||
                line.contains(QStringLiteral("数据库正忙")))
                ++lockedLines;
            if (errorLines <= 10)
                out << "  子进程: " << line << '\n';
        }
        if (p->exitCode() != 0)
            ++failedChildren;
    }
    // Wall time from the first start to the end of the last child, process start-up included.
    const double seconds = clock.elapsed() / 1000.0;

    const int registered =
        db.scalar(QStringLiteral(
                      "select count(*) from Study where study_key > ? and patient_name like ?"),
                  {before, QStringLiteral("LOAD%")})
            .toInt();
    // Counts guids held by more than one study, over the whole table and not only this run; null
    // and empty guids are left out.
    const int duplicates =
        db.scalar(QStringLiteral("select count(*) from (select patient_guid from Study where "
                                 "patient_guid is not null and patient_guid <> '' group by "
                                 "patient_guid having count(*) > 1) d"))
            .toInt();
    ImageStore store(db, config, ws, QStringLiteral("load-check"));
    ErrPrompter prompter;
    // Opened so that fullPath can turn each image row's path and name into the file to check.
    store.open(&prompter);
    int stills = 0;
    int withoutFile = 0;
    QSqlQuery q =
        db.query(QStringLiteral("select i.image_name, i.image_path from images i, Study s "
                                "where i.study_key = s.study_key and s.study_key > ? "
                                "and s.patient_name like ?"),
                 {before, QStringLiteral("LOAD%")});
    while (q.next()) {
        ++stills;
        // A still counts as lacking its file when StoreCheck::isComplete rejects the file its row
        // points to.
        if (!StoreCheck::isComplete(store.fullPath(q.value(1).toString(), q.value(0).toString())))
            ++withoutFile;
    }
    const int studiesWithoutStill =
        db.scalar(QStringLiteral("select count(*) from Study s where s.study_key > ? and "
                                 "s.patient_name like ? and not exists (select 1 from images i "
                                 "where i.study_key = s.study_key)"),
                  {before, QStringLiteral("LOAD%")})
            .toInt();
    // 20 processes × 500 studies expect 10000 rows; the lost count is this number minus the rows
    // found.
    const int expected = processes * studies;
    out << SqlDialect::name(db.kind()) << ": " << processes << " 个进程 × " << studies
        << " 个病历, 用时 " << QString::number(seconds, 'f', 1) << " s\n"
        << "  登记 " << registered << "/" << expected << " (丢失 " << expected - registered
        << "), 图像 " << stills << ", 无完整文件的记录 " << withoutFile << ", 无图像的病历 "
        << studiesWithoutStill << ", 重复病历号 " << duplicates << '\n'
        << "  吞吐: " << QString::number(registered / seconds, 'f', 1) << " 病历/s, "
        << QString::number(stills / seconds, 'f', 1) << " 幅静态图像/s\n"
        << "  出错的子进程 " << failedChildren << ", 错误行 " << errorLines
        << " (其中 database is locked / 数据库正忙 " << lockedLines << ")\n";
    out.flush();
    // Exit 0 only with no duplicate guid, no incomplete file and every study registered. Failed
    // children and studies without a still are printed but do not change the code.
    return duplicates == 0 && withoutFile == 0 && registered == expected ? 0 : 1;
}
