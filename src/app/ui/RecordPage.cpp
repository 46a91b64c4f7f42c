/*
 * Builds and drives the record page: a group bar of list commands, a status line, a hidden
 * custom-query panel and a grid of studies over the shared ADOQueryCommon data set. Commands and
 * searches become StudyListQueries statements that replace that data set's query. Most are read at
 * once under a wait cursor; very long custom lists are read in the background under a busy cursor.
 * The status text then counts the rows. Clicking or moving onto a row asks StudyPanel to leave the
 * current study and show that row's study, and the grid selection follows whichever study
 * StudyPanel reports shown. Column moves and widths are written to Configer and read back from it.
 */
#include "app/ui/RecordPage.h"

#include "app/PatientListModel.h"
#include "app/ui/GroupBar.h"
#include "app/ui/StudyPanel.h"
#include "app/ui/TFormItemSetup.h"
#include "common/Configer.h"
#include "common/Prompter.h"
#include "common/ui/WidgetHelpers.h"
#include "data/DataModule.h"
#include "data/DictionaryLists.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Paints the report-state column red for studies still to be diagnosed. The column is
// found by its position in the grid, as the stored index counts positions.
class StateDelegate : public QStyledItemDelegate
{
public:
    // The delegate holds a reference to the page's column index, so a changed index takes effect
    // at the next paint without a new delegate. That int must outlive the delegate.
    StateDelegate(PatientListModel& model, QHeaderView& header, const int& stateIndex,
                  QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_header(header), m_stateIndex(stateIndex)
    {
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        // visualIndex maps the model column to its on-screen position, so the red cell follows the
        // state column wherever it is dragged.
        if (m_header.visualIndex(index.column()) == m_stateIndex &&
            m_model.toBeDiagnosed(index.row())) {
            painter->fillRect(option.rect, QColor(Qt::red));
            QStyleOptionViewItem o = option;
            o.palette.setColor(QPalette::Text, Qt::white);
            o.palette.setColor(QPalette::HighlightedText, Qt::white);
            // The selected state is dropped, so a highlighted row's state cell stays red with
            // white text instead of the highlight colour.
            o.state &= ~QStyle::State_Selected;
            QStyledItemDelegate::paint(painter, o, index);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    PatientListModel& m_model;
    QHeaderView& m_header;
    const int& m_stateIndex;
};

// The combo starts with no item chosen, so its text is empty and adds no condition to the custom
// query.
QComboBox* editableCombo(const char* name, QWidget* parent, const QStringList& items = {})
{
    auto* c = WidgetHelpers::combo(name, parent, items);
    c->setCurrentIndex(-1);
    return c;
}

} // namespace

using WidgetHelpers::named;

RecordPage::RecordPage(TDataModu& data, Configer& settings, Prompter& prompter, StudyPanel& study,
                       const DictionaryLists& lists, Hooks hooks, QWidget* page)
    : QObject(page), m_data(data), m_settings(settings), m_prompter(prompter), m_study(study),
      m_lists(lists), m_hooks(std::move(hooks)), m_page(page)
{
    // build runs first: the connections and the event filter below use widgets it creates.
    build();
    // A study registered or deleted changes the list under the status text: its count
    // follows.
    auto recount = [this] {
        // Only a status that is showing is rewritten. After a cleared or failed list m_statusLabel
        // is empty and the memo stays as it is.
        if (!m_statusLabel.isEmpty() && m_data.ADOQueryCommon.isOpen())
            writeStatus(m_statusLabel);
    };
    connect(&m_data.ADOQueryCommon, &DataSet::opened, this, recount);
    connect(&m_data.ADOQueryCommon, &DataSet::currentRowChanged, this, recount);
    // loadEnded finishes the background reads started by openLongList.
    connect(&m_data.ADOQueryCommon, &DataSet::loadEnded, this, &RecordPage::longListEnded);
    m_page->installEventFilter(this);
    connect(&m_study, &StudyPanel::studyShown, this, &RecordPage::markShown);
}

RecordPage::~RecordPage()
{
    // The window is going: a list still being read is not wanted any more.
    const bool loading = !m_loadingLabel.isEmpty();
    m_loadingLabel.clear();
    if (loading)
        m_data.ADOQueryCommon.cancelLoad();
    // A pending busy cursor is restored; otherwise the application would keep it after the page is
    // gone.
    setBusy(false);
}

bool RecordPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RzDBGridPatientList && event->type() == QEvent::KeyPress) {
        // The view moves its current row while it handles the key: look once it has.
        QTimer::singleShot(0, this, [this] {
            const int row = RzDBGridPatientList->currentIndex().row();
            if (row >= 0 && keyAt(row) != m_study.current().CurrentStudyKey)
                RzDBGridPatientListCellClick(row);
        });
    }
    // Leaving the page drops a list still being read; a minimised window keeps reading.
    if (watched == m_page && event->type() == QEvent::Hide && !event->spontaneous() &&
        !m_loadingLabel.isEmpty())
        m_data.ADOQueryCommon.cancelLoad();
    // The filter never consumes an event: each one still reaches its target.
    return QObject::eventFilter(watched, event);
}

