// SPDX-License-Identifier: MIT
// A reference decoder written the straightforward way, for the benchmarks'
// before/after comparison. Not part of the library.
#pragma once

#include <djson/cjsonapi.h>

namespace djson_bench
{

// Codes 2, 13 and 16 only.
bool has_straightforward_decoder(unsigned int code);

// As cjson_parse_and_fetch for those codes (valid code, records not NULL).
int straightforward_decode(const char *text, unsigned int code, void *records);

} // namespace djson_bench
