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
// with one bit per open container. Stack, measured with -fstack-usage (-O2)
// on x86-64 / armhf: check() 240 / 192 bytes, int_value() 256 / 200 bytes
// (its strtod() call aside), copy_string() 96 / 64, every other function at
// most 64 / 32.
//
// Internal to the library (never installed).
#pragma once

#include "ascii_keys.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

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
// text as it ends a C string. A length of SIZE_MAX is a zero-terminated
// text, measured with strlen (the C library's fastest scan).
inline text bounded_text(const char *bytes, size_t length)
{
    if (bytes == nullptr)
        return {nullptr, 0};
    return {reinterpret_cast<const unsigned char *>(bytes),
            length == SIZE_MAX ? std::strlen(bytes) : strnlen(bytes, length)};
}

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
    // The root value's offset, after a byte order mark and whitespace (0
    // for a text that does not parse).
    size_t root;
    // For a text that does not parse: nothing in it is wrong, it only ends
    // before its value does, so some longer text that starts with it parses
    // (whitespace alone, or nothing, included). Found only once the text has
    // failed, so a text that parses pays nothing for it.
    bool unfinished;
};

// The first pass: the whole text, nothing written.
check_result check(const text &t);

// ---- The second pass: over a text check() accepted. Positions are offsets
// ---- of a value's first byte (or of a member's key) in the text. The small
// ---- steps of the walk are inline, so that the decoder's loop holds them.

enum class value_kind : uint8_t { string, number, true_value, false_value, null, array, object };

constexpr size_t none = SIZE_MAX;

// cJSON skips every byte up to 32 between tokens, not only the four JSON
// whitespace bytes. The zero byte after the text is one of them, but it is
// where the text ends, so skipping stops there.
inline size_t skip_space(const text &t, size_t pos)
{
    while (pos < t.size && t.bytes[pos] <= 32)
        ++pos;
    return pos;
}

