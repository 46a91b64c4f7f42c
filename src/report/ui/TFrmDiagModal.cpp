/*
 * Edits a database-backed tree of diagnosis templates and hands the chosen template's texts to a
 * caller. Body parts are the top level of the left tree with their categories as children, the
 * templates of the chosen category fill a second flat list, and the chosen template's finding and
 * diagnosis texts fill two editors. Each tree item keeps its TKnowledgeNodeData in Qt::UserRole,
 * and every database read or write goes through m_templates inside m_guarded. On a false result
 * the view is left as it was or is reloaded, so the trees follow what is stored. Selecting a
 * category lists its templates, selecting a template loads its texts, Save writes them back, and
 * Take (button or F12) passes the parsed texts to m_deliver and hides the window.
 */
#include "report/ui/TFrmDiagModal.h"

#include "common/Prompter.h"
#include "data/DbError.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Title of every prompt shown by fail and ask.
const QString Caption = QStringLiteral("提示");
// Used as the maximum length of all three name edits, so a name typed for a new node is cut to
// what the add calls are given.
constexpr int NameLength = 64;    // a new node's name (SP_DIA_INSERT_CASEDIANODE)
// Checked by hand in RenameNode, because the input dialog that asks for the new name sets no
// maximum length.
constexpr int RenameLength = 100; // a node's name (SP_DIA_UPDATE_NODE)

// autoDefault is off so that Enter in a name edit or memo does not click a button; the tooltip is
// set only when a hint is passed.
QPushButton* button(const char* name, const QString& text, QWidget* parent,
                    const QString& hint = {})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// The custom context menu policy lets buildLeft attach its own menus to lstBoypart and tvwDiag;
// the order tree gets the policy but no menu.
QTreeWidget* tree(const char* name, QWidget* parent)
{
    auto* t = new QTreeWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHeaderHidden(true);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    return t;
}

// Every tree item is made here, so every item carries its node data under UserRole for nodeData to
// read back.
QTreeWidgetItem* node(const DiagTemplates::Item& item)
{
    auto* n = new QTreeWidgetItem(QStringList{item.name});
    n->setData(0, Qt::UserRole, QVariant::fromValue(item.data));
    return n;
}

// The siblings of an item: its parent's children, or the tree's top level.
QList<QTreeWidgetItem*> siblings(QTreeWidgetItem* item, QTreeWidget* tree)
{
    QList<QTreeWidgetItem*> list;
    // A null item yields the top-level list.
    QTreeWidgetItem* parent = item ? item->parent() : nullptr;
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i)
        list << (parent ? parent->child(i) : tree->topLevelItem(i));
    return list;
}

// Puts an item in front of another of the same level.
void moveInFront(QTreeWidgetItem* item, QTreeWidgetItem* before, QTreeWidget* tree)
{
    // The item is taken out before the target's index is read, because the removal shifts later
    // indices. For siblings A,B,C, moving C in front of A takes C, finds A at 0 and gives C,A,B;
    // moving A in front of C takes A, finds C at 1 and gives B,A,C.
    QTreeWidgetItem* parent = item->parent();
    auto take = [&](QTreeWidgetItem* i) {
        return parent ? parent->takeChild(parent->indexOfChild(i))
                      : tree->takeTopLevelItem(tree->indexOfTopLevelItem(i));
    };
    // The expanded state is saved here and set again after the insert, so a moved body part keeps
    // its children shown or hidden as before.
    const bool expanded = item->isExpanded();
    take(item);
    const int at = parent ? parent->indexOfChild(before) : tree->indexOfTopLevelItem(before);
    if (parent)
        parent->insertChild(at, item);
    else
        tree->insertTopLevelItem(at, item);
    item->setExpanded(expanded);
}

} // namespace

