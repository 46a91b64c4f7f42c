/*
 * Shows the knowledge base as a tree that loads one level at a time, with a preview box under it,
 * and moves node texts into the two report editors. Each real item keeps a TKnowledgeNodeData (id
 * and one-character tag) in its UserRole data; a node not yet expanded holds a single placeholder
 * child without data, which TreeView1Expanding swaps for the children read through m_kb. Choosing
 * a text node parses its text into the preview. The context menu adds, deletes and renames nodes
 * in the database first, and changes the tree only when m_guarded returns true.
 */
#include "report/ui/KnowledgeTree.h"

#include "common/Prompter.h"
#include "data/DbError.h"
#include "report/TemplateText.h"
#include "report/ui/TFormInputText.h"
#include "report/ui/TemplatePreview.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// isPlaceholder also requires missing UserRole data, so a real node named like this is not taken
// for a placeholder.
const QString Placeholder = QStringLiteral("NULL");

// Tags of nodes that carry their own text; insert sends tag 2 texts to m_diag and tags 1 and 7 to
// m_finding.
bool hasText(QChar tag)
{
    return tag == QLatin1Char('1') || tag == QLatin1Char('2') || tag == QLatin1Char('7');
}

} // namespace

KnowledgeTree::KnowledgeTree(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                             QPlainTextEdit* diag, QWidget* page, QObject* parent)
    : QObject(parent), m_kb(db), m_prompter(prompter), m_finding(finding), m_diag(diag)
{
    // Default way to ask for a new node's name; setAskName replaces it.
    m_askName = [this, page] { return TFormInputText::ask(m_prompter, page->window()); };

    TreeView1 = new QTreeWidget(page);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setToolTip(QStringLiteral("点击右键，使用菜单管理报告模块..."));
    // Names can only be edited through the rename command, which makes one item editable for the
    // time of its edit.
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Needed for customContextMenuRequested to be emitted, which pops up PopupMenu3.
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    ScrollBox1 = new TemplatePreview(page);
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("Splitter1"));
    splitter->addWidget(TreeView1);
    splitter->addWidget(ScrollBox1);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setHandleWidth(6);
    splitter->handle(1)->setToolTip(QStringLiteral("按住鼠标左键可上下拖动"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);
    // Starts at 12 points, the size the font menu marks as its default.
    setFontSize(12);

    PopupMenu3 = new QMenu(TreeView1);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    // Each action gets an object name, so it can be looked up by name later.
    auto item = [this](const char* name, const QString& text) {
        QAction* a = PopupMenu3->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    MenuItemGetText = item("MenuItemGetText", QStringLiteral("取术语内容"));
    connect(MenuItemGetText, &QAction::triggered, this, &KnowledgeTree::MenuItemGetTextClick);
    PopupMenu3->addSeparator();
    connect(item("MenuItemAddType", QStringLiteral("增 加 分 类")), &QAction::triggered, this,
            [this] { addNode(QLatin1Char('C'), false); });
    connect(item("MenuItemDeleteType", QStringLiteral("删 除 分 类")), &QAction::triggered, this,
            &KnowledgeTree::MenuItemDeleteTypeClick);
    connect(item("MenuItemRename", QStringLiteral("重 新 命 名")), &QAction::triggered, this,
            &KnowledgeTree::MenuItemRenameClick);
    PopupMenu3->addSeparator();
    // One row per phrase-adding command: its object name, menu text, the tag stored on the new
    // node and whether it is a case.
    const struct
    {
        const char* name;
        const char16_t* text;
        char16_t tag;
        bool isCase;
    } phrases[] = {{"MenuItemAddVisible", u"增 加 所 见", u'1', false},
                   {"MenuItemAddHint", u"增 加 提 示", u'2', false},
                   {"MenuItemAddReport", u"增加正常报告", u'N', true},
                   {"MenuItemAddSample", u"增加典型病例", u'T', true}};
    // The lambda copies tag and isCase, since the table lives only during the constructor.
    for (const auto& a : phrases)
        connect(item(a.name, QString::fromUtf16(a.text)), &QAction::triggered, this,
                [this, tag = QChar(a.tag), isCase = a.isCase] { addNode(tag, isCase); });
    // Kept for their place in the menu; they do nothing, so they are shown disabled.
    for (const auto& [name, text] :
         {std::pair{"MenuItemAddDesc", u"增加手术描述"}, std::pair{"MenuItemCopy", u"复制"},
          std::pair{"MenuItemPaste", u"粘贴..."}})
        item(name, QString::fromUtf16(text))->setEnabled(false);
    PopupMenu3->addSeparator();
    QMenu* sizes = PopupMenu3->addMenu(QStringLiteral("改变字体大小"));
    sizes->menuAction()->setObjectName(QStringLiteral("N3"));
    // Seven sizes, 9 to 15 points; each entry sets the tree's font only.
    for (int points = 9; points <= 15; ++points) {
        QAction* a = sizes->addAction(points == 12 ? QStringLiteral("12号默认")
                                                   : QStringLiteral("%1号").arg(points));
        connect(a, &QAction::triggered, this, [this, points] { setFontSize(points); });
    }

    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // The right button selects the node under the pointer, so that the menu acts on it.
        if (QTreeWidgetItem* under = TreeView1->itemAt(p))
            TreeView1->setCurrentItem(under);
        // Refreshed before the menu shows, since the right click may just have changed the current
        // node.
        updateGetTextItem();
        PopupMenu3->popup(TreeView1->viewport()->mapToGlobal(p));
    });
    connect(TreeView1, &QTreeWidget::itemExpanded, this, &KnowledgeTree::TreeView1Expanding);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, &KnowledgeTree::TreeView1Change);
    connect(TreeView1, &QTreeWidget::itemClicked, this, &KnowledgeTree::updateGetTextItem);
    connect(TreeView1, &QTreeWidget::itemCollapsed, this, &KnowledgeTree::updateGetTextItem);
    // Programmatic changes to items are made under a QSignalBlocker, so this mostly receives the
    // commits of the inline editor.
    connect(TreeView1, &QTreeWidget::itemChanged, this, &KnowledgeTree::TreeView1Edited);
    // A line chosen in the preview is inserted on its own.
    connect(ScrollBox1, &TemplatePreview::lineChosen, this, &KnowledgeTree::insertLine);
    updateGetTextItem();
}

