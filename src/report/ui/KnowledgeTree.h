#pragma once

#include "common/PromptGuard.h"
#include "data/KnowledgeBase.h"
#include "report/TKnowledgeNodeData.h"

#include <QObject>

#include <functional>
#include <optional>

class Prompter;
class QAction;
class QMenu;
class QPlainTextEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TemplatePreview;

// 报告模板: the knowledge base as a tree (TreeView1) above the preview box (ScrollBox1).
// Levels load on first expansion; the menu inserts a node's text into the report editors
// and keeps the tree through the knowledge-base procedures.
class KnowledgeTree : public QObject
{
    Q_OBJECT
public:
    // The name of a new node (TFormInputText); none when cancelled.
    using AskName = std::function<std::optional<QString>()>;

    KnowledgeTree(const Database& db, Prompter& prompter, QPlainTextEdit* finding,
                  QPlainTextEdit* diag, QWidget* page, QObject* parent = nullptr);

    void setAskName(AskName ask) { m_askName = std::move(ask); }
    static TKnowledgeNodeData nodeData(const QTreeWidgetItem* item);
    static bool isPlaceholder(const QTreeWidgetItem* item);

    void FillKnowledgeTree();
    void TreeView1Expanding(QTreeWidgetItem* item);
    void TreeView1Change();
    void MenuItemGetTextClick();
    // The five add commands: the tag of the new node; a case brings its two text nodes.
    void addNode(QChar tag, bool isCase);
    void MenuItemDeleteTypeClick();
    void MenuItemRenameClick();
    void TreeView1Edited(QTreeWidgetItem* item);
    void setFontSize(int points);

    QTreeWidget* TreeView1 = nullptr;
    TemplatePreview* ScrollBox1 = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QAction* MenuItemGetText = nullptr;

private:
    QTreeWidgetItem* makeNode(const KnowledgeBase::Node& n);
    void addPlaceholder(QTreeWidgetItem* item);
    void updateGetTextItem();
    // Puts a text on the clipboard and into the editor of its tag, at the caret.
    void insert(const QString& tag, const QString& text);
    void insertLine(int markerIndex);

    KnowledgeBase m_kb;
    Prompter& m_prompter;
    PromptGuard m_guarded{m_prompter};
    QPlainTextEdit* m_finding;
    QPlainTextEdit* m_diag;
    AskName m_askName;
    QTreeWidgetItem* m_renaming = nullptr;
    QString m_nameBefore;
};
