// SPDX-License-Identifier: MIT
// The library's own reader of JSON text: cJSON's rules of acceptance, its
// stop offsets and its values, read in place.

#include "json_reader.h"

#include "ascii_keys.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <langinfo.h>

namespace djson::json
{
namespace
{

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Four hex digits; any other byte among them makes the whole value 0, so an
// escape such as \u12x4 stands for U+0000.
uint32_t hex4(const unsigned char *digits)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = digits[i];
        uint32_t digit;
        if (is_digit(c))
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return 0;
        value = value << 4 | digit;
    }
    return value;
}

struct escape {
    size_t length;      // bytes of the escape in the text; 0 when it is refused
    uint32_t codepoint; // what it stands for
};

// The escape whose backslash is at `backslash`, inside a string that closes
// at `close`. A \u escape must end before the closing quote; a high
// surrogate must be followed at once by a \u escape of a low one; a lone low
// surrogate is refused.
escape read_escape(const text &t, size_t backslash, size_t close)
{
    const unsigned char *p = t.bytes + backslash;
    switch (p[1]) {
    case 'b':
        return {2, '\b'};
    case 'f':
        return {2, '\f'};
    case 'n':
        return {2, '\n'};
    case 'r':
        return {2, '\r'};
    case 't':
        return {2, '\t'};
    case '"':
    case '\\':
    case '/':
        return {2, p[1]};
    case 'u':
        break;
    default:
        return {0, 0};
    }
    if (close - backslash < 6)
        return {0, 0};
    const uint32_t first = hex4(p + 2);
    if (first >= 0xDC00 && first <= 0xDFFF)
        return {0, 0};
    if (first < 0xD800 || first > 0xDBFF)
        return {6, first};
    if (close - backslash - 6 < 6 || p[6] != '\\' || p[7] != 'u')
        return {0, 0};
    const uint32_t second = hex4(p + 8);
    if (second < 0xDC00 || second > 0xDFFF)
        return {0, 0};
    return {12, 0x10000 + ((first & 0x3FF) << 10 | (second & 0x3FF))};
}

// The UTF-8 bytes of a code point (at most U+10FFFF); returns their number.
size_t encode_utf8(uint32_t codepoint, unsigned char *out)
{
    if (codepoint < 0x80) {
        out[0] = static_cast<unsigned char>(codepoint);
        return 1;
    }
    size_t length;
    unsigned char lead;
    if (codepoint < 0x800) {
        length = 2;
        lead = 0xC0;
    } else if (codepoint < 0x10000) {
        length = 3;
        lead = 0xE0;
    } else {
        length = 4;
        lead = 0xF0;
    }
    for (size_t i = length - 1; i > 0; --i) {
        out[i] = static_cast<unsigned char>(0x80 | (codepoint & 0x3F));
        codepoint >>= 6;
    }
    out[0] = static_cast<unsigned char>(lead | codepoint);
    return length;
}

// Hands the decoded bytes of a string's text between `from` and its closing
// quote `close` to `sink`, which returns false to stop. An escape that does
// not decode ends the bytes (only an unchecked text has one).
template <typename Sink> void decode_string(const text &t, size_t from, size_t close, Sink sink)
{
    for (size_t i = from; i < close;) {
        const unsigned char c = t.bytes[i];
        if (c != '\\') {
            if (!sink(c))
                return;
            ++i;
            continue;
        }
        const escape e = read_escape(t, i, close);
        if (e.length == 0)
            return;
        unsigned char bytes[4];
        const size_t count = encode_utf8(e.codepoint, bytes);
        for (size_t k = 0; k < count; ++k)
            if (!sink(bytes[k]))
                return;
        i += e.length;
    }
}

// Checks the string whose opening quote is at `open`. On success `end` is
// just past its closing quote; on failure it is where cJSON's parse_string
// leaves the text: after the opening quote for a string that never closes,
// at the backslash of the first escape it refuses.
bool check_string(const text &t, size_t open, size_t &end)
{
    size_t i = find_special(t, open + 1);
    if (i < t.size && t.bytes[i] == '"') {
        end = i + 1;
        return true;
    }
    const size_t close = find_close(t, i);
    if (close == none) {
        end = open + 1;
        return false;
    }
    while (i < close) {
        if (t.bytes[i] != '\\') {
            ++i;
            continue;
        }
        const size_t length = read_escape(t, i, close).length;
        if (length == 0) {
            end = i;
            return false;
        }
        i += length;
    }
    end = close + 1;
    return true;
}

