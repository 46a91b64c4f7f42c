#pragma once

#include <QString>

#include <stdexcept>

// An error whose text is written for the user already: what failed in Chinese, a library's
// words as detail. It is shown as it is.
class UserError : public std::runtime_error
{
public:
    explicit UserError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    const QString& text() const { return m_text; }

private:
    QString m_text;
};
