/*
 * Keeps a list of "column=alias" texts, which starts from a built-in list and can be replaced by a
 * ReportMap XML file; it also writes such files. The built-in list is partly spelled out by hand
 * and partly generated from prefix and site tables for the Doppler measurements. A file holds one
 * ID element per alias under the document element, with the column in Name and the alias in
 * Caption, so save and load round-trip a list.
 */
#include "report/ReportAliases.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// A new object starts from the built-in list; load() replaces it only on success.
ReportAliases::ReportAliases() : m_list(builtIn()) {}

QStringList ReportAliases::builtIn()
{
    QStringList l = {
        QStringLiteral("patient_name=姓名"), QStringLiteral("patient_sex=性别"),
        QStringLiteral("patient_guid=超声号"), QStringLiteral("patient_studyage=年龄"),
        QStringLiteral("study_department=申请科室"), QStringLiteral("study_number1=门诊"),
        QStringLiteral("study_number2=住院号"), QStringLiteral("study_number3=床号"),
        QStringLiteral("study_clinicinfo=临床诊断"), QStringLiteral("study_bodypart=检查部位"),
        QStringLiteral("study_charge=检查费用"), QStringLiteral("study_modalityname=仪器名称"),
        QStringLiteral("report_finding=超声所见"), QStringLiteral("report_diagnosis=超声提示"),
        QStringLiteral("report_Transcriber=记录医生"), QStringLiteral("study_applicant=申请医生"),
        QStringLiteral("report_diagnostician=诊断医生"), QStringLiteral("report_dttm=报告时间"),
        QStringLiteral("study_dttm=检查时间"),
        QStringLiteral("report_Aorticdiameter=主动脉径"),
        QStringLiteral("report_AorticdiameterRange=主动脉径幅度"),
        QStringLiteral("report_DiastolicSpeed=主动脉径速度"),
        QStringLiteral("report_LAtrialDiameter=左房径"),
        QStringLiteral("report_RVentricularDiameter=右室径"),
        QStringLiteral("report_RVentricularAW=右室前壁"),
        QStringLiteral("report_VentricularSeptal=室间隔"),
        QStringLiteral("report_VentricularSeptalRange=室间隔幅度"),
        QStringLiteral("report_SystolicSpeed=收缩期速度"),
        QStringLiteral("report_LVentricularDiameter=左室径"),
        QStringLiteral("report_RAtrialDiameter=右房径"),
        QStringLiteral("report_MPulmonaryAdiameter=主肺动脉径"),
        QStringLiteral("report_LVentricularPW=左室后壁"),
        QStringLiteral("report_LVentricularPWRange=左室后壁幅度"),
        QStringLiteral("report_LVentricularSpeed=舒张期速度"),
        QStringLiteral("report_MitralBeforeleaf=二尖瓣前叶A峰"),
        QStringLiteral("report_DERange=DE幅度"), QStringLiteral("report_EFSlop=EF斜率"),
        QStringLiteral("report_MitralSpeed=二尖瓣峰速"),
        QStringLiteral("report_MitralmmHg=二尖瓣峰值压差"),
        QStringLiteral("report_ColorDoppler1=二尖瓣彩色多普勒"),
        QStringLiteral("report_TricuspidSpeed=三尖瓣峰速"),
        QStringLiteral("report_TricuspidmmHg=三尖瓣峰值压差"),
        QStringLiteral("report_ColorDoppler2=三尖瓣彩色多普勒"),
        QStringLiteral("report_AorticvalveSpeed=主动脉瓣峰速"),
        QStringLiteral("report_AorticvalvemmHg=主动脉瓣峰值压差"),
        QStringLiteral("report_ColorDoppler3=主动脉瓣彩色多普勒"),
        QStringLiteral("report_PulValveSpeed=肺动脉瓣峰速"),
        QStringLiteral("report_PulValvemmHg=肺动脉瓣峰值压差"),
        QStringLiteral("report_ColorDoppler4=肺动脉瓣彩色多普勒"),
    };
    // These eleven measurement columns use their own name as alias, e.g. "LA=LA".
    for (const char* p : {"LA", "AO", "RVOT", "RV", "LVSd", "LVDd", "IVSd", "LVPWd", "EF", "FS", "AE_Big"})
        l << QString::fromLatin1(p) + QLatin1Char('=') + QString::fromLatin1(p);
    // Intracranial arteries: Vp/Vd/Vm write the front and back arteries in lower case.
    const struct
    {
        const char* site;
        const char16_t* name;
    } brain[] = {{"BrainMidLeft", u"大脑中动脉左"},   {"BrainMidRight", u"大脑中动脉右"},
                 {"BrainFrontLeft", u"大脑前动脉左"}, {"BrainFrontRight", u"大脑前动脉右"},
                 {"BrainBackLeft", u"大脑后动脉左"},  {"BrainBackRight", u"大脑后动脉右"}};
    const struct
    {
        const char* site;
        const char16_t* name;
    } neck[] = {{"ChineLeft", u"左锥动脉"},     {"ChineRight", u"基底动脉"},
                {"ChineBottom", u"右锥动脉"},   {"SkullLeft", u"左(3.55mm)"},
                {"SkullRight", u"右(2.9mm)"}};
    // Five prefixes times six sites give thirty aliases, grouped by prefix. Vp, Vd and Vm are
    // lowered for the front and back arteries but kept for the middle ones, while Pi and Ri keep
    // their capital: "VpBrainFrontLeft=vp大脑前动脉左", "VpBrainMidLeft=Vp大脑中动脉左",
    // "PiBrainBackRight=Pi大脑后动脉右".
    for (const char* prefix : {"Vp", "Vd", "Vm", "Pi", "Ri"}) {
        const QString p = QString::fromLatin1(prefix);
        const bool keepCapital = p == QLatin1String("Pi") || p == QLatin1String("Ri");
        for (const auto& b : brain) {
            const QString site = QString::fromLatin1(b.site);
            const bool mid = site.startsWith(QLatin1String("BrainMid"));
            const QString shown = keepCapital || mid ? p : p.toLower();
            l << p + site + QLatin1Char('=') + shown + QString::fromUtf16(b.name);
        }
    }
    // The neck and skull sites keep the prefix as written, giving twenty-five more aliases, e.g.
    // "VdSkullLeft=Vd左(3.55mm)".
    for (const char* prefix : {"Vp", "Vd", "Vm", "Pi", "Ri"}) {
        const QString p = QString::fromLatin1(prefix);
        for (const auto& n : neck)
            l << p + QString::fromLatin1(n.site) + QLatin1Char('=') + p + QString::fromUtf16(n.name);
    }
    l << QStringLiteral("SkullLeftLength=左(mm)") << QStringLiteral("SkullRightLength=右(mm)");
    return l;
}

