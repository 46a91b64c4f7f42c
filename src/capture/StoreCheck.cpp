/*
 * Holds the image store on disk against the images rows, and the upload queue file against the
 * files it names. run loads volumes and rows into a table keyed by "folder/name", then walks the
 * store tree: it marks rows as seen and collects stale temporaries and files without rows. Rows
 * left unseen are looked up on the image server one folder at a time. With repair it then removes
 * temporaries, reattaches or moves orphans, deletes rows of gone studies and rewrites the queue.
 * Start-up clean-up goes through removeStale, which relies on the StoreFile lock so that a
 * temporary a live writer holds is never touched.
 */
#include "capture/StoreCheck.h"

#include "capture/ImageStore.h"
#include "capture/StoreFile.h"
#include "common/Workspace.h"
#include "data/Database.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSqlQuery>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns 0 when stat fails, leaving *links as the caller set it.
ino_t inodeOf(const QString& path, nlink_t* links = nullptr)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    if (links)
        *links = st.st_nlink;
    return st.st_ino;
}

// Rows may hold image_path in either separator form, so rowExists asks for both.
QString windowsFolder(const QString& folder)
{
    QString f = folder;
    f.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return f;
}

// Printed reports are kept beside a study's pictures without a row of their own.
bool isPrintedReport(const QString& name)
{
    return name.startsWith(QLatin1String("report-")) && name.endsWith(QLatin1String(".pdf"));
}

// Only these suffixes, in any case, are given a row back by a repair.
bool isPicture(const QString& name)
{
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                      QStringLiteral("bmp"), QStringLiteral("png"),
                                      QStringLiteral("avi"), QStringLiteral("dcm")};
    return suffixes.contains(QFileInfo(name).suffix().toLower());
}

// Assumes four bytes exist at `at`; every caller checks head.size() first.
quint32 littleEndian32(const QByteArray& b, int at)
{
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}

} // namespace

StoreCheck::StoreCheck(const Database& db, const ImageStore& store, const Workspace& ws)
    : m_db(db), m_store(store), m_ws(ws)
{
}

QString StoreCheck::queueFile() const
{
    return m_ws.file(QStringLiteral("data/upload-queue.txt"));
}

bool StoreCheck::isComplete(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The size is taken before reading, since every format check below compares against the whole
    // file.
    const qint64 size = f.size();
    const QByteArray head = f.read(16);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) {
        if (size < 4 || !head.startsWith("\xFF\xD8"))
            return false;
        // Some encoders pad after the end marker; a few bytes of it are allowed.
        f.seek(qMax<qint64>(0, size - 64));
        // For a 1000-byte file the tail read starts at byte 936; the end marker must fall within
        // those last 64 bytes.
        return f.read(64).contains("\xFF\xD9");
    }
    if (suffix == QLatin1String("bmp"))
        return head.size() >= 6 && head.startsWith("BM") && littleEndian32(head, 2) <= size;
    if (suffix == QLatin1String("avi"))
        return head.size() >= 12 && head.startsWith("RIFF") &&
               qint64(littleEndian32(head, 4)) + 8 <= size;
    if (suffix == QLatin1String("png")) {
        f.seek(qMax<qint64>(0, size - 12));
        // The IEND chunk (length, type, CRC) fills exactly the last 12 bytes of a whole PNG.
        return f.read(12).contains("IEND");
    }
    // Unknown suffixes, dcm included, are never reported as truncated.
    return true;
}

bool StoreCheck::rowExists(const QString& folder, const QString& name) const
{
    return m_db.scalar(QStringLiteral("select count(*) from images where image_name = ? and "
                                      "(image_path = ? or image_path = ?)"),
                       {name, windowsFolder(folder), folder})
               .toInt() > 0;
}

