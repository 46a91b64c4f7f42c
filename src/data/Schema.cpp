/*
 * Describes every table, added column and index of the department database, each tagged with the
 * schema version that brings it, and turns them into SQL through SqlDialect. Schema::script writes
 * the whole schema for one database kind in a fixed order: tables, added columns, indexes, the
 * images-to-Study reference, then the version row. SchemaManager reads the version from
 * usws_version and refuses a database newer than Schema::Version. It then runs each numbered step
 * above that version in its own transaction, and each step creates, through createSince, exactly
 * the objects tagged with its number. A full upgrade then widens the password column where
 * allowed, creates missing version-0 tables and records the upgrading program.
 */
#include "data/Schema.h"

#include "common/AppVersion.h"
#include "data/Database.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVersionNumber>

namespace {

// Columns come out in vector order, and createTable emits them in that order. Sizes are the widths
// handed to SqlDialect::textType or unicodeTextType.
std::vector<ColumnDef> studyColumns()
{
    std::vector<ColumnDef> c = {
        {QStringLiteral("study_key"), ColType::Key},
        {QStringLiteral("patient_key"), ColType::Integer},
        {QStringLiteral("patient_guid"), ColType::Text, 128},
        {QStringLiteral("patient_name"), ColType::Text, 18},
        {QStringLiteral("patient_Enname"), ColType::Text, 18},
        {QStringLiteral("patient_sex"), ColType::Text, 2},
        {QStringLiteral("patient_nation"), ColType::Text, 18},
        {QStringLiteral("patient_height"), ColType::Text, 18},
        {QStringLiteral("patient_weight"), ColType::Text, 18},
        {QStringLiteral("patient_birthday"), ColType::DateTime},
        {QStringLiteral("patient_studyage"), ColType::Text, 18},
        {QStringLiteral("patient_identity"), ColType::Text, 18},
        {QStringLiteral("patient_insurance"), ColType::Text, 18},
        {QStringLiteral("patient_telephone"), ColType::Text, 18},
        {QStringLiteral("patient_address"), ColType::Text, 128},
        {QStringLiteral("patient_type"), ColType::Text, 18},
        {QStringLiteral("patient_state"), ColType::Integer},
        {QStringLiteral("study_instance"), ColType::Text, 128},
        {QStringLiteral("study_guid"), ColType::Text, 128},
        {QStringLiteral("study_dttm"), ColType::DateTime},
        {QStringLiteral("study_ordinal"), ColType::Text, 18},
        {QStringLiteral("study_number1"), ColType::Text, 18},
        {QStringLiteral("study_number2"), ColType::Text, 18},
        {QStringLiteral("study_number3"), ColType::Text, 18},
        {QStringLiteral("study_sickregion"), ColType::Text, 18},
        {QStringLiteral("study_sickroom"), ColType::Text, 18},
        {QStringLiteral("study_userdef1"), ColType::Text, 36},
        {QStringLiteral("study_userdef2"), ColType::Text, 36},
        {QStringLiteral("study_surveyinfo"), ColType::LongText},
        {QStringLiteral("study_clinicinfo"), ColType::Text, 128},
        {QStringLiteral("study_source"), ColType::Text, 18},
        {QStringLiteral("study_department"), ColType::Text, 18},
        {QStringLiteral("study_applicant"), ColType::Text, 18},
        {QStringLiteral("study_bodypart"), ColType::Text, 128},
        {QStringLiteral("study_modalitytype"), ColType::Text, 18},
        {QStringLiteral("study_modalityname"), ColType::Text, 18},
        {QStringLiteral("study_modalityip"), ColType::Text, 18},
        {QStringLiteral("study_examname"), ColType::Text, 128},
        {QStringLiteral("study_exammethod"), ColType::Text, 128},
        {QStringLiteral("study_imagequantity"), ColType::Text, 18},
        {QStringLiteral("study_imagequality"), ColType::Text, 18},
        {QStringLiteral("study_cost"), ColType::Money},
        {QStringLiteral("study_charge"), ColType::Money},
        {QStringLiteral("study_payment"), ColType::Text, 18},
        {QStringLiteral("study_state"), ColType::Integer},
        {QStringLiteral("report_guid"), ColType::Text, 128},
        {QStringLiteral("report_dttm"), ColType::DateTime},
        {QStringLiteral("report_finding"), ColType::LongText},
        {QStringLiteral("report_diagnosis"), ColType::LongText},
        {QStringLiteral("report_memoinfo"), ColType::LongText},
        {QStringLiteral("report_dictator"), ColType::Text, 18},
        {QStringLiteral("report_transcriber"), ColType::Text, 18},
        {QStringLiteral("report_diagnostician"), ColType::Text, 18},
        {QStringLiteral("report_diseasename"), ColType::Text, 128},
        {QStringLiteral("report_positive"), ColType::Integer},
        {QStringLiteral("report_audittime"), ColType::DateTime},
        {QStringLiteral("report_approver"), ColType::Text, 18},
        {QStringLiteral("report_state"), ColType::Integer},
    };
    // Appends one Text column per name, all with the same width, keeping the order of the list.
    auto add = [&c](std::initializer_list<const char*> names, int size) {
        for (const char* n : names)
            c.push_back({QString::fromLatin1(n), ColType::Text, size});
    };
    // Twelve columns of width 8, named exactly as listed.
    add({"report_late_BPD", "report_late_HC", "report_late_AC", "report_late_PL",
         "report_late_FLBPD", "report_late_HCAC", "report_late_FLAC", "report_late_EFW",
         "report_late_SD", "report_late_PI", "report_late_RI", "reprot_late_fluid"},
        8);
    // Twelve more columns of width 8.
    add({"report_middle_BPD", "report_middle_HC", "report_middle_AC", "report_middle_PL",
         "report_middle_FLBPD", "report_middle_HCAC", "report_middle_FLAC", "report_middle_EFW",
         "report_middle_SD", "report_middle_PI", "report_middle_RI", "report_middle_thick"},
        8);
    // Eight columns of width 8.
    add({"report_MiddleLips", "report_MiddleChoroid", "report_MiddleFetalheart",
         "report_Middle4chamberheart", "report_MiddleStomachbubble", "report_MiddleRenal",
         "report_MiddleBladder", "report_MiddleLimbs"},
        8);
    // Twenty-six columns of width 20.
    add({"report_Aorticdiameter",
         "report_AorticdiameterRange",
         "report_DiastolicSpeed",
         "report_LAtrialDiameter",
         "report_RVentricularDiameter",
         "report_RVentricularAW",
         "report_VentricularSeptal",
         "report_VentricularSeptalRange",
         "report_SystolicSpeed",
         "report_LVentricularDiameter",
         "report_RAtrialDiameter",
         "report_MPulmonaryAdiameter",
         "report_LVentricularPW",
         "report_LVentricularPWRange",
         "report_LVentricularSpeed",
         "report_MitralBeforeleaf",
         "report_DERange",
         "report_EFSlop",
         "report_MitralSpeed",
         "report_MitralmmHg",
         "report_TricuspidSpeed",
         "report_TricuspidmmHg",
         "report_AorticvalveSpeed",
         "report_AorticvalvemmHg",
         "report_PulValveSpeed",
         "report_PulValvemmHg"},
        20);
    // Four columns of width 30.
    add({"report_ColorDoppler1", "report_ColorDoppler2", "report_ColorDoppler3",
         "report_ColorDoppler4"},
        30);
    // Cross product, prefix first: 5 prefixes times 11 sites gives 55 columns of width 10, from
    // "VpBrainMidLeft", "VpBrainMidRight" … through to "RiSkullRight".
    for (const char* prefix : {"Vp", "Vd", "Vm", "Pi", "Ri"})
        for (const char* site : {"BrainMidLeft", "BrainMidRight", "BrainFrontLeft",
                                 "BrainFrontRight", "BrainBackLeft", "BrainBackRight", "ChineLeft",
                                 "ChineRight", "ChineBottom", "SkullLeft", "SkullRight"})
            c.push_back(
                {QString::fromLatin1(prefix) + QString::fromLatin1(site), ColType::Text, 10});
    // Thirteen columns of width 10.
    add({"SkullLeftLength", "SkullRightLength", "LA", "AO", "RVOT", "RV", "LVSd", "LVDd", "IVSd",
         "LVPWd", "EF", "FS", "AE_Big"},
        10);
    // The closing columns are pushed one by one because their types differ from each other;
    // order_room is the only UnicodeText column and study_IsFavorite the only Bit.
    c.push_back({QStringLiteral("order_intime"), ColType::DateTime});
    c.push_back({QStringLiteral("order_starttreat"), ColType::DateTime});
    c.push_back({QStringLiteral("order_endtreat"), ColType::DateTime});
    c.push_back({QStringLiteral("order_casestate"), ColType::Integer});
    c.push_back({QStringLiteral("order_room"), ColType::UnicodeText, 10});
    c.push_back({QStringLiteral("study_IsFavorite"), ColType::Bit});
    return c;
}

// Shorthands for ASCII column names, converted with fromLatin1; the table with non-Latin names
// spells its ColumnDefs out with QStringLiteral instead.
ColumnDef key(const char* n)
{
    return {QString::fromLatin1(n), ColType::Key};
}
ColumnDef integer(const char* n)
{
    return {QString::fromLatin1(n), ColType::Integer};
}
ColumnDef text(const char* n, int size)
{
    return {QString::fromLatin1(n), ColType::Text, size};
}
ColumnDef longText(const char* n)
{
    return {QString::fromLatin1(n), ColType::LongText};
}
ColumnDef dateTime(const char* n)
{
    return {QString::fromLatin1(n), ColType::DateTime};
}
ColumnDef money(const char* n)
{
    return {QString::fromLatin1(n), ColType::Money};
}
// The 18-wide modality_type column shared by the dictionary tables that are kept per modality.
ColumnDef modality()
{
    return text("modality_type", 18);
}

// The vector order is the creation order in script() and createSince(). The third member of each
// TableDef is the primary-key column list placed verbatim in "primary key (...)", and is empty for
// none. The fourth member, where given, is the version whose step creates the table.
std::vector<TableDef> buildTables()
{
    std::vector<TableDef> t;
    t.push_back({QStringLiteral("Study"), studyColumns(), {}});
    t.push_back(
        {QStringLiteral("images"),
         {key("image_key"), integer("study_key"), integer("volume_key"), text("image_name", 128),
          text("image_path", 255), text("image_format", 8), integer("image_reportindex")},
         {}});
    t.push_back({QStringLiteral("volume"),
                 {key("volume_key"), text("volume_name", 64), text("volume_imagepath", 255),
                  text("volume_hostname", 64)},
                 {}});
    t.push_back({QStringLiteral("patient"),
                 {key("patient_key"),
                  integer("login_state"),
                  dateTime("login_dttm"),
                  text("login_guid", 32),
                  integer("login_ordinal"),
                  dateTime("study_dttm"),
                  text("study_modalitytype", 18),
                  text("patient_name", 18),
                  text("patient_guid", 128),
                  text("patient_sex", 2),
                  dateTime("patient_Birthday"),
                  text("patient_studyage", 18),
                  text("patient_telephone", 18),
                  text("patient_address", 128),
                  text("patient_type", 18),
                  text("patient_identity", 18),
                  text("patient_insurance", 18),
                  text("study_guid", 128),
                  text("study_number1", 18),
                  text("study_number2", 18),
                  text("study_number3", 18),
                  text("study_userdef1", 36),
                  text("study_userdef2", 36),
                  text("study_source", 18),
                  text("study_department", 18),
                  text("study_applicant", 18),
                  text("study_bodypart", 128),
                  money("study_charge"),
                  text("study_payment", 18),
                  text("study_clinicinfo", 128),
                  text("study_exammethod", 128),
                  text("study_examname", 128)},
                 {}});
    t.push_back({QStringLiteral("system"),
                 {key("System_key"), dateTime("system_today"), integer("System_number"),
                  integer("System_number2")},
                 {}});
    t.push_back(
        {QStringLiteral("DD_Address"), {key("Address_key"), text("Address_name", 128)}, {}});
    t.push_back({QStringLiteral("DD_Department"),
                 {key("Department_key"), text("Department_name", 64)},
                 {}});
    t.push_back(
        {QStringLiteral("DD_Doctor"),
         {key("doctor_key"), integer("Department_key"), text("doctor_name", 18),
          text("doctor_rights", 18), text("doctor_accounts", 32), text("doctor_password", 128)},
         {}});
    t.push_back({QStringLiteral("DD_UserDef1"),
                 {key("UserDef1_key"), modality(), text("UserDef1_name", 36)},
                 {}});
    t.push_back({QStringLiteral("DD_UserDef2"),
                 {key("UserDef2_key"), modality(), text("UserDef2_name", 36)},
                 {}});
    t.push_back({QStringLiteral("DD_ClinicInfo"),
                 {key("Clinicinfo_key"), modality(), text("ClinicInfo_name", 128)},
                 {}});
    t.push_back(
        {QStringLiteral("DD_Modality"),
         {key("modality_key"), modality(), text("modality_name", 18), text("modality_aetitle", 18)},
         {}});
    t.push_back({QStringLiteral("DD_ExamName"),
                 {key("examname_key"), modality(), text("examname_name", 128)},
                 {}});
    t.push_back({QStringLiteral("DD_Bodypart"),
                 {key("bodypart_key"), modality(), text("bodypart_name", 128),
                  money("bodypart_charge1"), money("bodypart_charge2"), integer("bodypart_color")},
                 {}});
    t.push_back({QStringLiteral("DD_DiseaseKind"),
                 {key("DiseaseKind_key"), modality(), text("DiseaseKind_name", 64)},
                 {}});
    t.push_back(
        {QStringLiteral("DD_DiseaseName"),
         {key("DiseaseName_key"), integer("DiseaseKind_key"), text("DiseaseName_Name", 128)},
         {}});
    t.push_back({QStringLiteral("DD_Charge"),
                 {key("Charge_key"), modality(), text("Charge_name", 32)},
                 {}});
    t.push_back({QStringLiteral("DD_TemplateKind"),
                 {key("templatekind_key"), text("templatekind_name", 64)},
                 {}});
    t.push_back(
        {QStringLiteral("DD_TemplateName"),
         {key("templatename_key"), integer("templatekind_key"), text("templatename_name", 255)},
         {}});
    t.push_back({QStringLiteral("DD_TextInfo"),
                 {key("textinfo_key"), modality(), text("textinfo_name", 128),
                  text("textinfo_kind", 32), integer("textinfo_color")},
                 {}});
    t.push_back(
        {QStringLiteral("DD_Window"),
         {key("window_key"), modality(), text("window_name", 64), text("window_shortcut", 16),
          integer("window_winwidth"), integer("window_wincenter")},
         {}});
    t.push_back(
        {QStringLiteral("StdKeyWord"), {key("keyword_key"), text("Keyword_name", 255)}, {}});
    t.push_back({QStringLiteral("stdArtFD"),
                 {key("fd_key"), text("fdx_code", 128), longText("fx_desc"), longText("dx_desc"),
                  integer("fd_type")},
                 {}});
    // Table and column names are non-ASCII, so they are built with QStringLiteral.
    // ix_knowledge_parent names the same identifiers, and the two must stay spelled alike.
    t.push_back({QStringLiteral("知识库表"),
                 {{QStringLiteral("结点标识"), ColType::Key},
                  {QStringLiteral("父结点标识"), ColType::Integer},
                  {QStringLiteral("结点名称"), ColType::Text, 100},
                  {QStringLiteral("结点标志"), ColType::Text, 1},
                  {QStringLiteral("结点描述"), ColType::LongText},
                  {QStringLiteral("OrderID"), ColType::Integer}},
                 {}});
    // Numbers handed out by NextPatientNumber, so two workstations never get the same one.
    t.push_back({QStringLiteral("usws_number_claim"),
                 {text("claim_day", 8), integer("claim_seq"), dateTime("claimed_at")},
                 QStringLiteral("claim_day,claim_seq")});
    // Holds the schema version. script() inserts one row and every migration step deletes it and
    // inserts the new one, so it normally has a single row.
    t.push_back({QStringLiteral("usws_version"), {integer("version")}, {}});
    // Who did what, written in the transaction of the change itself; never updated.
    t.push_back({QStringLiteral("usws_audit"),
                 {key("audit_key"), dateTime("audit_time"), text("audit_station", 64),
                  text("audit_user", 32), text("audit_action", 32), text("audit_detail", 255),
                  integer("study_key")},
                 {},
                 2});
    // Which doctor works on which workstation, so that a second login elsewhere is named.
    t.push_back({QStringLiteral("usws_session"),
                 {text("station", 64), integer("doctor_key"), text("doctor_name", 32),
                  dateTime("login_at")},
                 QStringLiteral("station"),
                 4});
    // Objects waiting for, or sent to, the DICOM archive: one row per picture, clip or
    // printed report, with its instance UID, so that a resend is the same instance.
    // queue_state: 0 waiting, 1 sent (not yet committed), 2 archived (committed), 3 failed.
    t.push_back(
        {QStringLiteral("usws_dicom_queue"),
         {key("queue_key"), integer("study_key"), integer("image_key"), text("object_kind", 8),
          text("object_path", 255), text("sop_class_uid", 64), text("sop_instance_uid", 64),
          integer("queue_state"), integer("attempts"), dateTime("next_try"),
          text("state_reason", 255), text("commit_uid", 64), dateTime("updated_at")},
         {},
         5});
    // Which program version last upgraded the database: one row, kept outside the
    // numbered migrations so that a new version of the program needs none.
    t.push_back({QStringLiteral("usws_program"),
                 {text("program_version", 32), dateTime("upgraded_at"), text("upgraded_by", 64)},
                 {},
                 0});
    // Returned by value once; tables() keeps the only copy in a static.
    return t;
}

// Maps a column's abstract type to the dialect's SQL type. Only Text and UnicodeText pass their
// size. The final empty string is reached only for a value outside the enum, which yields a column
// line with no type.
QString columnType(const SqlDialect& d, const ColumnDef& c)
{
    switch (c.type) {
    case ColType::Key:
        return d.keyType();
    case ColType::Integer:
        return d.integerType();
    case ColType::Text:
        return d.textType(c.size);
    case ColType::UnicodeText:
        return d.unicodeTextType(c.size);
    case ColType::LongText:
        return d.longTextType();
    case ColType::DateTime:
        return d.dateTimeType();
    case ColType::Money:
        return d.moneyType();
    case ColType::Bit:
        return d.bitType();
    }
    return {};
}

} // namespace

