#include "review/DicomScan.h"

#include <QtEndian>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

constexpr quint32 Undefined = 0xFFFFFFFFu;
constexpr quint16 ItemGroup = 0xFFFE;
constexpr quint16 Item = 0xE000, ItemEnd = 0xE00D, SequenceEnd = 0xE0DD;

struct Syntax
{
    bool implicit = false;
    bool big = false;
};

// The value representations a file may name; anything else is refused rather than guessed.
bool knownVr(const uchar* vr)
{
    static constexpr std::array<const char*, 34> known = {
        "AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
        "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
        "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    for (const char* k : known)
        if (vr[0] == uchar(k[0]) && vr[1] == uchar(k[1]))
            return true;
    return false;
}

// Explicit VRs whose length field has four bytes after two reserved ones.
bool longVr(const uchar* vr)
{
    static constexpr std::array<const char*, 13> longs = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                          "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* k : longs)
        if (vr[0] == uchar(k[0]) && vr[1] == uchar(k[1]))
            return true;
    return false;
}

bool isVr(const uchar* vr, const char* name)
{
    return vr[0] == uchar(name[0]) && vr[1] == uchar(name[1]);
}

// DCMTK's JPEG decoder first looks for the frame header by walking the fragment's markers;
// a TEM marker (FF01) met before it stops that walk from moving on, forever. The same walk,
// told where it would stop: false where DCMTK's would not end.
bool jpegMarkerWalkEnds(const uchar* p, quint32 length)
{
    quint32 at = 0;
    while (at + 4 < length) {
        const quint16 marker = quint16(p[at] << 8 | p[at + 1]);
        const quint16 segment = quint16(p[at + 2] << 8 | p[at + 3]);
        if (marker == 0xFF01)
            return false;
        if ((marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 &&
             marker != 0xFFCC))
            return true; // a frame header: the walk ends here
        if ((marker >= 0xFFD0 && marker <= 0xFFD9) ||
            (p[at] == 0xFF && p[at + 1] > 2 && p[at + 1] <= 0xBF))
            at += 2;
        else if (marker >= 0xFFC4 && marker != 0xFFFF)
            at += quint32(segment) + 2;
        else
            return true; // no marker: the walk gives up
    }
    return true;
}

class Walk
{
public:
    // headOnly: the bytes are the file's beginning; the walk ends well after Number of Frames.
    Walk(QByteArrayView file, bool headOnly)
        : m_p(reinterpret_cast<const uchar*>(file.data())), m_size(file.size()), m_headOnly(headOnly)
    {
    }

    QString run();
    // Number of Frames of the top-level data set, 1 without it.
    int frames() const { return m_frames; }

private:
    enum class Kind
    {
        Elements, // a data set or an item's content
        Items,    // a sequence: items and its delimiter only
        Fragments // encapsulated pixel data: items of bytes and the delimiter
    };
    struct Frame
    {
        Kind kind;
        qint64 end;   // -1: undefined length, closed by a delimiter
        qint64 limit; // what the innermost defined length around it allows
        Syntax syntax;
        qint64 start = 0; // where its content begins
    };

    quint16 u16(qint64 at, bool big) const
    {
        return big ? qFromBigEndian<quint16>(m_p + at) : qFromLittleEndian<quint16>(m_p + at);
    }
    quint32 u32(qint64 at, bool big) const
    {
        return big ? qFromBigEndian<quint32>(m_p + at) : qFromLittleEndian<quint32>(m_p + at);
    }
    QString meta(qint64* datasetStart, Syntax* syntax);
    bool startsWithItem(qint64 at, qint64 length, bool big) const
    {
        return length >= 8 && u16(at, big) == ItemGroup && u16(at + 2, big) == Item;
    }

    const uchar* m_p;
    qint64 m_size;
    bool m_headOnly;
    int m_frames = 1;
    bool m_jpeg = false; // DCMTK's JPEG decoder reads the fragments
};

const QString Truncated = QStringLiteral("文件不完整：有元素超出了文件或它所在的序列。");

QString Walk::meta(qint64* datasetStart, Syntax* syntax)
{
    if (m_size < 132 || std::memcmp(m_p + 128, "DICM", 4) != 0)
        return QStringLiteral("不是 DICOM 文件（没有 DICM 文件头）。");
    // The file meta information: explicit VR little endian, group 0002 only.
    qint64 pos = 132;
    qint64 groupEnd = -1;
    QByteArray uid;
    while (pos + 8 <= m_size && u16(pos, false) == 0x0002) {
        const quint16 element = u16(pos + 2, false);
        const uchar* vr = m_p + pos + 4;
        if (!knownVr(vr) || isVr(vr, "SQ"))
            return QStringLiteral("文件头信息无效。");
        qint64 header = 8;
        quint32 length = u16(pos + 6, false);
        if (longVr(vr)) {
            if (pos + 12 > m_size)
                return Truncated;
            header = 12;
            length = u32(pos + 8, false);
        }
        if (length == Undefined || pos + header + length > m_size)
            return Truncated;
        const qint64 value = pos + header;
        if (element == 0x0000 && length == 4)
            groupEnd = value + 4 + u32(value, false);
        if (element == 0x0010)
            uid = QByteArray(reinterpret_cast<const char*>(m_p + value), qsizetype(length));
        pos = value + length;
    }
    if (groupEnd >= 0 && groupEnd != pos)
        return QStringLiteral("文件头信息的长度与内容不符。");
    while (!uid.isEmpty() && (uid.endsWith('\0') || uid.endsWith(' ')))
        uid.chop(1);
    if (uid.isEmpty())
        return QStringLiteral("文件头信息没有写明传输语法。");
    const DcmXfer xfer(uid.constData());
    if (xfer.getXfer() == EXS_Unknown)
        return QStringLiteral("不支持的传输语法（%1）。").arg(QString::fromLatin1(uid));
    if (xfer.getStreamCompression() != ESC_none)
        return QStringLiteral("不支持压缩的数据集（%1）。").arg(QString::fromLatin1(uid));
    m_jpeg = xfer.getXfer() == EXS_JPEGProcess1 || xfer.getXfer() == EXS_JPEGProcess2_4 ||
             xfer.getXfer() == EXS_JPEGProcess14 || xfer.getXfer() == EXS_JPEGProcess14SV1;
    syntax->implicit = xfer.isImplicitVR();
    syntax->big = xfer.isBigEndian();
    *datasetStart = pos;
    return {};
}

QString Walk::run()
{
    qint64 pos = 0;
    Syntax top;
    if (QString why = meta(&pos, &top); !why.isEmpty())
        return why;
    std::vector<Frame> stack{{Kind::Elements, m_size, m_size, top}};
    int depth = 0;
    qint64 count = 0;
    auto push = [&](Kind kind, qint64 end, Syntax syntax) -> bool {
        if (kind == Kind::Items && ++depth > DicomScan::MaxDepth)
            return false;
        stack.push_back({kind, end, end >= 0 ? end : stack.back().limit, syntax, pos});
        return true;
    };
    auto pop = [&] {
        if (stack.back().kind == Kind::Items)
            --depth;
        stack.pop_back();
    };
    const QString tooDeep = QStringLiteral("文件的序列嵌套超过 %1 层，不是正常的图像文件。")
                                .arg(DicomScan::MaxDepth);
    while (!stack.empty()) {
        const Frame f = stack.back();
        if (f.end >= 0 && pos == f.end) {
            pop();
            continue;
        }
        if (pos + 8 > f.limit)
            return Truncated;
        if (++count > DicomScan::MaxElements)
            return QStringLiteral("文件的元素超过 %1 个，不是正常的图像文件。")
                .arg(DicomScan::MaxElements);
        const bool big = f.syntax.big;
        const quint16 group = u16(pos, big), element = u16(pos + 2, big);
        if (group == ItemGroup) {
            const quint32 length = u32(pos + 4, big);
            pos += 8;
            if (element == Item && f.kind == Kind::Items) {
                if (length == Undefined) {
                    stack.push_back({Kind::Elements, -1, f.limit, f.syntax});
                    continue;
                }
                if (pos + length > f.limit)
                    return Truncated;
                stack.push_back({Kind::Elements, pos + length, pos + length, f.syntax});
                continue;
            }
            if (element == Item && f.kind == Kind::Fragments) {
                if (length == Undefined || pos + length > f.limit)
                    return Truncated;
                // The first item is the offset table, which no decoder walks.
                if (m_jpeg && pos - 8 != f.start && !jpegMarkerWalkEnds(m_p + pos, length))
                    return QStringLiteral("压缩的像素数据损坏（JPEG 标记无效）。");
                pos += length;
                continue;
            }
            if ((element == ItemEnd && f.kind == Kind::Elements && stack.size() > 1) ||
                (element == SequenceEnd && f.kind != Kind::Elements)) {
                if (f.end >= 0)
                    return QStringLiteral("文件的结构无效：定长的项目中出现结束标记。");
                pop();
                continue;
            }
            return QStringLiteral("文件的结构无效：项目标记出现在不该出现的位置。");
        }
        if (f.kind != Kind::Elements)
            return QStringLiteral("文件的结构无效：序列中出现了项目以外的内容。");
        const uchar* vr = nullptr;
        qint64 header = 8;
        quint32 length;
        if (f.syntax.implicit) {
            length = u32(pos + 4, big);
        } else {
            vr = m_p + pos + 4;
            if (!knownVr(vr))
                return QStringLiteral("文件中有无法识别的值类型。");
            if (longVr(vr)) {
                if (pos + 12 > f.limit)
                    return Truncated;
                header = 12;
                length = u32(pos + 8, big);
            } else {
                length = u16(pos + 6, big);
            }
        }
        pos += header;
        if (stack.size() == 1 && group == 0x0028 && element == 0x0008 && length != Undefined &&
            pos + length <= f.limit) {
            bool ok;
            const int n = QByteArray(reinterpret_cast<const char*>(m_p + pos), qsizetype(length))
                              .trimmed()
                              .toInt(&ok);
            m_frames = ok && n > 1 ? n : 1;
        }
        if (m_headOnly && stack.size() == 1 && (group > 0x0028 || (group == 0x0028 && element > 0x0008)))
            return {};
        const bool pixelData = group == 0x7FE0 && element == 0x0010;
        if (length == Undefined) {
            bool ok;
            if (pixelData && (!vr || isVr(vr, "OB") || isVr(vr, "OW")))
                ok = push(Kind::Fragments, -1, f.syntax);
            else if (!vr || isVr(vr, "SQ"))
                ok = push(Kind::Items, -1, f.syntax);
            else if (isVr(vr, "UN")) // its content is implicit VR little endian
                ok = push(Kind::Items, -1, Syntax{true, false});
            else
                return QStringLiteral("文件的结构无效：长度未定的元素不是序列。");
            if (!ok)
                return tooDeep;
            continue;
        }
        if (pos + length > f.limit)
            return Truncated;
        // Implicit VR gives no type: whatever starts with an item is walked as a sequence,
        // as DCMTK would read one its dictionary calls a sequence.
        if ((vr && isVr(vr, "SQ")) || (!vr && startsWithItem(pos, length, big))) {
            if (!push(Kind::Items, pos + length, f.syntax))
                return tooDeep;
            continue;
        }
        pos += length;
    }
    return {};
}

} // namespace

QString DicomScan::check(QByteArrayView file)
{
    return Walk(file, false).run();
}

int DicomScan::frameCount(QByteArrayView head)
{
    Walk walk(head, true);
    const QString why = walk.run();
    // A head cut short inside the data set still tells what it saw before the cut.
    return why.isEmpty() || why == Truncated ? walk.frames() : 0;
}
