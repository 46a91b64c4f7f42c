/*
 * Carries out the settings window's add and remove for the lists described by
 * DictionaryDefinition, and opens and refreshes their data sets. Add and remove check in a fixed
 * order: the definition's own rules first, then the acting doctor's rights through mayChange.
 * After that, validate turns editor texts into column values, and one transaction writes the
 * change together with its audit entry. reopen then refills the list so it shows the change.
 * Database work runs inside m_guarded, whose false result becomes Outcome::Failed, and user
 * messages go through the shared Prompter.
 */
#include "settings/DictionaryMaintenance.h"

#include "common/GbkText.h"
#include "common/Prompter.h"
#include "data/AuditTrail.h"
#include "data/DataModule.h"
#include "data/DataSet.h"
#include "data/DbError.h"
#include "data/Schema.h"
#include "settings/SetupRights.h"

#include <QLocale>

#include <cmath>
#include <optional>

namespace {

// Amounts above this are typing mistakes, not charges.
constexpr double MaxAmount = 1e9;

// The C locale accepts "12.5" whatever the system locale is, but rejects "12,5". NaN, infinity,
// negative values and values of MaxAmount or more all count as invalid.
bool parseAmount(const QString& text, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text, &ok);
    return ok && std::isfinite(value) && value >= 0 && value < MaxAmount;
}

// An empty editor stores an empty text, never NULL.
QString notNull(const QString& text)
{
    // Only a null string changes; an empty but non-null text passes through as is.
    return text.isNull() ? QStringLiteral("") : text;
}

QString columnTitle(const DictionaryDefinition& def, const QString& column)
{
    // Matched without regard to case. A column that is not listed returns its own name as the
    // title.
    for (const DictColumn& c : def.columns)
        if (c.field.compare(column, Qt::CaseInsensitive) == 0)
            return c.title;
    return column;
}

} // namespace

// These two sets are owned here because the text-label and window definitions name no TDataModu
// member. Their statements are fixed at construction, since those lists have no parent key.
DictionaryMaintenance::DictionaryMaintenance(TDataModu& data, Prompter& prompter)
    : m_data(data), m_prompter(prompter),
      m_textInfo(std::make_unique<DataSet>(data.db(), QStringLiteral("ADOQueryTextInfo"))),
      m_window(std::make_unique<DataSet>(data.db(), QStringLiteral("ADOQueryWindow")))
{
    m_textInfo->setStatement(DictionaryDefinition::of(DictGroup::TextInfo).statement());
    m_window->setStatement(DictionaryDefinition::of(DictGroup::Window).statement());
}

DictionaryMaintenance::~DictionaryMaintenance() = default;

DataSet* DictionaryMaintenance::dataSet(DictGroup group) const
{
    const DictionaryDefinition& def = DictionaryDefinition::of(group);
    // def.dataSet is a pointer to a TDataModu member, applied here to m_data.
    if (def.dataSet)
        return &(m_data.*def.dataSet);
    if (group == DictGroup::TextInfo)
        return m_textInfo.get();
    if (group == DictGroup::Window)
        return m_window.get();
    return nullptr;
}

void DictionaryMaintenance::audit(DictGroup group, const QString& verb, const QString& name) const
{
    const DictionaryDefinition& def = DictionaryDefinition::of(group);
    // Doctor changes are recorded as account changes and everything else as settings changes. The
    // text joins the list title, the verb and the entry's name.
    AuditTrail(m_data.db())
        .record(group == DictGroup::Doctor ? AuditAction::AccountChanged
                                           : AuditAction::SettingsChanged,
                QStringLiteral("系统设置 %1 %2 %3").arg(def.title, verb, name));
}

void DictionaryMaintenance::openWith(DataSet& set, const QString& sql, const QVariantList& values)
{
    // The previous statement and parameters are kept so that a failed open leaves the set as it
    // was. The error is then rethrown to the caller's guard.
    const QString oldSql = set.statement();
    const QVariantList oldValues = set.parameters();
    set.setStatement(sql, values);
    try {
        set.open();
    } catch (...) {
        set.setStatement(oldSql, oldValues);
        throw;
    }
}

void DictionaryMaintenance::setActingDoctor(std::function<QString()> doctorKey, bool adminOnly)
{
    m_actingDoctor = std::move(doctorKey);
    m_adminOnly = adminOnly;
}

