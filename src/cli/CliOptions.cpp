/*
 * Parses the "--name value" words that follow a command into a name-to-value map, under one of
 * three policies for words that are not known options, and finds an option given twice. parse
 * walks the words once and consumes a value word after each accepted option. lenient wraps parse
 * with the Skip policy. repeated is a separate scan that compares whole words.
 */
#include "cli/CliOptions.h"

bool CliOptions::parse(const QStringList& args, const Rules& rules, QHash<QString, QString>& values,
                       QTextStream& err)
{
    QStringList unknown;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        const bool option = a.startsWith(QLatin1String("--"));
        const QString name = option ? a.mid(2) : QString();
        const bool last = i + 1 >= args.size();
        // Flags are tested before the policy, so under every policy a flag never consumes the word
        // after it.
        if (option && rules.flags.contains(name)) {
            values.insert(name, QStringLiteral("1"));
            continue;
        }
        switch (rules.unknown) {
        case Unknown::Skip:
            if (option)
                values.insert(name, last ? QString() : args.at(++i));
            continue;
        case Unknown::Collect:
            // A stray word, or any option at the very end with no value word, is collected. An
            // unknown option also consumes its value word, so "--foo bar --database d" names only
            // "--foo" and still stores database=d.
            if (!option || last) {
                unknown << a;
                continue;
            }
            if (!rules.known.contains(name)) {
                unknown << a;
                ++i;
                continue;
            }
            break;
        case Unknown::Refuse:
            if (!option || !rules.known.contains(name)) {
                err << "未知选项: " << a << '\n';
                if (!rules.usage.isEmpty())
                    err << "用法:\n" << rules.usage;
                return false;
            }
            if (last) {
                err << "选项 " << a << " 缺少值\n";
                return false;
            }
            break;
        }
        // The next word is taken as the value even when it starts with "--": "--peer --date"
        // stores peer="--date".
        const QString& value = args.at(++i);
        values.insert(name, rules.trimmed ? value.trimmed() : value);
    }
    // The values stored before the failure remain in the map even though false is returned.
    if (!unknown.isEmpty()) {
        err << "未知参数: " << unknown.join(QLatin1Char(' ')) << '\n' << rules.usage;
        return false;
    }
    return true;
}

QHash<QString, QString> CliOptions::lenient(const QStringList& args, const QStringList& flags)
{
    QHash<QString, QString> values;
    QTextStream none;
    // Skip never writes to err and never fails, so a stream with no device serves and the result
    // is ignored.
    parse(args, {{}, flags, Unknown::Skip, false, {}}, values, none);
    return values;
}

QString CliOptions::repeated(const QStringList& args)
{
    QStringList seen;
    for (const QString& a : args) {
        // Only option words are compared, and values are not, so "--a x --b x" is not reported.
        if (a.size() < 3 || !a.startsWith(QLatin1String("--")))
            continue;
        if (seen.contains(a))
            return a;
        seen << a;
    }
    return {};
}
