#pragma once

#include "data/Database.h"
#include "intake/Registration.h"

#include <QDateTime>

// A new study as every way of registering starts it (the new-study dialog, the triage
// queue, the worklist, the command line).
class NewStudyRow
{
public:
    // The columns of an ultrasound study of this workstation, examined now, not reported
    // and not yet saved; the caller adds the patient's.
    static ColumnValues defaults(const Database& db, const QDateTime& now);
    // The fields a registration without a dialog takes: what the dialog's lists start with.
    static Registration::Fields fields();
};
