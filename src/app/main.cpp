/*
 * Starts the workstation. It parses the command line for help, version and the workspace
 * directory, then passes the resolved workspace to Startup::run. Requests that only print text run
 * under a plain QCoreApplication, so they need no display. Every other start builds a
 * GuardedApplication. Both paths call QtChinese::install before the parser processes the
 * arguments.
 */
#include "app/ui/Startup.h"
#include "common/AppVersion.h"
#include "common/QtChinese.h"
#include "common/Workspace.h"
#include "common/ui/GuardedApplication.h"

#include <QCommandLineParser>

#include <cstring>

namespace {

const QCommandLineOption& workspaceOption()
{
    // A function-local static gives describe and main one shared option object, so parser.value
    // reads back the option that was registered.
    static const QCommandLineOption option(
        QStringLiteral("workspace"),
        QStringLiteral(
            "工作目录（默认 $USWS_HOME；源码构建为程序所在目录；安装后为 /etc/usws/workspace "
            "指定的目录或 ~/.local/share/usws）"),
        QStringLiteral("DIR"));
    return option;
}

void describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationVersion(AppVersion::text());
    parser.setApplicationDescription(QStringLiteral("澜川超声工作站"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(workspaceOption());
}

// --version and --help print and end: they need no display (a terminal, help2man).
bool onlyText(int argc, char* argv[])
{
    // Each argument is compared whole and exactly, so a form such as "--help=x" does not count and
    // takes the windowed path.
    for (int i = 1; i < argc; ++i)
        for (const char* o : {"--version", "-v", "--help", "-h", "-?", "--help-all"})
            if (std::strcmp(argv[i], o) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (onlyText(argc, argv)) {
        QCoreApplication app(argc, argv);
        QtChinese::install();
        QCommandLineParser parser;
        describe(parser);
        // For these options process prints the text and ends the program itself.
        parser.process(app);
        return 0;
    }
    GuardedApplication app(argc, argv);
    QtChinese::install();
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    // The option value is empty when --workspace is absent; Workspace::resolve then decides from
    // the program's directory.
    return Startup::run(app, Workspace::resolve(parser.value(workspaceOption()),
                                                QCoreApplication::applicationDirPath()));
}