// The window is frameless and application-modal; its title bar is the imgTitle label, which the
// event filter turns into a drag handle. build must run before LoadBodyParts, which fills the
// widgets build creates.
TFrmDiagModal::TFrmDiagModal(const Database& db, Prompter& prompter, Deliver deliver,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_templates(db), m_prompter(prompter),
      m_deliver(std::move(deliver))
{
    setObjectName(QStringLiteral("TFrmDiagModal"));
    setWindowTitle(QStringLiteral("诊断模板"));
    setWindowModality(Qt::ApplicationModal);
    // RenameNode asks for the new name through m_ask; nullopt means the dialog was cancelled, and
    // the current name is offered as the starting text.
    m_ask = [this](const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(this, QStringLiteral("输入"), QStringLiteral("请输入新节点名称"),
                                  QLineEdit::Normal, current, &ok);
        if (!ok)
            return std::nullopt;
        return answer;
    };
    build();
    LoadBodyParts();
}

void TFrmDiagModal::build()
{
    // The rules pick widgets by object name, so the names set below must match these selectors.
    setStyleSheet(QStringLiteral(
        "#TFrmDiagModal { background: #eef3f8; border: 1px solid #1c5d8c; }"
        "#pnlTitle { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
        " stop:0 #1c5d8c, stop:1 #0e3d61); }"
        "#imgTitle { color: white; font-size: 16px; font-weight: bold; padding: 6px 12px; }"
        "#btnTitleClose { color: white; font-size: 16px; border: none; padding: 0 12px;"
        " background: transparent; }"
        "#btnTitleClose:hover { background: #c0392b; }"));
    resize(980, 640);

    auto* title = new QWidget(this);
    title->setObjectName(QStringLiteral("pnlTitle"));
    title->setAttribute(Qt::WA_StyledBackground);
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    imgTitle = new QLabel(QStringLiteral("诊断模板"), title);
    imgTitle->setObjectName(QStringLiteral("imgTitle"));
    imgTitle->setToolTip(QStringLiteral("按下鼠标可以拖动窗体，以便在单屏下看图写报告"));
    // A press on the label moves the whole window (see eventFilter), since the frameless window
    // has no system title bar.
    imgTitle->installEventFilter(this);
    auto* close = new QToolButton(title);
    close->setObjectName(QStringLiteral("btnTitleClose"));
    close->setText(QStringLiteral("✕"));
    close->setToolTip(QStringLiteral("关闭"));
    close->setFixedHeight(34);
    imgTitle->setFixedHeight(34);
    titleRow->addWidget(imgTitle, 1);
    titleRow->addWidget(close);
    connect(close, &QToolButton::clicked, this, &TFrmDiagModal::btnCloseClick);

    // Page 0 holds the trees and page 1 the order panel; ModifyOrder switches to the panel and
    // btnFinishClick returns to index 0.
    m_left = new QStackedWidget(this);
    m_left->setFixedWidth(280);
    m_left->addWidget(buildLeft());
    m_left->addWidget(buildOrderPanel());

    QFont memoFont = font();
    memoFont.setPixelSize(15);
    // Builds one titled group holding a plain-text editor in the shared 15 px font, and returns
    // both so the caller can lay out the box and keep the editor.
    auto memo = [&](const char* name, const QString& group) {
        auto* box = new QGroupBox(group, this);
        auto* l = new QVBoxLayout(box);
        auto* m = new QPlainTextEdit(box);
        m->setObjectName(QString::fromLatin1(name));
        m->setFont(memoFont);
        l->addWidget(m);
        return std::pair{box, m};
    };
    auto [findingBox, finding] = memo("txtFinding", QStringLiteral("超声所见"));
    auto [diagBox, diag] = memo("txtDiag", QStringLiteral("超声提示"));
    txtFinding = finding;
    txtDiag = diag;
    auto* hint = new QLabel(
        QStringLiteral("下拉词条制作方法：使用括号 [] 结合分隔符 | ,例如 大中小 [大|中|小] "
                       "F12提取模板，取消键关闭窗体"),
        this);
    hint->setObjectName(QStringLiteral("lblHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: #1c5d8c;"));
    btnSave = button("btnSave", QStringLiteral("保存模板"), this);
    btnGetInfo = button("btnGetInfo", QStringLiteral("提取模板"), this);
    btnClose = button("btnClose", QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(hint, 1);
    for (QPushButton* b : {btnSave, btnGetInfo, btnClose}) {
        b->setMinimumSize(88, 30);
        buttons->addWidget(b);
    }
    auto* right = new QVBoxLayout;
    // The finding editor gets three parts of the height and the diagnosis editor two.
    right->addWidget(findingBox, 3);
    right->addWidget(diagBox, 2);
    right->addLayout(buttons);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(8, 8, 8, 8);
    body->addWidget(m_left);
    body->addLayout(right, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);
    root->addWidget(title);
    root->addLayout(body, 1);

    connect(btnSave, &QPushButton::clicked, this, &TFrmDiagModal::btnSaveClick);
    connect(btnGetInfo, &QPushButton::clicked, this, &TFrmDiagModal::btnGetInfoClick);
    connect(btnClose, &QPushButton::clicked, this, &TFrmDiagModal::btnCloseClick);
    // The window sees these keys before its controls.
    auto* take = new QAction(this);
    take->setShortcut(QKeySequence(Qt::Key_F12));
    take->setShortcutContext(Qt::WindowShortcut);
    // F12 runs the same path as the Take button.
    connect(take, &QAction::triggered, this, &TFrmDiagModal::btnGetInfoClick);
    addAction(take);
}

QWidget* TFrmDiagModal::buildLeft()
{
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    // Builds one row of name edit, add button and delete button, writing the created widgets into
    // the member pointers passed by reference.
    auto row = [&](QLineEdit*& edit, const char* editName, const QString& placeholder,
                   QPushButton*& add, const char* addName, QPushButton*& del, const char* delName,
                   const QString& addHint, const QString& delHint) {
        auto* r = new QHBoxLayout;
        edit = new QLineEdit(page);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setMaxLength(NameLength); // what a new node's name can hold
        edit->setPlaceholderText(placeholder);
        add = button(addName, QStringLiteral("增加"), page, addHint);
        del = button(delName, QStringLiteral("删除"), page, delHint);
        add->setFixedWidth(48);
        del->setFixedWidth(48);
        r->addWidget(edit, 1);
        r->addWidget(add);
        r->addWidget(del);
        l->addLayout(r);
    };
    l->addWidget(new QLabel(QStringLiteral("检查部位："), page));
    row(txtBoydyItem, "txtBoydyItem", QStringLiteral("检查部位名称"), btnAddBoydyItem,
        "btnAddBoydyItem", btnDelBoydyItem, "btnDelBoydyItem", QStringLiteral("添加检查部位"),
        QStringLiteral("删除检查部位"));
    lstBoypart = tree("lstBoypart", page);
    l->addWidget(lstBoypart, 3);
    row(txtDiaTitle, "txtDiaTitle", QStringLiteral("模板分类名称"), btnAddDiaTitle,
        "btnAddDiaTitle", btnDeleteDiaTitle, "btnDeleteDiaTitle", {}, {});
    l->addWidget(new QLabel(QStringLiteral("模板列表："), page));
    tvwDiag = tree("tvwDiag", page);
    tvwDiag->setToolTip(QStringLiteral("双击选择的结点，该结点有模板将显示在右方"));
    tvwDiag->setRootIsDecorated(false);
    l->addWidget(tvwDiag, 3);
    row(txtModalItem, "txtModalItem", QStringLiteral("模板名称"), btnAddDiagItem, "btnAddDiagItem",
        btnDeleteModalitem, "btnDeleteModalitem", {}, {});

    // The body part menu renames the current node, moves it up among its siblings, or opens the
    // order panel for the top level.
    auto* partMenu = new QMenu(lstBoypart);
    connect(partMenu->addAction(QStringLiteral("修改节点名称")), &QAction::triggered, this,
            [this] { RenameNode(lstBoypart); });
    connect(partMenu->addAction(QStringLiteral("上移")), &QAction::triggered, this,
            &TFrmDiagModal::MoveUp);
    connect(partMenu->addAction(QStringLiteral("修改部位顺序")), &QAction::triggered, this,
            &TFrmDiagModal::ModifyOrder);
    connect(lstBoypart, &QWidget::customContextMenuRequested, this,
            [this, partMenu](const QPoint& p) {
                // Right-clicking a node makes it current first, so the menu's action works on that
                // node; a click on empty space keeps the current item.
                if (QTreeWidgetItem* item = lstBoypart->itemAt(p))
                    lstBoypart->setCurrentItem(item);
                partMenu->popup(lstBoypart->viewport()->mapToGlobal(p));
            });
    auto* listMenu = new QMenu(tvwDiag);
    connect(listMenu->addAction(QStringLiteral("修改节点名称")), &QAction::triggered, this,
            [this] { RenameNode(tvwDiag); });
    connect(tvwDiag, &QWidget::customContextMenuRequested, this, [this, listMenu](const QPoint& p) {
        if (QTreeWidgetItem* item = tvwDiag->itemAt(p))
            tvwDiag->setCurrentItem(item);
        listMenu->popup(tvwDiag->viewport()->mapToGlobal(p));
    });

    // lstBoypart reacts to every change of current item, while tvwDiag fills the name edit only on
    // a click and reloads texts on every change of current item.
    connect(lstBoypart, &QTreeWidget::currentItemChanged, this, &TFrmDiagModal::lstBoypartClick);
    connect(tvwDiag, &QTreeWidget::itemClicked, this, &TFrmDiagModal::tvwDiagClick);
    connect(tvwDiag, &QTreeWidget::currentItemChanged, this, &TFrmDiagModal::tvwDiagChange);
    connect(btnAddBoydyItem, &QPushButton::clicked, this, &TFrmDiagModal::btnAddBoydyItemClick);
    connect(btnDelBoydyItem, &QPushButton::clicked, this, &TFrmDiagModal::btnDelBoydyItemClick);
    connect(btnAddDiaTitle, &QPushButton::clicked, this, &TFrmDiagModal::btnAddDiaTitleClick);
    connect(btnDeleteDiaTitle, &QPushButton::clicked, this, &TFrmDiagModal::btnDeleteDiaTitleClick);
    connect(btnAddDiagItem, &QPushButton::clicked, this, &TFrmDiagModal::btnAddDiagItemClick);
    connect(btnDeleteModalitem, &QPushButton::clicked, this,
            &TFrmDiagModal::btnDeleteModalitemClick);
    // The viewport filters drive the Ctrl-drag moves handled in eventFilter.
    for (QTreeWidget* t : {lstBoypart, tvwDiag})
        t->viewport()->installEventFilter(this);
    return page;
}

QWidget* TFrmDiagModal::buildOrderPanel()
{
    pnlModifyOrder = new QWidget(this);
    pnlModifyOrder->setObjectName(QStringLiteral("pnlModifyOrder"));
    auto* l = new QVBoxLayout(pnlModifyOrder);
    l->setContentsMargins(0, 0, 0, 0);
    auto* tip = new QLabel(QStringLiteral("提示：按下Ctrl键，并用鼠标进行拖动"), pnlModifyOrder);
    tip->setStyleSheet(QStringLiteral("color: #c0392b;"));
    l->addWidget(tip);
    // Holds copies of the top-level body parts only, which btnFinishClick reads back in their new
    // order.
    trvwBoypartOrder = tree("trvwBoypartOrder", pnlModifyOrder);
    trvwBoypartOrder->setRootIsDecorated(false);
    trvwBoypartOrder->viewport()->installEventFilter(this);
    l->addWidget(trvwBoypartOrder, 1);
    btnFinish = button("btnFinish", QStringLiteral("完成"), pnlModifyOrder);
    btnFinish->setMinimumHeight(30);
    l->addWidget(btnFinish);
    connect(btnFinish, &QPushButton::clicked, this, &TFrmDiagModal::btnFinishClick);
    return pnlModifyOrder;
}

TKnowledgeNodeData TFrmDiagModal::nodeData(const QTreeWidgetItem* item)
{
    // A null item gives default node data; callers such as RenameNode then stop on a NodeId that
    // is not positive.
    return item ? item->data(0, Qt::UserRole).value<TKnowledgeNodeData>() : TKnowledgeNodeData{};
}

void TFrmDiagModal::fail(const QString& text)
{
    m_prompter.show(text, Caption, Prompter::Icon::Error);
}

bool TFrmDiagModal::ask(const QString& question)
{
    // Returns true when the user answers yes.
    return m_prompter.show(question, Caption, Prompter::Icon::Information,
                           Prompter::Buttons::YesNoSafe);
}

// ---- Trees --------------------------------------------------------------------------

void TFrmDiagModal::LoadBodyParts()
{
    // With signals blocked, clearing and refilling do not fire lstBoypartClick for each item; it
    // is called once at the end instead.
    const QSignalBlocker block(lstBoypart);
    lstBoypart->clear();
    // If reading fails part-way, the nodes already added stay in the tree.
    m_guarded([this] {
        for (const DiagTemplates::BodyPart& part : m_templates.bodyParts()) {
            QTreeWidgetItem* top = node(part.item);
            lstBoypart->addTopLevelItem(top);
            for (const DiagTemplates::Item& c : part.categories)
                top->addChild(node(c));
            top->setExpanded(true);
        }
    });
    // The first body part becomes current so the window opens with a selection.
    if (lstBoypart->topLevelItemCount() > 0)
        lstBoypart->setCurrentItem(lstBoypart->topLevelItem(0));
    lstBoypartClick();
}

void TFrmDiagModal::lstBoypartClick()
{
    // The template list is cleared with its signals blocked, and tvwDiagChange is then called once
    // to empty the editors and the loaded state.
    txtModalItem->clear();
    {
        const QSignalBlocker block(tvwDiag);
        tvwDiag->clear();
    }
    tvwDiagChange();
    QTreeWidgetItem* item = lstBoypart->currentItem();
    const TKnowledgeNodeData d = nodeData(item);
    // Only category-marked nodes go further: a child lists its templates and fills the category
    // edit, while a top-level node only fills the body part edit.
    if (!item || !d.isCategory())
        return;
    if (item->parent()) {
        txtDiaTitle->setText(item->text(0));
        listTemplates(d.NodeId);
    } else {
        txtBoydyItem->setText(item->text(0));
    }
}

void TFrmDiagModal::listTemplates(int categoryId)
{
    const QSignalBlocker block(tvwDiag);
    tvwDiag->clear();
    m_guarded([&] {
        for (const DiagTemplates::Item& t : m_templates.templates(categoryId))
            tvwDiag->addTopLevelItem(node(t));
    });
}

void TFrmDiagModal::tvwDiagClick()
{
    QTreeWidgetItem* item = tvwDiag->currentItem();
    txtModalItem->setText(item ? item->text(0) : QString());
}

void TFrmDiagModal::tvwDiagChange()
{
    // All loaded state is reset first, so any early return leaves m_loaded false and Save and Take
    // refuse to act.
    txtFinding->clear();
    txtDiag->clear();
    m_loaded = false;
    m_finding.clear();
    m_diag.clear();
    m_nodes = {};
    QTreeWidgetItem* item = tvwDiag->currentItem();
    // Only case-marked nodes have texts to load.
    if (!item || !nodeData(item).isCase())
        return;
    std::optional<DiagTemplates::Texts> texts;
    // A database failure or an empty result both leave the editors empty.
    if (!m_guarded([&] { texts = m_templates.load(nodeData(item).NodeId); }) || !texts)
        return;
    m_nodes = *texts;
    m_finding = TemplateText::parse(texts->finding);
    m_diag = TemplateText::parse(texts->diag);
    m_loaded = true;
    showMemos();
    // Marks the texts as freshly loaded; btnGetInfoClick sets 2 after a take and reloads before
    // the next one.
    m_takeOver = 1;
}

void TFrmDiagModal::showMemos()
{
    // Every line is shown, joined by "*", so that saving keeps the lines after the first.
    txtFinding->setPlainText(TemplateText::write(m_finding, TemplateText::Notation::Bracket));
    // The editors use Bracket notation, while the database holds Stored notation (see
    // btnSaveClick).
    txtDiag->setPlainText(TemplateText::write(m_diag, TemplateText::Notation::Bracket));
}

// ---- Save and take ------------------------------------------------------------------

void TFrmDiagModal::btnSaveClick()
{
    // Without a loaded template there is no node to write the texts to.
    if (!m_loaded) {
        fail(QStringLiteral("请先在模板列表中选择一个模板！"));
        return;
    }
    // The editors are read back from Bracket notation, the form in which showMemos wrote them.
    const SegmentList finding =
        TemplateText::parse(txtFinding->toPlainText(), TemplateText::Notation::Bracket);
    const SegmentList diag =
        TemplateText::parse(txtDiag->toPlainText(), TemplateText::Notation::Bracket);
    // Texts that storable rejects are refused before anything is written.
    if (!TemplateText::storable(finding) || !TemplateText::storable(diag)) {
        fail(QStringLiteral("模板中不能使用字符“@”，下拉词条中也不能使用“^”，请改用其他字符。"));
        return;
    }
    // Starting from m_nodes keeps the node's other loaded fields and changes only the two texts.
    DiagTemplates::Texts texts = m_nodes;
    texts.finding = TemplateText::write(finding, TemplateText::Notation::Stored);
    texts.diag = TemplateText::write(diag, TemplateText::Notation::Stored);
    // The length limit applies to the Stored form, the text that actually goes to the database,
    // not to what the editors show.
    if (texts.finding.size() > KnowledgeBase::MaxTextLength ||
        texts.diag.size() > KnowledgeBase::MaxTextLength) {
        fail(QStringLiteral("模板太长：超声所见和超声提示各最多 %1 个字符，请缩短后再保存。")
                 .arg(KnowledgeBase::MaxTextLength));
        return;
    }
    if (!m_guarded([&] { m_templates.save(texts); }))
        return;
    // After a successful save the kept state is rebuilt from the stored strings, and the editors
    // are rewritten in the form a fresh load would show.
    m_nodes = texts;
    m_finding = TemplateText::parse(texts.finding);
    m_diag = TemplateText::parse(texts.diag);
    showMemos();
}

void TFrmDiagModal::btnGetInfoClick()
{
    // Picks in the editors never reach these lists, but the stored texts may have changed.
    if (m_takeOver == 2 && tvwDiag->currentItem())
        tvwDiagChange();
    if (!m_loaded) {
        fail(QStringLiteral("请先在模板列表中选择一个模板！"));
        return;
    }
    // Take hands over m_finding and m_diag, the parsed stored texts, so edits not yet saved are
    // not delivered.
    m_takeOver = 2;
    if (m_deliver)
        m_deliver(m_finding, m_diag);
    // The window is only hidden, so its trees and selection remain when it is shown again.
    btnCloseClick();
}

void TFrmDiagModal::btnCloseClick()
{
    hide();
}

void TFrmDiagModal::reject()
{
    // Escape and other rejects hide the window instead of ending the dialog.
    btnCloseClick();
}

// ---- Rename, move, order ------------------------------------------------------------

void TFrmDiagModal::RenameNode(QTreeWidget* tree)
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item) {
        fail(QStringLiteral("请选择一个节点！"));
        return;
    }
    const TKnowledgeNodeData d = nodeData(item);
    // Nodes without a positive id are not renamed.
    if (d.NodeId <= 0)
        return;
    const std::optional<QString> answer = m_ask(item->text(0));
    // Cancel, a blank name or an unchanged name does nothing.
    if (!answer || answer->trimmed().isEmpty() || *answer == item->text(0))
        return;
    if (answer->size() > RenameLength) {
        fail(QStringLiteral("节点名称太长：最多 %1 个字符。").arg(RenameLength));
        return;
    }
    // The tree shows the new name only after the database accepted it.
    if (m_guarded([&] { m_templates.rename(d.NodeId, *answer); }))
        item->setText(0, *answer);
}

