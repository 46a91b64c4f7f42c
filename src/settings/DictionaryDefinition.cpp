/*
 * Builds, once and on first use of all(), the fixed table of settings-window lists, and answers
 * lookups on it. Each entry gives a list's table and key column, the columns it shows, and the
 * editors that fill its columns and how they fill them. It also names the TDataModu data set
 * holding the list's rows. statement and statementValues turn an entry's parent link or ultrasound
 * selection into the SQL and bound values that refill the list, and of finds an entry by group.
 */
#include "settings/DictionaryDefinition.h"

#include "data/DataModule.h"

#include <QStringList>

namespace {

// Converts the u"" literals used for the Chinese titles; they are already UTF-16, so no codec is
// involved.
QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}
// Table, column and widget names are plain ASCII and are read as Latin-1.
QString l(const char* text)
{
    return QString::fromLatin1(text);
}

// Sets only a list's identity and location; the caller adds columns, inputs and flags.
DictionaryDefinition head(DictGroup g, const char* name, const QString& page, const char16_t* title,
                          const char* table, const char* key)
{
    DictionaryDefinition def;
    def.group = g;
    def.name = l(name);
    def.page = page;
    def.title = s(title);
    def.table = l(table);
    def.keyColumn = l(key);
    return def;
}

DictInput input(const char* objectName, const char16_t* caption, const char* column,
                InputKind kind = InputKind::Text)
{
    // The brace order follows DictInput's fields: objectName, caption, kind, column.
    return {l(objectName), s(caption), kind, l(column)};
}

