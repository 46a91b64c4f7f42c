/*
 * Tests DictionaryMaintenance, the logic behind the dictionary lists, on each backend. The fixture
 * opens a separate TDataModu connection, builds the maintenance object on it and opens every list.
 * Each test calls add or remove for a DictGroup and checks the outcome, the table rows counted
 * through m_db and the grid's DataSet position. RecordingPrompter collects every message and
 * answers delete questions. Further tests cover empty and overlong input, amounts that are not
 * numbers, refused deletes, hashed doctor passwords, database failures, PromptGuard's error text,
 * and who may change system setup and accounts through SetupRights and setActingDoctor.
 */
#include "settings/DictionaryMaintenance.h"
#include "common/PasswordHash.h"
#include "common/PromptGuard.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "settings/SetupRights.h"
#include "support/DbFixture.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Outcome = DictionaryMaintenance::Outcome;

class DictionaryMaintenanceTest : public BackendTest
{
protected:
    bool demo() const override { return true; }
    void SetUp() override
    {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The maintenance object is built on *m_data, so the connection must exist and be open
        // first.
        m_data =
            std::make_unique<TDataModu>(m_ws->path(), nullptr, QStringLiteral("settings-logic"));
        QString error;
        ASSERT_TRUE(m_data->ConnectDatabase(m_ws->settings(), &error)) << error.toStdString();
        m_dm = std::make_unique<DictionaryMaintenance>(*m_data, m_prompter);
        m_dm->openAll();
        // Opening the lists must show no message; otherwise a test would count that message as its
        // own.
        ASSERT_TRUE(m_prompter.shown.empty()) << m_prompter.texts().join(u'\n').toStdString();
    }
    // Released in reverse order of creation, the maintenance object before the connection it was
    // built on.
    void TearDown() override
    {
        m_dm.reset();
        m_data.reset();
    }
    // With an empty where the whole table is counted; values are bound to the ? marks in where.
    int count(const QString& table, const QString& where = {}, const QVariantList& values = {})
    {
        return m_db
            .scalar(QStringLiteral("select count(*) from ") + table +
                        (where.isEmpty() ? QString() : QStringLiteral(" where ") + where),
                    values)
            .toInt();
    }
    // Dereferences the list's DataSet without a check; each DictGroup used here is expected to
    // have one once openAll has run.
    DataSet& set(DictGroup g) { return *m_dm->dataSet(g); }
    // Makes the matching record the grid's current row. The ASSERT only ends this helper, so a
    // caller keeps running after a failed locate.
    void select(DictGroup g, const QString& field, const QString& value)
    {
        ASSERT_TRUE(set(g).locate(field, value)) << value.toStdString();
    }

    RecordingPrompter m_prompter;
    std::unique_ptr<TDataModu> m_data;
    std::unique_ptr<DictionaryMaintenance> m_dm;
};

// One case per list: the group, a value not yet in it, and whether its rows are stored with
// modality_type 'US'.
struct ListCase
{
    DictGroup group;
    const char16_t* value;
    bool storesUs;
};

// Eleven lists; the Charge value is an amount written as text.
const ListCase everyList[] = {
    {DictGroup::ExamName, u"三维超声", true},     {DictGroup::Address, u"邻省", false},
    {DictGroup::BodyPart, u"腮腺", true},         {DictGroup::Modality, u"GE Voluson", true},
    {DictGroup::UserDef1, u"急诊", true},         {DictGroup::UserDef2, u"公费", true},
    {DictGroup::ClinicInfo, u"肝区不适", true},   {DictGroup::Charge, u"150", true},
    {DictGroup::DiseaseName, u"肝血管瘤", false}, {DictGroup::DiseaseKind, u"泌尿系疾病", true},
    {DictGroup::Department, u"急诊科", false},
};

