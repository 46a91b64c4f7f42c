#include "intake/ui/FieldBinding.h"

#include "data/DataSet.h"
#include "data/Database.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>

FieldBinding::FieldBinding(DataSet& set, QObject* parent) : QObject(parent), m_set(set)
{
    connect(&m_set, &DataSet::currentRowChanged, this, &FieldBinding::refresh);
    connect(&m_set, &QAbstractItemModel::modelReset, this, &FieldBinding::refresh);
    connect(&m_set, &DataSet::fieldEdited, this, [this](const QString& field) {
        for (const Binding& b : m_bindings)
            if (b.field.compare(field, Qt::CaseInsensitive) == 0)
                show(b);
    });
}

void FieldBinding::bind(QLineEdit* editor, const QString& field)
{
    m_bindings.push_back({editor, field});
    connect(editor, &QLineEdit::textEdited, this,
            [this, field](const QString& t) { edited(field, t); });
    show(m_bindings.back());
}

void FieldBinding::bind(QComboBox* editor, const QString& field)
{
    m_bindings.push_back({editor, field});
    // Only what the user picks or types edits the row: a list refilled, a cancel that empties
    // the editors or a delete that moves the row on changes the text by code, and such a
    // change must never be written into whichever study is current then.
    connect(editor, &QComboBox::activated, this,
            [this, editor, field](int index) { edited(field, editor->itemText(index)); });
    if (QLineEdit* line = editor->lineEdit())
        connect(line, &QLineEdit::textEdited, this,
                [this, field](const QString& t) { edited(field, t); });
    show(m_bindings.back());
}

void FieldBinding::bind(QDateTimeEdit* editor, const QString& field)
{
    m_bindings.push_back({editor, field});
    // The date editor has no signal of its own for user edits: a change counts while the
    // editor or its calendar has the focus.
    connect(editor, &QDateTimeEdit::dateTimeChanged, this,
            [this, editor, field](const QDateTime& dt) {
                const QWidget* calendar = editor->calendarWidget();
                if (editor->hasFocus() || (calendar && calendar->isVisible()))
                    edited(field, dt);
            });
    show(m_bindings.back());
}

void FieldBinding::refresh()
{
    for (const Binding& b : m_bindings)
        show(b);
}

void FieldBinding::show(const Binding& b)
{
    const QVariant v = m_set.isOpen() ? m_set.field(b.field) : QVariant();
    m_updating = true;
    if (auto* e = qobject_cast<QLineEdit*>(b.editor)) {
        if (e->text() != v.toString())
            e->setText(v.toString());
    } else if (auto* c = qobject_cast<QComboBox*>(b.editor)) {
        const QString text = v.toString();
        if (c->currentText() != text) {
            if (c->isEditable())
                c->setEditText(text);
            else
                c->setCurrentIndex(c->findText(text));
        }
    } else if (auto* d = qobject_cast<QDateTimeEdit*>(b.editor)) {
        const QDateTime dt = Database::toDateTime(v);
        if (dt.isValid() && d->dateTime() != dt)
            d->setDateTime(dt);
    }
    m_updating = false;
}

void FieldBinding::edited(const QString& field, const QVariant& value)
{
    if (m_updating || !m_set.isOpen() || m_set.currentRow() < 0)
        return;
    m_set.setField(field, value);
}