bool DictionaryMaintenance::mayChange(DictGroup group, const QVariant& departmentKey) const
{
    // With no acting-doctor callback set, every change is allowed.
    if (!m_actingDoctor)
        return true;
    QString refusal;
    // The rights lookup runs inside the guard. If it fails, the change is refused here with no
    // message of its own.
    if (!m_guarded([&] {
            const QString doctor = m_actingDoctor();
            refusal = SetupRights::refusal(m_data.db(), doctor, m_adminOnly);
            // Doctor accounts get a second check, tied to the department the doctor belongs to.
            if (refusal.isEmpty() && group == DictGroup::Doctor)
                refusal = SetupRights::accountRefusal(m_data.db(), doctor,
                                                      departmentKey.toLongLong(), m_adminOnly);
        }))
        return false;
    if (refusal.isEmpty())
        return true;
    m_prompter.info(refusal, messageCaption());
    return false;
}

QString DictionaryMaintenance::accountText(const QString& name, const QVariant& departmentKey,
                                           const QString& role) const
{
    // The result is the name followed by the department name and the trimmed role, in full-width
    // brackets.
    return QStringLiteral("%1（科室 %2，角色 %3）")
        .arg(name, SetupRights::departmentName(m_data.db(), departmentKey.toLongLong()),
             role.trimmed());
}

QVariant DictionaryMaintenance::parentKey(ParentLink link) const
{
    switch (link) {
    case ParentLink::DiseaseKind:
        // Read from whichever row the master data set is on now; add refuses the entry when the
        // value is invalid or null.
        return m_data.ADOQueryDiseaseKind.field(QStringLiteral("DiseaseKind_key"));
    case ParentLink::Department:
        return m_data.ADOQueryDepartment.field(QStringLiteral("Department_key"));
    case ParentLink::None:
        break;
    }
    return {};
}

void DictionaryMaintenance::openAll()
{
    for (const DictionaryDefinition& def : DictionaryDefinition::all()) {
        // Sub-items and doctors follow the current row of their master list.
        if (def.parent != ParentLink::None)
            continue;
        DataSet* set = dataSet(def.group);
        m_guarded([&] {
            // The filter is set before opening, so the first fill already holds only "US" rows.
            if (def.ultrasoundOnly)
                set->setFilter(QStringLiteral("modality_type"), DictionaryDefinition::modality());
            // Master lists pass an empty parent key, which statementValues does not use when the
            // list has no parent.
            openWith(*set, def.statement(), def.statementValues({}));
        });
    }
    // Leaves Charge on its last row, the newest entry under key ordering.
    m_data.ADOQueryCharge.last();
}

bool DictionaryMaintenance::reopen(DictGroup group)
{
    const DictionaryDefinition& def = DictionaryDefinition::of(group);
    DataSet* set = dataSet(group);
    if (!set)
        return false;
    return m_guarded([&] {
        openWith(*set, def.statement(), def.statementValues(parentKey(def.parent)));
        // The current master row is bound again, so doctors and disease names follow the row
        // selected when this is called.
        if (def.staysOnFirstRow)
            set->first();
        else
            set->last();
    });
}

// Builds an insert's column and value pairs in this order: modality, parent key, then each input
// that fills a column, with the login name right after the first. It returns the first refusal
// (text too long, password rule) and stops there. A non-number amount is stored as 0 and only
// added to notes.
QString DictionaryMaintenance::validate(const DictionaryDefinition& def, const QStringList& inputs,
                                        QStringList& notes, ColumnValues& values) const
{
    const auto checkWidth = [&](const QString& column, const QString& caption,
                                const QString& text) -> QString {
        // Counted in GBK bytes, the strictest measure of the department servers.
        const int width = Schema::columnWidth(def.table, column);
        // A non-positive width skips the check. For a width of 20, ten Chinese characters (20
        // bytes) pass and eleven fail.
        if (width > 0 && GbkText::length(text) > width)
            return QStringLiteral(
                       "“%1”的内容太长：最多 %2 个字节（一个汉字占 2 个字节），请缩短后再增加。")
                .arg(caption)
                .arg(width);
        return {};
    };
    const auto notANumber = [](const QString& caption) {
        return QStringLiteral("“%1”不是有效的金额，已按 0 保存。").arg(caption);
    };

    if (def.storesModality)
        values.emplace_back(QStringLiteral("modality_type"), DictionaryDefinition::modality());
    if (def.parent == ParentLink::DiseaseKind)
        values.emplace_back(QStringLiteral("DiseaseKind_key"), parentKey(def.parent).toLongLong());
    else if (def.parent == ParentLink::Department)
        values.emplace_back(QStringLiteral("Department_key"), parentKey(def.parent).toLongLong());

    for (size_t i = 0; i < def.inputs.size(); ++i) {
        const DictInput& in = def.inputs[i];
        if (in.column.isEmpty())
            continue;
        // A list with one editor names the value by its column; several editors by caption.
        const QString caption = def.inputs.size() == 1 || in.caption.trimmed().isEmpty()
                                    ? columnTitle(def, in.column)
                                    : QString(in.caption).remove(QLatin1Char(' '));
        // A missing index yields an empty string, so fewer texts than editors count as empty
        // entries.
        const QString raw = inputs.value(static_cast<int>(i));
        QVariant value;
        switch (in.kind) {
        case InputKind::Text:
        case InputKind::Role:
            value = notNull(raw.trimmed());
            break;
        case InputKind::Amount: {
            double amount = 0;
            if (parseAmount(raw.trimmed(), amount)) {
                value = notNull(raw.trimmed());
            } else {
                value = QStringLiteral("0");
                notes << notANumber(caption);
            }
            break;
        }
        case InputKind::Price: {
            double amount = 0;
            // An empty price is stored as 0 silently; only a non-number adds a note.
            if (raw.trimmed().isEmpty()) {
                value = 0;
            } else if (parseAmount(raw.trimmed(), amount)) {
                // A price is stored as the parsed number, while an Amount keeps the trimmed text.
                value = amount;
            } else {
                value = 0;
                notes << notANumber(caption);
            }
            break;
        }
        case InputKind::Password: {
            QString refusal;
            const std::optional<QString> stored = m_data.passwords().toStore(raw, &refusal);
            // A password the store rejects refuses the whole entry with the returned reason.
            if (!stored)
                return refusal;
            value = *stored;
            break;
        }
        case InputKind::Confirmation:
            // The confirmation skips both the width check and storage.
            continue;
        }
        // Prices are numbers and passwords are stored in transformed form, so only the other kinds
        // are measured against the column width.
        if (in.kind != InputKind::Price && in.kind != InputKind::Password) {
            const QString tooLong = checkWidth(in.column, caption, value.toString());
            if (!tooLong.isEmpty())
                return tooLong;
        }
        values.emplace_back(in.column, value);
        // The login column gets the same value, checked against its own width.
        if (i == 0 && !def.accountColumn.isEmpty()) {
            const QString tooLong = checkWidth(
                def.accountColumn, columnTitle(def, def.accountColumn), value.toString());
            if (!tooLong.isEmpty())
                return tooLong;
            values.emplace_back(def.accountColumn, value);
        }
    }
    return {};
}

