/*
 * Builds the SQL and bound parameters behind the study list: fixed commands for date ranges, the
 * newest studies, favourites and key-based navigation, and a custom search built from Criteria.
 * Every statement selects from the study table, and list statements put the newest study_dttm
 * first. Top-N selections go through m_dialect.selectTop, and the search's LIKE matching uses the
 * dialect's escaping, with a lower() form on PostgreSQL. Dates are computed from the now passed to
 * build; navigation commands use study_key instead.
 */
#include "app/StudyListQueries.h"

#include <QStringList>

namespace {
// Appended after any where clause, so the newest studies come first.
const QString Order = QStringLiteral(" order by study_dttm desc");
}

// The text shown for each command; the four navigation commands share one label.
QString StudyListQueries::label(Command c)
{
    switch (c) {
    case Command::TodayMachine:
        return QStringLiteral("当日病人(本机器)");
    case Command::YesterdayMachine:
        return QStringLiteral("昨日病人(本机器)");
    case Command::ThreeDayMachine:
        return QStringLiteral("最近三日病人(本机器)");
    case Command::HundredMachine:
        return QStringLiteral("最近100位病人(本机器)");
    case Command::Today:
        return QStringLiteral("当日病人(全科)");
    case Command::Yesterday:
        return QStringLiteral("昨日病人(全科)");
    case Command::ThreeDay:
        return QStringLiteral("最近三日病人(全科)");
    case Command::Hundred:
        return QStringLiteral("最近100位病人(本机器)");
    case Command::LastPatient:
        return QStringLiteral("最近1位病人(本机器)");
    case Command::Favorites:
        return QStringLiteral("收藏病历信息");
    case Command::First:
    case Command::Last:
    case Command::Previous:
    case Command::Next:
        return QStringLiteral("某一病人");
    }
    return {};
}

// The six commands whose statement is bounded by study_dttm from the current day.
bool StudyListQueries::isDated(Command c)
{
    switch (c) {
    case Command::TodayMachine:
    case Command::YesterdayMachine:
    case Command::ThreeDayMachine:
    case Command::Today:
    case Command::Yesterday:
    case Command::ThreeDay:
        return true;
    default:
        return false;
    }
}

// Commands that return at most one study, found by key or by the newest key.
bool StudyListQueries::isNavigation(Command c)
{
    switch (c) {
    case Command::LastPatient:
    case Command::First:
    case Command::Last:
    case Command::Previous:
    case Command::Next:
        return true;
    default:
        return false;
    }
}

StudyListQueries::Statement StudyListQueries::build(Command c, const QDateTime& now,
                                                    const QString& device, qint64 key) const
{
    // T is the server's date: "today" starts at its midnight.
    const QDateTime today = now.date().startOfDay();
    // Yesterday covers yesterday 00:00 up to but not including today 00:00; the three-day commands
    // start three midnights back and run on to now, so with now on day D they cover D-3 through D.
    const QDateTime yesterday = today.addDays(-1);
    const QDateTime threeDays = today.addDays(-3);
    // Each machine command appends this, binding device as its last parameter.
    const QString machine = QStringLiteral(" and study_modalityname = ?");
    switch (c) {
    case Command::TodayMachine:
        return {QStringLiteral("select * from study where study_dttm >= ?") + machine + Order,
                {today, device}};
    case Command::YesterdayMachine:
        return {QStringLiteral("select * from study where study_dttm >= ? and study_dttm < ?") +
                    machine + Order,
                {yesterday, today, device}};
    case Command::ThreeDayMachine:
        return {QStringLiteral("select * from study where study_dttm >= ?") + machine + Order,
                {threeDays, device}};
    case Command::HundredMachine:
    case Command::Hundred:
        // The newest 100 by study_dttm, through the dialect's top-N form, with no parameters.
        return {m_dialect.selectTop(100, QStringLiteral("* from study") + Order), {}};
    case Command::Today:
        return {QStringLiteral("select * from study where study_dttm >= ?") + Order, {today}};
    case Command::Yesterday:
        return {QStringLiteral("select * from study where study_dttm >= ? and study_dttm < ?") +
                    Order,
                {yesterday, today}};
    case Command::ThreeDay:
        return {QStringLiteral("select * from study where study_dttm >= ?") + Order, {threeDays}};
    // The single newest study by study_key; with a station set, limited to this workstation's
    // rows, binding the station before the device.
    case Command::LastPatient:
        if (m_station.isEmpty()) // a single station: every study is its own
            return {m_dialect.selectTop(1, QStringLiteral("* from study order by study_key desc")),
                    {}};
        // This workstation's own: registered here, or (rows from before the workstation was
        // recorded) taken with this device.
        return {m_dialect.selectTop(1, QStringLiteral("* from study where usws_station = ? or "
                                                      "(usws_station is null and "
                                                      "study_modalityname = ?) order by "
                                                      "study_key desc")),
                {m_station, device}};
    case Command::Last:
        return {m_dialect.selectTop(1, QStringLiteral("* from study order by study_key desc")), {}};
    case Command::Favorites:
        return {QStringLiteral("select * from study where study_IsFavorite = 1") + Order, {}};
    case Command::First:
        return {m_dialect.selectTop(1, QStringLiteral("* from study order by study_key")), {}};
    // Previous and Next take the nearest key below or above key; at either end no row comes back.
    case Command::Previous:
        return {m_dialect.selectTop(
                    1, QStringLiteral("* from study where study_key < ? order by study_key desc")),
                {key}};
    case Command::Next:
        return {m_dialect.selectTop(
                    1, QStringLiteral("* from study where study_key > ? order by study_key")),
                {key}};
    }
    return {};
}

