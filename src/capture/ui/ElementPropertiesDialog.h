#pragma once

#include <QDialog>
#include <QStringList>

// The properties and caps of the capture element, shown where a driver would offer its
// own property pages.
class ElementPropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    ElementPropertiesDialog(const QString& title, const QStringList& lines, QWidget* parent = nullptr);
};
