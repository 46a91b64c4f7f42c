#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One workstation per user session. The running main window listens on a local socket
// named after its window class; a second start asks it to come to the front and leaves.
// The lock file stands for the start-up mutex: it is held from the start of the entry
// sequence, also while only the login window is up.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* WindowClassName = "DizurErera";
    static constexpr const char* MutexName = "2008.11_Tarnel_Vio_Kess";

    // runtimeDir empty: the user's runtime folder.
    explicit SingleInstance(QString runtimeDir = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Sends the restore request to a running main window; true when one answered.
    bool notifyRunning() const;
    // Takes the lock; false when another process holds it.
    bool acquireLock();
    // Called once the main window exists: restore requests arrive as restoreRequested().
    bool listen();

    QString socketPath() const;
    QString lockPath() const;

signals:
    void restoreRequested();

private:
    QString m_dir;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
