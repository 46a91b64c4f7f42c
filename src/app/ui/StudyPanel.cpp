/*
 * Builds and runs the working view's study area: the patient information grid, the findings tab
 * pages with their symbol and template buttons, and the 超声提示 editor. The grid's editors are bound
 * through FieldBinding to a one-row DataSet on the Study table, and every post of that row is
 * handed to Registration for the identity audit. showStudy is the way a study reaches the screen.
 * It reopens the row on a key, and loadShown then refreshes the bound editors, sets the unbound
 * report texts, age and 阳性 box, follows the body part and department, and emits the thumbnail and
 * studyShown signals. The body part text decides which measurement tabs show, and the department
 * decides the doctor list.
 */
#include "app/ui/StudyPanel.h"

#include "app/ui/MeasurementPages.h"
#include "common/PatientAge.h"
#include "common/UserPrefs.h"
#include "common/ui/WidgetHelpers.h"
#include "data/DataSet.h"
#include "data/DictionaryLists.h"
#include "data/Schema.h"
#include "data/StudyRows.h"
#include "intake/Registration.h"
#include "intake/ui/FieldBinding.h"
#include "report/ui/SegmentEditors.h"
#include "report/ui/TFrmQuickTemplate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

using WidgetHelpers::named;

// Each combo here starts with no items and is sized by its minimum contents length rather than by
// its longest entry, so long dictionary lists do not widen the grid.
QComboBox* combo(const char* name, bool editable, QWidget* parent)
{
    auto* c = WidgetHelpers::combo(name, parent, {}, editable);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
}

// Replaces the items but keeps what was shown. An editable combo keeps its typed text even when
// that text is no longer an item. A fixed combo reselects the same text, or shows nothing (index
// -1) when the new list lacks it. The signal blocker stops the clear and refill from firing
// currentTextChanged, so the body part and department handlers connected to it do not run in the
// middle of a refill.
void fill(QComboBox* c, const QStringList& items)
{
    const QString text = c->currentText();
    const QSignalBlocker block(c);
    c->clear();
    c->addItems(items);
    if (c->isEditable())
        c->setEditText(text);
    else
        c->setCurrentIndex(c->findText(text));
}

} // namespace

StudyPanel::StudyPanel(DataSet& studies, const DictionaryLists& lists, const Database& db,
                       Prompter& prompter, QWidget* groupParent, QWidget* reportParent,
                       QObject* parent)
    : StudyFields(parent), m_studies(studies), m_lists(lists), m_db(db), m_prompter(prompter)
{
    // The widgets must exist before the binding below refers to them.
    build(groupParent, reportParent);
    // The row is prepared with key 0, which stands for no study throughout this class;
    // StudyRows::openOn later reopens it on a real key.
    m_row = new DataSet(db, QStringLiteral("StudyOnScreen"), this);
    m_row->setStatement(QStringLiteral("select * from Study where study_key = ?"), {qint64(0)});
    // Posted edits are written back to Study, matched by study_key.
    m_row->setUpdateTable(QStringLiteral("Study"), QStringLiteral("study_key"));
    // Whoever edits the patient's identity here (修改, the fields, a save), the audit trail
    // has it with before and after.
    m_row->setOnPost([&db](const QVariant& key, const QList<DataSet::Change>& changes) {
        Registration(db).auditIdentity(key.toLongLong(), changes);
    });
    // Each bound editor is tied to one column of the row. Age and its unit are not bound;
    // showStoredAge sets them from patient_studyage.
    m_binding = new FieldBinding(*m_row, this);
    m_binding->bind(RzEditName, QStringLiteral("patient_name"));
    m_binding->bind(RzEditBingLiNum, QStringLiteral("patient_guid"));
    m_binding->bind(RzComboBoxSex, QStringLiteral("patient_sex"));
    m_binding->bind(RzEditMenZhenNum, QStringLiteral("study_number1"));
    m_binding->bind(RzEditInHospitalNum, QStringLiteral("study_number2"));
    m_binding->bind(RzEditBedNum, QStringLiteral("study_number3"));
    m_binding->bind(RzDateTimePicker, QStringLiteral("study_dttm"));
    m_binding->bind(RzComboBoxTranscriber, QStringLiteral("report_transcriber"));
    m_binding->bind(RzComboBoxdiagnostician, QStringLiteral("report_diagnostician"));
    m_binding->bind(RzComboBoxDepartment, QStringLiteral("study_department"));
    m_binding->bind(RzComboBoxDoctor, QStringLiteral("study_applicant"));
    m_binding->bind(RzComboBoxZhenDuan, QStringLiteral("study_clinicinfo"));
    m_binding->bind(RzEditExamPart, QStringLiteral("study_bodypart"));
    // These handlers are connected after the bindings. fill and RzComboBoxDepartmentChange block
    // the combos' signals while they reload items, so reloading does not run them.
    connect(RzEditExamPart, &QComboBox::currentTextChanged, this, &StudyPanel::bodyPartChanged);
    connect(RzComboBoxDepartment, &QComboBox::currentTextChanged, this,
            &StudyPanel::RzComboBoxDepartmentChange);
    // Tab widgets 5, 3 and 4 are TabSheet16, tabshtBrain1 and tabshtBrain2 from the pages table in
    // build.
    m_measurements = new MeasurementPages(*m_binding, pgctlFindings->widget(5),
                                          pgctlFindings->widget(3), pgctlFindings->widget(4), this);
}

