/*
 * A dialog for short named templates of one kind, finding or impression, listed as children of a
 * single root tree item. Clicking an entry loads its key and text and puts the dialog in edit mode
 * (m_mode 1). The add button makes the name box editable and sets mode 0. Save updates the text by
 * key in mode 1, or checks and adds a new name in mode 0. Delete removes an entry by key after
 * confirmation, and take-over appends the text to the target editor and closes. Each database call
 * runs through m_guarded, and its boolean result decides whether the tree is changed.
 */
#include "report/ui/TFrmQuickTemplate.h"

#include "common/Prompter.h"
#include "report/ui/SegmentEditors.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Title of every message box here; it is also given to the guard so that its error prompts match.
const QString Caption = QStringLiteral("提示");
}

TFrmQuickTemplate::TFrmQuickTemplate(const Database& db, QuickTemplates::Kind kind,
                                     Prompter& prompter, QPlainTextEdit* target, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_templates(db, kind), m_kind(kind),
      m_prompter(prompter), m_guarded(prompter, Caption), m_target(target)
{
    const bool finding = kind == QuickTemplates::Kind::Finding;
    setObjectName(finding ? QStringLiteral("TFrmFinding") : QStringLiteral("TFrmDiag"));
    setWindowTitle(finding ? QStringLiteral("超声所见") : QStringLiteral("超声提示"));
    // With this flag, close() destroys the dialog, so no member may be touched after a call to
    // close().
    setAttribute(Qt::WA_DeleteOnClose);
    resize(620, 420);

    tvwDiag = new QTreeWidget(this);
    tvwDiag->setObjectName(QStringLiteral("tvwDiag"));
    tvwDiag->setHeaderHidden(true);
    tvwDiag->setMinimumWidth(180);
    txtfdx_code = new QLineEdit(this);
    txtfdx_code->setObjectName(QStringLiteral("txtfdx_code"));
    txtText = new QPlainTextEdit(this);
    txtText->setObjectName(finding ? QStringLiteral("txtFinding") : QStringLiteral("txtDiag"));
    // Each entry stores the address of a button member so that the loop can create, name and lay
    // out all five buttons in order.
    const struct
    {
        QPushButton** button;
        const char* name;
        const char16_t* text;
    } buttons[] = {{&btnAddModal, "btnAddModal", u"添加模板"},
                   {&btnSave, "btnSave", u"保存模板"},
                   {&btnDelete, "btnDelete", u"删除模板"},
                   {&btnGetInfo, "btnGetInfo", u"提取模板"},
                   {&btnClose, "btnClose", u"关闭"}};
    auto* row = new QHBoxLayout;
    for (const auto& b : buttons) {
        *b.button = new QPushButton(QString::fromUtf16(b.text), this);
        (*b.button)->setObjectName(QString::fromLatin1(b.name));
        (*b.button)->setAutoDefault(false);
        row->addWidget(*b.button);
    }
    auto* right = new QVBoxLayout;
    auto* name = new QHBoxLayout;
    name->addWidget(new QLabel(QStringLiteral("模板名称"), this));
    name->addWidget(txtfdx_code, 1);
    right->addLayout(name);
    right->addWidget(txtText, 1);
    right->addLayout(row);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(tvwDiag);
    layout->addLayout(right, 1);

    connect(tvwDiag, &QTreeWidget::itemClicked, this, &TFrmQuickTemplate::tvwDiagClick);
    connect(btnAddModal, &QPushButton::clicked, this, &TFrmQuickTemplate::btnAddModalClick);
    connect(btnSave, &QPushButton::clicked, this, &TFrmQuickTemplate::btnSaveClick);
    connect(btnDelete, &QPushButton::clicked, this, &TFrmQuickTemplate::btnDeleteClick);
    connect(btnGetInfo, &QPushButton::clicked, this, &TFrmQuickTemplate::btnGetInfoClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    // reset needs btnSave, so it must run after the buttons exist; it also leaves the name box
    // read-only until add is pressed.
    reset();
    fillTree();
    // Centres the dialog on the parent's screen, or on the primary screen when there is no parent;
    // if neither screen is found, the position is left alone.
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

// A key of 0 means no template is loaded, which is what save and delete check for; m_mode is
// deliberately left as it was.
void TFrmQuickTemplate::reset()
{
    txtfdx_code->clear();
    txtfdx_code->setReadOnly(true);
    txtText->clear();
    m_key = 0;
    btnSave->setEnabled(false);
}

void TFrmQuickTemplate::fillTree()
{
    tvwDiag->clear();
    // Every template becomes a child of this root, so the tree is one level deep; clicks on the
    // root are ignored.
    m_root = new QTreeWidgetItem(tvwDiag, {m_kind == QuickTemplates::Kind::Finding
                                               ? QStringLiteral("超声所见")
                                               : QStringLiteral("超声意见")});
    m_guarded([this] {
        for (const QuickTemplates::Entry& e : m_templates.list())
            new QTreeWidgetItem(m_root, {e.name});
    });
    tvwDiag->expandAll();
}

void TFrmQuickTemplate::tvwDiagClick()
{
    // Resets first so that a click on the root, or on a name that is no longer found, leaves the
    // fields empty and the key at 0.
    reset();
    QTreeWidgetItem* item = tvwDiag->currentItem();
    if (!item || item == m_root)
        return;
    m_guarded([&] {
        // The lookup uses the shown name, which depends on names being unique; the duplicate check
        // in save keeps them so.
        if (const auto e = m_templates.find(item->text(0))) {
            m_key = e->key;
            txtText->setPlainText(e->text);
            txtfdx_code->setText(item->text(0));
        }
    });
    // Save is enabled even when nothing was found. A save then sees m_key 0 and asks the user to
    // pick a template.
    btnSave->setEnabled(true);
    m_mode = 1;
}

void TFrmQuickTemplate::btnAddModalClick()
{
    btnSave->setEnabled(true);
    m_mode = 0;
    txtfdx_code->setReadOnly(false);
    txtfdx_code->clear();
    txtfdx_code->setFocus();
}

void TFrmQuickTemplate::btnSaveClick()
{
    // Edit mode changes only the text of m_key; anything typed in the read-only name box plays no
    // part.
    if (m_mode == 1) {
        if (m_key <= 0) {
            m_prompter.info(QStringLiteral("无模板可修改，请选择一个要修改的模板。"), Caption);
            return;
        }
        if (m_guarded([this] { m_templates.update(m_key, txtText->toPlainText()); }))
            m_prompter.info(QStringLiteral("模板修改成功！"), Caption);
        return;
    }
    const QString name = txtfdx_code->text().trimmed();
    if (name.isEmpty()) {
        m_prompter.error(QStringLiteral("<模板名称>不能为空，请填写<模板名称>。"), Caption);
        return;
    }
    if (txtText->toPlainText().trimmed().isEmpty()) {
        m_prompter.error(m_kind == QuickTemplates::Kind::Finding
                             ? QStringLiteral("<超声所见>不能为空，请填写<超声所见>。")
                             : QStringLiteral("<超声意见>不能为空，请填写<超声意见>。"),
                         Caption);
        return;
    }
    // Walks every item, the root included, so a new name equal to the root's label is also
    // refused.
    for (QTreeWidgetItemIterator it(tvwDiag); *it; ++it) {
        if ((*it)->text(0) == name) {
            m_prompter.error(QStringLiteral("<模板名称>重复，请更改<模板名称>，才能保存！"),
                             Caption);
            return;
        }
    }
    // The tree gains the item only after the database add succeeds.
    if (!m_guarded([&] { m_templates.add(name, txtText->toPlainText()); }))
        return;
    QTreeWidgetItem* selected = tvwDiag->currentItem();
    // Items exist only under m_root, so both branches give m_root.
    QTreeWidgetItem* parent = !selected || selected == m_root ? m_root : selected->parent();
    new QTreeWidgetItem(parent, {name});
    // Leaves m_mode at 0, but save stays disabled until the next click on an entry or on add.
    reset();
    m_prompter.info(QStringLiteral("模板添加成功！"), Caption);
}

void TFrmQuickTemplate::btnDeleteClick()
{
    if (m_key <= 0) {
        m_prompter.info(QStringLiteral("请选择一个模板后，才能\"删除\"操作。"), Caption);
        return;
    }
    // Goes on only when show returns true for the warning question.
    if (!m_prompter.show(QStringLiteral("是否要删除此模板，删除将无法恢复!"), Caption,
                         Prompter::Icon::Warning, Prompter::Buttons::YesNoSafe))
        return;
    if (!m_guarded([this] { m_templates.remove(m_key); }))
        return;
    // m_key came from clicking the current item, so the same entry leaves the tree.
    if (QTreeWidgetItem* item = tvwDiag->currentItem(); item && item != m_root)
        delete item;
    reset();
}

void TFrmQuickTemplate::btnGetInfoClick()
{
    const QString text = txtText->toPlainText();
    // The QPointer turns null once the target editor is destroyed; in that case, or with blank
    // text, the dialog stays open and nothing changes.
    if (text.trimmed().isEmpty() || !m_target)
        return;
    const QString old = m_target->toPlainText();
    // Appends on a new line unless the target holds only whitespace. For example, old text "肝大"
    // and template "脾大" give "肝大\n脾大"; a blank target gets just "脾大".
    SegmentEditors::replaceText(m_target,
                                old.trimmed().isEmpty() ? text : old + QLatin1Char('\n') + text);
    // Must stay last: with WA_DeleteOnClose this deletes the dialog.
    close();
}