bool ReportAliases::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    QXmlStreamReader xml(&f);
    QStringList aliases;
    // depth counts open elements, so the document element is at depth 1 and its children at depth
    // 2; ID elements nested deeper are ignored.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            // Children of the document element named exactly "ID".
            if (depth == 2 && xml.name() == QLatin1String("ID")) {
                const auto a = xml.attributes();
                // A missing attribute reads as empty, so an ID with only Name="x" gives "x=".
                aliases << a.value(QLatin1String("Name")).toString() + QLatin1Char('=')
                               + a.value(QLatin1String("Caption")).toString();
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    // A parse error anywhere, even after many IDs were read, discards all of them and keeps the
    // old list.
    if (xml.hasError()) {
        if (error)
            *error = xml.errorString();
        return false;
    }
    // A well-formed file without ID children leaves an empty list.
    m_list = aliases;
    return true;
}

bool ReportAliases::save(const QString& path, const QStringList& aliases)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any existing file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QXmlStreamWriter xml(&f);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("ReportMap"));
    for (const QString& a : aliases) {
        xml.writeEmptyElement(QStringLiteral("ID"));
        // Name is the text before the first '=' and Caption is everything after it. So "a=b=c" is
        // written as Name "a" and Caption "b=c", and load gives back "a=b=c"; a text without '='
        // gets an empty Caption.
        xml.writeAttribute(QStringLiteral("Name"), a.section(QLatin1Char('='), 0, 0));
        xml.writeAttribute(QStringLiteral("Caption"), a.section(QLatin1Char('='), 1));
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // The result is commit()'s, which is false when writing or replacing the file failed.
    return f.commit();
}