StudyListQueries::Statement StudyListQueries::custom(const Criteria& c) const
{
    Statement where = customWhere(c);
    QString rest = QStringLiteral("* from study") + where.sql + Order;
    // limit100 caps the search at the newest 100 rows; otherwise every match comes back.
    return {c.limit100 ? m_dialect.selectTop(100, rest) : QStringLiteral("select ") + rest,
            where.params};
}

StudyListQueries::Statement StudyListQueries::customCount(const Criteria& c) const
{
    Statement where = customWhere(c);
    // Same where clause and parameters as custom, without order or limit, so the count matches an
    // unlimited search.
    return {QStringLiteral("select count(*) from study") + where.sql, where.params};
}

StudyListQueries::Statement StudyListQueries::customWhere(const Criteria& c) const
{
    QStringList where;
    QVariantList params;
    if (!c.noLimitDate) {
        where << QStringLiteral("study_dttm between ? and ?");
        // between is inclusive and the end is the midnight after c.end, so begin = end = day D
        // covers D 00:00 through the next midnight.
        params << c.begin.startOfDay() << c.end.addDays(1).startOfDay();
    }
    // Only 1 and 0 filter; any other value leaves the positive flag unconstrained.
    if (c.positive == 1)
        where << QStringLiteral("report_positive = 1");
    else if (c.positive == 0)
        where << QStringLiteral("report_positive = 0");
    // Typed texts are matched literally: the wildcards of LIKE are escaped. Case does not
    // count; on PostgreSQL the match is on lower() of both, which an index on
    // lower(patient_name) serves for a name's first letters.
    const bool pg = m_dialect.kind() == DbKind::Postgres;
    // An empty value adds no condition; the pattern is the escaped text with a trailing %, and a
    // leading % too when anywhere is set: "ab" becomes "ab%" or "%ab%".
    auto text = [&](const QString& column, const QString& value, bool anywhere) {
        if (value.isEmpty())
            return;
        const QString match =
            pg ? QString(QStringLiteral("lower(") + column + QStringLiteral(") like lower(?)"))
               : QString(column + QStringLiteral(" like ?"));
        where << match + m_dialect.likeEscape();
        params << QString((anywhere ? QStringLiteral("%") : QString()) +
                          m_dialect.escapeLike(value) + QStringLiteral("%"));
    };
    // fileNo and checkNo both search anywhere in patient_guid; when both are given, both
    // conditions must hold.
    text(QStringLiteral("patient_guid"), c.fileNo, true);
    text(QStringLiteral("patient_name"), c.name, false);
    text(QStringLiteral("patient_sex"), c.sex, false);
    text(QStringLiteral("study_source"), c.source, false);
    text(QStringLiteral("patient_guid"), c.checkNo, true);
    text(QStringLiteral("study_bodypart"), c.bodyPart, true);
    text(QStringLiteral("study_department"), c.department, false);
    text(QStringLiteral("study_applicant"), c.applicant, false);
    text(QStringLiteral("report_diagnostician"), c.diagnostician, false);
    text(QStringLiteral("study_modalityname"), c.device, false);

    // With no condition the statement has no where clause and no parameters.
    if (where.isEmpty())
        return {QString(), params};
    return {QStringLiteral(" where ") + where.join(QStringLiteral(" and ")), params};
}
