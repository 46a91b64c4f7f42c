#include "common/ui/GuardedApplication.h"

#include "common/ui/MessageBoxPrompter.h"

#include <exception>

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) { // database errors carry their message as UTF-8
        report(QString::fromUtf8(e.what()));
    }
    return false;
}

void GuardedApplication::report(const QString& message)
{
    m_lastError = message;
    if (m_reporting) // an error inside the error box itself: do not stack boxes
        return;
    m_reporting = true;
    MessageBoxPrompter().show(message, QStringLiteral("错误提示"), Prompter::Icon::Error,
                              Prompter::Buttons::Ok);
    m_reporting = false;
}