// Built on first use through a function-local static, whose initialisation C++ makes thread-safe.
// The vector lives until exit, so pointers that table() returns into it stay valid.
const std::vector<TableDef>& Schema::tables()
{
    static const std::vector<TableDef> all = buildTables();
    return all;
}

// Linear, case-insensitive search that returns the first match, so "study" finds "Study". Returns
// nullptr for a name not in tables(); added columns do not make a table known here.
const TableDef* Schema::table(const QString& name)
{
    for (const TableDef& t : tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

// Declared width of a text column, looked up first among the table's own columns and then among
// addedColumns(). Returns 0 for an unknown table, an unknown column or a non-text type. For
// example, ("DD_Doctor", "doctor_password") gives 128, and ("study", "ACCESSION_NUMBER") gives 16
// through the added columns.
int Schema::columnWidth(const QString& tableName, const QString& column)
{
    const TableDef* t = table(tableName);
    if (!t)
        return 0;
    // A width exists only for Text and UnicodeText; Integer, DateTime and the other types count as
    // 0, like "no width".
    const auto width = [](const ColumnDef& c) {
        return c.type == ColType::Text || c.type == ColType::UnicodeText ? c.size : 0;
    };
    for (const ColumnDef& c : t->columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return width(c);
    // Reached only when the base table has no such column; the table name is again compared
    // case-insensitively.
    for (const AddedColumn& a : addedColumns())
        if (a.table.compare(tableName, Qt::CaseInsensitive) == 0 &&
            a.column.name.compare(column, Qt::CaseInsensitive) == 0)
            return width(a.column);
    return 0;
}

// The columns text goes verbatim between the parentheses of create index, so it may hold several
// columns, an expression or an operator class, as ix_study_name does. A trailing version means the
// index is created by that step, and a trailing DbKind limits the index to that kind through
// existsOn.
const std::vector<IndexDef>& Schema::indexes()
{
    static const std::vector<IndexDef> all = {
        {QStringLiteral("ix_study_dttm"), QStringLiteral("Study"), QStringLiteral("study_dttm")},
        {QStringLiteral("ix_study_patient_guid"), QStringLiteral("Study"),
         QStringLiteral("patient_guid")},
        {QStringLiteral("ix_study_modality_dttm"), QStringLiteral("Study"),
         QStringLiteral("study_modalityname,study_dttm")},
        {QStringLiteral("ix_study_favorite"), QStringLiteral("Study"),
         QStringLiteral("study_IsFavorite,study_dttm")},
        {QStringLiteral("ix_images_study"), QStringLiteral("images"), QStringLiteral("study_key")},
        {QStringLiteral("ix_knowledge_parent"), QStringLiteral("知识库表"),
         QStringLiteral("父结点标识,OrderID")},
        {QStringLiteral("ix_doctor_department"), QStringLiteral("DD_Doctor"),
         QStringLiteral("Department_key")},
        {QStringLiteral("ix_audit_time"), QStringLiteral("usws_audit"),
         QStringLiteral("audit_time"), false, 2},
        // A new picture's name is checked against every row of the department.
        {QStringLiteral("ix_images_name"), QStringLiteral("images"), QStringLiteral("image_name"),
         false, 3},
        {QStringLiteral("ix_study_accession"), QStringLiteral("Study"),
         QStringLiteral("accession_number"), false, 5},
        {QStringLiteral("ix_dicom_queue_study"), QStringLiteral("usws_dicom_queue"),
         QStringLiteral("study_key"), false, 5},
        {QStringLiteral("ix_dicom_queue_state"), QStringLiteral("usws_dicom_queue"),
         QStringLiteral("queue_state,next_try"), false, 5},
        // A name asked for over all years: PostgreSQL finds its first letters in the index
        // instead of reading every study (the query matches lower(patient_name)).
        {QStringLiteral("ix_study_name"), QStringLiteral("Study"),
         QStringLiteral("lower(patient_name) text_pattern_ops"), false, 7, DbKind::Postgres},
    };
    // Built once, like tables().
    return all;
}

// Columns that existing databases gain through "alter table ... add", each with the version of the
// step that adds it. script() adds them after creating the tables, so a fresh database ends up
// with the same columns.
const std::vector<Schema::AddedColumn>& Schema::addedColumns()
{
    // A report's revision counts its saves, so that a save finds out whether another
    // workstation saved the report since it was loaded, and who did it and when.
    // usws_station names the workstation that registered the study.
    static const std::vector<AddedColumn> all = {
        {QStringLiteral("Study"), integer("usws_revision"), 4},
        {QStringLiteral("Study"), text("usws_saved_by", 32), 4},
        {QStringLiteral("Study"), text("usws_saved_station", 64), 4},
        {QStringLiteral("Study"), dateTime("usws_saved_at"), 4},
        {QStringLiteral("Study"), text("usws_station", 64), 4},
        // A study taken from the worklist keeps the RIS's numbers; every picture its
        // DICOM instance UID once it has one.
        {QStringLiteral("Study"), text("accession_number", 16), 5},
        {QStringLiteral("Study"), text("dicom_patient_id", 64), 5},
        {QStringLiteral("images"), text("sop_instance_uid", 64), 5},
        // The worklist's person name as the archive is to get it back (groups and
        // components, however long); the list shows patient_name.
        {QStringLiteral("Study"), text("dicom_patient_name", 255), 6},
    };
    // Built once and returned by reference like the other lists.
    return all;
}

// Statements that make images.study_key refer to Study. An unlisted kind gets an empty list, and
// then neither script() nor severalStations() adds anything.
QStringList Schema::studyReference(DbKind kind)
{
    // Rows older than the reference are not checked (a department database may hold
    // pictures of studies long gone, which fsck reports); every new row is.
    switch (kind) {
    // "not valid" makes PostgreSQL skip the check of rows already present while still checking
    // every later insert and update.
    case DbKind::Postgres:
        return {QStringLiteral("alter table images add constraint fk_images_study foreign key "
                               "(study_key) references Study (study_key) not valid")};
    // "with nocheck" has the same effect on SQL Server: existing rows are left as they are and new
    // ones are checked.
    case DbKind::SqlServer:
        return {QStringLiteral("alter table images with nocheck add constraint fk_images_study "
                               "foreign key (study_key) references Study (study_key)")};
    // Two triggers, for insert and for an update of study_key, abort a row whose study_key matches
    // no Study row. studyReferenceExists looks only for the first name.
    case DbKind::Sqlite:
        // SQLite enforces foreign keys only where each connection asks for it; a trigger
        // holds for every program that writes the file.
        return {
            QStringLiteral("create trigger fk_images_study before insert on images "
                           "when not exists (select 1 from Study where study_key = new.study_key) "
                           "begin select raise(abort, 'images.study_key: no such study'); end"),
            QStringLiteral(
                "create trigger fk_images_study_update before update of study_key on images "
                "when not exists (select 1 from Study where study_key = new.study_key) "
                "begin select raise(abort, 'images.study_key: no such study'); end")};
    }
    // Only for a DbKind value outside the switch.
    return {};
}

// Emits "create table name (" followed by one "  column type" line per column, without a
// terminating semicolon, which callers add or leave off. For usws_number_claim the result is three
// column lines, each ending in a comma, then "  primary key (claim_day,claim_seq)" and ")".
QString Schema::createTable(const SqlDialect& d, const TableDef& t)
{
    QString sql = QStringLiteral("create table ") + t.name + QStringLiteral(" (\n");
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnDef& c = t.columns[i];
        sql += QStringLiteral("  ") + c.name + QLatin1Char(' ') + columnType(d, c);
        // A comma follows every column except the last, and it follows the last too when a
        // primary-key line comes after it.
        if (i + 1 < t.columns.size() || !t.primaryKey.isEmpty())
            sql += QLatin1Char(',');
        sql += QLatin1Char('\n');
    }
    if (!t.primaryKey.isEmpty())
        sql += QStringLiteral("  primary key (") + t.primaryKey + QStringLiteral(")\n");
    sql += QLatin1Char(')');
    return sql;
}

// The dialect is not used, since this syntax is the same on the three kinds. A unique flag adds
// "unique "; otherwise the result is "create index name on table (columns)".
QString Schema::createIndex(const SqlDialect&, const IndexDef& i)
{
    return QStringLiteral("create ") + (i.unique ? QStringLiteral("unique ") : QString()) +
           QStringLiteral("index ") + i.name + QStringLiteral(" on ") + i.table +
           QStringLiteral(" (") + i.columns + QLatin1Char(')');
}

// A complete creation script for one database kind. For SQL Server every object is wrapped in an
// existence test and followed by the "go" batch separator, so the script can be run again over a
// partly built database. The other kinds get plain statements ended by ";", which fail on objects
// that already exist. Every table is included whatever its version, so the result matches a
// database that has run every step.
QString Schema::script(DbKind kind)
{
    const SqlDialect d(kind);
    QString out;
    const bool tsql = kind == DbKind::SqlServer;
    for (const TableDef& t : tables()) {
        // object_id returns null only when no table of that name exists yet, so only missing
        // tables are created.
        if (tsql)
            out += QStringLiteral("if object_id(N'") + t.name + QStringLiteral("') is null\n");
        out += createTable(d, t) + (tsql ? QStringLiteral("\ngo\n\n") : QStringLiteral(";\n\n"));
    }
    // Added columns first: an index may be on one of them.
    for (const AddedColumn& a : addedColumns()) {
        // col_length is null when the column is absent, so an existing column is not added twice.
        if (tsql)
            out += QStringLiteral("if col_length(N'") + a.table + QStringLiteral("', N'") +
                   a.column.name + QStringLiteral("') is null\n");
        out += d.addColumn(a.table, a.column.name, columnType(d, a.column)) +
               (tsql ? QStringLiteral("\ngo\n") : QStringLiteral(";\n"));
    }
    for (const IndexDef& i : indexes()) {
        // Skips indexes restricted to another kind; ix_study_name, for example, appears only in
        // the PostgreSQL script.
        if (!i.existsOn(kind))
            continue;
        if (tsql)
            out += QStringLiteral("if not exists (select 1 from sys.indexes where name = N'") +
                   i.name + QStringLiteral("')\n");
        out += createIndex(d, i) + (tsql ? QStringLiteral("\ngo\n") : QStringLiteral(";\n"));
    }
    // SQLite yields two trigger statements here, PostgreSQL and SQL Server one constraint each; on
    // SQL Server the statement runs only while no object named fk_images_study exists.
    for (const QString& statement : studyReference(kind)) {
        if (tsql)
            out += QStringLiteral("if object_id(N'fk_images_study') is null\n");
        out += statement + (tsql ? QStringLiteral("\ngo\n") : QStringLiteral(";\n"));
    }
    // On SQL Server the version row is written only into an empty usws_version, so a rerun does
    // not add a second row.
    out += tsql ? QStringLiteral("\nif not exists (select 1 from usws_version)\n")
                : QStringLiteral("\n");
    // The row carries Schema::Version, so a database created from this script skips every
    // migration step in upgrade().
    out += QStringLiteral("insert into usws_version (version) values (%1)").arg(Schema::Version);
    out += tsql ? QStringLiteral("\ngo\n") : QStringLiteral(";\n");
    return out;
}

// 0 means the table is missing, and upgrade() then runs every step starting from 1. max() gives
// the highest version even if the table were to hold more than one row.
int SchemaManager::version() const
{
    if (!m_db.tableExists(QStringLiteral("usws_version")))
        return 0;
    return m_db.scalar(QStringLiteral("select max(version) from usws_version")).toInt();
}

// Leaves the LastUpgrade default-built when usws_program is missing or empty. Only the first row
// is read, and the two text fields have surrounding whitespace trimmed.
SchemaManager::LastUpgrade SchemaManager::lastUpgrade() const
{
    LastUpgrade last;
    if (!m_db.tableExists(QStringLiteral("usws_program")))
        return last;
    QSqlQuery q = m_db.query(
        QStringLiteral("select program_version, upgraded_at, upgraded_by from usws_program"));
    if (q.next()) {
        last.program = q.value(0).toString().trimmed();
        last.time = Database::toDateTime(q.value(1));
        last.station = q.value(2).toString().trimmed();
    }
    return last;
}

// Stops this program from working with, or migrating, a database whose schema version is higher
// than the one it knows; an equal or lower version returns at once.
void SchemaManager::checkNotNewer() const
{
    const int v = version();
    if (v <= Schema::Version)
        return;
    const QString by = lastUpgrade().program;
    // The first arg fills %1 with the database version. The two-argument arg fills %2 with the
    // recorded program version in brackets (or nothing when none is recorded) and %3 with this
    // program's version. The last arg fills %4 with Schema::Version, so database 8 against a
    // program that knows 7 reads 8, the program, its version, then 7.
    throw DbError(
        QStringLiteral("数据库结构版本为 %1%2，本程序（版本 %3）只认识到结构版本 %4，"
                       "请升级本程序。")
            .arg(v)
            .arg(by.isEmpty() ? QString() : QStringLiteral("（由程序版本 %1 升级）").arg(by),
                 AppVersion::text())
            .arg(Schema::Version));
}

// The callback runs once before the first step, and only when there is something to migrate. Every
// step with a version in (from, target] runs in its own transaction together with the version-row
// rewrite. If a step fails, its transaction is rolled back and the version stays at the last
// finished step, so the next call resumes there. For example, from 3 with target 7 runs steps 4,
// 5, 6 and 7.
void SchemaManager::upgrade(const std::function<void(int from)>& beforeMigrating, int target) const
{
    checkNotNewer();
    const int from = version();
    if (from < target && beforeMigrating)
        beforeMigrating(from);
    // steps() lists the versions in ascending order, which the resume rule above relies on.
    for (const Step& step : steps()) {
        if (step.version <= from || step.version > target)
            continue;
        // The step's member function is called through its pointer on this SchemaManager, inside
        // the same transaction as the version rewrite.
        m_db.inTransaction([&] {
            (this->*step.run)();
            m_db.execute(QStringLiteral("delete from usws_version"));
            m_db.execute(QStringLiteral("insert into usws_version (version) values (?)"),
                         {step.version});
        });
    }
    // A partial target, below Schema::Version, stops after its steps: widening and the program
    // record belong only to a full upgrade.
    if (target < Schema::Version)
        return;
    // The department may allow widening after its database already reached version 3.
    if (from >= 3 && m_mayWidenPasswords)
        m_db.inTransaction([&] { widenPasswordColumn(); });
    // Tables tagged 0 belong to no step and are created whenever they are missing. A failure here,
    // or in the record, is passed on only when this call migrated the database; otherwise it is
    // swallowed.
    try {
        for (const TableDef& t : Schema::tables())
            if (t.since == 0 && !m_db.tableExists(t.name))
                m_db.execute(Schema::createTable(m_db.dialect(), t));
        // After a migration the record is always rewritten; without one, recordProgram decides by
        // comparing versions.
        recordProgram(from < Schema::Version);
    } catch (const DbError&) {
        // The record is for the IT staff: a department account that may not create or write
        // it still works with a schema that needs nothing else.
        if (from < Schema::Version)
            throw;
    }
}

// Declared character width of a column, or 0 when it is unknown or unlimited. On SQLite the number
// after the first "(" of the declared type is used: "varchar(32)" gives 32, and "text" or a
// missing column gives 0. Table and column names are matched case-insensitively on every kind.
int SchemaManager::declaredWidth(const QString& table, const QString& column) const
{
    switch (m_db.kind()) {
    case DbKind::Sqlite: {
        const QString type =
            m_db.scalar(QStringLiteral(
                            "select type from pragma_table_info(?) where lower(name) = lower(?)"),
                        {table, column})
                .toString();
        // Compiled once; it captures the first run of digits after an opening parenthesis and any
        // spaces.
        static const QRegularExpression size(QStringLiteral("\\(\\s*(\\d+)"));
        const QRegularExpressionMatch m = size.match(type);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    case DbKind::Postgres:
    case DbKind::SqlServer: {
        // The schema function goes into the query text through arg because it is an SQL expression
        // rather than a value. Table and column stay bound parameters.
        const QString schema = m_db.kind() == DbKind::Postgres ? QStringLiteral("current_schema()")
                                                               : QStringLiteral("schema_name()");
        // varchar(max) reports -1: no width.
        const int width =
            m_db.scalar(QStringLiteral(
                            "select character_maximum_length from information_schema.columns "
                            "where table_schema = %1 and lower(table_name) = lower(?) "
                            "and lower(column_name) = lower(?)")
                            .arg(schema),
                        {table, column})
                .toInt();
        // A null length (a missing column or a non-character type) becomes 0 through toInt, and -1
        // falls to 0 here.
        return width > 0 ? width : 0;
    }
    }
    return 0;
}

// Widens DD_Doctor.doctor_password to the width Schema declares, 128. It does nothing when the
// declared width is unknown or unlimited (0) or already large enough, so a repeated call changes
// nothing. A declared varchar(32), for example, becomes 128.
void SchemaManager::widenPasswordColumn() const
{
    const QString table = QStringLiteral("DD_Doctor");
    const QString column = QStringLiteral("doctor_password");
    const int wanted = Schema::columnWidth(table, column);
    const int width = declaredWidth(table, column);
    if (width == 0 || width >= wanted)
        return;
    // Empty on SQLite: the column keeps its declared width and PasswordStorage says why.
    const QString sql = m_db.dialect().widenTextColumn(table, column, wanted);
    // The dialect returns no statement for kinds where it cannot widen a column in place.
    if (sql.isEmpty())
        return;
    // The failure is thrown again with a message naming the column and the setting that asked for
    // widening, followed by the database's own message; the surrounding transaction then rolls
    // back.
    try {
        m_db.execute(sql);
    } catch (const DbError& e) {
        throw DbError(
            QStringLiteral(
                "无法加宽医生密码列 DD_Doctor.doctor_password（设置 PasswordStorage=widen）：") +
            e.message());
    }
}

// Counts matching columns in the current schema, case-insensitively, and works the same way as
// declaredWidth.
bool SchemaManager::columnExists(const QString& table, const QString& column) const
{
    switch (m_db.kind()) {
    case DbKind::Sqlite:
        return m_db.scalar(QStringLiteral("select count(*) from pragma_table_info(?) where "
                                          "lower(name) = lower(?)"),
                           {table, column})
                   .toInt() > 0;
    case DbKind::Postgres:
    case DbKind::SqlServer: {
        const QString schema = m_db.kind() == DbKind::Postgres ? QStringLiteral("current_schema()")
                                                               : QStringLiteral("schema_name()");
        return m_db.scalar(QStringLiteral("select count(*) from information_schema.columns "
                                          "where table_schema = %1 and lower(table_name) = "
                                          "lower(?) and lower(column_name) = lower(?)")
                               .arg(schema),
                           {table, column})
                   .toInt() > 0;
    }
    }
    return false;
}

// Looks for fk_images_study by name only: as a trigger on SQLite, a constraint on PostgreSQL, a
// foreign key on SQL Server. Any object of that name counts as present.
bool SchemaManager::studyReferenceExists() const
{
    switch (m_db.kind()) {
    case DbKind::Sqlite:
        return m_db.scalar(QStringLiteral("select count(*) from sqlite_master where type = "
                                          "'trigger' and name = ?"),
                           {QStringLiteral("fk_images_study")})
                   .toInt() > 0;
    case DbKind::Postgres:
        return m_db.scalar(QStringLiteral("select count(*) from pg_constraint where conname = ?"),
                           {QStringLiteral("fk_images_study")})
                   .toInt() > 0;
    case DbKind::SqlServer:
        return m_db.scalar(QStringLiteral("select count(*) from sys.foreign_keys where name = ?"),
                           {QStringLiteral("fk_images_study")})
                   .toInt() > 0;
    }
    return false;
}

// Every workstation of a department opens the database at its start: only a migration or a
// newer program writes the row, so the record names the newest program that upgraded it.
void SchemaManager::recordProgram(bool migrated) const
{
    // Leaves the row alone when no migration happened and the recorded version is at least this
    // program's. With recorded 2.5 and ours 2.4.1 it stays; with recorded 2.3.0, or no record at
    // all, it is replaced.
    const QString recorded = lastUpgrade().program;
    const QVersionNumber ours = QVersionNumber::fromString(AppVersion::text());
    // QVersionNumber compares segment by segment, so 2.10 counts as newer than 2.9.
    if (!recorded.isEmpty() && !migrated && QVersionNumber::fromString(recorded) >= ours)
        return;
    // Delete and insert share one transaction so the table keeps one row. The time is the
    // server's, and the host name is cut to the 64 characters of upgraded_by.
    m_db.inTransaction([&] {
        m_db.execute(QStringLiteral("delete from usws_program"));
        m_db.execute(QStringLiteral("insert into usws_program (program_version, upgraded_at, "
                                    "upgraded_by) values (?, ?, ?)"),
                     {AppVersion::text(), m_db.serverNow(), QSysInfo::machineHostName().left(64)});
    });
}

// Maps each version to the member function that builds it. upgrade() walks this list in order, and
// each function creates the objects tagged with its version.
const std::vector<SchemaManager::Step>& SchemaManager::steps()
{
    static const std::vector<Step> all{{1, &SchemaManager::tablesAndIndexes},
                                       {2, &SchemaManager::auditTrail},
                                       {3, &SchemaManager::pictureNames},
                                       {4, &SchemaManager::severalStations},
                                       {5, &SchemaManager::dicom},
                                       {6, &SchemaManager::dicomNames},
                                       {7, &SchemaManager::largeDatabases}};
    return all;
}

// Every table and index of the department database.
void SchemaManager::tablesAndIndexes() const
{
    // Creates every object whose version tag is 1.
    createSince(1);
}

void SchemaManager::auditTrail() const
{
    // Creates usws_audit and ix_audit_time, the objects tagged 2.
    createSince(2);
}

// The index of picture names (names are never reused, and the check asks by name); the
// password column widened to hold a hash only where the department allows it, since other
// programs may read it.
void SchemaManager::pictureNames() const
{
    // Creates ix_images_name, tagged 3. Widening here covers a database that reaches step 3 in
    // this run; upgrade() covers one that was already past it.
    createSince(3);
    if (m_mayWidenPasswords)
        widenPasswordColumn();
}

// Report revisions, the study's workstation, the sessions; picture rows only for studies
// that exist, so a delete on one station cannot leave another's rows pointing nowhere.
void SchemaManager::severalStations() const
{
    // Creates usws_session and the five Study columns tagged 4, then adds the reference unless an
    // object of that name already exists.
    createSince(4);
    if (!studyReferenceExists())
        for (const QString& statement : Schema::studyReference(m_db.kind()))
            m_db.execute(statement);
}

// The worklist's numbers on the study, instance UIDs, the archive's send queue.
void SchemaManager::dicom() const
{
    // Creates usws_dicom_queue, the three columns tagged 5 and their indexes. createSince adds the
    // columns first, so ix_study_accession finds accession_number.
    createSince(5);
}

// The worklist's whole person name, kept for the archive.
void SchemaManager::dicomNames() const
{
    // Adds only Study.dicom_patient_name.
    createSince(6);
}

// What a hospital group's tens of millions of studies need to be searched by name. The
// planner weighs an expression index only once it has figures for the expression.
void SchemaManager::largeDatabases() const
{
    // The only object tagged 7 is the PostgreSQL-only ix_study_name, so on SQLite and SQL Server
    // this step changes nothing but the version row.
    createSince(7);
    if (m_db.kind() == DbKind::Postgres)
        m_db.execute(QStringLiteral("analyze Study"));
}

// Creates the objects tagged exactly target. Each object is first checked for existence, so a step
// rerun over objects that already exist, for example from a SQL Server script, skips them instead
// of failing.
void SchemaManager::createSince(int target) const
{
    const SqlDialect& d = m_db.dialect();
    for (const TableDef& t : Schema::tables())
        if (t.since == target && !m_db.tableExists(t.name))
            m_db.execute(Schema::createTable(d, t));
    // Added columns before the indexes: an index may be on one of them.
    for (const Schema::AddedColumn& a : Schema::addedColumns())
        if (a.since == target && !columnExists(a.table, a.column.name))
            m_db.execute(d.addColumn(a.table, a.column.name, columnType(d, a.column)));
    // Indexes limited to another database kind, or already present under their name, are skipped.
    for (const IndexDef& i : Schema::indexes())
        if (i.since == target && i.existsOn(m_db.kind()) && !indexExists(i.name))
            m_db.execute(Schema::createIndex(d, i));
}

// Matches by index name alone, over the whole database on each kind, the same way createSince uses
// it.
bool SchemaManager::indexExists(const QString& name) const
{
    switch (m_db.kind()) {
    case DbKind::Sqlite:
        return m_db.scalar(QStringLiteral("select count(*) from sqlite_master where type = "
                                          "'index' and name = ?"),
                           {name})
                   .toInt() > 0;
    case DbKind::Postgres:
        return m_db.scalar(QStringLiteral("select count(*) from pg_indexes where indexname = ?"),
                           {name})
                   .toInt() > 0;
    case DbKind::SqlServer:
        return m_db.scalar(QStringLiteral("select count(*) from sys.indexes where name = ?"),
                           {name})
                   .toInt() > 0;
    }
    return false;
}
