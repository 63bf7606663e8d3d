// SPDX-License-Identifier: MIT
// Runs one side of one workload a given number of times, for counting under
// valgrind (bench/instructions.sh):
//
//   instr_driver --list                   name, target, calls per run,
//                                         whether it has a "before" side, its
//                                         text's bytes (0: not a decode
//                                         workload), the target on 32-bit ARM
//                                         and whether ours must not allocate
//                                         ("none" or "-"), tab-separated
//   instr_driver WORKLOAD SIDE CALLS      SIDE: ours, floor or before
//
// The calls run inside djson_bench_measured, the function callgrind is told
// to collect in (--toggle-collect), after one call outside it that settles
// lazy symbol binding and the allocator. Counting CALLS and 2 * CALLS and
// dividing the difference by CALLS leaves the cost of one call.
#include "workloads.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((noinline)) void djson_bench_measured(const std::function<void()> *run, long calls)
{
    for (long i = 0; i < calls; ++i)
        (*run)();
}

int main(int argc, char **argv)
{
    const std::vector<djson_bench::workload> workloads = djson_bench::make_workloads(djson_bench::messages_dir());
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const djson_bench::workload &w : workloads)
            std::printf("%s\t%.2f\t%d\t%s\t%zu\t%.2f\t%s\n", w.name.c_str(), w.target, w.iterations,
                        w.before ? "before" : "-", w.bytes, w.arm_target != 0 ? w.arm_target : w.target,
                        w.no_allocations ? "none" : "-");
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: instr_driver --list | instr_driver WORKLOAD ours|floor|before CALLS\n");
        return 2;
    }
    const long calls = std::strtol(argv[3], nullptr, 10);
    for (const djson_bench::workload &w : workloads) {
        if (w.name != argv[1])
            continue;
        const std::function<void()> *run = std::strcmp(argv[2], "ours") == 0     ? &w.ours
                                           : std::strcmp(argv[2], "floor") == 0  ? &w.floor
                                           : std::strcmp(argv[2], "before") == 0 ? &w.before
                                                                                 : nullptr;
        if (run == nullptr || !*run || calls < 1) {
            std::fprintf(stderr, "instr_driver: %s has no side '%s', or CALLS is not positive\n", argv[1], argv[2]);
            return 2;
        }
        if (const std::string problem = w.check(); !problem.empty()) {
            std::fprintf(stderr, "instr_driver: %s: %s\n", w.name.c_str(), problem.c_str());
            return 2;
        }
        (*run)();
        djson_bench_measured(run, calls);
        return 0;
    }
    std::fprintf(stderr, "instr_driver: no workload '%s' (see --list)\n", argv[1]);
    return 2;
}
