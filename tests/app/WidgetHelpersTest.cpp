#include "common/ui/WidgetHelpers.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

namespace {

// A name longer than its column stops at the column and the doctor is told, instead of
// the last character vanishing without a word.
TEST(WidgetHelpersTest, TextBeyondTheColumnIsRefusedAndSaid)
{
    QLineEdit editor;
    WidgetHelpers::limitToGbkBytes(&editor, 6);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.insert(QStringLiteral("欧阳"));
    EXPECT_FALSE(QToolTip::isVisible());
    editor.insert(QStringLiteral("娜娜"));
    EXPECT_EQ(editor.text(), QStringLiteral("欧阳"));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("此栏最多 6 个字节（3 个汉字），超出的部分没有输入。"));
    editor.insert(QStringLiteral("a"));
    EXPECT_EQ(editor.text(), QStringLiteral("欧阳a"));
}

} // namespace