void StudyPanel::build(QWidget* groupParent, QWidget* reportParent)
{
    // The grid has six columns: labels in columns 0, 2 and 4, and editors in 1, 3 and 5, which are
    // the only stretching columns.
    GroupBox2 = named(new QGroupBox(QStringLiteral("病人信息"), groupParent), "GroupBox2");
    auto* grid = new QGridLayout(GroupBox2);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    RzEditName = named(new QLineEdit(GroupBox2), "RzEditName");
    // Two limits apply, whichever is reached first: at most 18 characters, and at most as many GBK
    // bytes as the patient_name column holds.
    RzEditName->setMaxLength(18);
    WidgetHelpers::limitToGbkBytes(
        RzEditName, Schema::columnWidth(QStringLiteral("Study"), QStringLiteral("patient_name")));
    RzEditBingLiNum = named(new QLineEdit(GroupBox2), "RzEditBingLiNum");
    // The 超声号 (patient_guid) is shown but cannot be typed here.
    RzEditBingLiNum->setReadOnly(true);
    RzComboBoxSex = combo("RzComboBoxSex", true, GroupBox2);
    RzEditAge = named(new QLineEdit(QStringLiteral("0"), GroupBox2), "RzEditAge");
    RzEditAge->setMaxLength(3);
    // Only up to three digits are accepted, so the age runs from 0 to 999; its unit comes from
    // DbCmbAgeType.
    RzEditAge->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,3}")), RzEditAge));
    RzEditAge->setMaximumWidth(48);
    // The unit combo is not editable, so only one of PatientAge's units can be chosen.
    DbCmbAgeType = combo("DbCmbAgeType", false, GroupBox2);
    DbCmbAgeType->addItems(PatientAge::units());
    DbCmbAgeType->setMinimumContentsLength(2);
    RzEditMenZhenNum = named(new QLineEdit(GroupBox2), "RzEditMenZhenNum");
    RzEditInHospitalNum = named(new QLineEdit(GroupBox2), "RzEditInHospitalNum");
    RzEditBedNum = named(new QLineEdit(GroupBox2), "RzEditBedNum");
    RzDateTimePicker = named(new QDateTimeEdit(GroupBox2), "RzDateTimePicker");
    RzDateTimePicker->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    RzDateTimePicker->setCalendarPopup(true);
    // Until a study is loaded, the picker shows the time the panel was built.
    RzDateTimePicker->setDateTime(QDateTime::currentDateTime());
    RzComboBoxTranscriber = combo("RzComboBoxTranscriber", true, GroupBox2);
    // The diagnostician list is fixed, and fillLists selects the logged-in user in it.
    RzComboBoxdiagnostician = combo("RzComboBoxdiagnostician", false, GroupBox2);
    RzComboBoxDepartment = combo("RzComboBoxDepartment", true, GroupBox2);
    RzComboBoxDoctor = combo("RzComboBoxDoctor", true, GroupBox2);
    RzComboBoxZhenDuan = combo("RzComboBoxZhenDuan", true, GroupBox2);
    RzEditExamPart = combo("RzEditExamPart", true, GroupBox2);
    RzEditExamPart->setToolTip(QStringLiteral("双击显示选择组合列表"));

    auto label = [this](const QString& t) {
        auto* l = new QLabel(t, GroupBox2);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    auto* age = new QHBoxLayout;
    age->setSpacing(2);
    age->addWidget(RzEditAge);
    age->addWidget(DbCmbAgeType);
    int r = 0;
    grid->addWidget(label(QStringLiteral("姓 名")), r, 0);
    grid->addWidget(RzEditName, r, 1);
    grid->addWidget(label(QStringLiteral("性别")), r, 2);
    grid->addWidget(RzComboBoxSex, r, 3);
    grid->addWidget(label(QStringLiteral("年龄")), r, 4);
    grid->addLayout(age, r, 5);
    ++r;
    grid->addWidget(label(QStringLiteral("超声号")), r, 0);
    grid->addWidget(RzEditBingLiNum, r, 1);
    grid->addWidget(label(QStringLiteral("门诊号")), r, 2);
    grid->addWidget(RzEditMenZhenNum, r, 3);
    grid->addWidget(label(QStringLiteral("住院号")), r, 4);
    grid->addWidget(RzEditInHospitalNum, r, 5);
    ++r;
    grid->addWidget(label(QStringLiteral("病床号")), r, 0);
    grid->addWidget(RzEditBedNum, r, 1);
    grid->addWidget(label(QStringLiteral("检查时间")), r, 2);
    // The time spans columns 3 to 5; the body part further down spans columns 1 to 5.
    grid->addWidget(RzDateTimePicker, r, 3, 1, 3);
    ++r;
    grid->addWidget(label(QStringLiteral("申请科室")), r, 0);
    grid->addWidget(RzComboBoxDepartment, r, 1);
    grid->addWidget(label(QStringLiteral("申请医师")), r, 2);
    grid->addWidget(RzComboBoxDoctor, r, 3);
    grid->addWidget(label(QStringLiteral("临床诊断")), r, 4);
    grid->addWidget(RzComboBoxZhenDuan, r, 5);
    ++r;
    grid->addWidget(label(QStringLiteral("记录医师")), r, 0);
    grid->addWidget(RzComboBoxTranscriber, r, 1);
    grid->addWidget(label(QStringLiteral("诊断医师")), r, 2);
    grid->addWidget(RzComboBoxdiagnostician, r, 3);
    ++r;
    grid->addWidget(label(QStringLiteral("检查部位")), r, 0);
    grid->addWidget(RzEditExamPart, r, 1, 1, 5);
    for (int c : {1, 3, 5})
        grid->setColumnStretch(c, 1);

    pnlDiagnosis = named(new QWidget(reportParent), "pnlDiagnosis");
    auto* report = new QVBoxLayout(pnlDiagnosis);
    report->setContentsMargins(0, 4, 0, 0);
    pgctlFindings = named(new QTabWidget(pnlDiagnosis), "pgctlFindings");
    // Tab indices follow this table: 0 is the findings, 1 and 2 are the 2D/M and Doppler pages, 3
    // and 4 are the brain pages, and 5 is the heart measurement page. bodyPartChanged and the
    // MeasurementPages constructor rely on these indices.
    const struct
    {
        const char* name;
        const char16_t* title;
    } pages[] = {{"TabShtFinding", u"超声所见"},     {"tabshtHeart1", u"二维及M型超声所见"},
                 {"tabshtHeart2", u"多普勒所见"},    {"tabshtBrain1", u"颅脑检查参数1"},
                 {"tabshtBrain2", u"颅脑检查参数2"}, {"TabSheet16", u"心脏检查参数"}};
    for (const auto& p : pages) {
        auto* page = named(new QWidget(pgctlFindings), p.name);
        pgctlFindings->addTab(page, QString::fromUtf16(p.title));
    }
    auto* findingPage = pgctlFindings->widget(0);
    auto* findingLayout = new QVBoxLayout(findingPage);
    findingLayout->setContentsMargins(2, 2, 2, 2);
    RichEdtFinding = named(new QPlainTextEdit(findingPage), "RichEdtFinding");
    findingLayout->addWidget(RichEdtFinding);
    // Stretch 3 against the diagnosis editor's stretch 1 gives the tabs three quarters of the
    // spare height.
    report->addWidget(pgctlFindings, 3);

    // The symbol buttons put units and signs into the findings.
    auto* symbols = new QHBoxLayout;
    symbols->setSpacing(2);
    for (const char16_t* symbol :
         {u"～", u"%", u"×", u"mm", u"cm/s", u"RI", u"PI", u"Vmax", u"Vmin", u"℃", u"α", u"β"}) {
        auto* b = new QPushButton(QString::fromUtf16(symbol), pnlDiagnosis);
        b->setObjectName(QStringLiteral("spdbtnModalChr"));
        // NoFocus keeps the caret in the editor while a symbol button is clicked.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumWidth(34);
        b->setMaximumWidth(52);
        // Each button's lambda keeps its own copy of its symbol.
        const QString text = QString::fromUtf16(symbol);
        connect(b, &QPushButton::clicked, this, [this, text] { spdbtnModalChrClick(text); });
        symbols->addWidget(b);
    }
    btnFinding = named(new QPushButton(QStringLiteral(">>"), pnlDiagnosis), "btnFinding");
    btnFinding->setToolTip(QStringLiteral("超声所见简洁模板..."));
    btnFinding->setMaximumWidth(40);
    symbols->addStretch();
    symbols->addWidget(btnFinding);
    report->addLayout(symbols);

    auto* diagHeader = new QHBoxLayout;
    diagHeader->addWidget(new QLabel(QStringLiteral("超声提示"), pnlDiagnosis));
    diagHeader->addStretch();
    CheckBox2 = named(new QCheckBox(QStringLiteral("阴性"), pnlDiagnosis), "CheckBox2");
    diagHeader->addWidget(CheckBox2);
    CheckBoxYX = named(new QCheckBox(QStringLiteral("阳性"), pnlDiagnosis), "CheckBoxYX");
    diagHeader->addWidget(CheckBoxYX);
    btnDiag = named(new QPushButton(QStringLiteral(">>"), pnlDiagnosis), "btnDiag");
    btnDiag->setToolTip(QStringLiteral("超声提示简洁模板..."));
    btnDiag->setMaximumWidth(40);
    diagHeader->addWidget(btnDiag);
    report->addLayout(diagHeader);
    RichEdtDiag = named(new QPlainTextEdit(pnlDiagnosis), "RichEdtDiag");
    report->addWidget(RichEdtDiag, 1);
    // SegmentEditors is given both editors and their pages only once they all exist.
    m_segments = new SegmentEditors(RichEdtFinding, findingPage, RichEdtDiag, pnlDiagnosis, this);
    // The last four arguments are the object names of the copy, cut, paste and font actions.
    buildEditorMenu(RichEdtFinding, "PopupMnuRich1", "N20", "N26", "N17", "N28");
    buildEditorMenu(RichEdtDiag, "PopupMnuRich2", "N18", "N24", "N22", "N30");
    connect(CheckBox2, &QCheckBox::clicked, this, &StudyPanel::CheckBox2Click);
    connect(CheckBoxYX, &QCheckBox::clicked, this, &StudyPanel::CheckBoxYXClick);
    connect(btnFinding, &QPushButton::clicked, this, &StudyPanel::btnFindingClick);
    connect(btnDiag, &QPushButton::clicked, this, &StudyPanel::btnDiagClick);
    // Pages 1 to 5 show their tabs only for heart and brain examinations.
    for (int i = 1; i < pgctlFindings->count(); ++i)
        pgctlFindings->setTabVisible(i, false);
}

