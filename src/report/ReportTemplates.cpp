/*
 * Lists and picks report templates (*.fr3) in the workspace's paper-class folders, and counts how
 * many study pictures a template can take. choose falls back to defaultIndex when no rule matches.
 * pictureSlots leaves out the same reserved picture names that ReportImages skips when it fills a
 * report.
 */
#include "report/ReportTemplates.h"

#include "report/ReportImages.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

QString ReportTemplates::classFolder(int printMClss)
{
    switch (printMClss) {
    case 0:
        return QStringLiteral("doc/A4/");
    case 1:
        return QStringLiteral("doc/B5/");
    case 2:
        return QStringLiteral("doc/other/");
    default:
        return {};
    }
}

QStringList ReportTemplates::list(const QString& folder)
{
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return {};
    QStringList names = dir.entryList({QStringLiteral("*.fr3")}, QDir::Files, QDir::Name);
    for (const QString& n : names) {
        QFile f(dir.filePath(n));
        // Only the owner's write bit is added. If setPermissions fails, nothing is reported and
        // the name is still listed.
        if (!(f.permissions() & QFileDevice::WriteOwner))
            f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    }
    return names;
}

int ReportTemplates::defaultIndex(const QStringList& names, int defaultModal)
{
    if (names.isEmpty())
        return -1;
    return defaultModal >= 0 && defaultModal < names.size() ? defaultModal : 0;
}

int ReportTemplates::choose(const QStringList& names, const QString& bodyPart, int chosenImages,
                            int defaultModal)
{
    if (names.isEmpty())
        return -1;
    // Matching is a case-sensitive substring test on the file name, extension included.
    auto firstContaining = [&names](const QString& part) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].contains(part))
                return i;
        return -1;
    };
    for (const QString& part : {QStringLiteral("心脏"), QStringLiteral("颅脑")}) {
        if (bodyPart.contains(part)) {
            const int i = firstContaining(part);
            // A heart or brain study stops here: even when no name matches, it takes index 0, not
            // the image-count rule or the default.
            return i >= 0 ? i : 0;
        }
    }
    static const char16_t numerals[] = u"一二三四五六七八九";
    if (chosenImages >= 1 && chosenImages <= 9) {
        // Example: 3 chosen images look for the first name containing the third numeral. A count
        // of 0 or above 9 goes straight to the default.
        const int i = firstContaining(QString(QChar(numerals[chosenImages - 1])));
        if (i >= 0)
            return i;
    }
    return defaultIndex(names, defaultModal);
}

QStringList ReportTemplates::zoomEntries()
{
    return {QStringLiteral("200%"), QStringLiteral("150%"), QStringLiteral("100%"),
            QStringLiteral("75%"),  QStringLiteral("整页"), QStringLiteral("页宽"),
            QStringLiteral("双页")};
}

int ReportTemplates::pictureSlots(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // Object names are plain ASCII in the encodings templates come in (UTF-8, GBK).
    const QString text = QString::fromLatin1(f.read(8 * 1024 * 1024));
    // Captures the Name attribute of each TfrxPictureView tag; the lazy [^>]*? keeps the match
    // inside one tag.
    static const QRegularExpression picture(
        QStringLiteral(R"re(<TfrxPictureView\b[^>]*?\bName="([^"]*)")re"));
    int found = 0;
    for (auto it = picture.globalMatch(text); it.hasNext();)
        found += !ReportImages::isReservedPicture(it.next().captured(1));
    return found;
}