// The first offset from `i` on that holds '"' or '\\', or the text's size
// (also when `i` is past it). A string's bytes are mostly plain, so they are
// looked at sixteen at a time where the CPU has SSE2 (every x86-64 one), four
// at a time with the ARM's byte-wise instructions (the router's), else a
// word at a time where the host's byte order makes the lowest marked byte
// the first one; the last few one by one.
inline size_t find_special(const text &t, size_t i)
{
    if (i >= t.size)
        return t.size;
#if defined(__SSE2__)
    const __m128i quotes16 = _mm_set1_epi8('"');
    const __m128i backslashes16 = _mm_set1_epi8('\\');
    for (; t.size - i >= 16; i += 16) {
        __m128i chunk;
        std::memcpy(&chunk, t.bytes + i, sizeof chunk);
        const int hits =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes16), _mm_cmpeq_epi8(chunk, backslashes16)));
        if (hits != 0)
            return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#elif defined(__ARM_FEATURE_SIMD32)
    // The router's 32-bit ARM: each byte of a word compared at once, a
    // saturating byte subtraction leaving 1 exactly where a byte equals the
    // one looked for.
    if (t.size - i >= 4) {
        const size_t last = t.size - 4;
        for (; i <= last; i += 4) {
            uint32_t w;
            std::memcpy(&w, t.bytes + i, sizeof w);
            const uint32_t hits = __uqsub8(0x01010101u, w ^ 0x22222222u) | __uqsub8(0x01010101u, w ^ 0x5C5C5C5Cu);
            if (hits != 0)
                return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        using word = uintptr_t;
        constexpr word ones = ~word{0} / 0xFF;
        constexpr word highs = ones * 0x80;
        for (; t.size - i >= sizeof(word); i += sizeof(word)) {
            word w;
            std::memcpy(&w, t.bytes + i, sizeof w);
            const word quotes = w ^ (ones * '"');
            const word backslashes = w ^ (ones * '\\');
            const word hits = (((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes)) & highs;
            if (hits != 0)
                return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
        }
    }
    while (i < t.size && t.bytes[i] != '"' && t.bytes[i] != '\\')
        ++i;
    return i;
}

// Where a string's closing quote is, `from` being the byte after its opening
// quote, or none when the text ends first. A backslash hides the byte after
// it whatever that byte is: cJSON finds the end of a string this way before
// it looks at any escape.
inline size_t find_close(const text &t, size_t from)
{
    for (size_t i = find_special(t, from); i < t.size; i = find_special(t, i + 2))
        if (t.bytes[i] == '"')
            return i;
    return none;
}

inline value_kind kind_of(const text &t, size_t value)
{
    switch (t.bytes[value]) {
    case '"':
        return value_kind::string;
    case 't':
        return value_kind::true_value;
    case 'f':
        return value_kind::false_value;
    case 'n':
        return value_kind::null;
    case '[':
        return value_kind::array;
    case '{':
        return value_kind::object;
    default:
        return value_kind::number;
    }
}

// Just past the value.
size_t skip_value(const text &t, size_t value);

// Just past the array or object that opens at `value` of a checked text;
// `deepest` is how deep arrays and objects nest in it, itself counted
// (1 for [] or [1], 2 for [[]]).
size_t container_end(const text &t, size_t value, size_t &deepest);

// A child of an array or object: an object's member has a key (the offset of
// its opening quote), an array's element none. Past the last child `value`
// is none and `end` is just past the container.
struct child {
    size_t key;
    size_t key_close; // the key's closing quote
    bool plain_key;   // the key holds no escape
    size_t value;
    size_t end;
};

// The member whose key opens at `key`: its value follows the key, a colon
// and any whitespace.
inline child member_at(const text &t, size_t key)
{
    const size_t special = find_special(t, key + 1);
    const bool plain = t.bytes[special] == '"';
    const size_t close = plain ? special : find_close(t, special);
    const size_t colon = skip_space(t, close + 1);
    return {key, close, plain, skip_space(t, colon + 1), none};
}

// The first child of the array or object at `container`. Any other value has
// no children (and `end` is none).
inline child first_child(const text &t, size_t container)
{
    const unsigned char open = t.bytes[container];
    if (open != '[' && open != '{')
        return {none, none, false, none, none};
    const size_t pos = skip_space(t, container + 1);
    if (t.bytes[pos] == ']' || t.bytes[pos] == '}')
        return {none, none, false, none, pos + 1};
    return open == '{' ? member_at(t, pos) : child{none, none, false, pos, none};
}

// The child after one whose value ends at `value_end` (as skip_value or a
// value reader gives it), in the container `object` tells the kind of.
inline child next_child(const text &t, size_t value_end, bool object)
{
    size_t pos = skip_space(t, value_end);
    if (t.bytes[pos] != ',')
        return {none, none, false, none, pos + 1};
    pos = skip_space(t, pos + 1);
    return object ? member_at(t, pos) : child{none, none, false, pos, none};
}

// The members of an object one key at a time, for a reader that matches
// most keys against one it expects and scans only the others (member_at).
// The key of the object's first member, or none when it has none; then
// `end` is just past the object.
inline size_t first_key(const text &t, size_t object, size_t &end)
{
    const size_t pos = skip_space(t, object + 1);
    if (t.bytes[pos] != '}')
        return pos;
    end = pos + 1;
    return none;
}

// The key of the member after one whose value ends at `value_end`, or none
// past the last member; then `end` is just past the object.
inline size_t next_key(const text &t, size_t value_end, size_t &end)
{
    const size_t pos = skip_space(t, value_end);
    if (t.bytes[pos] == ',')
        return skip_space(t, pos + 1);
    end = pos + 1;
    return none;
}

// Whether the `length` bytes at `bytes` are those of `lower_key` with ASCII
// letters folded. `lower_key` holds no uppercase ASCII letter. Keys mostly
// come as the map spells them, so the bytes are first compared as they
// stand, in loads of 8, 4 or 2 bytes overlapping at the end.
inline bool same_key_bytes(const unsigned char *bytes, const char *lower_key, size_t length)
{
    const auto same = [&](size_t at, auto word) {
        decltype(word) a;
        decltype(word) b;
        std::memcpy(&a, bytes + at, sizeof a);
        std::memcpy(&b, lower_key + at, sizeof b);
        return a == b;
    };
    if (length >= 8) {
        if (same(0, uint64_t{}) && same(length - 8, uint64_t{}) && (length <= 16 || same(8, uint64_t{})))
            return true;
    } else if (length >= 4) {
        if (same(0, uint32_t{}) && same(length - 4, uint32_t{}))
            return true;
    } else if (length >= 2) {
        if (same(0, uint16_t{}) && same(length - 2, uint16_t{}))
            return true;
    }
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != static_cast<unsigned char>(lower_key[i]) && !folds_to(bytes[i], lower_key[i]))
            return false;
    return true;
}

