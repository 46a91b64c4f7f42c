#include "common/IniFile.h"

#include "common/GbkText.h"
#include "common/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>

#include <limits>
#include <memory>

#include <sys/stat.h>

namespace {

// A file as its lines: the bytes of each line as they are on disk (without its end), the
// line's text, and the separator after it. A write changes the bytes of its own line only.
struct Lines
{
    QList<QByteArray> raw;
    QStringList lines;
    QList<QByteArray> ends;
    QByteArray eol = QByteArrayLiteral("\r\n");
    bool utf8 = false;
};

// Valid UTF-8 whose characters beyond ASCII are mostly Chinese: a file saved by an editor of
// this system. GBK bytes can form valid UTF-8 by chance ("值" is D6 B5), but then as letters
// of other scripts, not as Chinese.
bool looksUtf8(const QByteArray& bytes, QString* decoded)
{
    bool wide = false;
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            wide = true;
            break;
        }
    if (!wide)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    *decoded = text;
    qsizetype beyondAscii = 0;
    qsizetype chinese = 0;
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            continue;
        ++beyondAscii;
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF) ||
            (u >= 0x2000 && u <= 0x206F))
            ++chinese;
    }
    return chinese * 2 > beyondAscii;
}

Lines parse(const QByteArray& bytes)
{
    Lines result;
    if (bytes.isEmpty())
        return result;
    if (!bytes.contains("\r\n") && bytes.contains('\n'))
        result.eol = QByteArrayLiteral("\n");
    QString utf8Text;
    result.utf8 = looksUtf8(bytes, &utf8Text);
    // Line ends: CR LF, LF, or a lone CR. A line end never lies inside a GBK or UTF-8
    // character, so the text splits exactly as the bytes do.
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (c != '\n' && c != '\r')
            continue;
        const qsizetype endLength =
            c == '\r' && i + 1 < bytes.size() && bytes.at(i + 1) == '\n' ? 2 : 1;
        result.raw << bytes.mid(from, i - from);
        result.ends << bytes.mid(i, endLength);
        i += endLength - 1;
        from = i + 1;
    }
    if (from < bytes.size()) {
        result.raw << bytes.mid(from);
        result.ends << QByteArray();
    }
    QString text = result.utf8 ? utf8Text : GbkText::decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.lines = text.split(QLatin1Char('\n'));
    if (result.ends.isEmpty() || !result.ends.last().isEmpty())
        result.lines.removeLast(); // the empty text after the last line end
    if (result.lines.size() != result.raw.size()) {
        // A damaged byte took a line end with it: decode line by line instead.
        result.lines.clear();
        for (const QByteArray& line : std::as_const(result.raw))
            result.lines << (result.utf8 ? QString::fromUtf8(line) : GbkText::decode(line));
    }
    return result;
}

QByteArray join(const Lines& file)
{
    QByteArray out;
    for (qsizetype i = 0; i < file.raw.size(); ++i)
        out += file.raw.at(i) + (file.ends.at(i).isEmpty() ? file.eol : file.ends.at(i));
    return out;
}

// The section name of a "[name]" line, or a null string for any other line.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return {};
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return {};
    return t.mid(1, close - 1).trimmed();
}

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#'));
}

bool keyOf(const QString& line, QString& key, QString& value)
{
    if (isComment(line))
        return false;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    key = line.left(eq).trimmed();
    value = line.mid(eq + 1).trimmed();
    return !key.isEmpty();
}

bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Keeps the file line-oriented: a value never spans lines.
QString oneLine(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

// Values by "section\x1fkey" in lower case; the first of a name counts, as a search from the
// top finds it.
using Values = QHash<QString, QString>;

QString valueKey(const QString& section, const QString& key)
{
    return section.toLower() + QChar(0x1f) + key.toLower();
}

Values valuesOf(const Lines& file)
{
    Values values;
    QString section;
    bool inSection = false;
    for (const QString& line : file.lines) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            section = s;
            inSection = true;
            continue;
        }
        QString k, v;
        if (!inSection || !keyOf(line, k, v))
            continue;
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        const QString name = valueKey(section, k);
        if (!values.contains(name))
            values.insert(name, v);
    }
    return values;
}

// What a file held when it was last read, kept while its size, time and inode stay the
// same: a file of many keys is parsed once, not once per key, and another program's write
// is seen at the next read.
struct Snapshot
{
    QByteArray identity;
    bool tooLarge = false;
    bool utf8 = false;
    Values values;
};