TKnowledgeNodeData KnowledgeTree::nodeData(const QTreeWidgetItem* item)
{
    // A null item or one without data, such as a placeholder, yields default data.
    return item ? item->data(0, Qt::UserRole).value<TKnowledgeNodeData>() : TKnowledgeNodeData{};
}

bool KnowledgeTree::isPlaceholder(const QTreeWidgetItem* item)
{
    return item && !item->data(0, Qt::UserRole).isValid() && item->text(0) == Placeholder;
}

void KnowledgeTree::addPlaceholder(QTreeWidgetItem* item)
{
    item->addChild(new QTreeWidgetItem(QStringList{Placeholder}));
}

QTreeWidgetItem* KnowledgeTree::makeNode(const KnowledgeBase::Node& n)
{
    auto* item = new QTreeWidgetItem(QStringList{n.name});
    TKnowledgeNodeData d;
    d.NodeId = n.id;
    // Only the first character of the stored tag is kept; an empty tag gives a null QChar, which
    // hasText rejects.
    d.NodeTag = n.tag.isEmpty() ? QChar() : n.tag.at(0);
    item->setData(0, Qt::UserRole, QVariant::fromValue(d));
    // Every loaded node gets a placeholder, so it shows an expand arrow even if it turns out to
    // have no children.
    addPlaceholder(item);
    return item;
}

