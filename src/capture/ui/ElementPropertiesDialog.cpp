/*
 * Builds a read-only dialog with one list row per property line and a single Close button; nothing
 * is written back, so the caller only has to show it.
 */
#include "capture/ui/ElementPropertiesDialog.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QVBoxLayout>

ElementPropertiesDialog::ElementPropertiesDialog(const QString& title, const QStringList& lines,
                                                 QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(480, 360);
    auto* layout = new QVBoxLayout(this);
    auto* list = new QListWidget(this);
    list->setObjectName(QStringLiteral("lstProperties"));
    list->addItems(lines);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close carries the reject role, so closing always ends the dialog through reject().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
