/*
 * Implements usws-cli triage. add inserts a waiting patient into the patient table the way the
 * registration desk does, list prints the waiting queue or the whole table, and listen runs a TCP
 * server that prints each message a call system sends. run() dispatches on the first argument and
 * parses the rest per verb. add and list open the workspace's database through open(), while
 * listen needs no database. The status is 2 for usage errors, 1 for connection or database
 * failures, and 0 otherwise.
 */
#include "cli/TriageCommands.h"
#include "cli/CliOptions.h"

#include "common/Configer.h"
#include "common/GbkText.h"
#include "common/PatientAge.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "intake/Triage.h"
#include "intake/TriageQueueModel.h"

#include <QEventLoop>
#include <QPointer>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <memory>

namespace {

// Options of "triage add" and the patient column each fills.
struct TextOption
{
    // The option name without its leading dashes.
    const char* option;
    // The patient table column that receives the option's trimmed text.
    const char* column;
};
// Every entry becomes a column of the inserted row, empty when its option is absent, and run()
// accepts each of these options for add. Four entries are overridden in add: type, modality and
// source get defaults, patient_guid always takes the patient number, and study_guid takes it when
// --study-number is empty.
constexpr TextOption TextOptions[] = {{"body-part", "study_bodypart"},
                                      {"department", "study_department"},
                                      {"applicant", "study_applicant"},
                                      {"source", "study_source"},
                                      {"telephone", "patient_telephone"},
                                      {"address", "patient_address"},
                                      {"identity", "patient_identity"},
                                      {"insurance", "patient_insurance"},
                                      {"clinic", "study_clinicinfo"},
                                      {"exam-name", "study_examname"},
                                      {"exam-method", "study_exammethod"},
                                      {"outpatient-no", "study_number1"},
                                      {"inpatient-no", "study_number2"},
                                      {"bed-no", "study_number3"},
                                      {"def1", "study_userdef1"},
                                      {"def2", "study_userdef2"},
                                      {"payment", "study_payment"},
                                      {"number", "patient_guid"},
                                      {"study-number", "study_guid"},
                                      {"name", "patient_name"},
                                      {"sex", "patient_sex"},
                                      {"type", "patient_type"},
                                      {"modality", "study_modalitytype"}};

// Largest message a call server keeps from one connection.
constexpr qint64 MaxMessage = 1 << 20;

} // namespace

QString TriageCommands::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR triage add --name N --sex 男|女 --age A [--body-part P] "
        "[--type 急诊|普通|军人|VIP]\n"
        "      [--charge C] [--modality US] [--department D] [--applicant D] [--source S] "
        "[--telephone T]\n"
        "      [--address A] [--identity I] [--insurance I] [--clinic C] [--exam-name E] "
        "[--exam-method M]\n"
        "      [--outpatient-no N] [--inpatient-no N] [--bed-no N] [--def1 T] [--def2 T] "
        "[--payment T]\n"
        "      [--number 病历号] [--study-number 超声号]\n"
        "      （把候诊病人加入分诊队列；年龄写作 35、35岁、6月、3周或10天）\n"
        "  usws-cli --workspace DIR triage list [--all]\n"
        "  usws-cli triage listen --port P [--count N] [--host ADDRESS]\n"
        "      （呼叫服务器：每收到一条消息输出一行；收到 N 条后结束）\n");
}

