// SPDX-License-Identifier: MIT
// The resumable scanner: where the first value of bytes that come in pieces
// ends, each byte read once, with the verdicts and stop offsets of the
// decoder's first pass (json_reader.cpp) on all the bytes so far.
//
// Every byte read lies in text[scanned, length), and the state's bit per
// open container is indexed within its array whatever the depth says, so a
// state that was never initialised or was scribbled over reads nothing
// outside the text and writes nothing outside itself.
#include "cjsonapi.h"
#include "json_reader.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

namespace
{

using djson::json::nesting_limit;

constexpr uint32_t stream_check = 0x734A5354u;

// Where the scan stands: what the next byte must be.
enum scan_state : uint8_t {
    start,   // nothing read yet: a byte order mark may open the text
    mark_1,  // 0xEF read at the start
    mark_2,  // 0xEF 0xBB
    mark_3,  // a whole byte order mark; it counts once a byte follows
    value,   // a value (after whitespace)
    first,   // the first child or the closer, after [ or {
    key,     // a member's opening quote (after whitespace)
    colon,   // the colon after a key
    after,   // a comma or the closer after a child
    literal, // inside true, false or null
    string,  // inside a string (a value or a key)
    number,  // inside a number
    whole,   // done: a value ends at `mark`
    broken,  // done: the text does not parse; cJSON stops at `mark`
};

// Inside a string, cJSON's two walks at once: the one that finds the
// closing quote (a backslash hides the byte after it) and the one that
// decodes escapes (a \u escape takes six bytes, a pair twelve).
enum escape_state : uint8_t {
    plain,       // no escape open
    escape_kind, // the byte after a backslash
    hex_1,       // \u and then hex digit 1 .. 4 to come
    hex_2,
    hex_3,
    hex_4,
    low_backslash, // a high surrogate is in: \uDC00-\uDFFF must follow
    low_u,
    low_d,
    low_c_to_f,
    low_hex_3,
    low_hex_4,
    wrong, // an escape cJSON refuses, its backslash at `mark`
};

// A number's bytes as strtod takes them (a sign, digits, one decimal point,
// an exponent after a digit); `mark` is just past the longest run taken so
// far, `start` while none is.
enum number_state : uint8_t {
    sign,              // '-'
    integer,           // digits
    point_after_digit, // "1."
    point_alone,       // "-.": a point before any digit
    fraction,
    exponent_mark, // e or E after a digit
    exponent_sign,
    exponent,
};

enum flag : uint8_t {
    key_string = 1, // the string is a member's key
    hidden = 2,     // the closing-quote walk hides the next byte
};

// The state, escape state and flags of cjson_stream as one word, as the
// host stores it: a string with no escape open and no byte hidden, a key or
// not.
constexpr bool little = std::endian::native == std::endian::little;
constexpr uint32_t plain_string_mask = little ? 0x00FEFFFFu : 0xFFFFFE00u;
constexpr uint32_t plain_string =
    little ? uint32_t{string} | uint32_t{plain} << 8 : uint32_t{string} << 24 | uint32_t{plain} << 16;

constexpr size_t object_bytes = sizeof(cjson_stream::objects);
static_assert(object_bytes * 8 >= nesting_limit, "one bit per open container");
static_assert((object_bytes & (object_bytes - 1)) == 0, "the index mask keeps any depth inside the bits");
static_assert(offsetof(cjson_stream, sub) == offsetof(cjson_stream, state) + 1 &&
                  offsetof(cjson_stream, flags) == offsetof(cjson_stream, state) + 2,
              "state, escape state and flags are one word");

// A literal's bytes, indexed by kind and position; the mask keeps any kind
// and position (even a garbage one) inside the table.
constexpr char literal_bytes[4][8] = {"true", "false", "null", ""};
constexpr uint8_t literal_lengths[4] = {4, 5, 4, 1};

bool is_digit(unsigned char c)
{
    return static_cast<unsigned>(c - '0') < 10;
}

// Bytes 1 to 32: cJSON skips them all between tokens (the zero byte ends
// the text).
bool is_space(unsigned char c)
{
    return static_cast<unsigned>(c - 1) < 32;
}

bool is_hex(unsigned char c)
{
    return is_digit(c) || static_cast<unsigned>((c | 0x20) - 'a') < 6;
}

// The bytes that stop the search through a string: '"', '\\' and the zero
// byte that ends the text.
constexpr bool stops_string(unsigned char c)
{
    return c == '"' || c == '\\' || c == 0;
}

struct string_stops {
    bool at[256];
    constexpr string_stops() : at()
    {
        for (unsigned c = 0; c < 256; ++c)
            at[c] = stops_string(static_cast<unsigned char>(c));
    }
};
constexpr string_stops string_stop_table;

// The first offset from `i` below `length` that holds a byte that stops a
// string, else `length`: sixteen bytes at a time with SSE2, four with the
// router's byte-wise ARM instructions or, where the lowest marked byte of
// a word is its first, with word arithmetic; the last few one by one. The
// pieces of a message read from a socket are often shorter than sixteen
// bytes, so the four-byte step serves x86-64 too.
inline __attribute__((always_inline)) size_t find_string_stop(const unsigned char *bytes, size_t i, size_t length)
{
#if defined(__SSE2__)
    if (length - i >= 16) {
        const __m128i quotes = _mm_set1_epi8('"');
        const __m128i backslashes = _mm_set1_epi8('\\');
        const __m128i zeros = _mm_setzero_si128();
        for (; length - i >= 16; i += 16) {
            __m128i chunk;
            std::memcpy(&chunk, bytes + i, sizeof chunk);
            const __m128i hits =
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, quotes), _mm_cmpeq_epi8(chunk, backslashes)),
                             _mm_cmpeq_epi8(chunk, zeros));
            const int mask = _mm_movemask_epi8(hits);
            if (mask != 0)
                return i + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
#if defined(__ARM_FEATURE_SIMD32)
    for (; length - i >= 4; i += 4) {
        uint32_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        const uint32_t hits =
            __uqsub8(0x01010101u, w ^ 0x22222222u) | __uqsub8(0x01010101u, w ^ 0x5C5C5C5Cu) | __uqsub8(0x01010101u, w);
        if (hits != 0)
            return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        // A byte's high bit is set where it equals the one looked for (and
        // maybe above such a byte, never below it).
        for (; length - i >= 4; i += 4) {
            uint32_t w;
            std::memcpy(&w, bytes + i, sizeof w);
            const uint32_t quotes = w ^ 0x22222222u;
            const uint32_t backslashes = w ^ 0x5C5C5C5Cu;
            const uint32_t hits = ((quotes - 0x01010101u) & ~quotes) | ((backslashes - 0x01010101u) & ~backslashes) |
                                  ((w - 0x01010101u) & ~w);
            if ((hits & 0x80808080u) != 0)
                return i + static_cast<size_t>(std::countr_zero(hits & 0x80808080u)) / 8;
        }
    }
#endif
    for (; i < length; ++i)
        if (string_stop_table.at[bytes[i]])
            return i;
    return length;
}

