#pragma once

#include <QString>

// The program's version, set once in CMakeLists.txt (project VERSION).
class AppVersion
{
public:
    static QString text();
};
