// SPDX-License-Identifier: MIT
// The tree-based reference decoder (see reference_decoder.h).
#include "reference_decoder.h"

#include <djson/cjsonapi.h>
#include <djson/codec_engines.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace djson_reference
{
namespace
{

using namespace djson::codec;

// Rows of one map as the bits of a row_set.
using row_set = uint32_t;
static_assert(max_decode_rows <= sizeof(row_set) * 8);

std::span<const stored_decode_row> pool_rows(row_range range)
{
    return {table.decode.rows + range.first, range.count};
}

// Owns a parsed tree and releases it exactly once.
class parsed_tree
{
  public:
    parsed_tree(const char *text, const char **end) : root_(cJSON_ParseWithOpts(text, end, false)) {}
    ~parsed_tree() { cJSON_Delete(root_); }
    parsed_tree(const parsed_tree &) = delete;
    parsed_tree &operator=(const parsed_tree &) = delete;
    const cJSON *root() const { return root_; }

  private:
    cJSON *root_;
};

// cJSON parses zero-terminated texts only: a text bounded by a length is
// parsed from a terminated copy.
class terminated_text
{
  public:
    terminated_text(const char *text, size_t length)
    {
        const size_t size = strnlen(text, length);
        if (size < length) { // text[size] is its terminating zero
            text_ = text;
            return;
        }
        copy_ = static_cast<char *>(std::malloc(size + 1));
        if (copy_ != nullptr) {
            std::memcpy(copy_, text, size);
            copy_[size] = '\0';
        }
        text_ = copy_;
    }
    ~terminated_text() { std::free(copy_); }
    terminated_text(const terminated_text &) = delete;
    terminated_text &operator=(const terminated_text &) = delete;
    const char *text() const { return text_; }

  private:
    const char *text_ = nullptr;
    char *copy_ = nullptr;
};

// Whether `member_key` is `map_key` as the map spells it, but for the case
// of its first letter: the first guess once a message has left map order.
// The member key is not empty, so its first byte ends no comparison early.
bool spelt_as_in_map(const char *map_key, const char *member_key)
{
    return djson::folds_to(static_cast<unsigned char>(member_key[0]), map_key[0]) && std::strcmp(map_key + 1, member_key + 1) == 0;
}

constexpr size_t no_row = SIZE_MAX;

// The row among the unwritten ones that `member_key` names, or no_row.
// Members mostly come in the order of the map's rows, so the row after the
// last one matched (`next`) is tried first, spelt as in the map; any other
// row is looked for with letters folded.
size_t member_row(std::span<const stored_decode_row> rows, row_set unwritten, size_t next, const char *member_key)
{
    if (member_key == nullptr || member_key[0] == '\0')
        return no_row; // no row has an empty key
    if ((unwritten >> next & 1) != 0 && spelt_as_in_map(key_of(rows[next]), member_key))
        return next;
    for (row_set left = unwritten; left != 0; left &= left - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(left));
        if (djson::ascii_keys_equal(key_of(rows[i]), member_key))
            return i;
    }
    return no_row;
}

bool is_object(const cJSON *node)
{
    return node != nullptr && (node->type & 0xFF) == cJSON_Object;
}

void store_int32(byte *field, int32_t value)
{
    std::memcpy(field, &value, sizeof value);
}

void store_text(byte *field, const cJSON *value, size_t copy_width)
{
    char *dest = reinterpret_cast<char *>(field);
    if (value != nullptr && (value->type & 0xFF) == cJSON_String && value->valuestring != nullptr)
        std::strncpy(dest, value->valuestring, copy_width);
    else
        std::memset(dest, 0, copy_width);
}

void decode_object(const cJSON *object, std::span<const stored_decode_row> rows, byte *record);

// Children of `list` (any node: an object's members count as entries, a
// scalar has none) into the row's fixed entries, never past its capacity.
void decode_entries(const cJSON *list, const stored_decode_row &row, byte *record)
{
    const size_t size = entry_size(row.entry);
    const size_t capacity = row.field_width / size;
    const std::span<const stored_decode_row> entry_rows = pool_rows(table.decode.entries[size_t(row.entry)]);
    size_t stored = 0;
    for (const cJSON *item = list != nullptr ? list->child : nullptr; item != nullptr && stored < capacity;
         item = item->next, ++stored) {
        if (row.op == decode_op::entries_listed)
            std::puts("Interfaces:");
        decode_object(item, entry_rows, record + row.offset + stored * size);
    }
    if (row.op == decode_op::entries_counted)
        store_int32(record + row.count_offset, list != nullptr ? static_cast<int32_t>(stored) : -1);
}

// One row's field from `value`: its member, the element itself for
// element_text, or nullptr when the member is missing.
[[gnu::always_inline]] inline void write_row(const stored_decode_row &row, const cJSON *value, byte *record)
{
    byte *field = record + row.offset;
    switch (row.op) {
    case decode_op::text:
    case decode_op::element_text:
        store_text(field, value, row.copy_width);
        break;
    case decode_op::text_terminated:
        store_text(field, value, row.copy_width);
        std::memset(field + row.copy_width, 0, row.field_width - row.copy_width);
        break;
    case decode_op::integer:
        store_int32(field, value != nullptr ? value->valueint : 0);
        break;
    case decode_op::entries:
    case decode_op::entries_listed:
    case decode_op::entries_counted:
        decode_entries(value, row, record);
        break;
    }
}

// Fills the record from `object` in one pass over its members: a row is
// written from the first member whose key matches it, as one
// cJSON_GetObjectItem per row would find, without walking the members once
// per row. The rows no member named are written after them as missing
// (element_text rows from the node itself). A node that is not an object has
// no members.
//
// The usual message names the rows in map order, spelt exactly as in the
// map: while it does, each member is compared with its row only (one
// strcmp) and the rows before it are known to be written. From the first
// member that differs on, the remaining members are matched against the
// rows still unwritten, letters folded.
void decode_object(const cJSON *object, std::span<const stored_decode_row> rows, byte *record)
{
    const cJSON *member = is_object(object) ? object->child : nullptr;
    size_t next = 0;
    for (; member != nullptr && next < rows.size(); member = member->next, ++next) {
        const char *member_key = member->string;
        if (member_key == nullptr || member_key[0] == '\0' || std::strcmp(key_of(rows[next]), member_key) != 0)
            break;
        write_row(rows[next], member, record);
    }
    row_set unwritten = ((row_set{1} << rows.size()) - 1) & ~((row_set{1} << next) - 1);
    while (unwritten != 0) {
        size_t i;
        const cJSON *value;
        if (member != nullptr) {
            value = member;
            member = member->next;
            i = member_row(rows, unwritten, next, value->string);
            if (i == no_row)
                continue;
            next = i + 1;
        } else {
            i = static_cast<size_t>(std::countr_zero(unwritten));
            value = rows[i].op == decode_op::element_text ? object : nullptr;
        }
        write_row(rows[i], value, record);
        unwritten &= ~(row_set{1} << i);
    }
}

// One element (the root for a one-record code) into its place: the array's
// record `index` while it has room, or the sink's one record, cleared first.
// False once `each` has asked to stop.
bool decode_element(const cJSON *element, std::span<const stored_decode_row> rows, const code_entry &code,
                    const record_sink &sink, int index)
{
    if (sink.each == nullptr) {
        if (static_cast<size_t>(index) < sink.capacity)
            decode_object(element, rows, sink.records + static_cast<size_t>(index) * code.record_size);
        return true;
    }
    std::memset(sink.records, 0, code.record_size);
    decode_object(element, rows, sink.records);
    return sink.each(sink.records, index, sink.user);
}

int decode_tree(const char *text, size_t length, const code_entry &code, const record_sink &sink, size_t *stop)
{
    if (text == nullptr) {
        if (stop != nullptr)
            *stop = 0;
        return -3;
    }
    const terminated_text terminated(text, length);
    if (terminated.text() == nullptr)
        return -3;
    const char *end = nullptr;
    const parsed_tree tree(terminated.text(), &end);
    if (stop != nullptr)
        *stop = end != nullptr ? static_cast<size_t>(end - terminated.text()) : 0;
    if (tree.root() == nullptr)
        return -3;
    const std::span<const stored_decode_row> rows = pool_rows(code.decode);
    if (code.form == code_form::one_record) {
        (void)decode_element(tree.root(), rows, code, sink, 0);
        return 0;
    }
    // Elements past a stop are still counted: the result is the list's length.
    int count = 0;
    bool going = true;
    for (const cJSON *element = tree.root()->child; element != nullptr; element = element->next, ++count)
        going = going && decode_element(element, rows, code, sink, count);
    return count;
}

void print_illegal_code(unsigned int cjson_id)
{
    std::printf("Illegal: Structure ID : %d is passed to function\n", static_cast<int>(cjson_id));
}

} // namespace

int parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr, int capacity,
                        size_t *stop)
{
    const code_entry *code = find_entry(cjson_id);
    if (code == nullptr) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (struct_ptr == nullptr || capacity < 0 || (capacity == 0 && code->form == code_form::one_record))
        return -4;
    const record_sink sink{static_cast<byte *>(struct_ptr), capacity == INT32_MAX ? SIZE_MAX : size_t(capacity),
                           nullptr, nullptr};
    return decode_tree(text, length, *code, sink, stop);
}

int parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop)
{
    const code_entry *code = find_entry(cjson_id);
    if (code == nullptr) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (record == nullptr || each == nullptr)
        return -4;
    const record_sink sink{static_cast<byte *>(record), 1, each, user};
    return decode_tree(text, length, *code, sink, stop);
}

} // namespace djson_reference
