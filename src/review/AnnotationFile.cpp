/*
 * Converts annotation records to and from their fixed 72-byte little-endian layout, and loads and
 * saves whole annotation files. decode slices the bytes into records at fixed offsets. encode
 * writes the same offsets back, leaving every byte it does not fill as zero. load checks the size
 * limit and reports a trailing partial record. save writes through QSaveFile. Text travels as GBK
 * bytes after a one-byte length, capped at MaxTextBytes.
 */
#include "review/AnnotationFile.h"

#include "common/GbkText.h"
#include "common/Workspace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

QString AnnotationRecord::text() const
{
    return GbkText::decode(Text);
}

void AnnotationRecord::setText(const QString& text)
{
    // Whole characters only: half of a double-byte character would read back as garbage.
    int chars = 0, bytes = 0;
    // With 19 ASCII characters followed by a Chinese one, the Chinese character would bring the
    // total to 21 bytes, so only the 19 bytes are kept.
    for (; chars < text.size(); ++chars) {
        const int w = GbkText::encode(text.mid(chars, 1)).size();
        if (bytes + w > MaxTextBytes)
            break;
        bytes += w;
    }
    Text = GbkText::encode(text.left(chars)).left(MaxTextBytes);
}

QString AnnotationFile::pathFor(const QString& appPath, const QString& picturePath)
{
    return Workspace(appPath).annotationFile(picturePath);
}

QList<AnnotationRecord> AnnotationFile::decode(const QByteArray& bytes)
{
    QList<AnnotationRecord> records;
    // Integer division drops a trailing partial record: 150 bytes give 2 records and the last 6
    // bytes are ignored.
    const qsizetype count = bytes.size() / RecordSize;
    records.reserve(count);
    const auto* base = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < count; ++i) {
        const uchar* p = base + i * RecordSize;
        AnnotationRecord r;
        r.Kind = qFromLittleEndian<qint32>(p + 0);
        r.X = qFromLittleEndian<qint32>(p + 4);
        r.Y = qFromLittleEndian<qint32>(p + 8);
        r.Width = qFromLittleEndian<qint32>(p + 12);
        r.Height = qFromLittleEndian<qint32>(p + 16);
        // Zoom is copied bit for bit as an IEEE double from bytes 24 to 31. Bytes 20 to 23 and 32
        // to 38 are not read, and encode writes them as zero.
        const quint64 zoomBits = qFromLittleEndian<quint64>(p + 24);
        std::memcpy(&r.Zoom, &zoomBits, sizeof r.Zoom);
        r.Deleted = p[39] != 0;
        // A length byte beyond the field is read as the whole field.
        const int length = qMin<int>(p[40], AnnotationRecord::MaxTextBytes);
        // The text can fill bytes 41 through 60; FontSize follows at 64.
        r.Text = QByteArray(reinterpret_cast<const char*>(p + 41), length);
        r.FontSize = qFromLittleEndian<qint32>(p + 64);
        records.append(r);
    }
    return records;
}

QByteArray AnnotationFile::encode(const QList<AnnotationRecord>& records)
{
    QByteArray out;
    for (const AnnotationRecord& r : records) {
        // Deleted records are dropped here, so saving a list removes them from the file for good.
        if (r.Deleted)
            continue;
        uchar p[RecordSize] = {};
        qToLittleEndian<qint32>(r.Kind, p + 0);
        qToLittleEndian<qint32>(r.X, p + 4);
        qToLittleEndian<qint32>(r.Y, p + 8);
        qToLittleEndian<qint32>(r.Width, p + 12);
        qToLittleEndian<qint32>(r.Height, p + 16);
        quint64 zoomBits = 0;
        std::memcpy(&zoomBits, &r.Zoom, sizeof zoomBits);
        qToLittleEndian<quint64>(zoomBits, p + 24);
        const QByteArray text = r.Text.left(AnnotationRecord::MaxTextBytes);
        // The length is at most MaxTextBytes (20), so it always fits in the single length byte.
        p[40] = uchar(text.size());
        std::memcpy(p + 41, text.constData(), size_t(text.size()));
        qToLittleEndian<qint32>(r.FontSize, p + 64);
        out.append(reinterpret_cast<const char*>(p), RecordSize);
    }
    return out;
}

QList<AnnotationRecord> AnnotationFile::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return {};
    // The size is checked before reading, so an oversized file is refused without being loaded
    // into memory.
    if (file.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("标注文件过大，未读取：") + QFileInfo(path).fileName();
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("标注文件无法读取：") + QFileInfo(path).fileName();
        return {};
    }
    // Reading at most MaxFileSize also caps a file that grew after the size check.
    const QByteArray bytes = file.read(MaxFileSize);
    // A partial record only sets the message; the whole records before it are still decoded and
    // returned.
    if (error && bytes.size() % RecordSize != 0)
        *error = QStringLiteral("标注文件长度不是整数条记录，末尾不完整的部分已忽略：") +
                 QFileInfo(path).fileName();
    return decode(bytes);
}

bool AnnotationFile::save(const QString& path, const QList<AnnotationRecord>& records)
{
    // The folder is created first because QSaveFile cannot open a file in a missing directory.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encode(records);
    // A short write is cancelled, so the existing file stays as it was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
