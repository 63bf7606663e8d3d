// SPDX-License-Identifier: MIT
// Showing a record from its field descriptions: field by field for people,
// one compact JSON object per record for programs.
#include "tool.h"

#include <cstdint>
#include <cstring>

namespace djson_tool
{

namespace layout = djson::layout;

namespace
{

constexpr char hex_digits[] = "0123456789abcdef";

// Length of the well-formed UTF-8 sequence of two to four bytes at `text`,
// or 0 when the bytes there are not one.
size_t utf8_sequence(const unsigned char *text, size_t left)
{
    const unsigned char lead = text[0];
    size_t size;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (size > left || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < size; ++i)
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    return size;
}

// The text of a field: its bytes up to the first zero within the width.
struct field_text {
    const unsigned char *bytes;
    size_t size;
    bool full; // filled the field: no terminating zero
};

field_text text_at(const unsigned char *field, size_t width)
{
    const auto *zero = static_cast<const unsigned char *>(std::memchr(field, 0, width));
    const size_t size = zero == nullptr ? width : static_cast<size_t>(zero - field);
    return {field, size, zero == nullptr};
}

int32_t int_at(const unsigned char *field)
{
    int32_t value;
    std::memcpy(&value, field, sizeof value); // members may lie at any offset
    return value;
}

// Quoted, with printable ASCII and well-formed UTF-8 as they are and every
// other byte as \xHH (quote and backslash escaped too).
void append_quoted(str &out, field_text text)
{
    out += '"';
    for (size_t i = 0; i < text.size;) {
        const unsigned char c = text.bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            // A run of plain bytes at once.
            size_t end = i + 1;
            while (end < text.size && text.bytes[end] >= 0x20 && text.bytes[end] < 0x7F && text.bytes[end] != '"' &&
                   text.bytes[end] != '\\')
                ++end;
            out.append(reinterpret_cast<const char *>(text.bytes + i), end - i);
            i = end;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const size_t sequence = c >= 0x80 ? utf8_sequence(text.bytes + i, text.size - i) : 0;
            sequence != 0 && !(c == 0xC2 && text.bytes[i + 1] < 0xA0)) { // not a C1 control
            out.append(reinterpret_cast<const char *>(text.bytes + i), sequence);
            i += sequence;
            continue;
        }
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += "\\x";
            out += hex_digits[c >> 4];
            out += hex_digits[c & 15];
        }
        ++i;
    }
    out += '"';
}

// At most 11 bytes: -2147483648.
char *put_int(char *out, int32_t value)
{
    char digits[12];
    char *end = digits + sizeof digits;
    char *p = end;
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--p = '-';
    const size_t size = static_cast<size_t>(end - p);
    std::memcpy(out, p, size);
    return out + size;
}

void append_int(str &out, int32_t value)
{
    char digits[12];
    out.append(digits, static_cast<size_t>(put_int(digits, value) - digits));
}

bool holds_anything(const unsigned char *bytes, size_t size)
{
    // All zero when the first byte is and every byte equals the next.
    return size != 0 && (bytes[0] != 0 || std::memcmp(bytes, bytes + 1, size - 1) != 0);
}

// The entries of a nested array worth showing: where the record keeps a
// count of them (the member marked counts_entries), that many; else every entry up to the
// last one that holds a non-zero byte.
struct entry_range {
    size_t count;
    bool counted; // from the record's count: show each entry below it
};

entry_range entries_in_use(std::span<const layout::member> members, const layout::member &array,
                           const unsigned char *record)
{
    const size_t entry_size = layout::entry_size(array.entry);
    const size_t capacity = array.width / entry_size;
    for (const layout::member &m : members)
        if (m.counts_entries) {
            const int32_t count = int_at(record + m.offset);
            return {count < 0                               ? 0
                    : static_cast<size_t>(count) > capacity ? capacity
                                                            : static_cast<size_t>(count),
                    true};
        }
    size_t used = capacity;
    while (used > 0 && !holds_anything(record + array.offset + (used - 1) * entry_size, entry_size))
        --used;
    return {used, false};
}

void append_text_line(str &out, const str &label, const layout::member &m, const unsigned char *field)
{
    out += "  ";
    out += label;
    out += ": ";
    if (m.kind == layout::member_kind::int32) {
        append_int(out, int_at(field));
    } else {
        const field_text text = text_at(field, m.width);
        append_quoted(out, text);
        if (text.full)
            out += " (full width, no terminating zero)";
    }
    out += '\n';
}

} // namespace

void append_record_text(str &out, std::span<const layout::member> members, const unsigned char *record)
{
    for (const layout::member &m : members) {
        if (m.kind != layout::member_kind::entries) {
            append_text_line(out, m.name, m, record + m.offset);
            continue;
        }
        const size_t entry_size = layout::entry_size(m.entry);
        const entry_range range = entries_in_use(members, m, record);
        for (size_t i = 0; i < range.count; ++i) {
            const unsigned char *entry = record + m.offset + i * entry_size;
            if (!range.counted && !holds_anything(entry, entry_size))
                continue;
            const str prefix = str(m.name) + "[" + to_string(i) + "].";
            for (const layout::member &e : layout::entry_members(m.entry))
                append_text_line(out, prefix + e.name, e, entry + e.offset);
        }
    }
}

