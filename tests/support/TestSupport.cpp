/*
 * Helpers behind the test fixtures: a prompter that records each message and replays queued
 * answers, throwaway PostgreSQL databases, temporary workspaces initialised for a chosen back end,
 * builders for little-endian explicit-VR DICOM bytes, and wrappers for running programs and
 * seeding studies. For PostgreSQL, TempWorkspace creates the database first, then writes its
 * connection into the workspace config, and only then runs WorkspaceInit.
 */
#include "support/TestSupport.h"

#include "common/Configer.h"
#include "data/Database.h"
#include "data/WorkspaceInit.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

// Queued answers are consumed once each, in order. When the queue is empty, the message counts as
// accepted.
bool RecordingPrompter::show(const QString& text, const QString& caption, Icon icon,
                             Buttons buttons)
{
    shown.push_back({text, caption, icon, buttons, {}});
    if (answers.empty())
        return true;
    const bool a = answers.front();
    answers.pop_front();
    return a;
}

// Questions default to Yes once choices runs out.
Prompter::Answer RecordingPrompter::ask(const QString& text, const QString& caption)
{
    shown.push_back({text, caption, Icon::Question, Buttons::YesNo, {}});
    if (choices.empty())
        return Answer::Yes;
    const Answer a = choices.front();
    choices.pop_front();
    return a;
}

// With no queued pick it returns the last button's index: 2 for three buttons, and -1 for an empty
// list.
int RecordingPrompter::choose(const QString& text, const QString& caption,
                              const QStringList& buttons)
{
    shown.push_back({text, caption, Icon::Question, Buttons::Ok, buttons});
    if (picks.empty())
        return int(buttons.size()) - 1;
    const int p = picks.front();
    picks.pop_front();
    return p;
}

QStringList RecordingPrompter::texts() const
{
    QStringList l;
    for (const Shown& s : shown)
        l << s.text;
    return l;
}

namespace {
DbSettings pgAdmin()
{
    DbSettings s;
    s.kind = DbKind::Postgres;
    s.server = qEnvironmentVariable("USWS_TEST_PG");
    s.database = QStringLiteral("postgres");
    s.user = QStringLiteral("postgres");
    return s;
}

void adminExec(const QString& sql)
{
    // A random connection name keeps separate admin connections apart.
    Database admin(QStringLiteral("pg-admin-%1").arg(QRandomGenerator::global()->generate()));
    QString error;
    // A failed connection becomes a DbError for the caller.
    if (!admin.open(pgAdmin(), QString(), &error))
        throw DbError(error);
    admin.execute(sql);
}
} // namespace

bool PgDatabase::available()
{
    return !qEnvironmentVariableIsEmpty("USWS_TEST_PG");
}

PgDatabase::PgDatabase()
{
    m_settings = pgAdmin();
    // A random name lets test processes running at the same time create their own databases
    // without clashing.
    m_settings.database = QStringLiteral("usws_t_%1").arg(QRandomGenerator::global()->generate());
    // Using template0 lets the UTF8 encoding be set whatever the server's default template uses.
    adminExec(QStringLiteral("create database ") + m_settings.database +
              QStringLiteral(" encoding 'UTF8' template template0"));
}

PgDatabase::~PgDatabase()
{
    try {
        // with (force) ends remaining sessions on the database so it can be dropped. A DbError is
        // caught so it does not leave the destructor.
        adminExec(QStringLiteral("drop database if exists ") + m_settings.database +
                  QStringLiteral(" with (force)"));
    } catch (const DbError&) {
    }
}