// cJSON copies a number's bytes and puts the first byte of the locale's
// decimal point where '.' was before it calls strtod, which takes that byte
// for a decimal point only when it is the locale's whole decimal point. The
// locale is looked at on the first '.' of a pass, at most once.
class decimal_point
{
  public:
    bool works()
    {
        look();
        return works_;
    }
    char byte()
    {
        look();
        return byte_;
    }

  private:
    void look()
    {
        if (known_)
            return;
        const char *point = nl_langinfo(RADIXCHAR);
        byte_ = point[0];
        works_ = point[0] != '\0' && point[1] == '\0';
        known_ = true;
    }
    bool known_ = false;
    bool works_ = false;
    char byte_ = '.';
};

// How many bytes strtod takes of the number at `pos`: a sign, digits with at
// most one decimal point and at least one digit, then an exponent when 'e'
// or 'E' is followed by digits (after a sign or not). 0 when it takes none.
// cJSON hands strtod only the run of bytes 0-9 + - e E . that starts there,
// and every byte this takes belongs to that run.
size_t number_length(const text &t, size_t pos, decimal_point &point)
{
    size_t i = pos;
    if (t.at(i) == '-')
        ++i;
    const size_t integer_start = i;
    while (is_digit(t.at(i)))
        ++i;
    size_t digits = i - integer_start;
    if (t.at(i) == '.' && point.works()) {
        const size_t fraction_start = ++i;
        while (is_digit(t.at(i)))
            ++i;
        digits += i - fraction_start;
    }
    if (digits == 0)
        return 0;
    if (t.at(i) == 'e' || t.at(i) == 'E') {
        size_t j = i + 1;
        if (t.at(j) == '+' || t.at(j) == '-')
            ++j;
        if (is_digit(t.at(j))) {
            while (is_digit(t.at(j)))
                ++j;
            i = j;
        }
    }
    return i - pos;
}

// The number's `length` bytes as cJSON hands them to strtod, '.' replaced by
// the first byte of the locale's decimal point, and a zero after them.
void copy_number(const text &t, size_t value, size_t length, char *out, decimal_point &point)
{
    for (size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(t.bytes[value + k]);
        out[k] = c == '.' ? point.byte() : c;
    }
    out[length] = '\0';
}

