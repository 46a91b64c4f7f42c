/*
 * Selects waiting entries from the triage queue in table patient, claims one for a room, turns it
 * into a study row, sends studies back, and builds the call-server message. Each pick gets its
 * WHERE clause and bound values from takeable(). first() wraps that clause in the dialect's
 * one-row select, and read() turns the row into an Entry. take() runs in one transaction: a
 * conditional update claims the entry, stepCounter raises the day's counter, and the entry's texts
 * plus NewStudyRow defaults become a study row. tooLong measures the same texts, so an entry can
 * be rejected before it is claimed.
 */
#include "intake/Triage.h"

#include "intake/Registration.h"

#include "common/GbkText.h"
#include "data/Database.h"
#include "data/Schema.h"
#include "data/StudyColumns.h"
#include "intake/NewStudyRow.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <cmath>

namespace {

// Entries a room may take: waiting ultrasound entries without an excluded body part. A
// missing body part excludes nothing (a bare NOT LIKE would drop the entry for good).
QString takeable(QVariantList& params)
{
    // Placeholders bind by position, so each clause added here is paired with one value pushed in
    // the same order, and callers append theirs after these. With the 14 excluded parts there are
    // 16 placeholders and 16 values.
    QString where = QStringLiteral("login_state = ? and study_modalitytype = ?");
    params << Triage::Waiting << QStringLiteral("US");
    for (const QString& part : Triage::excludedBodyParts()) {
        where += QStringLiteral(" and coalesce(study_bodypart, '') not like ?");
        // The % on both sides makes the part match anywhere in the body part text, so a text that
        // only contains the part is excluded too.
        params << QString(QLatin1Char('%') + part + QLatin1Char('%'));
    }
    return where;
}

// Replaces the five XML special characters with entities and every character below 0x20 with a
// space, tab and newline included.
QString xmlEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QStringLiteral("&amp;");
            break;
        case '<':
            out += QStringLiteral("&lt;");
            break;
        case '>':
            out += QStringLiteral("&gt;");
            break;
        case '"':
            out += QStringLiteral("&quot;");
            break;
        case '\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            // Control characters (a pasted name, an integration's data) are no XML: the
            // desk would refuse the whole message.
            out += c.unicode() < 0x20 ? QLatin1Char(' ') : c;
        }
    }
    return out;
}

// The text columns an entry fills in Study.
const QStringList& copiedTexts()
{
    // take copies each of these 23 columns into the study and tooLong checks each against its
    // Study width, so a column added here is both copied and checked.
    static const QStringList columns{
        QStringLiteral("patient_guid"),      QStringLiteral("patient_name"),
        QStringLiteral("patient_sex"),       QStringLiteral("patient_identity"),
        QStringLiteral("patient_insurance"), QStringLiteral("patient_telephone"),
        QStringLiteral("patient_address"),   QStringLiteral("patient_type"),
        QStringLiteral("study_guid"),        QStringLiteral("study_number1"),
        QStringLiteral("study_number2"),     QStringLiteral("study_number3"),
        QStringLiteral("study_userdef1"),    QStringLiteral("study_userdef2"),
        QStringLiteral("study_clinicinfo"),  QStringLiteral("study_source"),
        QStringLiteral("study_department"),  QStringLiteral("study_applicant"),
        QStringLiteral("study_bodypart"),    QStringLiteral("study_examname"),
        QStringLiteral("study_exammethod"),  QStringLiteral("study_payment"),
        QStringLiteral("patient_studyage")};
    return columns;
}

} // namespace

