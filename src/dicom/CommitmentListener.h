#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// This workstation's own port, where the archive reports storage commitment
// (N-EVENT-REPORT of the Storage Commitment Push Model) on an association it opens. Runs a
// thread of its own until stopped.
class CommitmentListener
{
public:
    struct Report
    {
        QString transactionUid;
        QStringList committed;           // SOP Instance UIDs the archive keeps
        QList<std::pair<QString, int>> failed; // and those it does not, with the reason code
    };
    using Handler = std::function<void(const Report&)>;

    CommitmentListener(QString ownAe, int port, Handler handler);
    ~CommitmentListener();

    // False with the reason when the port cannot be opened.
    bool start(QString* error = nullptr);
    void stop();
    bool running() const { return m_thread.joinable(); }

private:
    struct Scp;
    QString m_ae;
    int m_port;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<Scp> m_scp;
    std::thread m_thread;
};
