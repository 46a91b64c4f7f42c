/*
 * Builds the diagnosis-phrase page: a kind combo, an item combo, a two-column list of common
 * phrases and three buttons, all laid out on the given page widget. pageEntry loads the kinds and
 * keywords from m_phrases once. m_kindKeys holds each kind's key at the same index as its combo
 * entry, which cmbKindLstChange uses to fetch that kind's items. The add button or a double click
 * appends the selected phrase to the end of the finding editor. The system button opens the
 * keyword setup dialog modally.
 */
#include "report/ui/DiagnosisDataPage.h"

#include "common/Prompter.h"
#include "data/DbError.h"
#include "report/ui/TfrmSysViewSetup.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTreeWidget>
#include <QVBoxLayout>

DiagnosisDataPage::DiagnosisDataPage(const Database& db, Prompter& prompter,
                                     QPlainTextEdit* finding, QWidget* page, QObject* parent)
    : QObject(parent), m_db(db), m_phrases(db), m_prompter(prompter), m_finding(finding)
{
    cmbKindLst = new QComboBox(page);
    cmbKindLst->setObjectName(QStringLiteral("cmbKindLst"));
    cmbKindLst->setMaxVisibleItems(23);
    cmbItemLst = new QComboBox(page);
    cmbItemLst->setObjectName(QStringLiteral("cmbItemLst"));
    DiagnosisList = new QTreeWidget(page);
    DiagnosisList->setObjectName(QStringLiteral("DiagnosisList"));
    // Column 0 holds a running number and column 1 the phrase; btnAddtoReportClick copies column
    // 1.
    DiagnosisList->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("常用诊断")});
    DiagnosisList->setRootIsDecorated(false);
    DiagnosisList->setSelectionBehavior(QAbstractItemView::SelectRows);
    DiagnosisList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Keeps the number column narrow, at 56 pixels, so the phrase column gets the rest of the
    // width.
    DiagnosisList->header()->resizeSection(0, 56);
    btnAddtoReport = new QPushButton(QStringLiteral("添加到报告"), page);
    btnAddtoReport->setObjectName(QStringLiteral("btnAddtoReport"));
    btnUnSel = new QPushButton(QStringLiteral("取消"), page);
    btnUnSel->setObjectName(QStringLiteral("btnUnSel"));
    btnUnSel->setToolTip(QStringLiteral("取消选择"));
    spdbtnSys = new QPushButton(QStringLiteral("系统"), page);
    spdbtnSys->setObjectName(QStringLiteral("spdbtnSys"));
    spdbtnSys->setToolTip(QStringLiteral("维护常用诊断关键词"));

    auto* lists = new QFormLayout;
    lists->addRow(QStringLiteral("种类"), cmbKindLst);
    lists->addRow(QStringLiteral("项目"), cmbItemLst);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAddtoReport);
    buttons->addWidget(btnUnSel);
    buttons->addStretch();
    buttons->addWidget(spdbtnSys);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(lists);
    layout->addWidget(DiagnosisList, 1);
    layout->addLayout(buttons);

    // This also fires when code changes the index, so pageEntry blocks the combo's signals while
    // refilling it.
    connect(cmbKindLst, &QComboBox::currentIndexChanged, this,
            &DiagnosisDataPage::cmbKindLstChange);
    connect(btnAddtoReport, &QPushButton::clicked, this, &DiagnosisDataPage::btnAddtoReportClick);
    connect(btnUnSel, &QPushButton::clicked, this, &DiagnosisDataPage::btnUnSelClick);
    connect(spdbtnSys, &QPushButton::clicked, this, &DiagnosisDataPage::spdbtnSysClick);
    // A double click adds the phrase as the button does.
    connect(DiagnosisList, &QTreeWidget::itemDoubleClicked, this,
            &DiagnosisDataPage::btnAddtoReportClick);
}

void DiagnosisDataPage::pageEntry()
{
    if (m_loaded)
        return;
    // The flag is set before loading, so a load that fails is not tried again on later entries.
    m_loaded = true;
    m_guarded([this] {
        // Without the blocker, adding the first kind would make it current and load its items
        // before m_kindKeys was filled.
        const QSignalBlocker block(cmbKindLst);
        cmbKindLst->clear();
        m_kindKeys.clear();
        for (const DiagnosisPhrases::Entry& k : m_phrases.kinds()) {
            cmbKindLst->addItem(k.name);
            // Keeps m_kindKeys parallel to the combo: entry i of the combo has key m_kindKeys[i].
            m_kindKeys.push_back(k.key);
        }
        // Starts with no kind chosen, so the item combo stays empty until the user picks one.
        cmbKindLst->setCurrentIndex(-1);
        DiagnosisList->clear();
        // Numbering starts at 1: the first keyword's row shows "1", the second "2".
        int n = 0;
        for (const DiagnosisPhrases::Entry& k : m_phrases.keywords())
            new QTreeWidgetItem(DiagnosisList, {QString::number(++n), k.name});
    });
}

void DiagnosisDataPage::cmbKindLstChange()
{
    const int i = cmbKindLst->currentIndex();
    // Index -1 (cleared or nothing chosen) and any index past the stored keys are ignored.
    if (i < 0 || static_cast<size_t>(i) >= m_kindKeys.size())
        return;
    m_guarded([&] {
        // Cleared first so the items of the previous kind do not stay in the list.
        cmbItemLst->clear();
        cmbItemLst->addItems(m_phrases.items(m_kindKeys[static_cast<size_t>(i)]));
    });
}

void DiagnosisDataPage::btnAddtoReportClick()
{
    const QList<QTreeWidgetItem*> selected = DiagnosisList->selectedItems();
    if (selected.isEmpty())
        return;
    // A separate cursor on the document writes at the end wherever the user's caret is, without
    // moving that caret; no separator or line break is added.
    QTextCursor end(m_finding->document());
    end.movePosition(QTextCursor::End);
    end.insertText(selected.first()->text(1));
}

void DiagnosisDataPage::btnUnSelClick()
{
    DiagnosisList->clearSelection();
}

void DiagnosisDataPage::spdbtnSysClick()
{
    // Parented to the tree's window; exec blocks until the dialog closes.
    TfrmSysViewSetup w(m_db, m_prompter, DiagnosisList->window());
    w.exec();
}
