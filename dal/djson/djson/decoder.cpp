// SPDX-License-Identifier: MIT
// The decoding engine: a message's text into records, row by row of a map,
// in two passes of the library's own reader and with no tree.
#include "codec_engines.h"
#include "json_reader.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace djson::codec
{
namespace
{

namespace json = djson::json;

// Rows of one map as the bits of a row_set.
using row_set = uint32_t;
static_assert(max_decode_rows <= sizeof(row_set) * 8);

// A map's rows with the sets of its keyed rows and of the rows whose text is
// the element itself, and whether its entries print their legacy lines.
struct map_rows {
    std::span<const stored_decode_row> rows;
    row_set keyed;
    row_set element;
    bool legacy_lines;
};

// The keyed rows of every map of the pool, worked out at compile time and
// held without pointers (so in read-only data), by the index of the map's
// first row. Every other row of a map takes the element itself.
constexpr auto keyed_rows = [] {
    static_assert(max_decode_rows <= 16);
    std::array<uint16_t, decode_pool_size> keyed{};
    const auto add = [&keyed](row_range range) {
        for (size_t i = 0; i < range.count; ++i)
            if (table.decode.rows[range.first + i].op != decode_op::element_text)
                keyed[range.first] = static_cast<uint16_t>(keyed[range.first] | 1u << i);
    };
    for (const row_range &range : table.decode.codes)
        add(range);
    for (size_t e = 1; e < std::size(table.decode.entries); ++e)
        add(table.decode.entries[e]);
    return keyed;
}();

map_rows pool_rows(row_range range)
{
    const row_set keyed = keyed_rows[range.first];
    return {{table.decode.rows + range.first, range.count}, keyed, ((row_set{1} << range.count) - 1) & ~keyed, false};
}

// The decoder compares a key it expects with the member's bytes as they
// stand (json::value_if_key), so no map key may hold a quote or a backslash.
constexpr bool keys_compare_as_they_stand()
{
    for (const char c : keys.bytes)
        if (c == '"' || c == '\\')
            return false;
    return true;
}
static_assert(keys_compare_as_they_stand(), "a decode map's key holds a quote or a backslash");

constexpr size_t no_row = SIZE_MAX;

// The row among `candidates` that the member's key names, or no_row: what
// one cJSON_GetObjectItem per row would find first (no two keys of a map
// match each other, so at most one row does). Rows without a key (the
// element itself is their text) are never among them.
size_t member_row(const json::text &t, const json::child &member, std::span<const stored_decode_row> rows,
                  row_set candidates)
{
    for (; candidates != 0; candidates &= candidates - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(candidates));
        if (json::key_matches(t, member, key_of(rows[i]), rows[i].key_length))
            return i;
    }
    return no_row;
}

void store_int32(byte *field, int32_t value)
{
    std::memcpy(field, &value, sizeof value);
}

// cJSON's valueint of any value: a number's, 1 for true, 0 for the rest.
// `end` receives where a number ends, json::none for other values.
int32_t value_int(const json::text &t, size_t value, size_t &end)
{
    end = json::none;
    switch (json::kind_of(t, value)) {
    case json::value_kind::number:
        return json::int_value(t, value, end);
    case json::value_kind::true_value:
        return 1;
    default:
        return 0;
    }
}

// A text field from the string at `value` (json::none: missing), strncpy at
// the copy width; anything but a string gives zero bytes over that width.
// Returns where the value ends when the copy found it, else json::none.
[[gnu::always_inline]] inline size_t store_text(byte *field, const json::text &t, size_t value, size_t copy_width)
{
    char *dest = reinterpret_cast<char *>(field);
    if (value != json::none && json::kind_of(t, value) == json::value_kind::string)
        return json::copy_string(t, value, dest, copy_width);
    std::memset(dest, 0, copy_width);
    return json::none;
}

size_t decode_object(const json::text &t, size_t value, const map_rows &map, byte *record);

// Children of the value (json::none: missing; an object's members count as
// entries, a scalar has none) into the row's fixed entries, never past its
// capacity. Returns where the value ends, or json::none.
size_t decode_entries(const json::text &t, size_t value, const stored_decode_row &row, byte *record, bool legacy_lines)
{
    const size_t size = entry_size(row.entry);
    const size_t capacity = row.capacity;
    const map_rows entry_rows = pool_rows(table.decode.entries[size_t(row.entry)]);
    size_t stored = 0;
    size_t end = json::none;
    if (value != json::none) {
        const bool object = json::kind_of(t, value) == json::value_kind::object;
        json::child item = json::first_child(t, value);
        for (; item.value != json::none && stored < capacity; ++stored) {
            if (row.op == decode_op::entries_listed && legacy_lines)
                std::puts("Interfaces:");
            const size_t item_end = decode_object(t, item.value, entry_rows, record + row.offset + stored * size);
            item = json::next_child(t, item_end, object);
        }
        if (item.value == json::none)
            end = item.end;
    }
    if (row.op == decode_op::entries_counted)
        store_int32(record + row.count_offset, value != json::none ? static_cast<int32_t>(stored) : -1);
    return end;
}

// One row's field from `value`: its member's value, the element itself for
// element_text, or json::none when the member is missing. Returns where the
// value ends when writing found it, else json::none.
[[gnu::always_inline]] inline size_t write_row(const stored_decode_row &row, const json::text &t, size_t value, byte *record,
                                               bool legacy_lines)
{
    byte *field = record + row.offset;
    switch (row.op) {
    case decode_op::text:
    case decode_op::element_text:
        return store_text(field, t, value, row.copy_width);
    case decode_op::text_terminated: {
        const size_t end = store_text(field, t, value, row.copy_width);
        json::clear_bytes(reinterpret_cast<char *>(field) + row.copy_width, row.field_width - row.copy_width);
        return end;
    }
    case decode_op::integer: {
        size_t end = json::none;
        store_int32(field, value != json::none ? value_int(t, value, end) : 0);
        return end;
    }
    case decode_op::entries:
    case decode_op::entries_listed:
    case decode_op::entries_counted:
        return decode_entries(t, value, row, record, legacy_lines);
    }
    return json::none;
}

// Fills the record from the value at `value` in one pass over its members:
// a row is written from the first member whose key matches it, as one
// cJSON_GetObjectItem per row would find. The rows no member named are
// written after them as missing (element_text rows from the value itself).
// A value that is not an object has no members. Returns where it ends.
size_t decode_object(const json::text &t, size_t value, const map_rows &map, byte *record)
{
    const std::span<const stored_decode_row> rows = map.rows;
    row_set unwritten = map.keyed;
    size_t end = json::none;
    if (json::kind_of(t, value) == json::value_kind::object) {
        // The row after the last one matched is the usual next key: its key
        // is compared as it stands, and only other keys are scanned.
        size_t next = 0;
        for (size_t key = json::first_key(t, value, end); key != json::none;) {
            size_t member_value = json::none;
            size_t i = no_row;
            if (next < rows.size() && (unwritten >> next & 1) != 0) {
                member_value = json::value_if_key(t, key, key_of(rows[next]), rows[next].key_length);
                if (member_value != json::none)
                    i = next;
            }
            if (member_value == json::none) {
                // A plain key was compared with the expected row already.
                const json::child member = json::member_at(t, key);
                member_value = member.value;
                const row_set others = member.plain_key ? unwritten & ~(row_set{1} << next) : unwritten;
                if (others != 0)
                    i = member_row(t, member, rows, others);
            }
            size_t member_end = json::none;
            if (i != no_row) {
                member_end = write_row(rows[i], t, member_value, record, map.legacy_lines);
                unwritten &= ~(row_set{1} << i);
                next = i + 1;
            }
            if (member_end == json::none)
                member_end = json::skip_value(t, member_value);
            key = json::next_key(t, member_end, end);
        }
    }
    // A string element's end comes from its copy; any other value not read
    // is skipped.
    for (row_set left = unwritten | map.element; left != 0; left &= left - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(left));
        const bool element = rows[i].op == decode_op::element_text;
        const size_t written_end = write_row(rows[i], t, element ? value : json::none, record, map.legacy_lines);
        if (element && end == json::none)
            end = written_end;
    }
    return end != json::none ? end : json::skip_value(t, value);
}

