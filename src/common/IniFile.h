#pragma once

#include <QByteArray>
#include <QString>

// A Windows private-profile file (Configer.ini): GBK on disk, section and key names
// compared without case, every read and write goes to the file at once so that several
// open objects and other programs always see the same values.
class IniFile
{
public:
    static constexpr int MaxStringLength = 2047;

    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "$" or "0x"; any other text yields def.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Read as an integer: non-zero is true; a text that is not a number yields def.
    bool readBool(const QString& section, const QString& key, bool def) const;

    // Writes create the file, section or key as needed and keep every other line.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Parses an integer the way readInteger does; false when the text is not a number.
    static bool parseInteger(const QString& text, int& value);

    // The file's bytes as reads and writes see them: the value of a key, and the whole file
    // with one key set.
    static bool lookupIn(const QByteArray& bytes, const QString& section, const QString& key,
                         QString& value);
    static QByteArray withValue(const QByteArray& bytes, const QString& section,
                                const QString& key, const QString& value);

private:
    bool lookup(const QString& section, const QString& key, QString& value) const;

    QString m_path;
};
