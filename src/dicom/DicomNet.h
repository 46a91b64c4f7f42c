#pragma once

#include "dicom/DicomSettings.h"

#include <QString>

class DcmSCU;

// What a network exchange with a peer came to; error is a sentence in Chinese for the user,
// detail the library's own words.
struct DicomOutcome
{
    bool ok = false;
    QString error;
    QString detail;

    static DicomOutcome success() { return {true, {}, {}}; }
    static DicomOutcome failure(QString error, QString detail = {})
    {
        return {false, std::move(error), std::move(detail)};
    }
    // "连接失败：" and the reason, as the settings window and usws-cli show it.
    QString message() const;
};

// Association set-up shared by every client: own and peer AE, and time-outs on connect,
// association and every message, so that a silent peer never holds a caller longer.
class DicomNet
{
public:
    static constexpr int DefaultTimeoutSeconds = 10;

    // Once per process: the toolkit's console logging quiet, and its sockets without
    // Nagle's delay.
    static void init();
    // timeoutSeconds for the connection and association, answerSeconds (0: the same) for
    // every answer after it.
    static void configure(DcmSCU& scu, const QString& ownAe, const DicomPeer& peer,
                          int timeoutSeconds, int answerSeconds = 0);
    // Connects and negotiates; on failure the reason in Chinese.
    static DicomOutcome open(DcmSCU& scu, const DicomPeer& peer, int timeoutSeconds);
    // C-ECHO on an association of its own.
    static DicomOutcome echo(const QString& ownAe, const DicomPeer& peer,
                             int timeoutSeconds = DefaultTimeoutSeconds);
    // A peer that is not filled in, or this workstation's title that breaks the rules.
    static DicomOutcome checkPeer(const DicomPeer& peer, const QString& what);
    static DicomOutcome checkOwn(const QString& ownAe);
    // The reason a failed call of the toolkit gives, in Chinese.
    static QString reason(const QString& detail, const DicomPeer& peer, int timeoutSeconds);
};