DictionaryMaintenance::Outcome DictionaryMaintenance::add(DictGroup group,
                                                          const QStringList& inputs)
{
    const DictionaryDefinition& def = DictionaryDefinition::of(group);
    // Inert lists return before any message or database access.
    if (def.inert)
        return Outcome::Nothing;
    const QString caption = messageCaption();
    // A name of blanks only is as empty as no name.
    if (!def.emptyMessage.isEmpty() && inputs.value(0).trimmed().isEmpty()) {
        m_prompter.info(def.emptyMessage, caption);
        return Outcome::Refused;
    }
    for (size_t i = 0; i < def.inputs.size(); ++i) {
        if (def.inputs[i].kind != InputKind::Confirmation)
            continue;
        // Each confirmation is compared with the input just before it, which for the doctor is the
        // password.
        if (inputs.value(static_cast<int>(i)) != inputs.value(static_cast<int>(i) - 1)) {
            m_prompter.info(mismatchMessage(), caption);
            return Outcome::Refused;
        }
    }
    // An entry without its master row could never be shown again.
    if (def.parent != ParentLink::None) {
        const QVariant key = parentKey(def.parent);
        if (!key.isValid() || key.isNull()) {
            m_prompter.info(def.parent == ParentLink::Department
                                ? QStringLiteral("请先选中一个科室，再增加医生。")
                                : QStringLiteral("请先选中一个病种分类，再增加分项。"),
                            caption);
            return Outcome::Refused;
        }
    }
    // Rights are checked only after the local checks pass, so a plainly bad entry never reaches
    // the database.
    if (!mayChange(group, parentKey(def.parent)))
        return Outcome::Refused;
    QStringList notes;
    ColumnValues values;
    const QString refusal = validate(def, inputs, notes, values);
    if (!refusal.isEmpty()) {
        m_prompter.info(refusal, caption);
        return Outcome::Refused;
    }
    // The insert and its audit entry run in the same inTransaction call.
    if (!m_guarded([&] {
            const Database& db = m_data.db();
            db.inTransaction([&] {
                db.insertRow(def.table, def.keyColumn, values);
                QString name = inputs.value(0).trimmed();
                // A doctor's audit entry names the department and the role, the role taken from
                // the validated values.
                if (group == DictGroup::Doctor) {
                    QString role;
                    for (const auto& [column, value] : values)
                        if (column.compare(QLatin1String("doctor_rights"), Qt::CaseInsensitive) ==
                            0)
                            role = value.toString();
                    name = accountText(name, parentKey(def.parent), role);
                }
                audit(group, QStringLiteral("增加"), name);
            });
        }))
        return Outcome::Failed;
    // The list is refilled before the notes are shown, so the new row is visible while they are
    // read.
    reopen(group);
    for (const QString& note : notes)
        m_prompter.info(note, caption);
    return Outcome::Done;
}

