#pragma once

#include "common/UserError.h"

#include <QString>

// A failed statement or connection. Carries the driver's message, which is what the user
// sees in the error box.
class DbError : public UserError
{
public:
    explicit DbError(const QString& message) : UserError(message) {}
    const QString& message() const { return text(); }
};

// A write to a study that another workstation deleted: nothing was written.
class StudyGone : public DbError
{
public:
    StudyGone() : DbError(text()) {}
    static QString text() { return QStringLiteral("该病历已被其他工作站删除"); }
};
