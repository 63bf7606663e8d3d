// SPDX-License-Identifier: MIT
// Key map rows, the small constructors that build them from a record's own
// fields, and the compile-time checks that every map passes.
//
// Internal to the library (compile-time data only, never installed).
#pragma once

#include "ascii_keys.h"
#include "record_layout.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace djson::codec
{

using layout::entry_kind;
using layout::entry_size;

// ---------------------------------------------------------------------------
// Fields of a record, taken from its type
// ---------------------------------------------------------------------------

// Where a field of Record lies and how wide it is. Built only by the macros
// below, from offsetof and sizeof of the header's own types: a misspelt
// member is a compiler error that names it.
template <typename Record> struct field {
    uint16_t offset;
    uint16_t width;
};

// A nested array of entries; the entry record comes from the array's type.
template <typename Record> struct entries_field {
    uint16_t offset;
    uint16_t width; // the whole array
    entry_kind entry;
};

#define DJSON_FIELD(record, member)                                                                                    \
    ::djson::codec::field<record>                                                                                      \
    {                                                                                                                  \
        offsetof(record, member), sizeof(record::member)                                                               \
    }
#define DJSON_ENTRIES(record, member)                                                                                  \
    ::djson::codec::entries_field<record>                                                                              \
    {                                                                                                                  \
        offsetof(record, member), sizeof(record::member),                                                              \
            ::djson::layout::entry_kind_of<std::remove_extent_t<decltype(record::member)>>                              \
    }

// ---------------------------------------------------------------------------
// Decoding rows
// ---------------------------------------------------------------------------

enum class decode_op : uint8_t {
    text,            // member's string, strncpy at copy_width; else zeros over copy_width
    text_terminated, // the field cleared, then as text at one byte less than the field
    integer,         // member's valueint as int32; 0 when the member is missing
    element_text,    // the element itself is the text (a list of plain strings)
    entries,         // nested list into the field's fixed entries
    entries_listed,  // as entries, printing "Interfaces:" before each stored entry
    entries_counted, // as entries, storing the count at count_offset (-1: no member)
};

// Rows as maps are written: the key is a string literal. The table the
// library reads holds each key once, in a pool, and the rows name it by
// offset (code_table.h), so that no row holds a pointer.
struct decode_row {
    const char *key;    // in lowercase, matched ASCII case-insensitively; "" for element_text
    uint8_t key_length; // bytes before the key's terminating zero
    decode_op op;
    uint16_t offset;
    uint16_t field_width;
    uint16_t copy_width;   // text rows: bytes copied into the field
    entry_kind entry;      // entry rows: the record of the nested entries
    uint16_t count_offset; // entries_counted: where the stored count goes
};

// A row of the map of Record: rows of another record's fields do not fit in.
template <typename Record> struct decode_row_of {
    decode_row row;
};

template <typename Record, size_t N>
constexpr decode_row_of<Record> make_decode_row(const char (&key)[N], decode_op op, uint16_t offset,
                                                uint16_t field_width, uint16_t copy_width = 0,
                                                entry_kind entry = entry_kind::none, uint16_t count_offset = 0)
{
    static_assert(N <= UINT8_MAX, "a key of at most 254 bytes");
    decode_row row{};
    row.key = key;
    row.key_length = static_cast<uint8_t>(N - 1);
    row.op = op;
    row.offset = offset;
    row.field_width = field_width;
    row.copy_width = copy_width;
    row.entry = entry;
    row.count_offset = count_offset;
    return {row};
}

// A text copied at the field's width.
template <typename Record, size_t N> constexpr decode_row_of<Record> text_row(const char (&key)[N], field<Record> f)
{
    return make_decode_row<Record>(key, decode_op::text, f.offset, f.width, f.width);
}

// A text copied at a width of its own; the field's bytes past it keep
// their contents.
template <typename Record, size_t N>
constexpr decode_row_of<Record> text_row(const char (&key)[N], field<Record> f, uint16_t copy_width)
{
    return make_decode_row<Record>(key, decode_op::text, f.offset, f.width, copy_width);
}

// A text that always ends with a zero: the field is cleared whole, then the
// text is copied at one byte less than its width.
template <typename Record, size_t N>
constexpr decode_row_of<Record> terminated_text_row(const char (&key)[N], field<Record> f)
{
    return make_decode_row<Record>(key, decode_op::text_terminated, f.offset, f.width,
                                   static_cast<uint16_t>(f.width - 1));
}

template <typename Record, size_t N> constexpr decode_row_of<Record> int_row(const char (&key)[N], field<Record> f)
{
    return make_decode_row<Record>(key, decode_op::integer, f.offset, f.width);
}

// The list element itself, a string, is the text of the field.
template <typename Record> constexpr decode_row_of<Record> element_text_row(field<Record> f)
{
    return make_decode_row<Record>("", decode_op::element_text, f.offset, f.width, f.width);
}

template <typename Record, size_t N>
constexpr decode_row_of<Record> entries_row(const char (&key)[N], entries_field<Record> f)
{
    return make_decode_row<Record>(key, decode_op::entries, f.offset, f.width, 0, f.entry);
}

// Entries with the line "Interfaces:" printed before each one stored.
template <typename Record, size_t N>
constexpr decode_row_of<Record> listed_entries_row(const char (&key)[N], entries_field<Record> f)
{
    return make_decode_row<Record>(key, decode_op::entries_listed, f.offset, f.width, 0, f.entry);
}

// Entries whose stored number goes into the `count` field.
template <typename Record, size_t N>
constexpr decode_row_of<Record> counted_entries_row(const char (&key)[N], entries_field<Record> f, field<Record> count)
{
    return make_decode_row<Record>(key, decode_op::entries_counted, f.offset, f.width, 0, f.entry, count.offset);
}

// ---------------------------------------------------------------------------
// Encoding rows
// ---------------------------------------------------------------------------

enum class encode_op : uint8_t {
    string,                // text field, read up to its first zero or its whole width
    string_omit_if_empty,  // as string; no member when the first byte is zero
    one_if_nonzero,        // number 1 for any non-zero value, else 0
    number_if_zero_or_one, // number 0 or 1; no member for any other value
    true_if_nonzero,       // boolean
    true_if_one,           // boolean: true for exactly 1
    number,                // the int32 value as a number
    entries,               // array with one object per entry, all entries
};

struct encode_row {
    const char *key; // as the member is named in the output
    encode_op op;
    uint16_t offset;
    uint16_t field_width;
    entry_kind entry;
};

template <typename Record> struct encode_row_of {
    encode_row row;
};

template <typename Record, size_t N>
constexpr encode_row_of<Record> make_encode_row(const char (&key)[N], encode_op op, uint16_t offset,
                                                uint16_t field_width, entry_kind entry = entry_kind::none)
{
    encode_row row{};
    row.key = key;
    row.op = op;
    row.offset = offset;
    row.field_width = field_width;
    row.entry = entry;
    return {row};
}

#define DJSON_ENCODE_ROW(name, op)                                                                                     \
    template <typename Record, size_t N> constexpr encode_row_of<Record> name(const char(&key)[N], field<Record> f)    \
    {                                                                                                                  \
        return make_encode_row<Record>(key, op, f.offset, f.width);                                                    \
    }
DJSON_ENCODE_ROW(string_member, encode_op::string)
DJSON_ENCODE_ROW(string_member_omit_if_empty, encode_op::string_omit_if_empty)
DJSON_ENCODE_ROW(one_if_nonzero_member, encode_op::one_if_nonzero)
DJSON_ENCODE_ROW(number_if_zero_or_one_member, encode_op::number_if_zero_or_one)
DJSON_ENCODE_ROW(true_if_nonzero_member, encode_op::true_if_nonzero)
DJSON_ENCODE_ROW(true_if_one_member, encode_op::true_if_one)
DJSON_ENCODE_ROW(number_member, encode_op::number)
#undef DJSON_ENCODE_ROW

template <typename Record, size_t N>
constexpr encode_row_of<Record> entries_member(const char (&key)[N], entries_field<Record> f)
{
    return make_encode_row<Record>(key, encode_op::entries, f.offset, f.width, f.entry);
}

// ---------------------------------------------------------------------------
// Maps
// ---------------------------------------------------------------------------

template <typename Record, typename Row, size_t N> struct key_map {
    using record = Record;
    using row = Row;
    Row rows[N];
    static constexpr size_t size = N;
};

template <typename Record, std::same_as<decode_row_of<Record>>... Rows>
constexpr key_map<Record, decode_row, sizeof...(Rows)> decode_map(Rows... rows)
{
    return {{rows.row...}};
}

template <typename Record, std::same_as<encode_row_of<Record>>... Rows>
constexpr key_map<Record, encode_row, sizeof...(Rows)> encode_map(Rows... rows)
{
    return {{rows.row...}};
}

// ---------------------------------------------------------------------------
// Map checks
// ---------------------------------------------------------------------------

// Rows of one decode map, at most this many (the decoder keeps a bit set).
constexpr size_t max_decode_rows = 16;

// Longest text field an encoded record has: a text is copied out of the
// record into a buffer one byte longer, so a field without a zero is never
// read past its end.
constexpr size_t max_encoded_text = 64;

// What a map may break. A broken rule names itself and the row in the
// compiler's error, through map_error<rule, row> below.
enum class map_rule : uint8_t {
    none,
    too_many_rows,
    field_outside_record,
    copy_width_zero,
    copy_width_wider_than_field,
    integer_field_not_four_bytes,
    entries_not_whole,
    count_outside_record,
    fields_overlap,
    key_not_lowercase,
    element_text_row_has_a_key,
    keys_match_each_other,
    text_too_wide_to_encode,
};

struct map_fault {
    map_rule rule = map_rule::none;
    size_t row = 0;
};

constexpr bool is_lowercase(const char *key)
{
    for (; *key != '\0'; ++key)
        if (static_cast<unsigned char>(*key) != ascii_lower(static_cast<unsigned char>(*key)))
            return false;
    return true;
}

constexpr bool overlap(size_t offset_a, size_t width_a, size_t offset_b, size_t width_b)
{
    return offset_a < offset_b + width_b && offset_b < offset_a + width_a;
}

constexpr map_rule row_fault(const decode_row &row, size_t record_size)
{
    if (row.field_width == 0 || size_t{row.offset} + row.field_width > record_size)
        return map_rule::field_outside_record;
    if ((row.key[0] == '\0') != (row.op == decode_op::element_text))
        return map_rule::element_text_row_has_a_key;
    if (!is_lowercase(row.key))
        return map_rule::key_not_lowercase;
    switch (row.op) {
    case decode_op::text:
    case decode_op::element_text:
    case decode_op::text_terminated:
        if (row.copy_width == 0)
            return map_rule::copy_width_zero;
        if (row.copy_width > row.field_width)
            return map_rule::copy_width_wider_than_field;
        break;
    case decode_op::integer:
        if (row.field_width != sizeof(int32_t))
            return map_rule::integer_field_not_four_bytes;
        break;
    case decode_op::entries:
    case decode_op::entries_listed:
    case decode_op::entries_counted:
        if (row.entry == entry_kind::none || row.field_width % entry_size(row.entry) != 0)
            return map_rule::entries_not_whole;
        if (row.op == decode_op::entries_counted && size_t{row.count_offset} + sizeof(int32_t) > record_size)
            return map_rule::count_outside_record;
        break;
    }
    return map_rule::none;
}

// Every row stays inside its field and every field inside the record. No
// two fields (nor a stored count) overlap, so the order in which the engine
// writes them cannot be seen. Keys are lowercase, as the matcher's fast path
// expects, and no two match each other, so a member names at most one row.
template <typename Record, size_t N> constexpr map_fault check_map(const key_map<Record, decode_row, N> &map)
{
    if (N > max_decode_rows)
        return {map_rule::too_many_rows, max_decode_rows};
    for (size_t i = 0; i < N; ++i) {
        const decode_row &row = map.rows[i];
        if (const map_rule rule = row_fault(row, sizeof(Record)); rule != map_rule::none)
            return {rule, i};
        for (size_t j = 0; j < N; ++j) {
            const decode_row &other = map.rows[j];
            if (j != i && overlap(row.offset, row.field_width, other.offset, other.field_width))
                return {map_rule::fields_overlap, i};
            if (j != i && row.key[0] != '\0' && ascii_keys_equal(row.key, other.key))
                return {map_rule::keys_match_each_other, i};
            if (other.op == decode_op::entries_counted &&
                overlap(row.offset, row.field_width, other.count_offset, sizeof(int32_t)))
                return {map_rule::fields_overlap, i};
        }
    }
    return {};
}

template <typename Record, size_t N> constexpr map_fault check_map(const key_map<Record, encode_row, N> &map)
{
    for (size_t i = 0; i < N; ++i) {
        const encode_row &row = map.rows[i];
        if (row.field_width == 0 || size_t{row.offset} + row.field_width > sizeof(Record))
            return {map_rule::field_outside_record, i};
        switch (row.op) {
        case encode_op::string:
        case encode_op::string_omit_if_empty:
            if (row.field_width > max_encoded_text)
                return {map_rule::text_too_wide_to_encode, i};
            break;
        case encode_op::entries:
            if (row.entry == entry_kind::none || row.field_width % entry_size(row.entry) != 0)
                return {map_rule::entries_not_whole, i};
            break;
        default:
            if (row.field_width != sizeof(int32_t))
                return {map_rule::integer_field_not_four_bytes, i};
            break;
        }
    }
    return {};
}

// Instantiated with a map's fault: a broken map fails here, and the
// compiler's note "in instantiation of map_error<map_rule::..., ROW>" names
// the rule and the row (counted from 0).
template <map_rule Rule, size_t Row> struct map_error {
    static_assert(Rule == map_rule::none, "a key map breaks a rule: see map_error<rule, row> in this message");
    static constexpr bool passes = true;
};

template <const auto &Map> constexpr bool map_passes = map_error<check_map(Map).rule, check_map(Map).row>::passes;

} // namespace djson::codec
