/*
 * Builds the settings dialog with one group box per dictionary definition. Each box is placed on a
 * tab named by its page and in a row by its layout row, and holds a read-only grid over the
 * maintenance object's data set, its input editors and the add and delete buttons. An audit tab
 * follows all the dictionary pages. The constructor builds every group first, then opens the data,
 * and only then binds each grid, orders its columns and selects its current row. Grid selection
 * and the data set's current row follow each other through bindGrid and selectCurrentRow.
 */
#include "settings/ui/TFormSysSetup.h"

#include "common/Prompter.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "settings/ui/AuditPage.h"
#include "settings/ui/DictionaryGridModel.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <map>

namespace {

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// assigned in one expression.
template <typename W> W* named(W* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = named(new QPushButton(text, parent), name);
    // Enter in an editor must never press a button it was not meant for.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

} // namespace

TFormSysSetup::TFormSysSetup(TDataModu& data, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_data(data), m_prompter(prompter), m_maintenance(data, prompter)
{
    setObjectName(QStringLiteral("TFormSysSetup"));
    setWindowTitle(QStringLiteral("系统设置"));
    resize(1100, 700);

    RzPageControl = named(new QTabWidget(this), QStringLiteral("RzPageControl"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RzPageControl);

    // m_groups is filled completely before any group is built. bindGrid keeps pointers to its
    // elements, and a later push_back could move them.
    for (const DictionaryDefinition& def : DictionaryDefinition::all()) {
        Group g;
        g.def = &def;
        m_groups.push_back(g);
    }
    // Pages in the order their first list appears; rows of lists within a page.
    std::map<QString, QVBoxLayout*> pages;
    // These maps only answer whether a page or row already exists. Tab order comes from the addTab
    // calls, not from the maps' key order.
    std::map<std::pair<QString, int>, QHBoxLayout*> rows;
    for (Group& g : m_groups) {
        const DictionaryDefinition& def = *g.def;
        if (!pages.count(def.page)) {
            // Object names count from 1 in the order pages are created: the third page made is
            // TabSheet3.
            auto* page = named(new QWidget(RzPageControl),
                               QStringLiteral("TabSheet%1").arg(RzPageControl->count() + 1));
            pages[def.page] = new QVBoxLayout(page);
            RzPageControl->addTab(page, def.page);
        }
        const auto rowKey = std::make_pair(def.page, def.layoutRow);
        if (!rows.count(rowKey)) {
            rows[rowKey] = new QHBoxLayout;
            // Every row gets stretch 1, so the rows of a page share its height equally.
            pages[def.page]->addLayout(rows[rowKey], 1);
        }
        // Stretch is the column count plus one. A list with 3 columns takes 4 parts of the row,
        // while a list beside it with 1 column takes 2.
        rows[rowKey]->addWidget(buildGroup(g), static_cast<int>(def.columns.size()) + 1);
    }

    RzPageControl->addTab(new AuditPage(m_data.db(), m_prompter, RzPageControl),
                          QStringLiteral("审计记录"));

    // If opening throws, the guard shows the error and construction goes on, so every grid is
    // still bound below.
    m_guarded([this] { m_maintenance.openAll(); });
    for (Group& g : m_groups) {
        bindGrid(g);
        applyColumns(g);
        selectCurrentRow(g);
    }
}

TFormSysSetup::~TFormSysSetup() = default;

QWidget* TFormSysSetup::buildGroup(Group& g)
{
    const DictionaryDefinition& def = *g.def;
    // Object names are built from def.name, for example grp plus the name for the box and RzDBGrid
    // plus the name for the grid.
    auto* box = named(new QGroupBox(def.title), QStringLiteral("grp") + def.name);
    auto* v = new QVBoxLayout(box);

    g.grid = named(new QTableView(box), QStringLiteral("RzDBGrid") + def.name);
    g.grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    g.grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing is blocked both here and by the model's flags.
    g.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g.grid->verticalHeader()->setDefaultSectionSize(24);
    g.grid->verticalHeader()->setVisible(false);
    g.grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    g.model = new DictionaryGridModel(def, this);
    g.model->setSourceModel(m_maintenance.dataSet(def.group));
    g.grid->setModel(g.model);
    v->addWidget(g.grid, 1);

    auto* form = new QGridLayout;
    int row = 0;
    for (const DictInput& in : def.inputs) {
        QWidget* editor = nullptr;
        if (in.kind == InputKind::Role) {
            // RzComboBoxJiaoSe holds the combo box of the last Role input built. eventFilter and
            // the doctor name's Enter handler act on that member.
            RzComboBoxJiaoSe = named(new QComboBox(box), in.objectName);
            RzComboBoxJiaoSe->addItems(DictionaryDefinition::doctorRoles());
            // Index -1 starts with no role chosen, so inputTexts yields an empty text for it until
            // the user picks one.
            RzComboBoxJiaoSe->setCurrentIndex(-1);
            RzComboBoxJiaoSe->installEventFilter(this);
            editor = RzComboBoxJiaoSe;
        } else {
            auto* edit = named(new QLineEdit(box), in.objectName);
            if (in.kind == InputKind::Password || in.kind == InputKind::Confirmation) {
                edit->setEchoMode(QLineEdit::Password);
                // Shown as '*', as the department's users know it.
                edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
            }
            editor = edit;
        }
        // g.inputs keeps the order of def.inputs. inputTexts and the doctor handlers depend on
        // that order.
        g.inputs.push_back(editor);
        // An input without a caption leaves column 0 of its form row empty.
        if (!in.caption.isEmpty())
            form->addWidget(new QLabel(in.caption, box), row, 0);
        form->addWidget(editor, row, 1);
        ++row;
    }
    v->addLayout(form);

    auto* buttons = new QHBoxLayout;
    g.add = button(QStringLiteral("增加"), QStringLiteral("btnAdd") + def.name, box);
    g.remove = button(QStringLiteral("删除"), QStringLiteral("btnDelete") + def.name, box);
    buttons->addWidget(g.add);
    buttons->addWidget(g.remove);
    if (def.group == DictGroup::BodyPart) {
        buttons->addWidget(button(QStringLiteral("上移"), QStringLiteral("btnUp"), box));
        buttons->addWidget(button(QStringLiteral("下移"), QStringLiteral("btnDown"), box));
    }
    v->addLayout(buttons);

    const DictGroup which = def.group;
    // For an inert definition the buttons are shown but not connected, so clicking them does
    // nothing.
    if (!def.inert) {
        // The lambdas capture the group kind rather than the Group, and look the group up again on
        // each click.
        connect(g.add, &QPushButton::clicked, this, [this, which] { btnAddClick(which); });
        connect(g.remove, &QPushButton::clicked, this, [this, which] { btnDeleteClick(which); });
    }

    if (which == DictGroup::Doctor) {
        // These casts are unchecked, so the doctor definition must place line edits at inputs 0, 2
        // and 3.
        auto* name = static_cast<QLineEdit*>(g.inputs[0]);
        auto* password = static_cast<QLineEdit*>(g.inputs[2]);
        auto* confirmation = static_cast<QLineEdit*>(g.inputs[3]);
        // Enter moves through a chain: name to role combo, combo to password (in eventFilter),
        // password to confirmation, and confirmation clicks the add button.
        connect(name, &QLineEdit::returnPressed, this, [this] { RzComboBoxJiaoSe->setFocus(); });
        connect(password, &QLineEdit::returnPressed, confirmation,
                [confirmation] { confirmation->setFocus(); });
        QPushButton* add = g.add;
        connect(confirmation, &QLineEdit::returnPressed, add, [add] { add->click(); });
    }
    return box;
}

void TFormSysSetup::bindGrid(Group& g)
{
    DataSet* set = m_maintenance.dataSet(g.def->group);
    Group* self = &g;
    // This direction carries a user's row change in the grid into the data set's current row.
    connect(g.grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, set](const QModelIndex& current) {
                // Moving through departments refills the doctors (the data module's link).
                m_guarded([&] {
                    // An invalid index arrives when the selection is cleared, for example on a
                    // model reset, and is ignored.
                    if (current.isValid())
                        set->setCurrentRow(current.row());
                });
            });
    // This is the reverse direction. selectCurrentRow returns early when the grid is already on
    // that row, which keeps the two connections from feeding each other.
    connect(set, &DataSet::currentRowChanged, this, [this, self] { selectCurrentRow(*self); });
    // A reset can change the source columns, so section order and hidden flags are applied again.
    connect(g.model, &QAbstractItemModel::modelReset, this, [this, self] { applyColumns(*self); });
    if (g.def->group == DictGroup::Department) {
        // clicked fires on every click, including one on the row that is already current, so the
        // doctors are shown again even when the row does not change. The identity proxy keeps the
        // row numbers equal to the data set's.
        connect(g.grid, &QTableView::clicked, this, [this, set](const QModelIndex& index) {
            m_guarded([&] {
                m_maintenance.showDoctorsOfDepartment(
                    set->value(index.row(), QStringLiteral("Department_name")).toString());
            });
        });
    }
}

void TFormSysSetup::applyColumns(Group& g)
{
    QHeaderView* header = g.grid->horizontalHeader();
    int visual = 0;
    // Moves matched sections to the front in definition order. With definition columns A, B and
    // source sections [B, x, A], A moves from visual 2 to 0 giving [A, B, x]. B is then already at
    // 1, and x stays last.
    for (const DictColumn& c : g.def->columns) {
        for (int section = 0; section < g.model->columnCount(); ++section) {
            // column() points into the same def.columns vector, so pointer identity is enough.
            if (g.model->column(section) == &c) {
                header->moveSection(header->visualIndex(section), visual++);
                break;
            }
        }
    }
    for (int section = 0; section < g.model->columnCount(); ++section) {
        const DictColumn* c = g.model->column(section);
        // A source column without a definition column, or with one not marked visible, is hidden.
        g.grid->setColumnHidden(section, !c || !c->visible);
    }
}

void TFormSysSetup::selectCurrentRow(Group& g)
{
    const int row = m_maintenance.dataSet(g.def->group)->currentRow();
    // A data set with no current row (-1), or a row past the model's rows, leaves the grid as it
    // is.
    if (row < 0 || row >= g.model->rowCount())
        return;
    if (g.grid->currentIndex().row() == row)
        return;
    int column = 0;
    // The cursor goes to the first visible column. If every column is hidden, column ends at
    // columnCount and the index built is invalid.
    while (column < g.model->columnCount() && g.grid->isColumnHidden(column))
        ++column;
    g.grid->setCurrentIndex(g.model->index(row, column));
    g.grid->scrollTo(g.grid->currentIndex());
}

TFormSysSetup::Group* TFormSysSetup::group(DictGroup which)
{
    for (Group& g : m_groups)
        if (g.def->group == which)
            return &g;
    return nullptr;
}

QTableView* TFormSysSetup::grid(DictGroup which) const
{
    for (const Group& g : m_groups)
        if (g.def->group == which)
            return g.grid;
    return nullptr;
}

QStringList TFormSysSetup::inputTexts(const Group& g) const
{
    QStringList texts;
    // Editors of other types add nothing, so the list can be shorter than g.inputs.
    for (QWidget* w : g.inputs) {
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            texts << combo->currentText();
    }
    return texts;
}

void TFormSysSetup::btnAddClick(DictGroup which)
{
    m_guarded([&] {
        Group* g = group(which);
        const auto outcome = m_maintenance.add(which, inputTexts(*g));
        if (which == DictGroup::Doctor)
            afterDoctorAdd(*g, outcome);
    });
}

void TFormSysSetup::afterDoctorAdd(Group& g, DictionaryMaintenance::Outcome outcome)
{
    auto* name = static_cast<QLineEdit*>(g.inputs[0]);
    auto* password = static_cast<QLineEdit*>(g.inputs[2]);
    auto* confirmation = static_cast<QLineEdit*>(g.inputs[3]);
    // On success the name and both passwords are cleared. On failure only a mismatched pair is
    // cleared, with focus back on the password, so other failures leave the typed values for
    // correction. The role is never reset.
    if (outcome == DictionaryMaintenance::Outcome::Done) {
        name->clear();
        password->clear();
        confirmation->clear();
    } else if (password->text() != confirmation->text()) {
        password->setFocus();
        password->clear();
        confirmation->clear();
    }
}

void TFormSysSetup::btnDeleteClick(DictGroup which)
{
    m_guarded([&] { m_maintenance.remove(which); });
}

void TFormSysSetup::FormActivate()
{
    // Every fresh visit to the window starts on the first tab.
    RzPageControl->setCurrentIndex(0);
}

void TFormSysSetup::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    FormActivate();
}

bool TFormSysSetup::event(QEvent* e)
{
    if (e->type() == QEvent::WindowDeactivate) {
        // A message box or dialog over this window gives activation back when it closes;
        // that is no new visit of the window.
        QWidget* now = QApplication::activeWindow();
        // Activation moving to no window, or to another dialog such as a message box, sets the
        // flag so the next activation keeps the current tab. Moving to any other window clears it.
        m_keepPage = now == nullptr || (now != this && qobject_cast<QDialog*>(now) != nullptr);
    } else if (e->type() == QEvent::WindowActivate) {
        if (!m_keepPage)
            FormActivate();
        // The flag is used for one activation only.
        m_keepPage = false;
    }
    return QDialog::event(e);
}

bool TFormSysSetup::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == RzComboBoxJiaoSe && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (Group* g = group(DictGroup::Doctor))
                g->inputs[2]->setFocus();
            // Returning true keeps the key from the combo box and the dialog, so Enter does not
            // also act as a dialog button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