void TFrmDiagModal::storeOrder(QTreeWidgetItem* parent, QTreeWidget* tree)
{
    // Collects the ids of one sibling group in their shown order; for example after moving C in
    // front of A the list is C,A,B.
    std::vector<int> ids;
    const int n = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < n; ++i)
        ids.push_back(nodeData(parent ? parent->child(i) : tree->topLevelItem(i)).NodeId);
    // On failure the view is rebuilt from the database so it shows the order that is actually
    // stored.
    if (m_guarded([&] { m_templates.reorder(ids); }))
        return;
    // The database kept the old order; show it.
    if (tree == tvwDiag) {
        const TKnowledgeNodeData category = nodeData(lstBoypart->currentItem());
        listTemplates(category.NodeId);
    } else {
        LoadBodyParts();
    }
}

void TFrmDiagModal::MoveUp()
{
    // Moves the current body part or category one place up within its own parent; at the first
    // place, or with no current item, nothing happens.
    QTreeWidgetItem* item = lstBoypart->currentItem();
    if (!item)
        return;
    const QList<QTreeWidgetItem*> list = siblings(item, lstBoypart);
    const int at = static_cast<int>(list.indexOf(item));
    if (at <= 0)
        return;
    // Signals are blocked so that taking the item out and setting it current does not reload the
    // template list.
    const QSignalBlocker block(lstBoypart);
    moveInFront(item, list.at(at - 1), lstBoypart);
    lstBoypart->setCurrentItem(item);
    storeOrder(item->parent(), lstBoypart);
}

