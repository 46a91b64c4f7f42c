#pragma once

#include <QString>

#include <functional>

class Prompter;
class QVBoxLayout;
class QWidget;
class ReportEngine;
class ReportPreview;

// The seven "输出" commands of the print window and the report page: a save dialog, the
// export with a progress window that can cancel it, then the report prepared again.
class ReportExportCommands
{
public:
    enum Command
    {
        Bmp,
        Jpg,
        Pdf,
        Html,
        Doc,
        Xls,
        Tiff
    };

    struct Target
    {
        QWidget* parent = nullptr;
        Prompter* prompter = nullptr;
        ReportEngine* report = nullptr;
        ReportPreview* preview = nullptr; // the previewed page goes into BMP and JPG
        std::function<void()> prepareAgain;
    };

    // Adds the group "输出" with its buttons (object names RzGroup11Items0 .. 6) to a layout.
    static void addGroup(QVBoxLayout* layout, QWidget* parent,
                         const std::function<void(Command)>& run);

    static QString title(Command c);
    static QString extension(Command c);
    static QString filter(Command c);

    // Asks for the file and exports; true when a file was written.
    static bool run(Command c, const Target& target);
    // The export without the dialog (the save dialog's answer given).
    static bool exportTo(Command c, const Target& target, const QString& path);
};
