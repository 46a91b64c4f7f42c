#include "intake/ui/FieldBinding.h"

#include "data/DataSet.h"
#include "data/Database.h"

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
    connect(editor, &QComboBox::currentTextChanged, this,
            [this, field](const QString& t) { edited(field, t); });
    show(m_bindings.back());
}

void FieldBinding::bind(QDateTimeEdit* editor, const QString& field)
{
    m_bindings.push_back({editor, field});
    connect(editor, &QDateTimeEdit::dateTimeChanged, this,
            [this, field](const QDateTime& dt) { edited(field, dt); });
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
