#pragma once

#include "data/DataSet.h"
#include "data/Database.h"
#include "data/DbSettings.h"
#include "data/KnowledgeBase.h"
#include "data/PasswordStorage.h"
#include "data/PatientNumbers.h"

#include <QObject>
#include <QString>

#include <memory>

// The data module: the workstation's one connection and the data sets all windows share.
class TDataModu : public QObject
{
    Q_OBJECT
public:
    explicit TDataModu(QString appPath, QObject* parent = nullptr,
                       const QString& connectionName = QStringLiteral("usws"));
    ~TDataModu() override;

    // Reads DBPARAM and Setup/showsearch from Configer.ini and connects; false with the
    // reason when the connection cannot be used. Showing the settings dialog on failure is
    // the caller's part.
    bool DataModuleCreate(QString* error = nullptr);
    // Connects with the given settings (closing any open connection first) and brings the
    // schema up to date; refuses a schema newer than this program. Setup/PasswordStorage of
    // Configer.ini decides how doctor passwords are stored on this connection.
    bool ConnectDatabase(const DbSettings& settings, QString* error = nullptr);

    const QString& appPath() const { return m_appPath; }
    // The last connection failed because the SQLite file is damaged (see Database::open).
    bool databaseDamaged() const { return m_db.damaged(); }
    bool databaseStorageFault() const { return m_db.storageFault(); }
    Database& db() { return m_db; }
    const Database& db() const { return m_db; }
    const DbSettings& CnnDB() const { return m_settings; }
    const PasswordStorage& passwords() const { return m_passwords; }
    bool ShowSearch() const { return m_showSearch; }
    void setShowSearch(bool show) { m_showSearch = show; }

    QString NextPatientNumber() const { return m_numbers.next(); }
    const PatientNumbers& patientNumbers() const { return m_numbers; }
    const KnowledgeBase& knowledgeBase() const { return m_knowledge; }

    // Shared data sets, named as the windows know them.
    DataSet ADOQueryCommon;
    DataSet ADOQueryFenZhen;
    DataSet ADOQueryAddress;
    DataSet ADOQueryBodyPart;
    DataSet ADOQuerySelectExamPart;
    DataSet ADOQueryExamName;
    DataSet ADOQueryModality;
    DataSet ADOQueryClinicInfo;
    DataSet ADOQueryDef1;
    DataSet ADOQueryDef2;
    DataSet ADOQueryDiseaseKind;
    DataSet ADOQueryDiseaseName;
    DataSet ADOQueryCharge;
    DataSet ADOQueryDepartment;
    DataSet ADOQueryDoctor;

    // Opens the dictionary data sets with their designed statements; the ones kept to
    // ultrasound get the modality filter.
    void openDictionaries();

private:
    void wireMasterDetail();

    QString m_appPath;
    Database m_db;
    DbSettings m_settings;
    PasswordStorage m_passwords;
    bool m_showSearch = false;
    PatientNumbers m_numbers;
    KnowledgeBase m_knowledge;
};
