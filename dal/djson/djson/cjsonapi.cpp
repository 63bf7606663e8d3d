// SPDX-License-Identifier: MIT
// The message-record codec: key maps per message kind, one engine per
// direction, thin per-kind routines and the two exported entry points.

#include "cjsonapi.h"
#include "record_layout.h"

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace
{

using byte = unsigned char;

using djson::layout::entry_kind;
using djson::layout::entry_size;

// Offset and width of a record member, from the records' field descriptions
// (which take them from the header's types); an unknown member name gives a
// width of 0, which the map checks refuse at compile time.
#define DJSON_FIELD(record, member)                                                                                    \
    djson::layout::field<record>(#member).offset, djson::layout::field<record>(#member).width

// ---------------------------------------------------------------------------
// Decoding rows
// ---------------------------------------------------------------------------

enum class decode_op : uint8_t {
    text,            // member's string, strncpy at copy_width; else zeros over copy_width
    text_terminated, // as text, then zeros from copy_width to the field's end
    integer,         // member's valueint as int32; 0 when the member is missing
    element_text,    // the element itself is the text (a list of plain strings)
    entries,         // nested list into the field's fixed entries
    entries_listed,  // as entries, printing "Interfaces:" before each stored entry
    entries_counted, // as entries, storing the count at count_offset (-1: no member)
};

struct decode_row {
    char key[20]; // JSON key in lowercase, matched ASCII case-insensitively; "" for element_text
    decode_op op;
    uint16_t offset;
    uint16_t field_width;
    uint16_t copy_width; // text rows: bytes copied into the field
    entry_kind entry = entry_kind::none;
    uint16_t count_offset = 0;
};

// Rows of one map, at most max_rows, as the bits of a row_set.
constexpr size_t max_rows = 16;
using row_set = uint32_t;
static_assert(max_rows <= sizeof(row_set) * 8);

constexpr decode_row interface_entry_decode_map[] = {
    {"name", decode_op::text, DJSON_FIELD(interface_info, name), 8},
    {"type", decode_op::text, DJSON_FIELD(interface_info, type), 8},
};

constexpr decode_row mac_entry_decode_map[] = {
    {"mac", decode_op::text, DJSON_FIELD(device_mac_info, mac), 18},
    {"ip", decode_op::text, DJSON_FIELD(device_mac_info, ip), 16},
};

constexpr std::span<const decode_row> entry_decode_map(entry_kind entry)
{
    return entry == entry_kind::interface_entry ? std::span<const decode_row>(interface_entry_decode_map)
                                                : std::span<const decode_row>(mac_entry_decode_map);
}

constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The comparison cJSON_GetObjectItem makes: whole keys, ASCII letters folded.
constexpr bool key_matches(const char *map_key, const char *member_key)
{
    for (;; ++map_key, ++member_key) {
        if (ascii_lower(*map_key) != ascii_lower(*member_key))
            return false;
        if (*map_key == '\0')
            return true;
    }
}

constexpr bool is_lowercase(const char *key)
{
    for (; *key != '\0'; ++key)
        if (*key != ascii_lower(*key))
            return false;
    return true;
}

constexpr bool overlap(size_t offset_a, size_t width_a, size_t offset_b, size_t width_b)
{
    return offset_a < offset_b + width_b && offset_b < offset_a + width_a;
}

// Every row stays inside its field and every field inside the record. No
// two fields (nor a stored count) overlap, so the order in which the engine
// writes them cannot be seen. Keys are lowercase, as the matcher's fast path
// expects, and no two match each other, so a member names at most one row;
// only element_text rows have no key.
template <typename Record, size_t N> constexpr bool fits(const decode_row (&rows)[N])
{
    if (N > max_rows)
        return false;
    for (const decode_row &row : rows) {
        if (row.field_width == 0 || size_t{row.offset} + row.field_width > sizeof(Record))
            return false;
        if ((row.key[0] == '\0') != (row.op == decode_op::element_text) || !is_lowercase(row.key))
            return false;
        switch (row.op) {
        case decode_op::text:
        case decode_op::element_text:
            if (row.copy_width == 0 || row.copy_width > row.field_width)
                return false;
            break;
        case decode_op::text_terminated:
            if (row.copy_width == 0 || row.copy_width >= row.field_width)
                return false;
            break;
        case decode_op::integer:
            if (row.field_width != sizeof(int32_t))
                return false;
            break;
        case decode_op::entries:
        case decode_op::entries_listed:
        case decode_op::entries_counted:
            if (row.entry == entry_kind::none || row.field_width % entry_size(row.entry) != 0)
                return false;
            if (row.op == decode_op::entries_counted && size_t{row.count_offset} + sizeof(int32_t) > sizeof(Record))
                return false;
            break;
        }
        for (const decode_row &other : rows) {
            if (&other != &row && (overlap(row.offset, row.field_width, other.offset, other.field_width) ||
                                   (row.key[0] != '\0' && key_matches(row.key, other.key))))
                return false;
            if (other.op == decode_op::entries_counted &&
                overlap(row.offset, row.field_width, other.count_offset, sizeof(int32_t)))
                return false;
        }
    }
    return true;
}

static_assert(fits<interface_info>(interface_entry_decode_map));
static_assert(fits<device_mac_info>(mac_entry_decode_map));

// ---------------------------------------------------------------------------
// Decoding engine
// ---------------------------------------------------------------------------

// Owns a parsed tree and releases it exactly once.
class parsed_tree
{
  public:
    explicit parsed_tree(const char *text) : root_(cJSON_Parse(text)) {}
    ~parsed_tree() { cJSON_Delete(root_); }
    parsed_tree(const parsed_tree &) = delete;
    parsed_tree &operator=(const parsed_tree &) = delete;
    const cJSON *root() const { return root_; }

  private:
    cJSON *root_;
};

// Whether `member_key` is `map_key` as the map spells it, but for the case
// of its first letter: the first guess once a message has left map order.
// The member key is not empty, so its first byte ends no comparison early.
bool spelt_as_in_map(const char *map_key, const char *member_key)
{
    return map_key[0] == ascii_lower(member_key[0]) && std::strcmp(map_key + 1, member_key + 1) == 0;
}

constexpr size_t no_row = SIZE_MAX;

// The row among the unwritten ones that `member_key` names, or no_row.
// Members mostly come in the order of the map's rows, so the row after the
// last one matched (`next`) is tried first, spelt as in the map; any other
// row is looked for with letters folded.
size_t member_row(std::span<const decode_row> rows, row_set unwritten, size_t next, const char *member_key)
{
    if (member_key == nullptr || member_key[0] == '\0')
        return no_row; // no row has an empty key
    if ((unwritten >> next & 1) != 0 && spelt_as_in_map(rows[next].key, member_key))
        return next;
    for (row_set left = unwritten; left != 0; left &= left - 1) {
        const auto i = static_cast<size_t>(std::countr_zero(left));
        if (key_matches(rows[i].key, member_key))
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

void decode_object(const cJSON *object, std::span<const decode_row> rows, byte *record);

// Children of `list` (any node: an object's members count as entries, a
// scalar has none) into the row's fixed entries, never past its capacity.
void decode_entries(const cJSON *list, const decode_row &row, byte *record)
{
    const size_t size = entry_size(row.entry);
    const size_t capacity = row.field_width / size;
    const std::span<const decode_row> entry_rows = entry_decode_map(row.entry);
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
[[gnu::always_inline]] inline void write_row(const decode_row &row, const cJSON *value, byte *record)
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
void decode_object(const cJSON *object, std::span<const decode_row> rows, byte *record)
{
    const cJSON *member = is_object(object) ? object->child : nullptr;
    size_t next = 0;
    for (; member != nullptr && next < rows.size(); member = member->next, ++next) {
        const char *member_key = member->string;
        if (member_key == nullptr || member_key[0] == '\0' || std::strcmp(rows[next].key, member_key) != 0)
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

// Element i of the root (an object's members count as elements) into the
// record at byte i * record_size; records past `capacity` are not written.
// Returns the element count. This and decode_record stay out of line, so
// that the sixteen kinds share one copy of each.
[[nodiscard, gnu::noinline]] int decode_records(const char *text, std::span<const decode_row> rows, byte *records,
                                                size_t record_size, size_t capacity)
{
    const parsed_tree tree(text);
    if (tree.root() == nullptr)
        return -3;
    int count = 0;
    for (const cJSON *element = tree.root()->child; element != nullptr; element = element->next, ++count) {
        if (static_cast<size_t>(count) < capacity)
            decode_object(element, rows, records + static_cast<size_t>(count) * record_size);
    }
    return count;
}

[[nodiscard, gnu::noinline]] int decode_record(const char *text, std::span<const decode_row> rows, byte *record)
{
    const parsed_tree tree(text);
    if (tree.root() == nullptr)
        return -3;
    decode_object(tree.root(), rows, record);
    return 0;
}

template <typename Record>
[[nodiscard]] int decode_one(const char *text, std::span<const decode_row> rows, Record *record)
{
    return decode_record(text, rows, reinterpret_cast<byte *>(record));
}

template <typename Record>
[[nodiscard]] int decode_list(const char *text, std::span<const decode_row> rows, Record *records, size_t capacity)
{
    return decode_records(text, rows, reinterpret_cast<byte *>(records), sizeof(Record), capacity);
}

// The decoder's contract writes one record per element with no bound.
constexpr size_t unbounded = SIZE_MAX;

// ---------------------------------------------------------------------------
// Encoding rows and engine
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
    char key[20];
    encode_op op;
    uint16_t offset;
    uint16_t field_width;
    entry_kind entry = entry_kind::none;
};

// Longest text field an encoded record has; a text is copied out of the
// record into a buffer one byte longer, so a field without a zero is never
// read past its end.
constexpr size_t max_encoded_text = 64;

template <typename Record, size_t N> constexpr bool fits(const encode_row (&rows)[N])
{
    for (const encode_row &row : rows) {
        if (row.field_width == 0 || size_t{row.offset} + row.field_width > sizeof(Record))
            return false;
        switch (row.op) {
        case encode_op::string:
        case encode_op::string_omit_if_empty:
            if (row.field_width > max_encoded_text)
                return false;
            break;
        case encode_op::entries:
            if (row.entry == entry_kind::none || row.field_width % entry_size(row.entry) != 0)
                return false;
            break;
        default:
            if (row.field_width != sizeof(int32_t))
                return false;
            break;
        }
    }
    return true;
}

constexpr encode_row interface_entry_encode_map[] = {
    {"name", encode_op::string, DJSON_FIELD(interface_info, name)},
    {"type", encode_op::string, DJSON_FIELD(interface_info, type)},
};
static_assert(fits<interface_info>(interface_entry_encode_map));

constexpr encode_row mac_entry_encode_map[] = {
    {"mac", encode_op::string, DJSON_FIELD(device_mac_info, mac)},
    {"ip", encode_op::string, DJSON_FIELD(device_mac_info, ip)},
};
static_assert(fits<device_mac_info>(mac_entry_encode_map));

constexpr std::span<const encode_row> entry_encode_map(entry_kind entry)
{
    return entry == entry_kind::interface_entry ? std::span<const encode_row>(interface_entry_encode_map)
                                                : std::span<const encode_row>(mac_entry_encode_map);
}

int32_t load_int32(const byte *field)
{
    int32_t value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

// A field that ends with a zero (as every text shorter than its field does
// once decoded) is passed as it is; any other is copied out and terminated,
// so that nothing past the field is read.
cJSON *create_text(const byte *field, size_t width)
{
    if (field[width - 1] == 0)
        return cJSON_CreateString(reinterpret_cast<const char *>(field));
    char terminated[max_encoded_text + 1];
    std::memcpy(terminated, field, width);
    terminated[width] = '\0';
    return cJSON_CreateString(terminated);
}

// Attach `item` under `key`, or release it: a node that could not be
// attached is never left to leak, and a NULL node is never attached.
[[nodiscard]] bool attach_member(cJSON *object, const char *key, cJSON *item)
{
    if (item == nullptr)
        return false;
    if (!cJSON_AddItemToObject(object, key, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

[[nodiscard]] bool attach_element(cJSON *array, cJSON *item)
{
    if (item == nullptr)
        return false;
    if (!cJSON_AddItemToArray(array, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

// Members of one record appended to `object` in row order. False when cJSON
// ran out of memory; what was attached before stays attached.
[[nodiscard]] bool encode_object(cJSON *object, std::span<const encode_row> rows, const byte *record);

[[nodiscard]] bool encode_entries(cJSON *object, const encode_row &row, const byte *record)
{
    cJSON *array = cJSON_CreateArray();
    if (!attach_member(object, row.key, array))
        return false;
    const size_t size = entry_size(row.entry);
    for (size_t offset = 0; offset < row.field_width; offset += size) {
        cJSON *entry = cJSON_CreateObject();
        if (!attach_element(array, entry) ||
            !encode_object(entry, entry_encode_map(row.entry), record + row.offset + offset))
            return false;
    }
    return true;
}

bool encode_object(cJSON *object, std::span<const encode_row> rows, const byte *record)
{
    for (const encode_row &row : rows) {
        const byte *field = record + row.offset;
        cJSON *item = nullptr;
        switch (row.op) {
        case encode_op::string_omit_if_empty:
            if (field[0] == 0)
                continue;
            item = create_text(field, row.field_width);
            break;
        case encode_op::string:
            item = create_text(field, row.field_width);
            break;
        case encode_op::one_if_nonzero:
            item = cJSON_CreateNumber(load_int32(field) != 0 ? 1 : 0);
            break;
        case encode_op::number_if_zero_or_one: {
            const int32_t flag = load_int32(field);
            if (flag != 0 && flag != 1)
                continue;
            item = cJSON_CreateNumber(flag);
            break;
        }
        case encode_op::true_if_nonzero:
            item = load_int32(field) != 0 ? cJSON_CreateTrue() : cJSON_CreateFalse();
            break;
        case encode_op::true_if_one:
            item = load_int32(field) == 1 ? cJSON_CreateTrue() : cJSON_CreateFalse();
            break;
        case encode_op::number:
            item = cJSON_CreateNumber(load_int32(field));
            break;
        case encode_op::entries:
            if (!encode_entries(object, row, record))
                return false;
            continue;
        }
        if (!attach_member(object, row.key, item))
            return false;
    }
    return true;
}

// What a count of 1 or less gives: most kinds add nothing below 1, one kind
// encodes its first record for any count up to 1.
enum class below_one : uint8_t { nothing, first_record };

// One element object per record appended to `root`. Out of line, so that
// the kinds share one copy of it.
[[nodiscard, gnu::noinline]] int encode_elements(cJSON *root, std::span<const encode_row> rows, const byte *base,
                                                 size_t record_size, int count)
{
    for (int i = 0; i < count; ++i) {
        cJSON *element = cJSON_CreateObject();
        if (element == nullptr)
            return -3;
        if (!encode_object(element, rows, base + static_cast<size_t>(i) * record_size)) {
            cJSON_Delete(element);
            return -3;
        }
        if (!attach_element(root, element))
            return -3;
    }
    return 0;
}

// A count of exactly 1 adds the record's members to `root` itself; a count
// of 2 or more appends one element object per record to `root`.
template <typename Record>
[[nodiscard]] int encode_records(cJSON *root, std::span<const encode_row> rows, const Record *records, int count,
                                 below_one low_counts = below_one::nothing)
{
    const byte *const base = reinterpret_cast<const byte *>(records);
    if (count == 1 || (count < 1 && low_counts == below_one::first_record))
        return encode_object(root, rows, base) ? 0 : -3;
    return encode_elements(root, rows, base, sizeof(Record), count);
}

// ---------------------------------------------------------------------------
// Key maps, one block per message kind, decoding and encoding side by side.
// Decode rows stand in the order their members usually come in a message
// (the decoder tries the row after the last match first; the order of the
// disjoint fields' writes cannot be seen), encode rows in the order the
// members are added. The two vocabularies differ for some kinds.
// ---------------------------------------------------------------------------

// Code 1: router_information.
constexpr decode_row router_info_decode_map[] = {
    {"name", decode_op::text, DJSON_FIELD(router_information, router_name), 32},
    {"model", decode_op::text, DJSON_FIELD(router_information, model_name), 32},
    {"feature_set_level", decode_op::text, DJSON_FIELD(router_information, feature_set_level), 16},
    {"interfaces", decode_op::entries, DJSON_FIELD(router_information, interface), 0, entry_kind::interface_entry},
};
static_assert(fits<router_information>(router_info_decode_map));
constexpr encode_row router_info_encode_map[] = {
    {"Name", encode_op::string, DJSON_FIELD(router_information, router_name)},
    {"Model", encode_op::string, DJSON_FIELD(router_information, model_name)},
    {"feature_set_level", encode_op::string, DJSON_FIELD(router_information, feature_set_level)},
    {"interfaces", encode_op::entries, DJSON_FIELD(router_information, interface), entry_kind::interface_entry},
};
static_assert(fits<router_information>(router_info_encode_map));

// Codes 2 and 12: device_discovery. Both forms read the same keys into the
// same fields, so one map serves both.
constexpr decode_row device_discovery_decode_map[] = {
    {"ip", decode_op::text, DJSON_FIELD(device_discovery, device_ip), 16},
    {"mac", decode_op::text, DJSON_FIELD(device_discovery, device_mac), 18},
    {"did", decode_op::text, DJSON_FIELD(device_discovery, device_did), 64},
    {"display_name", decode_op::text, DJSON_FIELD(device_discovery, device_displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_discovery, device_type), 32},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_discovery, device_manufacturer), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_discovery, device_os), 16},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_discovery, device_os_version), 16},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_discovery, traffic_blocked), 0},
};
static_assert(fits<device_discovery>(device_discovery_decode_map));
constexpr encode_row device_discovery_encode_map[] = {
    {"ip", encode_op::string, DJSON_FIELD(device_discovery, device_ip)},
    {"mac", encode_op::string, DJSON_FIELD(device_discovery, device_mac)},
    {"did", encode_op::string, DJSON_FIELD(device_discovery, device_did)},
    {"display_name", encode_op::string, DJSON_FIELD(device_discovery, device_displayname)},
    {"device_type", encode_op::string, DJSON_FIELD(device_discovery, device_type)},
    {"device_manufacturer", encode_op::string, DJSON_FIELD(device_discovery, device_manufacturer)},
    {"device_os", encode_op::string, DJSON_FIELD(device_discovery, device_os)},
    {"device_os_version", encode_op::string, DJSON_FIELD(device_discovery, device_os_version)},
    {"traffic_blocked", encode_op::one_if_nonzero, DJSON_FIELD(device_discovery, traffic_blocked)},
};
static_assert(fits<device_discovery>(device_discovery_encode_map));

// Code 3: subscription_changed.
constexpr decode_row subscription_decode_map[] = {
    {"status", decode_op::text, DJSON_FIELD(subscription_changed, status), 8},
    {"expiry", decode_op::integer, DJSON_FIELD(subscription_changed, expiry_time), 0},
};
static_assert(fits<subscription_changed>(subscription_decode_map));
constexpr encode_row subscription_encode_map[] = {
    {"status", encode_op::string, DJSON_FIELD(subscription_changed, status)},
    {"expiry", encode_op::number, DJSON_FIELD(subscription_changed, expiry_time)},
};
static_assert(fits<subscription_changed>(subscription_encode_map));

// Code 4: registeration_status.
constexpr decode_row registeration_decode_map[] = {
    {"error", decode_op::text, DJSON_FIELD(registeration_status, error), 32},
    {"successful", decode_op::integer, DJSON_FIELD(registeration_status, successful), 0},
};
static_assert(fits<registeration_status>(registeration_decode_map));
// The error text goes out under "status".
constexpr encode_row registeration_encode_map[] = {
    {"status", encode_op::string, DJSON_FIELD(registeration_status, error)},
    {"successful", encode_op::true_if_nonzero, DJSON_FIELD(registeration_status, successful)},
};
static_assert(fits<registeration_status>(registeration_encode_map));

// Codes 5 and 11: device_list_updated (one map, as for codes 2 and 12).
constexpr decode_row device_list_decode_map[] = {
    {"device_id", decode_op::text, DJSON_FIELD(device_list_updated, device_id), 64},
    {"status", decode_op::text, DJSON_FIELD(device_list_updated, status), 8},
};
static_assert(fits<device_list_updated>(device_list_decode_map));
constexpr encode_row devicelist_encode_map[] = {
    {"deviceid", encode_op::string, DJSON_FIELD(device_list_updated, device_id)},
    {"status", encode_op::string, DJSON_FIELD(device_list_updated, status)},
};
static_assert(fits<device_list_updated>(devicelist_encode_map));

// Code 6: version_info.
constexpr decode_row version_info_decode_map[] = {
    {"version", decode_op::text, DJSON_FIELD(version_info, version), 16},
    {"patch_level", decode_op::text, DJSON_FIELD(version_info, patch_level), 32},
};
static_assert(fits<version_info>(version_info_decode_map));
constexpr encode_row version_encode_map[] = {
    {"version", encode_op::string, DJSON_FIELD(version_info, version)},
    {"patch_level", encode_op::string, DJSON_FIELD(version_info, patch_level)},
};
static_assert(fits<version_info>(version_encode_map));

// Code 7: device_info.
constexpr decode_row device_info_decode_map[] = {
    {"device_id", decode_op::text, DJSON_FIELD(device_info, device_id), 64},
    {"name", decode_op::text, DJSON_FIELD(device_info, name), 64},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_info, traffic_blocked), 0},
};
static_assert(fits<device_info>(device_info_decode_map));
constexpr encode_row deviceinfo_encode_map[] = {
    {"device_id", encode_op::string, DJSON_FIELD(device_info, device_id)},
    {"name", encode_op::string_omit_if_empty, DJSON_FIELD(device_info, name)},
    {"traffic_blocked", encode_op::number_if_zero_or_one, DJSON_FIELD(device_info, traffic_blocked)},
};
static_assert(fits<device_info>(deviceinfo_encode_map));

// Codes 8 and 13: device_online_status.
constexpr decode_row device_online_status_decode_map[] = {
    {"mac", decode_op::text, DJSON_FIELD(device_online_status, device_mac), 18},
    {"interface", decode_op::text, DJSON_FIELD(device_online_status, interface), 32},
    {"ip", decode_op::text, DJSON_FIELD(device_online_status, ip), 16},
    {"hostname", decode_op::text, DJSON_FIELD(device_online_status, hostname), 64},
    {"is_online", decode_op::integer, DJSON_FIELD(device_online_status, is_online), 0},
};
static_assert(fits<device_online_status>(device_online_status_decode_map));
constexpr encode_row deviceonline_status_encode_map[] = {
    {"mac", encode_op::string, DJSON_FIELD(device_online_status, device_mac)},
    {"interface", encode_op::string, DJSON_FIELD(device_online_status, interface)},
    {"ip", encode_op::string, DJSON_FIELD(device_online_status, ip)},
    {"hostname", encode_op::string, DJSON_FIELD(device_online_status, hostname)},
    {"is_online", encode_op::true_if_one, DJSON_FIELD(device_online_status, is_online)},
};
static_assert(fits<device_online_status>(deviceonline_status_encode_map));

// Code 9: device_list_ondemand.
constexpr decode_row devicelist_ondemand_decode_map[] = {
    {"did", decode_op::text, DJSON_FIELD(device_list_ondemand, device_did), 64},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_list_ondemand, device_manufacturer), 32},
    {"display_name", decode_op::text, DJSON_FIELD(device_list_ondemand, displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_list_ondemand, devicetype), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceos), 32},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceosversion), 32},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_ondemand, traffic_blocked), 0},
    {"macs", decode_op::entries, DJSON_FIELD(device_list_ondemand, dev_mac), 0, entry_kind::mac_entry},
};
static_assert(fits<device_list_ondemand>(devicelist_ondemand_decode_map));
constexpr encode_row devicelist_ondemand_encode_map[] = {
    {"did", encode_op::string, DJSON_FIELD(device_list_ondemand, device_did)},
    {"device_manufacturer", encode_op::string, DJSON_FIELD(device_list_ondemand, device_manufacturer)},
    {"macs", encode_op::entries, DJSON_FIELD(device_list_ondemand, dev_mac), entry_kind::mac_entry},
    {"display_name", encode_op::string, DJSON_FIELD(device_list_ondemand, displayname)},
    {"device_type", encode_op::string, DJSON_FIELD(device_list_ondemand, devicetype)},
    {"device_os", encode_op::string, DJSON_FIELD(device_list_ondemand, deviceos)},
    {"device_os_version", encode_op::string, DJSON_FIELD(device_list_ondemand, deviceosversion)},
    {"traffic_blocked", encode_op::one_if_nonzero, DJSON_FIELD(device_list_ondemand, traffic_blocked)},
};
static_assert(fits<device_list_ondemand>(devicelist_ondemand_encode_map));

