#include "common/IniFile.h"

#include "common/GbkText.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <limits>

namespace {

struct Lines
{
    QStringList lines;
    QString eol = QStringLiteral("\r\n");
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Lines parse(const QByteArray& bytes)
{
    Lines result;
    if (bytes.isEmpty())
        return result;
    if (!bytes.contains("\r\n") && bytes.contains('\n'))
        result.eol = QStringLiteral("\n");
    QString text = GbkText::decode(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    result.lines = text.split(QLatin1Char('\n'));
    if (!result.lines.isEmpty() && result.lines.last().isEmpty())
        result.lines.removeLast();
    return result;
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

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

bool IniFile::lookup(const QString& section, const QString& key, QString& value) const
{
    return lookupIn(readAll(m_path), section, key, value);
}

bool IniFile::lookupIn(const QByteArray& bytes, const QString& section, const QString& key,
                       QString& value)
{
    const Lines file = parse(bytes);
    bool inSection = false;
    for (const QString& line : file.lines) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            inSection = same(s, section);
            continue;
        }
        QString k, v;
        if (inSection && keyOf(line, k, v) && same(k, key)) {
            if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                v = v.mid(1, v.size() - 2);
            value = v;
            return true;
        }
    }
    return false;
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
    const QByteArray bytes = withValue(readAll(m_path), section, key, value);
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(bytes);
    return out.commit();
}

QByteArray IniFile::withValue(const QByteArray& bytes, const QString& section, const QString& key,
                              const QString& value)
{
    Lines file = parse(bytes);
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
                file.lines[i] = k + QLatin1Char('=') + oneLine(value);
                lastKeyLine = -2;
                break;
            }
            lastKeyLine = i;
        } else if (!file.lines.at(i).trimmed().isEmpty()) {
            lastKeyLine = i;
        }
    }
    if (sectionStart < 0) {
        if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
            file.lines.append(QString());
        file.lines.append(QLatin1Char('[') + section + QLatin1Char(']'));
        file.lines.append(newLine);
    } else if (lastKeyLine != -2) {
        file.lines.insert(lastKeyLine + 1, newLine);
    }
    return GbkText::encode(file.lines.join(file.eol) + file.eol);
}

bool IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
