#include "FuzzTargets.h"

#include "common/IniFile.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

void fuzzFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: broken: %s\n", file, line, condition);
    std::abort();
}

// Configer.ini as any program or person may have left it: reads never fail, a value written
// is read back whatever the rest of the file holds, and writing it again changes nothing.
int fuzzSettingsFile(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString value;
    int number = 0;
    // Each lookup decodes the whole file, so one key per section: enough to reach every
    // section-matching path without spending the run on decoding.
    for (const auto& [section, key] :
         {std::pair{"DBPARAM", "DBTYPE"}, std::pair{"Setup", "portnum"},
          std::pair{"USERLOGIN", "IsSingle"}})
        if (IniFile::lookupIn(bytes, QString::fromLatin1(section), QString::fromLatin1(key), value))
            IniFile::parseInteger(value, number);
    const QString written = QStringLiteral("值 42");
    const QByteArray after =
        IniFile::withValue(bytes, QStringLiteral("Setup"), QStringLiteral("fuzzKey"), written);
    FUZZ_ASSERT(
        IniFile::lookupIn(after, QStringLiteral("sETUP"), QStringLiteral("FUZZKEY"), value) &&
        value == written);
    FUZZ_ASSERT(IniFile::withValue(after, QStringLiteral("Setup"), QStringLiteral("fuzzKey"),
                                   written) == after);
    return 0;
}