std::vector<DictionaryDefinition> build()
{
    const QString pageA = s(u"项目设置A");
    const QString pageB = s(u"项目设置B");
    const QString pageC = s(u"项目设置C");
    const QString pageD = s(u"科室医生设置");
    const QString ask = s(u"确认要删除吗");
    const QString askName = s(u"请输入名称");
    // The push order below matches DictGroup's order, which the header gives as the layout order.
    std::vector<DictionaryDefinition> d;

    // A list of one name column: the common shape of most dictionaries.
    auto simple = [&](DictGroup g, const char* name, const QString& page, const char16_t* title,
                      const char* table, const char* key, const char* field,
                      const char16_t* columnTitle, const char* editor, const char16_t* caption,
                      const QString& empty, DataSet TDataModu::*set, bool storesModality) {
        // The lambda captures ask by reference, so each list built here gets the same delete
        // question unless it is replaced afterwards, as the department's is.
        DictionaryDefinition def = head(g, name, page, title, table, key);
        def.columns = {{l(field), s(columnTitle)}};
        def.inputs = {input(editor, caption, field)};
        def.emptyMessage = empty;
        def.storesModality = storesModality;
        def.deleteQuestion = ask;
        def.dataSet = set;
        return def;
    };

    // With storesModality, new rows get modality_type "US". With ultrasoundOnly, openAll also
    // filters the data set to "US" rows.
    auto exam = simple(DictGroup::ExamName, "ExamName", pageA, u"检查方法", "DD_ExamName",
                       "examname_key", "examname_name", u"检查方法名称", "RzEditExamMethod",
                       u"输入内容", s(u"请输入检查方法名称"), &TDataModu::ADOQueryExamName, true);
    exam.ultrasoundOnly = true;
    d.push_back(exam);
    d.push_back(simple(DictGroup::Address, "Address", pageA, u"联系地址", "DD_Address",
                       "Address_key", "Address_name", u"地址名称", "RzEditAddress", u"输入内容",
                       s(u"请输入地址名称"), &TDataModu::ADOQueryAddress, false));

    DictionaryDefinition part = head(DictGroup::BodyPart, "BodyPart", pageA, u"检查部位及收费设置",
                                     "DD_Bodypart", "bodypart_key");
    // Both charge columns are visible and marked as money. The colour column is shown but no
    // editor fills it, so add supplies no value for it.
    part.columns = {{l("bodypart_name"), s(u"检查部位")},
                    {l("bodypart_charge1"), s(u"黑白超收费"), true, true},
                    {l("bodypart_charge2"), s(u"彩超收费"), true, true},
                    {l("bodypart_color"), s(u"颜色")}};
    part.inputs = {input("RzEditPartName", u"部位名称", "bodypart_name"),
                   input("RzEditPrice1", u"价格一", "bodypart_charge1", InputKind::Price),
                   input("RzEditPrice2", u"价格二", "bodypart_charge2", InputKind::Price)};
    part.emptyMessage = s(u"请输入部位名称");
    part.storesModality = true;
    part.ultrasoundOnly = true;
    // With staysOnFirstRow set, reopen moves to the first row instead of the newest, last one.
    part.staysOnFirstRow = true;
    part.deleteQuestion = ask;
    part.dataSet = &TDataModu::ADOQueryBodyPart;
    d.push_back(part);

    auto modality = simple(DictGroup::Modality, "Modality", pageB, u"设备型号", "DD_Modality",
                           "modality_key", "modality_name", u"设备型号", "RzEditModality",
                           u"请输入", s(u"请输入设备名称"), &TDataModu::ADOQueryModality, true);
    // A second shown column, the AE title, that no editor fills.
    modality.columns.push_back({l("modality_aetitle"), s(u"主机AE名称")});
    modality.ultrasoundOnly = true;
    d.push_back(modality);
    d.push_back(simple(DictGroup::UserDef1, "UserDef1", pageB, u"自定义一", "DD_UserDef1",
                       "UserDef1_key", "UserDef1_name", u"名称", "RzEditUserDef1", u"请输入",
                       askName, &TDataModu::ADOQueryDef1, true));
    d.push_back(simple(DictGroup::UserDef2, "UserDef2", pageB, u"自定义二", "DD_UserDef2",
                       "UserDef2_key", "UserDef2_name", u"名称", "RzEditUserDef2", u"请输入",
                       askName, &TDataModu::ADOQueryDef2, true));
    auto clinic = simple(DictGroup::ClinicInfo, "ClinicInfo", pageB, u"临床诊断", "DD_ClinicInfo",
                         "Clinicinfo_key", "ClinicInfo_name", u"临床诊断条目", "RzEditClinicInfo",
                         u"请输入", s(u"请输入临床诊断名称"), &TDataModu::ADOQueryClinicInfo, true);
    clinic.ultrasoundOnly = true;
    d.push_back(clinic);

    auto charge = simple(DictGroup::Charge, "Charge", pageC, u"收费", "DD_Charge", "Charge_key",
                         "Charge_name", u"额度", "RzEditCharge", u"请输入", s(u"请输入金额"),
                         &TDataModu::ADOQueryCharge, true);
    // Charge keeps its sum as text: an Amount editor stores "0" with a note instead of refusing a
    // non-number.
    charge.inputs.front().kind = InputKind::Amount;
    d.push_back(charge);
    auto names = simple(DictGroup::DiseaseName, "DiseaseName", pageC, u"分项", "DD_DiseaseName",
                        "DiseaseName_key", "DiseaseName_Name", u"名称", "RzEditDiseaseName",
                        u"请输入", askName, &TDataModu::ADOQueryDiseaseName, false);
    // Disease names are listed and added under the current disease-kind row, bound through
    // DiseaseKind_key.
    names.parent = ParentLink::DiseaseKind;
    d.push_back(names);
    auto kinds = simple(DictGroup::DiseaseKind, "DiseaseKind", pageC, u"病种分类", "DD_DiseaseKind",
                        "DiseaseKind_key", "DiseaseKind_name", u"名称", "RzEditDiseaseKind",
                        u"请输入", askName, &TDataModu::ADOQueryDiseaseKind, true);
    // The disease-kind statement itself selects "US" rows, unlike the ultrasoundOnly lists, which
    // filter in the data set.
    kinds.selectsUltrasound = true;
    d.push_back(kinds);

    DictionaryDefinition text =
        head(DictGroup::TextInfo, "TextInfo", pageC, u"文字标注", "DD_TextInfo", "textinfo_key");
    text.columns = {{l("textinfo_name"), s(u"文字标注")},
                    {l("textinfo_kind"), s(u"分类")},
                    {l("textinfo_color"), s(u"颜色")}};
    text.inputs = {input("RzEditTextInfo", u"", "textinfo_name"),
                   input("RzEditBy", u"分类", "textinfo_kind"),
                   input("RzEditColor", u"颜色", "textinfo_color")};
    // Inert lists are shown, but add and remove return at once. With no dataSet member, they use
    // data sets owned by DictionaryMaintenance.
    text.inert = true;
    // Row 1 places these two lists below the others on their page.
    text.layoutRow = 1;
    d.push_back(text);
    DictionaryDefinition window =
        head(DictGroup::Window, "Window", pageC, u"预设窗口", "DD_Window", "window_key");
    window.columns = {{l("window_name"), s(u"窗值名称")},
                      {l("window_shortcut"), s(u"窗宽")},
                      {l("window_winwidth"), s(u"窗位")}};
    window.inputs = {input("RzEditWindowsName", u"", "window_name"),
                     input("RzWindowsWidth", u"窗宽", "window_shortcut"),
                     input("RzWindowsHeigh", u"窗位", "window_winwidth")};
    window.inert = true;
    window.layoutRow = 1;
    d.push_back(window);

    auto dept = simple(DictGroup::Department, "Department", pageD, u"科室", "DD_Department",
                       "Department_key", "Department_name", u"科室名称", "RzEditDepartment",
                       u"请输入", s(u"请输入科室名称"), &TDataModu::ADOQueryDepartment, false);
    // Replaces the shared question with one that reminds the user of sub-items.
    dept.deleteQuestion = s(u"请确认该项下面是否有子项，确认要删除吗");
    d.push_back(dept);

    DictionaryDefinition doctor =
        head(DictGroup::Doctor, "Doctor", pageD, u"医生信息", "DD_Doctor", "doctor_key");
    doctor.columns = {{l("doctor_name"), s(u"医生姓名")},
                      {l("doctor_rights"), s(u"医生角色")},
                      {l("doctor_accounts"), s(u"登录名称")},
                      {l("doctor_password"), s(u"医生密码"), false}};
    // Four editors fill three columns: the confirmation has no column and is only compared with
    // the editor before it, the password.
    doctor.inputs = {
        input("RzEditDoctorName", u"姓名", "doctor_name"),
        input("RzComboBoxJiaoSe", u"角色", "doctor_rights", InputKind::Role),
        input("RzEditUserPassword", u"密    码", "doctor_password", InputKind::Password),
        input("RzEditRUserPassword", u"确认密码", "", InputKind::Confirmation)};
    doctor.parent = ParentLink::Department;
    // The doctor's name, from the first input, is stored as the login name as well.
    doctor.accountColumn = l("doctor_accounts");
    doctor.deleteQuestion = ask;
    doctor.dataSet = &TDataModu::ADOQueryDoctor;
    d.push_back(doctor);
    return d;
}

} // namespace

