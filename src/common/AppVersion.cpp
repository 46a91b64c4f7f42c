#include "common/AppVersion.h"

#ifndef USWS_VERSION
#define USWS_VERSION "0"
#endif

// Only this file sees the definition, so a new version rebuilds one object.
QString AppVersion::text()
{
    return QStringLiteral(USWS_VERSION);
}
