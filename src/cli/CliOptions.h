#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>

// The "--name value" options after a command, as every command reads them.
class CliOptions
{
public:
    // What becomes of a word that is no known option.
    enum class Unknown
    {
        Refuse,  // the first one ends the command: "未知选项: …"
        Collect, // all are named at once: "未知参数: …"
        Skip,    // any --name takes the next word; other words are passed over
    };

    struct Rules
    {
        QStringList known{};
        QStringList flags{}; // options without a value; given, they read "1"
        Unknown unknown = Unknown::Refuse;
        bool trimmed = false; // values without surrounding blanks
        QString usage{};      // follows the message about an unknown option
    };

    // False after the message went to err.
    static bool parse(const QStringList& args, const Rules& rules, QHash<QString, QString>& values,
                      QTextStream& err);
    // Unknown::Skip, which never fails: a --name at the end reads "".
    static QHash<QString, QString> lenient(const QStringList& args, const QStringList& flags = {});
    // The first option given twice ("--name a --name b"), or "" when none is: every command
    // refuses it rather than keep one of the two.
    static QString repeated(const QStringList& args);
};