TEST_P(DictionaryMaintenanceTest, EveryListAddsAndDeletesItsEntries)
{
    for (const ListCase& c : everyList) {
        const DictionaryDefinition& def = DictionaryDefinition::of(c.group);
        SCOPED_TRACE(def.title.toStdString());
        const QString value = QString::fromUtf16(c.value);
        const QString nameColumn = def.inputs.front().column;
        const QString where = nameColumn + QStringLiteral(" = ?");
        // Counted before each add, so the checks hold whatever rows the list already has.
        const int before = count(def.table);

        ASSERT_EQ(m_dm->add(c.group, {value}), Outcome::Done);
        EXPECT_EQ(count(def.table, where, {value}), 1);
        EXPECT_EQ(count(def.table), before + 1);
        if (c.storesUs) {
            EXPECT_EQ(
                count(def.table, where + QStringLiteral(" and modality_type = 'US'"), {value}), 1);
        }
        // The new entry is the last row of its grid; body parts stay on the first.
        DataSet& rows = set(c.group);
        // Body parts keep row 0 current after an add, so the new row is located by name first;
        // remove deletes the current row and would otherwise take the first body part.
        if (def.staysOnFirstRow) {
            EXPECT_EQ(rows.currentRow(), 0);
            select(c.group, nameColumn, value);
        } else {
            // The other lists move to the new row, the last one, and show its name there.
            EXPECT_EQ(rows.currentRow(), rows.recordCount() - 1);
            EXPECT_EQ(rows.field(nameColumn).toString(), value);
        }

        ASSERT_EQ(m_dm->remove(c.group), Outcome::Done);
        EXPECT_EQ(count(def.table, where, {value}), 0);
        EXPECT_EQ(count(def.table), before);
    }
    // Each remove asks once and each add says nothing, so there is exactly one prompt per list.
    EXPECT_EQ(m_prompter.shown.size(), std::size(everyList))
        << "one question per delete, nothing else";
    for (const auto& s : m_prompter.shown)
        EXPECT_EQ(s.caption, QStringLiteral("提示信息"));
}

TEST_P(DictionaryMaintenanceTest, EmptyInputShowsOnlyItsMessage)
{
    const std::pair<DictGroup, const char16_t*> cases[] = {
        {DictGroup::BodyPart, u"请输入部位名称"},       {DictGroup::Address, u"请输入地址名称"},
        {DictGroup::ExamName, u"请输入检查方法名称"},   {DictGroup::Modality, u"请输入设备名称"},
        {DictGroup::ClinicInfo, u"请输入临床诊断名称"}, {DictGroup::UserDef1, u"请输入名称"},
        {DictGroup::UserDef2, u"请输入名称"},           {DictGroup::DiseaseKind, u"请输入名称"},
        {DictGroup::DiseaseName, u"请输入名称"},        {DictGroup::Charge, u"请输入金额"},
        {DictGroup::Department, u"请输入科室名称"},
    };
    for (const auto& [group, message] : cases) {
        const DictionaryDefinition& def = DictionaryDefinition::of(group);
        SCOPED_TRACE(def.title.toStdString());
        const int before = count(def.table);
        m_prompter.shown.clear();
        // An empty name is refused even when the later inputs hold amounts, and a name of spaces
        // counts as empty, so both calls show the same message.
        EXPECT_EQ(m_dm->add(group, {QString(), QStringLiteral("10"), QStringLiteral("20")}),
                  Outcome::Refused);
        EXPECT_EQ(m_dm->add(group, {QStringLiteral("   ")}), Outcome::Refused);
        EXPECT_EQ(m_prompter.texts(), QStringList(2, QString::fromUtf16(message)));
        EXPECT_EQ(m_prompter.shown.front().icon, Prompter::Icon::Information);
        EXPECT_EQ(count(def.table), before);
    }
}

