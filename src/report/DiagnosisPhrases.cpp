/*
 * Lists the phrase kinds, the phrase items of one kind and the stored keywords, each through a
 * plain query over its table, and adds or removes keywords. Every list is ordered by its key
 * column.
 */
#include "report/DiagnosisPhrases.h"

#include "data/Database.h"

std::vector<DiagnosisPhrases::Entry> DiagnosisPhrases::kinds() const
{
    std::vector<Entry> list;
    QSqlQuery q =
        m_db.query(QStringLiteral("select templatekind_key, templatekind_name from DD_TemplateKind "
                                  "order by templatekind_key"));
    while (q.next())
        list.push_back({q.value(0).toLongLong(), q.value(1).toString()});
    return list;
}

QStringList DiagnosisPhrases::items(qint64 kindKey) const
{
    QStringList list;
    // A kind with no items gives an empty list.
    QSqlQuery q = m_db.query(QStringLiteral("select templatename_name from DD_TemplateName "
                                            "where templatekind_key = ? order by templatename_key"),
                             {kindKey});
    while (q.next())
        list << q.value(0).toString();
    return list;
}

std::vector<DiagnosisPhrases::Entry> DiagnosisPhrases::keywords() const
{
    std::vector<Entry> list;
    QSqlQuery q = m_db.query(
        QStringLiteral("select keyword_key, Keyword_name from StdKeyWord order by keyword_key"));
    while (q.next())
        list.push_back({q.value(0).toLongLong(), q.value(1).toString()});
    return list;
}

qint64 DiagnosisPhrases::addKeyword(const QString& name) const
{
    // The value that insertRow returns is passed on as the new keyword's key.
    return m_db.insertRow(QStringLiteral("StdKeyWord"), QStringLiteral("keyword_key"),
                          {{QStringLiteral("Keyword_name"), name}});
}

void DiagnosisPhrases::removeKeyword(qint64 key) const
{
    m_db.execute(QStringLiteral("delete from StdKeyWord where keyword_key = ?"), {key});
}
