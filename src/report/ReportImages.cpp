/*
 * Builds the study's list of stills from the images table, puts the chosen ones into the prepared
 * report's picture objects, and writes back which ones were printed. load reads the rows and
 * resolves each one to a local file. fill walks the report's picture objects with forEachObject
 * and skips the reserved ones, so slot numbers come from that walk; slotOf applies the same skip
 * rule so that its numbers agree with fill's. asPrinted cuts the list down to the pictures that
 * stand on the printed pages, and recordOnPrint stores their positions. fill and place both decode
 * through loadPicture.
 */
#include "report/ReportImages.h"

#include "common/Prompter.h"
#include "data/Database.h"
#include "report/engine/ReportEngine.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QSet>

#include <algorithm>

QList<ReportImage> ReportImages::load(const Database& db, qint64 studyKey, const Resolver& resolve)
{
    QList<ReportImage> images;
    // Only rows whose image_format is exactly 'JPG' or 'BMP' come back. The image_key order fixes
    // the list order, which fill uses for unplaced pictures and recordOnPrint turns into
    // positions.
    QSqlQuery q =
        db.query(QStringLiteral("select image_path, image_name, image_reportindex from images "
                                "where study_key = ? and ((image_format = 'JPG') or "
                                "(image_format = 'BMP')) order by image_key"),
                 {studyKey});
    while (q.next()) {
        ReportImage image;
        image.imageName = q.value(1).toString().trimmed();
        // IsStill is judged on the resolved file, not on image_name.
        image.Path = resolve(q.value(0).toString().trimmed(), image.imageName);
        image.IsStill = isStillPath(image.Path);
        // Any positive image_reportindex counts as used by the last print. A 0 or a NULL value
        // (toInt gives 0) leaves the entry unchosen.
        image.Chosen = q.value(2).toInt() > 0;
        images << image;
    }
    return images;
}

QStringList ReportImages::chosenPaths(const QList<ReportImage>& images)
{
    QStringList paths;
    for (const ReportImage& i : images)
        if (i.Chosen)
            paths << i.Path;
    return paths;
}

