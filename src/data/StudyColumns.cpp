/*
 * Builds once the fixed list of study fields shown in the patient list, each with its display
 * title and designed width. It also looks up a field's title for messages, falling back to the
 * field name itself.
 */
#include "data/StudyColumns.h"

const QVector<StudyColumn>& StudyColumns::all()
{
    // The lambda runs on the first call only, and C++ guarantees that once even across threads.
    // Every later call returns the same vector.
    static const QVector<StudyColumn> all = [] {
        // Kept as raw literals so the table stays compact; each entry becomes a StudyColumn in one
        // pass below.
        const struct
        {
            const char* field;
            const char16_t* title;
            int width;
        } c[] = {
            {"patient_guid", u"病历号", 110},         {"study_guid", u"超声号", 83},
            {"patient_name", u"病人姓名", 77},        {"patient_sex", u"病人性别", 0},
            {"patient_nation", u"民族", 89},          {"patient_height", u"身高", 67},
            {"patient_weight", u"体重", 66},          {"patient_birthday", u"出生日期", 64},
            {"patient_studyage", u"年龄", 71},        {"patient_identity", u"证件号", 64},
            {"patient_insurance", u"社保号", 64},     {"patient_telephone", u"联系电话", 64},
            {"patient_address", u"联系地址", 100},    {"patient_type", u"病人类型", 64},
            {"patient_state", u"病人状态", 64},       {"study_instance", u"超声实例号", 100},
            {"study_dttm", u"检查时间", 64},          {"study_ordinal", u"检查序号", 84},
            {"study_number1", u"门诊号", 61},         {"study_number2", u"住院号", 77},
            {"study_number3", u"病床号", 79},         {"study_sickregion", u"病区号", 61},
            {"study_sickroom", u"病房号", 61},        {"study_userdef1", u"自定义一", 83},
            {"study_userdef2", u"自定义二", 89},      {"study_surveyinfo", u"随访信息", 64},
            {"study_clinicinfo", u"临床诊断", 172},   {"study_department", u"申请科室", 64},
            {"study_applicant", u"申请医师", 64},     {"study_bodypart", u"检查部位", 231},
            {"study_modalitytype", u"设备类型", 64},  {"study_modalityname", u"设备型号", 64},
            {"study_modalityip", u"主机名称", 64},    {"study_examname", u"检查名称", 207},
            {"study_exammethod", u"检查方法", 245},   {"study_imagequantity", u"影像数量", 64},
            {"study_imagequality", u"影像质量", 64},  {"study_charge", u"收费金额", 64},
            {"study_payment", u"收费状态", 64},       {"study_state", u"检查状态", 64},
            {"report_guid", u"报告号", 126},          {"report_dttm", u"报告时间", 64},
            {"report_finding", u"超声所见", 64},      {"report_diagnosis", u"超声提示", 64},
            {"report_memoinfo", u"其他说明", 64},     {"report_dictator", u"口述医师", 64},
            {"report_transcriber", u"记录医师", 64},  {"report_diagnostician", u"诊断医师", 64},
            {"report_diseasename", u"疾病名称", 199}, {"report_positive", u"阳性病例", 64},
            {"report_audittime", u"审核时间", 64},    {"report_approver", u"审核医师", 64},
            {"report_state", u"报告状态", 64},
        };
        QVector<StudyColumn> v;
        for (const auto& x : c)
            v.push_back({QString::fromLatin1(x.field), QString::fromUtf16(x.title), x.width});
        return v;
    }();
    return all;
}

QString StudyColumns::titleOf(const QString& field)
{
    // A linear scan over all(); the first field equal regardless of case wins, so "PATIENT_NAME"
    // finds the title of patient_name.
    for (const StudyColumn& c : all())
        if (c.field.compare(field, Qt::CaseInsensitive) == 0)
            return c.title;
    // Unknown fields come back as given, so "foo" stays "foo".
    return field;
}