// Code 14: the list form of device_list_ondemand. It differs from code 9 in
// what peers rely on: a line per MAC entry, and only the first 16 bytes of
// the two OS fields are written (bytes 16..31 keep the caller's contents).
constexpr decode_row multi_device_ondemand_decode_map[] = {
    {"did", decode_op::text, DJSON_FIELD(device_list_ondemand, device_did), 64},
    {"display_name", decode_op::text, DJSON_FIELD(device_list_ondemand, displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_list_ondemand, devicetype), 32},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_list_ondemand, device_manufacturer), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceos), 16},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceosversion), 16},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_ondemand, traffic_blocked), 0},
    {"macs", decode_op::entries_listed, DJSON_FIELD(device_list_ondemand, dev_mac), 0, entry_kind::mac_entry},
};
static_assert(fits<device_list_ondemand>(multi_device_ondemand_decode_map));

// Code 15: a list of bare device identifiers; only device_did is written.
constexpr decode_row multi_deviceonly_decode_map[] = {
    {"", decode_op::element_text, DJSON_FIELD(device_list_ondemand, device_did), 64},
};
static_assert(fits<device_list_ondemand>(multi_deviceonly_decode_map));

// Code 10: satellite_remove_info.
constexpr decode_row satellite_remove_decode_map[] = {
    {"mac", decode_op::text, DJSON_FIELD(satellite_remove_info, mac), 18},
};
static_assert(fits<satellite_remove_info>(satellite_remove_decode_map));
constexpr encode_row satellite_encode_map[] = {
    {"mac", encode_op::string, DJSON_FIELD(satellite_remove_info, mac)},
};
static_assert(fits<satellite_remove_info>(satellite_encode_map));

