#pragma once

#include "common/GbkText.h"

#include <algorithm>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QString>
#include <QStringList>
#include <QToolTip>
#include <QValidator>

// Small pieces the windows share when they build their editors.
namespace WidgetHelpers {

// Gives a new widget the control name by which the other areas and the tests find it.
template <typename T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Input stops at a column's width in GBK bytes (a Chinese character takes two), so what is
// typed always fits where it is stored; what did not fit is said beside the editor.
class GbkLengthValidator : public QValidator
{
public:
    GbkLengthValidator(int bytes, QObject* parent) : QValidator(parent), m_bytes(bytes) {}
    State validate(QString& input, int&) const override
    {
        if (GbkText::length(input) <= m_bytes)
            return Acceptable;
        if (auto* editor = qobject_cast<QWidget*>(parent()); editor && editor->isVisible())
            QToolTip::showText(editor->mapToGlobal(QPoint(0, editor->height())),
                               tooLongMessage(m_bytes), editor);
        return Invalid;
    }
    static QString tooLongMessage(int bytes)
    {
        return QStringLiteral("此栏最多 %1 个字节（%2 个汉字），超出的部分没有输入。")
            .arg(bytes)
            .arg(bytes / 2);
    }

private:
    int m_bytes;
};

inline void limitToGbkBytes(QLineEdit* editor, int bytes)
{
    if (bytes > 0)
        editor->setValidator(new GbkLengthValidator(bytes, editor));
}

// A plain choice list, as a new QComboBox is: not editable, no minimum width.
inline QComboBox* choiceCombo(const char* name, QWidget* parent)
{
    return named(new QComboBox(parent), name);
}

// A list editor: editable lists accept any text, none inserts what is typed.
inline QComboBox* combo(const char* name, QWidget* parent, const QStringList& items = {},
                        bool editable = true)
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

// Sizes a check list made by checkList to whole cells: `columns` columns and as many rows as
// its items need, at most maxRows; only beyond that does it scroll, a row at a time, so that
// no row is ever shown cut.
inline void fitCheckList(QListWidget* l, int columns, int maxRows)
{
    const QSize cell = l->gridSize();
    const int rows = std::max(1, static_cast<int>((l->count() + columns - 1) / columns));
    const bool scrolls = rows > maxRows;
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    l->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    l->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    const int frame = 2 * l->frameWidth();
    const int bar = scrolls ? l->verticalScrollBar()->sizeHint().width() : 0;
    l->setFixedSize(columns * cell.width() + frame + bar + 1,
                    std::min(rows, maxRows) * cell.height() + frame + 1);
}

} // namespace WidgetHelpers
