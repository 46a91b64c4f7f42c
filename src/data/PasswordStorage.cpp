/*
 * Decides, for each connection, whether doctor passwords are hashed or stored as typed. detect
 * records the configured mode, the back end and the declared width of DD_Doctor.doctor_password.
 * toStore then turns each new password into either the value to write or a refusal, and note gives
 * the administrator an explanation whenever passwords are not hashed.
 */
#include "data/PasswordStorage.h"

#include "common/GbkText.h"
#include "data/Database.h"
#include "data/Schema.h"

PasswordStorage::Mode PasswordStorage::modeFromName(const QString& name)
{
    // Case and surrounding spaces are ignored; an empty or unknown name means Auto.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("hash"))
        return Mode::Hash;
    if (n == QLatin1String("plain"))
        return Mode::Plain;
    if (n == QLatin1String("widen"))
        return Mode::Widen;
    return Mode::Auto;
}

PasswordStorage PasswordStorage::detect(const Database& db, Mode mode)
{
    PasswordStorage s;
    s.m_mode = mode;
    s.m_kind = db.kind();
    s.m_width = SchemaManager(db).declaredWidth(QStringLiteral("DD_Doctor"),
                                                QStringLiteral("doctor_password"));
    return s;
}

bool PasswordStorage::hashes() const
{
    // Every mode except Plain hashes, but only when hashFits allows it; otherwise Auto and Widen
    // fall back to plain text.
    return m_mode != Mode::Plain && hashFits();
}

std::optional<QString> PasswordStorage::toStore(const QString& password, QString* refusal) const
{
    QString why;
    if (hashes())
        return PasswordHash::hash(password);
    // When hashing is off, Hash mode refuses outright. The other modes store the password as typed
    // unless the column width is known (above zero) and the GBK length exceeds it. For example, a
    // width of 4 rejects two Chinese characters plus two digits, which is 6 bytes.
    if (m_mode == Mode::Hash)
        why = QStringLiteral("密码无法保存：数据库的密码列只有 %1 个字符宽，存不下加密的密码，"
                             "而设置要求加密保存。请联系管理员。")
                  .arg(m_width);
    else if (m_width > 0 && GbkText::length(password) > m_width)
        // Counted in GBK bytes, the strictest measure of the department servers.
        why = QStringLiteral("密码太长：最多 %1 个字节（一个汉字占 2 个字节），请缩短后再保存。")
                  .arg(m_width);
    else
        return password;
    // refusal may be null when the caller only needs to know whether the password can be stored.
    if (refusal)
        *refusal = why;
    return std::nullopt;
}

QString PasswordStorage::note() const
{
    if (hashes())
        return {};
    if (m_mode == Mode::Plain)
        return QStringLiteral("医生密码未加密，按输入原样保存：Configer.ini 的 [Setup] 设有 "
                              "PasswordStorage=plain。改为 auto 则在密码列够宽时加密保存。");
    const QString narrow = QStringLiteral("DD_Doctor.doctor_password 只有 %1 个字符宽，"
                                          "存不下加密的密码（需 %2 个字符）")
                               .arg(m_width)
                               .arg(PasswordHash::MaxLength);
    if (m_mode == Mode::Hash)
        return QStringLiteral("医生密码无法保存：") + narrow +
               QStringLiteral(
                   "，而 [Setup] PasswordStorage=hash 要求加密，修改密码和增加医生都会被拒绝。"
                   "请加宽该列（设 PasswordStorage=widen 并运行 usws-cli init-db，SQLite 除外），"
                   "或改设 auto。");
    QString how;
    // The SQLite check comes first, so Widen on SQLite still gets the advice to rebuild the table.
    if (m_kind == DbKind::Sqlite)
        how = QStringLiteral(
            "科室的其他程序按原样核对这些密码；若它们不再读这一列，要加密保存需用数据库工具"
            "重建 DD_Doctor 表，把该列声明为 varchar(128)（SQLite 不能就地加宽列，"
            "PasswordStorage=widen 对它无效）。");
    else if (m_mode == Mode::Widen)
        how = QStringLiteral("已设 PasswordStorage=widen，运行 usws-cli init-db 即加宽该列。");
    else
        how = QStringLiteral(
            "科室的其他程序按原样核对这些密码；若它们不再读这一列，可在 Configer.ini 的 "
            "[Setup] 设 PasswordStorage=widen 并运行 usws-cli init-db 加宽该列。");
    return QStringLiteral("医生密码未加密，按输入原样保存：") + narrow + QStringLiteral("。") + how;
}