bool ReportImages::isReservedPicture(const QString& objectName)
{
    // The comparison ignores case, so an object named 'HospitalIco' is reserved too.
    for (const char* reserved : {"thumbico", "hospitalico", "reportico"})
        if (objectName.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool ReportImages::isStillPath(const QString& path)
{
    return path.endsWith(QLatin1String(".bmp")) || path.endsWith(QLatin1String(".jpg"));
}

bool ReportImages::isClip(const QString& path)
{
    // suffix() is the text after the last dot, so 'a.avi' and 'a.b.AVI' are clips, while a name
    // with no dot is not.
    return QFileInfo(path).suffix().toUpper() == QLatin1String("AVI");
}

namespace {

// A JPEG cut short (a copy or an upload that stopped) decodes as its top part over grey;
// a whole one ends with its end-of-image marker (padding may follow).
bool truncatedJpeg(const QString& path, const QByteArray& format)
{
    if (format != "jpeg")
        return false;
    QFile f(path);
    // A file that cannot be opened counts as cut short, so callers treat it as unreadable.
    if (!f.open(QIODevice::ReadOnly))
        return true;
    // Only the last 4096 bytes are searched, or the whole file if it is smaller, so up to that
    // much padding may follow the marker.
    const qint64 tail = std::min<qint64>(f.size(), 4096);
    f.seek(f.size() - tail);
    return !f.read(tail).contains("\xFF\xD9");
}

} // namespace

QStringList ReportImages::unreadable(const QStringList& paths)
{
    QStringList names;
    for (const QString& path : paths) {
        // Clips are skipped here rather than listed; fill and place refuse them on their own.
        if (isClip(path))
            continue;
        QImageReader reader(path);
        // canRead looks only at the header. An empty size catches a header with no dimensions, and
        // truncatedJpeg catches a file whose header is fine but whose data stops early.
        if (!reader.canRead() || reader.size().isEmpty() || truncatedJpeg(path, reader.format()))
            names << QFileInfo(path).fileName();
    }
    return names;
}

QString ReportImages::unreadableMessage(const QStringList& names)
{
    return QStringLiteral(
               "以下 %1 幅图像无法读取（文件缺失或已损坏），报告中它们的位置将是空白：%2")
        .arg(names.size())
        .arg(names.join(QStringLiteral("、")));
}

bool ReportImages::loadPicture(const QString& path, QImage* image)
{
    QImageReader reader(path);
    // The check uses the format the reader detected from the content, not the extension.
    if (truncatedJpeg(path, reader.format()))
        return false;
    // Applies the orientation stored in the file, so a rotated photo prints upright.
    reader.setAutoTransform(true);
    // An A4 page at 300 dpi is about 2500 px wide: more only costs memory and time.
    const QSize size = reader.size();
    constexpr int kMaxSide = 2480;
    // Example: a 4000x3000 picture reads as 2480x1860, and a 2000x3000 one as 1653x2480. When the
    // header gives no size, the picture is read at full size.
    if (size.isValid() && (size.width() > kMaxSide || size.height() > kMaxSide))
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    QImage loaded = reader.read();
    // On failure the caller's image is left untouched.
    if (loaded.isNull())
        return false;
    *image = std::move(loaded);
    return true;
}

QString ReportImage::rowName() const
{
    // This is the same fallback recordOnPrint uses, so hand placements and the print record key a
    // picture the same way.
    return imageName.isEmpty() ? QFileInfo(Path).fileName() : imageName;
}

int ReportImages::fill(ReportEngine& report, const QStringList& paths)
{
    QList<ReportImage> images;
    for (int i = 0; i < paths.size(); ++i)
        images << ReportImage{paths[i], QString::number(i), true, true};
    return fill(report, images, {});
}

int ReportImages::fill(ReportEngine& report, const QList<ReportImage>& images,
                       const Placements& placed)
{
    QHash<QString, QString> chosen; // row name -> path
    QStringList free;
    const QList<QString> placedNames = placed.values();
    for (const ReportImage& i : images) {
        if (!i.Chosen)
            continue;
        chosen.insert(i.rowName(), i.Path);
        // A chosen picture placed by hand is kept out of the free list, so it never fills a second
        // slot.
        if (!placedNames.contains(i.rowName()))
            free << i.Path;
    }
    int slot = 0, next = 0, loaded = 0;
    // slot is advanced before any decision, so every non-reserved picture takes a number even when
    // it ends up with nothing.
    report.forEachObject([&](int, FrObject& o) {
        if (o.kind != FrObjectKind::Picture || isReservedPicture(o.name))
            return true;
        const auto hand = placed.constFind(slot++);
        QString path;
        // A hand placement wins only when it empties the slot or names a picture that is still
        // chosen. A placement of an unchosen picture falls through to the free pictures.
        if (hand != placed.cend() && (hand->isEmpty() || chosen.contains(*hand))) {
            if (hand->isEmpty()) {
                // Clearing both the picture and the link means asPrinted does not count this slot.
                o.picture = QImage();
                o.fileLink.clear();
                return true;
            }
            path = chosen.value(*hand);
        } else if (next < free.size()) {
            path = free[next++];
        } else {
            // With no free pictures left, the callback returns false, as slotOf does to end its
            // walk, unless a hand-placed slot lies ahead. Example: with placements {4}, the object
            // numbered 2 leaves slot at 3, and 3 <= 4 keeps the walk going.
            return !placed.isEmpty() && slot <= placed.lastKey();
        }
        QImage image;
        // A clip, a missing file or an undecodable picture leaves the object as the template has
        // it, but its path is already used up because next was advanced.
        if (!isClip(path) && QFileInfo::exists(path) && loadPicture(path, &image)) {
            o.picture = std::move(image);
            o.fileLink = path; // which picture is on the page, for the print record
            ++loaded;
        }
        return true;
    });
    return loaded;
}

int ReportImages::slotOf(ReportEngine& report, const FrObject* object)
{
    int slot = 0, found = -1;
    report.forEachObject([&](int, FrObject& o) {
        if (o.kind != FrObjectKind::Picture || isReservedPicture(o.name))
            return true;
        if (&o == object) {
            found = slot;
            return false;
        }
        ++slot;
        return true;
    });
    return found;
}

bool ReportImages::place(FrObject* target, const QString& path, Prompter& prompter)
{
    if (!target || !QFileInfo::exists(path))
        return false;
    if (isClip(path)) {
        prompter.info(QStringLiteral("视频图像不能打印..."));
        return false;
    }
    QImage image;
    if (!loadPicture(path, &image))
        return false;
    target->picture = std::move(image);
    target->fileLink = path;
    return true;
}

void ReportImages::recordOnPrint(const Database& db, qint64 studyKey,
                                 const QList<ReportImage>& images)
{
    db.inTransaction([&] {
        // The record says what this print put on paper: a picture of an earlier print that
        // is not on these pages is not recorded as printed.
        db.execute(QStringLiteral("update images set image_reportindex = 0 where study_key = ? "
                                  "and image_reportindex > 0"),
                   {studyKey});
        // Positions count every entry, chosen or not: with entries A, B, C and only A and C
        // chosen, A gets 1 and C gets 3. Rows are matched by image name, or by file name when the
        // name is empty, as in rowName.
        for (int n = 0; n < images.size(); ++n)
            if (images[n].Chosen)
                db.execute(
                    QStringLiteral("update images set image_reportindex = ? where study_key = ? "
                                   "and image_name = ?"),
                    {n + 1, studyKey,
                     images[n].imageName.isEmpty() ? QFileInfo(images[n].Path).fileName()
                                                   : images[n].imageName});
    });
}

QList<ReportImage> ReportImages::asPrinted(const ReportEngine& report, int first, int last,
                                           QList<ReportImage> images)
{
    QSet<QString> onPages;
    const auto& pages = report.prepared().pages;
    // first is raised to 0 and last is cut at the page count; when first is above last, no page is
    // read.
    for (int p = std::max(0, first); p <= last && p < int(pages.size()); ++p)
        for (const FrObject& o : pages[size_t(p)].items)
            if (o.kind == FrObjectKind::Picture && !isReservedPicture(o.name) &&
                !o.picture.isNull() && !o.fileLink.isEmpty())
                onPages.insert(QFileInfo(o.fileLink).completeBaseName());
    // By name without extension: a marked copy is a JPEG of the picture's name.
    for (ReportImage& i : images)
        i.Chosen = onPages.contains(
            QFileInfo(i.imageName.isEmpty() ? i.Path : i.imageName).completeBaseName());
    return images;
}