TEST_P(DictionaryMaintenanceTest, AmountsThatAreNoNumbersAreStoredAsZeroAndSaid)
{
    // Reads the two prices of the named body part straight from DD_Bodypart.
    const auto charges = [&](const QString& part) {
        QSqlQuery q =
            m_db.query(QStringLiteral("select bodypart_charge1, bodypart_charge2 from DD_Bodypart "
                                      "where bodypart_name = ?"),
                       {part});
        EXPECT_TRUE(q.next());
        return std::pair{q.value(0).toDouble(), q.value(1).toDouble()};
    };
    // Empty prices are 0 without a word.
    ASSERT_EQ(m_dm->add(DictGroup::BodyPart, {QStringLiteral("腮腺"), QString(), QString()}),
              Outcome::Done);
    EXPECT_EQ(charges(QStringLiteral("腮腺")), std::pair(0.0, 0.0));
    EXPECT_TRUE(m_prompter.shown.empty());

    ASSERT_EQ(m_dm->add(DictGroup::BodyPart,
                        {QStringLiteral("阴囊"), QStringLiteral("45.5"), QStringLiteral("九十")}),
              Outcome::Done);
    // 45.5 is kept and 九十 is stored as 0, with one message that names the second price field.
    EXPECT_EQ(charges(QStringLiteral("阴囊")), std::pair(45.5, 0.0));
    ASSERT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("“价格二”不是有效的金额，已按 0 保存。")});

    m_prompter.shown.clear();
    // Written numerals, a negative, an exponent and a trailing unit are all rejected as amounts;
    // Charge keeps its amount in Charge_name, which then reads 0.
    for (const char16_t* bad : {u"八十", u"-5", u"1e30", u"80元"}) {
        ASSERT_EQ(m_dm->add(DictGroup::Charge, {QString::fromUtf16(bad)}), Outcome::Done);
        EXPECT_EQ(set(DictGroup::Charge).field(QStringLiteral("Charge_name")).toString(),
                  QStringLiteral("0"));
    }
    EXPECT_EQ(m_prompter.texts(),
              QStringList(4, QStringLiteral("“额度”不是有效的金额，已按 0 保存。")));
    // A plain decimal is stored as typed and adds no fifth message.
    ASSERT_EQ(m_dm->add(DictGroup::Charge, {QStringLiteral("88.5")}), Outcome::Done);
    EXPECT_EQ(count(QStringLiteral("DD_Charge"), QStringLiteral("Charge_name = '88.5'")), 1);
    EXPECT_EQ(m_prompter.shown.size(), 4u);
}

TEST_P(DictionaryMaintenanceTest, TextsLongerThanTheirColumnAreRefused)
{
    const struct
    {
        DictGroup group;
        QStringList inputs;
        const char* table;
    } cases[] = {
        // 64 bytes: 32 Chinese characters fit, 33 do not.
        {DictGroup::DiseaseKind, {QString(33, QChar(u'病'))}, "DD_DiseaseKind"},
        {DictGroup::Modality, {QStringLiteral("A-very-long-device-model")}, "DD_Modality"},
        {DictGroup::Doctor,
         {QString(10, QChar(u'张')), QStringLiteral("诊断医生"), {}, {}},
         "DD_Doctor"},
    };
    // Each case must be refused with exactly one message containing 太长, and no row may be written.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const QString table = QString::fromLatin1(c.table);
        const int before = count(table);
        m_prompter.shown.clear();
        EXPECT_EQ(m_dm->add(c.group, c.inputs), Outcome::Refused);
        EXPECT_EQ(count(table), before);
        ASSERT_EQ(m_prompter.shown.size(), 1u);
        EXPECT_TRUE(m_prompter.shown[0].text.contains(QStringLiteral("太长")))
            << m_prompter.shown[0].text.toStdString();
    }
    // 32 of the same character pass, so the limit falls exactly between 32 and 33.
    EXPECT_EQ(m_dm->add(DictGroup::DiseaseKind, {QString(32, QChar(u'病'))}), Outcome::Done);
}