void StudyPanel::fillLists(const QString& currentUser)
{
    // The sex list is fixed, and the other lists come from the dictionary. Each fill keeps the
    // text that was already shown.
    fill(RzComboBoxSex, {QStringLiteral("男"), QStringLiteral("女")});
    fill(RzComboBoxDepartment, m_lists.departments());
    fill(RzComboBoxZhenDuan, m_lists.clinicInfos());
    fill(RzComboBoxTranscriber, m_lists.transcribers());
    fill(RzComboBoxdiagnostician, m_lists.diagnosticians());
    fill(RzEditExamPart, m_lists.bodyParts());
    // With signals blocked, selecting the user fires none of the combo's change signals. If the
    // user is not in the list, findText gives -1 and nothing is selected.
    const QSignalBlocker block(RzComboBoxdiagnostician);
    RzComboBoxdiagnostician->setCurrentIndex(RzComboBoxdiagnostician->findText(currentUser));
    // The bound editors are refreshed from the row once all the lists are in place.
    m_binding->refresh();
}

bool StudyPanel::fieldsChanged() const
{
    // A row that is not open counts as unchanged.
    return m_row->isOpen() && m_row->isModified();
}

void StudyPanel::dropFieldChanges()
{
    // Cancelling drops the edits not yet posted; with no open row there is nothing to drop.
    if (m_row->isOpen())
        m_row->cancel();
}