// m_ws is built on m_dir's path, so m_dir must already be constructed.
TempWorkspace::TempWorkspace(bool demo, DbKind kind) : m_ws(m_dir.path())
{
    if (!m_ws.populate())
        throw std::runtime_error("workspace could not be populated");
    // The new database's server, name and user are written to the config before initialisation
    // runs.
    if (kind == DbKind::Postgres) {
        m_pg = std::make_unique<PgDatabase>();
        Configer config(m_ws.configPath());
        config.setDbType(QStringLiteral("PGSQL"));
        config.setDbServer(m_pg->settings().server);
        config.setDbDatabase(m_pg->settings().database);
        config.setDbUser(m_pg->settings().user);
    }
    const WorkspaceInit::Result r = WorkspaceInit::run(m_ws, demo);
    if (!r.ok)
        throw std::runtime_error(r.message.toStdString());
}

// Points the workspace at a database the caller provides; nothing is created or dropped here.
TempWorkspace::TempWorkspace(const DbSettings& shared, bool demo) : m_ws(m_dir.path())
{
    if (!m_ws.populate())
        throw std::runtime_error("workspace could not be populated");
    Configer config(m_ws.configPath());
    config.setDbType(SqlDialect::name(shared.kind));
    config.setDbServer(shared.server);
    config.setDbDatabase(shared.database);
    config.setDbUser(shared.user);
    const WorkspaceInit::Result r = WorkspaceInit::run(m_ws, demo);
    if (!r.ok)
        throw std::runtime_error(r.message.toStdString());
}

DbSettings TempWorkspace::settings() const
{
    return DbSettings::fromConfig(Configer(m_ws.configPath()));
}

QString binaryPath(const QString& program)
{
    // USWS_BINARY_DIR is a string literal pasted at compile time.
    return QStringLiteral(USWS_BINARY_DIR "/src/") + program;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

namespace DicomBytes {

// Encodes one element in little-endian explicit VR: group, element, the two VR letters, then the
// length. VRs in the list take two zero bytes and a 32-bit length (0xFFFFFFFF when undefinedLength
// is set); others take a 16-bit length. For example (0028,0010) US with two bytes gives 28 00 10
// 00 'U' 'S' 02 00 and then the value. The value is appended unpadded.
QByteArray element(quint16 group, quint16 element, const char* vr, const QByteArray& value,
                   bool undefinedLength)
{
    QByteArray out;
    auto u16 = [&](quint16 v) { out.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xffff));
        u16(quint16(v >> 16));
    };
    u16(group);
    u16(element);
    out.append(vr, 2);
    const QByteArray longs = "OB OD OF OL OV OW SQ SV UC UN UR UT UV";
    // A substring search over the list is enough, because a two-letter VR can only match a whole
    // entry.
    if (longs.contains(QByteArray(vr, 2))) {
        u16(0);
        u32(undefinedLength ? 0xFFFFFFFFu : quint32(value.size()));
    } else {
        u16(quint16(value.size()));
    }
    return out + value;
}

// Item and delimiter tags of group 0xFFFE: FE FF, the element low byte first, then a 4-byte
// little-endian length. marker(0xE000, 0xFFFFFFFF) gives FE FF 00 E0 FF FF FF FF.
QByteArray marker(quint16 element, quint32 length)
{
    QByteArray out("\xfe\xff", 2);
    out.append(char(element & 0xff)).append(char(element >> 8));
    for (int i = 0; i < 4; ++i)
        out.append(char((length >> (8 * i)) & 0xff));
    return out;
}

// Builds a file with a 128-byte zero preamble, "DICM", the meta group length, the version and
// transfer-syntax elements, and then the dataset unchanged. An odd-length UID gets a trailing NUL,
// so 11 bytes become 12.
QByteArray file(const QByteArray& dataset, const QByteArray& syntax)
{
    QByteArray uid = syntax;
    if (uid.size() % 2)
        uid.append('\0');
    const QByteArray meta = element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2)) +
                            element(0x0002, 0x0010, "UI", uid);
    QByteArray length(4, '\0');
    for (int i = 0; i < 4; ++i)
        length[i] = char((meta.size() >> (8 * i)) & 0xff);
    return QByteArray(128, '\0') + "DICM" + element(0x0002, 0x0000, "UL", length) + meta + dataset;
}

