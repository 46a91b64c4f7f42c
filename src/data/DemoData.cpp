/*
 * Seeds an empty database with demonstration data: departments, doctors with stored passwords, the
 * dictionary lists, two devices, standard texts, phrases and twenty studies spread over the last
 * eight days. Every row goes through Database::insertRow, and the keys it returns for departments
 * and disease kinds become the foreign keys of later rows. The whole fill runs inside one
 * transaction and only while DD_Department is empty, so a second call writes nothing, and a throw
 * anywhere rolls back every row written before it.
 */
#include "data/DemoData.h"

#include "common/PatientAge.h"
#include "data/Database.h"
#include "data/DemoPhrases.h"
#include "data/PasswordStorage.h"

#include <QStringList>

namespace {

// Inserts one row per name, the name in column, each as its own insertRow whose returned key is
// dropped; withModality adds modality_type "US" to every row, and false leaves that column out, as
// the address list does.
void fillList(const Database& db, const QString& table, const QString& key, const QString& column,
              const QStringList& names, bool withModality = true)
{
    for (const QString& n : names) {
        ColumnValues v{{column, n}};
        if (withModality)
            v.push_back({QStringLiteral("modality_type"), QStringLiteral("US")});
        db.insertRow(table, key, v);
    }
}

// One demonstration study: daysAgo counts back from the date of now, age with its unit gives both
// the stored age text and the birthday, and positive and state go unchanged into report_positive
// and report_state.
struct DemoStudy
{
    int daysAgo;
    const char16_t* name;
    const char16_t* sex;
    int age;
    const char16_t* unit;
    const char16_t* bodyPart;
    const char16_t* source;
    const char16_t* department;
    const char16_t* finding;
    const char16_t* diagnosis;
    int positive;
    int state;
};

// Listed newest first (daysAgo 0 up to 7), while fill walks them in reverse; several entries share
// a day, e.g. the three with daysAgo 0 get per-day numbers 1, 2 and 3.
const DemoStudy Studies[] = {
    {0, u"王建国", u"男", 56, u"岁", u"肝胆胰脾", u"门诊", u"消化内科",
     u"肝脏大小形态正常，包膜光滑，实质回声均匀。胆囊大小正常，壁光滑，腔内未见异常回声。胰腺、脾脏"
     u"未见异常。",
     u"肝胆胰脾未见明显异常", 0, 0},
    {0, u"李秀英", u"女", 43, u"岁", u"甲状腺", u"门诊", u"内分泌科",
     u"甲状腺右叶探及一低回声结节，大小约8×6mm，边界清，形态规则，CDFI：周边见点状血流信号。",
     u"甲状腺右叶低回声结节（TI-RADS 3类）", 1, 0},
    {0, u"张伟", u"男", 8, u"岁", u"心脏", u"门诊", u"儿科",
     u"各房室大小正常，室间隔及左室后壁厚度正常，各瓣膜形态活动未见异常。",
     u"心脏结构及功能未见明显异常", 0, 0},
    {1, u"刘芳", u"女", 35, u"岁", u"乳腺", u"体检", u"体检中心",
     u"双侧乳腺腺体层增厚，回声紊乱，未见明确占位。", u"双侧乳腺增生", 1, 1},
    {1, u"陈明", u"男", 62, u"岁", u"双肾输尿管膀胱", u"住院", u"泌尿外科",
     u"左肾中下部见一强回声团，大小约6mm，后方伴声影。", u"左肾结石", 1, 1},
    {1, u"杨丽", u"女", 28, u"岁", u"子宫附件", u"门诊", u"妇科",
     u"子宫前位，大小形态正常，肌层回声均匀，内膜厚约8mm。双侧附件区未见明显异常回声。",
     u"子宫及双附件未见明显异常", 0, 1},
    {2, u"赵磊", u"男", 3, u"月", u"颅脑", u"住院", u"新生儿科",
     u"脑中线居中，双侧侧脑室未见扩张，脑实质回声均匀。", u"颅脑未见明显异常", 0, 1},
    {2, u"黄秀兰", u"女", 71, u"岁", u"颈部血管", u"住院", u"神经内科",
     u"双侧颈动脉内中膜增厚，右侧分叉处见一强回声斑块，大小约9×2mm。",
     u"双侧颈动脉硬化伴右侧斑块形成", 1, 1},
    {2, u"周杰", u"男", 45, u"岁", u"肝胆胰脾", u"体检", u"体检中心",
     u"肝脏大小正常，实质回声细密增强，后方回声衰减。", u"脂肪肝（轻度）", 1, 1},
    {3, u"吴敏", u"女", 30, u"岁", u"产科", u"门诊", u"产科",
     u"宫内见一胎儿，头位，胎心搏动规律，双顶径约75mm，股骨长约56mm，胎盘位于后壁。",
     u"宫内单活胎，超声孕周约29周", 0, 1},
    {3, u"徐强", u"男", 52, u"岁", u"前列腺", u"门诊", u"泌尿外科",
     u"前列腺大小约48×36×34mm，内腺增大，回声不均。", u"前列腺增生", 1, 1},
    {3, u"孙燕", u"女", 39, u"岁", u"甲状腺", u"门诊", u"内分泌科",
     u"甲状腺大小正常，实质回声均匀，未见明显结节。", u"甲状腺未见明显异常", 0, 1},
    {4, u"马超", u"男", 67, u"岁", u"心脏", u"住院", u"心内科",
     u"左房增大，左室壁运动减弱，二尖瓣轻度反流。", u"左房增大，二尖瓣轻度关闭不全", 1, 1},
    {4, u"朱琳", u"女", 25, u"岁", u"乳腺", u"门诊", u"乳腺外科",
     u"左乳外上象限见一低回声结节，大小约12×8mm，边界清，形态规则。",
     u"左乳低回声结节（BI-RADS 3类）", 1, 1},
    {5, u"胡斌", u"男", 41, u"岁", u"肝胆胰脾", u"门诊", u"消化内科",
     u"胆囊腔内见多个强回声团，后方伴声影，随体位改变移动。", u"胆囊多发结石", 1, 1},
    {5, u"郭婷", u"女", 6, u"岁", u"双肾输尿管膀胱", u"门诊", u"儿科",
     u"双肾大小形态正常，集合系统未见分离，膀胱充盈良好。", u"双肾、膀胱未见明显异常", 0, 1},
    {6, u"林海", u"男", 58, u"岁", u"颈部血管", u"体检", u"体检中心",
     u"双侧颈动脉内中膜不厚，管腔内未见明显斑块。", u"双侧颈动脉未见明显异常", 0, 1},
    {6, u"何静", u"女", 33, u"岁", u"子宫附件", u"急诊", u"妇科",
     u"右侧附件区见一无回声区，大小约35×28mm，壁薄光滑。", u"右侧附件区囊性包块，考虑卵巢囊肿", 1,
     0},
    {7, u"高翔", u"男", 19, u"天", u"颅脑", u"住院", u"新生儿科",
     u"双侧侧脑室前角稍增宽，脑实质回声未见异常。", u"双侧侧脑室稍增宽，建议复查", 1, 1},
    {7, u"罗兰", u"女", 49, u"岁", u"甲状腺", u"门诊", u"内分泌科",
     u"甲状腺弥漫性增大，实质回声不均，呈网格样改变。", u"甲状腺弥漫性病变，请结合甲功检查", 1, 1},
};

} // namespace

