#pragma once

#include "common/Prompter.h"
#include "common/Workspace.h"
#include "data/DbSettings.h"

class Database;

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>
#include <ostream>

// Prints Qt strings in GoogleTest messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

// Message boxes of the code under test: texts are recorded, answers are scripted
// (OK/Yes unless told otherwise).
class RecordingPrompter : public Prompter
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons = Buttons::Ok;
        QStringList labels; // the buttons of choose()
    };
    bool show(const QString& text, const QString& caption, Icon icon, Buttons buttons) override;
    // Three-way questions take their answers from choices (是 unless told otherwise).
    Answer ask(const QString& text, const QString& caption) override;
    // Takes its answers from picks (the last button, the harmless one, unless told).
    int choose(const QString& text, const QString& caption, const QStringList& buttons) override;

    QStringList texts() const;
    std::vector<Shown> shown;
    std::deque<bool> answers;
    std::deque<Answer> choices;
    std::deque<int> picks;
};

// A throwaway PostgreSQL database on the server that test.sh starts ($USWS_TEST_PG).
class PgDatabase
{
public:
    static bool available();
    PgDatabase();
    ~PgDatabase();
    const DbSettings& settings() const { return m_settings; }

private:
    DbSettings m_settings;
};

// A complete workspace in a temporary folder, with its database created (and filled with
// the demonstration data unless told otherwise).
class TempWorkspace
{
public:
    explicit TempWorkspace(bool demo = true, DbKind kind = DbKind::Sqlite);
    // Another workstation on the database of shared (a department's second room).
    TempWorkspace(const DbSettings& shared, bool demo);
    const Workspace& ws() const { return m_ws; }
    QString path() const { return m_ws.appPath(); }
    DbSettings settings() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<PgDatabase> m_pg;
    Workspace m_ws;
};

// After rows were inserted with keys of their own: the key sequence goes on after the highest
// (PostgreSQL's does not follow explicit keys; SQLite's AUTOINCREMENT does by itself).
void followKeys(const Database& db, const QString& table, const QString& keyColumn);

// A study row with this key (pictures are stored only for studies that exist).
void ensureStudy(const Database& db, qint64 studyKey);

// A department's years of studies: count rows named 长列表1 … 长列表<count>, all taken at the
// given time, in one statement.
void addStudies(const Database& db, int count, const QDateTime& at);

// Where the built programs are.
QString binaryPath(const QString& program);

// The bytes of a file; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// DICOM files built byte by byte (explicit VR little endian) for the readers' hostile cases.
namespace DicomBytes {
// One element; SQ/OB/UN/… take the four-byte length, 0xFFFFFFFF of undefinedLength.
QByteArray element(quint16 group, quint16 element, const char* vr, const QByteArray& value,
                   bool undefinedLength = false);
// Item or delimiter tags (FFFE,xxxx) with their length.
QByteArray marker(quint16 element, quint32 length);
// Preamble, "DICM", the meta group naming the transfer syntax, then the data set.
QByteArray file(const QByteArray& dataset, const QByteArray& syntax = "1.2.840.10008.1.2.1");
// depth sequences of one item each, one inside the other, all of undefined length.
QByteArray nestedSequences(int depth);
// An 8 × 4 8-bit grey image of the given frames, with extra elements before its pixels.
QByteArray image(int frames = 1, const QByteArray& beforePixels = {});
} // namespace DicomBytes
// What a program wrote to its standard output; empty when it did not finish in time.
QString programOutput(const QString& program, const QStringList& args, int timeoutMs = 60000);

// A run of usws-cli: exit status (-1 when it crashed) and what it wrote.
struct CliRun
{
    int status = -1;
    QString out;
    QString err;
};
// input, when given, is its standard input.
CliRun runCli(const QStringList& args, const QByteArray& input = {});
