#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>

// Small pieces the windows share when they build their editors.
namespace WidgetHelpers {

// Gives a new widget the control name by which the other areas and the tests find it.
template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A list editor: editable lists accept any text, none inserts what is typed.
inline QComboBox* combo(const char* name, QWidget* parent, const QStringList& items = {}, bool editable = true)
{
    auto* c = named(new QComboBox(parent), name);
    c->setEditable(editable);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumContentsLength(6);
    c->addItems(items);
    return c;
}

// Replaces the items without announcing a change; nothing is selected afterwards.
inline void fillItems(QComboBox* c, const QStringList& items)
{
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(-1);
}

// A check list laid out in a grid, left to right, columnWidth pixels a column.
inline QListWidget* checkList(const char* name, QWidget* parent, int columnWidth, int rowHeight)
{
    auto* l = named(new QListWidget(parent), name);
    l->setViewMode(QListView::ListMode);
    l->setFlow(QListView::LeftToRight);
    l->setWrapping(true);
    l->setMovement(QListView::Static);
    l->setResizeMode(QListView::Adjust);
    l->setGridSize(QSize(columnWidth, rowHeight));
    return l;
}

} // namespace WidgetHelpers