bool object_at(const cjson_stream *s, size_t depth)
{
    return (s->objects[(depth / 8) & (object_bytes - 1)] >> (depth % 8) & 1) != 0;
}

void set_object_at(cjson_stream *s, size_t depth, bool object)
{
    uint8_t &byte = s->objects[(depth / 8) & (object_bytes - 1)];
    const auto bit = static_cast<uint8_t>(1u << (depth % 8));
    byte = static_cast<uint8_t>(object ? byte | bit : byte & ~bit);
}

// The scan from `pos` (where the last call ended) to `length`, state by state.
__attribute__((noinline)) int scan(cjson_stream *s, const unsigned char *bytes, size_t pos, size_t length, size_t *end)
{
    uint8_t state = s->state;
    uint8_t sub = s->sub;
    uint8_t flags = s->flags;
    size_t depth = s->depth;
    size_t start_at = static_cast<size_t>(s->start);
    size_t mark = static_cast<size_t>(s->mark);
    bool object = depth > 0 && object_at(s, depth - 1);
    int point = -1; // whether the locale's decimal point works; -1: not looked at yet
    unsigned char c = 0;

    // Each state reads bytes until it hands over; `pos` is the next byte.
    for (;;) {
        switch (state) {
        case start:
            if (pos == length)
                goto out;
            if (bytes[pos] != 0xEF) {
                state = value;
                continue;
            }
            ++pos;
            state = mark_1;
            continue;
        case mark_1:
        case mark_2:
            if (pos == length)
                goto out;
            if (bytes[pos] != (state == mark_1 ? 0xBB : 0xBF)) {
                mark = 0;
                state = broken;
                continue;
            }
            ++pos;
            state = state == mark_1 ? mark_2 : mark_3;
            continue;
        case mark_3:
            if (pos == length)
                goto out;
            if (bytes[pos] == 0) { // the text is the mark alone
                mark = 0;
                state = broken;
                continue;
            }
            state = value;
            continue;

        case value:
            while (pos < length && is_space(bytes[pos]))
                ++pos;
            if (pos == length)
                goto out;
            c = bytes[pos];
            start_at = pos;
            if (c == '"') {
                ++pos;
                flags = 0;
                sub = plain;
                state = string;
                continue;
            }
            if (c == '-' || is_digit(c)) {
                ++pos;
                mark = c == '-' ? start_at : pos;
                sub = c == '-' ? sign : integer;
                state = number;
                continue;
            }
            if (c == '[' || c == '{') {
                if (depth >= nesting_limit) {
                    mark = pos;
                    state = broken;
                    continue;
                }
                object = c == '{';
                set_object_at(s, depth, object);
                ++depth;
                ++pos;
                state = first;
                continue;
            }
            if (c == 't' || c == 'f' || c == 'n') {
                ++pos;
                flags = c == 't' ? 0 : c == 'f' ? 1 : 2;
                sub = 1;
                state = literal;
                continue;
            }
            mark = pos;
            state = broken;
            continue;

        case first:
            while (pos < length && is_space(bytes[pos]))
                ++pos;
            if (pos == length)
                goto out;
            if (bytes[pos] == (object ? '}' : ']')) {
                ++pos;
                goto closed;
            }
            state = object ? key : value;
            continue;

        case key:
            while (pos < length && is_space(bytes[pos]))
                ++pos;
            if (pos == length)
                goto out;
            if (bytes[pos] != '"') {
                // cJSON has stepped past the byte where a key should open
                // (not past the end: a zero byte ends the text there).
                mark = bytes[pos] == 0 ? pos : pos + 1;
                state = broken;
                continue;
            }
            start_at = pos++;
            flags = key_string;
            sub = plain;
            state = string;
            continue;

        case colon:
            while (pos < length && is_space(bytes[pos]))
                ++pos;
            if (pos == length)
                goto out;
            if (bytes[pos] != ':') {
                mark = pos;
                state = broken;
                continue;
            }
            ++pos;
            state = value;
            continue;

        case after:
            while (pos < length && is_space(bytes[pos]))
                ++pos;
            if (pos == length)
                goto out;
            c = bytes[pos];
            if (c == ',') {
                ++pos;
                state = object ? key : value;
                continue;
            }
            if (c != (object ? '}' : ']')) {
                mark = pos;
                state = broken;
                continue;
            }
            ++pos;
            goto closed;

        case literal: {
            const unsigned kind = flags & 3u;
            for (; sub < literal_lengths[kind]; ++sub, ++pos) {
                if (pos == length)
                    goto out;
                if (bytes[pos] != static_cast<unsigned char>(literal_bytes[kind][sub & 7u])) {
                    mark = start_at;
                    state = broken;
                    break;
                }
            }
            if (state == broken)
                continue;
            goto value_ended;
        }

        case number:
            for (; pos < length; ++pos) {
                c = bytes[pos];
                const bool digit = is_digit(c);
                if (digit && (sub == integer || sub == fraction || sub == exponent)) {
                    mark = pos + 1;
                    continue;
                }
                uint8_t next = 0xFF;
                switch (sub) {
                case sign:
                    next = digit ? integer : c == '.' ? point_alone : 0xFF;
                    break;
                case integer:
                    next = c == '.' ? point_after_digit : (c == 'e' || c == 'E') ? exponent_mark : 0xFF;
                    break;
                case point_after_digit:
                    next = digit ? fraction : (c == 'e' || c == 'E') ? exponent_mark : 0xFF;
                    break;
                case point_alone:
                    next = digit ? fraction : 0xFF;
                    break;
                case fraction:
                    next = (c == 'e' || c == 'E') ? exponent_mark : 0xFF;
                    break;
                case exponent_mark:
                    next = digit ? exponent : (c == '+' || c == '-') ? exponent_sign : 0xFF;
                    break;
                case exponent_sign:
                    next = digit ? exponent : 0xFF;
                    break;
                default:
                    break;
                }
                if (c == '.' && next != 0xFF) {
                    // strtod takes '.' only where the locale's decimal point
                    // is one byte (cJSON puts its first byte there).
                    if (point < 0)
                        point = djson::json::decimal_point_works() ? 1 : 0;
                    if (point == 0)
                        next = 0xFF;
                }
                if (next == 0xFF)
                    break;
                sub = next;
                if (next == integer || next == fraction || next == exponent || next == point_after_digit)
                    mark = pos + 1;
            }
            if (pos == length)
                goto out;
            // The byte at `pos` is not part of the number strtod takes.
            if (mark == start_at) { // not one byte of it: "-" then "x"
                state = broken;
                continue;
            }
            if (depth == 0) {
                state = whole;
                continue;
            }
            if (mark != pos) { // a byte of cJSON's number run that strtod leaves: "1e" then ","
                state = broken;
                continue;
            }
            state = after;
            continue;

        case string:
            for (;;) {
                if ((sub == plain || sub == wrong) && (flags & hidden) == 0) {
                    pos = find_string_stop(bytes, pos, length);
                    if (pos == length)
                        goto out;
                    c = bytes[pos];
                    if (c == '"')
                        break;
                    if (c == 0)
                        goto zero_in_string;
                    flags |= hidden;
                    if (sub == plain) {
                        sub = escape_kind;
                        mark = pos;
                    }
                    ++pos;
                    continue;
                }
                if (pos == length)
                    goto out;
                c = bytes[pos];
                if (c == 0)
                    goto zero_in_string;
                if ((flags & hidden) != 0)
                    flags &= static_cast<uint8_t>(~hidden);
                else if (c == '\\')
                    flags |= hidden;
                else if (c == '"')
                    break;
                switch (sub) {
                case plain:
                    if (c == '\\') {
                        sub = escape_kind;
                        mark = pos;
                    }
                    break;
                case escape_kind:
                    switch (c) {
                    case 'b':
                    case 'f':
                    case 'n':
                    case 'r':
                    case 't':
                    case '"':
                    case '\\':
                    case '/':
                        sub = plain;
                        break;
                    case 'u':
                        s->hex = 0;
                        sub = hex_1;
                        break;
                    default:
                        sub = wrong;
                        break;
                    }
                    break;
                case hex_1:
                case hex_2:
                case hex_3:
                case hex_4: {
                    const uint32_t digit = is_digit(c) ? c - '0' : is_hex(c) ? (c | 0x20) - 'a' + 10 : 0x10000u;
                    s->hex = (s->hex & 0x10000u) | ((s->hex << 4 | digit) & 0x1FFFFu);
                    if (sub != hex_4) {
                        ++sub;
                        break;
                    }
                    // A byte that is no hex digit makes the escape U+0000.
                    const uint32_t code = (s->hex & 0x10000u) != 0 ? 0 : s->hex;
                    sub = code >= 0xDC00 && code <= 0xDFFF   ? wrong
                          : code >= 0xD800 && code <= 0xDBFF ? low_backslash
                                                             : plain;
                    break;
                }
                case low_backslash:
                    sub = c == '\\' ? low_u : wrong;
                    break;
                case low_u:
                    sub = c == 'u' ? low_d : wrong;
                    break;
                case low_d:
                    sub = (c | 0x20) == 'd' ? low_c_to_f : wrong;
                    break;
                case low_c_to_f:
                    sub = static_cast<unsigned>((c | 0x20) - 'c') < 4 ? low_hex_3 : wrong;
                    break;
                case low_hex_3:
                    sub = is_hex(c) ? low_hex_4 : wrong;
                    break;
                case low_hex_4:
                    sub = is_hex(c) ? plain : wrong;
                    break;
                default:
                    break;
                }
                ++pos;
            }
            // The closing quote is at `pos`. An escape still open there does
            // not fit before it, except a backslash whose quote is this one.
            if (sub != plain && sub != escape_kind) {
                state = broken;
                continue;
            }
            ++pos;
            if ((flags & key_string) != 0) {
                state = colon;
                continue;
            }
            goto value_ended;
        zero_in_string:
            mark = start_at + 1;
            state = broken;
            continue;

        case whole:
        case broken:
        default:
            pos = length;
            goto out;
        }

    closed:
        --depth;
        object = depth > 0 && object_at(s, depth - 1);
    value_ended:
        if (depth == 0) {
            mark = pos;
            state = whole;
        } else {
            state = after;
        }
    }

out:
    s->scanned = length;
    s->state = state;
    s->sub = sub;
    s->flags = flags;
    s->depth = static_cast<uint16_t>(depth);
    s->start = start_at;
    s->mark = mark;

    int status = DJSON_INCOMPLETE;
    size_t stop = length;
    if (state < string) {
    } else if (state == string) {
        if (sub == wrong) {
            // cJSON stops after the opening quote of a string that does not
            // close; the closing quote moves the stop to the backslash.
            status = DJSON_NOT_JSON;
            stop = start_at + 1;
        }
    } else if (state == whole || (state == number && depth == 0 && mark != start_at)) {
        status = 0;
        stop = mark;
    } else if (state == broken) {
        status = DJSON_NOT_JSON;
        stop = mark;
    }
    if (end != nullptr)
        *end = stop;
    return status;
}

} // namespace

