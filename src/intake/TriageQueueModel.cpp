/*
 * Shows the triage DataSet as a read-only table with the nine fields, titles and widths of
 * columns(). The data set's reset signals are forwarded to this model's own, so a view refetches
 * rows whenever the data set reloads. Each data() call reads the value by row and field name
 * straight from the data set.
 */
#include "intake/TriageQueueModel.h"

#include "data/DataSet.h"
#include "data/Database.h"

#include <QDateTime>

const QVector<TriageQueueModel::Column>& TriageQueueModel::columns()
{
    static const QVector<Column> c{
        {QStringLiteral("login_dttm"), QStringLiteral("登记时间"), 130},
        {QStringLiteral("patient_name"), QStringLiteral("病人姓名"), 80},
        {QStringLiteral("patient_sex"), QStringLiteral("性别"), 44},
        {QStringLiteral("patient_studyage"), QStringLiteral("年龄"), 52},
        {QStringLiteral("patient_type"), QStringLiteral("类型"), 52},
        {QStringLiteral("study_bodypart"), QStringLiteral("检查部位"), 150},
        {QStringLiteral("study_charge"), QStringLiteral("收费"), 56},
        {QStringLiteral("login_guid"), QStringLiteral("序号"), 96},
        {QStringLiteral("login_state"), QStringLiteral("状态"), 48}};
    return c;
}

TriageQueueModel::TriageQueueModel(DataSet& queue, QObject* parent)
    : QAbstractTableModel(parent), m_queue(queue)
{
    connect(&m_queue, &QAbstractItemModel::modelAboutToBeReset, this,
            &TriageQueueModel::beginResetModel);
    connect(&m_queue, &QAbstractItemModel::modelReset, this, &TriageQueueModel::endResetModel);
}

int TriageQueueModel::rowCount(const QModelIndex& parent) const
{
    // A closed data set shows no rows.
    return parent.isValid() || !m_queue.isOpen() ? 0 : m_queue.recordCount();
}

int TriageQueueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns().size());
}

// 0, 2 and -1 are Triage's Waiting, TakenState and SentBackState; a null state shows empty, and
// any other value shows its number.
QString TriageQueueModel::stateText(const QVariant& state)
{
    if (state.isNull())
        return {};
    switch (state.toInt()) {
    case 0:
        return QStringLiteral("待诊");
    case 2:
        return QStringLiteral("已分诊");
    case -1:
        return QStringLiteral("退回");
    default:
        return state.toString();
    }
}

QVariant TriageQueueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columns().size())
        return {};
    const QString& field = columns().at(index.column()).field;
    // Alignment is answered before the display-role check, for the charge and state columns only.
    if (role == Qt::TextAlignmentRole &&
        (field == QLatin1String("study_charge") || field == QLatin1String("login_state")))
        return QVariant(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    const QVariant v = m_queue.value(index.row(), field);
    // Mapped before the null check, so stateText decides how a null state shows.
    if (field == QLatin1String("login_state"))
        return stateText(v);
    if (v.isNull())
        return QString();
    if (field == QLatin1String("login_dttm")) {
        const QDateTime t = Database::toDateTime(v);
        // Shows minutes only; a value toDateTime cannot read is shown raw.
        return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : v.toString();
    }
    if (field == QLatin1String("study_charge"))
        return QString::number(v.toDouble(), 'g', 12);
    return v.toString();
}

QVariant TriageQueueModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < columns().size())
        return columns().at(section).title;
    return QAbstractTableModel::headerData(section, o, role);
}
