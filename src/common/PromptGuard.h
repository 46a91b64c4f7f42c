#pragma once

#include <QString>

#include <exception>
#include <functional>

class Prompter;

// Runs a window's or a list's action so that an error it throws (a database error, any other
// exception) ends the action with an error box instead of leaving the handler.
class PromptGuard
{
public:
    explicit PromptGuard(Prompter& prompter, QString caption = QStringLiteral("错误提示"))
        : m_prompter(prompter), m_caption(std::move(caption))
    {
    }

    // False when fn threw; the error was shown.
    bool operator()(const std::function<void()>& fn) const;

    // What the box says: the text of an error written for the user; any other exception's
    // words as the detail of a Chinese sentence.
    static QString text(const std::exception& e);

private:
    Prompter& m_prompter;
    QString m_caption;
};
