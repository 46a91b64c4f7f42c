/*
 * Declares the 诊断模板 dialog: trees of body parts and their template titles and items, two text
 * boxes for the finding and the diagnosis, buttons that add, delete, rename and reorder entries,
 * and a second panel for reordering body parts. The constructor takes the database, the prompter
 * used for messages and a Deliver callback. Deliver receives the finding and the diagnosis as two
 * separate segment lists. The Ask callback installed by setAsk is the rename input box; empty is
 * treated as cancelled. Errors in template calls are meant to go through m_guarded, which is bound
 * to the same prompter.
 */
#pragma once

#include "common/PromptGuard.h"
#include "report/DiagTemplates.h"
#include "report/TemplateText.h"

#include <QDialog>

#include <functional>
#include <optional>

class Prompter;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// 诊断模板: whole report templates by body part and category, edited in the bracket notation
// and taken into the report editors. One window for the program's life; closing hides it.
class TFrmDiagModal : public QDialog
{
    Q_OBJECT
public:
    using Deliver = std::function<void(const SegmentList& finding, const SegmentList& diag)>;
    // The input box of the rename command: the new name, none when cancelled.
    using Ask = std::function<std::optional<QString>(const QString& current)>;

    // deliver is kept in m_deliver; the prompter is held by reference, so it must outlive the
    // dialog, which lives for the whole program.
    TFrmDiagModal(const Database& db, Prompter& prompter, Deliver deliver,
                  QWidget* parent = nullptr);

    // Replaces any earlier rename callback; the callable is moved, not copied.
    void setAsk(Ask ask) { m_ask = std::move(ask); }
    static TKnowledgeNodeData nodeData(const QTreeWidgetItem* item);
    int takeOverState() const { return m_takeOver; } // btnGetInfo's tag

    void LoadBodyParts();
    void lstBoypartClick();
    void tvwDiagClick();
    void tvwDiagChange();
    void btnSaveClick();
    void btnGetInfoClick();
    void btnCloseClick();
    void reject() override; // Esc
    void RenameNode(QTreeWidget* tree);
    void MoveUp();
    void ModifyOrder();
    void btnFinishClick();
    void lstBoypartDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    void tvwDiagDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    void trvwBoypartOrderDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);
    void btnAddBoydyItemClick();
    void btnDelBoydyItemClick();
    void btnAddDiaTitleClick();
    void btnDeleteDiaTitleClick();
    void btnAddDiagItemClick();
    void btnDeleteModalitemClick();

    QLabel* imgTitle = nullptr;
    QLineEdit* txtBoydyItem = nullptr;
    QPushButton* btnAddBoydyItem = nullptr;
    QPushButton* btnDelBoydyItem = nullptr;
    QTreeWidget* lstBoypart = nullptr;
    QLineEdit* txtDiaTitle = nullptr;
    QPushButton* btnAddDiaTitle = nullptr;
    QPushButton* btnDeleteDiaTitle = nullptr;
    QTreeWidget* tvwDiag = nullptr;
    QLineEdit* txtModalItem = nullptr;
    QPushButton* btnAddDiagItem = nullptr;
    QPushButton* btnDeleteModalitem = nullptr;
    QPlainTextEdit* txtFinding = nullptr;
    QPlainTextEdit* txtDiag = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnGetInfo = nullptr;
    QPushButton* btnClose = nullptr;
    QWidget* pnlModifyOrder = nullptr;
    QTreeWidget* trvwBoypartOrder = nullptr;
    QPushButton* btnFinish = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    QWidget* buildLeft();
    QWidget* buildOrderPanel();
    void showMemos();
    void listTemplates(int categoryId);
    void fail(const QString& text);
    bool ask(const QString& question);
    QTreeWidgetItem* selectedBodyPart() const;
    void storeOrder(QTreeWidgetItem* parent, QTreeWidget* tree);

    DiagTemplates m_templates;
    Prompter& m_prompter;
    // This default initializer reads m_prompter, which works only because m_prompter is declared
    // above it; moving this member higher would bind the guard to an uninitialized reference.
    PromptGuard m_guarded{m_prompter};
    Deliver m_deliver;
    Ask m_ask;
    SegmentList m_finding;
    SegmentList m_diag;
    DiagTemplates::Texts m_nodes; // ids of the loaded template's text nodes
    bool m_loaded = false;
    int m_takeOver = 0;
    QStackedWidget* m_left = nullptr;
    QTreeWidget* m_dragTree = nullptr;
    QTreeWidgetItem* m_dragItem = nullptr;
};