DictionaryMaintenance::Outcome DictionaryMaintenance::remove(DictGroup group)
{
    const DictionaryDefinition& def = DictionaryDefinition::of(group);
    DataSet* set = dataSet(group);
    // With no current row there is nothing to delete.
    if (def.inert || !set || set->currentRow() < 0)
        return Outcome::Nothing;
    const qint64 key = set->field(def.keyColumn).toLongLong();
    // The name for the audit entry: the first input's column from the current row, or the key when
    // that input fills no column.
    QString name = def.inputs.empty() || def.inputs.front().column.isEmpty()
                       ? QString::number(key)
                       : set->field(def.inputs.front().column).toString();
    const QVariant department =
        group == DictGroup::Doctor ? set->field(QStringLiteral("Department_key")) : QVariant();
    if (!mayChange(group, department))
        return Outcome::Refused;
    // The audit text is resolved before the question is asked.
    if (group == DictGroup::Doctor) {
        if (!m_guarded([&] {
                name = accountText(name, department,
                                   set->field(QStringLiteral("doctor_rights")).toString());
            }))
            return Outcome::Failed;
    }
    if (!m_prompter.show(def.deleteQuestion, messageCaption(), Prompter::Icon::Question,
                         Prompter::Buttons::OkCancelSafe)) {
        // The list is refilled on cancel as well.
        reopen(group);
        return Outcome::Cancelled;
    }
    Outcome outcome = Outcome::Done;
    // Entries other entries belong to: a disease kind with its names, a department with its
    // doctors (who would vanish from every login list).
    struct Children
    {
        QString table;
        QString column;
    };
    std::optional<Children> children;
    if (group == DictGroup::DiseaseKind)
        children = Children{QStringLiteral("DD_DiseaseName"), QStringLiteral("DiseaseKind_key")};
    else if (group == DictGroup::Department)
        children = Children{QStringLiteral("DD_Doctor"), QStringLiteral("Department_key")};
    // Only disease kinds and departments have child rows, and both are checked the same way.
    if (children) {
        const QString countChildren = QStringLiteral("select count(*) from ") + children->table +
                                      QStringLiteral(" where ") + children->column +
                                      QStringLiteral(" = ?");
        bool hasChildren = false;
        // Counting first gives a message without touching the row.
        if (!m_guarded([&] { hasChildren = m_data.db().scalar(countChildren, {key}).toInt() > 0; }))
            return Outcome::Failed;
        if (hasChildren) {
            m_prompter.info(hasChildrenMessage(), messageCaption());
            return Outcome::Refused;
        }
        // The condition is repeated in the statement: another station may have added a
        // sub-item since the check.
        int deleted = 0;
        if (!m_guarded([&] {
                m_data.db().inTransaction([&] {
                    deleted = m_data.db().execute(
                        QStringLiteral("delete from ") + def.table + QStringLiteral(" where ") +
                            def.keyColumn + QStringLiteral(" = ? and not exists (select 1 from ") +
                            children->table + QStringLiteral(" where ") + children->column +
                            QStringLiteral(" = ?)"),
                        {key, key});
                    if (deleted > 0)
                        audit(group, QStringLiteral("删除"), name);
                });
                // When nothing was deleted, counting again tells a newly added child apart from a
                // row that was already gone. A row that was already gone ends as Done with no
                // audit entry.
                hasChildren = deleted == 0 && m_data.db().scalar(countChildren, {key}).toInt() > 0;
            }))
            outcome = Outcome::Failed;
        if (hasChildren) {
            m_prompter.info(hasChildrenMessage(), messageCaption());
            return Outcome::Refused;
        }
    } else if (!m_guarded([&] {
                   m_data.db().inTransaction([&] {
                       if (m_data.db().execute(QStringLiteral("delete from ") + def.table +
                                                   QStringLiteral(" where ") + def.keyColumn +
                                                   QStringLiteral(" = ?"),
                                               {key}) > 0)
                           audit(group, QStringLiteral("删除"), name);
                   });
               })) {
        outcome = Outcome::Failed;
    }
    // Reached after deletion, failure or a row that was already gone, so the list matches the
    // database again.
    reopen(group);
    return outcome;
}

// Fills the shared doctor set by department name through a join, bypassing the definition's
// statement and its Department_key binding.
bool DictionaryMaintenance::showDoctorsOfDepartment(const QString& departmentName)
{
    return m_guarded([&] {
        openWith(
            m_data.ADOQueryDoctor,
            QStringLiteral("select DD_Doctor.* from DD_Doctor, DD_Department "
                           "where DD_Doctor.Department_key = DD_Department.Department_key "
                           "and DD_Department.Department_name = ? order by DD_Doctor.doctor_key"),
            {departmentName});
    });
}
