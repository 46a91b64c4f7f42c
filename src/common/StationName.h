#pragma once

#include <QString>

// The name of this workstation in the department: its host name (at most 15 characters, as
// the volume table and the images rows know it), or USWS_STATION when set, so that several
// workstations can run on one machine (a demonstration, a test of the department set-up).
namespace StationName {
QString current();
}
