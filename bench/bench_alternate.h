#pragma once

#include "bench_stall.h"

#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <type_traits>
#include <vector>

// The milliseconds `work` takes; what it gives is kept from being optimised away.
template <class F>
double millisecondsOf(F&& work) {
    QElapsedTimer t;
    t.start();
    if constexpr (std::is_void_v<decltype(work())>)
        work();
    else
        benchmark::DoNotOptimize(work());
    return double(t.nsecsElapsed()) / 1e6;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs ours and the raw side alternating (which goes first alternates too), so that the
// machine's load falls on both alike, each giving the milliseconds it measured; `before`
// runs ahead of each pair. The time reported is ours (for UseManualTime); the counters
// hold both medians ("ours_ms", "raw_ms") and the median of the ratios ("ratio").
template <class Before, class Ours, class Raw>
void alternateMeasured(benchmark::State& state, Before&& before, Ours&& ours, Raw&& raw) {
    std::vector<double> o, r, ratios;
    bool oursFirst = false;
    for (auto _ : state) {
        before();
        double a = 0, b = 0;
        if (oursFirst) {
            a = ours();
            b = raw();
        } else {
            b = raw();
            a = ours();
        }
        oursFirst = !oursFirst;
        state.SetIterationTime(a / 1e3);
        o.push_back(a);
        r.push_back(b);
        ratios.push_back(a / b);
    }
    state.counters["ours_ms"] = median(o);
    state.counters["raw_ms"] = median(r);
    state.counters["ratio"] = median(ratios);
}

// Times ours and the raw side as alternateMeasured does, `before` untimed; beside the wall
// time, the median CPU time this thread used ("ours_cpu_ms", "raw_cpu_ms") and the median
// of its ratios ("cpu_ratio"): on a loaded machine a side that waited for a core shows in
// its wall time, not in its CPU time.
template <class Before, class Ours, class Raw>
void alternateAfter(benchmark::State& state, Before&& before, Ours&& ours, Raw&& raw) {
    std::vector<double> oCpu, rCpu;
    const auto timed = [](auto& work, std::vector<double>& cpu) {
        const qint64 cpuStart = threadCpuNs();
        const double ms = millisecondsOf(work);
        cpu.push_back(double(threadCpuNs() - cpuStart) / 1e6);
        return ms;
    };
    alternateMeasured(state, before, [&] { return timed(ours, oCpu); }, [&] { return timed(raw, rCpu); });
    std::vector<double> cpuRatios;
    for (size_t i = 0; i < oCpu.size() && i < rCpu.size(); ++i)
        if (rCpu[i] > 0) cpuRatios.push_back(oCpu[i] / rCpu[i]);
    state.counters["ours_cpu_ms"] = median(oCpu);
    state.counters["raw_cpu_ms"] = median(rCpu);
    state.counters["cpu_ratio"] = median(cpuRatios);
}

template <class Ours, class Raw>
void alternate(benchmark::State& state, Ours&& ours, Raw&& raw) {
    alternateAfter(state, [] {}, ours, raw);
}
