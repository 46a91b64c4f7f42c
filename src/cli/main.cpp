#include "cli/CliCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Commands that lay out text need the font system of a GUI application, but never a
// display: they run on the offscreen platform.
bool needsFonts(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--workspace") == 0) {
            ++i;
            continue;
        }
        for (const char* command : {"report", "render", "export", "stats"})
            if (std::strcmp(argv[i], command) == 0)
                return true;
        return false;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::unique_ptr<QCoreApplication> app;
    if (needsFonts(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("usws-cli"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int status = CliCommands(out, err).run(QCoreApplication::arguments().mid(1));
    out.flush();
    err.flush();
    return status;
}