// Code 16: device_list_multimac_oneuuid. Each text field is cleared whole and
// then gets one byte less than its width, so it always ends with a zero.
constexpr decode_row multi_mac_one_uuid_decode_map[] = {
    {"did", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, device_did), 64},
    {"display_name", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, displayname), 32},
    {"device_type", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, devicetype), 32},
    {"device_manufacturer", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, device_manufacturer),
     32},
    {"device_os", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, deviceos), 32},
    {"device_os_version", decode_op::text_terminated, DJSON_FIELD(device_list_multimac_oneuuid, deviceosversion), 32},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_multimac_oneuuid, traffic_blocked), 0},
    {"macs", decode_op::entries_counted, DJSON_FIELD(device_list_multimac_oneuuid, dev_mac), 0, entry_kind::mac_entry,
     djson::layout::field<device_list_multimac_oneuuid>("macs_mapped_count").offset},
};
static_assert(fits<device_list_multimac_oneuuid>(multi_mac_one_uuid_decode_map));

// ---------------------------------------------------------------------------
// Per-kind routines: each binds a map and a record type to an engine.
// ---------------------------------------------------------------------------

int router_info_collect(const char *cjson_ptr, router_information *rout_info)
{
    return decode_one(cjson_ptr, router_info_decode_map, rout_info);
}
int device_discovery_collect(const char *cjson_ptr, device_discovery *discovery_info)
{
    return decode_one(cjson_ptr, device_discovery_decode_map, discovery_info);
}
int subscription_change_collect(const char *cjson_ptr, subscription_changed *subscription)
{
    return decode_one(cjson_ptr, subscription_decode_map, subscription);
}
int registeration_collect(const char *cjson_ptr, registeration_status *registeration)
{
    return decode_one(cjson_ptr, registeration_decode_map, registeration);
}
int device_list_collect(const char *cjson_ptr, device_list_updated *list)
{
    return decode_one(cjson_ptr, device_list_decode_map, list);
}
int version_info_collect(const char *cjson_ptr, version_info *version)
{
    return decode_one(cjson_ptr, version_info_decode_map, version);
}
int device_info_collect(const char *cjson_ptr, device_info *deviceinfo)
{
    return decode_one(cjson_ptr, device_info_decode_map, deviceinfo);
}
int deviceonline_status_collect(const char *cjson_ptr, device_online_status *devicestatus)
{
    return decode_one(cjson_ptr, device_online_status_decode_map, devicestatus);
}
int devicelist_ondemand_collect(const char *cjson_ptr, device_list_ondemand *ondemand)
{
    return decode_one(cjson_ptr, devicelist_ondemand_decode_map, ondemand);
}
int satellite_remove_collect(const char *cjson_ptr, satellite_remove_info *satremove)
{
    return decode_one(cjson_ptr, satellite_remove_decode_map, satremove);
}

