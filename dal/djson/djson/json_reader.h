// SPDX-License-Identifier: MIT
// The library's own reader of JSON text: it accepts and refuses exactly the
// texts cJSON_Parse accepts and refuses, stops where cJSON_ParseWithOpts
// stops, and reads values as cJSON stores them, without building a tree.
//
// Two passes over one text. check() runs first over the whole text and
// tells whether it parses, where cJSON stops and how many children the root
// has. The readers after it (kind_of, skip_value, the child walk, the string
// and number readers) assume a text that check() accepted and look only at
// the bytes of the value they are given.
//
// No heap, no recursion, no global state: the nesting depth is a counter
// with one bit per open container. Stack, measured with -fstack-usage on
// x86-64 and armhf: check() at most 200 bytes, int_value() at most 240
// bytes (its strtod() call aside), every other function less than 64.
//
// Internal to the library (never installed).
#pragma once

#include <cstddef>
#include <cstdint>

namespace djson::json
{

// The bytes the reader sees: `size` bytes, followed by a zero byte that is
// never read from memory, so a buffer with no terminating zero is read
// exactly as its terminated copy would be.
struct text {
    const unsigned char *bytes;
    size_t size;

    unsigned char at(size_t pos) const { return pos < size ? bytes[pos] : 0; }
};

// The first min(length, strnlen(bytes, length)) bytes: a zero byte ends the
// text as it ends a C string.
text bounded_text(const char *bytes, size_t length);

// cJSON's nesting limit (CJSON_NESTING_LIMIT): arrays and objects open at
// once, the root included.
constexpr size_t nesting_limit = 1000;

struct check_result {
    bool parses;
    // Where cJSON_ParseWithOpts(text, &end, false) leaves `end`, as an offset:
    // just past the root value when the text parses, else where it broke.
    size_t stop;
    // Children of an array or object root (members count), 0 for any other
    // root or a text that does not parse.
    size_t root_children;
};

// The first pass: the whole text, nothing written.
check_result check(const text &t);

// ---- The second pass: over a text check() accepted. Positions are offsets
// ---- of a value's first byte (or of a member's key) in the text.

enum class value_kind : uint8_t { string, number, true_value, false_value, null, array, object };

constexpr size_t none = SIZE_MAX;

// The root value: after a byte order mark and whitespace.
size_t root_value(const text &t);

value_kind kind_of(const text &t, size_t value);

// Just past the value.
size_t skip_value(const text &t, size_t value);

// A child of an array or object: an object's member has a key (the offset of
// its opening quote), an array's element none. Past the last child `value`
// is none and `end` is just past the container.
struct child {
    size_t key;
    size_t value;
    size_t end;
};

// The first child of the array or object at `container`. Any other value has
// no children (and `end` is none).
child first_child(const text &t, size_t container);

// The child after one whose value ends at `value_end` (as skip_value or a
// value reader gives it), in the container `object` tells the kind of.
child next_child(const text &t, size_t value_end, bool object);

// Whether the key at `key` (decoded, up to its first zero byte, as
// cJSON_GetObjectItem sees it) equals `lower_key` with ASCII letters folded.
// `lower_key` is zero-terminated and holds no uppercase ASCII letter.
bool key_matches(const text &t, size_t key, const char *lower_key);

// The string at `value` as strncpy(field, valuestring, width) leaves it:
// its decoded bytes up to the first zero byte, at most `width` of them,
// then zero bytes up to `width`. Returns the offset just past the string.
size_t copy_string(const text &t, size_t value, char *field, size_t width);

// The number at `value` as cJSON's valueint: strtod's value (the locale's
// decimal point standing for '.'), saturated at INT_MAX / INT_MIN, else
// truncated toward zero.
int32_t int_value(const text &t, size_t value);

} // namespace djson::json