namespace
{

// Bytes that a JSON string cannot hold as they are: controls, quote,
// backslash, and every byte of a multi-byte sequence (checked one by one).
constexpr bool plain_json_byte(unsigned char c)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

char *put(char *out, view bytes)
{
    std::memcpy(out, bytes.data(), bytes.size());
    return out + bytes.size();
}

// A JSON string: well-formed UTF-8 as it is, a byte that is not part of one
// as U+FFFD, so the line stays valid JSON whatever the record holds. At
// most 2 + 6 * width bytes. Not the library's escaper, on purpose: that one
// writes what cJSON prints, bytes of broken UTF-8 included, and the lines
// of --json must stay valid UTF-8 for the programs that read them (jq).
// Controls but \n \r \t go out as \u00XX, which reads the same as \b or \f.
char *put_json_string(char *out, const unsigned char *field, size_t width)
{
    const field_text text = text_at(field, width);
    *out++ = '"';
    for (size_t i = 0; i < text.size;) {
        size_t plain = i;
        while (plain < text.size && plain_json_byte(text.bytes[plain]))
            ++plain;
        if (plain != i) {
            std::memcpy(out, text.bytes + i, plain - i);
            out += plain - i;
            i = plain;
            continue;
        }
        const unsigned char c = text.bytes[i];
        if (c >= 0x80) {
            const size_t sequence = utf8_sequence(text.bytes + i, text.size - i);
            if (sequence != 0) {
                out = put(out, view(reinterpret_cast<const char *>(text.bytes + i), sequence));
                i += sequence;
            } else {
                out = put(out, "\\ufffd");
                ++i;
            }
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case '"':
        case '\\':
            *out++ = static_cast<char>(c);
            break;
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            out = put(out, "u00");
            *out++ = hex_digits[c >> 4];
            *out++ = hex_digits[c & 15];
        }
        ++i;
    }
    *out++ = '"';
    return out;
}

constexpr size_t int_bound = 11;

size_t value_bound(const layout::member &m)
{
    return m.kind == layout::member_kind::int32 ? int_bound : 2 + 6 * size_t{m.width};
}

str json_key(char separator, view name)
{
    str key(1, separator);
    key.append(1, '"').append(name).append("\":");
    return key;
}

} // namespace

record_json::record_json(std::span<const layout::member> members) : members_(members)
{
    size_t bound = 2; // closing brace and line break
    char separator = '{';
    for (const layout::member &m : members) {
        keys_.push_back(json_key(separator, m.name));
        entry_keys_.push_back(vec<str>());
        separator = ',';
        bound += keys_.back().size();
        if (m.kind != layout::member_kind::entries) {
            bound += value_bound(m);
            continue;
        }
        // The keys of one entry's members, and what the whole array can take.
        size_t entry_bound = 2; // braces
        char entry_separator = '{';
        for (const layout::member &e : layout::entry_members(m.entry)) {
            entry_keys_.back().push_back(json_key(entry_separator, e.name));
            entry_separator = ',';
            entry_bound += entry_keys_.back().back().size() + value_bound(e);
        }
        bound += 2 + (m.width / layout::entry_size(m.entry)) * (entry_bound + 1);
    }
    scratch_.resize(bound);
}

void record_json::append(str &out, const unsigned char *record)
{
    char *p = scratch_.data();
    for (size_t index = 0; index < members_.size(); ++index) {
        const layout::member &m = members_[index];
        p = put(p, keys_[index]);
        if (m.kind == layout::member_kind::int32) {
            p = put_int(p, int_at(record + m.offset));
            continue;
        }
        if (m.kind == layout::member_kind::text) {
            p = put_json_string(p, record + m.offset, m.width);
            continue;
        }
        // Entries by position, so that an empty entry before a used one
        // keeps the indices right.
        const size_t entry_size = layout::entry_size(m.entry);
        const entry_range range = entries_in_use(members_, m, record);
        const std::span<const layout::member> entry_members = layout::entry_members(m.entry);
        *p++ = '[';
        for (size_t i = 0; i < range.count; ++i) {
            if (i != 0)
                *p++ = ',';
            const unsigned char *entry = record + m.offset + i * entry_size;
            for (size_t k = 0; k < entry_members.size(); ++k) {
                const layout::member &e = entry_members[k];
                p = put(p, entry_keys_[index][k]);
                p = e.kind == layout::member_kind::int32 ? put_int(p, int_at(entry + e.offset))
                                                         : put_json_string(p, entry + e.offset, e.width);
            }
            *p++ = '}';
        }
        *p++ = ']';
    }
    *p++ = '}';
    *p++ = '\n';
    out.append(scratch_.data(), static_cast<size_t>(p - scratch_.data()));
}

} // namespace djson_tool
