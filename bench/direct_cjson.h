// SPDX-License-Identifier: MIT
// The encoder's trees built with direct cJSON calls, for the benchmarks.
#pragma once

#include <djson/cjsonapi.h>

namespace djson_bench
{

// The tree cjson_create_json_file gives for `count` records of code 1..10 on
// a new object (count 1) or array (count >= 2); the caller deletes it.
cJSON *direct_build(unsigned int code, const void *records, int count);

} // namespace djson_bench
