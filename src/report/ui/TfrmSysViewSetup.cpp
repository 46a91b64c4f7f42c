/*
 * Builds a dialog that lists the stored diagnosis keywords, one row per keyword with its key and
 * name, above an input line with add and delete buttons. The constructor lays out the widgets,
 * connects the three buttons and then fills the list through FormCreate. Adding checks that the
 * trimmed text is not empty and fits the column's byte width. Deleting removes each selected key
 * from m_phrases. Every call into m_phrases runs inside m_guarded, and the list changes only when
 * that call reports success.
 */
#include "report/ui/TfrmSysViewSetup.h"

#include "common/GbkText.h"
#include "common/Prompter.h"
#include "data/DbError.h"
#include "data/Schema.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TfrmSysViewSetup::TfrmSysViewSetup(const Database& db, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_phrases(db), m_prompter(prompter)
{
    setObjectName(QStringLiteral("TfrmSysViewSetup"));
    setWindowTitle(QStringLiteral("系统设置"));
    resize(460, 420);
    auto* group = new QGroupBox(QStringLiteral("常用诊断关键词"), this);
    DiagnosisList = new QTreeWidget(group);
    DiagnosisList->setObjectName(QStringLiteral("DiagnosisList"));
    DiagnosisList->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("常用诊断")});
    DiagnosisList->setRootIsDecorated(false);
    DiagnosisList->setSelectionBehavior(QAbstractItemView::SelectRows);
    DiagnosisList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    DiagnosisList->header()->resizeSection(0, 56);
    RzEditKeyWord = new QLineEdit(group);
    RzEditKeyWord->setObjectName(QStringLiteral("RzEditKeyWord"));
    // With autoDefault off, pressing Enter in the keyword field does not fire whichever of these
    // buttons would otherwise act as the dialog's default.
    auto button = [&](QPushButton*& b, const char* name, const QString& text) {
        b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
    };
    button(RzButton15, "RzButton15", QStringLiteral("增加"));
    button(RzButton16, "RzButton16", QStringLiteral("删除"));
    button(btnOk, "btnOk", QStringLiteral("确定"));
    auto* input = new QHBoxLayout;
    input->addWidget(new QLabel(QStringLiteral("请输入"), group));
    input->addWidget(RzEditKeyWord, 1);
    input->addWidget(RzButton15);
    input->addWidget(RzButton16);
    auto* inner = new QVBoxLayout(group);
    inner->addWidget(DiagnosisList, 1);
    inner->addLayout(input);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(bottom);
    connect(RzButton15, &QPushButton::clicked, this, &TfrmSysViewSetup::RzButton15Click);
    connect(RzButton16, &QPushButton::clicked, this, &TfrmSysViewSetup::RzButton16Click);
    connect(btnOk, &QPushButton::clicked, this, &TfrmSysViewSetup::btnOkClick);
    FormCreate();
}

void TfrmSysViewSetup::FormCreate()
{
    // Clearing first means each reload rebuilds the list from m_phrases rather than adding
    // duplicate rows.
    DiagnosisList->clear();
    m_guarded([this] {
        // The key goes into column 0 as decimal text, and RzButton16Click parses it back from
        // there.
        for (const DiagnosisPhrases::Entry& k : m_phrases.keywords())
            new QTreeWidgetItem(DiagnosisList, {QString::number(k.key), k.name});
    });
}

void TfrmSysViewSetup::RzButton15Click()
{
    const QString name = RzEditKeyWord->text().trimmed();
    if (name.isEmpty()) {
        m_prompter.info(QStringLiteral("请输入诊断关键词!"), Prompter::defaultCaption());
        return;
    }
    // A width of zero or less skips the length check. For example, with a width of 10, five
    // Chinese characters (10 bytes) pass and a sixth is refused.
    const int width =
        Schema::columnWidth(QStringLiteral("StdKeyWord"), QStringLiteral("Keyword_name"));
    if (width > 0 && GbkText::length(name) > width) {
        m_prompter.info(
            QStringLiteral("诊断关键词太长：最多 %1 个字节（一个汉字占 2 个字节）。").arg(width),
            Prompter::defaultCaption());
        return;
    }
    // Only a successful add clears the input and reloads the list; on failure the typed text stays
    // in the field.
    if (m_guarded([&] { m_phrases.addKeyword(name); })) {
        RzEditKeyWord->clear();
        FormCreate();
    }
}

void TfrmSysViewSetup::RzButton16Click()
{
    const QList<QTreeWidgetItem*> selected = DiagnosisList->selectedItems();
    if (selected.isEmpty()) {
        m_prompter.info(QStringLiteral("请选择一项关键词!"), Prompter::defaultCaption());
        return;
    }
    // Each selected row is removed separately, so a failed removal leaves only that row in the
    // list.
    for (QTreeWidgetItem* item : selected) {
        if (m_guarded([&] { m_phrases.removeKeyword(item->text(0).toLongLong()); }))
            delete item;
    }
}

void TfrmSysViewSetup::btnOkClick()
{
    // Additions and deletions were already passed to m_phrases when their buttons were clicked, so
    // OK only closes the dialog as accepted.
    accept();
}
