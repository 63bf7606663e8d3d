// SPDX-License-Identifier: MIT
// The tree-based reference decoder (see reference_decoder.h). It shares
// nothing with the library but the public header: its maps are written here
// from the keys, copy widths and capacities that cjsonapi.h documents at
// each field, and every member is found by cJSON_GetObjectItem, so a fault
// in the library's maps, its key matching or its engines shows as a
// difference instead of reaching both sides.
#include "reference_decoder.h"

#include <djson/cjsonapi.h>

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>

namespace djson_reference
{
namespace
{

// How a row fills its field.
enum class fill : uint8_t {
    text,         // strncpy of a string member at the copy width; zero bytes over it otherwise
    cleared_text, // the whole field cleared, then as text
    integer,      // the member's valueint; 0 when it is missing
    element_text, // the element itself as text (no key)
    interfaces,   // interface objects into interface_info entries
    macs,         // MAC objects into device_mac_info entries
    listed_macs,  // as macs, the line "Interfaces:" printed before each entry
    counted_macs, // as macs, the entries written (-1 without the member) stored at `count_offset`
};

struct row {
    const char *key;
    fill how;
    size_t offset;
    size_t width;        // text: the copy width; entries: the capacity
    size_t field_width;  // cleared_text: the bytes cleared
    size_t count_offset; // counted_macs
};

#define DJSON_REF_FIELD(record, member) offsetof(record, member), sizeof(record::member)

// A text field and the copy width the header gives it.
constexpr row text(const char *key, size_t offset, size_t field_width, size_t copy_width)
{
    return {key, fill::text, offset, copy_width <= field_width ? copy_width : SIZE_MAX, field_width, 0};
}
constexpr row cleared_text(const char *key, size_t offset, size_t field_width, size_t copy_width)
{
    return {key, fill::cleared_text, offset, copy_width < field_width ? copy_width : SIZE_MAX, field_width, 0};
}
constexpr row element_text(size_t offset, size_t field_width, size_t copy_width)
{
    return {nullptr, fill::element_text, offset, copy_width <= field_width ? copy_width : SIZE_MAX, field_width, 0};
}
constexpr row integer(const char *key, size_t offset, size_t field_width)
{
    return {key, fill::integer, offset, field_width == 4 ? field_width : SIZE_MAX, field_width, 0};
}
// Entries of `entry_size` bytes, at most `capacity` of them as the header
// says, which must fill the field.
constexpr row entries(const char *key, fill how, size_t offset, size_t field_width, size_t entry_size, size_t capacity,
                      size_t count_offset = 0)
{
    return {key, how, offset, capacity * entry_size == field_width ? capacity : SIZE_MAX, field_width, count_offset};
}

// A row whose width the header contradicts holds SIZE_MAX: no map compiles
// with one.
constexpr bool widths_hold(std::span<const row> rows)
{
    for (const row &r : rows)
        if (r.width == SIZE_MAX)
            return false;
    return true;
}

constexpr row interface_rows[] = {
    text("name", DJSON_REF_FIELD(interface_info, name), 8),
    text("type", DJSON_REF_FIELD(interface_info, type), 8),
};
constexpr row mac_rows[] = {
    text("mac", DJSON_REF_FIELD(device_mac_info, mac), 18),
    text("ip", DJSON_REF_FIELD(device_mac_info, ip), 16),
};

constexpr row router_information_rows[] = {
    text("name", DJSON_REF_FIELD(router_information, router_name), 32),
    text("model", DJSON_REF_FIELD(router_information, model_name), 32),
    text("feature_set_level", DJSON_REF_FIELD(router_information, feature_set_level), 16),
    entries("interfaces", fill::interfaces, DJSON_REF_FIELD(router_information, interface), sizeof(interface_info), 6),
};
constexpr row device_discovery_rows[] = {
    text("did", DJSON_REF_FIELD(device_discovery, device_did), 64),
    text("display_name", DJSON_REF_FIELD(device_discovery, device_displayname), 32),
    text("device_type", DJSON_REF_FIELD(device_discovery, device_type), 32),
    text("device_manufacturer", DJSON_REF_FIELD(device_discovery, device_manufacturer), 32),
    text("mac", DJSON_REF_FIELD(device_discovery, device_mac), 18),
    text("ip", DJSON_REF_FIELD(device_discovery, device_ip), 16),
    text("device_os", DJSON_REF_FIELD(device_discovery, device_os), 16),
    text("device_os_version", DJSON_REF_FIELD(device_discovery, device_os_version), 16),
    integer("traffic_blocked", DJSON_REF_FIELD(device_discovery, traffic_blocked)),
};
constexpr row subscription_changed_rows[] = {
    text("status", DJSON_REF_FIELD(subscription_changed, status), 8),
    integer("expiry", DJSON_REF_FIELD(subscription_changed, expiry_time)),
};
constexpr row registeration_status_rows[] = {
    text("error", DJSON_REF_FIELD(registeration_status, error), 32),
    integer("successful", DJSON_REF_FIELD(registeration_status, successful)),
};
constexpr row device_list_updated_rows[] = {
    text("device_id", DJSON_REF_FIELD(device_list_updated, device_id), 64),
    text("status", DJSON_REF_FIELD(device_list_updated, status), 8),
};
constexpr row version_info_rows[] = {
    text("patch_level", DJSON_REF_FIELD(version_info, patch_level), 32),
    text("version", DJSON_REF_FIELD(version_info, version), 16),
};
constexpr row device_info_rows[] = {
    text("device_id", DJSON_REF_FIELD(device_info, device_id), 64),
    text("name", DJSON_REF_FIELD(device_info, name), 64),
    integer("traffic_blocked", DJSON_REF_FIELD(device_info, traffic_blocked)),
};
constexpr row device_online_status_rows[] = {
    text("mac", DJSON_REF_FIELD(device_online_status, device_mac), 18),
    text("ip", DJSON_REF_FIELD(device_online_status, ip), 16),
    text("interface", DJSON_REF_FIELD(device_online_status, interface), 32),
    text("hostname", DJSON_REF_FIELD(device_online_status, hostname), 64),
    integer("is_online", DJSON_REF_FIELD(device_online_status, is_online)),
};
// Code 9, and code 14 with a line per MAC entry and 16 bytes of each OS field.
constexpr std::array<row, 8> device_list_ondemand_rows(fill macs, size_t os_width)
{
    return {{
        text("did", DJSON_REF_FIELD(device_list_ondemand, device_did), 64),
        text("device_manufacturer", DJSON_REF_FIELD(device_list_ondemand, device_manufacturer), 32),
        entries("macs", macs, DJSON_REF_FIELD(device_list_ondemand, dev_mac), sizeof(device_mac_info), 10),
        text("display_name", DJSON_REF_FIELD(device_list_ondemand, displayname), 32),
        text("device_type", DJSON_REF_FIELD(device_list_ondemand, devicetype), 32),
        text("device_os", DJSON_REF_FIELD(device_list_ondemand, deviceos), os_width),
        text("device_os_version", DJSON_REF_FIELD(device_list_ondemand, deviceosversion), os_width),
        integer("traffic_blocked", DJSON_REF_FIELD(device_list_ondemand, traffic_blocked)),
    }};
}
constexpr auto device_list_ondemand_rows_9 = device_list_ondemand_rows(fill::macs, 32);
constexpr auto device_list_ondemand_rows_14 = device_list_ondemand_rows(fill::listed_macs, 16);
constexpr row only_did_rows[] = {
    element_text(DJSON_REF_FIELD(device_list_ondemand, device_did), 64),
};
constexpr row satellite_remove_info_rows[] = {
    text("mac", DJSON_REF_FIELD(satellite_remove_info, mac), 18),
};
constexpr row multi_mac_one_uuid_rows[] = {
    entries("macs", fill::counted_macs, DJSON_REF_FIELD(device_list_multimac_oneuuid, dev_mac), sizeof(device_mac_info),
            256, offsetof(device_list_multimac_oneuuid, macs_mapped_count)),
    cleared_text("did", DJSON_REF_FIELD(device_list_multimac_oneuuid, device_did), 64),
    cleared_text("display_name", DJSON_REF_FIELD(device_list_multimac_oneuuid, displayname), 32),
    cleared_text("device_type", DJSON_REF_FIELD(device_list_multimac_oneuuid, devicetype), 32),
    cleared_text("device_manufacturer", DJSON_REF_FIELD(device_list_multimac_oneuuid, device_manufacturer), 32),
    cleared_text("device_os", DJSON_REF_FIELD(device_list_multimac_oneuuid, deviceos), 32),
    cleared_text("device_os_version", DJSON_REF_FIELD(device_list_multimac_oneuuid, deviceosversion), 32),
    integer("traffic_blocked", DJSON_REF_FIELD(device_list_multimac_oneuuid, traffic_blocked)),
};

static_assert(widths_hold(interface_rows) && widths_hold(mac_rows) && widths_hold(router_information_rows) &&
                  widths_hold(device_discovery_rows) && widths_hold(subscription_changed_rows) &&
                  widths_hold(registeration_status_rows) && widths_hold(device_list_updated_rows) &&
                  widths_hold(version_info_rows) && widths_hold(device_info_rows) &&
                  widths_hold(device_online_status_rows) && widths_hold(device_list_ondemand_rows_9) &&
                  widths_hold(device_list_ondemand_rows_14) && widths_hold(satellite_remove_info_rows) &&
                  widths_hold(multi_mac_one_uuid_rows),
              "a copy width or a capacity of the header does not fit its field");

struct code_map {
    size_t record_size;
    bool list;
    std::span<const row> rows;
};

// Codes 1 to 16, as the header's enumeration names their records.
constexpr code_map code_maps[] = {
    {sizeof(router_information), false, router_information_rows},
    {sizeof(device_discovery), false, device_discovery_rows},
    {sizeof(subscription_changed), false, subscription_changed_rows},
    {sizeof(registeration_status), false, registeration_status_rows},
    {sizeof(device_list_updated), false, device_list_updated_rows},
    {sizeof(version_info), false, version_info_rows},
    {sizeof(device_info), false, device_info_rows},
    {sizeof(device_online_status), false, device_online_status_rows},
    {sizeof(device_list_ondemand), false, device_list_ondemand_rows_9},
    {sizeof(satellite_remove_info), false, satellite_remove_info_rows},
    {sizeof(device_list_updated), true, device_list_updated_rows},
    {sizeof(device_discovery), true, device_discovery_rows},
    {sizeof(device_online_status), true, device_online_status_rows},
    {sizeof(device_list_ondemand), true, device_list_ondemand_rows_14},
    {sizeof(device_list_ondemand), true, only_did_rows},
    {sizeof(device_list_multimac_oneuuid), true, multi_mac_one_uuid_rows},
};
static_assert(std::size(code_maps) == CJSON_LAST_TAG - 1);

using byte = unsigned char;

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

void store_int32(byte *field, int32_t value)
{
    std::memcpy(field, &value, sizeof value);
}

void store_text(byte *field, const cJSON *value, size_t copy_width)
{
    char *dest = reinterpret_cast<char *>(field);
    if (cJSON_IsString(value) && value->valuestring != nullptr)
        std::strncpy(dest, value->valuestring, copy_width);
    else
        std::memset(dest, 0, copy_width);
}

void decode_object(const cJSON *element, std::span<const row> rows, byte *record, bool legacy_lines);

// The children of `list` (an object's members count as entries, a scalar
// has none) into the row's entries, never past its capacity. Code 14's
// "Interfaces:" lines only with `legacy_lines`.
void store_entries(const row &r, const cJSON *list, byte *record, bool legacy_lines)
{
    const bool interfaces = r.how == fill::interfaces;
    const size_t size = interfaces ? sizeof(interface_info) : sizeof(device_mac_info);
    const std::span<const row> entry_rows = interfaces ? std::span<const row>(interface_rows) : mac_rows;
    size_t stored = 0;
    for (const cJSON *item = list != nullptr ? list->child : nullptr; item != nullptr && stored < r.width;
         item = item->next, ++stored) {
        if (r.how == fill::listed_macs && legacy_lines)
            std::puts("Interfaces:");
        decode_object(item, entry_rows, record + r.offset + stored * size, false);
    }
    if (r.how == fill::counted_macs)
        store_int32(record + r.count_offset, list != nullptr ? static_cast<int32_t>(stored) : -1);
}

// Each row from its member as cJSON_GetObjectItem finds it (letter case
// ignored, the first match; nothing in a node that is not an object).
void decode_object(const cJSON *element, std::span<const row> rows, byte *record, bool legacy_lines)
{
    for (const row &r : rows) {
        const cJSON *member = r.key != nullptr ? cJSON_GetObjectItem(element, r.key) : element;
        byte *field = record + r.offset;
        switch (r.how) {
        case fill::text:
        case fill::element_text:
            store_text(field, member, r.width);
            break;
        case fill::cleared_text:
            std::memset(field, 0, r.field_width);
            store_text(field, member, r.width);
            break;
        case fill::integer:
            store_int32(field, member != nullptr ? member->valueint : 0);
            break;
        case fill::interfaces:
        case fill::macs:
        case fill::listed_macs:
        case fill::counted_macs:
            store_entries(r, member, record, legacy_lines);
            break;
        }
    }
}

// Where the decoded records go: an array of `capacity` records, or with
// `each` one record handed to it per element.
struct sink {
    byte *records;
    size_t capacity;
    bool (*each)(void *record, int index, void *user);
    void *user;
    bool legacy_lines; // the zero-terminated entry points' printed lines
};

int decode_tree(const char *text, size_t length, const code_map &code, const sink &to, size_t *stop)
{
    if (text == nullptr) {
        if (stop != nullptr)
            *stop = 0;
        return DJSON_NOT_JSON;
    }
    const terminated_text terminated(text, length);
    if (terminated.text() == nullptr)
        return DJSON_NOT_JSON;
    const char *end = nullptr;
    const parsed_tree tree(terminated.text(), &end);
    if (stop != nullptr)
        *stop = end != nullptr ? static_cast<size_t>(end - terminated.text()) : 0;
    if (tree.root() == nullptr)
        return DJSON_NOT_JSON;
    if (!code.list) {
        if (to.each != nullptr)
            std::memset(to.records, 0, code.record_size);
        decode_object(tree.root(), code.rows, to.records, to.legacy_lines);
        if (to.each != nullptr)
            (void)to.each(to.records, 0, to.user);
        return 0;
    }
    // Elements past a stop (or past the capacity) are still counted: the
    // result is the list's length, at most INT_MAX.
    size_t count = 0;
    bool going = true;
    for (const cJSON *element = tree.root()->child; element != nullptr && count < INT_MAX;
         element = element->next, ++count) {
        if (!going)
            continue;
        if (to.each == nullptr) {
            if (count < to.capacity)
                decode_object(element, code.rows, to.records + count * code.record_size, to.legacy_lines);
            continue;
        }
        std::memset(to.records, 0, code.record_size);
        decode_object(element, code.rows, to.records, to.legacy_lines);
        going = to.each(to.records, static_cast<int>(count), to.user);
    }
    return static_cast<int>(count);
}

void print_illegal_code(unsigned int cjson_id)
{
    std::printf("Illegal: Structure ID : %d is passed to function\n", static_cast<int>(cjson_id));
}

const code_map *code_of(unsigned int cjson_id)
{
    return cjson_id >= 1 && cjson_id <= std::size(code_maps) ? &code_maps[cjson_id - 1] : nullptr;
}

// The checks of the array-filling entry points, in their order.
int fetch(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr, int capacity, size_t *stop,
          bool legacy_lines)
{
    const code_map *code = code_of(cjson_id);
    if (code == nullptr) {
        if (legacy_lines)
            print_illegal_code(cjson_id);
        return DJSON_BAD_CODE;
    }
    if (struct_ptr == nullptr || capacity < 0 || (capacity == 0 && !code->list))
        return DJSON_NO_RECORD;
    const sink to{static_cast<byte *>(struct_ptr), static_cast<size_t>(capacity), nullptr, nullptr, legacy_lines};
    return decode_tree(text, length, *code, to, stop);
}

} // namespace

int parse_and_fetch_n(const char *buff, unsigned int cjson_id, void *struct_ptr, int capacity)
{
    return fetch(buff, SIZE_MAX, cjson_id, struct_ptr, capacity, nullptr, true);
}

int parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr, int capacity,
                        size_t *stop)
{
    return fetch(text, length, cjson_id, struct_ptr, capacity, stop, false);
}

int parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop)
{
    const code_map *code = code_of(cjson_id);
    if (code == nullptr)
        return DJSON_BAD_CODE;
    if (record == nullptr || each == nullptr)
        return DJSON_NO_RECORD;
    const sink to{static_cast<byte *>(record), 1, each, user, false};
    return decode_tree(text, length, *code, to, stop);
}

} // namespace djson_reference
