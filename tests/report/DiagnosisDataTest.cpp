/*
 * Tests the diagnosis phrase page and the keyword window against the demo library.
 * `DiagnosisDataPage` reads its kinds and phrases on `pageEntry` and appends a selected phrase
 * into the findings editor. `TfrmSysViewSetup` adds and deletes keywords through
 * `DiagnosisPhrases`, refusing blank, unselected or overlong input with a prompter message.
 */
#include "report/DiagnosisPhrases.h"
#include "report/ui/DiagnosisDataPage.h"
#include "report/ui/TfrmSysViewSetup.h"
#include "support/DbFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

class DiagnosisDataTest : public BackendTest
{
protected:
    bool demo() const override { return true; }
    static QStringList column(QTreeWidget* list, int c)
    {
        QStringList l;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            l << list->topLevelItem(i)->text(c);
        return l;
    }
    RecordingPrompter m_prompter;
};

TEST_P(DiagnosisDataTest, PhrasesAreAppendedToTheFindingsAndKindsListTheirItems)
{
    QWidget page;
    QPlainTextEdit finding;
    DiagnosisDataPage data(m_db, m_prompter, &finding, &page);
    data.pageEntry();
    // The demo library has four kinds. The item combo stays empty until a kind is chosen.
    EXPECT_EQ(data.cmbKindLst->count(), 4);
    EXPECT_EQ(data.cmbItemLst->count(), 0);
    const QStringList phrases = column(data.DiagnosisList, 1);
    ASSERT_GE(phrases.size(), 4);
    // Column 0 numbers the rows from 1, and column 1 holds the phrase.
    EXPECT_EQ(column(data.DiagnosisList, 0).first(), QStringLiteral("1"));

    data.cmbKindLst->setCurrentIndex(data.cmbKindLst->findText(QStringLiteral("甲状腺")));
    EXPECT_EQ(data.cmbItemLst->itemText(0), QStringLiteral("甲状腺结节"));

    // Nothing selected: nothing added. Into an empty editor the phrase is the whole text.
    data.btnAddtoReportClick();
    EXPECT_TRUE(finding.toPlainText().isEmpty());
    data.DiagnosisList->setCurrentItem(data.DiagnosisList->topLevelItem(1));
    data.btnAddtoReportClick();
    EXPECT_EQ(finding.toPlainText(), phrases.at(1));
    data.btnAddtoReportClick();
    // A second add appends the same phrase directly after the first, with no separator.
    EXPECT_EQ(finding.toPlainText(), phrases.at(1) + phrases.at(1));
    data.btnUnSelClick();
    EXPECT_TRUE(data.DiagnosisList->selectedItems().isEmpty());
}

TEST_P(DiagnosisDataTest, TheKeywordWindowAddsAndDeletes)
{
    QWidget page;
    QPlainTextEdit finding;
    DiagnosisDataPage data(m_db, m_prompter, &finding, &page);
    data.pageEntry();
    const int shown = data.DiagnosisList->topLevelItemCount();

    TfrmSysViewSetup w(m_db, m_prompter);
    const int before = w.DiagnosisList->topLevelItemCount();
    // Three refusals in turn: a blank keyword, a delete with nothing selected, and 200 characters
    // of 长, which count as 400 bytes against the limit of 255.
    w.RzEditKeyWord->setText(QStringLiteral("  "));
    w.RzButton15Click();
    w.RzButton16Click();
    w.RzEditKeyWord->setText(QString(200, QChar(u'长')));
    w.RzButton15Click();
    EXPECT_EQ(
        m_prompter.texts(),
        (QStringList{QStringLiteral("请输入诊断关键词!"), QStringLiteral("请选择一项关键词!"),
                     QStringLiteral("诊断关键词太长：最多 255 个字节（一个汉字占 2 个字节）。")}));
    EXPECT_EQ(w.DiagnosisList->topLevelItemCount(), before);

    // Surrounding spaces are trimmed before the keyword is stored.
    w.RzEditKeyWord->setText(QStringLiteral(" 建议穿刺活检 "));
    w.RzButton15Click();
    ASSERT_EQ(w.DiagnosisList->topLevelItemCount(), before + 1);
    QTreeWidgetItem* added = w.DiagnosisList->topLevelItem(before);
    EXPECT_EQ(added->text(1), QStringLiteral("建议穿刺活检"));
    // Column 0 carries the database key of the new row.
    const qint64 key = added->text(0).toLongLong();
    EXPECT_GT(key, 0);

    w.DiagnosisList->setCurrentItem(w.DiagnosisList->topLevelItem(0));
    const qint64 first = w.DiagnosisList->topLevelItem(0)->text(0).toLongLong();
    // The first row is removed from the list and from `DiagnosisPhrases`.
    w.RzButton16Click();
    EXPECT_EQ(w.DiagnosisList->topLevelItemCount(), before);
    bool stillThere = false;
    for (const auto& k : DiagnosisPhrases(m_db).keywords())
        stillThere = stillThere || k.key == first;
    EXPECT_FALSE(stillThere);
    // The data page keeps what it read until the next start.
    data.pageEntry();
    EXPECT_EQ(data.DiagnosisList->topLevelItemCount(), shown);
}

USWS_ON_EVERY_BACKEND(DiagnosisDataTest);

} // namespace
