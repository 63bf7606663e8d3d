// The message-record codec: key maps per message kind, one engine per
// direction, thin per-kind routines and the two exported entry points.

#include "cjsonapi.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

using byte = unsigned char;

// Offset and width of a record member, taken from the record itself so the
// maps cannot drift from the header.
#define DJSON_FIELD(record, member) offsetof(record, member), sizeof(record::member)

// ---------------------------------------------------------------------------
// Decoding rows
// ---------------------------------------------------------------------------

enum class decode_op : uint8_t {
    text,            // member's string, strncpy at copy_width; else zeros over copy_width
    integer,         // member's valueint as int32; 0 when the member is missing
    element_text,    // the element itself is the text (a list of plain strings)
    clear,           // the whole field set to zero bytes
    entries,         // nested list into the field's fixed entries
    entries_listed,  // as entries, printing "Interfaces:" before each stored entry
    entries_counted, // as entries, storing the count at count_offset (-1: no member)
};

enum class entry_kind : uint8_t { none, interface_entry, mac_entry };

struct decode_row {
    char key[20]; // JSON key, matched ASCII case-insensitively; "" for rows reading no member
    decode_op op;
    uint16_t offset;
    uint16_t field_width;
    uint16_t copy_width; // text rows: bytes copied into the field
    entry_kind entry = entry_kind::none;
    uint16_t count_offset = 0;
};

// Rows looked up in one object; the largest map has 14.
constexpr size_t max_rows = 16;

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

constexpr size_t entry_size(entry_kind entry)
{
    return entry == entry_kind::interface_entry ? sizeof(interface_info) : sizeof(device_mac_info);
}

constexpr bool is_entries(decode_op op)
{
    return op == decode_op::entries || op == decode_op::entries_listed || op == decode_op::entries_counted;
}