void TFrmDiagModal::ModifyOrder()
{
    // Only top-level items are copied, with their node data, so the panel reorders body parts
    // without their categories.
    trvwBoypartOrder->clear();
    for (int i = 0; i < lstBoypart->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* part = lstBoypart->topLevelItem(i);
        auto* copy = new QTreeWidgetItem(QStringList{part->text(0)});
        copy->setData(0, Qt::UserRole, part->data(0, Qt::UserRole));
        trvwBoypartOrder->addTopLevelItem(copy);
    }
    m_left->setCurrentWidget(pnlModifyOrder);
}

void TFrmDiagModal::btnFinishClick()
{
    std::vector<int> ids;
    for (int i = 0; i < trvwBoypartOrder->topLevelItemCount(); ++i)
        ids.push_back(nodeData(trvwBoypartOrder->topLevelItem(i)).NodeId);
    // The result is not checked: LoadBodyParts then shows whatever order the database holds.
    m_guarded([&] { m_templates.reorder(ids); });
    LoadBodyParts();
    m_left->setCurrentIndex(0);
}

void TFrmDiagModal::trvwBoypartOrderDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    // A drop on empty space or on the dragged item itself does nothing.
    if (!dragged || !target || dragged == target)
        return;
    moveInFront(dragged, target, trvwBoypartOrder);
    trvwBoypartOrder->setCurrentItem(dragged);
}

