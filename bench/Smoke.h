#pragma once

#include <benchmark/benchmark.h>

// usws-bench --smoke runs every benchmark once on the smallest data that still takes its
// path, so that a benchmark broken by a change fails the test suite instead of waiting for
// the next measurement. The registrations ask for it before main() sees the arguments.
namespace Smoke {

bool on();

// A measured value, or the smaller one of a smoke run.
template <typename T> T pick(T measured, T smoke)
{
    return on() ? smoke : measured;
}

// For ->Apply(): the benchmark's own count or time, once in a smoke run.
void once(benchmark::internal::Benchmark* b);
template <int N> void iterations(benchmark::internal::Benchmark* b)
{
    b->Iterations(on() ? 1 : N);
}
template <int Seconds> void minTime(benchmark::internal::Benchmark* b)
{
    if (on())
        b->Iterations(1);
    else
        b->MinTime(Seconds);
}

} // namespace Smoke