int multi_devicelist_updated_collect(const char *cjson_ptr, device_list_updated *multidevlist, size_t capacity)
{
    return decode_list(cjson_ptr, device_list_decode_map, multidevlist, capacity);
}
int multi_device_discovery_collect(const char *cjson_ptr, device_discovery *multi_devdiscovery, size_t capacity)
{
    return decode_list(cjson_ptr, device_discovery_decode_map, multi_devdiscovery, capacity);
}
int multi_device_onlinestatus_collect(const char *cjson_ptr, device_online_status *multi_onlinestatus, size_t capacity)
{
    return decode_list(cjson_ptr, device_online_status_decode_map, multi_onlinestatus, capacity);
}
int multi_device_ondemand_collect(const char *cjson_ptr, device_list_ondemand *multi_devondemand, size_t capacity)
{
    return decode_list(cjson_ptr, multi_device_ondemand_decode_map, multi_devondemand, capacity);
}
int multi_deviceonly_ondemand_collect(const char *cjson_ptr, device_list_ondemand *multi_devondemand, size_t capacity)
{
    return decode_list(cjson_ptr, multi_deviceonly_decode_map, multi_devondemand, capacity);
}
int multi_mac_one_uuid_collect(const char *cjson_ptr, device_list_multimac_oneuuid *multi_mac_single_uuid,
                               size_t capacity)
{
    return decode_list(cjson_ptr, multi_mac_one_uuid_decode_map, multi_mac_single_uuid, capacity);
}

