#include "FuzzTargets.h"

#include "capture/UploadQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A workspace with a picture, its marks and a printed report, a secret beside the store and
// links from the store and the marks folder to it: what a planted line would reach for.
struct Workspace
{
    QTemporaryDir dir;
    UploadQueue::Places places;
    Workspace()
    {
        const QString root = dir.path();
        places = {root + QStringLiteral("/Image"), root + QStringLiteral("/data")};
        const QString study = places.imageRoot + QStringLiteral("/20240101/S0000001");
        QDir().mkpath(study);
        QDir().mkpath(places.marksFolder);
        QDir().mkpath(root + QStringLiteral("/outside"));
        for (const QString& f : QStringList{study + QStringLiteral("/I0000001.jpg"),
                                 study + QStringLiteral("/report-20240101.pdf"),
                                 places.marksFolder + QStringLiteral("/I0000001.ann"),
                                 root + QStringLiteral("/outside/secret.txt")}) {
            QFile file(f);
            if (!file.open(QIODevice::WriteOnly))
                fuzzFailed("the workspace is made", __FILE__, __LINE__);
        }
        QFile::link(root + QStringLiteral("/outside/secret.txt"), study + QStringLiteral("/I0000009.jpg"));
        QFile::link(root + QStringLiteral("/outside/secret.txt"),
                    places.marksFolder + QStringLiteral("/I0000009.ann"));
    }
    bool holds(const QString& path) const
    {
        const QString real = QFileInfo(path).canonicalFilePath();
        for (const QString& place : {places.imageRoot, places.marksFolder})
            if (!real.isEmpty() && real.startsWith(QFileInfo(place).canonicalFilePath() + u'/'))
                return true;
        return false;
    }
};

} // namespace

// Any bytes as data/upload-queue.txt ("@IMG@" and "@DATA@" stand for the store and the marks
// folder of a workspace made for the run, so that inputs can name its files): every line that is not blank is kept or set aside;
// what is kept sends a file of the store or the marks folder (never one outside, also not
// through a link) to a server path of plain names, or removes such a path; what is kept
// is written back so that it reads back the same, with nothing set aside.
int fuzzUploadQueue(const uint8_t* data, size_t size)
{
    static Workspace ws;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("@IMG@", ws.places.imageRoot.toUtf8()).replace("@DATA@", ws.places.marksFolder.toUtf8());
    const UploadQueue::Contents c = UploadQueue::parse(bytes, ws.places);
    qsizetype lines = 0;
    for (const QByteArray& line : bytes.split('\n'))
        lines += QString::fromUtf8(line).trimmed().isEmpty() ? 0 : 1;
    FUZZ_ASSERT(qsizetype(c.entries.size()) + c.setAside.size() == lines);
    for (const UploadQueue::Entry& e : c.entries) {
        const QStringList parts = e.relativePath.split(u'\\');
        FUZZ_ASSERT(parts.size() >= 2);
        for (const QString& p : parts)
            FUZZ_ASSERT(!p.isEmpty() && p != QLatin1String("..") && !p.contains(u'/') &&
                        !p.contains(u':'));
        FUZZ_ASSERT(e.fullPath.isEmpty() || ws.holds(e.fullPath));
        FUZZ_ASSERT(e.fullPath.isEmpty() || QFileInfo(e.fullPath).fileName() == parts.last() ||
                    parts.last().startsWith(QLatin1String("report-")));
    }
    const UploadQueue::Contents again = UploadQueue::parse(UploadQueue::serialize(c.entries), ws.places);
    FUZZ_ASSERT(again.setAside.isEmpty() && again.entries == c.entries);
    return 0;
}
