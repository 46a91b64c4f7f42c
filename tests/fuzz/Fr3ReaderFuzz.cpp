#include "FuzzTargets.h"

#include "report/engine/FrReader.h"

#include <QByteArray>

// A .fr3 file from a user's designer: read or refused with a message, never a crash.
int fuzzFr3Reader(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const FrReader::Result r =
        FrReader::read(bytes, QStringLiteral("/nonexistent-usws-fuzz"), QStringLiteral("fuzz.fr3"));
    FUZZ_ASSERT(r.report.has_value() || !r.error.isEmpty());
    return 0;
}
