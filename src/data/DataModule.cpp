/*
 * Builds the data module that owns the workstation's Database and the DataSet objects bound to it,
 * giving each set its statement and update table without opening anything. DataModuleCreate()
 * reads Configer.ini under the application path and passes its settings to ConnectDatabase().
 * ConnectDatabase() opens the connection, upgrades the schema with a callback that backs the
 * database up into data/backup, and detects how passwords are stored. openDictionaries() is meant
 * for after a successful connection. Opening the disease kinds and departments there drives their
 * detail sets through the connections made in wireMasterDetail().
 */
#include "data/DataModule.h"

#include "common/Configer.h"
#include "data/DatabaseBackup.h"
#include "data/Schema.h"

TDataModu::TDataModu(QString appPath, QObject* parent, const QString& connectionName)
    : QObject(parent),
      ADOQueryCommon(m_db, QStringLiteral("ADOQueryCommon"), this),
      ADOQueryFenZhen(m_db, QStringLiteral("ADOQueryFenZhen"), this),
      ADOQueryAddress(m_db, QStringLiteral("ADOQueryAddress"), this),
      ADOQueryBodyPart(m_db, QStringLiteral("ADOQueryBodyPart"), this),
      ADOQuerySelectExamPart(m_db, QStringLiteral("ADOQuerySelectExamPart"), this),
      ADOQueryExamName(m_db, QStringLiteral("ADOQueryExamName"), this),
      ADOQueryModality(m_db, QStringLiteral("ADOQueryModality"), this),
      ADOQueryClinicInfo(m_db, QStringLiteral("ADOQueryClinicInfo"), this),
      ADOQueryDef1(m_db, QStringLiteral("ADOQueryDef1"), this),
      ADOQueryDef2(m_db, QStringLiteral("ADOQueryDef2"), this),
      ADOQueryDiseaseKind(m_db, QStringLiteral("ADOQueryDiseaseKind"), this),
      ADOQueryDiseaseName(m_db, QStringLiteral("ADOQueryDiseaseName"), this),
      ADOQueryCharge(m_db, QStringLiteral("ADOQueryCharge"), this),
      ADOQueryDepartment(m_db, QStringLiteral("ADOQueryDepartment"), this),
      ADOQueryDoctor(m_db, QStringLiteral("ADOQueryDoctor"), this),
      m_appPath(std::move(appPath)),
      m_db(connectionName),
      m_numbers(m_db),
      m_knowledge(m_db)
{
    // Study rows are edited through post() by study_key.
    ADOQueryCommon.setStatement(QStringLiteral("select * from Study"));
    ADOQueryCommon.setUpdateTable(QStringLiteral("Study"), QStringLiteral("study_key"));
    // Only patients with login_state 0 are read; edits go to patient by patient_key.
    ADOQueryFenZhen.setStatement(QStringLiteral("select * from patient where login_state = 0"));
    ADOQueryFenZhen.setUpdateTable(QStringLiteral("patient"), QStringLiteral("patient_key"));

    // One entry per dictionary set: the table it reads and updates, the key field post() uses in
    // its where clause, and an optional order clause.
    struct Dict
    {
        DataSet* set;
        const char* table;
        const char* key;
        const char* order;
    };
    const Dict dicts[] = {
        {&ADOQueryAddress, "DD_Address", "Address_key", nullptr},
        {&ADOQueryBodyPart, "DD_BodyPart", "bodypart_key", "modality_type asc"},
        {&ADOQueryExamName, "DD_ExamName", "examname_key", nullptr},
        {&ADOQueryModality, "DD_Modality", "modality_key", nullptr},
        {&ADOQueryClinicInfo, "DD_ClinicInfo", "Clinicinfo_key", nullptr},
        {&ADOQueryDef1, "DD_UserDef1", "UserDef1_key", nullptr},
        {&ADOQueryDef2, "DD_UserDef2", "UserDef2_key", nullptr},
        {&ADOQueryDiseaseKind, "DD_DiseaseKind", "DiseaseKind_key", nullptr},
        {&ADOQueryDiseaseName, "DD_DiseaseName", "DiseaseName_key", nullptr},
        {&ADOQueryCharge, "DD_Charge", "Charge_key", nullptr},
        {&ADOQueryDepartment, "DD_Department", "Department_key", nullptr},
        {&ADOQueryDoctor, "DD_Doctor", "doctor_key", nullptr},
    };
    // Example: the body-part entry yields "select * from DD_BodyPart order by modality_type asc"
    // and updates DD_BodyPart by bodypart_key. Entries with a null order read in the server's
    // order.
    for (const Dict& d : dicts) {
        const QString table = QString::fromLatin1(d.table);
        QString sql = QStringLiteral("select * from ") + table;
        if (d.order)
            sql += QStringLiteral(" order by ") + QString::fromLatin1(d.order);
        d.set->setStatement(sql);
        d.set->setUpdateTable(table, QString::fromLatin1(d.key));
    }
    // The connections are made before any set opens, so the first open of a master set already
    // loads its details.
    wireMasterDetail();
}

