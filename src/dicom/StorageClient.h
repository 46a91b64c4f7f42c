#pragma once

#include "dicom/DicomNet.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class DcmFileFormat;

// C-STORE of a batch of objects on one association, then the storage-commitment request
// (N-ACTION, Storage Commitment Push Model) for those the archive stored.
class StorageClient
{
public:
    struct Object
    {
        QString sopClassUid;
        QString sopInstanceUid;
        std::unique_ptr<DcmFileFormat> file;
    };
    struct Stored
    {
        bool sent = false; // the archive answered the C-STORE with success or a warning
        int status = -1;   // its DIMSE status; -1: not sent
        QString error;     // why not, in Chinese
    };
    struct Result
    {
        DicomOutcome outcome; // the association as a whole
        std::vector<Stored> stored;
        QString transactionUid; // of the commitment request; empty when none was sent
        QString commitError;
    };

    static Result send(const QString& ownAe, const DicomPeer& archive, std::vector<Object>& objects,
                       bool requestCommitment, int timeoutSeconds = DicomNet::DefaultTimeoutSeconds,
                       int answerSeconds = 0);

    static constexpr const char* CommitmentClass = "1.2.840.10008.1.20.1";
    static constexpr const char* CommitmentInstance = "1.2.840.10008.1.20.1.1";
    // A DIMSE status in words.
    static QString statusText(int status);
    // The Failure Reason of a storage-commitment report in words, with its code.
    static QString commitFailureText(int reason);
};