// Removes an abandoned temporary file and, when its row was never committed, the final name
// linked to it. The file stays locked meanwhile, and the row is looked up in the database
// only then: a row committed a moment ago by a writer killed before it could drop its
// temporary name keeps its file.
bool StoreCheck::removeStale(const QString& tempPath) const
{
    const StoreFile::StaleLock lock(tempPath);
    if (!lock.isStale())
        return false;
    const QFileInfo temp(tempPath);
    const QString dir = temp.path();
    const QString folder = QDir(m_store.imageRoot()).relativeFilePath(dir);
    nlink_t links = 0;
    const ino_t inode = inodeOf(tempPath, &links);
    // More than one link means the writer had already linked its final name; the loop finds that
    // twin by inode.
    if (inode != 0 && links > 1) {
        const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            const QString path = dir + QLatin1Char('/') + name;
            if (path == tempPath || inodeOf(path) != inode)
                continue;
            // Linked but its row never committed: the capture did not happen.
            if (!rowExists(folder, name))
                QFile::remove(path);
        }
    }
    // The temporary goes only after its twins are settled, and the folder is synced so the
    // removals survive a crash.
    const bool removed = QFile::remove(tempPath);
    StoreFile::syncFolder(dir);
    return removed;
}

int StoreCheck::removeStaleTemporaries(const QDate& today, int days) const
{
    const QString root = m_store.imageRoot();
    if (root.isEmpty())
        return 0;
    // Only folders named by eight digits are date folders; others are never scanned.
    static const QRegularExpression dateName(QStringLiteral("^\\d{8}$"));
    QStringList dates = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    dates.removeIf([](const QString& d) { return !dateName.match(d).hasMatch(); });
    // yyyyMMdd names sort by date, so plain string comparison selects the recent ones.
    const QString from = today.addDays(-days).toString(QStringLiteral("yyyyMMdd"));
    QStringList recent;
    for (qsizetype i = 0; i < dates.size(); ++i)
        if (dates.at(i) >= from || i >= dates.size() - 3)
            recent << dates.at(i);
    int removed = 0;
    for (const QString& date : recent) {
        // Hidden is needed because temporary names begin with a dot.
        QDirIterator it(root + QLatin1Char('/') + date, {QStringLiteral(".usws-*.tmp")},
                        QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (removeStale(path))
                ++removed;
        }
    }
    return removed;
}

