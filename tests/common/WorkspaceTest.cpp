/*
 * Checks the order in which Workspace::resolve picks the workspace folder. An explicit path wins,
 * then USWS_HOME. After that, a source build uses its own program folder. An installed program
 * uses a machine-wide file, then an absolute XDG_DATA_HOME with usws appended, then
 * ~/.local/share/usws. A temporary tree imitates both layouts, and ScopedEnv puts the environment
 * back after each test.
 */
#include "common/Workspace.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets environment variables for one test and gives the old values back.
class ScopedEnv
{
public:
    // Only the first set of a name records its value, so setting the same variable twice still
    // restores what it held before the test. A null value unsets the variable.
    void set(const char* name, const QByteArray& value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name)
                                     ? std::optional<QByteArray>(qgetenv(name))
                                     : std::nullopt);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Each recorded variable is restored to its old value, or unset again if it had none.
    ~ScopedEnv()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    // An empty optional means the variable was not set before the test.
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST(Workspace, ResolvedFromTheCommandLineTheEnvironmentTheBuildOrTheUsersDataFolder)
{
    QTemporaryDir root;
    const QString build = root.path() + QStringLiteral("/build/src");
    const QString bin = root.path() + QStringLiteral("/usr/bin");
    ASSERT_TRUE(QDir().mkpath(build));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/usr/share/usws/resources")));
    // This file is never created, so these cases get no machine-wide folder.
    const QString noMachineFile = root.path() + QStringLiteral("/etc/usws/workspace");
    ScopedEnv env;
    // A null QByteArray unsets USWS_HOME, so the values from the test machine cannot decide the
    // result.
    env.set("USWS_HOME", QByteArray());
    env.set("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));

    EXPECT_FALSE(Workspace::isInstalled(build));
    EXPECT_TRUE(Workspace::isInstalled(bin));
    // A source build keeps its workspace beside the program; an installed one never does,
    // not even for root who may write into bin/.
    EXPECT_EQ(Workspace::resolve({}, build, noMachineFile), build);
    EXPECT_EQ(Workspace::resolve({}, bin, noMachineFile),
              root.path() + QStringLiteral("/data/usws"));
    // A relative XDG_DATA_HOME is passed over, and the fallback is the home folder's .local/share.
    env.set("XDG_DATA_HOME", "relative/is/ignored");
    EXPECT_EQ(Workspace::resolve({}, bin, noMachineFile),
              QDir::homePath() + QStringLiteral("/.local/share/usws"));

    // USWS_HOME overrides both the installed and the source-build rule, and an explicit path
    // overrides USWS_HOME.
    env.set("USWS_HOME", "/srv/usws-room");
    EXPECT_EQ(Workspace::resolve({}, bin, noMachineFile), QStringLiteral("/srv/usws-room"));
    EXPECT_EQ(Workspace::resolve({}, build, noMachineFile), QStringLiteral("/srv/usws-room"));
    EXPECT_EQ(Workspace::resolve(QStringLiteral("/tmp/given"), bin, noMachineFile),
              QStringLiteral("/tmp/given"));
}

TEST(Workspace, AMachineWideFolderIsTakenFromItsFileWhenInstalled)
{
    QTemporaryDir root;
    const QString bin = root.path() + QStringLiteral("/usr/bin");
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/usr/share/usws/resources")));
    ASSERT_TRUE(QDir().mkpath(bin));
    ScopedEnv env;
    env.set("USWS_HOME", QByteArray());
    env.set("XDG_DATA_HOME", QFile::encodeName(root.path() + QStringLiteral("/data")));
    const QString file = root.path() + QStringLiteral("/workspace");
    // Each call truncates the file, so only the latest text is in it.
    auto write = [&](const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };

    // Comment and blank lines are skipped. The first remaining line is used after trimming spaces,
    // and later lines are ignored.
    write("# the ultrasound room's shared workspace\n\n  /srv/usws/超声一室  \n/ignored\n");
    EXPECT_EQ(Workspace::resolve({}, bin, file), QStringLiteral("/srv/usws/超声一室"));
    // A relative or empty entry names nothing: the user's own folder is used.
    write("srv/usws\n");
    EXPECT_EQ(Workspace::resolve({}, bin, file), root.path() + QStringLiteral("/data/usws"));
    write("# nothing\n");
    EXPECT_EQ(Workspace::resolve({}, bin, file), root.path() + QStringLiteral("/data/usws"));
    // USWS_HOME takes precedence over the machine-wide file.
    env.set("USWS_HOME", "/srv/own");
    write("/srv/usws\n");
    EXPECT_EQ(Workspace::resolve({}, bin, file), QStringLiteral("/srv/own"));
}

} // namespace