void TFrmDiagModal::lstBoypartDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    // Only categories can be dragged here; eventFilter already refuses to start a drag on a body
    // part.
    if (!dragged || !target || dragged == target || !dragged->parent())
        return;
    const TKnowledgeNodeData from = nodeData(dragged);
    const TKnowledgeNodeData to = nodeData(target);
    const QSignalBlocker block(lstBoypart);
    // Dropping on a body part moves the category under it; dropping on a category of the same body
    // part reorders; a drop on a category of another body part does nothing.
    if (!target->parent()) {
        bool moved = false;
        // A database failure reloads the tree; a false moved result leaves it as it is.
        if (!m_guarded([&] { moved = m_templates.moveCategory(from.NodeId, to.NodeId); })) {
            LoadBodyParts();
            return;
        }
        if (!moved)
            return;
        dragged->parent()->removeChild(dragged);
        TKnowledgeNodeData d = from;
        // The copied node data gets the new parent, so later same-parent checks see the move.
        d.ParentId = to.NodeId;
        dragged->setData(0, Qt::UserRole, QVariant::fromValue(d));
        target->addChild(dragged);
        target->setExpanded(true);
        lstBoypart->setCurrentItem(dragged);
    } else if (to.ParentId == from.ParentId) {
        moveInFront(dragged, target, lstBoypart);
        lstBoypart->setCurrentItem(dragged);
        storeOrder(dragged->parent(), lstBoypart);
    }
}

