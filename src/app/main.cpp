#include "app/ui/Startup.h"
#include "common/AppVersion.h"
#include "common/Workspace.h"
#include "common/ui/GuardedApplication.h"

#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    GuardedApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(AppVersion::text());
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("澜川超声工作站"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption workspace(
        QStringLiteral("workspace"),
        QStringLiteral(
            "工作目录（默认 $USWS_HOME；源码构建为程序所在目录；安装后为 /etc/usws/workspace "
            "指定的目录或 ~/.local/share/usws）"),
        QStringLiteral("DIR"));
    parser.addOption(workspace);
    parser.process(app);
    return Startup::run(app, Workspace::resolve(parser.value(workspace),
                                                QCoreApplication::applicationDirPath()));
}