QByteArray identityOf(const QString& path, qint64* size)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    *size = st.st_size;
    return QByteArray::number(qulonglong(st.st_dev)) + ':' +
           QByteArray::number(qulonglong(st.st_ino)) + ':' +
           QByteArray::number(qlonglong(st.st_size)) + ':' +
           QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

QMutex snapshotsLock;
QHash<QString, std::shared_ptr<const Snapshot>> snapshots;

std::shared_ptr<const Snapshot> snapshotOf(const QString& path)
{
    qint64 size = 0;
    const QByteArray identity = identityOf(path, &size);
    {
        QMutexLocker lock(&snapshotsLock);
        const auto it = snapshots.constFind(path);
        if (it != snapshots.constEnd() && !identity.isEmpty() && (*it)->identity == identity)
            return *it;
    }
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->identity = identity;
    if (size > IniFile::MaxFileSize) {
        snapshot->tooLarge = true;
    } else if (!identity.isEmpty()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const Lines file = parse(f.read(IniFile::MaxFileSize + 1));
            snapshot->utf8 = file.utf8;
            snapshot->values = valuesOf(file);
        }
    }
    QMutexLocker lock(&snapshotsLock);
    snapshots.insert(path, snapshot);
    return snapshot;
}

void forget(const QString& path)
{
    QMutexLocker lock(&snapshotsLock);
    snapshots.remove(path);
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::lookup(const QString& section, const QString& key, QString& value) const
{
    const auto snapshot = snapshotOf(m_path);
    const auto it = snapshot->values.constFind(valueKey(section, key));
    if (it == snapshot->values.constEnd())
        return false;
    value = *it;
    return true;
}

QString IniFile::tooLargeMessage() const
{
    return QStringLiteral("配置文件 %1 过大（超过 %2 MB），不像是本工作站的配置文件，没有读取它。"
                          "请检查该文件，或换回它的备份后再启动。")
        .arg(m_path)
        .arg(MaxFileSize / (1024 * 1024));
}

bool IniFile::tooLarge() const
{
    return snapshotOf(m_path)->tooLarge;
}

bool IniFile::savedAsUtf8() const
{
    return snapshotOf(m_path)->utf8;
}

bool IniFile::saveAsGbk()
{
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const Lines file = parse(f.readAll());
    f.close();
    const QString text = file.lines.join(QLatin1Char('\n'));
    if (!file.utf8 || !GbkText::unencodable(text).isEmpty())
        return false;
    QByteArray bytes;
    for (qsizetype i = 0; i < file.lines.size(); ++i)
        bytes += GbkText::encode(file.lines.at(i)) +
                 (file.ends.at(i).isEmpty() ? file.eol : file.ends.at(i));
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
        !out.setPermissions(PrivateFiles::permissionsIn(QFileInfo(m_path).absolutePath())) ||
        !out.commit()) {
        m_error = QStringLiteral("无法写入 %1：%2").arg(m_path, out.errorString());
        return false;
    }
    forget(m_path);
    return true;
}

bool IniFile::lookupIn(const QByteArray& bytes, const QString& section, const QString& key,
                       QString& value)
{
    const Values values = valuesOf(parse(bytes));
    const auto it = values.constFind(valueKey(section, key));
    if (it == values.constEnd())
        return false;
    value = *it;
    return true;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    QString value;
    if (!lookup(section, key, value))
        value = def;
    return value.left(MaxStringLength);
}