void StudyPanel::ApplySelection()
{
    // Without an open study list nothing changes. An empty list shows no study (key 0).
    if (!m_studies.isOpen())
        return;
    showStudy(m_studies.isEmpty() ? 0 : m_studies.field(QStringLiteral("study_key")).toLongLong());
}

void StudyPanel::showStudy(qint64 key)
{
    // holds means the row is open on the very study asked for.
    const bool holds = m_row->isOpen() && !m_row->isEmpty() &&
                       m_row->field(QStringLiteral("study_key")).toLongLong() == key;
    // When the same study is already loaded and still in the row, nothing is reread; the list is
    // only told again which study is on screen.
    if (key > 0 && key == m_current.LoadedStudyKey && holds) {
        emit studyShown(key);
        return;
    }
    // hadOne records whether any study was on screen before the row is reopened.
    const bool hadOne = m_current.LoadedStudyKey != 0 || m_current.CurrentStudyKey != 0;
    // Negative keys are opened as 0, no study.
    StudyRows::openOn(*m_row, std::max<qint64>(key, 0));
    m_current.selectAnew(*m_row);
    // When the key is 0 and nothing was shown before, the editors are already blank, so loadShown
    // is skipped. Example: the first ApplySelection on an empty list calls showStudy(0) with
    // hadOne false, and only studyShown(0) is emitted. When a study was shown before, key 0 still
    // goes through loadShown, which empties the editors.
    if (key <= 0 && !hadOne) {
        emit studyShown(0);
        return;
    }
    loadShown();
    // A row of a list that another station deleted since: the doctor sees why it is empty.
    if (key > 0 && m_current.CurrentStudyKey <= 0)
        m_prompter.info(QStringLiteral("该病历已被其他工作站删除。"), QStringLiteral("提示信息"));
}

