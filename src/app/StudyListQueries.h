#pragma once

#include "data/SqlDialect.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

// The statements of the patient list: the list commands, navigation and the custom query.
// Every value is bound; only fixed pieces and the dialect's row limit are spliced in.
class StudyListQueries
{
public:
    enum class Command {
        TodayMachine,
        YesterdayMachine,
        ThreeDayMachine,
        HundredMachine,
        Today,
        Yesterday,
        ThreeDay,
        Hundred,
        LastPatient,
        Favorites,
        First,
        Last,
        Previous,
        Next,
    };

    struct Statement
    {
        QString sql;
        QVariantList params;
    };

    // The criteria panel of the record page; empty texts add no condition.
    struct Criteria
    {
        bool noLimitDate = false;
        QDate begin;
        QDate end;
        int positive = -1; // -1: 所有 or nothing chosen, 1: 阳性, 0: 阴性
        QString fileNo;
        QString name;
        QString sex;
        QString source;
        QString checkNo;
        QString bodyPart;
        QString department;
        QString applicant;
        QString diagnostician;
        QString device;
        bool limit100 = true;
    };

    // station: this workstation's name, for its last patient in the network configuration
    // (empty for a single station).
    explicit StudyListQueries(const SqlDialect& dialect, QString station = {})
        : m_dialect(dialect), m_station(std::move(station))
    {
    }

    // serverNow: the database server's time (dated commands); device: this workstation's
    // device name; currentKey: the current study (previous/next).
    Statement build(Command command, const QDateTime& serverNow, const QString& device,
                    qint64 currentKey) const;
    Statement custom(const Criteria& criteria) const;
    // How many studies the custom query without its 100-row limit lists.
    Statement customCount(const Criteria& criteria) const;

    static QString label(Command command);
    static bool isDated(Command command);
    static bool isNavigation(Command command); // first, last, previous, next, last patient

private:
    // " where …" of the custom query (empty without criteria) and its values.
    Statement customWhere(const Criteria& criteria) const;

    const SqlDialect& m_dialect;
    QString m_station;
};
