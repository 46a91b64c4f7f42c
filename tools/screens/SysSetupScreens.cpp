#include "settings/SysSetupFixture.h"

namespace {

// Pictures of the four pages for a look by eye: USWS_SCREENSHOTS=<folder>.
TEST_F(SysSetupFormTest, Screenshots)
{
    const QString dir = qEnvironmentVariable("USWS_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "USWS_SCREENSHOTS not set";
    // A few rows for the audit page to show.
    const AuditTrail audit(m_data.db());
    audit.record(AuditAction::Login, QStringLiteral("登录成功"), 0, QStringLiteral("张明"));
    audit.record(AuditAction::Print, QStringLiteral("报告已打印：打印机 HP-LaserJet"), 1);
    audit.record(AuditAction::DeleteImage, QStringLiteral("删除图像 I10000023.jpg"), 1);
    for (int i = 0; i < m_form->pageControl()->count(); ++i) {
        m_form->pageControl()->setCurrentIndex(i);
        for (QPushButton* b : m_form->pageControl()->currentWidget()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("查询"))
                b->click();
        QApplication::processEvents();
        EXPECT_TRUE(m_form->grab().save(dir + QStringLiteral("/syssetup-%1.png").arg(i + 1)));
    }
}

} // namespace