bool IniFile::parseInteger(const QString& text, int& value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    qlonglong v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        v = t.mid(1).toLongLong(&ok, 16);
        ok = ok && !t.mid(1).startsWith(QLatin1Char('-')) && !t.mid(1).startsWith(QLatin1Char('+'));
        // "$FFFFFFFF" is -1 as a 32-bit value, as the file's other readers take it.
        if (ok && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL)
            v -= 0x100000000LL;
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        v = t.mid(2).toLongLong(&ok, 16);
        ok = ok && !t.mid(2).startsWith(QLatin1Char('-')) && !t.mid(2).startsWith(QLatin1Char('+'));
        if (ok && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL)
            v -= 0x100000000LL;
    } else {
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t.at(i);
            if (!(c.isDigit() && c.unicode() < 128) && !(i == 0 && (c == u'-' || c == u'+')))
                return false;
        }
        v = t.toLongLong(&ok, 10);
    }
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const
{
    QString text;
    int value = def;
    if (!lookup(section, key, text) || !parseInteger(text, value))
        return def;
    return value;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    m_error.clear();
    // A longer value would be read back cut: it is refused whole instead.
    if (value.size() > MaxStringLength) {
        m_error = QStringLiteral("“%1”的值有 %2 个字符，最多 %3 个，没有保存。请缩短后再保存。")
                      .arg(key)
                      .arg(value.size())
                      .arg(MaxStringLength);
        return false;
    }
    // A "]" ends a section name and a "=" a key name, a line break either (a value's line
    // breaks become blanks below): a name must read back as itself.
    const auto control = [](const QString& t) {
        return std::any_of(t.begin(), t.end(), [](QChar c) { return c.unicode() < 0x20; });
    };
    if (control(section + key) || section.contains(QLatin1Char(']')) ||
        key.contains(QLatin1Char('='))) {
        m_error = QStringLiteral("设置“[%1] %2”无法保存：节名不能有“]”，键名不能有“=”，"
                                 "也不能有换行或其他控制字符。")
                      .arg(section, key);
        return false;
    }
    const QString bad = GbkText::unencodable(section + key + value);
    if (!bad.isEmpty()) {
        m_error =
            QStringLiteral("配置文件以 GBK 保存，无法保存这些字符：%1。请换用其他字符。").arg(bad);
        return false;
    }
    qint64 size = 0;
    identityOf(m_path, &size);
    if (size > MaxFileSize) {
        m_error = QStringLiteral("%1 有 %2 MB，不像是本工作站的配置文件，没有写入。")
                      .arg(m_path)
                      .arg(double(size) / (1024 * 1024), 0, 'f', 1);
        return false;
    }
    QByteArray before;
    {
        QFile f(m_path);
        if (f.exists() && !f.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("无法读取 %1：%2").arg(m_path, f.errorString());
            return false;
        }
        before = f.readAll();
    }
    const QByteArray bytes = withValue(before, section, key, value);
    if (bytes == before)
        return true;
    QSaveFile out(m_path);
    // It holds the database password: readable by its owner only.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() ||
        !out.setPermissions(PrivateFiles::permissionsIn(QFileInfo(m_path).absolutePath())) ||
        !out.commit()) {
        m_error = QStringLiteral("无法写入 %1：%2").arg(m_path, out.errorString());
        return false;
    }
    forget(m_path); // the next read sees this write even within one tick of the clock
    return true;
}

QByteArray IniFile::withValue(const QByteArray& bytes, const QString& section, const QString& key,
                              const QString& value)
{
    Lines file = parse(bytes);
    // A file an editor saved as UTF-8 goes back to GBK whole, when GBK can hold it; its
    // text stays the same.
    if (file.utf8 && GbkText::unencodable(file.lines.join(QLatin1Char('\n'))).isEmpty()) {
        for (qsizetype i = 0; i < file.raw.size(); ++i)
            file.raw[i] = GbkText::encode(file.lines.at(i));
        file.utf8 = false;
    }
    const auto encoded = [&](const QString& line) {
        return file.utf8 ? line.toUtf8() : GbkText::encode(line);
    };
    const QString newLine = key + QLatin1Char('=') + oneLine(value);
    qsizetype sectionStart = -1; // index of the header line
    qsizetype lastKeyLine = -1;  // last key line inside the section
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QString s = sectionOf(file.lines.at(i));
        if (!s.isNull()) {
            if (sectionStart >= 0)
                break;
            if (same(s, section)) {
                sectionStart = i;
                lastKeyLine = i;
            }
            continue;
        }
        if (sectionStart < 0)
            continue;
        QString k, v;
        if (keyOf(file.lines.at(i), k, v)) {
            if (same(k, key)) {
                const QString line = k + QLatin1Char('=') + oneLine(value);
                if (line != file.lines.at(i)) {
                    file.lines[i] = line;
                    file.raw[i] = encoded(line);
                }
                lastKeyLine = -2;
                break;
            }
            lastKeyLine = i;
        } else if (!file.lines.at(i).trimmed().isEmpty()) {
            lastKeyLine = i;
        }
    }
    const auto insert = [&](qsizetype at, const QString& line) {
        file.lines.insert(at, line);
        file.raw.insert(at, encoded(line));
        file.ends.insert(at, file.eol);
    };
    if (sectionStart < 0) {
        if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
            insert(file.lines.size(), QString());
        insert(file.lines.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        insert(file.lines.size(), newLine);
    } else if (lastKeyLine != -2) {
        insert(lastKeyLine + 1, newLine);
    }
    return join(file);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
