// SPDX-License-Identifier: MIT
// Small helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace djson_fuzz {

// The library prints a line per refused code and per MAC entry of one list
// kind; on a fuzzing run that is millions of lines nobody reads.
inline void silence_stdout()
{
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        std::abort();
}

[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace djson_fuzz
