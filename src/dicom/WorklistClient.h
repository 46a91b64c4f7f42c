#pragma once

#include "dicom/DicomNet.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class DcmItem;

// One scheduled procedure step of the modality worklist, its texts decoded.
struct WorklistItem
{
    QString accessionNumber;
    QString patientId;
    QString patientName;    // for 姓名: the ideographic group when there is one
    QString patientNameRaw; // every group as sent
    QString sex;            // 男, 女 or empty
    QDate birthDate;        // invalid when absent or not a date
    QString birthDateText;  // as sent
    QString age;            // Patient's Age as sent (045Y, 006M …), empty when none
    QString procedure;      // requested procedure description
    QDateTime scheduled;
    QString requestingService;
    QString requestingPhysician;
    QString studyInstanceUid;
    QString modality;
    QString stationAe;
    // What in the item could not be read (a date that is none).
    QStringList problems;

    // The name from a person name value: ideographic group, else alphabetic, without "^".
    static QString displayName(const QString& personName);
    // The alphabetic group of a person name written as displayName writes it; empty when
    // that group holds ideographs (a RIS writing Chinese names in the first group).
    static QString alphabeticName(const QString& personName);
    // From a response data set whose texts were converted to UTF-8.
    static WorklistItem fromDataset(DcmItem& ds);
};

struct WorklistQuery
{
    QDate from;
    QDate to;
    // Empty: every station's items.
    QString stationAe;
    QString modality = QStringLiteral("US");
};

// Modality Worklist C-FIND against the worklist server.
class WorklistClient
{
public:
    struct Result
    {
        DicomOutcome outcome;
        std::vector<WorklistItem> items;
    };
    static Result find(const QString& ownAe, const DicomPeer& server, const WorklistQuery& query,
                       int timeoutSeconds = DicomNet::DefaultTimeoutSeconds, int answerSeconds = 0);
};