void TFrmDiagModal::tvwDiagDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target)
{
    if (!dragged || !target || dragged == target)
        return;
    const QSignalBlocker block(tvwDiag);
    // The template list is flat, so its order is stored as the tree's top level.
    moveInFront(dragged, target, tvwDiag);
    tvwDiag->setCurrentItem(dragged);
    storeOrder(nullptr, tvwDiag);
}

bool TFrmDiagModal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgTitle && event->type() == QEvent::MouseButtonPress) {
        // Qt performs the move through the window system, and the press is consumed so the label
        // does nothing else with it.
        if (QWindow* w = windowHandle())
            w->startSystemMove();
        return true;
    }
    // Ctrl and the left button drag a node onto another.
    for (QTreeWidget* t : {lstBoypart, tvwDiag, trvwBoypartOrder}) {
        if (!t || watched != t->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* item = t->itemAt(e->position().toPoint());
            // In lstBoypart only categories may be dragged; templates and the order panel's copies
            // may all be dragged.
            const bool movable = item && (t != lstBoypart || item->parent());
            if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier) &&
                movable) {
                m_dragTree = t;
                m_dragItem = item;
                t->viewport()->setCursor(Qt::DragMoveCursor);
                // Consuming the press keeps the tree from changing selection while the drag
                // starts.
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease && m_dragTree == t) {
            auto* e = static_cast<QMouseEvent*>(event);
            QTreeWidgetItem* dragged = m_dragItem;
            QTreeWidgetItem* target = t->itemAt(e->position().toPoint());
            m_dragTree = nullptr;
            m_dragItem = nullptr;
            t->viewport()->unsetCursor();
            if (t == lstBoypart)
                lstBoypartDragDrop(dragged, target);
            else if (t == tvwDiag)
                tvwDiagDragDrop(dragged, target);
            else
                trvwBoypartOrderDragDrop(dragged, target);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- Body parts, categories, templates ---------------------------------------------------

QTreeWidgetItem* TFrmDiagModal::selectedBodyPart() const
{
    QTreeWidgetItem* item = lstBoypart->currentItem();
    // Returns the current item only when it is a top-level body part, otherwise null.
    return item && !item->parent() ? item : nullptr;
}

void TFrmDiagModal::btnAddBoydyItemClick()
{
    const QString name = txtBoydyItem->text().trimmed();
    if (name.isEmpty()) {
        fail(QStringLiteral("请填写检查部位名称！"));
        return;
    }
    // Every node in the tree is checked, so a name used by any category is also refused for a new
    // body part.
    for (QTreeWidgetItemIterator it(lstBoypart); *it; ++it) {
        if ((*it)->text(0) == name) {
            fail(QStringLiteral("该检查部位已经存在！"));
            return;
        }
    }
    int id = 0;
    if (!m_guarded([&] { id = m_templates.addBodyPart(name); }))
        return;
    // The new node carries the returned id and a parent of 0; it is added at the end and not made
    // current.
    DiagTemplates::Item part{{id, 0, QLatin1Char('C')}, name};
    lstBoypart->addTopLevelItem(node(part));
}

void TFrmDiagModal::btnDelBoydyItemClick()
{
    // The question is asked before the selection is checked.
    if (!ask(QStringLiteral("确定要删除该检查部位吗？")))
        return;
    QTreeWidgetItem* part = selectedBodyPart();
    if (!part) {
        fail(QStringLiteral("请选择检查部位名称！"));
        return;
    }
    // Its categories and templates go with it: nothing is left without a parent.
    if (!m_guarded([&] { m_templates.remove(nodeData(part).NodeId); }))
        return;
    // Deleting the item also removes its category children from the tree.
    delete part;
    txtBoydyItem->clear();
    lstBoypartClick();
}

void TFrmDiagModal::btnAddDiaTitleClick()
{
    const QString name = txtDiaTitle->text().trimmed();
    if (name.isEmpty()) {
        fail(QStringLiteral("请填写模板分类名称！"));
        return;
    }
    QTreeWidgetItem* selected = lstBoypart->currentItem();
    // A new category needs a top-level body part to be current; names only have to be unique
    // within that body part.
    if (selected && selected->parent()) {
        fail(QStringLiteral("请选择正确的检查部位节点！"));
        return;
    }
    if (!selected) {
        fail(QStringLiteral("请选择一个检查部位！"));
        return;
    }
    for (int i = 0; i < selected->childCount(); ++i) {
        if (selected->child(i)->text(0) == name) {
            fail(QStringLiteral("该模板分类名称已经存在！"));
            return;
        }
    }
    const int partId = nodeData(selected).NodeId;
    int id = 0;
    if (!m_guarded([&] { id = m_templates.addCategory(partId, name); }))
        return;
    // The category's parent in its node data is the body part's id, which lstBoypartDragDrop
    // compares when reordering.
    selected->addChild(node({{id, partId, QLatin1Char('C')}, name}));
    selected->setExpanded(true);
}

void TFrmDiagModal::btnDeleteDiaTitleClick()
{
    // Nothing happens while the category name edit is blank.
    if (txtDiaTitle->text().trimmed().isEmpty() || !ask(QStringLiteral("确定要删除该模板分类吗？")))
        return;
    QTreeWidgetItem* selected = lstBoypart->currentItem();
    // A selected body part is not a category: deleting it here would strand its categories.
    if (!selected || !selected->parent()) {
        fail(QStringLiteral("请选择待删除的模板分类！"));
        return;
    }
    if (!m_guarded([&] { m_templates.remove(nodeData(selected).NodeId); }))
        return;
    delete selected;
    txtDiaTitle->clear();
    lstBoypartClick();
}

void TFrmDiagModal::btnAddDiagItemClick()
{
    QTreeWidgetItem* category = lstBoypart->currentItem();
    // A template can only be added under a category, the child level of lstBoypart.
    if (!category || !category->parent()) {
        fail(QStringLiteral("请选择正确的检查部位或大分类节点！"));
        return;
    }
    const QString name = txtModalItem->text().trimmed();
    if (name.isEmpty()) {
        fail(QStringLiteral("请填写模板名称！"));
        return;
    }
    // Duplicates are checked only against the templates of the listed category.
    for (int i = 0; i < tvwDiag->topLevelItemCount(); ++i) {
        if (tvwDiag->topLevelItem(i)->text(0) == name) {
            fail(QStringLiteral("该模板名称已经存在！"));
            return;
        }
    }
    const int categoryId = nodeData(category).NodeId;
    int id = 0;
    if (!m_guarded([&] { id = m_templates.addTemplate(categoryId, name); }))
        return;
    tvwDiag->addTopLevelItem(node({{id, categoryId, QLatin1Char('N')}, name}));
}

void TFrmDiagModal::btnDeleteModalitemClick()
{
    QTreeWidgetItem* item = tvwDiag->currentItem();
    if (!item || !ask(QStringLiteral("确定要删除该节点和所有子节点吗？")))
        return;
    if (!m_guarded([&] { m_templates.remove(nodeData(item).NodeId); }))
        return;
    delete item;
    txtModalItem->clear();
    // The editors are cleared and the texts are loaded for whichever template became current after
    // the delete, if any.
    tvwDiagChange();
}