namespace {

// Converts backslashes and drops trailing slashes, keeping a lone "/", so that a volume path can
// be compared with imageRoot.
QString normalRoot(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

bool StoreCheck::moveToLostFound(const QString& path, QString* target) const
{
    const QFileInfo info(path);
    const QString folder = QDir(m_store.imageRoot()).relativeFilePath(info.path());
    const QString lostFound = m_ws.file(QStringLiteral("data/lost+found"));
    QString to = lostFound + QLatin1Char('/') + folder + QLatin1Char('/') + info.fileName();
    QDir().mkpath(QFileInfo(to).path());
    // Collisions get a counter: "I30000012.jpg" becomes "I30000012~1.jpg", then "~2", until the
    // name is free.
    for (int n = 1; QFileInfo::exists(to); ++n)
        to = lostFound + QLatin1Char('/') + folder + QLatin1Char('/') + info.completeBaseName() +
             QStringLiteral("~%1.").arg(n) + info.suffix();
    *target = to;
    if (QFile::rename(path, to))
        return true;
    // rename fails across file systems; the copy-then-remove fallback covers a lost+found on
    // another disk.
    if (QFile::copy(path, to)) {
        QFile::remove(path);
        return true;
    }
    return false;
}

StoreCheck::Report StoreCheck::run(bool repair) const
{
    Report r;
    const QString root = m_store.imageRoot();
    struct Row
    {
        qint64 key;
        QString imagePath;
        QString name;
        bool local;     // kept on this workstation's disk
        bool studyGone; // its study no longer exists
        bool seen = false;
        QString localPath; // where this disk would hold it
    };
    // Which volumes are this workstation's disk: its own row, and any row naming the same
    // folder (a store all rooms share). Rows of no known volume are taken as local.
    QSet<int> otherVolumes;
    // A single store skips the volume table, so every row counts as local.
    if (!m_store.isSingle()) {
        QSqlQuery v = m_db.query(
            QStringLiteral("select volume_key, volume_imagepath from volume order by volume_key"));
        while (v.next()) {
            const int key = v.value(0).toInt();
            // A volume is foreign only when both its key and its normalised folder differ from
            // this store's.
            if (key != m_store.volumeKey() && normalRoot(v.value(1).toString().trimmed()) != root)
                otherVolumes.insert(key);
        }
    }
    QHash<QString, Row> rows; // "folder/name" in the '/' form
    {
        QSqlQuery q = m_db.query(QStringLiteral(
            "select i.image_key, i.image_name, i.image_path, i.volume_key, s.study_key from "
            "images i left join Study s on s.study_key = i.study_key order by i.image_key"));
        while (q.next()) {
            const QString key = ImageStore::diskFolder(q.value(2).toString()) + QLatin1Char('/') +
                                q.value(1).toString();
            // For duplicate keys QHash::insert keeps the last row read, the one with the highest
            // image_key; a null study_key from the left join marks the study as gone.
            rows.insert(key, {q.value(0).toLongLong(), q.value(2).toString(), q.value(1).toString(),
                              !otherVolumes.contains(q.value(3).toInt()), q.value(4).isNull(),
                              false, root + QLatin1Char('/') + key});
        }
    }

    QStringList temps;
    QStringList orphans;
    if (!root.isEmpty() && QFileInfo(root).isDir()) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            const QString name = info.fileName();
            const QString folder = QDir(root).relativeFilePath(info.path());
            // Temporaries still held belong to running captures and are ignored; only stale ones
            // are listed.
            if (StoreFile::isTempName(name)) {
                if (StoreFile::isStale(path))
                    temps << path;
                continue;
            }
            const auto row = rows.find(folder + QLatin1Char('/') + name);
            if (row != rows.end()) {
                row->seen = true;
                if (!isComplete(path))
                    r.truncated << path;
                continue;
            }
            // Printed reports have no row by design and are never orphans.
            if (isPrintedReport(name))
                continue;
            nlink_t links = 0;
            inodeOf(path, &links);
            if (links > 1)
                continue; // the twin of a temporary file: settled with it
            orphans << path;
        }
    }
    // Pictures not on this disk: this workstation's are lost unless the server has them;
    // other workstations' are looked for on the server, a folder listing per study.
    QMap<QString, QList<const Row*>> remoteFolders; // image_path -> rows to look for
    // Rows of gone studies are only reported here, never looked for on disk or server.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it->studyGone) {
            r.rowsWithoutStudy << it->imagePath + QLatin1Char('\\') + it->name;
            continue;
        }
        if (it->seen)
            continue;
        // With a server configured, even this workstation's unseen rows are asked about, to tell a
        // lost picture from one the server still holds.
        if (m_server || !it->local)
            remoteFolders[it->imagePath].append(&*it);
        else
            r.rowsWithoutFiles << it->localPath;
    }
    if (!remoteFolders.isEmpty() && m_server) {
        FtpClient ftp(*m_server);
        for (auto f = remoteFolders.cbegin(); f != remoteFolders.cend(); ++f) {
            QStringList names;
            // After the first server error no further folder is tried: local rows are listed
            // without files and foreign ones are counted as not checked.
            if (!r.serverError.isEmpty() || !ftp.listFolder(f.key(), &names)) {
                if (r.serverError.isEmpty())
                    r.serverError = ftp.lastError();
                for (const Row* row : f.value())
                    if (row->local)
                        r.rowsWithoutFiles << row->localPath;
                    else
                        ++r.notChecked;
                continue;
            }
            const QSet<QString> there(names.cbegin(), names.cend());
            for (const Row* row : f.value()) {
                const QString server = row->imagePath + QLatin1Char('\\') + row->name;
                // The server listing holds bare names, so a row matches by name within its own
                // folder.
                const bool present = there.contains(row->name);
                if (!row->local) {
                    ++r.checkedOnServer;
                    if (!present)
                        r.missingOnServer << server;
                } else if (present) {
                    r.onServerOnly << server;
                } else {
                    r.rowsWithoutFiles << row->localPath;
                }
            }
        }
    } else if (!remoteFolders.isEmpty()) {
        for (const auto& list : std::as_const(remoteFolders))
            r.notChecked += int(list.size());
        r.serverError = QStringLiteral("没有设置图像服务器");
    }
    r.rowsWithoutFiles.sort();
    r.missingOnServer.sort();
    r.onServerOnly.sort();
    r.rowsWithoutStudy.sort();
    // Kept before a repair so that a report without repair still lists them; a repair clears them
    // once removed.
    r.staleTemps = temps;

    QStringList queueLines;
    {
        QFile f(queueFile());
        if (f.open(QIODevice::ReadOnly)) {
            while (!f.atEnd()) {
                const QString line = QString::fromUtf8(f.readLine()).trimmed();
                const qsizetype tab = line.indexOf(QLatin1Char('\t'));
                // Lines without a tab, or with nothing before it, are skipped; the part before the
                // tab is the server path and the part after it is the local file.
                if (tab <= 0)
                    continue;
                if (QFileInfo::exists(line.mid(tab + 1)))
                    queueLines << line;
                else
                    r.queueGone << line.left(tab);
            }
        }
    }

    if (!repair) {
        r.filesWithoutRows = orphans;
        return r;
    }

    // removeStale rechecks under the lock, so a temporary whose writer took it back in the
    // meantime stays.
    for (const QString& t : std::as_const(temps))
        if (removeStale(t))
            ++r.removedTemps;
    r.staleTemps.clear();

    // "yyyyMMdd/S0000123" yields study 123; any other folder yields 0, which never names a study.
    static const QRegularExpression studyFolder(QStringLiteral("^(\\d{8})/S(\\d+)$"));
    for (const QString& path : std::as_const(orphans)) {
        const QFileInfo info(path);
        const QString folder = QDir(root).relativeFilePath(info.path());
        const QRegularExpressionMatch m = studyFolder.match(folder);
        const qint64 study = m.hasMatch() ? m.captured(2).toLongLong() : 0;
        const bool studyExists =
            study > 0 &&
            m_db.scalar(QStringLiteral("select count(*) from Study where study_key = ?"), {study})
                    .toInt() > 0;
        if (studyExists && isPicture(info.fileName())) {
            // The type is the suffix cut to three letters in upper case: "jpg" gives "JPG".
            m_store.insertRow(study, info.fileName(), windowsFolder(folder),
                              info.suffix().left(3).toUpper());
            r.reattached << path;
            continue;
        }
        QString target;
        if (moveToLostFound(path, &target))
            r.movedToLostFound << target;
        else
            r.filesWithoutRows << path;
    }

    // Rows of studies gone: the row goes first (a kill in between leaves a file without a
    // row, which the next check moves), the file, when on this disk, to lost+found.
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!it->studyGone)
            continue;
        m_store.deleteRow(it->key);
        ++r.removedRowsWithoutStudy;
        const QString& path = it->localPath;
        QString target;
        // A row whose file was never on this disk needs only its row deleted.
        if (!QFileInfo::exists(path))
            continue;
        if (moveToLostFound(path, &target))
            r.movedToLostFound << target;
        else
            r.filesWithoutRows << path;
    }
    r.rowsWithoutStudy.clear();

    // The queue is rewritten only when entries were dropped; QSaveFile replaces it whole, and an
    // emptied queue loses its file.
    if (!r.queueGone.isEmpty()) {
        if (queueLines.isEmpty()) {
            QFile::remove(queueFile());
        } else {
            QSaveFile f(queueFile());
            if (f.open(QIODevice::WriteOnly)) {
                for (const QString& line : std::as_const(queueLines))
                    f.write((line + QLatin1Char('\n')).toUtf8());
                f.commit();
            }
        }
        r.removedQueueEntries = int(r.queueGone.size());
        r.queueGone.clear();
    }
    return r;
}
