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

Prompter::Answer RecordingPrompter::ask(const QString& text, const QString& caption)
{
    shown.push_back({text, caption, Icon::Question, Buttons::YesNo, {}});
    if (choices.empty())
        return Answer::Yes;
    const Answer a = choices.front();
    choices.pop_front();
    return a;
}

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
    Database admin(QStringLiteral("pg-admin-%1").arg(QRandomGenerator::global()->generate()));
    QString error;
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
    m_settings.database = QStringLiteral("usws_t_%1").arg(QRandomGenerator::global()->generate());
    adminExec(QStringLiteral("create database ") + m_settings.database +
              QStringLiteral(" encoding 'UTF8' template template0"));
}

PgDatabase::~PgDatabase()
{
    try {
        adminExec(QStringLiteral("drop database if exists ") + m_settings.database +
                  QStringLiteral(" with (force)"));
    } catch (const DbError&) {
    }
}

TempWorkspace::TempWorkspace(bool demo, DbKind kind) : m_ws(m_dir.path())
{
    if (!m_ws.populate())
        throw std::runtime_error("workspace could not be populated");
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
    return QStringLiteral(USWS_BINARY_DIR "/src/") + program;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString programOutput(const QString& program, const QStringList& args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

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

void followKeys(const Database& db, const QString& table, const QString& keyColumn)
{
    if (db.kind() != DbKind::Postgres)
        return;
    db.scalar(QStringLiteral("select setval(pg_get_serial_sequence(?, ?), (select max(") +
                  keyColumn + QStringLiteral(") from ") + table + QStringLiteral("))"),
              {table.toLower(), keyColumn.toLower()});
}

void ensureStudy(const Database& db, qint64 studyKey)
{
    if (db.scalar(QStringLiteral("select count(*) from study where study_key = ?"), {studyKey})
            .toInt() > 0)
        return;
    db.execute(QStringLiteral("insert into study (study_key, patient_name) values (?, ?)"),
               {studyKey, QStringLiteral("测试")});
    followKeys(db, QStringLiteral("study"), QStringLiteral("study_key"));
}

void addStudies(const Database& db, int count, const QDateTime& at)
{
    db.execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                              "where i < ?) "
                              "insert into study (patient_name, study_dttm) "
                              "select '长列表' || i, ? from n"),
               {count, at});
}