// Every row stays inside its field and every field inside the record.
template <typename Record, size_t N> constexpr bool fits(const decode_row (&rows)[N])
{
    if (N > max_rows)
        return false;
    for (const decode_row &row : rows) {
        if (row.field_width == 0 || size_t{row.offset} + row.field_width > sizeof(Record))
            return false;
        switch (row.op) {
        case decode_op::text:
        case decode_op::element_text:
            if (row.copy_width == 0 || row.copy_width > row.field_width)
                return false;
            break;
        case decode_op::integer:
            if (row.field_width != sizeof(int32_t))
                return false;
            break;
        case decode_op::clear:
            break;
        case decode_op::entries:
        case decode_op::entries_listed:
        case decode_op::entries_counted:
            if (row.entry == entry_kind::none || row.field_width % entry_size(row.entry) != 0)
                return false;
            if (row.op == decode_op::entries_counted &&
                size_t{row.count_offset} + sizeof(int32_t) > sizeof(Record))
                return false;
            break;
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
class parsed_tree {
  public:
    explicit parsed_tree(const char *text) : root_(cJSON_Parse(text)) {}
    ~parsed_tree() { cJSON_Delete(root_); }
    parsed_tree(const parsed_tree &) = delete;
    parsed_tree &operator=(const parsed_tree &) = delete;
    const cJSON *root() const { return root_; }

  private:
    cJSON *root_;
};

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// The comparison cJSON_GetObjectItem makes: whole keys, ASCII letters folded.
bool key_matches(const char *map_key, const char *member_key)
{
    for (;; ++map_key, ++member_key) {
        if (ascii_lower(*map_key) != ascii_lower(*member_key))
            return false;
        if (*map_key == '\0')
            return true;
    }
}

// One pass over the object's members; each row gets the first member whose
// key matches, as a cJSON_GetObjectItem per row would, without walking the
// members once per key. A node that is not an object has no members.
void find_members(const cJSON *object, std::span<const decode_row> rows, const cJSON **found)
{
    size_t wanted = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        found[i] = nullptr;
        if (rows[i].key[0] != '\0')
            ++wanted;
    }
    if (!cJSON_IsObject(object))
        return;
    for (const cJSON *member = object->child; member != nullptr && wanted > 0; member = member->next) {
        if (member->string == nullptr)
            continue;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (found[i] == nullptr && rows[i].key[0] != '\0' && key_matches(rows[i].key, member->string)) {
                found[i] = member;
                --wanted;
            }
        }
    }
}

void store_int32(byte *field, int32_t value) { std::memcpy(field, &value, sizeof value); }

void store_text(byte *field, const cJSON *value, size_t copy_width)
{
    char *dest = reinterpret_cast<char *>(field);
    if (cJSON_IsString(value) && value->valuestring != nullptr)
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

// Rows in the order fields are written.
void decode_object(const cJSON *object, std::span<const decode_row> rows, byte *record)
{
    const cJSON *found[max_rows];
    find_members(object, rows, found);
    for (size_t i = 0; i < rows.size(); ++i) {
        const decode_row &row = rows[i];
        byte *field = record + row.offset;
        switch (row.op) {
        case decode_op::text:
            store_text(field, found[i], row.copy_width);
            break;
        case decode_op::integer:
            store_int32(field, found[i] != nullptr ? found[i]->valueint : 0);
            break;
        case decode_op::element_text:
            store_text(field, object, row.copy_width);
            break;
        case decode_op::clear:
            std::memset(field, 0, row.field_width);
            break;
        case decode_op::entries:
        case decode_op::entries_listed:
        case decode_op::entries_counted:
            decode_entries(found[i], row, record);
            break;
        }
    }
}

template <typename Record> [[nodiscard]] int decode_one(const char *text, std::span<const decode_row> rows, Record *record)
{
    const parsed_tree tree(text);
    if (tree.root() == nullptr)
        return -3;
    decode_object(tree.root(), rows, reinterpret_cast<byte *>(record));
    return 0;
}

// Element i of the root (an object's members count as elements) into record
// i; records past `capacity` are not written. Returns the element count.
template <typename Record>
[[nodiscard]] int decode_list(const char *text, std::span<const decode_row> rows, Record *records, size_t capacity)
{
    const parsed_tree tree(text);
    if (tree.root() == nullptr)
        return -3;
    byte *const base = reinterpret_cast<byte *>(records);
    int count = 0;
    for (const cJSON *element = tree.root()->child; element != nullptr; element = element->next, ++count) {
        if (static_cast<size_t>(count) < capacity)
            decode_object(element, rows, base + static_cast<size_t>(count) * sizeof(Record));
    }
    return count;
}

// The decoder's contract writes one record per element with no bound.
constexpr size_t unbounded = SIZE_MAX;

// ---------------------------------------------------------------------------
// Key maps, one block per message kind. Decode rows stand in the order the
// fields are written.
// ---------------------------------------------------------------------------

// Code 1: router_information.
constexpr decode_row router_info_decode_map[] = {
    {"name", decode_op::text, DJSON_FIELD(router_information, router_name), 32},
    {"model", decode_op::text, DJSON_FIELD(router_information, model_name), 32},
    {"feature_set_level", decode_op::text, DJSON_FIELD(router_information, feature_set_level), 16},
    {"interfaces", decode_op::entries, DJSON_FIELD(router_information, interface), 0, entry_kind::interface_entry},
};
static_assert(fits<router_information>(router_info_decode_map));

// Codes 2 and 12: device_discovery. Both forms read the same keys into the
// same fields; the fields are disjoint, so the order in which one element's
// fields are written cannot be seen and one map serves both.
constexpr decode_row device_discovery_decode_map[] = {
    {"did", decode_op::text, DJSON_FIELD(device_discovery, device_did), 64},
    {"display_name", decode_op::text, DJSON_FIELD(device_discovery, device_displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_discovery, device_type), 32},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_discovery, device_manufacturer), 32},
    {"mac", decode_op::text, DJSON_FIELD(device_discovery, device_mac), 18},
    {"ip", decode_op::text, DJSON_FIELD(device_discovery, device_ip), 16},
    {"device_os", decode_op::text, DJSON_FIELD(device_discovery, device_os), 16},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_discovery, device_os_version), 16},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_discovery, traffic_blocked), 0},
};
static_assert(fits<device_discovery>(device_discovery_decode_map));