// One element (the root for a one-record code) into its place: the array's
// record `index` while it has room, or the sink's one record, cleared first.
// Returns where the element ends (json::none when it was not decoded), and
// sets `going` to false once `each` has asked to stop.
[[gnu::always_inline]] inline size_t decode_element(const json::text &t, size_t element, const map_rows &rows,
                                                    const code_entry &code, const record_sink &sink, size_t index,
                                                    bool &going)
{
    if (sink.each == nullptr) {
        if (index >= sink.capacity) {
            going = false;
            return json::none;
        }
        return decode_object(t, element, rows, sink.records + index * code.record_size);
    }
    std::memset(sink.records, 0, code.record_size);
    const size_t end = decode_object(t, element, rows, sink.records);
    going = sink.each(sink.records, static_cast<int>(index), sink.user);
    return end;
}

} // namespace

int decode(const char *text, size_t length, const code_entry &code, const record_sink &sink, size_t *stop)
{
    const json::text t = json::bounded_text(text, length);
    const json::check_result checked = json::check(t);
    // Only a text that runs to `length` can be continued: a zero byte ends
    // it for good (so the zero-terminated entry points, whose length is
    // SIZE_MAX, never see an unfinished text). NULL holds no byte, so it is
    // an empty buffer at a length of 0 and no text at any other.
    if (!checked.parses && checked.unfinished && t.size == length) {
        if (stop != nullptr)
            *stop = length;
        return DJSON_INCOMPLETE;
    }
    if (stop != nullptr)
        *stop = checked.stop;
    if (!checked.parses)
        return DJSON_NOT_JSON;
    map_rows rows = pool_rows(code.decode);
    rows.legacy_lines = sink.legacy_lines;
    const size_t root = checked.root;
    bool going = true;
    if (code.form == code_form::one_record) {
        (void)decode_element(t, root, rows, code, sink, 0, going);
        return 0;
    }
    // The first pass counted the elements: the walk ends where decoding does.
    // Counts and indexes are ints: a list of more elements than an int holds
    // counts as INT_MAX, and only its first INT_MAX elements are decoded.
    const size_t count = checked.root_children < size_t{INT_MAX} ? checked.root_children : size_t{INT_MAX};
    const bool object = json::kind_of(t, root) == json::value_kind::object;
    size_t index = 0;
    for (json::child element = json::first_child(t, root); element.value != json::none && index < count; ++index) {
        const size_t end = decode_element(t, element.value, rows, code, sink, index, going);
        if (!going)
            break;
        element = json::next_child(t, end, object);
    }
    return static_cast<int>(count);
}

} // namespace djson::codec
