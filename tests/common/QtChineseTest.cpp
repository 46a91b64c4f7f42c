#include "common/QtChinese.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// The buttons Qt puts into its own dialogs, and the help of the command line, in Chinese.
TEST(QtChinese, QtsOwnTextsReadInChinese)
{
    ASSERT_TRUE(QtChinese::install()) << "qt6-translations-l10n is not installed";
    const std::pair<const char*, const char*> texts[] = {
        {"QPlatformTheme", "OK"}, {"QPlatformTheme", "Cancel"}, {"QPlatformTheme", "&Yes"},
        {"QPlatformTheme", "&No"}, {"QCommandLineParser", "Displays help on commandline options."}};
    for (const auto& [context, text] : texts) {
        const QString shown = QCoreApplication::translate(context, text);
        EXPECT_NE(shown, QString::fromLatin1(text)) << text;
    }
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

} // namespace