void KnowledgeTree::FillKnowledgeTree()
{
    // Blocking signals keeps currentItemChanged from loading preview text while the tree is
    // cleared and refilled; a failed load leaves the tree empty.
    const QSignalBlocker block(TreeView1);
    TreeView1->clear();
    m_guarded([this] {
        // Parent id 0 stands for the top level.
        for (const KnowledgeBase::Node& n : m_kb.getChild(0))
            TreeView1->addTopLevelItem(makeNode(n));
    });
}

void KnowledgeTree::TreeView1Expanding(QTreeWidgetItem* item)
{
    // Only the first expansion loads: after that the first child is a real node, or the node has
    // no children at all.
    if (!item || item->childCount() == 0 || !isPlaceholder(item->child(0)))
        return;
    std::vector<KnowledgeBase::Node> children;
    // On failure the placeholder stays, so the next expansion tries again.
    if (!m_guarded([&] { children = m_kb.getChild(nodeData(item).NodeId); }))
        return;
    const QSignalBlocker block(TreeView1);
    // takeChildren detaches the placeholder, and qDeleteAll frees it.
    qDeleteAll(item->takeChildren());
    for (const KnowledgeBase::Node& n : children)
        item->addChild(makeNode(n));
}

void KnowledgeTree::updateGetTextItem()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    const TKnowledgeNodeData d = nodeData(item);
    // The get-text command shows only for text nodes and case nodes.
    MenuItemGetText->setVisible(item && (hasText(d.NodeTag) || d.isCase()));
}

void KnowledgeTree::TreeView1Change()
{
    updateGetTextItem();
    const TKnowledgeNodeData d = nodeData(TreeView1->currentItem());
    // Category nodes leave the preview showing the last text.
    if (!hasText(d.NodeTag))
        return;
    std::optional<KnowledgeBase::NodeText> text;
    if (!m_guarded([&] { text = m_kb.getNodeText(d.NodeId); }) || !text)
        return;
    // A blank or missing text also leaves the preview as it was.
    if (text->text.trimmed().isEmpty())
        return;
    ScrollBox1->setSegments(TemplateText::parse(text->text));
    ScrollBox1->draw();
}

void KnowledgeTree::insert(const QString& tag, const QString& text)
{
    if (text.isEmpty())
        return;
    // A surgery description belongs with the findings.
    QPlainTextEdit* editor = tag.startsWith(QLatin1Char('2')) ? m_diag
                             : tag.startsWith(QLatin1Char('1')) || tag.startsWith(QLatin1Char('7'))
                                 ? m_finding
                                 : nullptr;
    if (!editor)
        return;
    // The line break makes each inserted text end its own line; the clipboard gets the same text.
    const QString withBreak = text + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(withBreak);
    editor->insertPlainText(withBreak);
}

void KnowledgeTree::MenuItemGetTextClick()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item)
        return;
    const TKnowledgeNodeData d = nodeData(item);
    m_guarded([&] {
        std::vector<int> nodes;
        // A text node contributes its own id, a case node each child's id in the order getChild
        // returns; any other node contributes none, so nothing is inserted.
        if (hasText(d.NodeTag)) {
            nodes.push_back(d.NodeId);
        } else if (d.isCase()) {
            for (const KnowledgeBase::Node& child : m_kb.getChild(d.NodeId))
                nodes.push_back(child.id);
        }
        for (int id : nodes) {
            const auto text = m_kb.getNodeText(id);
            // Children without text are skipped.
            if (!text)
                continue;
            // The preview's choices go back to the first alternatives.
            ScrollBox1->setSegments(TemplateText::parse(text->text));
            // The tag of the text row, not of the tree node, picks the editor. If a later read
            // fails, texts already inserted stay.
            insert(text->tag, TemplateText::joined(ScrollBox1->PreviewSegments()));
        }
    });
}

