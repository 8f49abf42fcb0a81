#pragma once

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// zarvel_bench holds every benchmark program: a program's benchmarks are registered as
// "<program>/<benchmark>", so Google Benchmark's filter picks one program
// (--benchmark_filter=journal/) or a few of its cases, and `zarvel_bench journal` is short
// for the first. A program's fixtures are made before its first benchmark runs and its
// summary lines are printed after the last one.
//
// A benchmark that throws (its fixtures, a check that the two sides agree, or its own run)
// is reported as an error in the table, the benchmarks after it still run, and the program
// names every failure at the end and exits with 1.
//
// A smoke run (ZARVEL_BENCH_SMOKE=1, as CI runs every program once): each program makes its
// fixtures at a small size of its own and each benchmark runs one iteration, once; the
// figures mean nothing, the checks and the code paths are the point.
namespace zarvel_bench {

struct Program {
    // Repetitions in random order, so that machine noise weighs on every side of a
    // comparison alike; on when every program run asks for it, unless the command line says.
    bool interleaved = false;
    // Once, before the program's first benchmark, untimed: fixtures and checks that the
    // two sides agree (a failed check throws, saying why: the program's benchmarks then
    // do not run).
    std::function<void()> before;
    // After every benchmark has run, with the program's own results (names without the
    // "<program>/"): the summary lines, then fixtures that must go while the application
    // still stands.
    std::function<void(const RatioReporter&)> after;
    // A command line of the program's own (a child process it starts with this binary):
    // argv[1] is `flag`, and `command` returns the process's exit status.
    const char* flag = nullptr;
    std::function<int(int, char**)> command;
};

// True in a smoke run (ZARVEL_BENCH_SMOKE=1).
bool smoke();
// `full`, or `small` in a smoke run: the sizes of a program's fixtures.
inline int sized(int full, int small) { return smoke() ? small : full; }

// A benchmark's registration: Google Benchmark's chained calls, except that in a smoke run
// the iterations, repetitions and minimum time asked for give one iteration, run once.
class Bench {
public:
    explicit Bench(benchmark::internal::Benchmark* b);
    Bench* Arg(int64_t x);
    Bench* Args(const std::vector<int64_t>& args);
    Bench* ArgsProduct(const std::vector<std::vector<int64_t>>& args);
    Bench* DenseRange(int64_t start, int64_t limit, int step = 1);
    Bench* ArgName(const std::string& name);
    Bench* ArgNames(const std::vector<std::string>& names);
    Bench* Unit(benchmark::TimeUnit unit);
    Bench* UseRealTime();
    Bench* UseManualTime();
    Bench* MeasureProcessCPUTime();
    Bench* ReportAggregatesOnly(bool value = true);
    Bench* MinTime(double seconds);
    Bench* Iterations(benchmark::IterationCount n);
    Bench* Repetitions(int n);
    Bench* Apply(void (*apply)(Bench*));

private:
    benchmark::internal::Benchmark* m_b;
};

bool addProgram(const char* name, Program program);
// Registers "<program>/<name>", run through `run`: the program's fixtures first, and a
// throw caught and reported as this benchmark's failure.
Bench* addBenchmark(const char* program, const char* name, void (*run)(benchmark::State&));

}  // namespace zarvel_bench

// ZARVEL_BENCHMARK(program, BM_Function)->Unit(...): BENCHMARK under the program's name.
#define ZARVEL_BENCHMARK(program, ...)                                                          \
    [[maybe_unused]] static ::zarvel_bench::Bench* const BENCHMARK_PRIVATE_NAME(zarvel_bench_) = \
        ::zarvel_bench::addBenchmark(#program, #__VA_ARGS__, [](::benchmark::State& s) { __VA_ARGS__(s); })
// ZARVEL_BENCHMARK_TEMPLATE(program, BM_Function, Type): BENCHMARK_TEMPLATE likewise.
#define ZARVEL_BENCHMARK_TEMPLATE(program, function, type)                                      \
    [[maybe_unused]] static ::zarvel_bench::Bench* const BENCHMARK_PRIVATE_NAME(zarvel_bench_) = \
        ::zarvel_bench::addBenchmark(#program, #function "<" #type ">", [](::benchmark::State& s) { function<type>(s); })
// ZARVEL_BENCH_PROGRAM(program, {.before = ..., .after = ...}): the program's hooks.
#define ZARVEL_BENCH_PROGRAM(program, ...) \
    [[maybe_unused]] const bool zarvelBenchProgramAdded = ::zarvel_bench::addProgram(#program, ::zarvel_bench::Program __VA_ARGS__)