int router_info_createfile(cJSON *root, const router_information *rout_info, int count)
{
    return encode_records(root, router_info_encode_map, rout_info, count);
}
int device_discovery_createfile(cJSON *root, const device_discovery *discovery_info, int count)
{
    return encode_records(root, device_discovery_encode_map, discovery_info, count);
}
int subscription_createfile(cJSON *root, const subscription_changed *subscription, int count)
{
    return encode_records(root, subscription_encode_map, subscription, count);
}
int registeration_createfile(cJSON *root, const registeration_status *registeration, int count)
{
    return encode_records(root, registeration_encode_map, registeration, count);
}
int devicelist_createfile(cJSON *root, const device_list_updated *list, int count)
{
    return encode_records(root, devicelist_encode_map, list, count);
}
int version_createfile(cJSON *root, const version_info *version, int count)
{
    return encode_records(root, version_encode_map, version, count);
}
int deviceinfo_createfile(cJSON *root, const device_info *deviceinfo, int count)
{
    return encode_records(root, deviceinfo_encode_map, deviceinfo, count);
}
int deviceonline_status_createfile(cJSON *root, const device_online_status *devicestatus, int count)
{
    return encode_records(root, deviceonline_status_encode_map, devicestatus, count);
}
int devicelist_ondemand_createfile(cJSON *root, const device_list_ondemand *ondemand, int count)
{
    return encode_records(root, devicelist_ondemand_encode_map, ondemand, count);
}
// A removal message always names at least one satellite.
int satellite_createfile(cJSON *root, const satellite_remove_info *satremove, int count)
{
    return encode_records(root, satellite_encode_map, satremove, count, below_one::first_record);
}