extern "C" {

DJSON_API void cjson_stream_init(cjson_stream *s)
{
    if (s == nullptr)
        return;
    std::memset(s, 0, sizeof *s);
    s->check = stream_check;
    s->state = start;
}

DJSON_API int cjson_stream_scan(cjson_stream *s, const char *text, size_t length, size_t *end)
{
    if (s == nullptr || (text == nullptr && length != 0) || s->check != stream_check || s->scanned > length)
        return DJSON_STREAM_MISUSE;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t pos = static_cast<size_t>(s->scanned);
    // Inside a string with no escape open, the common case of a call with
    // a few more bytes: state, escape state and flags tested at once.
    uint32_t where;
    std::memcpy(&where, &s->state, sizeof where);
    if ((where & plain_string_mask) == plain_string) {
        pos = find_string_stop(bytes, pos, length);
        if (pos == length) {
            s->scanned = length;
            if (end != nullptr)
                *end = length;
            return DJSON_INCOMPLETE;
        }
    }
    // The skeleton of most messages (plain strings, keys, colons, commas,
    // whitespace, containers opening and closing inside the root) takes
    // the small loop below, since a message read a byte at a time calls
    // once per byte; everything else is left to scan() at the byte where
    // the loop stops, in the state the loop leaves.
    uint8_t state = s->state;
    size_t depth = s->depth;
    for (; pos < length; ++pos) {
        const unsigned char c = bytes[pos];
        switch (state) {
        case string:
            if (s->sub != plain || (s->flags & hidden) != 0)
                goto full;
            pos = find_string_stop(bytes, pos, length);
            if (pos == length)
                goto unfinished;
            if (bytes[pos] != '"' || depth == 0)
                goto full;
            state = (s->flags & key_string) != 0 ? colon : after;
            continue;
        case value:
        case key:
            if (is_space(c))
                continue;
            if (c == '"') {
                s->start = pos;
                s->flags = state == key ? key_string : 0;
                s->sub = plain;
                state = string;
                continue;
            }
            if (state == key || (c != '{' && c != '[') || depth >= nesting_limit)
                goto full;
            set_object_at(s, depth, c == '{');
            ++depth;
            state = first;
            continue;
        case first:
            if (is_space(c))
                continue;
            if (c == '"') {
                s->start = pos;
                s->flags = object_at(s, depth - 1) ? key_string : 0;
                s->sub = plain;
                state = string;
                continue;
            }
            goto full;
        case colon:
            if (is_space(c))
                continue;
            if (c != ':')
                goto full;
            state = value;
            continue;
        case after:
            if (is_space(c))
                continue;
            if (c == ',') {
                state = object_at(s, depth - 1) ? key : value;
                continue;
            }
            if (depth <= 1 || c != (object_at(s, depth - 1) ? '}' : ']'))
                goto full;
            --depth;
            continue;
        default:
            goto full;
        }
    }
unfinished:
    s->scanned = length;
    s->state = state;
    s->depth = static_cast<uint16_t>(depth);
    if (end != nullptr)
        *end = length;
    return DJSON_INCOMPLETE;
full:
    s->state = state;
    s->depth = static_cast<uint16_t>(depth);
    return scan(s, bytes, pos, length, end);
}

} // extern "C"
