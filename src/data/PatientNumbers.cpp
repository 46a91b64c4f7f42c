#include "data/PatientNumbers.h"

#include "data/Database.h"

#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>

namespace {
bool isDigits(QStringView s)
{
    for (const QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}
} // namespace

QString PatientNumbers::next() const
{
    return nextAt(m_db.serverNow());
}

int PatientNumbers::highestInStudies(const QString& day) const
{
    // An index range over the day's numbers; the first row in descending order that is
    // the date plus exactly three digits gives the maximum.
    QSqlQuery q = m_db.query(
        QStringLiteral(
            "select patient_guid from study where patient_guid >= ? and patient_guid <= ? "
            "order by patient_guid desc"),
        {QVariant(day + QStringLiteral("000")), QVariant(day + QStringLiteral("999"))});
    while (q.next()) {
        const QString guid = q.value(0).toString();
        if (guid.size() == 11 && isDigits(QStringView(guid).mid(8)))
            return guid.mid(8).toInt();
    }
    return 0;
}

QString PatientNumbers::nextAt(const QDateTime& serverNow) const
{
    const QString day = serverNow.date().toString(QStringLiteral("yyyyMMdd"));
    const int fromStudies = highestInStudies(day);
    auto highestClaim = [&] {
        return m_db
            .scalar(
                QStringLiteral("select max(claim_seq) from usws_number_claim where claim_day = ?"),
                {day})
            .toInt();
    };
    int seq = std::max(fromStudies, highestClaim()) + 1;
    for (int attempt = 0;; ++attempt) {
        try {
            m_db.execute(QStringLiteral("insert into usws_number_claim (claim_day, claim_seq, "
                                        "claimed_at) values (?, ?, ?)"),
                         {day, seq, serverNow});
            break;
        } catch (const DbError&) {
            // Another workstation claimed this one first. Stepping by one would keep losing
            // to the ones ahead when many register at once: go to the newest claim instead.
            if (attempt >= 200)
                throw;
            seq = std::max(seq, highestClaim()) + 1;
            if (attempt >= 5)
                QThread::msleep(QRandomGenerator::global()->bounded(1, 20));
        }
    }
    return day + QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
}

void PatientNumbers::release(const QString& number) const
{
    if (number.size() != 11 || !isDigits(number))
        return;
    m_db.execute(
        QStringLiteral("delete from usws_number_claim where claim_day = ? and claim_seq = ? "
                       "and not exists (select 1 from study where patient_guid = ?)"),
        {number.left(8), number.mid(8).toInt(), number});
}
