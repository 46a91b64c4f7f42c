/*
 * Tests TemplateText, which turns stored template text into segments and back. In that text '@'
 * encloses a choice group, '^' separates alternatives and '*' starts a new line. Parsing yields a
 * line-start segment before each line's content. Rendering assigns each segment start and end
 * positions in GBK bytes, and pick and edit shift later positions as texts grow or shrink. A
 * bracket notation converts to and from the stored form, and GbkText maps between byte offsets and
 * character indexes.
 */
#include "report/TemplateText.h"
#include "common/GbkText.h"

#include <gtest/gtest.h>

namespace {

// "L" for a line start, the choices joined by "^" otherwise.
QStringList shape(const SegmentList& list)
{
    // Builds a compact picture of a segment list so a whole parse can be compared in one
    // assertion.
    QStringList l;
    for (const TTemplateSegment& s : list)
        l << (s.isLineStart() ? QStringLiteral("L") : s.Choices.join(QLatin1Char('^')));
    return l;
}

TEST(TemplateText, ParsesLinesPlainTextAndChoiceGroups)
{
    const struct
    {
        const char16_t* text;
        QStringList expected;
    } cases[] = {
        {u"", {}},
        {u"肝脏大小正常", {QStringLiteral("L"), QStringLiteral("肝脏大小正常")}},
        {u"回声@均匀^欠均匀^不均匀@。",
         {QStringLiteral("L"), QStringLiteral("回声"), QStringLiteral("均匀^欠均匀^不均匀"),
          QStringLiteral("。")}},
        {u"前@@后", {QStringLiteral("L"), QStringLiteral("前"), QStringLiteral("后")}},
        {u"前@后", {QStringLiteral("L"), QStringLiteral("前"), QStringLiteral("后")}},
        {u"@a^^b^@", {QStringLiteral("L"), QStringLiteral("a^^b")}},
        {u"第一行*第二行",
         {QStringLiteral("L"), QStringLiteral("第一行"), QStringLiteral("L"),
          QStringLiteral("第二行")}},
    };
    // Empty text gives no segments at all; an empty group "@@" and an unclosed '@' both vanish; a
    // trailing empty alternative is dropped while an inner one is kept.
    for (const auto& c : cases) {
        const SegmentList list = TemplateText::parse(QString::fromUtf16(c.text));
        EXPECT_EQ(shape(list), c.expected) << QString::fromUtf16(c.text).toStdString();
        // Line starts carry choice index -1, and every other segment starts at its first
        // alternative.
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].ChoiceIndex, list[i].isLineStart() ? -1 : 0);
    }
    EXPECT_EQ(TemplateText::parse(QStringLiteral("@a^b^c@"))[1].Choices.size(), 3);
}

TEST(TemplateText, RendersTheFirstLineWithPositionsInGbkBytes)
{
    SegmentList list = TemplateText::parse(QStringLiteral("Echo回声@均匀^欠均匀@ok*第二行"));
    // Only the first line is rendered; segments are: line start, "Echo回声", the group, "ok", line
    // start, "第二行".
    EXPECT_EQ(TemplateText::render(list), QStringLiteral("Echo回声均匀ok"));
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[1].StartPos, 0);
    EXPECT_EQ(list[1].EndPos, 8); // 4 letters + 2 characters of 2 bytes
    EXPECT_EQ(list[2].StartPos, 8);
    EXPECT_EQ(list[2].EndPos, 12);
    EXPECT_EQ(list[3].StartPos, 12);
    EXPECT_EQ(list[3].EndPos, 14);
    // Byte 9 lies inside the group (8–12), giving its index 2; byte 3 lies in plain text, giving
    // -1.
    EXPECT_EQ(TemplateText::choiceAt(list, 9), 2);
    EXPECT_EQ(TemplateText::choiceAt(list, 3), -1);
}

TEST(TemplateText, PickingALongerAlternativeShiftsTheLaterSegments)
{
    SegmentList list = TemplateText::parse(QStringLiteral("回声@均匀^欠均匀@，边界@清^欠清@"));
    TemplateText::render(list);
    const int laterStart = list[3].StartPos;
    const int lastStart = list[4].StartPos;
    // "均匀" is 4 bytes and "欠均匀" 6, so the picked group ends 2 bytes later and every later segment
    // moves by 2.
    EXPECT_EQ(TemplateText::pick(list, 2, QStringLiteral("欠均匀")),
              QStringLiteral("回声欠均匀，边界清"));
    EXPECT_EQ(list[2].CurrentText, QStringLiteral("欠均匀"));
    EXPECT_EQ(list[2].EndPos - list[2].StartPos, 6);
    EXPECT_EQ(list[3].StartPos, laterStart + 2);
    EXPECT_EQ(list[4].StartPos, lastStart + 2);
    // The earlier pick is kept when another group is picked.
    EXPECT_EQ(TemplateText::pick(list, 4, QStringLiteral("欠清")),
              QStringLiteral("回声欠均匀，边界欠清"));
}

