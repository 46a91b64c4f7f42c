#pragma once

#include "dicom/CommitmentListener.h"
#include "dicom/DicomObjects.h"
#include "dicom/DicomSettings.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

class Database;
class ImageStore;

// The study's pictures, clips and printed report on their way to the DICOM archive: one row
// of usws_dicom_queue each, kept across restarts. A row waits (未归档), is sent (已发送: for
// good where no storage commitment is asked, else until the archive confirms), is archived
// once confirmed (已归档), stays unconfirmed when no confirmation came in time (未确认), or
// failed with the archive's reason (失败). Neither of the last two is retried until
// somebody sends the study again. A network failure is retried with a growing pause.
class ArchiveQueue
{
public:
    enum class State
    {
        Waiting = 0,
        Sent = 1,
        Archived = 2,
        Failed = 3,
        Unconfirmed = 4
    };

    struct Entry
    {
        qint64 key = 0;
        qint64 studyKey = 0;
        qint64 imageKey = 0; // 0 for the report
        QString kind;        // still, clip, report
        QString path;
        QString sopClassUid;
        QString sopInstanceUid;
        State state = State::Waiting;
        int attempts = 0;
        QString reason;
        QString name;      // the picture's file name
        QString commitUid; // the commitment request a sent row waits for; empty: none
        bool awaitsCommitment() const { return state == State::Sent && !commitUid.isEmpty(); }
    };
    struct Status
    {
        State state = State::Waiting;
        QString reason;
    };

    ArchiveQueue(const Database& db, const ImageStore& store) : m_db(db), m_store(store) {}

    // The study's Study Instance UID, made once and kept in study_instance.
    QString studyUid(qint64 studyKey) const;
    // Queues what the settings send of the study and returns how many rows wait. Objects
    // already archived or on their way are left alone; failed ones wait again.
    int enqueueStudy(qint64 studyKey, const DicomSettings& settings) const;
    // Rows due now (waiting and their pause over), oldest first.
    std::vector<Entry> due(const QDateTime& now, int limit = 50) const;
    std::vector<Entry> entries(qint64 studyKey) const;
    // The strip's states by picture file name.
    QHash<QString, Status> pictureStates(qint64 studyKey) const;

    // What every object of the study carries, from its row (without its instance UID);
    // none when the study is gone.
    static std::optional<DicomStudy> dicomStudy(const Database& db, qint64 studyKey,
                                                const DicomSettings& settings);
    // Sends the due rows, one association per study; returns how many were sent.
    // timeoutSeconds 0: the settings' time-outs.
    int sendDue(const DicomSettings& settings, const QDateTime& now, int timeoutSeconds = 0) const;
    // The archive's storage-commitment report.
    void applyCommitment(const CommitmentListener::Report& report) const;
    // Rows still waiting for their confirmation after this long are 未确认; returns how many.
    int expireUnconfirmed(const QDateTime& now, int afterSeconds) const;

    // A row as the sender reads it back: the columns of a select of entryColumns.
    static Entry fromRow(const QVariantList& columns);
    static const char* const entryColumns;
    // Why the sender must not send a row (empty: it may). A row names a still or a clip by
    // its picture's row (the file is where that row puts it), or the printed report of its
    // own study's folder in the store; its class is its kind's and its UID a DICOM UID.
    // Anything else in the table was not queued by a workstation: the row fails with the
    // reason and nothing of it is sent.
    static QString refusal(const Entry& e, const QString& storeRoot);
    static bool isUid(const QString& uid);

    // The pause before the next try after this many failed attempts.
    static int backoffSeconds(int attempts);
    static QString stateText(State s);

private:
    void setState(qint64 key, State s, const QString& reason, const QString& commitUid = {}) const;

    const Database& m_db;
    const ImageStore& m_store;
};
