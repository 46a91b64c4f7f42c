#pragma once

#include <QDate>
#include <QString>

#include <functional>

class Database;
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
        // The name proposed (without extension) and the settings file that keeps the folder
        // of the last export.
        QString baseName;
        QString configPath;
    };

    // "超声号_姓名" of a study, without the characters a file name cannot hold; "报告" when the
    // study has neither.
    static QString baseName(const QString& studyNumber, const QString& patientName);
    static QString baseName(const Database& db, qint64 studyKey);
    // A statistics table's: the template's name without ".fr3" and the dates it counts
    // ("2 检查部位统计_20240301至20240331").
    static QString statisticsName(const QString& templateName, const QDate& from, const QDate& to);
    // The file the save dialog proposes: the base name with the command's extension, in the
    // folder of the last export when it still exists, else in the home folder.
    static QString proposedPath(Command c, const Target& target);

    // Adds the group "输出" with its buttons (object names RzGroup11Items0 .. 6) to a layout.
    static void addGroup(QVBoxLayout* layout, QWidget* parent,
                         const std::function<void(Command)>& run);

    struct AdvancedCommands
    {
        std::function<void()> printSetup; // 打印设置
        std::function<void()> create;     // 创建新报告单样式
        std::function<void()> modify;     // 修改此报告单样式
        std::function<void(Command)> exportTo;
    };
    // The tab "高级功能": the groups "设置", "设计" and "输出".
    static QWidget* advancedTab(QWidget* parent, const AdvancedCommands& commands);

    static QString title(Command c);
    static QString extension(Command c);
    static QString filter(Command c);

    // Asks for the file and exports; true when a file was written.
    static bool run(Command c, const Target& target);
    // The export without the dialog (the save dialog's answer given).
    static bool exportTo(Command c, const Target& target, const QString& path);
};
