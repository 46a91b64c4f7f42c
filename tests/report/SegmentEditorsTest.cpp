/*
 * Tests SegmentEditors, which shows parsed report templates in the finding and impression editors.
 * It keeps a segment list whose spans, in GBK bytes, must follow the editor's text through picks,
 * typing, pasting, cutting, deleting and new lines. In the templates, @ encloses a choice group, ^
 * separates its alternatives, the first alternative is shown, and * starts a further line that is
 * not shown. Each test builds a real window with both editors and drives it with Qt Test key and
 * mouse events. The checks compare the segment spans, the text rebuilt from the segments, and the
 * pick list RzListBox1.
 */
#include "report/ui/SegmentEditors.h"
#include "common/GbkText.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Spans = std::vector<std::pair<int, int>>;

// Both editors in their containers, as the report panel holds them.
class SegmentEditorsTest : public ::testing::Test
{
public: // the steps of the editing table reach in through a reference
    // The window is shown and exposed so that cursorRect and mouse clicks land on real character
    // positions. The clipboard is cleared so the enter case sees it empty.
    void SetUp() override
    {
        m_window.resize(700, 500);
        auto* layout = new QVBoxLayout(&m_window);
        m_findingPage = new QWidget(&m_window);
        auto* pageLayout = new QVBoxLayout(m_findingPage);
        m_finding = new QPlainTextEdit(m_findingPage);
        pageLayout->addWidget(m_finding);
        m_diag = new QPlainTextEdit(&m_window);
        layout->addWidget(m_findingPage, 2);
        layout->addWidget(m_diag, 1);
        // The finding editor sits inside its own page widget, and the window is passed last. The
        // impression test later finds it as the pick list's parent.
        m_editors = new SegmentEditors(m_finding, m_findingPage, m_diag, &m_window, &m_window);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
        QApplication::clipboard()->clear();
    }

    void deliver(const QString& finding, const QString& diag = QString())
    {
        // Both texts are parsed the same way. The default empty impression still goes through
        // parse.
        m_editors->deliver(TemplateText::parse(finding), TemplateText::parse(diag));
    }
    const SegmentList& findings() const
    {
        return *m_editors->segments(SegmentEditors::Which::Finding);
    }

    // The spans of the first line's segments, in GBK bytes.
    Spans spans() const
    {
        Spans s;
        const SegmentList& list = findings();
        // Skips entry 0 and stops at the next line-start entry, so only the first line's segments
        // count. For example, "Liver肝脏" gives 0 to 9 because five ASCII letters take one byte each
        // and two Chinese characters take two.
        for (size_t i = 1; i < list.size() && !list[i].isLineStart(); ++i)
            s.push_back({list[i].StartPos, list[i].EndPos});
        return s;
    }
    // What a pick would rebuild: every segment's shown text. It must be the editor's text.
    QString rebuilt() const
    {
        QString t;
        const SegmentList& list = findings();
        for (size_t i = 1; i < list.size() && !list[i].isLineStart(); ++i)
            t += list[i].shown();
        return t;
    }

    // Typed text as the keyboard or an input method delivers it, one character at a time.
    static void type(QWidget* editor, const QString& text)
    {
        for (const QChar c : text) {
            // An unknown key that carries text makes the editor insert that character, just as an
            // input method delivers it.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
        }
    }

    void caretAt(int charIndex)
    {
        QTextCursor c = m_finding->textCursor();
        c.setPosition(charIndex);
        m_finding->setTextCursor(c);
        m_finding->setFocus();
    }
    QPoint pointOf(int charIndex, QPlainTextEdit* editor = nullptr)
    {
        editor = editor ? editor : m_finding;
        QTextCursor c = editor->textCursor();
        c.setPosition(charIndex);
        // Moving one pixel right puts the click on the character that starts at charIndex, rather
        // than on the boundary before it.
        return editor->cursorRect(c).center() + QPoint(1, 0);
    }
    // A left click on the character at charIndex, then a click on the alternative.
    void pick(int charIndex, const QString& choice)
    {
        // A click on a choice opens the pick list. The assertion stops the step when no list
        // appears.
        QTest::mouseClick(m_finding->viewport(), Qt::LeftButton, {}, pointOf(charIndex));
        QListWidget* list = m_editors->RzListBox1;
        ASSERT_TRUE(list->isVisible()) << "no pick list at " << charIndex;
        const auto items = list->findItems(choice, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << choice.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(items[0]).center());
    }

