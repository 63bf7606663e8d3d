// SPDX-License-Identifier: MIT
// The decoder's contract written down independently of the library: each
// code's keys, byte offsets and copy widths as the message vocabulary
// defines them, and the image a decode must leave in a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace djson_test
{

enum class row_kind { text, integer };

struct field_row {
    const char *key;
    row_kind kind;
    size_t offset;
    size_t width;      // the field's width
    size_t copy_width; // bytes the decoder copies (text rows)
    bool cleared;      // the whole field is zeroed before the copy
};

struct nested_field {
    const char *key; // "" when the code has no nested list
    size_t offset;
    size_t capacity;
    size_t entry_size;
    size_t first_width;  // "name" / "mac"
    size_t second_width; // "type" / "ip"
    bool prints_line;    // "Interfaces:" per stored entry
    long count_offset;   // -1 when the record keeps no count
};

struct code_map {
    const char *name;
    unsigned int code;
    size_t record_size;
    bool list;
    std::vector<field_row> rows;
    nested_field nested;
};
inline void PrintTo(const code_map &map, std::ostream *os)
{
    *os << map.name;
}

inline field_row text(const char *key, size_t offset, size_t width)
{
    return {key, row_kind::text, offset, width, width, false};
}
inline field_row text_cut(const char *key, size_t offset, size_t width, size_t copy_width)
{
    return {key, row_kind::text, offset, width, copy_width, false};
}
inline field_row text_cleared(const char *key, size_t offset, size_t width)
{
    return {key, row_kind::text, offset, width, width - 1, true};
}
inline field_row integer(const char *key, size_t offset)
{
    return {key, row_kind::integer, offset, 4, 4, false};
}

const nested_field no_nested = {"", 0, 0, 0, 0, 0, false, -1};
const nested_field interfaces = {"interfaces", 80, 6, 16, 8, 8, false, -1};
const nested_field ondemand_macs = {"macs", 96, 10, 34, 18, 16, false, -1};
const nested_field ondemand_macs_listed = {"macs", 96, 10, 34, 18, 16, true, -1};
const nested_field multimac_macs = {"macs", 0, 256, 34, 18, 16, false, 8938};

inline std::vector<field_row> discovery_rows()
{
    return {text("did", 0, 64),
            text("display_name", 64, 32),
            text("device_type", 96, 32),
            text("device_manufacturer", 128, 32),
            text("mac", 160, 18),
            text("ip", 178, 16),
            text("device_os", 194, 16),
            text("device_os_version", 210, 16),
            integer("traffic_blocked", 226)};
}
inline std::vector<field_row> devicelist_rows()
{
    return {text("device_id", 0, 64), text("status", 64, 8)};
}
inline std::vector<field_row> online_rows()
{
    return {text("mac", 0, 18), text("ip", 18, 16), text("interface", 34, 32), text("hostname", 66, 64),
            integer("is_online", 130)};
}
inline std::vector<field_row> ondemand_rows(size_t os_copy_width)
{
    return {text("did", 0, 64),
            text("device_manufacturer", 64, 32),
            text("display_name", 436, 32),
            text("device_type", 468, 32),
            text_cut("device_os", 500, 32, os_copy_width),
            text_cut("device_os_version", 532, 32, os_copy_width),
            integer("traffic_blocked", 564)};
}

// Codes 1..14 and 16; code 15 (a list of bare strings) is tested on its own.
inline std::vector<code_map> code_maps()
{
    return {
        {"router_information",
         1,
         176,
         false,
         {text("name", 0, 32), text("model", 32, 32), text("feature_set_level", 64, 16)},
         interfaces},
        {"device_discovery", 2, 230, false, discovery_rows(), no_nested},
        {"subscription_changed", 3, 12, false, {text("status", 0, 8), integer("expiry", 8)}, no_nested},
        {"registeration_status", 4, 36, false, {text("error", 0, 32), integer("successful", 32)}, no_nested},
        {"devicelist_updated", 5, 72, false, devicelist_rows(), no_nested},
        {"version_info", 6, 48, false, {text("patch_level", 0, 32), text("version", 32, 16)}, no_nested},
        {"device_info",
         7,
         132,
         false,
         {text("device_id", 0, 64), text("name", 64, 64), integer("traffic_blocked", 128)},
         no_nested},
        {"device_online_status", 8, 134, false, online_rows(), no_nested},
        {"device_list_ondemand", 9, 568, false, ondemand_rows(32), ondemand_macs},
        {"satellite_remove_info", 10, 18, false, {text("mac", 0, 18)}, no_nested},
        {"multi_devicelist", 11, 72, true, devicelist_rows(), no_nested},
        {"multi_device_discovery", 12, 230, true, discovery_rows(), no_nested},
        {"multi_device_online_status", 13, 134, true, online_rows(), no_nested},
        {"multi_device_list_ondemand", 14, 568, true, ondemand_rows(16), ondemand_macs_listed},
        {"multi_mac_one_uuid",
         16,
         8942,
         true,
         {text_cleared("did", 8704, 65), text_cleared("display_name", 8769, 33), text_cleared("device_type", 8802, 33),
          text_cleared("device_manufacturer", 8835, 33), text_cleared("device_os", 8868, 33),
          text_cleared("device_os_version", 8901, 33), integer("traffic_blocked", 8934)},
         multimac_macs},
    };
}

inline void put_int(std::vector<uint8_t> &image, size_t offset, int32_t value)
{
    std::memcpy(image.data() + offset, &value, sizeof value);
}

// What strncpy at the copy width leaves: the text's first bytes, then zeros
// up to the copy width; bytes past it untouched (or zero when cleared).
inline void put_text(std::vector<uint8_t> &image, const field_row &row, const std::string &value)
{
    if (row.cleared)
        std::memset(image.data() + row.offset, 0, row.width);
    for (size_t i = 0; i < row.copy_width; ++i)
        image[row.offset + i] = i < value.size() ? static_cast<uint8_t>(value[i]) : 0;
}

// A record decoded from an element with none of the map's members: empty
// texts, zero integers, nested entries untouched, no-"macs" count -1.
inline void put_all_missing(std::vector<uint8_t> &image, const code_map &map)
{
    for (const field_row &row : map.rows) {
        if (row.kind == row_kind::text)
            put_text(image, row, "");
        else
            put_int(image, row.offset, 0);
    }
    if (map.nested.count_offset >= 0)
        put_int(image, static_cast<size_t>(map.nested.count_offset), -1);
}

// A text of `length` bytes that differs per `seed`, with no JSON escapes.
inline std::string sample_text(size_t length, unsigned seed)
{
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s.push_back(static_cast<char>('a' + (i + seed * 7) % 26));
    return s;
}

} // namespace djson_test
