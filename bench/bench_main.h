#pragma once

#include "bench_ratio.h"

#include <benchmark/benchmark.h>

#include <functional>

// zarvel_bench holds every benchmark program: a program's benchmarks are registered as
// "<program>/<benchmark>", so Google Benchmark's filter picks one program
// (--benchmark_filter=journal/) or a few of its cases, and `zarvel_bench journal` is short
// for the first. A program's fixtures are made before its first benchmark runs and its
// summary lines are printed after the last one.
namespace zarvel_bench {

struct Program {
    // Repetitions in random order, so that machine noise weighs on every side of a
    // comparison alike; on when every program run asks for it, unless the command line says.
    bool interleaved = false;
    // Once, before the program's first benchmark, untimed: fixtures and checks that the
    // two sides agree (a failed check prints why and ends the run).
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

bool addProgram(const char* name, Program program);
benchmark::internal::Benchmark* addBenchmark(const char* program, const char* name,
                                             benchmark::internal::Benchmark* benchmark);
// Called before every run of a program's benchmark: makes its fixtures the first time.
void setUp(const char* program);

}  // namespace zarvel_bench

// ZARVEL_BENCHMARK(program, BM_Function)->Unit(...): BENCHMARK under the program's name.
#define ZARVEL_BENCHMARK(program, ...)                                                                    \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = ::zarvel_bench::addBenchmark(                             \
        #program, #__VA_ARGS__, ::benchmark::RegisterBenchmark(#program "/" #__VA_ARGS__, __VA_ARGS__)) \
                                                 ->Setup([](const ::benchmark::State&) { ::zarvel_bench::setUp(#program); })
// ZARVEL_BENCHMARK_TEMPLATE(program, BM_Function, Type): BENCHMARK_TEMPLATE likewise.
#define ZARVEL_BENCHMARK_TEMPLATE(program, function, type)                                                          \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) = ::zarvel_bench::addBenchmark(                                       \
        #program, #function "<" #type ">",                                                                        \
        ::benchmark::RegisterBenchmark(#program "/" #function "<" #type ">", function<type>))                      \
                                                 ->Setup([](const ::benchmark::State&) { ::zarvel_bench::setUp(#program); })
// ZARVEL_BENCH_PROGRAM(program, {.before = ..., .after = ...}): the program's hooks.
#define ZARVEL_BENCH_PROGRAM(program, ...) \
    [[maybe_unused]] const bool zarvelBenchProgramAdded = ::zarvel_bench::addProgram(#program, ::zarvel_bench::Program __VA_ARGS__)
