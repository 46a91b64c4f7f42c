#pragma once

#include <QString>

#include <stdexcept>

// A failed statement or connection. Carries the driver's message, which is what the user
// sees in the error box.
class DbError : public std::runtime_error
{
public:
    explicit DbError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A write to a study that another workstation deleted: nothing was written.
class StudyGone : public DbError
{
public:
    StudyGone() : DbError(text()) {}
    static QString text() { return QStringLiteral("该病历已被其他工作站删除"); }
};