// Code 3: subscription_changed.
constexpr decode_row subscription_decode_map[] = {
    {"status", decode_op::text, DJSON_FIELD(subscription_changed, status), 8},
    {"expiry", decode_op::integer, DJSON_FIELD(subscription_changed, expiry_time), 0},
};
static_assert(fits<subscription_changed>(subscription_decode_map));

// Code 4: registeration_status.
constexpr decode_row registeration_decode_map[] = {
    {"error", decode_op::text, DJSON_FIELD(registeration_status, error), 32},
    {"successful", decode_op::integer, DJSON_FIELD(registeration_status, successful), 0},
};
static_assert(fits<registeration_status>(registeration_decode_map));

// Codes 5 and 11: device_list_updated (one map, as for codes 2 and 12).
constexpr decode_row device_list_decode_map[] = {
    {"status", decode_op::text, DJSON_FIELD(device_list_updated, status), 8},
    {"device_id", decode_op::text, DJSON_FIELD(device_list_updated, device_id), 64},
};
static_assert(fits<device_list_updated>(device_list_decode_map));

// Code 6: version_info.
constexpr decode_row version_info_decode_map[] = {
    {"version", decode_op::text, DJSON_FIELD(version_info, version), 16},
    {"patch_level", decode_op::text, DJSON_FIELD(version_info, patch_level), 32},
};
static_assert(fits<version_info>(version_info_decode_map));

// Code 7: device_info.
constexpr decode_row device_info_decode_map[] = {
    {"device_id", decode_op::text, DJSON_FIELD(device_info, device_id), 64},
    {"name", decode_op::text, DJSON_FIELD(device_info, name), 64},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_info, traffic_blocked), 0},
};
static_assert(fits<device_info>(device_info_decode_map));

// Codes 8 and 13: device_online_status.
constexpr decode_row device_online_status_decode_map[] = {
    {"mac", decode_op::text, DJSON_FIELD(device_online_status, device_mac), 18},
    {"interface", decode_op::text, DJSON_FIELD(device_online_status, interface), 32},
    {"ip", decode_op::text, DJSON_FIELD(device_online_status, ip), 16},
    {"hostname", decode_op::text, DJSON_FIELD(device_online_status, hostname), 64},
    {"is_online", decode_op::integer, DJSON_FIELD(device_online_status, is_online), 0},
};
static_assert(fits<device_online_status>(device_online_status_decode_map));

// Code 9: device_list_ondemand.
constexpr decode_row devicelist_ondemand_decode_map[] = {
    {"macs", decode_op::entries, DJSON_FIELD(device_list_ondemand, dev_mac), 0, entry_kind::mac_entry},
    {"did", decode_op::text, DJSON_FIELD(device_list_ondemand, device_did), 64},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_list_ondemand, device_manufacturer), 32},
    {"display_name", decode_op::text, DJSON_FIELD(device_list_ondemand, displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_list_ondemand, devicetype), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceos), 32},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceosversion), 32},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_ondemand, traffic_blocked), 0},
};
static_assert(fits<device_list_ondemand>(devicelist_ondemand_decode_map));

// Code 14: the list form of device_list_ondemand. It differs from code 9 in
// what peers rely on: a line per MAC entry, and only the first 16 bytes of
// the two OS fields are written (bytes 16..31 keep the caller's contents).
constexpr decode_row multi_device_ondemand_decode_map[] = {
    {"macs", decode_op::entries_listed, DJSON_FIELD(device_list_ondemand, dev_mac), 0, entry_kind::mac_entry},
    {"did", decode_op::text, DJSON_FIELD(device_list_ondemand, device_did), 64},
    {"display_name", decode_op::text, DJSON_FIELD(device_list_ondemand, displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_list_ondemand, devicetype), 32},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_list_ondemand, device_manufacturer), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceos), 16},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_list_ondemand, deviceosversion), 16},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_ondemand, traffic_blocked), 0},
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