void print_illegal_code(unsigned int cjson_id)
{
    std::printf("Illegal: Structure ID : %d is passed to function\n", static_cast<int>(cjson_id));
}

// Codes 1..16 after the entry's checks; `capacity` bounds list codes only.
int dispatch_decode(const char *buff, unsigned int cjson_id, void *struct_ptr, size_t capacity)
{
    switch (cjson_id) {
    case CJSON_ROUTER_INFORMATION:
        return router_info_collect(buff, static_cast<router_information *>(struct_ptr));
    case CJSON_DEVICE_DISCOVERY:
        return device_discovery_collect(buff, static_cast<device_discovery *>(struct_ptr));
    case CJSON_SUBSCRIPTION_CHANGED:
        return subscription_change_collect(buff, static_cast<subscription_changed *>(struct_ptr));
    case CJSON_REGISTERATION_STATUS:
        return registeration_collect(buff, static_cast<registeration_status *>(struct_ptr));
    case CJSON_DEVICELIST_UPDATED:
        return device_list_collect(buff, static_cast<device_list_updated *>(struct_ptr));
    case CJSON_VERSIONINFO:
        return version_info_collect(buff, static_cast<version_info *>(struct_ptr));
    case CJSON_DEVICEINFO:
        return device_info_collect(buff, static_cast<device_info *>(struct_ptr));
    case CJSON_DEVICE_ONLINE_STATUS:
        return deviceonline_status_collect(buff, static_cast<device_online_status *>(struct_ptr));
    case CJSON_DEVICE_LIST_ONDEMAND:
        return devicelist_ondemand_collect(buff, static_cast<device_list_ondemand *>(struct_ptr));
    case CJSON_SATELLITEINFO:
        return satellite_remove_collect(buff, static_cast<satellite_remove_info *>(struct_ptr));
    case CJSON_MULTI_DEVICELIST:
        return multi_devicelist_updated_collect(buff, static_cast<device_list_updated *>(struct_ptr), capacity);
    case CJSON_MULTI_DEVICE_DISCOVERY:
        return multi_device_discovery_collect(buff, static_cast<device_discovery *>(struct_ptr), capacity);
    case CJSON_MULTI_DEVICE_ONLINE_STATUS:
        return multi_device_onlinestatus_collect(buff, static_cast<device_online_status *>(struct_ptr), capacity);
    case CJSON_MULTI_DEVICE_LIST_ONDEMAND:
        return multi_device_ondemand_collect(buff, static_cast<device_list_ondemand *>(struct_ptr), capacity);
    case CJSON_MULTI_ONLY_DID:
        return multi_deviceonly_ondemand_collect(buff, static_cast<device_list_ondemand *>(struct_ptr), capacity);
    case CJSON_MULTI_MAC_ONE_UUID:
        return multi_mac_one_uuid_collect(buff, static_cast<device_list_multimac_oneuuid *>(struct_ptr), capacity);
    default:
        return -2; // not reached: the entry refuses other codes first
    }
}