// args.mid(1) drops the verb, so options follow it, as in "triage add --name N". add additionally
// accepts age and charge, list only the flag --all, and listen port, count and host.
int TriageCommands::run(const QString& workspace, const QStringList& args)
{
    if (args.isEmpty()) {
        m_err << "用法:\n" << usage();
        return 2;
    }
    const QString verb = args.first();
    QHash<QString, QString> o;
    if (verb == QLatin1String("add")) {
        QStringList known{QStringLiteral("age"), QStringLiteral("charge")};
        for (const TextOption& t : TextOptions)
            known << QString::fromLatin1(t.option);
        if (!CliOptions::parse(args.mid(1), {.known = known}, o, m_err))
            return 2;
        return add(workspace, o);
    }
    if (verb == QLatin1String("list")) {
        if (!CliOptions::parse(args.mid(1), {.flags = {QStringLiteral("all")}}, o, m_err))
            return 2;
        return list(workspace, o.contains(QStringLiteral("all")));
    }
    if (verb == QLatin1String("listen")) {
        if (!CliOptions::parse(args.mid(1),
                               {.known = {QStringLiteral("port"), QStringLiteral("count"),
                                          QStringLiteral("host")}},
                               o, m_err))
            return 2;
        return listen(o);
    }
    m_err << "未知命令: triage " << verb << "\n用法:\n" << usage();
    return 2;
}

// Each call builds the workspace from its path and reads Configer.ini again. A failed connection
// prints its message and returns false.
bool TriageCommands::open(Database& db, const QString& workspace)
{
    const Workspace ws(workspace);
    QString error;
    if (!db.open(DbSettings::fromConfig(Configer(ws.configPath())), ws.appPath(), &error)) {
        m_err << "数据库连接失败: " << error << '\n';
        return false;
    }
    return true;
}