    QWidget m_window;
    QWidget* m_findingPage = nullptr;
    QPlainTextEdit* m_finding = nullptr;
    QPlainTextEdit* m_diag = nullptr;
    SegmentEditors* m_editors = nullptr;
};

// "Liver肝脏" 0-9, 正常 9-13, "，回声" 13-19, 均匀 19-23, "。" 23-25
const char16_t* const Template = u"Liver肝脏@正常^明显增大^小@，回声@均匀^欠均匀@。";

// Every case starts from the same delivered template. The expected spans show the growth or
// shrinkage spreading to the segments after the change. For example, picking 明显增大 (8 bytes) for 正常
// (4 bytes) makes 9 to 13 into 9 to 17 and moves every later span by 4.
TEST_F(SegmentEditorsTest, EditingSequencesKeepTheSegmentsOnTheirText)
{
    const struct
    {
        const char* name;
        std::function<void(SegmentEditorsTest&)> step;
        const char16_t* text;
        Spans spans;
    } cases[] = {
        {"pick longer",
         [](SegmentEditorsTest& t) { t.pick(8, QStringLiteral("明显增大")); },
         u"Liver肝脏明显增大，回声均匀。",
         {{0, 9}, {9, 17}, {17, 23}, {23, 27}, {27, 29}}},
        {"pick shorter",
         [](SegmentEditorsTest& t) { t.pick(8, QStringLiteral("小")); },
         u"Liver肝脏小，回声均匀。",
         {{0, 9}, {9, 11}, {11, 17}, {17, 21}, {21, 23}}},
        {"backspace through a segment",
         [](SegmentEditorsTest& t) {
             // Caret 9 sits right after 常, so two backspaces remove the whole 正常 group and its
             // span disappears.
             t.caretAt(9);
             QTest::keyClick(t.m_finding, Qt::Key_Backspace);
             QTest::keyClick(t.m_finding, Qt::Key_Backspace);
         },
         u"Liver肝脏，回声均匀。",
         {{0, 9}, {9, 15}, {15, 19}, {19, 21}}},
        {"enter with an empty clipboard",
         [](SegmentEditorsTest& t) {
             // Caret 12 sits before 均. The new line joins the plain segment before it as one byte,
             // making it 13 to 20.
             t.caretAt(12);
             QTest::keyClick(t.m_finding, Qt::Key_Return);
         },
         u"Liver肝脏正常，回声\n均匀。",
         {{0, 9}, {9, 13}, {13, 20}, {20, 24}, {24, 26}}},
        {"paste before a segment",
         [](SegmentEditorsTest& t) {
             QApplication::clipboard()->setText(QStringLiteral("左叶"));
             // Caret 7 sits before 正, so the pasted text joins the plain segment before the group,
             // making it 0 to 13.
             t.caretAt(7);
             QTest::keyClick(t.m_finding, Qt::Key_V, Qt::ControlModifier);
         },
         u"Liver肝脏左叶正常，回声均匀。",
         {{0, 13}, {13, 17}, {17, 23}, {23, 27}, {27, 29}}},
        {"paste outside GBK",
         [](SegmentEditorsTest& t) {
             // Each UTF-16 unit above ASCII counts two bytes, GBK or not.
             QApplication::clipboard()->setText(QString::fromUtf16(u"\U0001F600ß"));
             t.caretAt(7);
             QTest::keyClick(t.m_finding, Qt::Key_V, Qt::ControlModifier);
         },
         u"Liver肝脏\U0001F600ß正常，回声均匀。",
         {{0, 15}, {15, 19}, {19, 25}, {25, 29}, {29, 31}}},
        {"typing inside a segment",
         [](SegmentEditorsTest& t) {
             t.caretAt(10);
             type(t.m_finding, QStringLiteral("ab"));
         },
         u"Liver肝脏正常，ab回声均匀。",
         {{0, 9}, {9, 13}, {13, 21}, {21, 25}, {25, 27}}},
        {"typing inside a choice",
         [](SegmentEditorsTest& t) {
             // Caret 13 falls between 均 and 匀, so 很 adds 2 bytes to that choice's span.
             t.caretAt(13);
             type(t.m_finding, QStringLiteral("很"));
         },
         u"Liver肝脏正常，回声均很匀。",
         {{0, 9}, {9, 13}, {13, 19}, {19, 25}, {25, 27}}},
        {"cut across segments",
         [](SegmentEditorsTest& t) {
             QTextCursor c = t.m_finding->textCursor();
             c.setPosition(8);
             c.setPosition(11, QTextCursor::KeepAnchor); // 常，回
             t.m_finding->setTextCursor(c);
             // The cut removes 6 bytes across three segments. 正 keeps its own span of 9 to 11, and
             // 声 remains as 11 to 13.
             QTest::keyClick(t.m_finding, Qt::Key_X, Qt::ControlModifier);
         },
         u"Liver肝脏正声均匀。",
         {{0, 9}, {9, 11}, {11, 13}, {13, 17}, {17, 19}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(QString::fromUtf16(Template));
        ASSERT_EQ(m_finding->toPlainText(), QStringLiteral("Liver肝脏正常，回声均匀。"));
        c.step(*this);
        EXPECT_EQ(m_finding->toPlainText(), QString::fromUtf16(c.text));
        EXPECT_EQ(spans(), c.spans);
        EXPECT_EQ(rebuilt(), SegmentEditors::editorText(m_finding));
        // The last group still opens where it now lies, and picking in it loses nothing.
        const int last = GbkText::charIndex(SegmentEditors::editorText(m_finding),
                                            spans()[spans().size() - 2].first);
        pick(last, QStringLiteral("欠均匀"));
        EXPECT_EQ(rebuilt(), SegmentEditors::editorText(m_finding));
        EXPECT_TRUE(m_finding->toPlainText().endsWith(QStringLiteral("欠均匀。")));
    }
}

TEST_F(SegmentEditorsTest, BackspacingTheClickedSegmentRemovesItAndItsCurrentIndex)
{
    deliver(QString::fromUtf16(Template));
    QTest::mouseClick(m_finding->viewport(), Qt::LeftButton, {}, pointOf(8));
    // The click at character 8 makes segment 2, the 正常 group, current.
    EXPECT_EQ(m_editors->CurrentSegment(), 2);
    m_editors->RzListBox1->hide();
    caretAt(9);
    QTest::keyClick(m_finding, Qt::Key_Backspace);
    QTest::keyClick(m_finding, Qt::Key_Backspace);
    // Removing the group leaves five entries, and the current index moves back to the segment
    // before it.
    EXPECT_EQ(findings().size(), 5u);
    EXPECT_EQ(m_editors->CurrentSegment(), 1);
}

TEST_F(SegmentEditorsTest, ChoicesAreBlueUnderlinedAndOnlyTheFirstLineIsShown)
{
    deliver(QStringLiteral("回声@均匀^欠均匀@，边界清*第二行@甲^乙@"),
            QStringLiteral("肝脏@未见异常^脂肪肝@"));
    // Only the text before * is shown, and the one choice on that line is the only marked span:
    // blue (0, 0, 255) and underlined.
    EXPECT_EQ(m_finding->toPlainText(), QStringLiteral("回声均匀，边界清"));
    EXPECT_EQ(m_diag->toPlainText(), QStringLiteral("肝脏未见异常"));
    const auto marks = m_finding->extraSelections();
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].cursor.selectedText(), QStringLiteral("均匀"));
    EXPECT_TRUE(marks[0].format.fontUnderline());
    EXPECT_EQ(marks[0].format.foreground().color(), QColor(0, 0, 255));
    // The hand over a choice, the I-beam elsewhere.
    QTest::mouseMove(m_finding->viewport(), pointOf(3));
    EXPECT_EQ(m_finding->viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(m_finding->viewport(), pointOf(6));
    EXPECT_EQ(m_finding->viewport()->cursor().shape(), Qt::IBeamCursor);
    // A click on plain text opens nothing; a click in the impression opens its list there.
    QTest::mouseClick(m_finding->viewport(), Qt::LeftButton, {}, pointOf(6));
    EXPECT_FALSE(m_editors->RzListBox1->isVisible());
    QTest::mouseClick(m_diag->viewport(), Qt::LeftButton, {}, pointOf(3, m_diag));
    ASSERT_TRUE(m_editors->RzListBox1->isVisible());
    // The list belongs to the window passed at construction, so it can open over either editor.
    EXPECT_EQ(m_editors->RzListBox1->parentWidget(), &m_window);
    EXPECT_EQ(m_editors->RzListBox1->count(), 2);
    m_editors->RzListBox1->setCurrentRow(1);
    // Calling the click handler directly with row 1 replaces 未见异常 with 脂肪肝 in the impression only.
    m_editors->RzListBox1Click();
    EXPECT_EQ(m_diag->toPlainText(), QStringLiteral("肝脏脂肪肝"));
    EXPECT_EQ(m_finding->toPlainText(), QStringLiteral("回声均匀，边界清"));
}

TEST_F(SegmentEditorsTest, HostileTemplatesNeitherCrashNorLoseText)
{
    // Unclosed, empty and separator-only groups, a CRLF, an empty first line, a lone caret and a
    // very long line.
    const QString longLine =
        QString(QStringLiteral("肝脏回声@均匀^欠均匀@，")).repeated(572); // 4,004 characters
    const QStringList templates{QStringLiteral("未闭合@的组"),
                                QStringLiteral("空组@@之后"),
                                QStringLiteral("结尾@甲^乙^@"),
                                QStringLiteral("@^@只有分隔"),
                                QStringLiteral("ASCII mixed 中文 @a^中^@ end"),
                                QStringLiteral("行一\r\n换行@是^否@"),
                                QStringLiteral("*第一行为空"),
                                QStringLiteral("^"),
                                longLine};
    for (const QString& t : templates) {
        SCOPED_TRACE(t.left(30).toStdString());
        deliver(t, t);
        EXPECT_EQ(rebuilt(), SegmentEditors::editorText(m_finding));
        // Typing at the end and at the start stays in the segments.
        QTest::keyClick(m_finding, Qt::Key_End, Qt::ControlModifier);
        type(m_finding, QStringLiteral("末"));
        QTest::keyClick(m_finding, Qt::Key_Home, Qt::ControlModifier);
        type(m_finding, QStringLiteral("首"));
        EXPECT_EQ(rebuilt(), SegmentEditors::editorText(m_finding));
        // Clicks every third character among the first 40, so whatever list the broken groups open
        // gets exercised. The last alternative is then picked if a list is open.
        for (int i = 0; i < m_finding->toPlainText().size() && i < 40; i += 3)
            QTest::mouseClick(m_finding->viewport(), Qt::LeftButton, {}, pointOf(i));
        if (m_editors->RzListBox1->isVisible() && m_editors->RzListBox1->count() > 0) {
            m_editors->RzListBox1->setCurrentRow(m_editors->RzListBox1->count() - 1);
            m_editors->RzListBox1Click();
        }
        EXPECT_TRUE(m_finding->toPlainText().startsWith(QStringLiteral("首")));
        EXPECT_TRUE(m_finding->toPlainText().endsWith(QStringLiteral("末")));
        EXPECT_EQ(rebuilt(), SegmentEditors::editorText(m_finding));
    }
}

TEST_F(SegmentEditorsTest, LoadingAnotherReportKeepsItWholeWhenAStaleChoiceIsPicked)
{
    deliver(QString::fromUtf16(Template));
    // Replacing the text by hand leaves the segments describing the old template. A click where a
    // choice used to be must open no list and must leave the new text whole.
    m_finding->setPlainText(QStringLiteral("胆囊大小正常，壁光滑。"));
    QTest::mouseClick(m_finding->viewport(), Qt::LeftButton, {}, pointOf(8));
    EXPECT_FALSE(m_editors->RzListBox1->isVisible());
    EXPECT_EQ(m_finding->toPlainText(), QStringLiteral("胆囊大小正常，壁光滑。"));
}

} // namespace