constexpr bool is_decoded_code(unsigned int cjson_id)
{
    return cjson_id >= CJSON_ROUTER_INFORMATION && cjson_id <= CJSON_MULTI_MAC_ONE_UUID;
}

int dispatch_encode(cJSON *root, unsigned int cjson_id, const void *struct_ptr, int count)
{
    switch (cjson_id) {
    case CJSON_ROUTER_INFORMATION:
        return router_info_createfile(root, static_cast<const router_information *>(struct_ptr), count);
    case CJSON_DEVICE_DISCOVERY:
        return device_discovery_createfile(root, static_cast<const device_discovery *>(struct_ptr), count);
    case CJSON_SUBSCRIPTION_CHANGED:
        return subscription_createfile(root, static_cast<const subscription_changed *>(struct_ptr), count);
    case CJSON_REGISTERATION_STATUS:
        return registeration_createfile(root, static_cast<const registeration_status *>(struct_ptr), count);
    case CJSON_DEVICELIST_UPDATED:
        return devicelist_createfile(root, static_cast<const device_list_updated *>(struct_ptr), count);
    case CJSON_VERSIONINFO:
        return version_createfile(root, static_cast<const version_info *>(struct_ptr), count);
    case CJSON_DEVICEINFO:
        return deviceinfo_createfile(root, static_cast<const device_info *>(struct_ptr), count);
    case CJSON_DEVICE_ONLINE_STATUS:
        return deviceonline_status_createfile(root, static_cast<const device_online_status *>(struct_ptr), count);
    case CJSON_DEVICE_LIST_ONDEMAND:
        return devicelist_ondemand_createfile(root, static_cast<const device_list_ondemand *>(struct_ptr), count);
    case CJSON_SATELLITEINFO:
        return satellite_createfile(root, static_cast<const satellite_remove_info *>(struct_ptr), count);
    default:
        return 0; // not reached: the entry refuses other codes first
    }
}