TEST_P(DictionaryMaintenanceTest, DeletingAskedFirstAndKindsWithSubItemsStay)
{
    // Cancelled: nothing goes, but the grid is filled again and on its last row.
    select(DictGroup::Address, QStringLiteral("Address_name"), QStringLiteral("本市城区"));
    // The single false answer cancels the delete question.
    m_prompter.answers = {false};
    EXPECT_EQ(m_dm->remove(DictGroup::Address), Outcome::Cancelled);
    EXPECT_EQ(count(QStringLiteral("DD_Address")), 4);
    // All four addresses remain, and row 3, the last, is current after the refill.
    EXPECT_EQ(set(DictGroup::Address).currentRow(), 3);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].text, QStringLiteral("确认要删除吗"));
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("提示信息"));

    m_prompter.shown.clear();
    select(DictGroup::DiseaseKind, QStringLiteral("DiseaseKind_name"), QStringLiteral("肝胆疾病"));
    // The question is still asked; only after it does the check for sub-items refuse.
    EXPECT_EQ(m_dm->remove(DictGroup::DiseaseKind), Outcome::Refused);
    EXPECT_EQ(m_prompter.texts(),
              (QStringList{QStringLiteral("确认要删除吗"),
                           QStringLiteral("该项目下有子项,数据进行关联,不能继续操作")}));
    EXPECT_EQ(count(QStringLiteral("DD_DiseaseKind"), QStringLiteral("DiseaseKind_name = ?"),
                    {QStringLiteral("肝胆疾病")}),
              1);
    // The refused kind stays the current row.
    EXPECT_EQ(set(DictGroup::DiseaseKind).field(QStringLiteral("DiseaseKind_name")).toString(),
              QStringLiteral("肝胆疾病"));

    // A department with doctors stays (they would vanish from every login list); one
    // without goes after its own question.
    m_prompter.shown.clear();
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("内科"));
    // A department with doctors gets a different question, and the refusal follows it.
    EXPECT_EQ(m_dm->remove(DictGroup::Department), Outcome::Refused);
    EXPECT_EQ(m_prompter.texts(),
              (QStringList{QStringLiteral("请确认该项下面是否有子项，确认要删除吗"),
                           QStringLiteral("该项目下有子项,数据进行关联,不能继续操作")}));
    m_prompter.shown.clear();
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("外科"));
    EXPECT_EQ(m_dm->remove(DictGroup::Department), Outcome::Done);
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("请确认该项下面是否有子项，确认要删除吗")});
    // After 外科 goes, five departments remain and no doctor was removed.
    EXPECT_EQ(count(QStringLiteral("DD_Department")), 5);
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), 8);
}

TEST_P(DictionaryMaintenanceTest, DoctorsAreAddedWithAHashedPasswordOnlyWhenBothMatch)
{
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("内科"));
    // The key of 内科, the current department, which the new doctor must receive.
    const QVariant dept = set(DictGroup::Department).field(QStringLiteral("Department_key"));
    // Differing only in letter case is a mismatch.
    EXPECT_EQ(m_dm->add(DictGroup::Doctor, {QStringLiteral("吴青"), QStringLiteral("诊断医生"),
                                            QStringLiteral("Secret1"), QStringLiteral("secret1")}),
              Outcome::Refused);
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("您输入的密码不匹配，请重新输入")});
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), 8);

    ASSERT_EQ(m_dm->add(DictGroup::Doctor, {QStringLiteral("吴青"), QStringLiteral("诊断医生"),
                                            QStringLiteral("Secret1"), QStringLiteral("Secret1")}),
              Outcome::Done);
    QSqlQuery q = m_db.query(
        QStringLiteral("select Department_key, doctor_rights, doctor_accounts, doctor_password "
                       "from DD_Doctor where doctor_name = ?"),
        {QStringLiteral("吴青")});
    ASSERT_TRUE(q.next());
    // The role is stored in doctor_rights, and the name doubles as the account.
    EXPECT_EQ(q.value(0).toLongLong(), dept.toLongLong());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("诊断医生"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("吴青"));
    const QString stored = q.value(3).toString();
    q.finish(); // an open read would hide later rows on SQLite
    // Stored as a hash: it is not the password text, and it verifies only with the same letter
    // case.
    EXPECT_NE(stored, QStringLiteral("Secret1"));
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("Secret1")));
    EXPECT_FALSE(PasswordHash::verify(stored, QStringLiteral("secret1")));
    // The doctor grid shows the department's doctors with the new one last.
    DataSet& doctors = set(DictGroup::Doctor);
    // The grid lists only 内科's doctors, its three plus the new one, which is current.
    EXPECT_EQ(doctors.recordCount(), 4);
    EXPECT_EQ(doctors.field(QStringLiteral("doctor_name")).toString(), QStringLiteral("吴青"));

    // No name and no password: stored empty (the password as the hash of nothing).
    ASSERT_EQ(m_dm->add(DictGroup::Doctor, {QString(), QString(), QString(), QString()}),
              Outcome::Done);
    // The all-empty doctor is found by its empty name and account.
    EXPECT_EQ(count(QStringLiteral("DD_Doctor"),
                    QStringLiteral("doctor_name = '' and doctor_accounts = ''")),
              1);

    // Removes the current doctor, the empty one: 8 + 2 − 1 = 9 rows, and the grid is back to 4.
    ASSERT_EQ(m_dm->remove(DictGroup::Doctor), Outcome::Done);
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), 9);
    EXPECT_EQ(doctors.recordCount(), 4);
}

