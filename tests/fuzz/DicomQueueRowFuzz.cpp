#include "FuzzTargets.h"

#include "capture/ArchiveQueue.h"
#include "dicom/DicomObjects.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcvrui.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A store with a printed report of study 7 and a link from the store to a file beside it.
struct Store
{
    QTemporaryDir dir;
    QString root;
    Store()
    {
        root = dir.path() + QStringLiteral("/Image");
        const QString study = root + QStringLiteral("/20240101/S0000007");
        QDir().mkpath(study);
        QDir().mkpath(dir.path() + QStringLiteral("/outside"));
        for (const QString& f : QStringList{study + QStringLiteral("/report-20240101.pdf"),
                                 dir.path() + QStringLiteral("/outside/report-x.pdf")}) {
            QFile file(f);
            if (!file.open(QIODevice::WriteOnly))
                fuzzFailed("the store is made", __FILE__, __LINE__);
        }
        QFile::link(dir.path() + QStringLiteral("/outside/report-x.pdf"),
                    study + QStringLiteral("/report-link.pdf"));
    }
};

} // namespace

// Any bytes as a row of usws_dicom_queue read back by the sender: the columns one a line
// ("@STORE@" stands for the store of a workspace made for the run). The row reads into an
// entry whose state is one the queue knows; a row the sender would send names a still or a
// clip by its picture's row with its own class, or a printed report of its own study inside
// the store (never a file outside it, also not through a link), and carries a UID DCMTK
// accepts as one.
int fuzzDicomQueueRow(const uint8_t* data, size_t size)
{
    static Store store;
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    bytes.replace("@STORE@", store.root.toUtf8());
    QVariantList columns;
    for (const QByteArray& field : bytes.split('\n')) {
        const QString text = QString::fromUtf8(field);
        // Numbers come as numbers, as the database gives them; anything else as text.
        bool number = false;
        const qlonglong n = text.toLongLong(&number);
        columns << (number ? QVariant(n) : QVariant(text));
    }
    const ArchiveQueue::Entry e = ArchiveQueue::fromRow(columns);
    FUZZ_ASSERT(int(e.state) >= 0 && int(e.state) <= int(ArchiveQueue::State::Unconfirmed));
    FUZZ_ASSERT(!ArchiveQueue::stateText(e.state).isEmpty());
    FUZZ_ASSERT(e.attempts >= 0);
    (void)ArchiveQueue::backoffSeconds(e.attempts);
    if (ArchiveQueue::isUid(e.sopInstanceUid))
        FUZZ_ASSERT(DcmUniqueIdentifier::checkStringValue(e.sopInstanceUid.toStdString().c_str(), "1").good());
    if (!ArchiveQueue::refusal(e, store.root).isEmpty())
        return 0;
    FUZZ_ASSERT(ArchiveQueue::isUid(e.sopInstanceUid) && e.studyKey > 0);
    if (e.kind == QLatin1String("report")) {
        FUZZ_ASSERT(e.imageKey == 0 && e.sopClassUid == QLatin1String(DicomObjects::EncapsulatedPdf));
        const QString real = QFileInfo(e.path).exists() ? QFileInfo(e.path).canonicalFilePath()
                                                         : QDir::cleanPath(e.path);
        FUZZ_ASSERT(real.startsWith(QFileInfo(store.root).canonicalFilePath() + u'/') ||
                    real.startsWith(store.root + u'/'));
        FUZZ_ASSERT(!real.contains(QLatin1String("/outside/")));
    } else {
        FUZZ_ASSERT(e.kind == QLatin1String("still") || e.kind == QLatin1String("clip"));
        FUZZ_ASSERT(e.imageKey > 0);
    }
    return 0;
}
