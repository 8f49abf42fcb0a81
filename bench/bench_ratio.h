#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

// Shows the usual table and keeps each benchmark's real time per iteration (in its own
// time unit), so that a program can print the ratio of its own code to its raw baseline.
// A benchmark with arguments is kept under "name/args" as well. A benchmark run with
// repetitions is kept by the median of its repetitions. User counters are kept under
// "name.counter" (the last run's) and, with arguments, "name/args.counter" too.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options = OO_Defaults) : ConsoleReporter(options) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            for (const auto& [name, counter] : run.counters) {
                counters[run.run_name.function_name + "." + name] = counter;
                if (!run.run_name.args.empty())
                    counters[run.run_name.function_name + "/" + run.run_name.args + "." + name] = counter;
            }
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.error_occurred || (!median && run.run_type != Run::RT_Iteration)) continue;
            keep(run.run_name.function_name, run, median);
            if (!run.run_name.args.empty()) keep(run.run_name.function_name + "/" + run.run_name.args, run, median);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The results of one program of zarvel_bench ("<program>/..."), named without the prefix.
    RatioReporter forProgram(const std::string& program) const {
        RatioReporter out;
        const std::string prefix = program + "/";
        const auto take = [&prefix](const std::map<std::string, double>& from, std::map<std::string, double>& to) {
            for (const auto& [name, value] : from)
                if (name.compare(0, prefix.size(), prefix) == 0) to[name.substr(prefix.size())] = value;
        };
        take(times, out.times);
        take(cpuTimes, out.cpuTimes);
        take(counters, out.counters);
        return out;
    }
    // The two times and their ratio, when both benchmarks ran; false otherwise.
    bool ratio(const std::string& ours, const std::string& raw, double& a, double& b) const {
        const auto x = times.find(ours), y = times.find(raw);
        if (x == times.end() || y == times.end() || y->second <= 0) return false;
        a = x->second;
        b = y->second;
        return true;
    }
    // The CPU time of the same runs (the main thread's), in the same units.
    bool cpu(const std::string& name, double& t) const {
        const auto x = cpuTimes.find(name);
        if (x == cpuTimes.end()) return false;
        t = x->second;
        return true;
    }
    std::map<std::string, double> times;
    std::map<std::string, double> cpuTimes;
    std::map<std::string, double> counters;

private:
    void keep(const std::string& key, const Run& run, bool median) {
        if (median)
            medians.insert(key);
        else if (medians.count(key))
            return;
        times[key] = run.GetAdjustedRealTime();
        cpuTimes[key] = run.GetAdjustedCPUTime();
    }
    std::set<std::string> medians;
};