TEST_P(DictionaryMaintenanceTest, DepartmentsShowTheirDoctorsByScrollAndByName)
{
    // Collects the doctor name of every row in the grid.
    const auto names = [&] {
        QStringList l;
        DataSet& d = set(DictGroup::Doctor);
        for (int r = 0; r < d.recordCount(); ++r)
            l << d.value(r, QStringLiteral("doctor_name")).toString();
        return l;
    };
    EXPECT_EQ(names().size(), 5); // the first department, 超声科
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("内科"));
    EXPECT_EQ(names(), (QStringList{QStringLiteral("陈静"), QStringLiteral("刘洋"),
                                    QStringLiteral("周文")}));
    // Choosing a department by name fills the grid the same way moving to its row does.
    ASSERT_TRUE(m_dm->showDoctorsOfDepartment(QStringLiteral("超声科")));
    EXPECT_EQ(names().size(), 5);
    // A name is a value, never part of the statement.
    ASSERT_TRUE(m_dm->showDoctorsOfDepartment(QStringLiteral("x' or '1'='1")));
    // The quoted text matches no department; spliced into the SQL instead of bound as a value, it
    // would match every doctor.
    EXPECT_TRUE(names().isEmpty());
}

TEST_P(DictionaryMaintenanceTest, DatabaseFailuresAreShownAndChangeNothing)
{
    DataSet& addresses = set(DictGroup::Address);
    const int rows = addresses.recordCount();
    // Without the table, the insert fails, and so do the later delete and refill.
    m_db.execute(QStringLiteral("drop table DD_Address"));
    EXPECT_EQ(m_dm->add(DictGroup::Address, {QStringLiteral("邻省")}), Outcome::Failed);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].icon, Prompter::Icon::Error);
    EXPECT_FALSE(m_prompter.shown[0].text.isEmpty());
    EXPECT_EQ(addresses.recordCount(), rows);

    // The delete fails, the refill fails: both are told, the grid keeps its rows.
    m_prompter.shown.clear();
    EXPECT_EQ(m_dm->remove(DictGroup::Address), Outcome::Failed);
    // The first of the three prompts is the usual delete question; the error boxes follow it.
    EXPECT_EQ(m_prompter.shown.size(), 3u);
    EXPECT_EQ(m_prompter.shown[1].icon, Prompter::Icon::Error);
    EXPECT_EQ(addresses.recordCount(), rows);
    // The grid keeps the list's own statement, so a later refill reads the same rows as before.
    EXPECT_EQ(addresses.statement(), DictionaryDefinition::of(DictGroup::Address).statement());
}

