// SPDX-License-Identifier: MIT
// The text encoder: records straight to the compact JSON text that cJSON
// prints for the tree the tree encoder builds, from the same encode rows,
// with no tree and no heap.
#include "codec_engines.h"
#include "encode_value.h"
#include "tenth.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace djson::codec
{
namespace
{

constexpr size_t key_length(const char *key)
{
    size_t length = 0;
    while (key[length] != '\0')
        ++length;
    return length;
}

// ---------------------------------------------------------------------------
// The longest text a record can give, worked out from its rows
// ---------------------------------------------------------------------------

// cJSON's longest escape of one byte is \u00XX.
constexpr size_t longest_escape = 6;
constexpr size_t longest_int32 = 11; // "-2147483648"

constexpr size_t longest_object(std::span<const stored_encode_row> rows);

constexpr size_t longest_value(const stored_encode_row &row)
{
    switch (kind_of(row.op)) {
    case value_kind::omitted:
        return 0;
    case value_kind::text:
        return 2 + longest_escape * row.field_width;
    case value_kind::number:
        return longest_int32;
    case value_kind::boolean:
        return 5; // "false"
    case value_kind::entries: {
        const size_t entries = row.field_width / entry_size(row.entry);
        const row_range entry_rows = table.encode.entries[size_t(row.entry)];
        return 2 + entries * (longest_object({table.encode.rows + entry_rows.first, entry_rows.count}) + 1);
    }
    }
    return 0;
}

// "{" and "}", and per member its separator, quoted key, colon and value.
constexpr size_t longest_object(std::span<const stored_encode_row> rows)
{
    size_t longest = 2;
    for (const stored_encode_row &row : rows)
        longest += 1 + 2 + key_length(key_of(row)) + 1 + longest_value(row);
    return longest;
}

// 0 for a code that is not encoded.
constexpr size_t longest_text(const code_entry &code)
{
    return code.encode.count == 0 ? 0 : longest_object({table.encode.rows + code.encode.first, code.encode.count});
}

struct text_bounds {
    uint16_t longest[std::size(table.entries)]; // longest_text of each code
};

// A bound cut short would send a text longer than the buffer down the
// one-walk path.
constexpr bool text_bounds_fit()
{
    for (const code_entry &code : table.entries)
        if (longest_text(code) > UINT16_MAX)
            return false;
    return true;
}
static_assert(text_bounds_fit(), "a code's longest text does not fit text_bounds");

constexpr text_bounds make_text_bounds()
{
    text_bounds bounds{};
    for (size_t i = 0; i < std::size(table.entries); ++i)
        bounds.longest[i] = static_cast<uint16_t>(longest_text(table.entries[i]));
    return bounds;
}

constexpr text_bounds bounds = make_text_bounds();

// The length of each pool row's key, so that a key is copied without a
// scan for its end.
struct key_lengths_table {
    uint8_t length[encode_pool_size];
};

constexpr key_lengths_table make_key_lengths()
{
    key_lengths_table lengths{};
    for (size_t i = 0; i < encode_pool_size; ++i)
        lengths.length[i] = static_cast<uint8_t>(key_length(key_of(table.encode.rows[i])));
    return lengths;
}

constexpr key_lengths_table key_lengths = make_key_lengths();

// Entry objects hold no nested arrays, so the walk below recurses once at
// most (record, then entry).
constexpr bool entry_maps_are_flat()
{
    for (const row_range range : table.encode.entries)
        for (size_t i = 0; i < range.count; ++i)
            if (table.encode.rows[range.first + i].op == encode_op::entries)
                return false;
    return true;
}
static_assert(entry_maps_are_flat(), "an entry map nests another array");

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Where the text goes. With no buffer only the length is counted, so that
// one walk both measures and writes. Passed and returned by value, so that
// its two words stay in registers: the bytes it stores could alias a writer
// in memory and would make the compiler load it again after each store.
class text_writer
{
  public:
    explicit text_writer(char *out) : out_(out) {}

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
bool needs_escape(byte c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

[[nodiscard]] text_writer put_escape(text_writer out, byte c)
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
size_t plain_end(const byte *field, size_t from, size_t width)
{
    size_t i = from;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    using word = uintptr_t;
    constexpr word ones = ~word{0} / 0xFF;
    constexpr word highs = ones * 0x80;
    for (; width - i >= sizeof(word); i += sizeof(word)) {
        word w;
        std::memcpy(&w, field + i, sizeof w);
        const word quotes = w ^ (ones * '"');
        const word backslashes = w ^ (ones * '\\');
        const word hits =
            (((w - ones * 0x20) & ~w) | ((quotes - ones) & ~quotes) | ((backslashes - ones) & ~backslashes)) & highs;
        if (hits != 0)
            return i + static_cast<size_t>(std::countr_zero(hits)) / 8;
    }
#endif
    while (i < width && !needs_escape(field[i]))
        ++i;
    return i;
}

// A text field read as the tree encoder reads it: up to its first zero
// byte, or all of its width when it holds none.
[[nodiscard]] text_writer put_string(text_writer out, const byte *field, size_t width)
{
    out.put('"');
    for (size_t i = 0;;) {
        const size_t end = plain_end(field, i, width);
        out.put(field + i, end - i);
        if (end == width || field[end] == 0)
            break;
        out = put_escape(out, field[end]);
        i = end + 1;
    }
    out.put('"');
    return out;
}

// As cJSON prints a number that holds an int32: "%d".
[[nodiscard]] text_writer put_int32(text_writer out, int32_t value)
{
    char digits[longest_int32];
    size_t first = sizeof digits;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        const uint32_t rest = tenth(magnitude);
        digits[--first] = static_cast<char>('0' + (magnitude - rest * 10));
        magnitude = rest;
    } while (magnitude != 0);
    if (value < 0)
        digits[--first] = '-';
    out.put(digits + first, sizeof digits - first);
    return out;
}

[[nodiscard]] text_writer put_object(text_writer out, std::span<const stored_encode_row> rows, const byte *record);

[[nodiscard]] text_writer put_entries(text_writer out, const stored_encode_row &row, const byte *record)
{
    const size_t size = entry_size(row.entry);
    const std::span<const stored_encode_row> entry_rows = pool_rows(table.encode.entries[size_t(row.entry)]);
    char separator = '[';
    for (size_t offset = 0; offset < row.field_width; offset += size) {
        out.put(separator);
        separator = ',';
        out = put_object(out, entry_rows, record + row.offset + offset);
    }
    out.put(']');
    return out;
}

// One object, members in row order, as cJSON_PrintUnformatted prints the
// object the tree encoder fills.
text_writer put_object(text_writer out, std::span<const stored_encode_row> rows, const byte *record)
{
    char separator = '{';
    for (const stored_encode_row &row : rows) {
        const byte *field = record + row.offset;
        const encode_value value = decide(row, field);
        if (value.kind == value_kind::omitted)
            continue;
        out.put(separator);
        separator = ',';
        out.put('"');
        out.put(key_of(row), key_lengths.length[&row - table.encode.rows]);
        out.put("\":", 2);
        if (value.kind == value_kind::text)
            out = put_string(out, field, row.field_width);
        else if (value.kind == value_kind::number && static_cast<uint32_t>(value.number) < 10)
            out.put(static_cast<char>('0' + value.number));
        else if (value.kind == value_kind::number)
            out = put_int32(out, value.number);
        else if (value.kind == value_kind::boolean && value.number != 0)
            out.put("true", 4);
        else if (value.kind == value_kind::boolean)
            out.put("false", 5);
        else
            out = put_entries(out, row, record);
    }
    if (separator == '{')
        out.put('{');
    out.put('}');
    return out;
}

// The whole text into `out` (or only counted). SIZE_MAX when the text
// would be longer than a size_t counts, which only a record array of a
// large part of the address space can give on a 32-bit target.
size_t put_text(char *buffer, const code_entry &code, size_t longest, const byte *records, int count)
{
    text_writer out(buffer);
    const std::span<const stored_encode_row> rows = pool_rows(code.encode);
    if (encodes_one_object(code.low_counts, count)) {
        out = put_object(out, rows, records);
    } else if (count < 1) {
        out.put("{}", 2);
    } else {
        char separator = '[';
        for (int i = 0; i < count; ++i) {
            if (out.length() > SIZE_MAX - longest - 2)
                return SIZE_MAX;
            out.put(separator);
            separator = ',';
            out = put_object(out, rows, records + static_cast<size_t>(i) * code.record_size);
        }
        out.put(']');
    }
    return out.length();
}

} // namespace

int encode_text(const code_entry &code, const byte *records, int count, char *buffer, size_t size, size_t *length)
{
    const size_t longest = bounds.longest[&code - table.entries];
    // A buffer that holds the longest text these records could give is
    // written in one walk; any other is measured first, so that a text that
    // does not fit leaves it untouched.
    const uint64_t most = count >= 2 ? 2 + static_cast<uint64_t>(count) * (longest + 1) : longest;
    if (most < size) {
        *length = put_text(buffer, code, longest, records, count);
    } else {
        *length = put_text(nullptr, code, longest, records, count);
        if (*length >= size)
            return DJSON_TOO_SMALL;
        (void)put_text(buffer, code, longest, records, count);
    }
    buffer[*length] = '\0';
    return 0;
}

} // namespace djson::codec
