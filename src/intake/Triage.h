#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

class Database;
class QSqlQuery;

// The triage queue in table patient: the picks of the examination rooms, the claim of an
// entry, its study, the day's counter and the send back; and the message for the call
// server. Every value is bound.
class Triage
{
public:
    // One row of patient as read, columns keyed in lower case.
    struct Entry
    {
        qint64 key = 0; // patient_key; 0: none
        QHash<QString, QVariant> values;

        bool isNull() const { return key <= 0; }
        QVariant value(const QString& column) const { return values.value(column.toLower()); }
        QString text(const QString& column) const { return value(column).toString(); }
        // login_dttm as the call server is told it.
        QString loginTime() const;
    };

    struct Taken
    {
        bool won = false; // false: another room claimed the entry first
        qint64 studyKey = 0;
    };

    enum class SendBack
    {
        Done,
        NotFromQueue,
        NoStudy
    };

    static constexpr int Waiting = 0;
    static constexpr int TakenState = 2;
    static constexpr int SentBackState = -1;

    explicit Triage(const Database& db) : m_db(db) {}

    // The waiting queue as the grid shows it: every modality and body part.
    static QString queueSql();
    static QVariantList queueParams();

    // First ultrasound entry the room may take whose type is 急诊; none when there is none.
    Entry pickEmergency() const;
    // First ultrasound entry the room may take.
    Entry pickOrdinary() const;
    // Last of the entries the room may take.
    Entry pickLast() const;
    // The entry when the room may take it (waiting, ultrasound, no excluded body part).
    Entry pickDesignated(qint64 patientKey) const;
    // The entry as it is now, whatever its state.
    Entry entry(qint64 patientKey) const;

    // Claims the entry for the room and turns it into a study, all or nothing. The claim
    // changes the entry only while it is still waiting, so of rooms racing for it exactly
    // one wins; the others get won == false and nothing changed.
    Taken take(const Entry& e, int room, const QString& examDevice) const;

    // Raises the day's counter by one with a compare-and-set, again after a lost race.
    // False when the day has no counter row.
    bool stepCounter(const QDate& serverDate) const;
    // study_key of the study made from the entry; 0 when there is none.
    qint64 studyOf(qint64 patientKey) const;

    // The study was made from an entry of the queue (only such a study can be sent back).
    bool fromQueue(qint64 studyKey) const;
    // Sends the study back to the queue: marks the entry it was taken from as sent back
    // and removes the study with its image rows, as a delete does (audit trail included).
    // The pictures the rows named go to *pictures, for the caller to remove after the
    // commit. A study that came from no entry is left as it is.
    SendBack sendBack(qint64 studyKey, const QDateTime& workstationNow,
                      QList<std::pair<QString, QString>>* pictures = nullptr) const;

    // A clear message when a text of the entry does not fit its Study column (GBK bytes);
    // empty when the entry can become a study.
    static QString tooLong(const Entry& e, const QString& examDevice);
    // The room number of Configer.ini as an integer; false when it is none.
    static bool roomNumber(const QString& text, int* room);

    // The call-server message in GBK: fixed pieces around room, name, guid and content.
    static QByteArray callMessage(const QString& room, const QString& name, const QString& guid,
                                  const QString& content);
    static QString callText(const QString& room, const QString& name, const QString& guid,
                            const QString& content);

    // The body parts that other rooms examine; entries with them stay in the queue.
    static const QStringList& excludedBodyParts();

private:
    Entry first(const QString& where, const QVariantList& params, bool descending) const;
    static Entry read(const QSqlQuery& q);

    const Database& m_db;
};
