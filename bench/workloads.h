// SPDX-License-Identifier: MIT
// The measured pairs, shared by the Google Benchmark program (wall time)
// and instr_driver (instructions under callgrind), so both measure exactly
// the same calls on the same texts and records.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace djson_bench
{

struct workload {
    std::string name;             // "<group>/<message>", e.g. "decode/02_device_discovery"
    double target;                // the highest ratio ours / floor allowed
    int iterations;               // calls per instr_driver run: fewer for large messages
    std::function<void()> ours;   // the library call
    std::function<void()> floor;  // the same work done with cJSON alone
    std::function<void()> before; // the straightforward decoder; empty for most workloads
    // Runs the sides once each and returns what differs in their results
    // ("" when they agree), so that no pair measures different work.
    std::function<std::string()> check;
    size_t bytes = 0; // decode workloads: the text's length
    // The target on 32-bit ARM (bench/arm_instructions.sh); 0: `target`.
    double arm_target = 0;
    // The library's side must not allocate at all.
    bool no_allocations = false;
};

// The example messages: $DJSON_BENCH_MESSAGES, else the source tree's.
std::string messages_dir();

// Every workload, in report order; exits with a message on stderr when a
// message file is missing.
std::vector<workload> make_workloads(const std::string &messages);

} // namespace djson_bench
