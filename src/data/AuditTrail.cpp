/*
 * Writes and reads rows of the usws_audit table through the shared Database. record() fills one
 * row with the server's time, the station, the acting user, the action's label and a detail.
 * recordSettings() compares two ini texts key by key and records a single SettingsChanged row
 * naming the changed keys. list() reads rows back for a range of whole days, ordered by time and
 * then by key. Rows store the label from actionName(), not the enum value, so list() returns that
 * text as the action.
 */
#include "data/AuditTrail.h"

#include "data/Database.h"

#include <QCoreApplication>
#include <QMap>
#include <QStringList>

// The switch has no default case, so a value outside the enumerators falls through to the empty
// string at the end.
QString AuditTrail::actionName(AuditAction action)
{
    switch (action) {
    case AuditAction::Login:
        return QStringLiteral("登录");
    case AuditAction::LoginFailed:
        return QStringLiteral("登录失败");
    case AuditAction::Print:
        return QStringLiteral("打印报告");
    case AuditAction::DeleteStudy:
        return QStringLiteral("删除病历");
    case AuditAction::DeleteImage:
        return QStringLiteral("删除图像");
    case AuditAction::AccountChanged:
        return QStringLiteral("修改账户");
    case AuditAction::PasswordChanged:
        return QStringLiteral("修改密码");
    case AuditAction::SettingsChanged:
        return QStringLiteral("修改设置");
    case AuditAction::RegisterStudy:
        return QStringLiteral("登记病历");
    case AuditAction::CaptureImage:
        return QStringLiteral("新增图像");
    case AuditAction::SaveReport:
        return QStringLiteral("保存报告");
    case AuditAction::UploadSetAside:
        return QStringLiteral("搁置上传条目");
    case AuditAction::ChangePatient:
        return QStringLiteral("修改病人资料");
    }
    return {};
}

void AuditTrail::record(AuditAction action, const QString& detail, qint64 studyKey,
                        const QString& user) const
{
    // Without a login (usws-cli) the program and the system account acted.
    QString who = user.isEmpty() ? m_db.user() : user;
    // When neither the caller nor the connection names a user, the row names the application,
    // followed by the USER account (or LOGNAME when USER is unset) in full-width brackets. For
    // example, an application named app run by account op gives app（op）; with neither variable set
    // it gives app alone.
    if (who.isEmpty()) {
        const QString account = qEnvironmentVariable("USER", qEnvironmentVariable("LOGNAME"));
        who =
            QCoreApplication::applicationName() +
            (account.isEmpty() ? QString() : QStringLiteral("（") + account + QStringLiteral("）"));
    }
    // The columns hold 255 bytes even where a Chinese character takes two or three.
    m_db.insertRow(QStringLiteral("usws_audit"), QStringLiteral("audit_key"),
                   {{QStringLiteral("audit_time"), m_db.serverNow()},
                    {QStringLiteral("audit_station"), m_db.station().left(32)},
                    {QStringLiteral("audit_user"), who.left(16)},
                    {QStringLiteral("audit_action"), actionName(action)},
                    {QStringLiteral("audit_detail"), detail.left(80)},
                    {QStringLiteral("study_key"), studyKey}});
}

namespace {

// "Section/Key" -> value line of an ini text.
QMap<QString, QByteArray> iniValues(const QByteArray& text)
{
    // A key that appears before any section header gets an empty section, so key x there becomes
    // "/x". A later Section/Key that repeats an earlier one replaces it, because QMap::insert
    // overwrites.
    QMap<QString, QByteArray> values;
    QString section;
    // Each line is trimmed as a whole, so a value keeps everything after the first '=', including
    // any spaces right after it.
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        if (line.startsWith('[') && line.endsWith(']')) {
            section = QString::fromLatin1(line.mid(1, line.size() - 2));
            continue;
        }
        // A line without '=', or one starting with '=' (no key name), is skipped.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(section + QLatin1Char('/') + QString::fromLatin1(line.left(eq).trimmed()),
                          line.mid(eq + 1));
    }
    return values;
}

} // namespace

// Example: before "[S]\nA=1" and after "[S]\nA=2\nB=" yields S/A only. B is missing in the before
// text, so it reads as an empty QByteArray, which equals its new empty value.
void AuditTrail::recordSettings(const QString& what, const QByteArray& before,
                                const QByteArray& after) const
{
    const QMap<QString, QByteArray> a = iniValues(before);
    const QMap<QString, QByteArray> b = iniValues(after);
    QStringList changed;
    // A key written empty where there was none changed nothing.
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (a.value(it.key()) != it.value())
            changed << it.key();
    // Keys removed from the file count only when they held a value, the same rule seen from the
    // other side.
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (!b.contains(it.key()) && !it.value().isEmpty())
            changed << it.key();
    // Names follow the map's sorted key order for the after text, then come the removed keys.
    // record() keeps only 80 characters of the detail, so a long list is cut.
    if (!changed.isEmpty())
        record(AuditAction::SettingsChanged, what + QStringLiteral("：") + changed.join(u' '));
}

// The upper bound is the start of the day after `to` and is exclusive, so from == to covers
// exactly one day. A null study_key reads as 0 through toLongLong().
QList<AuditTrail::Entry> AuditTrail::list(const QDate& from, const QDate& to) const
{
    QList<Entry> entries;
    QSqlQuery q = m_db.query(
        QStringLiteral("select audit_time, audit_station, audit_user, audit_action, audit_detail, "
                       "study_key from usws_audit where audit_time >= ? and audit_time < ? "
                       "order by audit_time, audit_key"),
        {from.startOfDay(), to.addDays(1).startOfDay()});
    while (q.next())
        entries.push_back({Database::toDateTime(q.value(0)), q.value(1).toString(),
                           q.value(2).toString(), q.value(3).toString(), q.value(4).toString(),
                           q.value(5).toLongLong()});
    return entries;
}
