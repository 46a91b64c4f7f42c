/*
 * Reads the pick lists as single string columns. Every public method passes a fixed query to
 * column, adding the modality type for tables shared by several modalities, and column returns the
 * first column of each row in the order of the table's key. Only doctorsOf builds its query from
 * its arguments.
 */
#include "data/DictionaryLists.h"

#include "data/Database.h"

#include <QSqlQuery>

// Values are converted with toString, so a NULL cell comes back as an empty string rather than
// being skipped; a query with no rows gives an empty list.
QStringList DictionaryLists::column(const QString& sql, const QVariantList& params) const
{
    QStringList l;
    QSqlQuery q = m_db.query(sql, params);
    while (q.next())
        l << q.value(0).toString();
    return l;
}

namespace {
// The modality type for tables that hold entries of several modalities; only rows of this type are
// listed.
const QString Us = QStringLiteral("US");
}

QStringList DictionaryLists::addresses() const
{
    return column(QStringLiteral("select Address_name from DD_Address order by Address_key"));
}

QStringList DictionaryLists::departments() const
{
    return column(
        QStringLiteral("select Department_name from DD_Department order by Department_key"));
}

QStringList DictionaryLists::userDef1() const
{
    return column(QStringLiteral("select UserDef1_name from DD_UserDef1 order by UserDef1_key"));
}

QStringList DictionaryLists::userDef2() const
{
    return column(QStringLiteral("select UserDef2_name from DD_UserDef2 order by UserDef2_key"));
}

QStringList DictionaryLists::clinicInfos() const
{
    return column(
        QStringLiteral("select ClinicInfo_name from DD_ClinicInfo where modality_type = ? "
                       "order by Clinicinfo_key"),
        {Us});
}

QStringList DictionaryLists::devices() const
{
    return column(QStringLiteral("select modality_name from DD_Modality where modality_type = ? "
                                 "order by modality_key"),
                  {Us});
}

QStringList DictionaryLists::examMethods() const
{
    return column(QStringLiteral("select examname_name from DD_ExamName where modality_type = ? "
                                 "order by examname_key"),
                  {Us});
}

// Doctors are picked by the exact text of doctor_rights, so a role spelled differently in the
// table is not listed.
QStringList DictionaryLists::transcribers() const
{
    return column(
        QStringLiteral(
            "select doctor_name from DD_Doctor where doctor_rights = ? order by doctor_key"),
        {QStringLiteral("记录医生")});
}

QStringList DictionaryLists::diagnosticians() const
{
    return column(
        QStringLiteral(
            "select doctor_name from DD_Doctor where doctor_rights = ? order by doctor_key"),
        {QStringLiteral("诊断医生")});
}

QStringList DictionaryLists::bodyParts() const
{
    return column(QStringLiteral("select bodypart_name from DD_Bodypart where modality_type = ? "
                                 "order by bodypart_key"),
                  {Us});
}

QStringList DictionaryLists::doctorsOf(const QString& department, const QString& role) const
{
    // With no department, no query runs and the list is empty, rather than listing every doctor.
    if (department.isEmpty())
        return {};
    QString sql = QStringLiteral("select DD_Doctor.doctor_name from DD_Doctor, DD_Department "
                                 "where DD_Doctor.Department_key = DD_Department.Department_key "
                                 "and DD_Department.Department_name = ?");
    QVariantList params{department};
    // The role is appended as a second bound parameter, which keeps params in the same order as
    // the placeholders.
    if (!role.isEmpty()) {
        sql += QStringLiteral(" and DD_Doctor.doctor_rights = ?");
        params << role;
    }
    return column(sql + QStringLiteral(" order by DD_Doctor.doctor_key"), params);
}
