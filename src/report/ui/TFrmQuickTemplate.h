/*
 * Declares the quick template dialog of one kind, bound to the text editor that take-over writes
 * into; see the .cpp file for the edit and add modes.
 */
#pragma once

#include "common/PromptGuard.h"
#include "report/QuickTemplates.h"

#include <QDialog>
#include <QPointer>

class Prompter;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// 超声所见 / 超声提示 quick templates: short texts kept by name, taken into the findings or
// impression editor.
class TFrmQuickTemplate : public QDialog
{
    Q_OBJECT
public:
    TFrmQuickTemplate(const Database& db, QuickTemplates::Kind kind, Prompter& prompter,
                      QPlainTextEdit* target, QWidget* parent = nullptr);

    void tvwDiagClick();
    void btnAddModalClick();
    void btnSaveClick();
    void btnDeleteClick();
    void btnGetInfoClick();

    QTreeWidget* tvwDiag = nullptr;
    QLineEdit* txtfdx_code = nullptr;
    QPlainTextEdit* txtText = nullptr;
    QPushButton* btnAddModal = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnGetInfo = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void reset();
    void fillTree();

    QuickTemplates m_templates;
    QuickTemplates::Kind m_kind;
    Prompter& m_prompter;
    PromptGuard m_guarded;
    // Turns null by itself if the editor is destroyed first, which btnGetInfoClick checks before
    // writing.
    QPointer<QPlainTextEdit> m_target;
    QTreeWidgetItem* m_root = nullptr;
    // 0 or less means no template is loaded; save in edit mode and delete both refuse it.
    qint64 m_key = 0;
    int m_mode = 1; // 0 adding, 1 editing
};