int32_t saturated(double number)
{
    if (number >= INT_MAX)
        return INT_MAX;
    if (number <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int32_t>(number);
}

// Numbers up to this many bytes go to strtod as cJSON gives them; a longer
// one is first brought to an equal short form. Debian's cJSON 1.7.15 (from
// 1.7.15-1+deb12u3 on) hands strtod the whole run of number bytes, however
// long; the upstream release cut it at 63 bytes. The tests ask the cJSON
// they run with, so a cJSON that cuts numbers shows there as failing cases.
constexpr size_t copied_number = 64;
// Significant digits the short form keeps. A number that can give an int
// other than 0 or a saturated one lies in [0.1, 1e10]; the midpoints
// between neighbouring doubles there have at most 71 significant digits, so
// 90 digits and one more standing for any non-zero rest round as the whole.
constexpr size_t kept_digits = 90;

// A number of more than copied_number bytes, `length` of which strtod
// takes, as digits and an exponent that strtod rounds to the same double,
// written into `out` (at least kept_digits + 16 bytes); or its valueint
// straight away when the number is 0, below 0.1 or at least 1e10.
bool shorten_number(const text &t, size_t pos, size_t length, char *out, int32_t &int_value)
{
    const size_t end = pos + length;
    size_t i = pos;
    const bool negative = t.bytes[i] == '-';
    if (negative)
        ++i;
    // The mantissa's digits with any decimal point among them, then an
    // exponent; every byte up to `end` belongs to one of them.
    size_t mantissa_end = i;
    while (mantissa_end < end && (is_digit(t.bytes[mantissa_end]) || t.bytes[mantissa_end] == '.'))
        ++mantissa_end;
    // The mantissa moves the point by at most its own length, so an
    // exponent past that length plus the ten digits of an int decides the
    // value alone; the exponent is read that far and no further (no
    // overflow, however many digits it has).
    const int64_t exponent_limit = static_cast<int64_t>(length) + 11;
    int64_t exponent = 0;
    if (mantissa_end < end) {
        size_t e = mantissa_end + 1;
        bool exponent_negative = false;
        if (t.bytes[e] == '+' || t.bytes[e] == '-')
            exponent_negative = t.bytes[e++] == '-';
        for (; e < end; ++e)
            if (exponent <= exponent_limit)
                exponent = exponent * 10 + (t.bytes[e] - '0');
        if (exponent_negative)
            exponent = -exponent;
    }
    // The value is 0.d1d2d3... * 10^scale, d1 the first non-zero digit:
    // scale counts the integer digits from d1 on, or, with d1 in the
    // fraction, the zeros between the point and d1, negated.
    int64_t scale = 0;
    bool in_fraction = false;
    size_t first = none;
    for (size_t k = i; k < mantissa_end; ++k) {
        const unsigned char c = t.bytes[k];
        if (c == '.') {
            in_fraction = true;
            continue;
        }
        if (first == none && c != '0')
            first = k;
        if (!in_fraction && first != none)
            ++scale;
        else if (in_fraction && first == none)
            --scale;
    }
    if (first == none) {
        int_value = 0;
        return false;
    }
    scale += exponent;
    if (scale > 10) {
        int_value = negative ? INT_MIN : INT_MAX;
        return false;
    }
    if (scale < 0) {
        int_value = 0;
        return false;
    }
    char *o = out;
    if (negative)
        *o++ = '-';
    size_t kept = 0;
    bool rest = false;
    for (size_t k = first; k < mantissa_end; ++k) {
        const unsigned char c = t.bytes[k];
        if (c == '.')
            continue;
        if (kept < kept_digits) {
            *o++ = static_cast<char>(c);
            ++kept;
        } else if (c != '0') {
            rest = true;
        }
    }
    if (rest) {
        *o++ = '1';
        ++kept;
    }
    const int64_t written_exponent = scale - static_cast<int64_t>(kept);
    *o++ = 'e';
    int64_t magnitude = written_exponent;
    if (magnitude < 0) {
        *o++ = '-';
        magnitude = -magnitude;
    }
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *o++ = digits[--count];
    *o = '\0';
    return true;
}

// ---- Unfinished texts. When check() fails at a place where the text ends,
// ---- or at a number whose bytes run to the end, these tell whether some
// ---- bytes after the end could still make it parse.

bool is_number_byte(unsigned char c)
{
    return is_digit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// Whether the bytes from `start` (a '-' or a digit) to the end are the
// beginning of a number that strtod would take whole once more bytes of it
// came: a sign, digits and a decimal point, an exponent only after at least
// one digit. A number cJSON stops short of (1e in [1e) is unfinished too,
// since [1e5] parses.
bool unfinished_number(const text &t, size_t start, decimal_point &point)
{
    size_t i = start;
    if (t.bytes[i] == '-')
        ++i;
    size_t digits = 0;
    for (; i < t.size && is_digit(t.bytes[i]); ++i)
        ++digits;
    if (i < t.size && t.bytes[i] == '.') {
        if (!point.works())
            return false;
        for (++i; i < t.size && is_digit(t.bytes[i]); ++i)
            ++digits;
    }
    if (i == t.size)
        return true;
    if (digits == 0 || (t.bytes[i] != 'e' && t.bytes[i] != 'E'))
        return false;
    ++i;
    if (i < t.size && (t.bytes[i] == '+' || t.bytes[i] == '-'))
        ++i;
    while (i < t.size && is_digit(t.bytes[i]))
        ++i;
    return i == t.size;
}

// Whether the `count` bytes at `p` (fewer than six) begin the \u escape of a
// low surrogate, which must follow a high one at once.
bool low_surrogate_begins(const unsigned char *p, size_t count)
{
    const auto hex_in = [](unsigned char c, char from, char to) {
        return (c >= from && c <= to) || (c >= from + ('a' - 'A') && c <= to + ('a' - 'A'));
    };
    return (count < 1 || p[0] == '\\') && (count < 2 || p[1] == 'u') && (count < 3 || hex_in(p[2], 'D', 'D')) &&
           (count < 4 || hex_in(p[3], 'C', 'F')) && (count < 5 || is_digit(p[4]) || hex_in(p[4], 'A', 'F'));
}

// Whether the string opening at `open` runs to the end of the text with
// every escape in it right so far. A string that closes and did not check
// has a wrong escape, which no later byte mends. A \u escape cut short is
// completed by any bytes (cJSON reads a non-hex digit as a value of 0), a
// high surrogate only by the beginning of a low one.
bool unfinished_string(const text &t, size_t open)
{
    if (find_close(t, open + 1) != none)
        return false;
    const unsigned char *bytes = t.bytes;
    for (size_t i = find_special(t, open + 1); i < t.size; i = find_special(t, i)) {
        // No quote closes the string, so a quote found here is one that the
        // search for the close stepped over as escaped, and that a \u escape
        // before it has taken the backslash of ("\u043\"" reads 0 and a
        // quote): cJSON copies it as it is.
        if (bytes[i] != '\\') {
            ++i;
            continue;
        }
        if (t.size - i < 2)
            return true;
        switch (bytes[i + 1]) {
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
        case '"':
        case '\\':
        case '/':
            i += 2;
            continue;
        case 'u':
            break;
        default:
            return false;
        }
        if (t.size - i < 6)
            return true;
        const uint32_t first = hex4(bytes + i + 2);
        if (first >= 0xDC00 && first <= 0xDFFF)
            return false;
        if (first < 0xD800 || first > 0xDBFF) {
            i += 6;
            continue;
        }
        if (t.size - i < 12)
            return low_surrogate_begins(bytes + i + 6, t.size - i - 6);
        const uint32_t second = hex4(bytes + i + 8);
        if (bytes[i + 6] != '\\' || bytes[i + 7] != 'u' || second < 0xDC00 || second > 0xDFFF)
            return false;
        i += 12;
    }
    return true;
}

// Whether the bytes from `pos` to the end begin the literal.
bool literal_begins(const text &t, size_t pos, const char *literal, size_t length)
{
    return t.size - pos < length && std::memcmp(t.bytes + pos, literal, t.size - pos) == 0;
}

// Where a value should start: at the end, in a literal cut short, or in a
// byte order mark cut short (cJSON skips a whole one before the root).
bool unfinished_value(const text &t, size_t pos)
{
    if (pos >= t.size)
        return true;
    if (pos == 0 && t.size < 4 && std::memcmp(t.bytes, "\xEF\xBB\xBF", t.size) == 0)
        return true;
    return literal_begins(t, pos, "true", 4) || literal_begins(t, pos, "false", 5) || literal_begins(t, pos, "null", 4);
}

// Where a comma or a closer should follow a value: at the end, or after a
// number whose bytes run to the end. A number's bytes are preceded by none
// of its own, so the run that ends at `pos` began the value when it starts
// with '-' or a digit (a literal's last 'e' starts no number).
bool unfinished_after_value(const text &t, size_t pos, decimal_point &point)
{
    if (pos >= t.size)
        return true;
    size_t start = pos;
    while (start > 0 && is_number_byte(t.bytes[start - 1]))
        --start;
    return start < pos && (t.bytes[start] == '-' || is_digit(t.bytes[start])) && unfinished_number(t, start, point);
}

check_result broken(const text &t, size_t stop, bool unfinished)
{
    return {false, stop < t.size ? stop : t.size, 0, 0, unfinished};
}

} // namespace

// The bytes of a literal at `pos`, compared whole.
bool literal_at(const text &t, size_t pos, const char *literal, size_t length)
{
    return t.size - pos >= length && std::memcmp(t.bytes + pos, literal, length) == 0;
}

check_result check(const text &input)
{
    // Bit d is set while the container at depth d + 1 is an object. Depth
    // grows one at a time, so a word is first touched at its bit 0, and is
    // assigned there rather than cleared up front.
    uint32_t objects[(nesting_limit + 31) / 32];
    // The text's pointer and size stay in registers: `t` is a local whose
    // address never leaves this function (the calls off the fast path get
    // a copy of their own), so no store and no call makes them reload.
    const unsigned char *const bytes = input.bytes;
    const size_t size = input.size;
    const text t{bytes, size};
    const auto copy = [bytes, size] { return text{bytes, size}; };
    decimal_point point;
    size_t depth = 0;
    bool object = false; // the innermost open container is an object
    size_t root_children = 0;
    unsigned char c = 0;
    // The byte order mark counts only when at least one byte follows it.
    size_t pos = size > 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    pos = skip_space(t, pos);
    const size_t root = pos;

    // A value starts at `pos`.
value:
    if (depth == 1)
        ++root_children;
    c = t.at(pos);
    if (c == '"') {
        const size_t special = find_special(t, pos + 1);
        size_t string_end = 0;
        if (special < size && bytes[special] == '"')
            pos = special + 1;
        else if (check_string(copy(), pos, string_end))
            pos = string_end;
        else
            return broken(copy(), string_end, unfinished_string(copy(), pos));
    } else if (c == '-' || is_digit(c)) {
        // Plain integers first; anything else as strtod would take it.
        const size_t integer_end = read_plain_integer<0>(t, pos).end;
        if (integer_end != none) {
            pos = integer_end;
        } else {
            const size_t length = number_length(copy(), pos, point);
            if (length == 0)
                return broken(copy(), pos, unfinished_number(copy(), pos, point));
            pos += length;
        }
    } else if (c == '{' || c == '[') {
        if (depth >= nesting_limit)
            return broken(copy(), pos, false);
        object = c == '{';
        if (depth % 32 == 0)
            objects[depth / 32] = object ? 1 : 0;
        else if (object)
            objects[depth / 32] |= uint32_t{1} << (depth % 32);
        else
            objects[depth / 32] &= ~(uint32_t{1} << (depth % 32));
        ++depth;
        pos = skip_space(t, pos + 1);
        if (t.at(pos) != (object ? '}' : ']')) {
            if (object)
                goto key;
            goto value;
        }
        ++pos;
        goto closed;
    } else if (c == 'n' && literal_at(copy(), pos, "null", 4)) {
        pos += 4;
    } else if (c == 't' && literal_at(copy(), pos, "true", 4)) {
        pos += 4;
    } else if (c == 'f' && literal_at(copy(), pos, "false", 5)) {
        pos += 5;
    } else {
        return broken(copy(), pos, unfinished_value(copy(), pos));
    }

    // A value ended just before `pos`.
after_value:
    if (depth == 0)
        return {true, pos, root_children, root, false};
    pos = skip_space(t, pos);
    c = t.at(pos);
    if (c == ',') {
        pos = skip_space(t, pos + 1);
        if (object)
            goto key;
        goto value;
    }
    if (c != (object ? '}' : ']'))
        return broken(copy(), pos, unfinished_after_value(copy(), pos, point));
    ++pos;
closed:
    --depth;
    object = depth > 0 && (objects[(depth - 1) / 32] >> ((depth - 1) % 32) & 1) != 0;
    goto after_value;

    // A member's key should open at `pos`.
key:
    // cJSON has stepped past the byte where a key should open when it finds
    // none there.
    if (t.at(pos) != '"')
        return broken(copy(), pos + 1, pos >= size);
    const size_t special = find_special(t, pos + 1);
    if (special < size && bytes[special] == '"') {
        pos = special + 1;
    } else {
        size_t key_end = 0;
        if (!check_string(copy(), pos, key_end))
            return broken(copy(), key_end, unfinished_string(copy(), pos));
        pos = key_end;
    }
    pos = skip_space(t, pos);
    if (t.at(pos) != ':')
        return broken(copy(), pos, pos >= size);
    pos = skip_space(t, pos + 1);
    goto value;
}

size_t container_end(const text &t, size_t value, size_t &deepest)
{
    // A checked text nests correctly, so only the depth matters here.
    size_t depth = 0;
    deepest = 0;
    for (size_t i = value;;) {
        const unsigned char c = t.bytes[i];
        if (c == '"') {
            i = find_close(t, i + 1) + 1;
            continue;
        }
        if (c == '[' || c == '{') {
            if (++depth > deepest)
                deepest = depth;
        } else if (c == ']' || c == '}') {
            if (--depth == 0)
                return i + 1;
        }
        ++i;
    }
}

size_t skip_value(const text &t, size_t value)
{
    switch (t.bytes[value]) {
    case '"':
        return find_close(t, value + 1) + 1;
    case 't':
    case 'n':
        return value + 4;
    case 'f':
        return value + 5;
    case '[':
    case '{': {
        size_t deepest = 0;
        return container_end(t, value, deepest);
    }
    default: {
        decimal_point point;
        return value + number_length(t, value, point);
    }
    }
}

bool escaped_key_matches(const text &t, const child &member, const char *lower_key, size_t length)
{
    // The key decoded, up to its first zero byte.
    size_t matched = 0;
    bool same = true;
    decode_string(t, member.key + 1, member.key_close, [&](unsigned char c) {
        if (c == '\0')
            return false;
        if (matched == length || !folds_to(c, lower_key[matched])) {
            same = false;
            return false;
        }
        ++matched;
        return true;
    });
    return same && matched == length;
}

size_t copy_string(const text &t, size_t value, char *field, size_t width)
{
    const size_t start = value + 1;
    const size_t i = find_special(t, start);
    if (t.bytes[i] == '"') {
        // No escape: the bytes as they are (a text holds no zero byte).
        const size_t length = i - start;
        const size_t copied = length < width ? length : width;
        std::memcpy(field, t.bytes + start, copied);
        clear_bytes(field + copied, width - copied);
        return i + 1;
    }
    size_t written = i - start < width ? i - start : width;
    std::memcpy(field, t.bytes + start, written);
    const size_t close = find_close(t, i);
    if (written < width) {
        decode_string(t, i, close, [&](unsigned char c) {
            if (c == '\0')
                return false;
            field[written++] = static_cast<char>(c);
            return written < width;
        });
    }
    clear_bytes(field + written, width - written);
    return close + 1;
}

int32_t int_value(const text &t, size_t value, size_t &end)
{
    // Most numbers are plain integers, whose valueint needs no strtod: up to
    // 18 digits the integer itself saturates as its double does, since
    // INT_MAX and INT_MIN are doubles exactly.
    if (const plain_integer integer = read_plain_integer<18>(t, value); integer.end != none) {
        end = integer.end;
        const uint64_t magnitude = integer.magnitude;
        if (integer.negative)
            return magnitude >= uint64_t{1} << 31 ? INT_MIN : -static_cast<int32_t>(magnitude);
        return magnitude >= INT_MAX ? INT_MAX : static_cast<int32_t>(magnitude);
    }

    decimal_point point;
    const size_t length = number_length(t, value, point);
    end = value + length;
    char number[kept_digits + 32];
    static_assert(sizeof number > copied_number);
    if (length < copied_number) {
        copy_number(t, value, length, number, point);
    } else {
        int32_t known;
        if (!shorten_number(t, value, length, number, known))
            return known;
    }
    return saturated(std::strtod(number, nullptr));
}

size_t decode_into(const text &t, size_t from, size_t close, char *out)
{
    const size_t special = find_special(t, from);
    const size_t plain = (special < close ? special : close) - from;
    std::memcpy(out, t.bytes + from, plain);
    size_t written = plain;
    if (from + plain < close) {
        decode_string(t, from + plain, close, [&](unsigned char c) {
            out[written++] = static_cast<char>(c);
            return true;
        });
    }
    return written;
}

bool decimal_point_works()
{
    decimal_point point;
    return point.works();
}

void number_bytes(const text &t, size_t value, size_t length, char *out)
{
    std::memcpy(out, t.bytes + value, length);
    out[length] = '\0';
    decimal_point point;
    for (char *dot = static_cast<char *>(std::memchr(out, '.', length)); dot != nullptr;
         dot = static_cast<char *>(std::memchr(dot + 1, '.', static_cast<size_t>(out + length - (dot + 1)))))
        *dot = point.byte();
}

} // namespace djson::json