TDataModu::~TDataModu() = default;

void TDataModu::wireMasterDetail()
{
    // Each change of the current disease kind closes the name set and reopens it with that kind's
    // key as the parameter. Closing or emptying the kind set also arrives here with row -1, for
    // which value() returns an empty QVariant.
    connect(&ADOQueryDiseaseKind, &DataSet::currentRowChanged, this, [this](int row) {
        ADOQueryDiseaseName.close();
        ADOQueryDiseaseName.setStatement(
            QStringLiteral("select * from DD_DiseaseName where DiseaseKind_key = ?"),
            {ADOQueryDiseaseKind.value(row, QStringLiteral("DiseaseKind_key"))});
        ADOQueryDiseaseName.open();
    });
    // Doctors follow the current department in the same way, matched on department_key.
    connect(&ADOQueryDepartment, &DataSet::currentRowChanged, this, [this](int row) {
        ADOQueryDoctor.close();
        ADOQueryDoctor.setStatement(QStringLiteral("select * from DD_Doctor where department_key = ?"),
                                    {ADOQueryDepartment.value(row, QStringLiteral("Department_key"))});
        ADOQueryDoctor.open();
    });
}

// The filter is set after open(). setFilter() keeps the rows already read and hides those whose
// modality_type text is not US, then makes the first remaining row current. The filter is stored
// on the set, so later open() or refresh() calls keep applying it.
void TDataModu::openDictionaries()
{
    const QString us = QStringLiteral("US");
    for (DataSet* set : {&ADOQueryAddress, &ADOQueryDef1, &ADOQueryDef2, &ADOQueryCharge}) {
        set->open();
    }
    for (DataSet* set : {&ADOQueryBodyPart, &ADOQueryExamName, &ADOQueryModality,
                         &ADOQueryClinicInfo}) {
        set->open();
        set->setFilter(QStringLiteral("modality_type"), us);
    }
    ADOQueryDiseaseKind.open(); // opens the names of its first kind
    ADOQueryDepartment.open();  // opens the doctors of its first department
}

// The showsearch flag is taken even when the connection then fails.
bool TDataModu::DataModuleCreate(QString* error)
{
    const Configer config(m_appPath + QStringLiteral("Configer.ini"));
    m_showSearch = config.showSearch();
    return ConnectDatabase(DbSettings::fromConfig(config), error);
}

// The settings are stored before the attempt, so CnnDB() reports the settings last tried even when
// opening fails.
bool TDataModu::ConnectDatabase(const DbSettings& settings, QString* error)
{
    m_settings = settings;
    m_db.close();
    m_db.setCheckBudget(0); // the start of the day reads the whole file
    if (!m_db.open(settings, m_appPath, error))
        return false;
    // Configer.ini is read again on every connect, so the PasswordStorage key takes effect at the
    // next ConnectDatabase() even without DataModuleCreate().
    const PasswordStorage::Mode mode = PasswordStorage::modeFromName(
        Configer(m_appPath + QStringLiteral("Configer.ini")).passwordStorage());
    try {
        // A new version of the program upgrades the schema at its first start.
        SchemaManager(m_db, mode == PasswordStorage::Mode::Widen).upgrade([this](int from) {
            DatabaseBackup::beforeUpgrade(m_db, m_appPath + QStringLiteral("data/backup"), from);
        });
        m_passwords = PasswordStorage::detect(m_db, mode);
    } catch (const DbError& e) {
        if (error)
            *error = e.message();
        m_db.close();
        return false;
    }
    return true;
}
