/*
 * GUI tests for the system-setup form and the options dialog, driven through the shared fixture
 * with real mouse and key events. They check the built layout against the DictionaryDefinition
 * metadata, the add and delete flow of the dictionary grids, the department-to-doctor link,
 * Enter-key navigation with password confirmation, error reporting when the database fails, and
 * which settings the options dialog writes on close, cancel or escape. Message boxes go to the
 * recording prompter, whose queued answers steer confirmations. The config file and the database
 * are read back directly to check what was stored. One test also checks that a file dialog over
 * the workspace leaves this process's file locks in place.
 */
#include "settings/SysSetupFixture.h"

namespace {

// Compares the built form with the dictionary definitions and the fixed role list, tab names and
// button captions.
TEST_F(SysSetupFormTest, PagesListsColumnsAndEditorsAreAsDesigned)
{
    EXPECT_EQ(m_form->windowTitle(), QStringLiteral("系统设置"));
    QTabWidget* pages = m_form->pageControl();
    QStringList tabs;
    for (int i = 0; i < pages->count(); ++i)
        tabs << pages->tabText(i);
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("项目设置A"), QStringLiteral("项目设置B"),
                                 QStringLiteral("项目设置C"), QStringLiteral("科室医生设置"),
                                 QStringLiteral("审计记录")}));
    // For each definition: its group box sits on the tab named by def.page, its grid shows exactly
    // the visible columns in order, and each input editor exists, with its caption on some label
    // in the box.
    for (const DictionaryDefinition& def : DictionaryDefinition::all()) {
        SCOPED_TRACE(def.title.toStdString());
        auto* box = child<QGroupBox>(QStringLiteral("grp") + def.name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), def.title);
        // This expects the group box to be a direct child of the tab page. If it were nested
        // deeper, indexOf would return -1 and the tab text would be empty.
        EXPECT_EQ(pages->tabText(pages->indexOf(box->parentWidget())), def.page);
        QTableView* grid = m_form->grid(def.group);
        QHeaderView* h = grid->horizontalHeader();
        QStringList titles, expected;
        // Headers are walked in visual order and hidden sections are skipped, so titles follow the
        // display order that the definition's visible columns must match.
        for (int v = 0; v < h->count(); ++v)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                titles << grid->model()->headerData(h->logicalIndex(v), Qt::Horizontal).toString();
        for (const DictColumn& c : def.columns)
            if (c.visible)
                expected << c.title;
        EXPECT_EQ(titles, expected);
        for (const DictInput& in : def.inputs) {
            QWidget* editor = child<QWidget>(in.objectName);
            ASSERT_NE(editor, nullptr);
            if (!in.caption.isEmpty()) {
                bool captioned = false;
                // Any label in the box with the same text counts; a label is not tied to its
                // editor here.
                for (QLabel* l : box->findChildren<QLabel*>())
                    captioned |= l->text() == in.caption;
                EXPECT_TRUE(captioned) << in.caption.toStdString();
            }
        }
        EXPECT_EQ(child<QPushButton>(QStringLiteral("btnAdd") + def.name)->text(),
                  QStringLiteral("增加"));
        EXPECT_EQ(child<QPushButton>(QStringLiteral("btnDelete") + def.name)->text(),
                  QStringLiteral("删除"));
    }
    auto* roles = child<QComboBox>(QStringLiteral("RzComboBoxJiaoSe"));
    QStringList roleTexts;
    for (int i = 0; i < roles->count(); ++i)
        roleTexts << roles->itemText(i);
    EXPECT_EQ(roleTexts, (QStringList{QStringLiteral("登记医生"), QStringLiteral("记录医生"),
                                      QStringLiteral("申请医生"), QStringLiteral("送检医生"),
                                      QStringLiteral("诊断医生"), QStringLiteral("管理员")}));
    // Both password editors must mask their input.
    EXPECT_EQ(edit("RzEditUserPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit("RzEditRUserPassword")->echoMode(), QLineEdit::Password);

    // The ultrasound lists show only US rows; the charge grid starts on its last row.
    EXPECT_EQ(column(DictGroup::ExamName).size(), 5);
    // Row 3 means the charge grid's current index was set on its fourth row without any click.
    EXPECT_EQ(currentRow(DictGroup::Charge), 3);
    // Column index 1 counts visible columns only, so hidden columns before it do not shift it.
    EXPECT_EQ(column(DictGroup::BodyPart, 1).first(), QStringLiteral("60"));
}

// Adding leaves the typed text in the edit and selects the new row. A non-numeric price is stored
// as 0 with a warning. Deleting refills the grid whether the confirmation is accepted or refused.
TEST_F(SysSetupFormTest, AddingKeepsTheInputAndDeletingAlwaysRefillsTheGrid)
{
    m_form->pageControl()->setCurrentIndex(0);
    type("RzEditAddress", QStringLiteral("邻省"));
    click(QStringLiteral("btnAddAddress"));
    EXPECT_EQ(column(DictGroup::Address).last(), QStringLiteral("邻省"));
    // Five rows after the add: the four seeded addresses plus the new one, which is current at
    // index 4.
    EXPECT_EQ(currentRow(DictGroup::Address), 4);
    EXPECT_EQ(edit("RzEditAddress")->text(), QStringLiteral("邻省"));

    type("RzEditPartName", QStringLiteral("腮腺"));
    // "abc" is not an amount, so the add must prompt exactly once and store 0 in its place.
    type("RzEditPrice1", QStringLiteral("abc"));
    click(QStringLiteral("btnAddBodyPart"));
    // Unlike the address grid, the body-part grid has row 0 current after this add.
    EXPECT_EQ(currentRow(DictGroup::BodyPart), 0);
    EXPECT_TRUE(column(DictGroup::BodyPart).contains(QStringLiteral("腮腺")));
    EXPECT_EQ(m_prompter.texts(),
              QStringList{QStringLiteral("“价格一”不是有效的金额，已按 0 保存。")});

    // Cancelled delete: the grid is filled again and goes to its last row.
    m_prompter.shown.clear();
    QTableView* grid = m_form->grid(DictGroup::Address);
    // Clicks the centre of the first visible cell of row 0 so that row is current before the
    // delete.
    QTest::mouseClick(
        grid->viewport(), Qt::LeftButton, {},
        grid->visualRect(grid->model()->index(0, grid->horizontalHeader()->logicalIndex(0)))
            .center());
    EXPECT_EQ(currentRow(DictGroup::Address), 0);
    // The queued false answers the delete confirmation with No. Once the queue is empty,
    // RecordingPrompter::show returns true, so the second delete below is confirmed.
    m_prompter.answers = {false};
    click(QStringLiteral("btnDeleteAddress"));
    // Nothing was removed, yet the refill moved the current row to the last one.
    EXPECT_EQ(column(DictGroup::Address).size(), 5);
    EXPECT_EQ(currentRow(DictGroup::Address), 4);
    ASSERT_EQ(m_prompter.shown.size(), 1u);
    EXPECT_EQ(m_prompter.shown[0].text, QStringLiteral("确认要删除吗"));
    EXPECT_EQ(m_prompter.shown[0].caption, QStringLiteral("提示信息"));

    // After the refill, row 4 (邻省) is current again, so this confirmed delete removes the added
    // address and leaves four rows.
    click(QStringLiteral("btnDeleteAddress"));
    EXPECT_EQ(column(DictGroup::Address).size(), 4);
    EXPECT_FALSE(column(DictGroup::Address).contains(QStringLiteral("邻省")));

    // Inert buttons and lists do nothing.
    m_prompter.shown.clear();
    // Only the absence of prompts is checked for these buttons; the grids are not inspected.
    for (const char* name : {"btnUp", "btnDown", "btnAddTextInfo", "btnDeleteTextInfo",
                             "btnAddWindow", "btnDeleteWindow"})
        click(QString::fromLatin1(name));
    EXPECT_TRUE(m_prompter.shown.empty());
}

// Selecting a department filters the doctor grid to that department's doctors, whether the row is
// chosen by mouse or by arrow keys.
TEST_F(SysSetupFormTest, DepartmentRowsShowTheirDoctorsByClickAndByScrolling)
{
    m_form->pageControl()->setCurrentIndex(3);
    QTableView* departments = m_form->grid(DictGroup::Department);
    // Row 0 is current at the start and again after Key_Up, and it gives five doctors. Row 1 gives
    // the three names in inner.
    EXPECT_EQ(column(DictGroup::Doctor).size(), 5);
    const QStringList inner{QStringLiteral("陈静"), QStringLiteral("刘洋"), QStringLiteral("周文")};
    QTest::mouseClick(departments->viewport(), Qt::LeftButton, {},
                      departments
                          ->visualRect(departments->model()->index(
                              1, departments->horizontalHeader()->logicalIndex(0)))
                          .center());
    EXPECT_EQ(column(DictGroup::Doctor), inner);
    QTest::keyClick(departments, Qt::Key_Up);
    EXPECT_EQ(column(DictGroup::Doctor).size(), 5);
    QTest::keyClick(departments, Qt::Key_Down);
    EXPECT_EQ(column(DictGroup::Doctor), inner);
    // The second visible column holds the doctor's role text.
    EXPECT_EQ(column(DictGroup::Doctor, 1).first(), QStringLiteral("送检医生"));
    // The password column is never shown.
    EXPECT_EQ(m_form->grid(DictGroup::Doctor)->horizontalHeader()->count() -
                  m_form->grid(DictGroup::Doctor)->horizontalHeader()->hiddenSectionCount(),
              3);
}

// Enter moves focus from name to role to password to confirmation, and Enter in the confirmation
// triggers the add.
TEST_F(SysSetupFormTest, DoctorEntryMovesOnWithEnterAndChecksThePasswordTwice)
{
    m_form->pageControl()->setCurrentIndex(3);
    auto* name = edit("RzEditDoctorName");
    auto* role = child<QComboBox>(QStringLiteral("RzComboBoxJiaoSe"));
    auto* password = edit("RzEditUserPassword");
    auto* confirmation = edit("RzEditRUserPassword");
    name->setFocus();
    name->insert(QStringLiteral("吴青"));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(role->hasFocus());
    role->setCurrentIndex(4);
    QTest::keyClick(role, Qt::Key_Return);
    EXPECT_TRUE(password->hasFocus());
    QTest::keyClicks(password, QStringLiteral("Abc9"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_TRUE(confirmation->hasFocus());
    // Differs from "Abc9" only in letter case, so the check must compare case-sensitively to
    // reject it.
    QTest::keyClicks(confirmation, QStringLiteral("abc9"));
    QTest::keyClick(confirmation, Qt::Key_Return); // presses 增加

    // On a mismatch the form prompts, clears both password fields, returns focus to the password,
    // keeps the name and adds no row.
    EXPECT_EQ(m_prompter.texts(), QStringList{QStringLiteral("您输入的密码不匹配，请重新输入")});
    EXPECT_TRUE(password->hasFocus());
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(confirmation->text().isEmpty());
    EXPECT_EQ(name->text(), QStringLiteral("吴青"));
    EXPECT_EQ(column(DictGroup::Doctor).size(), 5);

    // Each editor is named explicitly, because focus stays on the password field after the
    // mismatch.
    QTest::keyClicks(password, QStringLiteral("Abc9"));
    QTest::keyClicks(confirmation, QStringLiteral("Abc9"));
    QTest::keyClick(confirmation, Qt::Key_Return);
    EXPECT_EQ(column(DictGroup::Doctor).last(), QStringLiteral("吴青"));
    // The five seeded doctors plus the new one put the new row at index 5, and the entry fields
    // are then cleared.
    EXPECT_EQ(currentRow(DictGroup::Doctor), 5);
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_TRUE(confirmation->text().isEmpty());
    const QString stored =
        m_data.db()
            .scalar(QStringLiteral("select doctor_password from DD_Doctor where doctor_name = ?"),
                    {QStringLiteral("吴青")})
            .toString();
    // The stored value is checked through PasswordHash::verify rather than by comparing text.
    EXPECT_TRUE(PasswordHash::verify(stored, QStringLiteral("Abc9")));
    // The mismatch message is still the only prompt, so the successful add showed none.
    EXPECT_EQ(m_prompter.shown.size(), 1u);
}

// With DD_Doctor dropped, every doctor refill fails. Each failure must reach the prompter as an
// error box while the form stays open, and the department add must still succeed.
TEST_F(SysSetupFormTest, DatabaseFailuresAreShownInsteadOfEscaping)
{
    m_form->pageControl()->setCurrentIndex(3);
    m_data.db().execute(QStringLiteral("drop table DD_Doctor"));
    // Moving to another department refills the doctors, which now fails.
    QTest::keyClick(m_form->grid(DictGroup::Department), Qt::Key_Down);
    type("RzEditDepartment", QStringLiteral("急诊科"));
    click(QStringLiteral("btnAddDepartment"));
    // At least two prompts are required, and every one must carry the error icon.
    ASSERT_GE(m_prompter.shown.size(), 2u);
    for (const auto& s : m_prompter.shown)
        EXPECT_EQ(s.icon, Prompter::Icon::Error) << s.text.toStdString();
    // The department itself was stored and is shown.
    EXPECT_TRUE(column(DictGroup::Department).contains(QStringLiteral("急诊科")));
    EXPECT_TRUE(m_form->isVisible());
}

// Switching the active window away and back must reset the tab control to index 0, even though
// index 2 was selected.
TEST_F(SysSetupFormTest, EveryActivationShowsTheFirstPage)
{
    m_form->pageControl()->setCurrentIndex(2);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::setActiveWindow(m_form.get());
    EXPECT_EQ(m_form->pageControl()->currentIndex(), 0);
}

// A doctor who may not administer sees the database, network and DICOM settings but cannot
// change them: the controls are disabled, the reason is shown, and closing writes none of
// them (the other pages are saved as always).
TEST_F(SysSetupFormTest, OptionsKeepTheAdministratorsPagesFromOthers)
{
    Configer config(m_ws.ws().configPath());
    StartupSettings inUse = StartupSettings::read(config);
    const QString file = m_ws.ws().configPath();
    // Reads the administrator-only values from a fresh Configer each call, so earlier in-memory
    // state cannot mask what is on disk: single mode, database server, FTP host and the DICOM AE
    // title.
    const auto network = [&] {
        const Configer c(file);
        return QStringList{QString::number(c.isSingle()), c.dbServer(), c.ftpHost(),
                           DicomSettings::read(c.file()).aeTitle};
    };
    const QStringList before = network();
    {
        // The inner scope ends the dialog's life before the file is compared below.
        TfrmOptionsConfig w(m_data, config, inUse, m_ws.path(), TfrmOptionsConfig::NetworkTab);
        w.setPrompter(m_prompter);
        // After locking, both tabs and the single-mode check box must be disabled and lblLocked
        // visible.
        w.lockAdministration(SetupRights::refusedMessage());
        w.show();
        EXPECT_FALSE(w.PageCtrlSys->widget(TfrmOptionsConfig::NetworkTab)->isEnabled());
        EXPECT_FALSE(w.PageCtrlSys->widget(TfrmOptionsConfig::DicomTab)->isEnabled());
        EXPECT_FALSE(w.chkSingleJQ->isEnabled());
        EXPECT_TRUE(w.findChild<QLabel*>(QStringLiteral("lblLocked"))->isVisible());
        // What a script or a stale widget state would have carried over is not written.
        w.chkSingleJQ->setChecked(false);
        w.rbNetwork->setChecked(true);
        w.edtDbServer->setText(QStringLiteral("evil-host:5432"));
        w.edtFtpHost->setText(QStringLiteral("evil-ftp"));
        w.txtHospitalName->setText(QStringLiteral("新名称医院"));
        // Closing saves. The hospital name, on a page that is not locked, is written; the locked
        // values changed above are not.
        w.close();
    }
    EXPECT_EQ(network(), before);
    EXPECT_EQ(Configer(file).hospitalName(), QStringLiteral("新名称医院"));
}

// A file dialog listing the workspace never opens the database or its logs: closing any
// descriptor of them in this process would drop the locks SQLite holds on them, and another
// process could then delete the log this one still writes to.
TEST_F(SysSetupFormTest, AFileDialogOnTheWorkspaceKeepsTheDatabaseLocks)
{
    // Counts lines of /proc/locks whose fifth field is this process's id. In "1: POSIX ADVISORY
    // WRITE 4242 ...", field 4 is 4242. It returns -1 when the file cannot be opened, which fails
    // the ASSERT below.
    const auto locksHeld = [] {
        QFile f(QStringLiteral("/proc/locks"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        int n = 0;
        const QByteArray pid = QByteArray::number(QCoreApplication::applicationPid());
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            n += fields.size() > 4 && fields.at(4) == pid ? 1 : 0;
        }
        return n;
    };
    // A write that changes no value still opens a write transaction, so the count is taken with
    // this connection's locks in place. The ASSERT requires at least one.
    m_data.db().execute(QStringLiteral("update Study set patient_name = patient_name"));
    const int held = locksHeld();
    ASSERT_GT(held, 0);
    QFileDialog dialog(nullptr, QString(), QDir::rootPath());
    // Starts at the filesystem root, and FileDialogs::prepare is then given the workspace path.
    FileDialogs::prepare(dialog, m_ws.path());
    // Selecting the write-ahead log puts it in the listing, next to the database files the dialog
    // must not open.
    dialog.selectFile(QStringLiteral("usws.db-wal"));
    dialog.show();
    QTest::qWait(1500); // the listing runs on its own thread
    EXPECT_EQ(locksHeld(), held);
    // Column 2 of a QFileSystemModel is the entry's type. The Image directory must be reported
    // with the localized folder type.
    const QString type = dialog.findChild<QFileSystemModel*>()
                             ->index(m_ws.path() + QStringLiteral("Image"))
                             .siblingAtColumn(2)
                             .data()
                             .toString();
    EXPECT_EQ(type, QStringLiteral("文件夹"));
}

// 取消 and Esc leave the settings as they were (nothing written, nothing audited); 关闭 saves.
TEST_F(SysSetupFormTest, OptionsAreSavedByCloseAndDiscardedByCancelOrEscape)
{
    Configer config(m_ws.ws().configPath());
    StartupSettings inUse = StartupSettings::read(config);
    const QString file = m_ws.ws().configPath();
    const QString kept = Configer(file).hospitalName();
    // Counts audit rows with the settings-change action. Cancel and escape must add none, and
    // close must add one.
    const auto audited = [&] {
        return m_data.db()
            .scalar(QStringLiteral("select count(*) from usws_audit where audit_action = ?"),
                    {QStringLiteral("修改设置")})
            .toInt();
    };
    const int before = audited();
    // Runs Esc first and then 取消, each on a new dialog over the same config and inUse objects.
    for (const bool escape : {true, false}) {
        TfrmOptionsConfig w(m_data, config, inUse, m_ws.path(), TfrmOptionsConfig::HospitalTab);
        w.setPrompter(m_prompter);
        w.show();
        w.txtHospitalName->setText(QStringLiteral("不该保存的医院"));
        if (escape)
            QTest::keyClick(&w, Qt::Key_Escape);
        else
            w.findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(Configer(file).hospitalName(), kept);
        // inUse still matches the file, so the discarded edit did not reach the in-memory settings
        // either.
        EXPECT_EQ(inUse.HospitalName, StartupSettings::read(config).HospitalName);
    }
    EXPECT_EQ(audited(), before);
    {
        TfrmOptionsConfig w(m_data, config, inUse, m_ws.path(), TfrmOptionsConfig::HospitalTab);
        w.setPrompter(m_prompter);
        w.show();
        w.txtHospitalName->setText(QStringLiteral("新名称医院"));
        // btnCloseForm saves. The checks after the scope read the file and the audit count.
        w.btnCloseForm->click();
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_EQ(Configer(file).hospitalName(), QStringLiteral("新名称医院"));
    EXPECT_EQ(audited(), before + 1);
}

} // namespace
