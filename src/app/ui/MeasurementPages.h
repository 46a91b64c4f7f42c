#pragma once

#include <QObject>

class FieldBinding;
class QComboBox;
class QLineEdit;
class QWidget;

// The structured measurement tabs of the findings page control: heart parameters and the
// two pages of transcranial Doppler values, every field bound to its column of the study.
class MeasurementPages : public QObject
{
    Q_OBJECT
public:
    MeasurementPages(FieldBinding& binding, QWidget* heart, QWidget* brain1, QWidget* brain2,
                     QObject* parent = nullptr);

    // A field by its control name (TxtLA, TxtSkull0, ...).
    QLineEdit* field(const char* name) const;

    QComboBox* CmbAE = nullptr;

private:
    void buildHeart(QWidget* page);
    void buildBrain1(QWidget* page);
    void buildBrain2(QWidget* page);
    QLineEdit* edit(QWidget* parent, const QString& name, const QString& column);

    FieldBinding& m_binding;
    QWidget* m_pages[3] = {};
};
