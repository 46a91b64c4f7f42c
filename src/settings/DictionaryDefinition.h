#pragma once

#include <QString>
#include <QVariantList>

#include <vector>

class DataSet;
class TDataModu;

// The lists kept in the settings window, in the order they are laid out.
enum class DictGroup
{
    ExamName,
    Address,
    BodyPart,
    Modality,
    UserDef1,
    UserDef2,
    ClinicInfo,
    Charge,
    DiseaseName,
    DiseaseKind,
    TextInfo,
    Window,
    Department,
    Doctor,
};

// How an input editor's text becomes a stored value.
enum class InputKind
{
    Text,         // stored as typed
    Amount,       // text column holding a sum; not a number -> "0"
    Price,        // money column; empty -> 0, not a number -> 0
    Role,         // picked from the doctor roles
    Password,     // stored as its hash
    Confirmation, // compared with the password, never stored
};

// The row a new entry belongs to.
enum class ParentLink
{
    None,
    DiseaseKind,
    Department
};

struct DictColumn
{
    QString field;
    QString title;
    bool visible = true;
    bool money = false;
};

struct DictInput
{
    QString objectName;
    QString caption;
    InputKind kind = InputKind::Text;
    QString column; // the column it fills; empty when it fills none
};

// One list of the settings window: where its rows live, how they are shown and entered.
struct DictionaryDefinition
{
    DictGroup group = DictGroup::ExamName;
    QString name; // the part of the widget names that tells the groups apart
    QString page;
    QString title;
    QString table;
    QString keyColumn;
    std::vector<DictColumn> columns;
    std::vector<DictInput> inputs;
    QString emptyMessage;           // shown when the first input is empty; none: no check
    bool storesModality = false;    // new rows get modality_type "US"
    bool ultrasoundOnly = false;    // the data set keeps only "US" rows
    bool selectsUltrasound = false; // the statement itself asks for "US" rows
    ParentLink parent = ParentLink::None;
    QString accountColumn; // filled with the first input as well (the login name)
    bool staysOnFirstRow = false;
    bool inert = false; // shown, but its buttons do nothing
    QString deleteQuestion;
    DataSet TDataModu::*dataSet = nullptr; // the shared data set; inert lists have none

    int layoutRow = 0; // row of its page it is laid out in

    // The statement that (re)fills the list, with its values.
    QString statement() const;
    QVariantList statementValues(const QVariant& parentKey) const;

    static const std::vector<DictionaryDefinition>& all();
    static const DictionaryDefinition& of(DictGroup group);
    static const QStringList& doctorRoles();
    static QString modality() { return QStringLiteral("US"); }
};