QString DictionaryDefinition::statement() const
{
    // Names come from the fixed definitions above; values are always bound. Ordered by key
    // so that the last row is the newest entry.
    QString sql = QStringLiteral("select * from ") + table;
    // Only one where clause is added, and a parent link takes precedence over selectsUltrasound.
    // For example, Doctor gives "select * from DD_Doctor where Department_key = ? order by
    // doctor_key".
    if (parent == ParentLink::DiseaseKind)
        sql += QStringLiteral(" where DiseaseKind_key = ?");
    else if (parent == ParentLink::Department)
        sql += QStringLiteral(" where Department_key = ?");
    else if (selectsUltrasound)
        sql += QStringLiteral(" where modality_type = ?");
    return sql + QStringLiteral(" order by ") + keyColumn;
}

QVariantList DictionaryDefinition::statementValues(const QVariant& parentKey) const
{
    // These branches follow the order of statement's branches, so the single placeholder gets the
    // matching value. With neither a parent nor an ultrasound selection there is no placeholder,
    // and the list is empty.
    if (parent != ParentLink::None)
        return {parentKey};
    if (selectsUltrasound)
        return {modality()};
    return {};
}

const std::vector<DictionaryDefinition>& DictionaryDefinition::all()
{
    // A function-local static is built on the first call, with initialisation that C++11 makes
    // thread-safe, and lives until the program ends.
    static const std::vector<DictionaryDefinition> defs = build();
    return defs;
}

const DictionaryDefinition& DictionaryDefinition::of(DictGroup group)
{
    for (const DictionaryDefinition& d : all())
        if (d.group == group)
            return d;
    // Every DictGroup value has an entry, so the fallback to the first entry is reached only for a
    // value outside the enum.
    return all().front();
}

const QStringList& DictionaryDefinition::doctorRoles()
{
    // The choices offered by the Role editor, stored as text in doctor_rights.
    static const QStringList roles = {QStringLiteral("登记医生"), QStringLiteral("记录医生"),
                                      QStringLiteral("申请医生"), QStringLiteral("送检医生"),
                                      QStringLiteral("诊断医生"), QStringLiteral("管理员")};
    return roles;
}
