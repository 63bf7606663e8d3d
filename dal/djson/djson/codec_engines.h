// SPDX-License-Identifier: MIT
// The decoding and encoding engines, as the exported entry points call them.
//
// Internal to the library, never installed.
#pragma once

#include "code_table.h"

#include <cstddef>

namespace djson::codec
{

using byte = unsigned char;

// Where decoded records go: with `each` NULL, an array of `capacity`
// records (records past it are not written); otherwise the one record at
// `records`, cleared before each element and handed to `each` after it.
// `legacy_lines`: print code 14's "Interfaces:" lines, as the entry points
// that always printed them still do.
struct record_sink {
    byte *records;
    size_t capacity;
    bool (*each)(void *record, int index, void *user);
    void *user;
    bool legacy_lines;
};

// The text is read up to its first zero byte, and never past `length`
// bytes. Returns 0 (one-record codes) or the element count; DJSON_INCOMPLETE
// when the text runs to `length` and only ends too soon, DJSON_NOT_JSON when
// it does not parse otherwise. `stop`, when not NULL, receives the offset
// where parsing stopped (see cjson_parse_and_fetch_len).
[[nodiscard]] int decode(const char *text, size_t length, const code_entry &code, const record_sink &sink,
                         size_t *stop);

// Appends `count` records to `root` as cjson_create_json_file describes:
// 0, or DJSON_ENCODE_NO_MEMORY when cJSON ran out of memory.
[[nodiscard]] int encode(cJSON *root, const code_entry &code, const byte *records, int count);

// Writes the text cjson_encode_text describes for `count` records into
// `buffer` of `size` bytes (NULL when `size` is 0), stores its length in
// `length` and returns 0 or DJSON_TOO_SMALL. `code` is a row of `table`.
[[nodiscard]] int encode_text(const code_entry &code, const byte *records, int count, char *buffer, size_t size,
                              size_t *length);

} // namespace djson::codec
