#include "app/ui/Startup.h"
#include "common/Workspace.h"
#include "common/ui/GuardedApplication.h"

#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    GuardedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("澜川超声工作站"));
    parser.addHelpOption();
    const QCommandLineOption workspace(QStringLiteral("workspace"),
                                       QStringLiteral("工作目录（默认 $USWS_HOME 或程序所在目录）"),
                                       QStringLiteral("DIR"));
    parser.addOption(workspace);
    parser.process(app);
    return Startup::run(app, Workspace::resolve(parser.value(workspace),
                                                QCoreApplication::applicationDirPath()));
}
