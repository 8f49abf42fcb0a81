// zarvel_bench: every benchmark program in one binary (see bench_main.h).
//   zarvel_bench                       lists the programs
//   zarvel_bench <program>... [flags]  runs those programs (--benchmark_filter=^(<program>|...)/)
//   zarvel_bench --benchmark_filter=<regex> [flags]  runs the benchmarks the filter picks

#include "bench_main.h"

#include "platform/app_platform.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace zarvel_bench {

namespace {

struct Registry {
    std::map<std::string, Program> programs;
    std::vector<std::pair<std::string, std::string>> benchmarks;  // program, benchmark
    std::vector<std::string> used;  // programs whose fixtures are made, in that order
};

Registry& registry() {
    static Registry r;
    return r;
}

// The programs whose benchmarks a filter picks, as Google Benchmark matches it (an extended
// regular expression searched in the name; a leading '-' runs what it does not match).
// Names are matched without their arguments, which is all this is used for: the default
// of random interleaving.
std::vector<std::string> picked(std::string filter) {
    const bool negative = !filter.empty() && filter[0] == '-';
    if (negative) filter.erase(0, 1);
    if (filter.empty() || filter == "all") filter = ".";
    std::vector<std::string> out;
    try {
        const std::regex re(filter, std::regex::extended);
        for (const auto& [program, name] : registry().benchmarks) {
            const bool match = std::regex_search(program + "/" + name, re);
            if (match != negative && (out.empty() || out.back() != program)) out.push_back(program);
        }
    } catch (const std::regex_error&) {
        // Google Benchmark reports the bad filter itself.
    }
    return out;
}

}  // namespace

bool addProgram(const char* name, Program program) {
    registry().programs[name] = std::move(program);
    return true;
}

benchmark::internal::Benchmark* addBenchmark(const char* program, const char* name,
                                             benchmark::internal::Benchmark* benchmark) {
    registry().benchmarks.emplace_back(program, name);
    return benchmark;
}

void setUp(const char* program) {
    Registry& r = registry();
    for (const std::string& u : r.used)
        if (u == program) return;
    r.used.emplace_back(program);
    const auto it = r.programs.find(program);
    if (it != r.programs.end() && it->second.before) it->second.before();
}

}  // namespace zarvel_bench

int main(int argc, char** argv) {
    using namespace zarvel_bench;
    Registry& r = registry();
    if (argc >= 2)
        for (auto& [name, program] : r.programs)
            if (program.flag && std::strcmp(argv[1], program.flag) == 0) return program.command(argc, argv);

    // Program names on the command line become the filter.
    std::vector<char*> args{argv[0]};
    std::string names, filter;
    bool filtered = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            args.push_back(argv[i]);
            if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) {
                filtered = true;
                filter = argv[i] + 19;
            }
            continue;
        }
        if (!r.programs.count(argv[i])) {
            std::fprintf(stderr, "zarvel_bench: no program %s (zarvel_bench alone lists them)\n", argv[i]);
            return 1;
        }
        names += (names.empty() ? "" : "|") + std::string(argv[i]);
    }
    if (!names.empty() && filtered) {
        std::fprintf(stderr, "zarvel_bench: name programs or give --benchmark_filter, not both\n");
        return 1;
    }
    if (names.empty() && !filtered) {
        std::printf("zarvel_bench <program>... [--benchmark_* flags], or --benchmark_filter=<regex>; programs:\n");
        for (const auto& [name, program] : r.programs) std::printf("  %s\n", name.c_str());
        return 0;
    }
    std::string filterArg;
    if (!names.empty()) {
        filter = "^(" + names + ")/";
        filterArg = "--benchmark_filter=" + filter;
        args.push_back(filterArg.data());
    }
    const std::vector<std::string> programs = picked(filter);
    bool interleaved = !programs.empty();
    for (const std::string& p : programs) interleaved = interleaved && r.programs[p].interleaved;
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (interleaved) args.insert(args.begin() + 1, interleave);  // a later flag of the command line wins

    AppPlatform::pinLocalTimeZone();  // as the app starts
    // Widgets and the app's fonts need a GUI application; no screen is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = int(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const std::string& name : r.used)
        if (const Program& p = r.programs[name]; p.after) p.after(reporter.forProgram(name));
    benchmark::Shutdown();
    return 0;
}
