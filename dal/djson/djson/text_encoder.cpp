// SPDX-License-Identifier: MIT
// The text encoder: records straight to the compact JSON text that cJSON
// prints for the tree the tree encoder builds, from the same encode rows,
// with no tree and no heap.
#include "codec_engines.h"
#include "encode_value.h"
#include "json_text.h"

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

using json::text_sink;

// As cJSON prints a number that holds an int32: "%d".
[[nodiscard]] text_sink put_int32(text_sink out, int32_t value)
{
    char digits[longest_int32];
    char *first = json::decimal_digits(digits + sizeof digits,
                                       value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value));
    if (value < 0)
        *--first = '-';
    out.put(first, static_cast<size_t>(digits + sizeof digits - first));
    return out;
}

[[nodiscard]] text_sink put_object(text_sink out, std::span<const stored_encode_row> rows, const byte *record);

[[nodiscard]] text_sink put_entries(text_sink out, const stored_encode_row &row, const byte *record)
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
text_sink put_object(text_sink out, std::span<const stored_encode_row> rows, const byte *record)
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
            out = json::put_string(out, field, row.field_width); // as the tree encoder reads a field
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
    text_sink out(buffer);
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