// A guarded action that fails says in Chinese what failed, with the cause as detail: a
// database error as the database words it, any other exception inside a sentence of ours.
TEST_P(DictionaryMaintenanceTest, GuardedActionsShowChineseTextWithTheDetail)
{
    const PromptGuard guarded(m_prompter);
    // A lambda that returns normally gives true and shows nothing, so the next three failures make
    // up every box.
    EXPECT_TRUE(guarded([] {}));
    // For a database error the detail is the database's own wording, which names the missing
    // table.
    EXPECT_FALSE(guarded([&] { m_db.execute(QStringLiteral("select * from no_such_table")); }));
    EXPECT_FALSE(guarded([] { throw std::runtime_error("libsodium could not be initialised"); }));
    EXPECT_FALSE(guarded([] { throw std::runtime_error("模板文件已损坏"); }));
    const char* details[] = {"no_such_table", "libsodium could not be initialised",
                             "模板文件已损坏"};
    ASSERT_EQ(m_prompter.shown.size(), std::size(details));
    for (size_t i = 0; i < std::size(details); ++i) {
        const RecordingPrompter::Shown& box = m_prompter.shown[i];
        EXPECT_EQ(box.icon, Prompter::Icon::Error);
        EXPECT_EQ(box.caption, QStringLiteral("错误提示"));
        // U+4E00 is the first CJK unified ideograph, so the text must open with a Chinese
        // character and not with the raw exception text.
        EXPECT_GE(box.text.front().unicode(), 0x4E00) << box.text.toStdString();
        // The detail marker must follow some leading text, and the cause must appear after it.
        const qsizetype detail = box.text.indexOf(QStringLiteral("（详细信息："));
        ASSERT_GT(detail, 0) << box.text.toStdString();
        EXPECT_TRUE(box.text.mid(detail).contains(QString::fromUtf8(details[i])))
            << box.text.toStdString();
    }
}

USWS_ON_EVERY_BACKEND(DictionaryMaintenanceTest);

// 系统设置 is the 管理员's once the department has one; before that, and with the rule
// switched off, every doctor keeps the lists.
TEST_P(DictionaryMaintenanceTest, SystemSetupIsTheAdministratorsOnceThereIsOne)
{
    // Looks up a doctor's key by name, as text.
    const auto keyOf = [&](const QString& name) {
        return m_db
            .scalar(QStringLiteral("select doctor_key from DD_Doctor where doctor_name = ?"),
                    {name})
            .toString();
    };
    const QString recorder = keyOf(QStringLiteral("王芳")); // 记录医生 of 超声科
    const QString other = keyOf(QStringLiteral("周文"));    // 诊断医生 of 内科
    // Before any department has an administrator, even the recorder may enter system setup.
    EXPECT_EQ(SetupRights::refusal(m_db, recorder, true), QString());
    // 张明 becomes administrator; the rule takes effect from here.
    m_db.execute(QStringLiteral("update DD_Doctor set doctor_rights = ? where doctor_name = ?"),
                 {SetupRights::adminRole(), QStringLiteral("张明")});
    const QString admin = keyOf(QStringLiteral("张明"));
    struct Case
    {
        QString doctor;
        bool adminOnly;
        bool allowed;
    };
    // The recorder is refused with the rule on and allowed with it off; 周文 of 内科 is allowed; an
    // empty doctor key is refused.
    const Case cases[] = {{recorder, true, false},
                          {admin, true, true},
                          {other, true, true},
                          {recorder, false, true},
                          {QString(), true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doctor.toStdString());
        const QString refusal = SetupRights::refusal(m_db, c.doctor, c.adminOnly);
        EXPECT_EQ(refusal.isEmpty(), c.allowed) << refusal.toStdString();
        if (!c.allowed) {
            EXPECT_EQ(refusal, QStringLiteral("只有管理员可以进行系统设置。"));
        }
    }
}

