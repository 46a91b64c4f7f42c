#pragma once

#include <QObject>
#include <QString>
#include <QVector>

class DataSet;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QWidget;

// Editors bound to fields of a data set: they show the current row, and what the user
// types becomes a pending edit of that row until the data set is posted.
class FieldBinding : public QObject
{
    Q_OBJECT
public:
    explicit FieldBinding(DataSet& set, QObject* parent = nullptr);

    void bind(QLineEdit* editor, const QString& field);
    void bind(QComboBox* editor, const QString& field);
    void bind(QDateTimeEdit* editor, const QString& field);

    // Shows the current row in every bound editor.
    void refresh();

private:
    struct Binding
    {
        QWidget* editor;
        QString field;
    };
    void show(const Binding& b);
    void edited(const QString& field, const QVariant& value);

    DataSet& m_set;
    QVector<Binding> m_bindings;
    bool m_updating = false;
};