// An empty or unreadable login_dttm gives an empty string.
QString Triage::Entry::loginTime() const
{
    const QDateTime t = Database::toDateTime(value(QStringLiteral("login_dttm")));
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// takeable() matches these 14 names as substrings, so a body part text that contains any of them
// keeps the entry out of every pick.
const QStringList& Triage::excludedBodyParts()
{
    static const QStringList parts{QStringLiteral("胎儿三维常规超声检查"),
                                   QStringLiteral("心脏"),
                                   QStringLiteral("甲状腺"),
                                   QStringLiteral("乳腺"),
                                   QStringLiteral("阴囊睾丸"),
                                   QStringLiteral("颈动脉"),
                                   QStringLiteral("腹股沟"),
                                   QStringLiteral("腘窝"),
                                   QStringLiteral("髋关节"),
                                   QStringLiteral("腮腺"),
                                   QStringLiteral("下肢静脉"),
                                   QStringLiteral("下肢动脉"),
                                   QStringLiteral("眼球"),
                                   QStringLiteral("颌下腺")};
    return parts;
}

// Filters only on login_state, not through takeable(); queueParams supplies Waiting for its single
// placeholder.
QString Triage::queueSql()
{
    return QStringLiteral("select * from patient where login_state = ? order by patient_key");
}

QVariantList Triage::queueParams()
{
    return {Waiting};
}

// Keys are lowered so that Entry::value finds a column whatever case the driver reports; a row
// without a usable patient_key gives key 0, which isNull treats as no entry.
Triage::Entry Triage::read(const QSqlQuery& q)
{
    Entry e;
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        e.values.insert(r.fieldName(i).toLower(), q.value(i));
    e.key = e.value(QStringLiteral("patient_key")).toLongLong();
    return e;
}

// Orders by patient_key, so ascending gives the oldest entry and descending the newest; no row
// gives a default Entry with key 0.
Triage::Entry Triage::first(const QString& where, const QVariantList& params, bool descending) const
{
    const QString rest = QStringLiteral("* from patient where ") + where +
                         QStringLiteral(" order by patient_key") +
                         (descending ? QStringLiteral(" desc") : QString());
    QSqlQuery q = m_db.query(m_db.dialect().selectTop(1, rest), params);
    return q.next() ? read(q) : Entry{};
}

Triage::Entry Triage::pickEmergency() const
{
    QVariantList params;
    QString where = takeable(params);
    where += QStringLiteral(" and patient_type like ?");
    params << QStringLiteral("%急诊%");
    return first(where, params, false);
}

Triage::Entry Triage::pickOrdinary() const
{
    QVariantList params;
    const QString where = takeable(params);
    return first(where, params, false);
}

Triage::Entry Triage::pickLast() const
{
    QVariantList params;
    const QString where = takeable(params);
    return first(where, params, true);
}

// A null Entry when the entry is no longer waiting, is not ultrasound or has an excluded part.
Triage::Entry Triage::pickDesignated(qint64 patientKey) const
{
    QVariantList params;
    QString where = takeable(params);
    where += QStringLiteral(" and patient_key = ?");
    params << patientKey;
    return first(where, params, false);
}

Triage::Entry Triage::entry(qint64 patientKey) const
{
    return first(QStringLiteral("patient_key = ?"), {patientKey}, false);
}

bool Triage::stepCounter(const QDate& day) const
{
    // Another room may raise the number between the read and the update; the update then
    // changes nothing and the step is tried again with the new number.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        qint64 key = 0;
        QVariant number;
        {
            // The read ends before the update: an open read would keep SQLite's snapshot.
            QSqlQuery q = m_db.query(
                m_db.dialect().selectTop(1, QStringLiteral("System_key, System_number from system "
                                                           "where system_today >= ? and "
                                                           "system_today < ? order by System_key")),
                {day, day.addDays(1)});
            // The half-open range [day, day + 1) matches a system_today carrying a time of day;
            // with no row for the day nothing changes.
            if (!q.next())
                return false;
            key = q.value(0).toLongLong();
            number = q.value(1);
        }
        // "= ?" never matches NULL in SQL, so a null number gets its own update guarded by "is
        // null", which sets 1.
        const int changed =
            number.isNull()
                ? m_db.execute(
                      QStringLiteral("update system set System_number = ? where System_key = ? and "
                                     "System_number is null"),
                      {1, key})
                : m_db.execute(
                      QStringLiteral("update system set System_number = ? where System_key = ? and "
                                     "System_number = ?"),
                      {number.toInt() + 1, key, number.toInt()});
        if (changed == 1)
            return true;
    }
    throw DbError(QStringLiteral("当日分诊计数无法更新"));
}

// Takes the highest study_key, so right after take's insert it is the study just made.
qint64 Triage::studyOf(qint64 patientKey) const
{
    return m_db
        .scalar(m_db.dialect().selectTop(
                    1, QStringLiteral(
                           "study_key from study where patient_key = ? order by study_key desc")),
                {patientKey})
        .toLongLong();
}

Triage::Taken Triage::take(const Entry& e, int room, const QString& examDevice) const
{
    Taken result;
    // Server time stamps study_dttm and chooses the counter's day, so every room uses one clock.
    const QDateTime now = m_db.serverNow();
    m_db.inTransaction([&] {
        // The claim comes first: it is the write that decides between racing rooms.
        const int claimed = m_db.execute(
            QStringLiteral("update patient set study_dttm = ?, login_ordinal = ?, "
                           "login_state = ? where patient_key = ? and login_state = ?"),
            {now, room, TakenState, e.key, Waiting});
        // A lost race returns won false and studyKey 0, with nothing written.
        if (claimed != 1)
            return;
        stepCounter(now.date());

        ColumnValues v;
        v.push_back({QStringLiteral("patient_key"), e.key});
        for (const QString& column : copiedTexts())
            v.push_back({column, e.text(column)});
        // A null charge becomes 0 in the study, any other value a double; an unreadable birthday
        // becomes NULL.
        const QVariant charge = e.value(QStringLiteral("study_charge"));
        const QDateTime birthday =
            Database::toDateTime(e.value(QStringLiteral("patient_birthday")));
        const ColumnValues common = NewStudyRow::defaults(m_db, now);
        v.insert(v.end(), common.begin(), common.end());
        v.insert(v.end(), {{QStringLiteral("study_modalityname"), examDevice},
                           {QStringLiteral("study_modalityip"), QString()},
                           {QStringLiteral("study_imagequantity"), QString()},
                           {QStringLiteral("study_cost"), 0},
                           {QStringLiteral("study_charge"),
                            charge.isNull() ? QVariant(0) : QVariant(charge.toDouble())},
                           {QStringLiteral("report_guid"), e.text(QStringLiteral("login_guid"))},
                           {QStringLiteral("patient_birthday"),
                            birthday.isValid() ? QVariant(birthday) : QVariant()}});
        m_db.insertRow(QStringLiteral("study"), QStringLiteral("study_key"), v);
        m_db.execute(QStringLiteral("update patient set login_state = ? where patient_key = ?"),
                     {TakenState, e.key});
        result.studyKey = studyOf(e.key);
        result.won = true;
    });
    return result;
}

