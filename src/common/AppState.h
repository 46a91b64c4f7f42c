#pragma once

#include <QString>

// The few process-wide values of a running workstation.
struct AppState
{
    bool ConfigCancelled = false; // the user gave up configuring the database
    QString CurrentUserName;      // empty: nobody is logged in
    QString CurrentUserKey;       // doctor_key of the logged-in doctor, as text
};