void KnowledgeTree::insertLine(int markerIndex)
{
    const TKnowledgeNodeData d = nodeData(TreeView1->currentItem());
    if (!hasText(d.NodeTag))
        return;
    // The editor is chosen by the current node's tag, since lineChosen carries only the line's
    // index.
    insert(QString(d.NodeTag), ScrollBox1->lineText(markerIndex));
}

void KnowledgeTree::addNode(QChar tag, bool isCase)
{
    QTreeWidgetItem* parent = TreeView1->currentItem();
    // With no current node, or a placeholder current, nothing is added.
    if (!parent || isPlaceholder(parent))
        return;
    const std::optional<QString> name = m_askName();
    if (!name)
        return;
    int id = 0;
    // The node is written first, and the tree gets an item only when this succeeds, with the id
    // the insert returned.
    if (!m_guarded([&] {
            id = m_kb.insertCaseDiaNode(nodeData(parent).NodeId, *name, QString(tag), isCase);
        }))
        return;
    auto* item = new QTreeWidgetItem(QStringList{*name});
    TKnowledgeNodeData d;
    d.NodeId = id;
    d.NodeTag = tag;
    item->setData(0, Qt::UserRole, QVariant::fromValue(d));
    if (isCase)
        addPlaceholder(item);
    {
        // Blocked so that adding the item does not reach TreeView1Edited.
        const QSignalBlocker block(TreeView1);
        parent->addChild(item);
    }
    // A parent not yet expanded loads all its children now, the new one among them.
    parent->setExpanded(true);
    // The new node is looked up again by id: if the parent still had its placeholder, expanding it
    // just replaced all its children, the item created above among them, with freshly loaded ones.
    for (int i = 0; i < parent->childCount(); ++i)
        if (nodeData(parent->child(i)).NodeId == id)
            TreeView1->setCurrentItem(parent->child(i));
}

void KnowledgeTree::MenuItemDeleteTypeClick()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item || isPlaceholder(item))
        return;
    // Only a confirmed answer goes on to delete.
    if (!m_prompter.show(QStringLiteral("确定要删除该节点和所有子节点吗？"),
                         Prompter::defaultCaption(), Prompter::Icon::Information,
                         Prompter::Buttons::YesNoSafe))
        return;
    if (!m_guarded([&] { m_kb.deleteDiaNode(nodeData(item).NodeId); }))
        return;
    // Deleting the item also removes its whole subtree from the tree.
    delete item;
}

void KnowledgeTree::MenuItemRenameClick()
{
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item || isPlaceholder(item))
        return;
    {
        // setFlags emits itemChanged; blocking it keeps TreeView1Edited from treating the flag
        // change as a rename.
        const QSignalBlocker block(TreeView1);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    // Remembered so that only this item's edit is handled and its old name can be put back.
    m_renaming = item;
    m_nameBefore = item->text(0);
    TreeView1->editItem(item);
}

void KnowledgeTree::TreeView1Edited(QTreeWidgetItem* item)
{
    // Any other itemChanged, or a second one after the rename was handled, is ignored.
    if (!item || item != m_renaming)
        return;
    m_renaming = nullptr;
    const QSignalBlocker block(TreeView1);
    // Editing is switched off again until the next rename command.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    const QString name = item->text(0).trimmed();
    // An empty or over-long name or a refused statement leaves the old name.
    if (name.isEmpty() || name == m_nameBefore || name.size() > 100 || !m_guarded([&] {
            m_kb.updateNode(nodeData(item).NodeId, QString(), name,
                            KnowledgeBase::UpdateAction::Name);
        })) {
        // The editor has already written the new text into the item, so it must be reset here.
        item->setText(0, m_nameBefore);
        return;
    }
    // Stores the trimmed form, as written to the database.
    item->setText(0, name);
}

void KnowledgeTree::setFontSize(int points)
{
    QFont f = TreeView1->font();
    f.setPointSize(points);
    TreeView1->setFont(f);
}
