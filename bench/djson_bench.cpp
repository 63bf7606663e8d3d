// SPDX-License-Identifier: MIT
// Wall-time benchmarks: every workload's sides run one after the other, and
// a table of ratios (ours / floor, and the straightforward decoder / floor
// where there is one) follows Google Benchmark's own report. Wall time moves
// with the machine's load; bench/instructions.sh counts instructions, which
// do not, and is what the targets are checked with.
#include "workloads.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <streambuf>
#include <unistd.h>

namespace
{

using djson_bench::workload;

// The decoder of code 14 prints a line per MAC entry on standard output.
// The report goes to the original standard output through this buffer and
// the library's lines to /dev/null, so the two never mix.
class fd_streambuf : public std::streambuf
{
  public:
    explicit fd_streambuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
    ~fd_streambuf() override { sync(); }
    fd_streambuf(const fd_streambuf &) = delete;
    fd_streambuf &operator=(const fd_streambuf &) = delete;

  protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        for (const char *next = pbase(); next < pptr();) {
            const ssize_t written = write(fd_, next, static_cast<size_t>(pptr() - next));
            if (written <= 0)
                return -1;
            next += written;
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }

  private:
    int fd_;
    char buffer_[4096];
};

// Google Benchmark's console report, keeping each run's CPU time per
// iteration (the median when repetitions are asked for).
class ratio_reporter : public benchmark::ConsoleReporter
{
  public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && medians_.count(name) == 0)
                times_[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = times_[name] = run.GetAdjustedCPUTime();
        }
    }

    // 0 when the run was not measured (filtered out).
    double time(const std::string &name) const
    {
        const auto found = times_.find(name);
        return found != times_.end() ? found->second : 0.0;
    }

  private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

void print_ratios(std::ostream &out, const ratio_reporter &reporter, const std::vector<workload> &workloads)
{
    char line[256];
    std::snprintf(line, sizeof line, "\n%-46s %12s %12s %7s %7s %12s %7s\n", "workload (CPU ns per message)", "ours",
                  "floor", "ratio", "target", "before", "ratio");
    out << line;
    for (const workload &w : workloads) {
        const double ours = reporter.time(w.name + "/ours");
        const double floor = reporter.time(w.name + "/floor");
        if (ours == 0.0 || floor == 0.0)
            continue;
        std::snprintf(line, sizeof line, "%-46s %12.0f %12.0f %7.3f %7.2f", w.name.c_str(), ours, floor, ours / floor,
                      w.target);
        out << line;
        if (const double before = reporter.time(w.name + "/before"); before != 0.0) {
            std::snprintf(line, sizeof line, " %12.0f %7.3f", before, before / floor);
            out << line;
        }
        out << '\n';
    }
    out.flush();
}

void register_side(const workload &w, const char *side, const std::function<void()> &run)
{
    if (!run)
        return;
    benchmark::RegisterBenchmark((w.name + "/" + side).c_str(), [run](benchmark::State &state) {
        for (auto _ : state)
            run();
    });
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    std::fflush(stdout);
    const int report_fd = dup(1);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (report_fd < 0 || null_fd < 0 || dup2(null_fd, 1) < 0) {
        std::perror("djson_bench: redirecting standard output");
        return 2;
    }
    close(null_fd);
    fd_streambuf report_buffer(report_fd);
    std::ostream report(&report_buffer);

    const std::vector<workload> workloads = djson_bench::make_workloads(djson_bench::messages_dir());
    for (const workload &w : workloads) {
        if (const std::string problem = w.check(); !problem.empty()) {
            std::fprintf(stderr, "djson_bench: %s: %s\n", w.name.c_str(), problem.c_str());
            return 2;
        }
    }
    for (const workload &w : workloads) {
        register_side(w, "ours", w.ours);
        register_side(w, "floor", w.floor);
        register_side(w, "before", w.before);
    }

    ratio_reporter reporter(isatty(report_fd) ? benchmark::ConsoleReporter::OO_Color
                                              : benchmark::ConsoleReporter::OO_None);
    reporter.SetOutputStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(report, reporter, workloads);
    benchmark::Shutdown();
    return 0;
}
