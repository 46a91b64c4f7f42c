#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <thread>

// This workstation's own port, where the archive reports storage commitment
// (N-EVENT-REPORT of the Storage Commitment Push Model) on an association it opens; it
// answers C-ECHO too. Runs a thread of its own until stopped, which gives the port back.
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
    void run();
    void serve(struct T_ASC_Association* assoc);

    QString m_ae;
    int m_port;
    Handler m_handler;
    std::atomic<bool> m_stop{false};
    struct T_ASC_Network* m_network = nullptr;
    std::thread m_thread;
};
