#pragma once

#include "report/StudyPrint.h"

class QWidget;

// The windows of the patient's print command, over the main window.
class StudyPrintWindows
{
public:
    // The fetch's progress window, shown once a fetch takes a moment; cancelled, the fetch stops.
    static StudyPrint::Progress fetchProgress(QWidget* parent, int total);
    // The print window, until it is closed.
    static void printWindow(PrintJob job, QWidget* parent);
    // The print command with both windows over parent.
    static StudyPrint command(StudyPrint::Services services, QWidget* parent);
};