// Nests depth sequences of undefined length, each opening one undefined-length item. The innermost
// level holds a text element, and each level is then closed by an item delimiter and a sequence
// delimiter. Depth 0 gives the text element alone.
QByteArray nestedSequences(int depth)
{
    QByteArray open, close;
    const QByteArray level = element(0x0040, 0xA730, "SQ", {}, true) + marker(0xE000, 0xFFFFFFFFu);
    const QByteArray end = marker(0xE00D, 0) + marker(0xE0DD, 0);
    open.reserve(qsizetype(depth) * level.size());
    close.reserve(qsizetype(depth) * end.size());
    for (int i = 0; i < depth; ++i) {
        open += level;
        close += end;
    }
    return open + element(0x0040, 0xA160, "UT", "deepest") + close;
}

// Builds a monochrome image of 4 rows by 8 columns at 8 bits, with the given frame count;
// beforePixels goes right before the pixel data. Pixel byte i is i*7 truncated to a byte, so
// 8*4*frames bytes vary. The frame count is space-padded to even length, so 3 becomes "3 ".
QByteArray image(int frames, const QByteArray& beforePixels)
{
    auto us = [](quint16 v) {
        QByteArray b(2, '\0');
        b[0] = char(v & 0xff);
        b[1] = char(v >> 8);
        return b;
    };
    QByteArray count = QByteArray::number(frames);
    if (count.size() % 2)
        count.append(' ');
    QByteArray pixels(8 * 4 * frames, '\0');
    for (qsizetype i = 0; i < pixels.size(); ++i)
        pixels[i] = char(i * 7);
    return element(0x0028, 0x0002, "US", us(1)) + element(0x0028, 0x0004, "CS", "MONOCHROME2 ") +
           element(0x0028, 0x0008, "IS", count) + element(0x0028, 0x0010, "US", us(4)) +
           element(0x0028, 0x0011, "US", us(8)) + element(0x0028, 0x0100, "US", us(8)) +
           element(0x0028, 0x0101, "US", us(8)) + element(0x0028, 0x0102, "US", us(7)) +
           element(0x0028, 0x0103, "US", us(0)) + beforePixels +
           element(0x7FE0, 0x0010, "OB", pixels);
}

} // namespace DicomBytes

// Gives an empty string when the program fails to start or does not finish in time.
QString programOutput(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Standard input is closed after the optional write, so a CLI reading it sees end of input. The
// exit code is -1 when the program did not exit normally.
CliRun runCli(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.start(binaryPath(QStringLiteral("usws-cli")), args);
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// On PostgreSQL, moves the table's serial sequence to its largest key after rows were inserted
// with explicit keys, so later inserts do not reuse them. Names are lowercased for
// pg_get_serial_sequence, since unquoted identifiers are folded to lower case. SQLite needs
// nothing here.
void followKeys(const Database& db, const QString& table, const QString& keyColumn)
{
    if (db.kind() != DbKind::Postgres)
        return;
    db.scalar(QStringLiteral("select setval(pg_get_serial_sequence(?, ?), (select max(") +
                  keyColumn + QStringLiteral(") from ") + table + QStringLiteral("))"),
              {table.toLower(), keyColumn.toLower()});
}

// Inserts a placeholder study with this key only when none exists, then realigns the key sequence.
void ensureStudy(const Database& db, qint64 studyKey)
{
    if (db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {studyKey})
            .toInt() > 0)
        return;
    db.execute(QStringLiteral("insert into study (study_key, patient_name) values (?, ?)"),
               {studyKey, QStringLiteral("测试")});
    followKeys(db, QStringLiteral("study"), QStringLiteral("study_key"));
}

// The recursive CTE yields 1 to count. Each row gets 长列表 followed by its number as patient name,
// and the same study time.
void addStudies(const Database& db, int count, const QDateTime& at)
{
    db.execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                              "where i < ?) "
                              "insert into study (patient_name, study_dttm) "
                              "select '长列表' || i, ? from n"),
               {count, at});
}
