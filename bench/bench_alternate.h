#pragma once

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

// Times ours and the raw side alternating (which goes first alternates too), so that the
// machine's load falls on both alike. The time reported is ours (for UseManualTime); the
// counters hold both medians ("ours_ms", "raw_ms") and the median of the ratios ("ratio").
template <class Ours, class Raw>
void alternate(benchmark::State& state, Ours&& ours, Raw&& raw) {
    std::vector<double> o, r, ratios;
    bool oursFirst = false;
    for (auto _ : state) {
        double a = 0, b = 0;
        if (oursFirst) {
            a = millisecondsOf(ours);
            b = millisecondsOf(raw);
        } else {
            b = millisecondsOf(raw);
            a = millisecondsOf(ours);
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
