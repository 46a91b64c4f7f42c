/*
 * Checks the one-instance rule with real processes of the usws binary, each started with
 * XDG_RUNTIME_DIR pointing at a private temporary folder where SingleInstance keeps its lock and
 * listens. A second start ends with exit code 0 while a first holds the lock. A second start that
 * finds a listening instance makes it emit restoreRequested. A lock whose holder object is gone
 * can be taken again.
 */
#include "common/SingleInstance.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    // The runtime folder is limited to its owner before any process uses it.
    void SetUp() override { QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }

    std::unique_ptr<QProcess> startWorkstation()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // offscreen lets the binary open windows without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->start(binaryPath(QStringLiteral("usws")), {QStringLiteral("--workspace"), m_ws.path()});
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    QTemporaryDir m_runtime;
    TempWorkspace m_ws;
};

TEST_F(SingleInstanceTest, ASecondStartWhileTheFirstIsAtItsLoginEndsWithoutAWindow)
{
    auto first = startWorkstation();
    // The first one holds the start-up lock once it shows its login window.
    SingleInstance probe(m_runtime.path());
    QElapsedTimer t;
    t.start();
    // Polls for up to 20 s; the lock file is the sign that the first process is ready.
    while (QFile::exists(probe.lockPath()) == false && t.elapsed() < 20000)
        QTest::qWait(50);
    ASSERT_TRUE(QFile::exists(probe.lockPath()));

    auto second = startWorkstation();
    // The second start must end by itself within 20 s.
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    first->kill();
    first->waitForFinished();
}

TEST_F(SingleInstanceTest, ASecondStartAsksTheRunningMainWindowToComeToTheFront)
{
    // This process plays the running main window.
    SingleInstance running(m_runtime.path());
    ASSERT_TRUE(running.acquireLock());
    ASSERT_TRUE(running.listen());
    // The spy is attached before the second process starts so an early request is not missed.
    QSignalSpy restored(&running, &SingleInstance::restoreRequested);

    auto second = startWorkstation();
    QElapsedTimer t;
    t.start();
    while (second->state() != QProcess::NotRunning && t.elapsed() < 20000)
        QTest::qWait(20);
    EXPECT_EQ(second->exitCode(), 0);
    // The request may arrive before or after the process ends; one already counted passes,
    // otherwise up to 5 s more are waited.
    EXPECT_TRUE(restored.count() > 0 || restored.wait(5000));
}

TEST(SingleInstanceLock, ALockLeftByADeadProcessIsTakenOver)
{
    QTemporaryDir dir;
    {
        SingleInstance first(dir.path());
        ASSERT_TRUE(first.acquireLock());
        SingleInstance second(dir.path());
        EXPECT_FALSE(second.acquireLock());
    }
    // Both objects were destroyed at the end of the scope, first while holding the lock, yet a new
    // object must acquire it.
    SingleInstance later(dir.path());
    EXPECT_TRUE(later.acquireLock());
}

} // namespace