QAction* RecordPage::action(const QString& name) const
{
    return m_page->findChild<QAction*>(name);
}

void RecordPage::build()
{
    auto* root = new QHBoxLayout(m_page);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Commands of the group bar.
    auto makeAction = [this](const char* name, const QString& caption) {
        // Actions are parented to m_page, so action() can find them by object name.
        auto* a = new QAction(caption, m_page);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    struct ListAction
    {
        const char* name;
        const char16_t* caption;
        Command command;
    };
    const ListAction machine[] = {
        {"ActionQueryTodayMachine", u"当日病人(本机器)", Command::TodayMachine},
        {"ActionQueryYesterdayMachine", u"昨日病人(本机器)", Command::YesterdayMachine},
        {"ActionQueryThreeDayMachine", u"最近三日病人(本机器)", Command::ThreeDayMachine},
        {"ActionQuery100Machine", u"最新100位病人(本机)", Command::HundredMachine},
    };
    const ListAction all[] = {
        {"ActionQueryToday", u"当日病人（全科）", Command::Today},
        {"ActionQueryYesterday", u"昨日病人（全科）", Command::Yesterday},
        {"ActionQueryThreeDay", u"最近三日的病人（全科）", Command::ThreeDay},
        {"ActionQuery100", u"最新100位病人（全科）", Command::Hundred},
    };
    auto listActions = [&](const auto& table) {
        QList<QAction*> l;
        for (const ListAction& la : table) {
            QAction* a = makeAction(la.name, QString::fromUtf16(la.caption));
            const Command c = la.command;
            // The command is captured by value, so each action runs its own list.
            connect(a, &QAction::triggered, this, [this, c] { runCommand(c); });
            l << a;
        }
        return l;
    };
    QAction* sysSetup = makeAction("ActionSysSetup", QStringLiteral("系统设置..."));
    connect(sysSetup, &QAction::triggered, this, [this] {
        if (m_hooks.openSysSetup)
            m_hooks.openSysSetup();
    });
    QAction* itemSetup = makeAction("ActionItemSetup", QStringLiteral("栏目设置..."));
    connect(itemSetup, &QAction::triggered, this, &RecordPage::ActionItemSetupExecute);
    QAction* custom = makeAction("ActionQueryCustom", QStringLiteral("自定义查询"));
    connect(custom, &QAction::triggered, this, &RecordPage::ActionQueryCustomExecute);
    QAction* last = makeAction("ActionQueryLastPatient", QStringLiteral("最近1位病人"));
    connect(last, &QAction::triggered, this, [this] { runCommand(Command::LastPatient); });
    QAction* favourites = makeAction("ActionSearchFavorite", QStringLiteral("查询收藏"));
    connect(favourites, &QAction::triggered, this, [this] { runCommand(Command::Favorites); });
    QAction* setFav = makeAction("ActionSetFavorite", QStringLiteral("设置为收藏病历"));
    connect(setFav, &QAction::triggered, this, &RecordPage::ActionSetFavoriteExecute);
    QAction* unsetFav = makeAction("ActionSetNOFavorite", QStringLiteral("取消为收藏病历"));
    connect(unsetFav, &QAction::triggered, this, &RecordPage::ActionSetNOFavoriteExecute);

    m_groups = new GroupBar(m_page);
    m_groups->setFixedWidth(190);
    m_groups->addGroup(QStringLiteral("RzGroupSetup"), QStringLiteral("设置"),
                       {sysSetup, itemSetup});
    m_groups->addGroup(QStringLiteral("RzGroupQuery"), QStringLiteral("查询"),
                       listActions(machine));
    QList<QAction*> allItems = listActions(all);
    allItems << custom;
    // The all-departments group has no caption; GroupBar shows a blank header for it.
    m_groups->addGroup(QStringLiteral("RzGroupAll"), QString(), allItems);
    m_groups->addGroup(QStringLiteral("RzGroupFavorite"), QStringLiteral("我的收藏夹"), {});
    // Only the favourites header runs a command; the other headers just fold their items.
    connect(m_groups, &GroupBar::headerPressed, this, [this](const QString& name) {
        if (name == QLatin1String("RzGroupFavorite"))
            runCommand(Command::Favorites);
    });
    root->addWidget(m_groups);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(4, 4, 4, 4);
    right->setSpacing(4);
    StatusMemo = named(new QPlainTextEdit(m_page), "StatusMemo");
    StatusMemo->setReadOnly(true);
    // Two text lines plus 12 pixels of frame: writeStatus begins with a blank line, so the count
    // appears on the second line.
    StatusMemo->setFixedHeight(StatusMemo->fontMetrics().lineSpacing() * 2 + 12);
    StatusMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right->addWidget(StatusMemo);

    buildCustomQuery();
    right->addWidget(PanelCustomQuery);

    RzDBGridPatientList = named(new QTableView(m_page), "RzDBGridPatientList");
    // The model reads ADOQueryCommon directly, so the grid shows whatever statement is open there.
    m_model = new PatientListModel(m_data.ADOQueryCommon, this);
    RzDBGridPatientList->setModel(m_model);
    RzDBGridPatientList->setToolTip(QStringLiteral("双击后，即可查看详细信息"));
    RzDBGridPatientList->setSelectionBehavior(QAbstractItemView::SelectRows);
    RzDBGridPatientList->setSelectionMode(QAbstractItemView::SingleSelection);
    RzDBGridPatientList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RzDBGridPatientList->verticalHeader()->setDefaultSectionSize(24);
    // Rows of one height: a list of many thousand studies is laid out without asking each.
    RzDBGridPatientList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    RzDBGridPatientList->verticalHeader()->hide();
    RzDBGridPatientList->setAlternatingRowColors(true);
    QHeaderView* header = RzDBGridPatientList->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    // The index is passed by reference, so later changes to m_stateColumnIndex reach the delegate.
    RzDBGridPatientList->setItemDelegate(
        new StateDelegate(*m_model, *header, m_stateColumnIndex, this));
    // A designed width of 0 or less falls back to 64 pixels; stored settings are applied later by
    // applyColumnSettings.
    for (int c = 0; c < PatientListModel::columns().size(); ++c)
        header->resizeSection(c, PatientListModel::columns().at(c).width > 0
                                     ? PatientListModel::columns().at(c).width
                                     : 64);
    connect(header, &QHeaderView::sectionClicked, this, &RecordPage::RzDBGridPatientListTitleClick);
    connect(header, &QHeaderView::sectionMoved, this, &RecordPage::RzDBGridPatientListColumnMoved);
    connect(RzDBGridPatientList, &QTableView::clicked, this,
            [this](const QModelIndex& i) { RzDBGridPatientListCellClick(i.row()); });
    connect(RzDBGridPatientList, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { RzDBGridPatientListDblClick(i.row()); });
    // A row reached with the keyboard (arrows, Ctrl+End) becomes the current study as a click
    // does; otherwise the highlight and the study that 删除 or 保存 act on part ways.
    RzDBGridPatientList->installEventFilter(this);
    // The selection follows the current study.
    connect(&m_data.ADOQueryCommon, &DataSet::currentRowChanged, this, [this](int row) {
        // A negative row (no current study) leaves the selection as it was.
        if (row >= 0)
            RzDBGridPatientList->selectRow(row);
    });
    // A model reset clears the view's selection, so the data set's current row is selected again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_data.ADOQueryCommon.currentRow() >= 0)
            RzDBGridPatientList->selectRow(m_data.ADOQueryCommon.currentRow());
    });

    PopupMenuGrid = new QMenu(RzDBGridPatientList);
    mnuitmFavorite = PopupMenuGrid->addAction(QStringLiteral("置为收藏病历"));
    mnuitmFavorite->setObjectName(QStringLiteral("mnuitmFavorite"));
    connect(mnuitmFavorite, &QAction::triggered, this, &RecordPage::ActionSetFavoriteExecute);
    mnuitmNoFavorite = PopupMenuGrid->addAction(QStringLiteral("取消收藏病例"));
    mnuitmNoFavorite->setObjectName(QStringLiteral("mnuitmNoFavorite"));
    connect(mnuitmNoFavorite, &QAction::triggered, this, &RecordPage::ActionSetNOFavoriteExecute);
    // The menu starts by offering to set a favourite; runCommand switches it for the favourites
    // list.
    SetFavouriteMenu(true);
    RzDBGridPatientList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RzDBGridPatientList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) {
                // The request gives a position in viewport coordinates, so it is mapped from the
                // viewport.
                PopupMenuGrid->popup(RzDBGridPatientList->viewport()->mapToGlobal(p));
            });
    right->addWidget(RzDBGridPatientList, 1);

    LabelInfo = named(new QLabel(m_page), "LabelInfo");
    LabelInfo->setStyleSheet(QStringLiteral("color:#800000; font-size:14px; padding:2px;"));
    right->addWidget(LabelInfo);
    // StudyPanel writes its study summary into this label.
    m_study.setSummaryLabel(LabelInfo);
    root->addLayout(right, 1);
}

