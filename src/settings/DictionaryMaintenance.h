#pragma once

#include "common/PromptGuard.h"
#include "data/Database.h"
#include "settings/DictionaryDefinition.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class DataSet;
class Prompter;
class TDataModu;

// Adding and deleting entries of the dictionaries kept in the settings window. Every
// message goes through the prompter; a failed statement is shown and leaves the rows
// as they were, so no exception leaves these operations.
class DictionaryMaintenance
{
public:
    enum class Outcome
    {
        Done,      // the entry was added or deleted
        Refused,   // bad input or a rule said no; the user was told
        Cancelled, // the user did not confirm
        Failed,    // the database refused; the user was told
        Nothing,   // inert list or nothing to act on
    };

    static QString messageCaption() { return QStringLiteral("提示信息"); }
    static QString mismatchMessage() { return QStringLiteral("您输入的密码不匹配，请重新输入"); }
    static QString hasChildrenMessage()
    {
        return QStringLiteral("该项目下有子项,数据进行关联,不能继续操作");
    }

    DictionaryMaintenance(TDataModu& data, Prompter& prompter);
    ~DictionaryMaintenance();

    // The rows shown for a list (inert lists have their own read-only sets).
    DataSet* dataSet(DictGroup group) const;

    // Fills every list as the window opens; failures are shown, the other lists still open.
    void openAll();
    // Runs the list's statement again and moves to its last row (the body parts to their
    // first).
    bool reopen(DictGroup group);

    // inputs: the editors' texts in the definition's order.
    Outcome add(DictGroup group, const QStringList& inputs);
    // Deletes the current row after the user confirmed; the list is filled again either way.
    Outcome remove(DictGroup group);

    // Who is changing the lists (doctor_key as text, asked at each change): every change then
    // needs the rights to 系统设置 at that moment, and accounts are added and removed only
    // where the rights allow (see SetupRights).
    void setActingDoctor(std::function<QString()> doctorKey, bool adminOnly);

    // The doctors of the department with this name (a click on a department row).
    bool showDoctorsOfDepartment(const QString& departmentName);

private:
    // One audit row for an entry added or deleted: doctors are accounts, the rest settings.
    void audit(DictGroup group, const QString& verb, const QString& name) const;
    QVariant parentKey(ParentLink link) const;
    // Whether the acting doctor may change the lists (and, for an account, the accounts of
    // the department); says why not.
    bool mayChange(DictGroup group, const QVariant& departmentKey) const;
    // "张三（科室 超声科，角色 管理员）": a rights change names both.
    QString accountText(const QString& name, const QVariant& departmentKey,
                        const QString& role) const;
    // Runs a new statement on a set; when it fails the set keeps its rows and statement.
    static void openWith(DataSet& set, const QString& sql, const QVariantList& values);
    QString validate(const DictionaryDefinition& def, const QStringList& inputs, QStringList& notes,
                     ColumnValues& values) const;

    TDataModu& m_data;
    Prompter& m_prompter;
    PromptGuard m_guarded{m_prompter};
    std::unique_ptr<DataSet> m_textInfo;
    std::unique_ptr<DataSet> m_window;
    std::function<QString()> m_actingDoctor;
    bool m_adminOnly = true;
};