// Code 16: device_list_multimac_oneuuid. Each text field is cleared whole and
// then gets one byte less than its width, so it always ends with a zero.
constexpr decode_row multi_mac_one_uuid_decode_map[] = {
    {"macs", decode_op::entries_counted, DJSON_FIELD(device_list_multimac_oneuuid, dev_mac), 0, entry_kind::mac_entry,
     offsetof(device_list_multimac_oneuuid, macs_mapped_count)},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, device_did), 0},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, displayname), 0},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, devicetype), 0},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, device_manufacturer), 0},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, deviceos), 0},
    {"", decode_op::clear, DJSON_FIELD(device_list_multimac_oneuuid, deviceosversion), 0},
    {"did", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, device_did), 64},
    {"display_name", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, displayname), 32},
    {"device_type", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, devicetype), 32},
    {"device_manufacturer", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, device_manufacturer), 32},
    {"device_os", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, deviceos), 32},
    {"device_os_version", decode_op::text, DJSON_FIELD(device_list_multimac_oneuuid, deviceosversion), 32},
    {"traffic_blocked", decode_op::integer, DJSON_FIELD(device_list_multimac_oneuuid, traffic_blocked), 0},
};
static_assert(fits<device_list_multimac_oneuuid>(multi_mac_one_uuid_decode_map));

// ---------------------------------------------------------------------------
// Per-kind routines: each binds a map and a record type to an engine.
// ---------------------------------------------------------------------------

int router_info_collect(const char *cjson_ptr, router_information *rout_info)
{ return decode_one(cjson_ptr, router_info_decode_map, rout_info); }
int device_discovery_collect(const char *cjson_ptr, device_discovery *discovery_info)
{ return decode_one(cjson_ptr, device_discovery_decode_map, discovery_info); }
int subscription_change_collect(const char *cjson_ptr, subscription_changed *subscription)
{ return decode_one(cjson_ptr, subscription_decode_map, subscription); }
int registeration_collect(const char *cjson_ptr, registeration_status *registeration)
{ return decode_one(cjson_ptr, registeration_decode_map, registeration); }
int device_list_collect(const char *cjson_ptr, device_list_updated *list)
{ return decode_one(cjson_ptr, device_list_decode_map, list); }
int version_info_collect(const char *cjson_ptr, version_info *version)
{ return decode_one(cjson_ptr, version_info_decode_map, version); }
int device_info_collect(const char *cjson_ptr, device_info *deviceinfo)
{ return decode_one(cjson_ptr, device_info_decode_map, deviceinfo); }
int deviceonline_status_collect(const char *cjson_ptr, device_online_status *devicestatus)
{ return decode_one(cjson_ptr, device_online_status_decode_map, devicestatus); }
int devicelist_ondemand_collect(const char *cjson_ptr, device_list_ondemand *ondemand)
{ return decode_one(cjson_ptr, devicelist_ondemand_decode_map, ondemand); }
int satellite_remove_collect(const char *cjson_ptr, satellite_remove_info *satremove)
{ return decode_one(cjson_ptr, satellite_remove_decode_map, satremove); }

int multi_devicelist_updated_collect(const char *cjson_ptr, device_list_updated *multidevlist, size_t capacity)
{ return decode_list(cjson_ptr, device_list_decode_map, multidevlist, capacity); }
int multi_device_discovery_collect(const char *cjson_ptr, device_discovery *multi_devdiscovery, size_t capacity)
{ return decode_list(cjson_ptr, device_discovery_decode_map, multi_devdiscovery, capacity); }
int multi_device_onlinestatus_collect(const char *cjson_ptr, device_online_status *multi_onlinestatus,
                                      size_t capacity)
{ return decode_list(cjson_ptr, device_online_status_decode_map, multi_onlinestatus, capacity); }
int multi_device_ondemand_collect(const char *cjson_ptr, device_list_ondemand *multi_devondemand, size_t capacity)
{ return decode_list(cjson_ptr, multi_device_ondemand_decode_map, multi_devondemand, capacity); }
int multi_deviceonly_ondemand_collect(const char *cjson_ptr, device_list_ondemand *multi_devondemand,
                                      size_t capacity)
{ return decode_list(cjson_ptr, multi_deviceonly_decode_map, multi_devondemand, capacity); }
int multi_mac_one_uuid_collect(const char *cjson_ptr, device_list_multimac_oneuuid *multi_mac_single_uuid,
                               size_t capacity)
{ return decode_list(cjson_ptr, multi_mac_one_uuid_decode_map, multi_mac_single_uuid, capacity); }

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

} // extern "C"
