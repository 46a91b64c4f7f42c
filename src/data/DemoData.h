#pragma once

#include <QDateTime>

class Database;
class PasswordStorage;

// The contents of a new demonstration workspace: departments, doctors of every role
// (password 1234), the dictionaries, knowledge-base phrases and about twenty studies over
// the last days.
class DemoData
{
public:
    static constexpr const char* DemoPassword = "1234";
    static constexpr const char* DemoDevice = "LOGIQ E9";

    // Fills an empty database; does nothing when departments already exist. The demo
    // password is stored as the connection stores passwords.
    static void fill(const Database& db, const QDateTime& now, const PasswordStorage& passwords);
};
