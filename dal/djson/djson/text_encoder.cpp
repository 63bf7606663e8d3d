// SPDX-License-Identifier: MIT
// The text encoder: records straight to the compact JSON text that cJSON
// prints for the tree the tree encoder builds, from the same encode rows,
// with no tree and no heap.
#include "codec_engines.h"
#include "tenth.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace djson::codec
{
namespace
{

std::span<const stored_encode_row> pool_rows(row_range range)
{
    return {table.encode.rows + range.first, range.count};
}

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
    switch (row.op) {
    case encode_op::string:
    case encode_op::string_omit_if_empty:
        return 2 + longest_escape * row.field_width;
    case encode_op::one_if_nonzero:
    case encode_op::number_if_zero_or_one:
        return 1;
    case encode_op::true_if_nonzero:
    case encode_op::true_if_one:
        return 5; // "false"
    case encode_op::number:
        return longest_int32;
    case encode_op::entries: {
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

struct text_bounds {
    uint16_t longest[std::size(table.entries)]; // 0: the code is not encoded
};

constexpr text_bounds make_text_bounds()
{
    text_bounds bounds{};
    for (size_t i = 0; i < std::size(table.entries); ++i)
        if (table.entries[i].encode.count != 0)
            bounds.longest[i] = static_cast<uint16_t>(
                longest_object({table.encode.rows + table.entries[i].encode.first, table.entries[i].encode.count}));
    return bounds;
}

constexpr text_bounds bounds = make_text_bounds();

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
// one walk both measures and writes.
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

int32_t load_int32(const byte *field)
{
    int32_t value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

// cJSON escapes '"', '\\' and the bytes below 0x20 and nothing else:
// bytes of 0x80 and above, invalid UTF-8 included, go out as they are.
bool needs_escape(byte c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

void put_escape(text_writer &out, byte c)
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
}

// A text field read as the tree encoder reads it: up to its first zero
// byte, or all of its width when it holds none.
void put_string(text_writer &out, const byte *field, size_t width)
{
    out.put('"');
    size_t written = 0;
    size_t i = 0;
    for (; i < width; ++i) {
        const byte c = field[i];
        if (!needs_escape(c))
            continue;
        if (c == 0)
            break;
        out.put(field + written, i - written);
        put_escape(out, c);
        written = i + 1;
    }
    out.put(field + written, i - written);
    out.put('"');
}

// As cJSON prints a number that holds an int32: "%d".
void put_int32(text_writer &out, int32_t value)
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
}

void put_object(text_writer &out, std::span<const stored_encode_row> rows, const byte *record);

void put_entries(text_writer &out, const stored_encode_row &row, const byte *record)
{
    const size_t size = entry_size(row.entry);
    const std::span<const stored_encode_row> entry_rows = pool_rows(table.encode.entries[size_t(row.entry)]);
    char separator = '[';
    for (size_t offset = 0; offset < row.field_width; offset += size) {
        out.put(separator);
        separator = ',';
        put_object(out, entry_rows, record + row.offset + offset);
    }
    out.put(']');
}

// One object, members in row order, as cJSON_PrintUnformatted prints the
// object the tree encoder fills.
void put_object(text_writer &out, std::span<const stored_encode_row> rows, const byte *record)
{
    char separator = '{';
    for (const stored_encode_row &row : rows) {
        const byte *field = record + row.offset;
        if (row.op == encode_op::string_omit_if_empty && field[0] == 0)
            continue;
        if (row.op == encode_op::number_if_zero_or_one && static_cast<uint32_t>(load_int32(field)) > 1)
            continue;
        out.put(separator);
        separator = ',';
        out.put('"');
        out.put(key_of(row), key_length(key_of(row)));
        out.put("\":", 2);
        switch (row.op) {
        case encode_op::string:
        case encode_op::string_omit_if_empty:
            put_string(out, field, row.field_width);
            break;
        case encode_op::one_if_nonzero:
            out.put(load_int32(field) != 0 ? '1' : '0');
            break;
        case encode_op::number_if_zero_or_one:
            out.put(static_cast<char>('0' + load_int32(field)));
            break;
        case encode_op::true_if_nonzero:
        case encode_op::true_if_one: {
            const int32_t flag = load_int32(field);
            if (row.op == encode_op::true_if_one ? flag == 1 : flag != 0)
                out.put("true", 4);
            else
                out.put("false", 5);
            break;
        }
        case encode_op::number:
            put_int32(out, load_int32(field));
            break;
        case encode_op::entries:
            put_entries(out, row, record);
            break;
        }
    }
    if (separator == '{')
        out.put('{');
    out.put('}');
}

// The whole text into `out` (or only counted). SIZE_MAX when the text
// would be longer than a size_t counts, which only a record array of a
// large part of the address space can give on a 32-bit target.
size_t put_text(char *buffer, const code_entry &code, size_t longest, const byte *records, int count)
{
    text_writer out(buffer);
    const std::span<const stored_encode_row> rows = pool_rows(code.encode);
    if (encodes_one_object(code.low_counts, count)) {
        put_object(out, rows, records);
    } else if (count < 1) {
        out.put("{}", 2);
    } else {
        char separator = '[';
        for (int i = 0; i < count; ++i) {
            if (out.length() > SIZE_MAX - longest - 2)
                return SIZE_MAX;
            out.put(separator);
            separator = ',';
            put_object(out, rows, records + static_cast<size_t>(i) * code.record_size);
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
