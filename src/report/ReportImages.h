#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class Database;
class Prompter;
class QImage;
struct FrObject;
class ReportEngine;

// One still of the study as the report's image lists show it.
struct ReportImage
{
    QString Path;      // the local file
    QString imageName; // image_name of the row
    bool IsStill = false;
    bool Chosen = false; // goes into the report

    // The picture's row within its study: image names are never reused.
    QString rowName() const;
};

// Which of the study's stills go into the picture objects of the prepared report, and the
// record of that choice in images.image_reportindex when the report is printed.
class ReportImages
{
public:
    // (image_path, image_name) -> the local file of the picture.
    using Resolver = std::function<QString(const QString& imagePath, const QString& imageName)>;

    // The study's JPG and BMP rows in image_key order; an entry starts chosen when the last
    // print used it (image_reportindex above 0).
    static QList<ReportImage> load(const Database& db, qint64 studyKey, const Resolver& resolve);

    static QStringList chosenPaths(const QList<ReportImage>& images);

    // Picture objects that hold the hospital's own pictures, never a study image.
    static bool isReservedPicture(const QString& objectName);

    // Pictures put into or emptied from a slot by hand. A slot is a picture object that
    // takes study images, numbered from 0 in page and paint order over the prepared report;
    // the value is the picture's row name, or empty for a slot left empty.
    using Placements = QMap<int, QString>;

    // Puts the paths into the prepared report's picture objects in page and paint order.
    // A missing file or a clip leaves its object as the template has it but still uses up
    // its path. Returns how many pictures were loaded.
    static int fill(ReportEngine& report, const QStringList& paths);
    // The chosen entries into freshly prepared pages: a slot placed by hand holds its picture
    // while that picture is chosen (or nothing, when emptied); the other slots take the
    // chosen pictures not placed, in list order.
    static int fill(ReportEngine& report, const QList<ReportImage>& images,
                    const Placements& placed);
    // The slot of a prepared picture object; -1 for any other object.
    static int slotOf(ReportEngine& report, const FrObject* object);

    // A clip cannot stand in a printed report.
    static bool isClip(const QString& path);
    // Stills are exactly ".bmp" and ".jpg" (lower case).
    static bool isStillPath(const QString& path);
    // Loads a picture file for the report (large pictures scaled to print resolution).
    static bool loadPicture(const QString& path, QImage* image);
    // The chosen pictures that cannot be read (missing, damaged), by file name; a report
    // would show an empty frame for each.
    static QStringList unreadable(const QStringList& paths);
    // "以下图像无法读取，报告中它们的位置将是空白：…" for those names.
    static QString unreadableMessage(const QStringList& names);

    // One picture placed by hand into a picture object: a clip is refused with a message, a
    // missing file changes nothing. true when the picture changed.
    static bool place(FrObject* target, const QString& path, Prompter& prompter);

    // After printing: the chosen entries' positions (1-based over all entries) into
    // image_reportindex; the study's other rows are set to 0.
    static void recordOnPrint(const Database& db, qint64 studyKey,
                              const QList<ReportImage>& images);
    // The entries as printed: chosen exactly when their picture stands on one of the pages
    // first..last of the prepared report (a chosen picture with no object left is not).
    static QList<ReportImage> asPrinted(const ReportEngine& report, int first, int last,
                                        QList<ReportImage> images);
};
