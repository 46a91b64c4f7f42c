/*
 * Uses USWS_STATION, trimmed, when it is not blank, else the host name, cut to 15 characters.
 */
#include "common/StationName.h"

#include <QHostInfo>

QString StationName::current()
{
    const QString given = qEnvironmentVariable("USWS_STATION").trimmed();
    return (given.isEmpty() ? QHostInfo::localHostName() : given).left(15);
}
