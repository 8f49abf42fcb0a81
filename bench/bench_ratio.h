#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Shows the usual table and keeps each benchmark's real time per iteration (in its own
// time unit), so that a program can print the ratio of its own code to its raw baseline.
// A benchmark with arguments is kept under "name/args" as well.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
                if (!run.run_name.args.empty())
                    times[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    // The two times and their ratio, when both benchmarks ran; false otherwise.
    bool ratio(const std::string& ours, const std::string& raw, double& a, double& b) const {
        const auto x = times.find(ours), y = times.find(raw);
        if (x == times.end() || y == times.end() || y->second <= 0) return false;
        a = x->second;
        b = y->second;
        return true;
    }
    std::map<std::string, double> times;
};
