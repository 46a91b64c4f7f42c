#include "cli/CliCommands.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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
        // Outside a desktop session (a cron job, ssh) the private runtime folder the font
        // system asks for is made as Qt would make it, without its warning on the output.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const passwd* user = getpwuid(getuid());
            const QByteArray dir =
                QByteArray("/tmp/runtime-") +
                (user ? QByteArray(user->pw_name) : QByteArray::number(getuid()));
            struct stat st
            {
            };
            if ((::mkdir(dir.constData(), 0700) == 0 || errno == EEXIST) &&
                ::lstat(dir.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == getuid() && (st.st_mode & 0077) == 0)
                qputenv("XDG_RUNTIME_DIR", dir);
        }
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
