#pragma once

#include <QFileDialog>
#include <QString>

class QWidget;

// File dialogs that never open a file to learn its type. The workstation's own process holds
// SQLite's locks on the database and its logs; POSIX locks belong to the process, and closing
// any descriptor of such a file releases them all, after which another process may delete
// the log the window still writes to. A dialog listing the workspace folder (the desktop's
// own dialog, or Qt's guessing a type from the content) would do exactly that. These dialogs
// are Qt's own, know types by name only and say them in Chinese.
class FileDialogs
{
public:
    // A dialog showing folder; the type guessing is switched off before anything is listed.
    static void prepare(QFileDialog& dialog, const QString& folder);

    static QString saveFileName(QWidget* parent, const QString& caption, const QString& path,
                                const QString& filter);
    static QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                const QString& filter);
    static QString existingDirectory(QWidget* parent, const QString& caption,
                                     const QString& folder);
};