void RecordPage::buildCustomQuery()
{
    PanelCustomQuery = named(new QWidget(m_page), "PanelCustomQuery");
    PanelCustomQuery->setAttribute(Qt::WA_StyledBackground);
    PanelCustomQuery->setStyleSheet(
        QStringLiteral("#PanelCustomQuery { background:#f3f6f9; border:1px solid #c8d3dc; }"));
    auto* g = new QGridLayout(PanelCustomQuery);
    g->setContentsMargins(8, 6, 8, 6);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(4);
    DateTimePickerBeginDate =
        named(new QDateEdit(QDate::currentDate(), PanelCustomQuery), "DateTimePickerBeginDate");
    DateTimePickerEndDate =
        named(new QDateEdit(QDate::currentDate(), PanelCustomQuery), "DateTimePickerEndDate");
    for (QDateEdit* d : {DateTimePickerBeginDate, DateTimePickerEndDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    CheckBoxNoLimitDate =
        named(new QCheckBox(QStringLiteral("不限时间"), PanelCustomQuery), "CheckBoxNoLimitDate");
    ComboBoxYXBJ2 = named(new QComboBox(PanelCustomQuery), "ComboBoxYXBJ2");
    ComboBoxYXBJ2->addItems(
        {QStringLiteral("所有"), QStringLiteral("阳性"), QStringLiteral("阴性")});
    ComboBoxYXBJ2->setCurrentIndex(-1);
    EditFileNo = named(new QLineEdit(PanelCustomQuery), "EditFileNo");
    EditName2 = named(new QLineEdit(PanelCustomQuery), "EditName2");
    ComboBoxSex = editableCombo("ComboBoxSex", PanelCustomQuery,
                                {QStringLiteral("男"), QStringLiteral("女")});
    ComboBoxPatientSource = editableCombo("ComboBoxPatientSource", PanelCustomQuery,
                                          {QStringLiteral("门诊"), QStringLiteral("住院")});
    EditCheckNo = named(new QLineEdit(PanelCustomQuery), "EditCheckNo");
    ComboBoxCheckItem = editableCombo("ComboBoxCheckItem", PanelCustomQuery);
    ComboBoxCheckOffice = editableCombo("ComboBoxCheckOffice", PanelCustomQuery);
    ComBoDepartment_Ser = editableCombo("ComBoDepartment_Ser", PanelCustomQuery);
    ComboBoxCheckDoctor2 = editableCombo("ComboBoxCheckDoctor2", PanelCustomQuery);
    ComboBoxCheckDevice2 = editableCombo("ComboBoxCheckDevice2", PanelCustomQuery);
    CheckBox1 =
        named(new QCheckBox(QStringLiteral("结果最多为100条"), PanelCustomQuery), "CheckBox1");
    CheckBox1->setChecked(true);
    btnSearch = named(new QPushButton(QStringLiteral("查询"), PanelCustomQuery), "btnSearch");

    auto label = [this](const QString& t) {
        auto* l = new QLabel(t, PanelCustomQuery);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    const struct
    {
        const char16_t* label;
        QWidget* w;
    } cells[] = {
        {u"开始时间：", DateTimePickerBeginDate},
        {u"结束时间：", DateTimePickerEndDate},
        {nullptr, CheckBoxNoLimitDate},
        {u"阳性标记：", ComboBoxYXBJ2},
        {u"档案号：", EditFileNo},
        {u"姓名：", EditName2},
        {u"性别：", ComboBoxSex},
        {u"病人来源：", ComboBoxPatientSource},
        {u"检查号：", EditCheckNo},
        {u"检查项目：", ComboBoxCheckItem},
        {u"检查科室：", ComboBoxCheckOffice},
        {u"送检医师：", ComBoDepartment_Ser},
        {u"诊断医师：", ComboBoxCheckDoctor2},
        {u"设备：", ComboBoxCheckDevice2},
        {nullptr, CheckBox1},
        {nullptr, btnSearch},
    };
    constexpr int PerRow = 4;
    int i = 0;
    // The cells are laid out four per row, each in two grid columns (label, widget); a null label
    // leaves the label column empty. Cell 6 (性别) goes to row 1, columns 4 and 5; btnSearch, cell
    // 15, goes to row 3, column 7.
    for (const auto& c : cells) {
        const int row = i / PerRow;
        const int col = (i % PerRow) * 2;
        if (c.label)
            g->addWidget(label(QString::fromUtf16(c.label)), row, col);
        g->addWidget(c.w, row, col + 1);
        ++i;
    }
    // Only the widget columns 1, 3, 5 and 7 stretch; the labels keep their natural width.
    for (int c = 1; c < PerRow * 2; c += 2)
        g->setColumnStretch(c, 1);
    connect(btnSearch, &QPushButton::clicked, this, &RecordPage::btnSearchClick);
    connect(ComboBoxCheckOffice, &QComboBox::currentTextChanged, this,
            &RecordPage::ComboBoxCheckOfficeChange);
    // The panel stays hidden until ActionQueryCustomExecute shows it.
    PanelCustomQuery->hide();
}

void RecordPage::fillCriteriaLists()
{
    using WidgetHelpers::fillItems;
    // ComBoDepartment_Ser is not filled here; ComboBoxCheckOfficeChange fills it from the
    // department chosen.
    fillItems(ComboBoxCheckItem, m_lists.bodyParts());
    fillItems(ComboBoxCheckOffice, m_lists.departments());
    fillItems(ComboBoxCheckDoctor2, m_lists.transcribers());
    fillItems(ComboBoxCheckDevice2, m_lists.devices());
}

void RecordPage::SetFavouriteMenu(bool on)
{
    mnuitmFavorite->setVisible(on);
    mnuitmNoFavorite->setVisible(!on);
}

void RecordPage::writeStatus(const QString& label)
{
    m_statusLabel = label;
    const int n = m_data.ADOQueryCommon.recordCount();
    // A negative record count shows as 0.
    StatusMemo->setPlainText(QStringLiteral(" \n共【") + QString::number(n > 0 ? n : 0) +
                             QStringLiteral("】条记录---") + label);
}

void RecordPage::openStatement(const StudyListQueries::Statement& statement)
{
    // A long list (不限时间 over years of studies) takes a moment: the pointer says so.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor on every exit, including an exception from open; each override
    // is matched by one restore.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    DataSet& set = m_data.ADOQueryCommon;
    // The old rows are closed before the new statement is set and opened.
    set.close();
    set.setStatement(statement.sql, statement.params);
    set.open();
}

void RecordPage::openLongList(const StudyListQueries::Statement& statement, int rows,
                              const QString& label)
{
    DataSet& set = m_data.ADOQueryCommon;
    set.setStatement(statement.sql, statement.params);
    set.openInBackground();
    // A non-empty m_loadingLabel marks the background read; longListEnded, eventFilter and the
    // destructor all test it.
    m_loadingLabel = label;
    setBusy(true);
    StatusMemo->setPlainText(
        QStringLiteral(" \n正在读取病历列表（共%1条记录），请稍候…").arg(rows));
    // Nothing of the list before stays current while the rows are on their way.
    m_study.ApplySelection();
}

void RecordPage::longListEnded(DataSet::LoadEnd end, const QString& message)
{
    // Ends of reads not started here, or already cancelled by the destructor, are ignored.
    if (m_loadingLabel.isEmpty())
        return;
    const QString label = m_loadingLabel;
    m_loadingLabel.clear();
    setBusy(false);
    switch (end) {
    case DataSet::LoadEnd::Taken:
        writeStatus(label);
        m_study.ApplySelection();
        break;
    case DataSet::LoadEnd::Failed:
        StatusMemo->clear();
        m_prompter.show(message, QStringLiteral("错误提示"), Prompter::Icon::Error);
        break;
    case DataSet::LoadEnd::Dropped: // what came instead writes its own status
        StatusMemo->clear();
        break;
    }
}

void RecordPage::setBusy(bool busy)
{
    // Repeated calls do nothing, so each BusyCursor override gets exactly one restore.
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The busy pointer, not the wait pointer: the window stays usable meanwhile.
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void RecordPage::runCommand(Command command)
{
    // The favourites menu offers 取消收藏 only over the favourites list.
    if (command == Command::Favorites)
        SetFavouriteMenu(false);
    else if (!StudyListQueries::isNavigation(command))
        SetFavouriteMenu(true);
    // Previous and next count from the current study, or, with none (after a delete, or a
    // step past either end), from where the list stood; without either there is nowhere to go.
    // Positions are counted in half steps: 2k is the study k, 2k+1 lies between k and the next.
    const bool step = command == Command::Previous || command == Command::Next;
    const CurrentStudy& current = m_study.current();
    std::optional<qint64> position;
    if (current.CurrentStudyKey > 0)
        position = 2 * current.CurrentStudyKey;
    else if (current.NavigateFrom)
        position = 2 * *current.NavigateFrom + current.NavigateSide;
    if (step && !position)
        return;
    const qint64 key = !step                          ? current.CurrentStudyKey
                       : command == Command::Previous ? (*position + 1) / 2
                                                      : *position / 2;
    // Asked only after the early return, and before the status or the list changes; a refusal
    // leaves both as they were.
    if (!m_study.confirmLeave())
        return;
    // Dated lists go by the server's date, which every station of a department shares.
    const QDateTime now =
        StudyListQueries::isDated(command) ? m_data.db().serverNow() : QDateTime();
    StatusMemo->clear();
    m_statusLabel.clear();
    const QString device = m_hooks.device ? m_hooks.device() : QString();
    openStatement(StudyListQueries(m_data.db().dialect(),
                                   m_settings.isSingle() ? QString() : m_data.db().station())
                      .build(command, now, device, key));
    ShowQueryResult(command);
    // Past the last study the next step back is the last one, past the first the next step
    // forward is the first one; a study registered after the last is the next step forward.
    if (step && m_data.ADOQueryCommon.recordCount() == 0) {
        qint64 past = *position;
        if (past % 2 == 0)
            past += command == Command::Next ? 1 : -1;
        m_study.current().NavigateFrom = past / 2;
        m_study.current().NavigateSide = static_cast<int>(past % 2);
    }
}

void RecordPage::ShowQueryResult(Command command)
{
    const int rows = m_data.ADOQueryCommon.recordCount();
    writeStatus(StudyListQueries::label(command));
    m_study.ApplySelection();
    // Set after the selection, whose editor changes would otherwise enable save again.
    if (command != Command::Favorites) {
        for (QAction* a : {m_hooks.save, m_hooks.cancel, m_hooks.remove})
            if (a)
                a->setEnabled(rows > 0);
    }
    // Told once the form is empty: never over half a patient's texts.
    if (StudyListQueries::isNavigation(command) && rows == 0)
        m_prompter.info(QStringLiteral("没有找到符合条件的记录"));
}

void RecordPage::ActionSetFavoriteExecute()
{
    DataSet& set = m_data.ADOQueryCommon;
    // There is nothing to mark on a closed or empty list; the field is set on the data set's
    // current row.
    if (!set.isOpen() || set.isEmpty())
        return;
    set.setField(QStringLiteral("study_IsFavorite"), 1);
    set.post();
}

void RecordPage::ActionSetNOFavoriteExecute()
{
    DataSet& set = m_data.ADOQueryCommon;
    if (!set.isOpen() || set.isEmpty())
        return;
    set.setField(QStringLiteral("study_IsFavorite"), 0);
    set.post();
    refreshList(); // in the favourites list the study drops out; the screen keeps it
}

void RecordPage::ActionQueryCustomExecute()
{
    PanelCustomQuery->show();
    // Closing the list empties the grid while the criteria are entered.
    m_data.ADOQueryCommon.close();
}

void RecordPage::btnSearchClick()
{
    if (!m_study.confirmLeave())
        return;
    SetFavouriteMenu(true);
    btnSearch->setEnabled(false);
    // A query that fails (the server away for a moment) must not leave 查询 disabled.
    const auto enableAgain = qScopeGuard([this] { btnSearch->setEnabled(true); });
    StatusMemo->clear();
    m_statusLabel.clear();
    StudyListQueries::Criteria c;
    c.noLimitDate = CheckBoxNoLimitDate->isChecked();
    c.begin = DateTimePickerBeginDate->date();
    c.end = DateTimePickerEndDate->date();
    const QString positive = ComboBoxYXBJ2->currentText();
    // Any other text, 所有 or nothing chosen, gives -1: no condition.
    c.positive = positive == QStringLiteral("阳性")   ? 1
                 : positive == QStringLiteral("阴性") ? 0
                                                      : -1;
    c.fileNo = EditFileNo->text();
    c.name = EditName2->text();
    c.sex = ComboBoxSex->currentText();
    c.source = ComboBoxPatientSource->currentText();
    c.checkNo = EditCheckNo->text();
    c.bodyPart = ComboBoxCheckItem->currentText();
    c.department = ComboBoxCheckOffice->currentText();
    c.applicant = ComBoDepartment_Ser->currentText();
    c.diagnostician = ComboBoxCheckDoctor2->currentText();
    c.device = ComboBoxCheckDevice2->currentText();
    c.limit100 = CheckBox1->isChecked();
    // This statement is built without a station name, unlike runCommand's.
    const StudyListQueries queries(m_data.db().dialect());
    const QString label = QStringLiteral("自定义查询");
    if (!c.limit100) {
        // Counting is quick; a list that takes more than a moment to read is read in the
        // background.
        const auto count = queries.customCount(c);
        // A null or non-numeric result gives 0, which passes confirmLongList and is read at once.
        const int n = m_data.db().scalar(count.sql, count.params).toInt();
        if (!confirmLongList(n))
            return;
        // With n = 1500 the list is read at once; with n = 3000 it is read in the background
        // without asking; with n = 8000 the user is asked first.
        constexpr int ReadInBackground = 2000;
        if (n >= ReadInBackground) {
            openLongList(queries.custom(c), n, label);
            return;
        }
    }
    openStatement(queries.custom(c));
    writeStatus(label);
    m_study.ApplySelection();
}

bool RecordPage::confirmLongList(int n)
{
    // Every row is kept in memory: years of a department's studies take long to read and
    // much memory, so such a list is asked for first.
    constexpr int LongList = 5000;
    // Exactly 5000 rows passes without asking.
    if (n <= LongList)
        return true;
    // The user's answer decides: only a yes lists them all.
    return m_prompter.show(
        QStringLiteral("符合条件的记录有 %1 条，全部列出需要较长时间并占用大量内存。\n"
                       "建议加上日期或姓名等条件，或勾选“结果最多为100条”。\n\n仍要全部列出吗？")
            .arg(n),
        QStringLiteral("自定义查询"), Prompter::Icon::Question, Prompter::Buttons::YesNoSafe);
}

void RecordPage::ComboBoxCheckOfficeChange()
{
    // The typed applicant is kept, and signals are blocked so that clearing and refilling the list
    // fire no change handlers.
    const QString keep = ComBoDepartment_Ser->currentText();
    const QSignalBlocker block(ComBoDepartment_Ser);
    ComBoDepartment_Ser->clear();
    ComBoDepartment_Ser->addItems(m_lists.doctorsOf(ComboBoxCheckOffice->currentText()));
    ComBoDepartment_Ser->setEditText(keep);
}

void RecordPage::RzDBGridPatientListCellClick(int row)
{
    // A click means the study of the row clicked, wherever a save on the way (which reads
    // the list again) puts its row.
    const qint64 key = keyAt(row);
    // keyAt gives 0 for a closed list or a row out of range, so such clicks do nothing.
    if (key <= 0)
        return;
    if (key != m_study.current().CurrentStudyKey && !m_study.confirmLeave()) {
        // On refusal the grid reselects the study still on screen instead of the clicked row.
        markShown(m_study.current().CurrentStudyKey);
        return;
    }
    // Clicking the study already shown calls showStudy again without asking confirmLeave.
    m_study.showStudy(key);
}

qint64 RecordPage::keyAt(int row) const
{
    const DataSet& set = m_data.ADOQueryCommon;
    if (!set.isOpen() || row < 0 || row >= set.recordCount())
        return 0;
    return set.value(row, QStringLiteral("study_key")).toLongLong();
}

void RecordPage::markShown(qint64 key)
{
    DataSet& set = m_data.ADOQueryCommon;
    // locate moves the data set's current row, and the grid row is selected to match.
    if (key > 0 && set.isOpen() && set.locate(QStringLiteral("study_key"), key)) {
        RzDBGridPatientList->selectRow(set.currentRow());
        return;
    }
    // Not listed: no row claims to be the study on screen.
    RzDBGridPatientList->clearSelection();
}

void RecordPage::refreshList()
{
    DataSet& set = m_data.ADOQueryCommon;
    // There is no refresh while the list is closed or still being read in the background.
    if (!set.isOpen() || set.isLoading())
        return;
    set.refresh();
    markShown(m_study.current().CurrentStudyKey);
}

void RecordPage::RzDBGridPatientListDblClick(int row)
{
    RzDBGridPatientListCellClick(row);
    if (m_hooks.hideRecordPage)
        m_hooks.hideRecordPage();
}

void RecordPage::RzDBGridPatientListTitleClick(int column)
{
    // After the model's title-click handling the current row is selected again, so the highlight
    // stays on the current study.
    m_model->titleClicked(column);
    if (m_data.ADOQueryCommon.currentRow() >= 0)
        RzDBGridPatientList->selectRow(m_data.ADOQueryCommon.currentRow());
}

void RecordPage::RzDBGridPatientListColumnMoved()
{
    const QHeaderView* header = RzDBGridPatientList->horizontalHeader();
    const auto& cols = PatientListModel::columns();
    for (int c = 0; c < cols.size(); ++c) {
        // Every column's width and visual position is stored each time any section moves.
        m_settings.setColumnWidth(cols.at(c).field, header->sectionSize(c));
        m_settings.setColumnIndex(cols.at(c).field, header->visualIndex(c));
    }
}

void RecordPage::applyColumnSettings()
{
    const auto& cols = PatientListModel::columns();
    for (int c = 0; c < cols.size(); ++c)
        RzDBGridPatientList->setColumnHidden(c, !m_settings.columnVisible(cols.at(c).field));
    // A stored width of 0 (never stored) keeps the designed width, so a column that is
    // switched on can be seen.
    for (int c = 0; c < cols.size(); ++c) {
        const int w = m_settings.columnWidth(cols.at(c).field);
        RzDBGridPatientList->setColumnWidth(
            c, w > 0 ? w : (cols.at(c).width > 0 ? cols.at(c).width : 64));
    }
}

void RecordPage::setColumnVisible(int column, bool visible)
{
    RzDBGridPatientList->setColumnHidden(column, !visible);
    // Switched on, a column opens at its designed width: the width kept for a hidden column
    // is only the grid's default.
    if (visible) {
        const int designed = PatientListModel::columns().at(column).width;
        RzDBGridPatientList->setColumnWidth(column, designed > 0 ? designed : 64);
    }
    RzDBGridPatientList->viewport()->update();
}

void RecordPage::ActionItemSetupExecute()
{
    // The callback lets each switch in the dialog show or hide its column at once.
    TFormItemSetup dialog(
        m_settings, [this](int column, bool visible) { setColumnVisible(column, visible); },
        m_page->window());
    dialog.exec();
}