constexpr bool is_encoded_code(unsigned int cjson_id)
{
    return cjson_id >= CJSON_ROUTER_INFORMATION && cjson_id <= CJSON_SATELLITEINFO;
}

} // namespace

extern "C" {

DJSON_API int cjson_parse_and_fetch(const char *buff, unsigned int cjson_id, void *struct_ptr)
{
    if (!is_decoded_code(cjson_id)) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (struct_ptr == nullptr)
        return -4;
    return dispatch_decode(buff, cjson_id, struct_ptr, unbounded);
}

DJSON_API int cjson_parse_and_fetch_n(const char *buff, unsigned int cjson_id, void *struct_ptr, int capacity)
{
    if (!is_decoded_code(cjson_id)) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (struct_ptr == nullptr || capacity < 0 || (capacity == 0 && cjson_id <= CJSON_SATELLITEINFO))
        return -4;
    return dispatch_decode(buff, cjson_id, struct_ptr, static_cast<size_t>(capacity));
}

// The two entry points below decode a zero-terminated copy of the text
// through the tree-based decoder; they keep their contract when the decoder
// reads the text in place.
namespace
{
class terminated_copy
{
  public:
    terminated_copy(const char *text, size_t length)
    {
        const size_t size = strnlen(text, length);
        text_ = static_cast<char *>(std::malloc(size + 1));
        if (text_ != nullptr) {
            std::memcpy(text_, text, size);
            text_[size] = '\0';
        }
    }
    ~terminated_copy() { std::free(text_); }
    terminated_copy(const terminated_copy &) = delete;
    terminated_copy &operator=(const terminated_copy &) = delete;
    const char *text() const { return text_; }

  private:
    char *text_;
};

void store_stop(const char *text, size_t *stop)
{
    if (stop == nullptr)
        return;
    const char *end = nullptr;
    cJSON_Delete(cJSON_ParseWithOpts(text, &end, false));
    *stop = end != nullptr ? static_cast<size_t>(end - text) : 0;
}
} // namespace

DJSON_API int cjson_parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr,
                                        int capacity, size_t *stop)
{
    if (!is_decoded_code(cjson_id)) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (struct_ptr == nullptr || capacity < 0 || (capacity == 0 && cjson_id <= CJSON_SATELLITEINFO))
        return -4;
    if (text == nullptr) {
        if (stop != nullptr)
            *stop = 0;
        return -3;
    }
    const terminated_copy copy(text, length);
    if (copy.text() == nullptr)
        return -3;
    store_stop(copy.text(), stop);
    return dispatch_decode(copy.text(), cjson_id, struct_ptr, static_cast<size_t>(capacity));
}

DJSON_API int cjson_parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop)
{
    if (!is_decoded_code(cjson_id)) {
        print_illegal_code(cjson_id);
        return -2;
    }
    if (record == nullptr || each == nullptr)
        return -4;
    if (text == nullptr) {
        if (stop != nullptr)
            *stop = 0;
        return -3;
    }
    const terminated_copy copy(text, length);
    if (copy.text() == nullptr)
        return -3;
    store_stop(copy.text(), stop);
    constexpr auto record_sizes = [] {
        std::array<uint16_t, CJSON_LAST_TAG> sizes{};
        for (const djson::layout::code_info &info : djson::layout::codes)
            sizes[info.code] = info.record_size;
        return sizes;
    }();
    const size_t record_size = record_sizes[cjson_id];
    if (cjson_id <= CJSON_SATELLITEINFO) {
        std::memset(record, 0, record_size);
        const int status = dispatch_decode(copy.text(), cjson_id, record, 1);
        if (status == 0)
            each(record, 0, user);
        return status;
    }
    const int count = dispatch_decode(copy.text(), cjson_id, record, 0);
    if (count <= 0)
        return count;
    byte *records = static_cast<byte *>(std::calloc(static_cast<size_t>(count), record_size));
    if (records == nullptr)
        return -3;
    (void)dispatch_decode(copy.text(), cjson_id, records, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::memcpy(record, records + static_cast<size_t>(i) * record_size, record_size);
        if (!each(record, i, user))
            break;
    }
    std::free(records);
    return count;
}

DJSON_API int cjson_create_json_file(cJSON *root, unsigned int cjson_id, void *struct_ptr, int total_instances)
{
    if (struct_ptr == nullptr)
        return -2;
    if (!is_encoded_code(cjson_id)) {
        print_illegal_code(cjson_id);
        return 0;
    }
    if (root == nullptr)
        return -2;
    return dispatch_encode(root, cjson_id, struct_ptr, total_instances);
}

} // extern "C"