// A doctor changes accounts only in their own department: there, until it has a 管理员, any of
// its doctors may name the first one; after that only its 管理员. A department nobody works
// in yet gets its first accounts from a 管理员 of another. The audit row names the role and
// the department.
TEST_P(DictionaryMaintenanceTest, AccountsAreChangedOnlyWhereTheRightsReach)
{
    const auto keyOf = [&](const QString& name) {
        return m_db
            .scalar(QStringLiteral("select doctor_key from DD_Doctor where doctor_name = ?"),
                    {name})
            .toString();
    };
    // Makes the named department current, clears earlier prompts and adds a doctor with matching
    // passwords, so any refusal can only come from the rights check.
    const auto addIn = [&](const QString& department, const QString& name, const QString& role) {
        select(DictGroup::Department, QStringLiteral("Department_name"), department);
        m_prompter.shown.clear();
        return m_dm->add(DictGroup::Doctor,
                         {name, role, QStringLiteral("Pw1"), QStringLiteral("Pw1")});
    };
    const QString admin = SetupRights::adminRole();
    const int doctors = count(QStringLiteral("DD_Doctor"));

    // 周文, 诊断医生 of 内科 (no 管理员 anywhere yet), cannot set up 超声科.
    QString acting = keyOf(QStringLiteral("周文"));
    // The acting doctor is read through this lambda, so changing acting later switches the doctor
    // without opening a new window.
    m_dm->setActingDoctor([&acting] { return acting; }, true);
    // Refused, with one message that names 超声科.
    EXPECT_EQ(addIn(QStringLiteral("超声科"), QStringLiteral("钱七"), admin), Outcome::Refused);
    ASSERT_EQ(m_prompter.texts().size(), 1);
    EXPECT_TRUE(m_prompter.texts().front().contains(QStringLiteral("超声科")));
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), doctors);
    // ... nor remove one of its doctors.
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("超声科"));
    EXPECT_EQ(m_dm->remove(DictGroup::Doctor), Outcome::Refused);
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), doctors);

    // His own department's first 管理员, once: then he is refused there too.
    ASSERT_EQ(addIn(QStringLiteral("内科"), QStringLiteral("钱七"), admin), Outcome::Done);
    // The audit row for the new account names its department and its role.
    EXPECT_EQ(count(QStringLiteral("usws_audit"), QStringLiteral("audit_detail like ?"),
                    {QStringLiteral("%钱七（科室 内科，角色 管理员）%")}),
              1);
    // With 内科's first administrator in place, 周文 may no longer add another.
    EXPECT_EQ(addIn(QStringLiteral("内科"), QStringLiteral("孙八"), admin), Outcome::Refused);
    EXPECT_FALSE(SetupRights::refusal(m_db, keyOf(QStringLiteral("周文")), true).isEmpty());
    // The window he opened before is no longer his for the other lists either.
    EXPECT_EQ(m_dm->add(DictGroup::ExamName, {QStringLiteral("三维超声")}), Outcome::Refused);

    // The new 管理员 keeps 内科 and starts an empty department, but not 超声科.
    acting = keyOf(QStringLiteral("钱七")); // another doctor logs in at the same window
    // As administrator of 内科, 钱七 may add accounts there but not in 超声科.
    EXPECT_EQ(addIn(QStringLiteral("内科"), QStringLiteral("孙八"), QStringLiteral("记录医生")),
              Outcome::Done);
    EXPECT_EQ(addIn(QStringLiteral("超声科"), QStringLiteral("李九"), QStringLiteral("记录医生")),
              Outcome::Refused);
    // 急诊科 is new and has no doctors, so an administrator of another department may give it its
    // first account.
    ASSERT_EQ(m_dm->add(DictGroup::Department, {QStringLiteral("急诊科")}), Outcome::Done);
    EXPECT_EQ(addIn(QStringLiteral("急诊科"), QStringLiteral("李九"), admin), Outcome::Done);
    // Three accounts were added in all: 钱七, 孙八 and 李九.
    EXPECT_EQ(count(QStringLiteral("DD_Doctor")), doctors + 3);

    // Removing an account is audited with its role and department as well.
    select(DictGroup::Department, QStringLiteral("Department_name"), QStringLiteral("内科"));
    // 孙八 becomes the current doctor, so remove deletes that account.
    ASSERT_TRUE(
        set(DictGroup::Doctor).locate(QStringLiteral("doctor_name"), QStringLiteral("孙八")));
    EXPECT_EQ(m_dm->remove(DictGroup::Doctor), Outcome::Done);
    EXPECT_EQ(count(QStringLiteral("usws_audit"), QStringLiteral("audit_detail like ?"),
                    {QStringLiteral("%删除%孙八（科室 内科，角色 记录医生）%")}),
              1);
}

} // namespace