// All validation happens before the database is opened, so a usage error never touches it. Values
// are trimmed, type defaults to 普通 and must be one of four, and charge must be a finite number
// from 0 to 1e7.
int TriageCommands::add(const QString& workspace, const QHash<QString, QString>& o)
{
    auto value = [&o](const char* option) {
        return o.value(QString::fromLatin1(option)).trimmed();
    };
    for (const char* need : {"name", "sex", "age"}) {
        if (value(need).isEmpty()) {
            m_err << "缺少 --" << need << '\n';
            return 2;
        }
    }
    if (value("sex") != QStringLiteral("男") && value("sex") != QStringLiteral("女")) {
        m_err << "性别必须是 男 或 女\n";
        return 2;
    }
    QString digits;
    QString unit;
    if (!PatientAge::parse(value("age"), digits, unit)) {
        m_err << "年龄必须是 0 到 150 的整数，可带单位 岁、月、周 或 天，例如 35、6月\n";
        return 2;
    }
    const QString type = value("type").isEmpty() ? QStringLiteral("普通") : value("type");
    const QStringList types{QStringLiteral("普通"), QStringLiteral("急诊"), QStringLiteral("军人"),
                            QStringLiteral("VIP")};
    if (!types.contains(type)) {
        m_err << "类型必须是 " << types.join(QStringLiteral("、")) << " 之一\n";
        return 2;
    }
    double charge = 0;
    if (!value("charge").isEmpty()) {
        bool ok = false;
        charge = value("charge").toDouble(&ok);
        if (!ok || !std::isfinite(charge) || charge < 0 || charge > 1e7) {
            m_err << "收费必须是不小于 0 的金额: " << value("charge") << '\n';
            return 2;
        }
    }
    ColumnValues columns;
    for (const TextOption& t : TextOptions) {
        const QString column = QString::fromLatin1(t.column);
        QString text = value(t.option);
        // patient_type takes the validated type rather than the raw option. When not given, the
        // modality becomes US and the source 门诊.
        if (column == QLatin1String("patient_type"))
            text = type;
        else if (column == QLatin1String("study_modalitytype") && text.isEmpty())
            text = QStringLiteral("US");
        else if (column == QLatin1String("study_source") && text.isEmpty())
            text = QStringLiteral("门诊");
        // Lengths are counted in GBK bytes with two per Chinese character, so a width of 20 takes
        // 10 Chinese characters. The check is made only for a positive width.
        const int width = Schema::columnWidth(QStringLiteral("patient"), column);
        if (width > 0 && GbkText::length(text) > width) {
            m_err << "--" << t.option << " 太长: 最多 " << width
                  << " 个字节（一个汉字占 2 个字节）\n";
            return 2;
        }
        columns.push_back({column, text});
    }
    const QString ageText = PatientAge::text(digits, unit);

    Database db(QStringLiteral("usws-triage"));
    if (!open(db, workspace))
        return 1;
    try {
        SchemaManager(db).checkNotNewer();
        // This one value from db.serverNow() gives the day string, the registration time, the
        // birthday, the counter row's day and the patient number when none is given.
        const QDateTime now = db.serverNow();
        const QString day = now.date().toString(QStringLiteral("yyyyMMdd"));
        qint64 key = 0;
        QString guid;
        QString number = value("number");
        if (number.isEmpty())
            number = PatientNumbers(db).nextAt(now);
        // Reading the day's sequence, inserting the patient and adding the counter row run in one
        // transaction, so a failure leaves none of them in place.
        db.inTransaction([&] {
            // The desk's queue number: the day and a sequence of four digits.
            int seq = 0;
            QSqlQuery q =
                db.query(QStringLiteral("select login_guid from patient where login_guid like ?"),
                         {QString(day + QLatin1Char('%'))});
            // Only guids of exactly 12 characters count, and the new sequence is one more than the
            // largest. If the largest of the day ends in 0007, the new guid ends in 0008; with
            // none, it ends in 0001.
            while (q.next()) {
                const QString g = q.value(0).toString();
                if (g.size() == 12)
                    seq = std::max(seq, g.mid(8).toInt());
            }
            guid = day + QStringLiteral("%1").arg(seq + 1, 4, 10, QLatin1Char('0'));
            // Runs inside the transaction, after the number has been fixed before it.
            for (auto& [column, v] : columns) {
                if (column == QLatin1String("patient_guid"))
                    v = number;
                else if (column == QLatin1String("study_guid") && v.toString().isEmpty())
                    v = number;
            }
            ColumnValues row = columns;
            // Besides the text columns, the row gets the Waiting state, the time, the queue guid,
            // the age text, the birthday derived from the age at midnight, and the charge.
            row.insert(row.end(), {{QStringLiteral("login_state"), Triage::Waiting},
                                   {QStringLiteral("login_dttm"), now},
                                   {QStringLiteral("login_guid"), guid},
                                   {QStringLiteral("patient_studyage"), ageText},
                                   {QStringLiteral("patient_Birthday"),
                                    PatientAge::birthday(now.date(), digits, unit).startOfDay()},
                                   {QStringLiteral("study_charge"), charge}});
            key = db.insertRow(QStringLiteral("patient"), QStringLiteral("patient_key"), row);
            // The day's counter row, as the desk keeps it.
            const QVariant counter = db.scalar(
                QStringLiteral(
                    "select count(*) from system where system_today >= ? and system_today < ?"),
                {now.date(), now.date().addDays(1)});
            // The counter row is inserted only when none falls within today, counted from today's
            // date up to but not including tomorrow. Both numbers start at 0.
            if (counter.toInt() == 0)
                db.execute(QStringLiteral(
                               "insert into system (system_today, System_number, System_number2) "
                               "values (?, ?, ?)"),
                           {now.date(), 0, 0});
        });
        m_out << "已加入待诊队列: 序号 " << guid << ", 病历号 " << number << ", patient_key " << key
              << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

// Without --all, the query and parameters come from Triage::queueSql and queueParams. With --all,
// every patient row is listed in key order, plus the login_ordinal column. The footer counts the
// rows printed.
int TriageCommands::list(const QString& workspace, bool all)
{
    Database db(QStringLiteral("usws-triage"));
    if (!open(db, workspace))
        return 1;
    try {
        QSqlQuery q = all ? db.query(QStringLiteral("select * from patient order by patient_key"))
                          : db.query(Triage::queueSql(), Triage::queueParams());
        m_out << "序号\t登记时间\t姓名\t性别\t年龄\t类型\t检查部位\t收费\t设备\t状态"
              << (all ? "\t诊室" : "") << '\n';
        int n = 0;
        while (q.next()) {
            auto v = [&q](const char* column) { return q.value(QString::fromLatin1(column)); };
            // The charge is printed with 12 significant digits, so 1234567.5 appears in full
            // rather than as 1.23457e+06.
            const QDateTime t = Database::toDateTime(v("login_dttm"));
            m_out << v("login_guid").toString() << '\t'
                  << t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << '\t'
                  << v("patient_name").toString() << '\t' << v("patient_sex").toString() << '\t'
                  << v("patient_studyage").toString() << '\t' << v("patient_type").toString()
                  << '\t' << v("study_bodypart").toString() << '\t'
                  << QString::number(v("study_charge").toDouble(), 'g', 12) << '\t'
                  << v("study_modalitytype").toString() << '\t'
                  << TriageQueueModel::stateText(v("login_state"));
            if (all)
                m_out << '\t' << v("login_ordinal").toString();
            m_out << '\n';
            ++n;
        }
        m_out << (all ? "共 " : "待诊 ") << n << " 人\n";
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

// Port 0 is accepted and the system picks the port, which the listening line then shows. Without
// --count the loop never quits on its own. The host must be an IP address, and it defaults to any
// address.
int TriageCommands::listen(const QHash<QString, QString>& o)
{
    bool ok = false;
    const int port = o.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        m_err << "--port 必须是 0 到 65535 的整数\n";
        return 2;
    }
    int count = 0;
    if (o.contains(QStringLiteral("count"))) {
        count = o.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || count <= 0) {
            m_err << "--count 必须是正整数\n";
            return 2;
        }
    }
    QHostAddress address(QHostAddress::Any);
    if (o.contains(QStringLiteral("host")) &&
        !address.setAddress(o.value(QStringLiteral("host")))) {
        m_err << "--host 必须是一个 IP 地址: " << o.value(QStringLiteral("host")) << '\n';
        return 2;
    }
    QTcpServer server;
    if (!server.listen(address, static_cast<quint16>(port))) {
        m_err << "无法监听端口 " << port << ": " << server.errorString() << '\n';
        return 1;
    }
    // Flushed at once so that a script watching err learns the address and port before any client
    // connects.
    m_err << "正在监听 " << server.serverAddress().toString() << ':' << server.serverPort() << '\n';
    m_err.flush();

    QEventLoop loop;
    int received = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &loop, [&] {
        // Each connection carries one message. Bytes are collected until the peer closes the
        // connection, then decoded from GBK and printed as one line.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            // A peer that keeps the connection open is cut off after a while of silence.
            auto* idle = new QTimer(socket);
            idle->setSingleShot(true);
            idle->start(10000);
            QObject::connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
            // Every read restarts the 10-second idle timer. Once more than MaxMessage bytes (1
            // MiB) have arrived, the connection is aborted.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer, idle] {
                buffer->append(socket->readAll());
                idle->start(10000);
                if (buffer->size() > MaxMessage)
                    socket->abort();
            });
            // Reads whatever arrived with the close. deleteLater defers deletion, so socket is
            // still valid for peerAddress below. An empty connection is only reported on err and
            // does not count toward --count.
            QObject::connect(socket, &QTcpSocket::disconnected, &loop, [&, socket, buffer] {
                buffer->append(socket->readAll());
                socket->deleteLater();
                if (buffer->isEmpty()) {
                    m_err << "连接 " << socket->peerAddress().toString() << " 没有发送消息\n";
                    m_err.flush();
                    return;
                }
                QString text = GbkText::decode(*buffer);
                // Replaces CRLF first and then lone LF, so "a\r\nb" becomes "a b" with a single
                // space and each message stays on one output line.
                text.replace(QLatin1String("\r\n"), QLatin1String(" "))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
                m_out << text << '\n';
                m_out.flush();
                // With --count 2, the loop ends after the second non-empty message. count 0 means
                // no limit.
                if (count > 0 && ++received >= count)
                    loop.quit();
            });
        }
    });
    loop.exec();
    return 0;
}
