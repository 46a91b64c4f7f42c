/*
 * Asks for a new node name in a modal dialog; ask builds the dialog, runs it and returns the text
 * only when it was accepted.
 */
#include "report/ui/TFormInputText.h"

#include "common/Prompter.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormInputText::TFormInputText(Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter)
{
    setObjectName(QStringLiteral("TFormInputText"));
    setWindowTitle(QStringLiteral("输入字符"));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMinimumWidth(240);
    Edit1->setMaxLength(64); // what a new node's name can hold
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("节点名称："), this));
    row->addWidget(Edit1, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // OK goes through this class's accept so the empty-name check runs; Cancel closes directly.
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormInputText::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

// Only an empty field is refused; a name of spaces passes. The prompt is shown and the dialog
// stays open.
void TFormInputText::accept()
{
    if (Edit1->text().isEmpty()) {
        m_prompter.show(QStringLiteral("请输入正确信息"), Prompter::defaultCaption(),
                        Prompter::Icon::Error);
        return;
    }
    QDialog::accept();
}

// Cancel or closing the window gives no value.
std::optional<QString> TFormInputText::ask(Prompter& prompter, QWidget* parent)
{
    TFormInputText dialog(prompter, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Edit1->text();
}
