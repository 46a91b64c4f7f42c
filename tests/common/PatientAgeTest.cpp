/*
 * Checks the PatientAge helpers, which work on an age held as digits plus a unit (岁, 月, 周 or 天).
 * split breaks stored text into digits and unit, and shown always overwrites both editors. text
 * joins digits and unit back together, and birthday counts back from a given day. at gives the age
 * on a day, and parse accepts or refuses typed input.
 */
#include "common/PatientAge.h"

#include <gtest/gtest.h>

namespace {

TEST(PatientAgeTest, StoredAgesSplitAndShow)
{
    // Each case gives the stored text, whether split accepts it, and what shown leaves in the
    // editors. The editors fall back to the 岁 unit when the text cannot be split, for example
    // "1234" shows as "123" and "五岁x" shows as empty digits.
    const struct
    {
        const char16_t* stored;
        bool split;
        const char16_t* digits;
        const char16_t* unit;
    } cases[] = {
        {u"35岁", true, u"35", u"岁"}, {u" 6月 ", true, u"6", u"月"},
        {u"3周", true, u"3", u"周"},   {u"10天", true, u"10", u"天"},
        {u"42", false, u"42", u"岁"},  {u"1234", false, u"123", u"岁"},
        {u"", false, u"", u"岁"},      {u"五岁x", false, u"", u"岁"},
    };
    for (const auto& c : cases) {
        const QString stored = QString::fromUtf16(c.stored);
        // The editors start as "old" so that each case proves shown replaces them, even when split
        // fails.
        QString digits = QStringLiteral("old");
        QString unit = QStringLiteral("old");
        EXPECT_EQ(PatientAge::split(stored, digits, unit), c.split) << stored.toStdString();
        // The previous patient's age never stays in the editors.
        PatientAge::shown(stored, digits, unit);
        EXPECT_EQ(digits, QString::fromUtf16(c.digits)) << stored.toStdString();
        EXPECT_EQ(unit, QString::fromUtf16(c.unit)) << stored.toStdString();
    }
    // The digits are trimmed before the unit is appended; empty input gives "0岁".
    EXPECT_EQ(PatientAge::text(QStringLiteral(" 7 "), QStringLiteral("周")), QStringLiteral("7周"));
    EXPECT_EQ(PatientAge::text(QString(), QString()), QStringLiteral("0岁"));
}

TEST(PatientAgeTest, BirthdayAndAgeOnADay)
{
    const QDate day(2026, 3, 31);
    EXPECT_EQ(PatientAge::birthday(day, QStringLiteral("35"), QStringLiteral("岁")),
              QDate(1991, 3, 31));
    // One month before 31 March lands on 28 February, because 2026 has no 29 February.
    EXPECT_EQ(PatientAge::birthday(day, QStringLiteral("1"), QStringLiteral("月")),
              QDate(2026, 2, 28));
    EXPECT_EQ(PatientAge::birthday(day, QStringLiteral("2"), QStringLiteral("周")),
              QDate(2026, 3, 17));
    EXPECT_EQ(PatientAge::birthday(day, QStringLiteral("10"), QStringLiteral("天")),
              QDate(2026, 3, 21));
    // An empty unit is counted as years.
    EXPECT_EQ(PatientAge::birthday(day, QStringLiteral("4"), QString()), QDate(2022, 3, 31));

    // The day before a birthday is still the lower age. Under a year the age is given in months
    // and under a month in days. A birth on 29 February 2024 is 11 months old on 28 February 2025.
    // An invalid birth date, or one after the day asked about, gives empty digits with 岁.
    const struct
    {
        QDate birth;
        QDate at;
        const char16_t* digits;
        const char16_t* unit;
    } cases[] = {
        {QDate(1980, 3, 15), QDate(2026, 3, 14), u"45", u"岁"},
        {QDate(1980, 3, 15), QDate(2026, 3, 15), u"46", u"岁"},
        {QDate(2026, 5, 20), QDate(2026, 12, 14), u"6", u"月"},
        {QDate(2026, 11, 30), QDate(2026, 12, 14), u"14", u"天"},
        {QDate(2024, 2, 29), QDate(2025, 2, 28), u"11", u"月"},
        {QDate(), QDate(2026, 12, 14), u"", u"岁"},
        {QDate(2027, 1, 1), QDate(2026, 12, 14), u"", u"岁"},
    };
    for (const auto& c : cases) {
        const auto [digits, unit] = PatientAge::at(c.birth, c.at);
        EXPECT_EQ(digits, QString::fromUtf16(c.digits)) << c.birth.toString().toStdString();
        EXPECT_EQ(unit, QString::fromUtf16(c.unit)) << c.birth.toString().toStdString();
    }
}

TEST(PatientAgeTest, TypedAges)
{
    // A nullptr in the digits column means parse refuses the input. "010天" is accepted as 10, but
    // "0035", 151, a negative number, a missing number, Chinese numerals and the unit 年 are all
    // refused.
    const struct
    {
        const char16_t* typed;
        const char16_t* digits; // nullptr: refused
        const char16_t* unit;
    } cases[] = {
        {u"35", u"35", u"岁"},       {u"35岁", u"35", u"岁"},     {u"6月", u"6", u"月"},
        {u"3周", u"3", u"周"},       {u"010天", u"10", u"天"},    {u"0", u"0", u"岁"},
        {u"150", u"150", u"岁"},     {u"151", nullptr, nullptr},  {u"-1", nullptr, nullptr},
        {u"0035", nullptr, nullptr}, {u"", nullptr, nullptr},     {u"岁", nullptr, nullptr},
        {u"三十", nullptr, nullptr}, {u"35年", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        QString digits;
        QString unit;
        EXPECT_EQ(PatientAge::parse(typed, digits, unit), c.digits != nullptr)
            << typed.toStdString();
        if (c.digits) {
            EXPECT_EQ(digits, QString::fromUtf16(c.digits)) << typed.toStdString();
            EXPECT_EQ(unit, QString::fromUtf16(c.unit)) << typed.toStdString();
        }
    }
}

} // namespace
