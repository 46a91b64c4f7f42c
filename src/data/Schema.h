#pragma once

#include "data/SqlDialect.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class Database;

enum class ColType
{
    Key,
    Integer,
    Text,
    UnicodeText,
    LongText,
    DateTime,
    Money,
    Bit
};

struct ColumnDef
{
    QString name;
    ColType type;
    int size = 0;
};

struct TableDef
{
    QString name;
    std::vector<ColumnDef> columns;
    QString primaryKey; // for tables whose key is not an identity column
    // The schema version that brought the table; 0 for tables outside the numbered
    // migrations, created by every upgrade that finds them missing.
    int since = 1;
};

struct IndexDef
{
    QString name;
    QString table;
    QString columns;
    bool unique = false;
    int since = 1;
    // An index only one kind of database can make (an expression, an operator class).
    std::optional<DbKind> only = std::nullopt;
    bool existsOn(DbKind kind) const { return !only || *only == kind; }
};

// Every table, column and index of the department database.
class Schema
{
public:
    // The highest schema version this program knows.
    static constexpr int Version = 7;

    static const std::vector<TableDef>& tables();
    static const TableDef* table(const QString& name);
    // The declared size of a text column; 0 for columns without one or unknown columns.
    static int columnWidth(const QString& table, const QString& column);
    static const std::vector<IndexDef>& indexes();
    // Columns added to an existing table by a later version, with that version.
    struct AddedColumn
    {
        QString table;
        ColumnDef column;
        int since;
    };
    static const std::vector<AddedColumn>& addedColumns();
    // What makes an images row refuse a study that does not exist (version 4).
    static QStringList studyReference(DbKind kind);

    static QString createTable(const SqlDialect& dialect, const TableDef& table);
    static QString createIndex(const SqlDialect& dialect, const IndexDef& index);
    // The whole schema as one script (used for a SQL Server department database).
    static QString script(DbKind kind);
};

// Creates or upgrades the schema through the numbered migrations.
class SchemaManager
{
public:
    // mayWidenPasswords: the department lets migration 3 widen DD_Doctor.doctor_password
    // to hold a password hash ([Setup] PasswordStorage=widen); otherwise other programs
    // may still depend on the column as it is.
    explicit SchemaManager(const Database& db, bool mayWidenPasswords = false)
        : m_db(db), m_mayWidenPasswords(mayWidenPasswords)
    {
    }

    // The program that last upgraded the database, and when and where it ran.
    struct LastUpgrade
    {
        QString program; // empty when no program has recorded itself yet
        QDateTime time;
        QString station;
    };

    // 0 when the database carries no version row (empty, or created by other means).
    int version() const;
    LastUpgrade lastUpgrade() const;
    // Brings the schema to Schema::Version and records this program's version when it is
    // newer than the recorded one. beforeMigrating(from) runs before the first numbered
    // step (a backup); what it throws stops the upgrade. Each step runs in a transaction of
    // its own together with the new version number, so a failed step leaves the database at
    // the version before it. Throws DbError when the database is newer than this program or
    // a statement fails. target: stop at an earlier version, as an earlier program left the
    // database (the upgrade tests start from there).
    void upgrade(const std::function<void(int from)>& beforeMigrating = {},
                 int target = Schema::Version) const;
    // Throws DbError when the schema is newer than this program knows.
    void checkNotNewer() const;
    // The width a text column is declared with in this database; 0 when it has none or does
    // not exist. SQLite does not enforce it, but other programs sharing the file go by it.
    int declaredWidth(const QString& table, const QString& column) const;

private:
    // One numbered step: the tables, columns and indexes its version brought, and whatever
    // code the version needs beside them (a column widened, rows carried over).
    struct Step
    {
        int version;
        void (SchemaManager::*run)() const;
    };
    static const std::vector<Step>& steps();
    void tablesAndIndexes() const;
    void auditTrail() const;
    void pictureNames() const;
    void severalStations() const;
    void dicom() const;
    void dicomNames() const;
    void largeDatabases() const;

    // Creates the tables, added columns and indexes a version brought, skipping what a
    // department database already has.
    void createSince(int version) const;
    bool indexExists(const QString& name) const;
    bool columnExists(const QString& table, const QString& column) const;
    bool studyReferenceExists() const;
    void widenPasswordColumn() const;
    void recordProgram(bool migrated) const;

    const Database& m_db;
    bool m_mayWidenPasswords;
};