TEST(TemplateText, BackspaceAndEnterMoveTheSegments)
{
    SegmentList list = TemplateText::parse(QStringLiteral("ab@x^yy@cd"));
    // Deleting the whole one-byte "x" at offset 2 removes its segment, the current index moves
    // back to 1, and "cd" shifts from 3–5 to 2–4.
    QString text = TemplateText::render(list); // abxcd: ab 0-2, x 2-3, cd 3-5
    // Backspacing all of the clicked segment "x" removes it.
    text = QStringLiteral("abcd");
    int current = 2;
    TemplateText::edit(list, current, 2, 1, 0, text);
    EXPECT_EQ(current, 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].StartPos, 2);
    EXPECT_EQ(list[2].EndPos, 4);
    // Enter inside "ab" grows it and moves "cd" on.
    text = QStringLiteral("a\nbcd");
    // A newline inserted after "a" becomes part of that segment's text, so it ends at 3 and "cd"
    // moves to 3–5.
    TemplateText::edit(list, current, 1, 0, 1, text);
    EXPECT_EQ(list[1].EndPos, 3);
    EXPECT_EQ(list[1].Choices[0], QStringLiteral("a\nb"));
    EXPECT_EQ(list[2].StartPos, 3);
    EXPECT_EQ(list[2].EndPos, 5);
}

TEST(TemplateText, BracketAndStoredFormsRoundTrip)
{
    const struct
    {
        const char16_t* bracket;
        const char16_t* stored;
    } cases[] = {
        // The label's example: a plain word, then a group of three.
        {u"大中小[大|中|小]", u"大中小@大^中^小@"},
        {u"回声[均匀|欠均匀]，边界[清|欠清]。*CDFI：[未见|可见]血流",
         u"回声@均匀^欠均匀@，边界@清^欠清@。*CDFI：@未见^可见@血流"},
        {u"[a||b]", u"@a^^b@"},
        {u"前[后", u"前后"}, // an unclosed group loses its mark only
        {u"[大]", u"大"},    // one alternative is plain text
        {u"", u""},
    };
    // Each case converts bracket to stored, checks the stored form survives a parse and write
    // unchanged, and checks that a bracket write parses back to the same number of segments.
    for (const auto& c : cases) {
        const QString bracket = QString::fromUtf16(c.bracket);
        const SegmentList parsed = TemplateText::parse(bracket, TemplateText::Notation::Bracket);
        const QString stored = TemplateText::write(parsed, TemplateText::Notation::Stored);
        EXPECT_EQ(stored, QString::fromUtf16(c.stored)) << bracket.toStdString();
        const SegmentList again = TemplateText::parse(stored);
        EXPECT_EQ(TemplateText::write(again, TemplateText::Notation::Stored), stored);
        EXPECT_EQ(TemplateText::parse(TemplateText::write(again, TemplateText::Notation::Bracket),
                                      TemplateText::Notation::Bracket)
                      .size(),
                  again.size());
    }
    // Texts the stored form cannot carry are recognised before they are written.
    for (const char16_t* bad : {u"邮箱a@b", u"[a^b|c]"})
        EXPECT_FALSE(TemplateText::storable(
            TemplateText::parse(QString::fromUtf16(bad), TemplateText::Notation::Bracket)));
    EXPECT_TRUE(TemplateText::storable(
        TemplateText::parse(QStringLiteral("2^3 [a|b]"), TemplateText::Notation::Bracket)));
}

TEST(TemplateText, GbkPositionsMapBothWays)
{
    // ASCII 1 byte, Chinese 2, a character beyond GBK 2 per UTF-16 unit.
    const QString text =
        QStringLiteral("a汉") + QString::fromUtf16(u"\U0001F600") + QStringLiteral("b");
    // 1 + 2 + 4 + 1 = 8 bytes, since the character beyond GBK is two UTF-16 units of two bytes
    // each.
    EXPECT_EQ(GbkText::length(text), 1 + 2 + 4 + 1);
    // Converting every index up to and including the end to bytes and back returns the same index.
    for (int i = 0; i <= text.size(); ++i)
        EXPECT_EQ(GbkText::charIndex(text, GbkText::byteOffset(text, i)), i) << i;
    EXPECT_EQ(GbkText::charIndex(text, 2), 2); // inside 汉: rounds up
    EXPECT_EQ(GbkText::mid(text, 1, 3), QStringLiteral("汉"));
    // mid takes a byte start and length; bytes 0–2 hold "a" and half of 汉, so only "a" is
    // returned, and a length running past the end stops at the text's end.
    EXPECT_EQ(GbkText::mid(text, 0, 2), QStringLiteral("a")); // half a character is left out
    EXPECT_EQ(GbkText::mid(text, 7, 99), QStringLiteral("b"));
}

} // namespace
