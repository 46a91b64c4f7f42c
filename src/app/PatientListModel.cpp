#include "app/PatientListModel.h"

#include "data/DataSet.h"

#include <QDateTime>

const QVector<PatientListModel::Column>& PatientListModel::columns()
{
    static const QVector<Column> all = [] {
        const struct
        {
            const char* field;
            const char16_t* title;
            int width;
        } c[] = {
            {"patient_guid", u"病历号", 110},        {"study_guid", u"超声号", 83},
            {"patient_name", u"病人姓名", 77},       {"patient_sex", u"病人性别", 0},
            {"patient_nation", u"民族", 89},          {"patient_height", u"身高", 67},
            {"patient_weight", u"体重", 66},          {"patient_birthday", u"出生日期", 64},
            {"patient_studyage", u"年龄", 71},        {"patient_identity", u"证件号", 64},
            {"patient_insurance", u"社保号", 64},     {"patient_telephone", u"联系电话", 64},
            {"patient_address", u"联系地址", 100},    {"patient_type", u"病人类型", 64},
            {"patient_state", u"病人状态", 64},       {"study_instance", u"超声实例号", 100},
            {"study_dttm", u"检查时间", 64},          {"study_ordinal", u"检查序号", 84},
            {"study_number1", u"门诊号", 61},         {"study_number2", u"住院号", 77},
            {"study_number3", u"病床号", 79},         {"study_sickregion", u"病区号", 61},
            {"study_sickroom", u"病房号", 61},        {"study_userdef1", u"自定义一", 83},
            {"study_userdef2", u"自定义二", 89},      {"study_surveyinfo", u"随访信息", 64},
            {"study_clinicinfo", u"临床诊断", 172},   {"study_department", u"申请科室", 64},
            {"study_applicant", u"申请医师", 64},     {"study_bodypart", u"检查部位", 231},
            {"study_modalitytype", u"设备类型", 64},  {"study_modalityname", u"设备型号", 64},
            {"study_modalityip", u"主机名称", 64},    {"study_examname", u"检查名称", 207},
            {"study_exammethod", u"检查方法", 245},   {"study_imagequantity", u"影像数量", 64},
            {"study_imagequality", u"影像质量", 64},  {"study_charge", u"收费金额", 64},
            {"study_payment", u"收费状态", 64},       {"study_state", u"检查状态", 64},
            {"report_guid", u"报告号", 126},          {"report_dttm", u"报告时间", 64},
            {"report_finding", u"超声所见", 64},      {"report_diagnosis", u"超声提示", 64},
            {"report_memoinfo", u"其他说明", 64},     {"report_dictator", u"口述医师", 64},
            {"report_transcriber", u"记录医师", 64},  {"report_diagnostician", u"诊断医师", 64},
            {"report_diseasename", u"疾病名称", 199}, {"report_positive", u"阳性病例", 64},
            {"report_audittime", u"审核时间", 64},    {"report_approver", u"审核医师", 64},
            {"report_state", u"报告状态", 64},
        };
        QVector<Column> v;
        for (const auto& x : c)
            v.push_back({QString::fromLatin1(x.field), QString::fromUtf16(x.title), x.width});
        return v;
    }();
    return all;
}

PatientListModel::PatientListModel(DataSet& studies, QObject* parent)
    : QAbstractTableModel(parent), m_studies(studies)
{
    auto remap = [this] {
        beginResetModel();
        m_fieldIndex.clear();
        for (const Column& c : columns())
            m_fieldIndex << m_studies.fieldIndex(c.field);
        endResetModel();
    };
    remap();
    connect(&m_studies, &QAbstractItemModel::modelReset, this, remap);
    connect(&m_studies, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
            });
}

int PatientListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_studies.isOpen() ? 0 : m_studies.recordCount();
}

int PatientListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns().size());
}

bool PatientListModel::toBeDiagnosed(int row) const
{
    const QVariant state = m_studies.value(row, QStringLiteral("report_state"));
    return state.isNull() || state.toInt() <= 0;
}

QVariant PatientListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= m_fieldIndex.size())
        return {};
    const int col = m_fieldIndex.at(index.column());
    if (role == Qt::DisplayRole) {
        const QVariant v = m_studies.value(index.row(), col);
        if (v.isNull())
            return QString();
        const QString field = columns().at(index.column()).field;
        if (field.endsWith(QLatin1String("_dttm")) || field == QLatin1String("patient_birthday")
            || field == QLatin1String("report_audittime")) {
            const QDateTime dt = QDateTime::fromString(v.toString().replace(QLatin1Char('T'), QLatin1Char(' ')),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (dt.isValid())
                return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            if (v.typeId() == QMetaType::QDateTime)
                return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        return v.toString();
    }
    return {};
}

QVariant PatientListModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= columns().size())
        return QAbstractTableModel::headerData(section, o, role);
    const bool marked = section == m_sortColumn;
    switch (role) {
    case Qt::DisplayRole:
        return marked ? (m_descending ? QStringLiteral("▼") : QStringLiteral("▲")) + columns().at(section).title
                      : columns().at(section).title;
    case Qt::ForegroundRole:
        if (marked)
            return m_descending ? QColor(Qt::blue) : QColor(Qt::red);
        return {};
    case Qt::FontRole:
        if (marked) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    default:
        return {};
    }
}

void PatientListModel::titleClicked(int column)
{
    if (column < 0 || column >= columns().size())
        return;
    // Descending only when the fetched rows are sorted ascending by this column now; a list
    // command in between returns them in its statement's order.
    const QString field = columns().at(column).field;
    const bool wasAscending = m_studies.sortField().compare(field, Qt::CaseInsensitive) == 0
                              && m_studies.sortOrder() == Qt::AscendingOrder;
    m_sortColumn = column;
    m_descending = wasAscending;
    m_studies.sortBy(field, m_descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

QString PatientListModel::sortOrderText() const
{
    if (m_studies.sortField().isEmpty())
        return {};
    return m_studies.sortField()
           + (m_studies.sortOrder() == Qt::DescendingOrder ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
}
