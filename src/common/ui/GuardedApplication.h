#pragma once

#include <QApplication>

// The application object of the workstation: a database or other error that escapes an
// event handler is shown in an error box instead of ending the program.
class GuardedApplication : public QApplication
{
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // The text of the last error shown (for diagnostics and tests).
    const QString& lastError() const { return m_lastError; }

private:
    void report(const QString& message);

    QString m_lastError;
    bool m_reporting = false;
};
