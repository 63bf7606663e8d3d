// SPDX-License-Identifier: MIT
// Field descriptions of the message records: every member's name, kind,
// offset and width, taken from the record types themselves. Tools that show
// records read them, so no second copy of a layout is kept anywhere.
//
// Internal to the project (compile-time data only, never installed).
#pragma once

#include "cjsonapi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace djson::layout
{

enum class member_kind : uint8_t { text, int32, entries };

// The record types that occur only as entries of nested arrays, by the
// index of their row in entry_records below.
enum class entry_kind : uint8_t { none, interface_entry, mac_entry };

// The record type of each kind of entry (entry_kind::none: none), in the
// order of the enumeration.
template <typename... Entries> struct entry_types {
    static constexpr size_t count = sizeof...(Entries) + 1;

    template <typename Entry> static constexpr entry_kind kind_of()
    {
        size_t index = 0;
        const bool found = ((++index, std::is_same_v<Entry, Entries>) || ...);
        return found ? entry_kind(index) : entry_kind::none;
    }
};
using entry_records_types = entry_types<interface_info, device_mac_info>;
static_assert(entry_records_types::count == size_t(entry_kind::mac_entry) + 1,
              "one record type per kind of entry, in the enumeration's order");

template <typename Entry> inline constexpr entry_kind entry_kind_of = entry_records_types::kind_of<Entry>();

struct member {
    char name[24];
    member_kind kind;
    uint16_t offset;
    uint16_t width; // bytes; for entries the whole nested array
    entry_kind entry = entry_kind::none;
    bool counts_entries = false; // an int32 telling how many of the record's entries are in use
};

// clang-format off
#define DJSON_TEXT(record, name) {#name, member_kind::text, offsetof(record, name), sizeof(record::name)}
#define DJSON_INT32(record, name) {#name, member_kind::int32, offsetof(record, name), sizeof(record::name)}
#define DJSON_ENTRY_ARRAY(record, name) \
    {#name, member_kind::entries, offsetof(record, name), sizeof(record::name), \
     entry_kind_of<std::remove_extent_t<decltype(record::name)>>}
#define DJSON_ENTRY_COUNT(record, name) \
    {#name, member_kind::int32, offsetof(record, name), sizeof(record::name), entry_kind::none, true}
// clang-format on

constexpr member interface_info_members[] = {
    DJSON_TEXT(interface_info, name),
    DJSON_TEXT(interface_info, type),
};
constexpr member router_information_members[] = {
    DJSON_TEXT(router_information, router_name),
    DJSON_TEXT(router_information, model_name),
    DJSON_TEXT(router_information, feature_set_level),
    DJSON_ENTRY_ARRAY(router_information, interface),
};
constexpr member device_discovery_members[] = {
    DJSON_TEXT(device_discovery, device_did),       DJSON_TEXT(device_discovery, device_displayname),
    DJSON_TEXT(device_discovery, device_type),      DJSON_TEXT(device_discovery, device_manufacturer),
    DJSON_TEXT(device_discovery, device_mac),       DJSON_TEXT(device_discovery, device_ip),
    DJSON_TEXT(device_discovery, device_os),        DJSON_TEXT(device_discovery, device_os_version),
    DJSON_INT32(device_discovery, traffic_blocked),
};
constexpr member subscription_changed_members[] = {
    DJSON_TEXT(subscription_changed, status),
    DJSON_INT32(subscription_changed, expiry_time),
};
constexpr member registeration_status_members[] = {
    DJSON_TEXT(registeration_status, error),
    DJSON_INT32(registeration_status, successful),
};
constexpr member device_list_updated_members[] = {
    DJSON_TEXT(device_list_updated, device_id),
    DJSON_TEXT(device_list_updated, status),
};
constexpr member version_info_members[] = {
    DJSON_TEXT(version_info, patch_level),
    DJSON_TEXT(version_info, version),
};
constexpr member device_info_members[] = {
    DJSON_TEXT(device_info, device_id),
    DJSON_TEXT(device_info, name),
    DJSON_INT32(device_info, traffic_blocked),
};
constexpr member device_online_status_members[] = {
    DJSON_TEXT(device_online_status, device_mac), DJSON_TEXT(device_online_status, ip),
    DJSON_TEXT(device_online_status, interface),  DJSON_TEXT(device_online_status, hostname),
    DJSON_INT32(device_online_status, is_online),
};
constexpr member device_mac_info_members[] = {
    DJSON_TEXT(device_mac_info, mac),
    DJSON_TEXT(device_mac_info, ip),
};
constexpr member device_list_ondemand_members[] = {
    DJSON_TEXT(device_list_ondemand, device_did),
    DJSON_TEXT(device_list_ondemand, device_manufacturer),
    DJSON_ENTRY_ARRAY(device_list_ondemand, dev_mac),
    DJSON_TEXT(device_list_ondemand, displayname),
    DJSON_TEXT(device_list_ondemand, devicetype),
    DJSON_TEXT(device_list_ondemand, deviceos),
    DJSON_TEXT(device_list_ondemand, deviceosversion),
    DJSON_INT32(device_list_ondemand, traffic_blocked),
};
constexpr member satellite_remove_info_members[] = {
    DJSON_TEXT(satellite_remove_info, mac),
};
constexpr member device_list_multimac_oneuuid_members[] = {
    DJSON_ENTRY_ARRAY(device_list_multimac_oneuuid, dev_mac),
    DJSON_TEXT(device_list_multimac_oneuuid, device_did),
    DJSON_TEXT(device_list_multimac_oneuuid, displayname),
    DJSON_TEXT(device_list_multimac_oneuuid, devicetype),
    DJSON_TEXT(device_list_multimac_oneuuid, device_manufacturer),
    DJSON_TEXT(device_list_multimac_oneuuid, deviceos),
    DJSON_TEXT(device_list_multimac_oneuuid, deviceosversion),
    DJSON_INT32(device_list_multimac_oneuuid, traffic_blocked),
    DJSON_ENTRY_COUNT(device_list_multimac_oneuuid, macs_mapped_count),
};

#undef DJSON_TEXT
#undef DJSON_INT32
#undef DJSON_ENTRY_ARRAY
#undef DJSON_ENTRY_COUNT

// Layout of each record type, by type.
template <typename Record> struct record_layout;

#define DJSON_LAYOUT(record)                                                                                           \
    template <> struct record_layout<record> {                                                                         \
        static constexpr std::string_view name = #record;                                                              \
        static constexpr std::span<const member> members = record##_members;                                           \
    }
DJSON_LAYOUT(interface_info);
DJSON_LAYOUT(router_information);
DJSON_LAYOUT(device_discovery);
DJSON_LAYOUT(subscription_changed);
DJSON_LAYOUT(registeration_status);
DJSON_LAYOUT(device_list_updated);
DJSON_LAYOUT(version_info);
DJSON_LAYOUT(device_info);
DJSON_LAYOUT(device_online_status);
DJSON_LAYOUT(device_mac_info);
DJSON_LAYOUT(device_list_ondemand);
DJSON_LAYOUT(satellite_remove_info);
DJSON_LAYOUT(device_list_multimac_oneuuid);
#undef DJSON_LAYOUT

// A record's members follow each other without gaps and fill it exactly.
template <typename Record> constexpr bool covers_record()
{
    size_t next = 0;
    for (const member &m : record_layout<Record>::members) {
        if (m.offset != next || m.width == 0)
            return false;
        next += m.width;
    }
    return next == sizeof(Record);
}
// The code table checks each code's record; the entries are checked here.
template <typename... Entries> constexpr bool entries_covered(entry_types<Entries...>)
{
    return (covers_record<Entries>() && ...);
}
static_assert(entries_covered(entry_records_types{}));

// What the library knows of each kind of entry's record, by entry_kind.
struct entry_record {
    std::string_view name;
    std::span<const member> members;
};

template <typename... Entries> constexpr auto make_entry_records(entry_types<Entries...>)
{
    return std::array<entry_record, sizeof...(Entries) + 1>{
        entry_record{},
        entry_record{record_layout<Entries>::name, record_layout<Entries>::members}...};
}
constexpr auto entry_records = make_entry_records(entry_records_types{});
constexpr size_t entry_kinds = entry_records.size();

// The sizes alone, which the engines read at run time: a table without
// pointers stays in read-only data.
template <typename... Entries> constexpr auto make_entry_sizes(entry_types<Entries...>)
{
    return std::array<uint16_t, sizeof...(Entries) + 1>{0, sizeof(Entries)...};
}
inline constexpr auto entry_sizes = make_entry_sizes(entry_records_types{});

constexpr std::span<const member> entry_members(entry_kind entry)
{
    return entry_records[size_t(entry)].members;
}

constexpr std::string_view entry_name(entry_kind entry)
{
    return entry_records[size_t(entry)].name;
}

constexpr size_t entry_size(entry_kind entry)
{
    return entry_sizes[size_t(entry)];
}

} // namespace djson::layout