void StudyPanel::reloadRow()
{
    // Rereads the row of the current study; with no current study it does nothing.
    const qint64 key = m_current.CurrentStudyKey;
    if (key <= 0)
        return;
    StudyRows::openOn(*m_row, key);
    // Name and numbers as stored; the revision is the save's, which the caller keeps.
    const qint64 revision = m_current.LoadedRevision;
    // LoadedRevision is held before select and written back after it, so the reread leaves it
    // unchanged.
    m_current.select(*m_row);
    m_current.LoadedRevision = revision;
}

void StudyPanel::loadShown()
{
    DataSet& row = *m_row;
    // Every bound editor shows the new study, whatever emptied them before.
    m_binding->refresh();
    // The report texts are no bound fields: they are set here, and only from this row.
    RichEdtFinding->setPlainText(row.field(QStringLiteral("report_finding")).toString());
    RichEdtDiag->setPlainText(row.field(QStringLiteral("report_diagnosis")).toString());
    // Only 阳性 is stored: the pair shows it, and never a tick left from the study before.
    CheckBoxYX->setChecked(row.field(QStringLiteral("report_positive")).toInt() == 1);
    CheckBox2->setChecked(false);
    // PatientAge splits the stored text into the age digits and the unit.
    showStoredAge(row.field(QStringLiteral("patient_studyage")).toString());
    markReportSaved();
    // The measurement pages and the doctor lists follow the new study's body part and
    // department.
    bodyPartChanged();
    RzComboBoxDepartmentChange();
    // With no study the line stays empty rather than reading "【】:;岁;检查部位:".
    if (LabelInfo && m_current.CurrentStudyKey <= 0)
        LabelInfo->clear();
    else if (LabelInfo)
        LabelInfo->setText(CurrentStudy::summary(RzEditName->text(), RzComboBoxSex->currentText(),
                                                 RzEditAge->text(), DbCmbAgeType->currentText(),
                                                 RzEditExamPart->currentText()));
    // The strip is emptied before it loads, so no picture of the study before stays.
    emit ClearThumbnails();
    // LoadThumbnails gets 0 when no study is current.
    emit LoadThumbnails(m_current.CurrentStudyKey);
    emit studyShown(m_current.CurrentStudyKey);
}

