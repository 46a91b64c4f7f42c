#pragma once

#include <QByteArray>
#include <QString>

// A Windows private-profile file (Configer.ini): GBK on disk, section and key names
// compared without case. Every read looks at the file (a parsed copy is kept while the file
// stays the same) and every write goes to it at once, so that several open objects and
// other programs always see the same values. A write changes the bytes of its own line only;
// a file an editor saved as UTF-8 is read as UTF-8 and written back in GBK.
class IniFile
{
public:
    static constexpr int MaxStringLength = 2047;
    // Larger files are not settings: reads give the defaults, writes are refused.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    QString readString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "$" or "0x"; any other text yields def.
    int readInteger(const QString& section, const QString& key, int def) const;
    // Read as an integer: non-zero is true; a text that is not a number yields def.
    bool readBool(const QString& section, const QString& key, bool def) const;

    bool tooLarge() const;
    // Why a file tooLarge() is not read, and what to do.
    QString tooLargeMessage() const;
    bool savedAsUtf8() const;
    // Writes a file saved as UTF-8 back in GBK, the text unchanged; false when it is not
    // UTF-8, holds characters GBK lacks, or cannot be written.
    bool saveAsGbk();

    // Writes create the file, section or key as needed and keep every other line. A value
    // with characters GBK cannot hold, or a file that cannot be written, is refused: false,
    // and error() says why in Chinese.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Parses an integer the way readInteger does; false when the text is not a number.
    const QString& error() const { return m_error; }

    static bool parseInteger(const QString& text, int& value);

    // The file's bytes as reads and writes see them: the value of a key, and the whole file
    // with one key set.
    static bool lookupIn(const QByteArray& bytes, const QString& section, const QString& key,
                         QString& value);
    static QByteArray withValue(const QByteArray& bytes, const QString& section, const QString& key,
                                const QString& value);

private:
    bool lookup(const QString& section, const QString& key, QString& value) const;

    QString m_path;
    QString m_error;
};
