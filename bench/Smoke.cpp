/*
 * Reads the process's own command line once and reports whether --smoke is among its arguments;
 * once() then cuts a registered benchmark to one iteration.
 */
#include "Smoke.h"

#include <QByteArray>
#include <QFile>

bool Smoke::on()
{
    static const bool smoke = [] {
        QFile f(QStringLiteral("/proc/self/cmdline"));
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> args = f.readAll().split('\0');
        return args.contains(QByteArrayLiteral("--smoke"));
    }();
    return smoke;
}

void Smoke::once(benchmark::internal::Benchmark* b)
{
    if (on())
        b->Iterations(1);
}