// The value of the member whose key opens at `key` when that key is the
// `length` bytes of `lower_key` as they stand (no escape; ASCII letters
// folded), else none. `lower_key` holds no uppercase ASCII letter, no quote
// and no backslash, so a key with an escape is never taken for it here.
inline size_t value_if_key(const text &t, size_t key, const char *lower_key, size_t length)
{
    const size_t close = key + 1 + length;
    if (close >= t.size || t.bytes[close] != '"' || !same_key_bytes(t.bytes + key + 1, lower_key, length))
        return none;
    return skip_space(t, skip_space(t, close + 1) + 1);
}

// Whether the member's key (decoded, up to its first zero byte, as
// cJSON_GetObjectItem sees it) equals the `length` bytes of `lower_key` with
// ASCII letters folded. `lower_key` holds no uppercase ASCII letter.
bool escaped_key_matches(const text &t, const child &member, const char *lower_key, size_t length);

inline bool key_matches(const text &t, const child &member, const char *lower_key, size_t length)
{
    if (!member.plain_key)
        return escaped_key_matches(t, member, lower_key, length);
    return member.key_close - member.key - 1 == length && same_key_bytes(t.bytes + member.key + 1, lower_key, length);
}

// Zeros `count` bytes at `bytes`: a field's tail is mostly a few bytes,
// which two overlapping stores clear without a call into the C library;
// longer runs go to memset.
inline void clear_bytes(char *bytes, size_t count)
{
    const auto two_stores = [bytes, count](auto zero) {
        std::memcpy(bytes, &zero, sizeof zero);
        std::memcpy(bytes + count - sizeof zero, &zero, sizeof zero);
    };
    if (count > 16)
        std::memset(bytes, 0, count);
    else if (count >= 8)
        two_stores(uint64_t{0});
    else if (count >= 4)
        two_stores(uint32_t{0});
    else if (count >= 2)
        two_stores(uint16_t{0});
    else if (count == 1)
        bytes[0] = 0;
}

// The string at `value` as strncpy(field, valuestring, width) leaves it:
// its decoded bytes up to the first zero byte, at most `width` of them,
// then zero bytes up to `width`. Returns the offset just past the string.
size_t copy_string(const text &t, size_t value, char *field, size_t width);

// The number at `value` as cJSON's valueint: strtod's value (the locale's
// decimal point standing for '.'), saturated at INT_MAX / INT_MIN, else
// truncated toward zero. `end` receives where the number ends.
int32_t int_value(const text &t, size_t value, size_t &end);

// The decoded bytes of the string whose text runs from `from` to its
// closing quote `close`, written to `out` (room for close - from bytes: no
// escape decodes longer than it is written) as cJSON decodes them, a \u0000
// and what follows it included; no zero is added. Returns their number.
size_t decode_into(const text &t, size_t from, size_t close, char *out);

// Whether strtod reads the locale's decimal point, the byte number_bytes
// puts for a '.', as a decimal point: it is one byte (LC_NUMERIC).
bool decimal_point_works();

// The number at `value` when it is a plain integer: an optional '-' and
// digits, then a byte that is none of the digits, '.', 'e' and 'E'. Every
// reader of numbers takes that common case here, before any other form.
struct plain_integer {
    size_t end; // just past the digits; none when the number has another form
    bool negative;
    uint64_t magnitude; // the digits' value (0 when MostDigits is 0)
};

// MostDigits: how many digits the caller can take exactly (at most 19, so
// that the magnitude never wraps); a longer integer is none. 0: any number
// of digits, and their value is not worked out.
template <size_t MostDigits> inline plain_integer read_plain_integer(const text &t, size_t value)
{
    static_assert(MostDigits <= 19);
    const bool negative = t.bytes[value] == '-';
    const size_t start = value + (negative ? 1 : 0);
    const size_t limit = MostDigits == 0 || t.size - start <= MostDigits ? t.size : start + MostDigits;
    const auto digit = [](unsigned char c) { return static_cast<unsigned>(c - '0') < 10; };
    uint64_t magnitude = 0;
    size_t i = start;
    for (; i < limit && digit(t.bytes[i]); ++i)
        if constexpr (MostDigits != 0)
            magnitude = magnitude * 10 + (t.bytes[i] - '0');
    const unsigned char after = t.at(i);
    const bool plain = i > start && (MostDigits == 0 || !digit(after)) && after != '.' && after != 'e' && after != 'E';
    return {plain ? i : none, negative, magnitude};
}

// The number's `length` bytes as cJSON hands them to strtod: '.' replaced by
// the first byte of the locale's decimal point. `out` receives them and a
// zero (length + 1 bytes).
void number_bytes(const text &t, size_t value, size_t length, char *out);

} // namespace djson::json