void StudyPanel::showStoredAge(const QString& stored)
{
    QString digits, unit;
    // The stored text is split into digits and unit. A unit missing from DbCmbAgeType leaves that
    // combo with no selection (index -1).
    PatientAge::shown(stored, digits, unit);
    RzEditAge->setText(digits);
    DbCmbAgeType->setCurrentIndex(DbCmbAgeType->findText(unit));
}

void StudyPanel::bodyPartChanged()
{
    const QString text = RzEditExamPart->currentText();
    pgctlFindings->setTabVisible(0, true);
    // 心脏 takes precedence over 颅脑, so a text holding both shows only page 5. A brain text shows
    // pages 3 and 4. Tabs 1 and 2 are left as they are.
    const bool heart = text.contains(QStringLiteral("心脏"));
    const bool brain = !heart && text.contains(QStringLiteral("颅脑"));
    pgctlFindings->setTabVisible(5, heart);
    pgctlFindings->setTabVisible(3, brain);
    pgctlFindings->setTabVisible(4, brain);
    // With neither word in the text, the findings page is made current so that no hidden tab stays
    // selected.
    if (!heart && !brain)
        pgctlFindings->setCurrentIndex(0);
    // Listeners get the body part text on every change, including the call from loadShown.
    emit bodyPartTextChanged(text);
}

