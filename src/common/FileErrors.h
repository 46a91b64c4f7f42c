#pragma once

#include <QString>

// What a failed file operation means for the user, from its errno: the cause in a few words
// and what to do, in Chinese ("磁盘已满：…").
class FileErrors
{
public:
    static QString explain(int errnum);
};
