/*
 * Registers one study from command-line options the same way the new-study dialog does. It starts
 * from NewStudyRow's default fields, then validates name, sex and age before opening the database.
 * It then checks body parts and an explicit device against the dictionary lists and the field
 * lengths with Registration::tooLong. Finally it calls Registration::registerStudy with
 * PatientNumbers and the current time. Usage errors return 2, connection and database errors
 * return 1, and success prints the new study key and patient number.
 */
#include "cli/RegisterCommand.h"
#include "cli/CliOptions.h"

#include "common/Configer.h"
#include "common/PatientAge.h"
#include "common/Workspace.h"
#include "data/Database.h"
#include "data/DictionaryLists.h"
#include "data/PatientNumbers.h"
#include "data/Schema.h"
#include "intake/NewStudyRow.h"
#include "intake/Registration.h"

#include <QDateTime>
#include <QRegularExpression>

QString RegisterCommand::usage()
{
    return QStringLiteral(
        "  usws-cli --workspace DIR register --name N --sex 男|女 --age A [--body-part P[,P...]] "
        "[--device D]\n"
        "      （像新增病历窗口一样登记一个病历，输出其编号和病历号；\n"
        "       年龄写作 35、35岁、6月、3周或10天；部位和设备取自字典）\n");
}

int RegisterCommand::run(const QString& workspace, const QStringList& args)
{
    const QStringList known{QStringLiteral("name"), QStringLiteral("sex"), QStringLiteral("age"),
                            QStringLiteral("body-part"), QStringLiteral("device")};
    QHash<QString, QString> o;
    if (!CliOptions::parse(args, {.known = known, .trimmed = true, .usage = usage()}, o, m_err))
        return 2;
    for (const char* need : {"name", "sex", "age"}) {
        if (o.value(QString::fromLatin1(need)).isEmpty()) {
            m_err << "缺少 --" << need << '\n';
            return 2;
        }
    }
    Registration::Fields f = NewStudyRow::fields();
    f.name = o.value(QStringLiteral("name"));
    f.sex = o.value(QStringLiteral("sex"));
    if (f.sex != QStringLiteral("男") && f.sex != QStringLiteral("女")) {
        m_err << "性别必须是 男 或 女\n";
        return 2;
    }
    // PatientAge::parse splits the age into digits and a unit, so that "6月" or "35" fill
    // f.ageDigits and f.ageUnit. Text it rejects is a usage error.
    if (!PatientAge::parse(o.value(QStringLiteral("age")), f.ageDigits, f.ageUnit)) {
        m_err << "年龄必须是 0 到 150 的整数，可带单位 岁、月、周 或 天，例如 35、6月\n";
        return 2;
    }

    const Workspace ws(workspace);
    const Configer config(ws.configPath());
    Database db(QStringLiteral("usws-register"));
    QString error;
    if (!db.open(DbSettings::fromConfig(config), ws.appPath(), &error)) {
        // When the database reports itself damaged, its own error text is printed without the
        // connection-failure prefix.
        m_err << (db.damaged() ? QString() : QStringLiteral("数据库连接失败: ")) << error << '\n';
        return 1;
    }
    try {
        SchemaManager(db).checkNotNewer();
        const DictionaryLists lists(db);
        // Parts may be separated by ASCII or full-width commas, the enumeration comma, or
        // whitespace, and empty pieces are dropped. So "a, b" gives two parts, and a missing
        // --body-part gives an empty list, which passes the check below.
        QStringList parts =
            o.value(QStringLiteral("body-part"))
                .split(QRegularExpression(QStringLiteral("[,，、\\s]+")), Qt::SkipEmptyParts);
        const QStringList knownParts = lists.bodyParts();
        for (const QString& p : std::as_const(parts)) {
            if (!knownParts.contains(p)) {
                m_err << "没有这个检查部位: " << p
                      << "（可选: " << knownParts.join(QStringLiteral("、")) << "）\n";
                return 2;
            }
        }
        f.bodyPart = Registration::bodyPartText(parts);
        // Without --device, the device configured in Configer.ini is used and is not checked. Only
        // a device given on the command line must appear in the dictionary.
        f.deviceName = o.value(QStringLiteral("device"), config.examDevice());
        if (o.contains(QStringLiteral("device")) && !lists.devices().contains(f.deviceName)) {
            m_err << "没有这个设备型号: " << f.deviceName
                  << "（可选: " << lists.devices().join(QStringLiteral("、")) << "）\n";
            return 2;
        }
        const QString tooLong = Registration::tooLong(f);
        if (!tooLong.isEmpty()) {
            m_err << tooLong << '\n';
            return 2;
        }
        const Registration::Registered r =
            Registration(db).registerStudy(f, PatientNumbers(db), QDateTime::currentDateTime());
        m_out << "study_key " << r.key << " 病历号 " << r.number << '\n';
    } catch (const DbError& e) {
        m_err << "数据库错误: " << e.message() << '\n';
        return 1;
    }
    return 0;
}