void StudyPanel::RzComboBoxDepartmentChange()
{
    // The doctor list is reloaded for the department, with the role 送检医生. The typed doctor is kept
    // even when the new list lacks it, and signals stay blocked while the list changes.
    const QString keep = RzComboBoxDoctor->currentText();
    const QSignalBlocker block(RzComboBoxDoctor);
    RzComboBoxDoctor->clear();
    RzComboBoxDoctor->addItems(
        m_lists.doctorsOf(RzComboBoxDepartment->currentText(), QStringLiteral("送检医生")));
    RzComboBoxDoctor->setEditText(keep);
}

void StudyPanel::buildEditorMenu(QPlainTextEdit* editor, const char* menuName, const char* copy,
                                 const char* cut, const char* paste, const char* font)
{
    // The menu is a child of its editor and replaces the editor's default context menu.
    auto* menu = new QMenu(editor);
    menu->setObjectName(QString::fromLatin1(menuName));
    const struct
    {
        const char* name;
        const char16_t* text;
        // Copy, cut and paste act on the editor the menu belongs to. The font entry runs N28Click,
        // which sets the font of both editors.
        std::function<void()> run;
    } items[] = {{copy, u"复制", [editor] { editor->copy(); }},
                 {cut, u"剪切", [editor] { editor->cut(); }},
                 {paste, u"粘贴", [editor] { editor->paste(); }},
                 {font, u"修改字体大小", [this] { N28Click(); }}};
    for (const auto& item : items) {
        QAction* a = menu->addAction(QString::fromUtf16(item.text));
        a->setObjectName(QString::fromLatin1(item.name));
        connect(a, &QAction::triggered, this, item.run);
    }
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position arrives in editor coordinates, and popup needs screen coordinates.
    connect(editor, &QWidget::customContextMenuRequested, this,
            [editor, menu](const QPoint& p) { menu->popup(editor->mapToGlobal(p)); });
}

void StudyPanel::spdbtnModalChrClick(const QString& symbol)
{
    // Into the findings at the caret, whichever editor has the focus.
    RichEdtFinding->insertPlainText(symbol);
}

void StudyPanel::CheckBox2Click()
{
    // The two boxes exclude each other: ticking one unticks the other, while unticking one leaves
    // the other as it is.
    if (CheckBox2->isChecked())
        CheckBoxYX->setChecked(false);
}

void StudyPanel::CheckBoxYXClick()
{
    if (CheckBoxYX->isChecked())
        CheckBox2->setChecked(false);
}

void StudyPanel::btnFindingClick()
{
    // Each click opens a new non-modal template window on the findings editor, parented to the
    // editor's top window.
    auto* w = new TFrmQuickTemplate(m_db, QuickTemplates::Kind::Finding, m_prompter, RichEdtFinding,
                                    RichEdtFinding->window());
    w->show();
}

void StudyPanel::btnDiagClick()
{
    // The same as btnFindingClick, but for the diagnosis editor.
    auto* w = new TFrmQuickTemplate(m_db, QuickTemplates::Kind::Diagnosis, m_prompter, RichEdtDiag,
                                    RichEdtDiag->window());
    w->show();
}

void StudyPanel::applyEditorFont(const QFont& font)
{
    // Both report editors always share one font.
    RichEdtFinding->setFont(font);
    RichEdtDiag->setFont(font);
}

void StudyPanel::N28Click()
{
    UserPrefs prefs;
    bool ok = false;
    // The dialog starts from the font name and size saved in UserPrefs.
    const QFont start(prefs.editorFontName(), prefs.editorFontSize());
    const QFont chosen =
        QFontDialog::getFont(&ok, start, RichEdtFinding->window(), QStringLiteral("修改字体大小"));
    // Cancelling the dialog leaves the editors and the saved preferences unchanged.
    if (!ok)
        return;
    applyEditorFont(chosen);
    // Both the family and the point size are stored in UserPrefs.
    prefs.setEditorFontName(chosen.family());
    prefs.setEditorFontSize(chosen.pointSize());
}
