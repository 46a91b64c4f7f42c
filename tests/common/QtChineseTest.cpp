/*
 * Checks that QtChinese::install loads Qt's own Chinese translations, so Qt's standard dialog
 * buttons and its command-line help text are no longer in English. Also checks that
 * LibraryText::withDetail adds a library's message after a Chinese sentence as a detail.
 */
#include "common/QtChinese.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The buttons Qt puts into its own dialogs, and the help of the command line, in Chinese.
TEST(QtChinese, QtsOwnTextsReadInChinese)
{
    // This stops the test when the Qt translation files cannot be loaded, instead of reporting
    // each untranslated text.
    ASSERT_TRUE(QtChinese::install()) << "qt6-translations-l10n is not installed";
    const std::pair<const char*, const char*> texts[] = {
        {"QPlatformTheme", "OK"}, {"QPlatformTheme", "Cancel"}, {"QPlatformTheme", "&Yes"},
        {"QPlatformTheme", "&No"}, {"QCommandLineParser", "Displays help on commandline options."}};
    for (const auto& [context, text] : texts) {
        const QString shown = QCoreApplication::translate(context, text);
        // This check only requires the text to change; the check below pins one exact translation.
        EXPECT_NE(shown, QString::fromLatin1(text)) << text;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

} // namespace

#include "common/LibraryText.h"

namespace {

TEST(LibraryTextTest, TheLibrarysWordsFollowTheChineseSentenceAsDetail)
{
    const QString what = QStringLiteral("无法连接数据库服务器。请检查网络后重试。");
    // The detail goes inside full-width parentheses, with its newline and indentation folded into
    // one space. A blank detail, or one the sentence already contains, leaves the sentence
    // unchanged.
    const struct
    {
        QString detail;
        QString expected;
    } cases[] = {
        {QStringLiteral("could not connect to server:\n  Connection refused"),
         what + QStringLiteral("（详细信息：could not connect to server: Connection refused）")},
        {QString(), what},                    // nothing to add
        {QStringLiteral("  \n"), what},       // nor here
        {QStringLiteral("请检查网络后重试"), what}, // already said
    };
    for (const auto& c : cases)
        EXPECT_EQ(LibraryText::withDetail(what, c.detail), c.expected) << c.detail.toStdString();
}

} // namespace