// now anchors every study date and time; passwords turns the single demo password into the form
// stored in DD_Doctor.
void DemoData::fill(const Database& db, const QDateTime& now, const PasswordStorage& passwords)
{
    // One department row or more means the database is already in use or seeded, and nothing is
    // written.
    if (db.scalar(QStringLiteral("select count(*) from DD_Department")).toInt() > 0)
        return;
    // A failed statement or a refused password throws out of the lambda; inTransaction rolls back
    // and rethrows, so DD_Department stays empty and the next call seeds again from the start.
    db.inTransaction([&] {
        // The keys of the first two departments are kept because the doctors below point at them
        // through Department_key.
        const qint64 us =
            db.insertRow(QStringLiteral("DD_Department"), QStringLiteral("Department_key"),
                         {{QStringLiteral("Department_name"), QStringLiteral("超声科")}});
        const qint64 inner =
            db.insertRow(QStringLiteral("DD_Department"), QStringLiteral("Department_key"),
                         {{QStringLiteral("Department_name"), QStringLiteral("内科")}});
        // The remaining departments are list entries only; no row inserted here refers to their
        // keys.
        for (const char16_t* d : {u"外科", u"妇产科", u"儿科", u"体检中心"})
            db.insertRow(QStringLiteral("DD_Department"), QStringLiteral("Department_key"),
                         {{QStringLiteral("Department_name"), QString::fromUtf16(d)}});

        struct Doc
        {
            qint64 dept;
            const char16_t* name;
            const char16_t* rights;
            const char* account;
        };
        // Eight doctors, five in the first department and three in the second; the account is the
        // login name, and all of them get the same demo password.
        const Doc doctors[] = {
            {us, u"张明", u"诊断医生", "zhangming"},  {us, u"李华", u"诊断医生", "lihua"},
            {us, u"王芳", u"记录医生", "wangfang"},   {us, u"赵敏", u"记录医生", "zhaomin"},
            {us, u"孙立", u"送检医生", "sunli"},      {inner, u"陈静", u"送检医生", "chenjing"},
            {inner, u"刘洋", u"送检医生", "liuyang"}, {inner, u"周文", u"诊断医生", "zhouwen"},
        };
        const QString password = QString::fromLatin1(DemoPassword);
        for (const Doc& d : doctors) {
            QString refusal;
            // toStore is called once for each doctor; when it refuses the password (an empty
            // optional), its reason becomes the DbError that aborts the whole fill.
            const std::optional<QString> stored = passwords.toStore(password, &refusal);
            if (!stored)
                throw DbError(refusal);
            db.insertRow(QStringLiteral("DD_Doctor"), QStringLiteral("doctor_key"),
                         {{QStringLiteral("Department_key"), d.dept},
                          {QStringLiteral("doctor_name"), QString::fromUtf16(d.name)},
                          {QStringLiteral("doctor_rights"), QString::fromUtf16(d.rights)},
                          {QStringLiteral("doctor_accounts"), QString::fromLatin1(d.account)},
                          {QStringLiteral("doctor_password"), *stored}});
        }

        fillList(db, QStringLiteral("DD_Address"), QStringLiteral("Address_key"),
                 QStringLiteral("Address_name"),
                 {QStringLiteral("本市城区"), QStringLiteral("本市郊区"),
                  QStringLiteral("本省外市"), QStringLiteral("外省")},
                 false);
        // Each body part row gets modality US, its two charges as listed and colour 0, e.g. the
        // first holds 60 and 120.
        const struct
        {
            const char16_t* name;
            int charge1;
            int charge2;
        } parts[] = {{u"肝胆胰脾", 60, 120}, {u"甲状腺", 40, 80},    {u"乳腺", 40, 80},
                     {u"心脏", 80, 160},     {u"颅脑", 60, 120},     {u"双肾输尿管膀胱", 50, 100},
                     {u"子宫附件", 50, 100}, {u"前列腺", 40, 80},    {u"颈部血管", 60, 120},
                     {u"产科", 60, 120},     {u"浅表淋巴结", 40, 80}};
        for (const auto& p : parts)
            db.insertRow(QStringLiteral("DD_Bodypart"), QStringLiteral("bodypart_key"),
                         {{QStringLiteral("modality_type"), QStringLiteral("US")},
                          {QStringLiteral("bodypart_name"), QString::fromUtf16(p.name)},
                          {QStringLiteral("bodypart_charge1"), p.charge1},
                          {QStringLiteral("bodypart_charge2"), p.charge2},
                          {QStringLiteral("bodypart_color"), 0}});
        // Two US devices with AE titles US01 and US02; the study loop names the second on every
        // fourth study and the first on all others.
        db.insertRow(QStringLiteral("DD_Modality"), QStringLiteral("modality_key"),
                     {{QStringLiteral("modality_type"), QStringLiteral("US")},
                      {QStringLiteral("modality_name"), QString::fromLatin1(DemoDevice)},
                      {QStringLiteral("modality_aetitle"), QStringLiteral("US01")}});
        db.insertRow(QStringLiteral("DD_Modality"), QStringLiteral("modality_key"),
                     {{QStringLiteral("modality_type"), QStringLiteral("US")},
                      {QStringLiteral("modality_name"), QStringLiteral("Mindray DC-80")},
                      {QStringLiteral("modality_aetitle"), QStringLiteral("US02")}});
        // Exam names, clinic info, both user-defined lists and the charges keep fillList's default
        // and so carry modality_type US.
        fillList(db, QStringLiteral("DD_ExamName"), QStringLiteral("examname_key"),
                 QStringLiteral("examname_name"),
                 {QStringLiteral("常规超声"), QStringLiteral("彩色多普勒超声"),
                  QStringLiteral("经阴道超声"), QStringLiteral("经直肠超声"),
                  QStringLiteral("床旁超声")});
        fillList(db, QStringLiteral("DD_ClinicInfo"), QStringLiteral("Clinicinfo_key"),
                 QStringLiteral("ClinicInfo_name"),
                 {QStringLiteral("腹痛待查"), QStringLiteral("甲状腺结节"),
                  QStringLiteral("乳腺增生"), QStringLiteral("高血压"), QStringLiteral("胆囊结石"),
                  QStringLiteral("健康体检"), QStringLiteral("停经待查")});
        fillList(db, QStringLiteral("DD_UserDef1"), QStringLiteral("UserDef1_key"),
                 QStringLiteral("UserDef1_name"), {QStringLiteral("初诊"), QStringLiteral("复诊")});
        fillList(db, QStringLiteral("DD_UserDef2"), QStringLiteral("UserDef2_key"),
                 QStringLiteral("UserDef2_name"), {QStringLiteral("医保"), QStringLiteral("自费")});
        fillList(db, QStringLiteral("DD_Charge"), QStringLiteral("Charge_key"),
                 QStringLiteral("Charge_name"),
                 {QStringLiteral("40"), QStringLiteral("60"), QStringLiteral("80"),
                  QStringLiteral("120")});
        // Both disease-kind keys are kept for the disease names inserted next: three under the
        // first kind, two under the second.
        const qint64 liver =
            db.insertRow(QStringLiteral("DD_DiseaseKind"), QStringLiteral("DiseaseKind_key"),
                         {{QStringLiteral("modality_type"), QStringLiteral("US")},
                          {QStringLiteral("DiseaseKind_name"), QStringLiteral("肝胆疾病")}});
        const qint64 thyroid =
            db.insertRow(QStringLiteral("DD_DiseaseKind"), QStringLiteral("DiseaseKind_key"),
                         {{QStringLiteral("modality_type"), QStringLiteral("US")},
                          {QStringLiteral("DiseaseKind_name"), QStringLiteral("甲状腺疾病")}});
        for (const auto& [kind, name] :
             {std::pair{liver, u"脂肪肝"}, std::pair{liver, u"胆囊结石"},
              std::pair{liver, u"肝囊肿"}, std::pair{thyroid, u"甲状腺结节"},
              std::pair{thyroid, u"桥本甲状腺炎"}})
            db.insertRow(QStringLiteral("DD_DiseaseName"), QStringLiteral("DiseaseName_key"),
                         {{QStringLiteral("DiseaseKind_key"), kind},
                          {QStringLiteral("DiseaseName_Name"), QString::fromUtf16(name)}});
        // Standard keywords are inserted without any modality column.
        for (const char16_t* k : {u"未见明显异常", u"建议复查", u"请结合临床", u"建议进一步检查",
                                  u"考虑良性病变", u"建议定期随访", u"请结合实验室检查"})
            db.insertRow(QStringLiteral("StdKeyWord"), QStringLiteral("keyword_key"),
                         {{QStringLiteral("Keyword_name"), QString::fromUtf16(k)}});
        // Two standard-text rows share one code: fd_type 1 holds only the finding text, fd_type 2
        // only the diagnosis text.
        db.insertRow(QStringLiteral("stdArtFD"), QStringLiteral("fd_key"),
                     {{QStringLiteral("fdx_code"), QStringLiteral("肝脏正常")},
                      {QStringLiteral("fx_desc"),
                       QStringLiteral("肝脏大小形态正常，包膜光滑，实质回声均匀。")},
                      {QStringLiteral("dx_desc"), QString()},
                      {QStringLiteral("fd_type"), 1}});
        db.insertRow(QStringLiteral("stdArtFD"), QStringLiteral("fd_key"),
                     {{QStringLiteral("fdx_code"), QStringLiteral("肝脏正常")},
                      {QStringLiteral("fx_desc"), QString()},
                      {QStringLiteral("dx_desc"), QStringLiteral("肝脏未见明显异常")},
                      {QStringLiteral("fd_type"), 2}});
        db.insertRow(QStringLiteral("volume"), QStringLiteral("volume_key"),
                     {{QStringLiteral("volume_name"), QStringLiteral("NEWLOCATE")},
                      {QStringLiteral("volume_imagepath"), QString()},
                      {QStringLiteral("volume_hostname"), QString()}});

        // Phrases are written inside the same transaction, so a failure there undoes everything
        // above as well.
        DemoPhrases::fill(db);

        // Studies, numbered per day as the workstation numbers them.
        QHash<QString, int> perDay;
        // The two diagnosing doctors alternate with i; the clinic texts cycle with i % 5, so the
        // study with i = 5 gets the first text again.
        const QStringList doctorsDiag{QStringLiteral("张明"), QStringLiteral("李华")};
        const QStringList clinic{QStringLiteral("腹痛待查"), QStringLiteral("健康体检"),
                                 QStringLiteral("甲状腺结节"), QStringLiteral("高血压"),
                                 QStringLiteral("胆囊结石")};
        // i counts studies in insertion order, oldest first, and picks applicant, diagnostician,
        // device, clinic info, outpatient number and favourite flag by modulo.
        int i = 0;
        // Oldest first, so that keys grow with the examination time as they do in use.
        for (auto it = std::rbegin(Studies); it != std::rend(Studies); ++it) {
            const DemoStudy& s = *it;
            const QDate date = now.date().addDays(-s.daysAgo);
            const QString day = date.toString(QStringLiteral("yyyyMMdd"));
            // The per-day counter starts at 1 for each date, so the first study of a day gets 1
            // and the second 2.
            const int seq = ++perDay[day];
            // Studies are placed 25 minutes apart after 08:00: seq 1 at 08:25, seq 2 at 08:50, seq
            // 3 at 09:15.
            const QDateTime when = date.startOfDay().addSecs(8 * 3600 + seq * 1500);
            // Today's studies must lie before now, also early in the morning.
            const qint64 sinceMidnight = now.date().startOfDay().secsTo(now);
            // When that slot still lies after now, the study goes to seq/4 of the time since
            // midnight instead; at 06:00 (21600 s) seq 1 gives 01:30, seq 2 03:00 and seq 3 04:30,
            // all before now because today has only three studies.
            const QDateTime at =
                when <= now ? when : now.date().startOfDay().addSecs(sinceMidnight * seq / 4);
            // The number is the day followed by seq in three digits, e.g. yyyyMMdd then 002 for a
            // day's second study; it serves as patient, study and report guid at once.
            const QString number = day + QStringLiteral("%1").arg(seq, 3, 10, QLatin1Char('0'));
            const QString unit = QString::fromUtf16(s.unit);
            // PatientAge derives the birth date from the exam date, the age and its unit; the
            // exam's time of day becomes the birthday's time.
            const QDateTime birthday(PatientAge::birthday(at.date(), QString::number(s.age), unit),
                                     at.time());
            // report_dttm lies 900 s after the study; odd i names one applicant and even i the
            // other, study_number1 runs MZ100200, MZ100201 and so on, and study_IsFavorite is 1
            // for i = 1, 8 and 15.
            db.insertRow(
                QStringLiteral("Study"), QStringLiteral("study_key"),
                {{QStringLiteral("patient_guid"), number},
                 {QStringLiteral("study_guid"), number},
                 {QStringLiteral("report_guid"), number},
                 {QStringLiteral("patient_name"), QString::fromUtf16(s.name)},
                 {QStringLiteral("patient_sex"), QString::fromUtf16(s.sex)},
                 {QStringLiteral("patient_birthday"), birthday},
                 {QStringLiteral("patient_studyage"), QString(QString::number(s.age) + unit)},
                 {QStringLiteral("patient_type"), QStringLiteral("普通")},
                 {QStringLiteral("patient_state"), 0},
                 {QStringLiteral("study_dttm"), at},
                 {QStringLiteral("study_source"), QString::fromUtf16(s.source)},
                 {QStringLiteral("study_department"), QString::fromUtf16(s.department)},
                 {QStringLiteral("study_applicant"),
                  i % 2 ? QStringLiteral("陈静") : QStringLiteral("刘洋")},
                 {QStringLiteral("study_bodypart"), QString::fromUtf16(s.bodyPart)},
                 {QStringLiteral("study_modalitytype"), QStringLiteral("US")},
                 {QStringLiteral("study_modalityname"),
                  i % 4 == 3 ? QStringLiteral("Mindray DC-80") : QString::fromLatin1(DemoDevice)},
                 {QStringLiteral("study_examname"), QStringLiteral("常规超声")},
                 {QStringLiteral("study_exammethod"), QStringLiteral("彩色多普勒超声")},
                 {QStringLiteral("study_clinicinfo"), clinic.at(i % clinic.size())},
                 {QStringLiteral("study_number1"), QStringLiteral("MZ%1").arg(100200 + i)},
                 {QStringLiteral("study_charge"), 60},
                 {QStringLiteral("report_dttm"), at.addSecs(900)},
                 {QStringLiteral("report_finding"), QString::fromUtf16(s.finding)},
                 {QStringLiteral("report_diagnosis"), QString::fromUtf16(s.diagnosis)},
                 {QStringLiteral("report_transcriber"), QStringLiteral("王芳")},
                 {QStringLiteral("report_diagnostician"), doctorsDiag.at(i % 2)},
                 {QStringLiteral("report_positive"), s.positive},
                 {QStringLiteral("report_state"), s.state},
                 {QStringLiteral("study_IsFavorite"), i % 7 == 1 ? 1 : 0}});
            // i moves only after a successful insert; a throw leaves the loop and the transaction
            // together.
            ++i;
        }
    });
}
