// zarvel_bench: every benchmark program in one binary (see bench_main.h).
//   zarvel_bench                       lists the programs
//   zarvel_bench <program>... [flags]  runs those programs (--benchmark_filter=^(<program>|...)/)
//   zarvel_bench --benchmark_filter=<regex> [flags]  runs the benchmarks the filter picks
//   ZARVEL_BENCH_SMOKE=1 zarvel_bench [<program>...]  every program (or those named) once, at a
//       small size, each printed as a case of a test (GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX
//       pick a share of them, as they do a test program's cases); the exit status says whether
//       any failed
//   ZARVEL_BENCH_THROW=<program>/<benchmark> makes that benchmark throw before it runs, and
//       ZARVEL_BENCH_THROW=<program> that program's fixtures and checks: how a failure is
//       reported is itself tested

#include "bench_main.h"

#include "platform/app_platform.h"

#include <QApplication>
#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zarvel_bench {

namespace {

struct Registry {
    std::map<std::string, Program> programs;
    std::vector<std::pair<std::string, std::string>> benchmarks;  // program, benchmark
    std::vector<std::string> used;  // programs whose fixtures are made, in that order
    std::set<std::string> broken;  // programs whose fixtures or checks threw
    std::vector<std::pair<std::string, std::string>> failures;  // what failed, why
};

Registry& registry() {
    static Registry r;
    return r;
}

void fail(const std::string& what, const std::string& why) {
    for (const auto& [w, _] : registry().failures)
        if (w == what) return;
    registry().failures.emplace_back(what, why);
}

// The text of the exception being handled.
std::string thrownText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return *e.what() ? e.what() : "an exception without a message";
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

void throwIfAsked(const std::string& name) {
    const char* asked = std::getenv("ZARVEL_BENCH_THROW");
    if (asked && name == asked) throw std::runtime_error("thrown on purpose (ZARVEL_BENCH_THROW=" + name + ")");
}

// Makes the program's fixtures the first time one of its benchmarks runs.
void setUp(const std::string& program) {
    Registry& r = registry();
    for (const std::string& u : r.used)
        if (u == program) return;
    r.used.emplace_back(program);
    throwIfAsked(program);
    const auto it = r.programs.find(program);
    if (it != r.programs.end() && it->second.before) it->second.before();
}

void runGuarded(const std::string& program, const std::string& name, void (*run)(benchmark::State&),
                benchmark::State& state) {
    Registry& r = registry();
    if (r.broken.count(program)) {
        state.SkipWithError("not run: the program's fixtures or checks failed");
        return;
    }
    try {
        setUp(program);
    } catch (...) {
        r.broken.insert(program);
        const std::string why = "fixtures and checks: " + thrownText();
        fail(program, why);
        state.SkipWithError(why.c_str());
        return;
    }
    try {
        throwIfAsked(name);
        run(state);
        if (state.error_occurred()) fail(name, "ended with an error (its row of the table says which)");
    } catch (...) {
        const std::string why = thrownText();
        fail(name, why);
        if (!state.error_occurred()) state.SkipWithError(why.c_str());
    }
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

// The table of results, with the machine's context printed once (a smoke run runs the programs one at a time). Google
// Benchmark's context line "***WARNING*** Library was built as DEBUG" is left out: it says
// how the distribution built the library (Debian's package is built without NDEBUG), which
// times nothing of the library's in these benchmarks.
class Reporter : public RatioReporter {
public:
    explicit Reporter(OutputOptions options) : RatioReporter(options) {}
    bool ReportContext(const Context& context) override {
        std::ostream& err = GetErrorStream();
        std::ostringstream text;
        SetErrorStream(&text);
        const bool ok = RatioReporter::ReportContext(context);
        SetErrorStream(&err);
        if (m_contextShown) return ok;
        m_contextShown = true;
        std::istringstream lines(text.str());
        for (std::string line; std::getline(lines, line);)
            if (line.find("Library was built as DEBUG") == std::string::npos) err << line << '\n';
        return ok;
    }
private:
    bool m_contextShown = false;
};

// Runs a program's summary lines; a throw there is the program's failure.
void summarise(const std::string& program, const Reporter& reporter) {
    Registry& r = registry();
    const Program& p = r.programs[program];
    if (!p.after || r.broken.count(program)) return;
    try {
        p.after(reporter.forProgram(program));
    } catch (...) {
        fail(program + " (summary)", thrownText());
    }
}

bool failedIn(const std::string& program) {
    for (const auto& [what, _] : registry().failures)
        if (what == program || what.compare(0, program.size() + 1, program + "/") == 0 ||
            what.compare(0, program.size() + 1, program + " ") == 0)
            return true;
    return false;
}

// Every failure, then the exit status.
int finish() {
    const auto& failures = registry().failures;
    if (failures.empty()) return 0;
    std::fflush(stdout);
    std::fprintf(stderr, "\nzarvel_bench: %zu failed:\n", failures.size());
    for (const auto& [what, why] : failures) std::fprintf(stderr, "  %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// The smoke run: each program alone, printed as a test case (so that ./test.sh counts and
// names them as it does GoogleTest's).
int runSmoke(const std::vector<std::string>& named, Reporter& reporter) {
    Registry& r = registry();
    std::vector<std::string> programs = named;
    if (programs.empty())
        for (const auto& [name, _] : r.programs) programs.push_back(name);
    const int shards = std::max(1, std::atoi(qgetenv("GTEST_TOTAL_SHARDS").constData()));
    const int shard = std::atoi(qgetenv("GTEST_SHARD_INDEX").constData());
    std::vector<std::string> mine;
    for (size_t i = 0; i < programs.size(); ++i)
        if (int(i % size_t(shards)) == shard) mine.push_back(programs[i]);
    std::printf("[==========] Running %zu tests (benchmark programs, once each at a small size)\n", mine.size());
    for (const std::string& program : mine) {
        std::printf("[ RUN      ] zarvel_bench.%s\n", program.c_str());
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        benchmark::RunSpecifiedBenchmarks(&reporter, "^" + program + "/");
        summarise(program, reporter);
        std::fflush(stdout);
        std::printf("[ %s ] zarvel_bench.%s (%lld ms)\n", failedIn(program) ? " FAILED " : "      OK", program.c_str(),
                    static_cast<long long>(timer.elapsed()));
        std::fflush(stdout);
    }
    return finish();
}

}  // namespace

bool smoke() {
    static const bool on = qEnvironmentVariable("ZARVEL_BENCH_SMOKE") == QLatin1String("1");
    return on;
}

Bench::Bench(benchmark::internal::Benchmark* b) : m_b(b) {
    if (smoke()) m_b->Iterations(1);
}
Bench* Bench::Arg(int64_t x) {
    m_b->Arg(x);
    return this;
}
Bench* Bench::Args(const std::vector<int64_t>& args) {
    m_b->Args(args);
    return this;
}
Bench* Bench::ArgsProduct(const std::vector<std::vector<int64_t>>& args) {
    m_b->ArgsProduct(args);
    return this;
}
Bench* Bench::DenseRange(int64_t start, int64_t limit, int step) {
    m_b->DenseRange(start, limit, step);
    return this;
}
Bench* Bench::ArgName(const std::string& name) {
    m_b->ArgName(name);
    return this;
}
Bench* Bench::ArgNames(const std::vector<std::string>& names) {
    m_b->ArgNames(names);
    return this;
}
Bench* Bench::Unit(benchmark::TimeUnit unit) {
    m_b->Unit(unit);
    return this;
}
Bench* Bench::UseRealTime() {
    m_b->UseRealTime();
    return this;
}
Bench* Bench::UseManualTime() {
    m_b->UseManualTime();
    return this;
}
Bench* Bench::MeasureProcessCPUTime() {
    m_b->MeasureProcessCPUTime();
    return this;
}
Bench* Bench::ReportAggregatesOnly(bool value) {
    m_b->ReportAggregatesOnly(value);
    return this;
}
Bench* Bench::MinTime(double seconds) {
    if (!smoke()) m_b->MinTime(seconds);
    return this;
}
Bench* Bench::Iterations(benchmark::IterationCount n) {
    if (!smoke()) m_b->Iterations(n);
    return this;
}
Bench* Bench::Repetitions(int n) {
    if (!smoke()) m_b->Repetitions(n);
    return this;
}
Bench* Bench::Apply(void (*apply)(Bench*)) {
    apply(this);
    return this;
}

bool addProgram(const char* name, Program program) {
    registry().programs[name] = std::move(program);
    return true;
}

Bench* addBenchmark(const char* program, const char* name, void (*run)(benchmark::State&)) {
    registry().benchmarks.emplace_back(program, name);
    const std::string full = std::string(program) + "/" + name;
    return new Bench(benchmark::RegisterBenchmark(full.c_str(), [p = std::string(program), full, run](benchmark::State& s) {
        runGuarded(p, full, run, s);
    }));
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
    std::vector<std::string> named;
    std::string filter;
    bool filtered = false, listing = false;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            args.push_back(argv[i]);
            if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) {
                filtered = true;
                filter = argv[i] + 19;
            }
            listing = listing || std::strcmp(argv[i], "--benchmark_list_tests") == 0 ||
                      std::strcmp(argv[i], "--benchmark_list_tests=true") == 0;
            continue;
        }
        if (!r.programs.count(argv[i])) {
            std::fprintf(stderr, "zarvel_bench: no program %s (zarvel_bench alone lists them)\n", argv[i]);
            return 1;
        }
        named.emplace_back(argv[i]);
    }
    if (!named.empty() && filtered) {
        std::fprintf(stderr, "zarvel_bench: name programs or give --benchmark_filter, not both\n");
        return 1;
    }
    if (smoke() && filtered) {
        std::fprintf(stderr, "zarvel_bench: a smoke run takes program names, not --benchmark_filter\n");
        return 1;
    }
    if (named.empty() && !filtered && !smoke() && !listing) {
        std::printf("zarvel_bench <program>... [--benchmark_* flags], or --benchmark_filter=<regex>; programs:\n");
        for (const auto& [name, program] : r.programs) std::printf("  %s\n", name.c_str());
        return 0;
    }
    std::string filterArg;
    if (!named.empty() && !smoke()) {
        std::string names;
        for (const std::string& n : named) names += (names.empty() ? "" : "|") + n;
        filter = "^(" + names + ")/";
        filterArg = "--benchmark_filter=" + filter;
        args.push_back(filterArg.data());
    }
    const std::vector<std::string> programs = picked(filter);
    bool interleaved = !programs.empty() && !smoke();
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
    // Colours only on a terminal (a log keeps the plain table).
    Reporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
    int status = 0;
    if (smoke()) {
        status = runSmoke(named, reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const std::string& name : r.used) summarise(name, reporter);
        status = finish();
    }
    benchmark::Shutdown();
    return status;
}
