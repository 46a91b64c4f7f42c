#pragma once

// Qt's own texts (the buttons of message boxes, file and print dialogs, the command line's
// help) in Simplified Chinese, from Qt's translations installed on the system.
namespace QtChinese {
// Returns false when the translations are not installed (the texts stay English).
bool install();
}
