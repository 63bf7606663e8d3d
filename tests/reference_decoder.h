// SPDX-License-Identifier: MIT
// The tree-based decoder the library had before it read texts itself:
// cJSON_ParseWithOpts builds the tree, the same key maps fill the records.
// The tests and the differential fuzzer compare the library's decoder with
// it, entry point by entry point.
#pragma once

#include <cstddef>

namespace djson_reference
{

// As cjson_parse_and_fetch_n (with capacity INT32_MAX, as
// cjson_parse_and_fetch): the same checks, statuses and printed lines.
int parse_and_fetch_n(const char *buff, unsigned int cjson_id, void *struct_ptr, int capacity);

// As cjson_parse_and_fetch_len: the same checks and statuses, nothing
// printed. An unfinished text is DJSON_NOT_JSON here, with cJSON's stop:
// what the library says of such a text is held against cJSON on its own.
int parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr, int capacity,
                        size_t *stop);

// As cjson_parse_and_fetch_each, the same way.
int parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop);

} // namespace djson_reference
