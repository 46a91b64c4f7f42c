/*
 * Lists, finds, adds, edits and deletes rows of stdArtFD for one kind, which is fixed at
 * construction. The kind's number is stored in fd_type, and through textColumn it also decides
 * whether the text lives in fx_desc or dx_desc.
 */
#include "report/QuickTemplates.h"

#include "data/Database.h"

#include <QSqlQuery>

QString QuickTemplates::textColumn() const
{
    // Finding uses fx_desc; Diagnosis, the only other kind, uses dx_desc.
    return m_kind == Kind::Finding ? QStringLiteral("fx_desc") : QStringLiteral("dx_desc");
}

std::vector<QuickTemplates::Entry> QuickTemplates::list() const
{
    std::vector<Entry> entries;
    QSqlQuery q = m_db.query(QStringLiteral("select fd_key, fdx_code from stdArtFD where fd_type = ? order by fd_key"),
                             {static_cast<int>(m_kind)});
    while (q.next())
        entries.push_back({q.value(0).toLongLong(), q.value(1).toString(), {}});
    return entries;
}

std::optional<QuickTemplates::Entry> QuickTemplates::find(const QString& name) const
{
    QSqlQuery q = m_db.query(QStringLiteral("select fd_key, fdx_code, ") + textColumn()
                                 + QStringLiteral(" from stdArtFD where fd_type = ? and fdx_code = ? order by fd_key"),
                             {static_cast<int>(m_kind), name});
    // When several rows share the name, the one with the lowest fd_key is returned; no match gives
    // no entry.
    if (!q.next())
        return std::nullopt;
    return Entry{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

void QuickTemplates::update(qint64 key, const QString& text) const
{
    // Only the kind's own text column changes; the name and the other text column stay as they
    // were.
    m_db.execute(QStringLiteral("update stdArtFD set ") + textColumn() + QStringLiteral(" = ? where fd_key = ?"),
                 {text, key});
}

qint64 QuickTemplates::add(const QString& name, const QString& text) const
{
    return m_db.insertRow(QStringLiteral("stdArtFD"), QStringLiteral("fd_key"),
                          {{QStringLiteral("fdx_code"), name},
                           {textColumn(), text},
                           {QStringLiteral("fd_type"), static_cast<int>(m_kind)}});
}

void QuickTemplates::remove(qint64 key) const
{
    m_db.execute(QStringLiteral("delete from stdArtFD where fd_key = ?"), {key});
}
