/*
 * Appends a library's whitespace-collapsed detail to a failure sentence, unless it is empty or
 * already inside it.
 */
#include "common/LibraryText.h"

namespace LibraryText {

QString withDetail(const QString& whatFailed, const QString& detail)
{
    const QString d = detail.simplified();
    if (d.isEmpty() || whatFailed.contains(d))
        return whatFailed;
    return whatFailed + QStringLiteral("（详细信息：") + d + QStringLiteral("）");
}

} // namespace LibraryText
