#pragma once

#include <benchmark/benchmark.h>

/** What BENCHMARK_MAIN does, for programs that need JUCE set up or
    benchmarks registered first: runs the benchmarks the command line picks.
*/
inline int runBenchmarks (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