bool Triage::fromQueue(qint64 studyKey) const
{
    return m_db.scalar(QStringLiteral("select patient_key from study where study_key = ?"),
                       {studyKey})
               .toLongLong() > 0;
}

// A key of 0 or less, or no such study, gives NoStudy. A study with no positive patient_key gives
// NotFromQueue and changes nothing. Otherwise the entry is marked sent back with the caller's
// time, the study is deleted, and the result is Done.
Triage::SendBack Triage::sendBack(qint64 studyKey, const QDateTime& now,
                                  QList<std::pair<QString, QString>>* pictures) const
{
    if (studyKey <= 0)
        return SendBack::NoStudy;
    SendBack result = SendBack::NoStudy;
    m_db.inTransaction([&] {
        QSqlQuery q = m_db.query(
            QStringLiteral("select patient_key from study where study_key = ?"), {studyKey});
        if (!q.next())
            return;
        const qint64 patientKey = q.value(0).toLongLong();
        if (patientKey <= 0) {
            result = SendBack::NotFromQueue;
            return;
        }
        m_db.execute(
            QStringLiteral(
                "update patient set login_state = ?, login_dttm = ? where patient_key = ?"),
            {SentBackState, now, patientKey});
        const auto removed =
            Registration(m_db).deleteStudy(studyKey, QStringLiteral("，退回分诊台"));
        if (pictures)
            *pictures = removed;
        result = SendBack::Done;
    });
    return result;
}

// Checks the 23 copied texts, then study_modalityname and report_guid, and reports only the first
// that is too long. Widths are in GBK bytes: with a width of 20, a name of 11 Chinese characters
// (22 bytes) fails. A width of 0 or less is skipped.
QString Triage::tooLong(const Entry& e, const QString& examDevice)
{
    std::vector<std::pair<QString, QString>> texts;
    for (const QString& column : copiedTexts())
        texts.push_back({column, e.text(column)});
    texts.push_back({QStringLiteral("study_modalityname"), examDevice});
    texts.push_back({QStringLiteral("report_guid"), e.text(QStringLiteral("login_guid"))});
    for (const auto& [column, text] : texts) {
        const int width = Schema::columnWidth(QStringLiteral("Study"), column);
        if (width <= 0 || GbkText::length(text) <= width)
            continue;
        const QString title = StudyColumns::titleOf(column);
        return QStringLiteral(
                   "病人【%1】的“%2”太长：检查记录最多存 %3 个字节（一个汉字占 2 个字节），"
                   "不能接诊。请分诊台修改后再分诊。")
            .arg(e.text(QStringLiteral("patient_name")), title)
            .arg(width);
    }
    return {};
}

// " 3 " gives 3. "3A" or empty gives false and leaves *room unchanged. A null room still reports
// whether the text is a number.
bool Triage::roomNumber(const QString& text, int* room)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (ok && room)
        *room = n;
    return ok;
}

// Room, patient name and login_guid go in attributes of one text element, and content goes in its
// body.
QString Triage::callText(const QString& room, const QString& name, const QString& guid,
                         const QString& content)
{
    // Values are escaped so that a quote or bracket in a name cannot change the room or
    // the message's structure; ordinary names pass unchanged.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"no\"?><message "
                          "xmlns=\"kelvo\">") +
           QStringLiteral("<text type=\"30\" room=\"") + xmlEscaped(room) +
           QStringLiteral("\" patient_name=\"") + xmlEscaped(name) +
           QStringLiteral("\" login_guid=\"") + xmlEscaped(guid) + QStringLiteral("\">") +
           xmlEscaped(content) + QStringLiteral("</text></message>");
}

QByteArray Triage::callMessage(const QString& room, const QString& name, const QString& guid,
                               const QString& content)
{
    return GbkText::encode(callText(room, name, guid, content));
}
