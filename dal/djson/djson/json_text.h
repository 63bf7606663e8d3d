// SPDX-License-Identifier: MIT
// JSON text as cJSON prints it: a sink, a string escaper and a decimal
// writer, for the text encoder. A sink with no buffer only counts, which
// gives the measuring pass before a write. (The document printer keeps its
// own escaper: sharing this one took the router's file a page past its
// budget.)
//
// Internal to the library, never installed.
#pragma once

#include "tenth.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace djson::json
{
// Each file that prints has its own copy, so that the compiler inlines it
// there as it would a function of that file's own.
namespace
{

// Where text goes. With no buffer only the length is counted, so that one
// walk both measures and writes. Passed and returned by value, so that its
// two words stay in registers: the bytes it stores could alias a sink in
// memory and would make the compiler load it again after each store.
class text_sink
{
  public:
    explicit text_sink(char *out) : out_(out) {}

    void put(char c)
    {
        if (out_ != nullptr)
            out_[length_] = c;
        ++length_;
    }
    void put(const void *bytes, size_t count)
    {
        if (out_ != nullptr)
            std::memcpy(out_ + length_, bytes, count);
        length_ += count;
    }
    size_t length() const { return length_; }

  private:
    char *out_;
    size_t length_ = 0;
};

// cJSON escapes '"', '\\' and the bytes below 0x20 and nothing else:
// bytes of 0x80 and above, invalid UTF-8 included, go out as they are.
bool needs_escape(unsigned char c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

[[nodiscard]] text_sink put_escape(text_sink out, unsigned char c)
{
    // The two-character forms cJSON knows for 0x08..0x0D ('\v' has none).
    constexpr char short_forms[] = "btn\0fr";
    char escape[6] = {'\\', static_cast<char>(c), '0', '0', '0', '0'};
    if (c == '"' || c == '\\') {
        out.put(escape, 2);
    } else if (c >= '\b' && c <= '\r' && short_forms[c - '\b'] != '\0') {
        escape[1] = short_forms[c - '\b'];
        out.put(escape, 2);
    } else {
        constexpr char hex[] = "0123456789abcdef";
        escape[1] = 'u';
        escape[4] = hex[c >> 4];
        escape[5] = hex[c & 0xF];
        out.put(escape, 6);
    }
    return out;
}

// Where the bytes from `from` that go out as they are end: at the first
// byte that needs an escape (a zero byte among them, which ends the text)
// or at `width`. A word at a time where the host's byte order puts the
// first byte lowest, which marks the first such byte exactly.
[[maybe_unused]] size_t plain_end(const unsigned char *bytes, size_t from, size_t width)
{
    size_t i = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    using word = uintptr_t;
    constexpr word ones = ~word{0} / 0xFF;
    constexpr word highs = ones * 0x80;
    for (; width - i >= sizeof(word); i += sizeof(word)) {
        word w;
        std::memcpy(&w, bytes + i, sizeof w);
        const word quotes = w ^ (ones * '"');
        const word backslashes = w ^ (ones * '\\');
        const word hits =
            (((w - ones * 0x20) & ~w) | ((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes)) & highs;
        if (hits != 0)
            return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
#endif
    while (i < width && !needs_escape(bytes[i]))
        ++i;
    return i;
}

// The `width` bytes at `bytes`, or those before the first zero byte among
// them, between quotes and escaped as cJSON escapes a string.
[[nodiscard, maybe_unused]] text_sink put_string(text_sink out, const unsigned char *bytes, size_t width)
{
    out.put('"');
    for (size_t i = 0;;) {
        const size_t end = plain_end(bytes, i, width);
        out.put(bytes + i, end - i);
        if (end == width || bytes[end] == 0)
            break;
        out = put_escape(out, bytes[end]);
        i = end + 1;
    }
    out.put('"');
    return out;
}

// The decimal digits of `value`, written backwards so that they end just
// before `end`; returns where they start (at most 20 bytes before `end`).
template <typename Unsigned> char *decimal_digits(char *end, Unsigned value)
{
    do {
        const Unsigned rest = tenth(value);
        *--end = static_cast<char>('0' + (value - rest * 10));
        value = rest;
    } while (value != 0);
    return end;
}

} // namespace
} // namespace djson::json
