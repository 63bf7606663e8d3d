// SPDX-License-Identifier: MIT
// The table of structure codes: for each code its record, its form, its
// decode map, its encode map or none and its count rule; everything the
// codec, the tool, the tests and the fuzzers know of a code comes from it.
//
// Internal to the project (compile-time data only, never installed).
#pragma once

#include "message_maps.h"

#include <span>

namespace djson::codec
{

enum class code_form : uint8_t {
    one_record,   // the message is one record
    record_array, // a list: one record per element of the root
    string_list,  // a list of plain strings, one record per string
};

// What an encoded count of 1 or less gives: most kinds add nothing below 1,
// one kind encodes its first record for any count up to 1 (a removal
// message always names at least one satellite).
enum class below_one : uint8_t { nothing, first_record };

// One row of the table, the record's type erased.
struct code_def {
    unsigned int code;
    const char *enumerator;
    const char *record; // the record type's name
    uint16_t record_size;
    std::span<const layout::member> members;
    code_form form;
    std::span<const decode_row> decode;
    std::span<const encode_row> encode; // empty: the code is not encoded
    below_one low_counts;

    // Decodes a record array (any form but one_record).
    constexpr bool list() const { return form != code_form::one_record; }
    constexpr bool encodes() const { return !encode.empty(); }
};

constexpr key_map<void, encode_row, 0> no_encode_map{};

// Binds the maps to the record type the row names: a map of another record
// does not compile, and each map's checks run here.
template <typename Record, const auto &DecodeMap, const auto &EncodeMap = no_encode_map>
constexpr code_def code_row(unsigned int code, const char *enumerator, code_form form,
                            below_one low_counts = below_one::nothing)
{
    using decode_map_type = std::remove_cvref_t<decltype(DecodeMap)>;
    using encode_map_type = std::remove_cvref_t<decltype(EncodeMap)>;
    static_assert(std::is_same_v<typename decode_map_type::record, Record>,
                  "the decode map is of another record than the code's");
    static_assert(std::is_same_v<typename encode_map_type::record, Record> || encode_map_type::size == 0,
                  "the encode map is of another record than the code's");
    static_assert(layout::covers_record<Record>(), "the record's field descriptions do not cover it");
    static_assert(map_passes<DecodeMap>);
    if constexpr (encode_map_type::size != 0)
        static_assert(map_passes<EncodeMap>);
    code_def row{};
    row.code = code;
    row.enumerator = enumerator;
    row.record = layout::record_layout<Record>::name.data();
    row.record_size = sizeof(Record);
    row.members = layout::record_layout<Record>::members;
    row.form = form;
    row.decode = DecodeMap.rows;
    if constexpr (encode_map_type::size != 0)
        row.encode = EncodeMap.rows;
    row.low_counts = low_counts;
    return row;
}

// The entry maps of nested arrays: checked as the code rows' maps are.
static_assert(map_passes<interface_info_decode_map> && map_passes<interface_info_encode_map> &&
              map_passes<device_mac_info_decode_map> && map_passes<device_mac_info_encode_map>);

// The maps of each kind of entry, by entry_kind (entry_kind::none: none).
struct entry_maps {
    std::string_view record;
    std::span<const decode_row> decode;
    std::span<const encode_row> encode;
};

template <typename Record, const auto &DecodeMap, const auto &EncodeMap> constexpr entry_maps entry_row()
{
    static_assert(std::is_same_v<typename std::remove_cvref_t<decltype(DecodeMap)>::record, Record> &&
                      std::is_same_v<typename std::remove_cvref_t<decltype(EncodeMap)>::record, Record>,
                  "an entry map is of another record than the entry's");
    return {layout::record_layout<Record>::name, DecodeMap.rows, EncodeMap.rows};
}

constexpr entry_maps entry_map_table[] = {
    {},
    entry_row<interface_info, interface_info_decode_map, interface_info_encode_map>(),
    entry_row<device_mac_info, device_mac_info_decode_map, device_mac_info_encode_map>(),
};

constexpr bool entry_maps_in_order()
{
    for (size_t e = 1; e < layout::entry_kinds; ++e)
        if (entry_map_table[e].record != layout::entry_name(entry_kind(e)))
            return false;
    return std::size(entry_map_table) == layout::entry_kinds;
}
static_assert(entry_maps_in_order(), "one row of maps per kind of entry, in the enumeration's order");

constexpr std::span<const decode_row> entry_decode_map(entry_kind entry)
{
    return entry_map_table[size_t(entry)].decode;
}

constexpr std::span<const encode_row> entry_encode_map(entry_kind entry)
{
    return entry_map_table[size_t(entry)].encode;
}

#define DJSON_CODE(enumerator, record, form, ...)                                                                      \
    code_row<record, __VA_ARGS__>(enumerator, #enumerator, code_form::form)
#define DJSON_CODE_WITH_RULE(enumerator, record, form, rule, ...)                                                      \
    code_row<record, __VA_ARGS__>(enumerator, #enumerator, code_form::form, rule)

// Row i is structure code i + 1.
constexpr code_def codes[] = {
    DJSON_CODE(CJSON_ROUTER_INFORMATION, router_information, one_record, router_information_decode_map,
               router_information_encode_map),
    DJSON_CODE(CJSON_DEVICE_DISCOVERY, device_discovery, one_record, device_discovery_decode_map,
               device_discovery_encode_map),
    DJSON_CODE(CJSON_SUBSCRIPTION_CHANGED, subscription_changed, one_record, subscription_changed_decode_map,
               subscription_changed_encode_map),
    DJSON_CODE(CJSON_REGISTERATION_STATUS, registeration_status, one_record, registeration_status_decode_map,
               registeration_status_encode_map),
    DJSON_CODE(CJSON_DEVICELIST_UPDATED, device_list_updated, one_record, device_list_updated_decode_map,
               device_list_updated_encode_map),
    DJSON_CODE(CJSON_VERSIONINFO, version_info, one_record, version_info_decode_map, version_info_encode_map),
    DJSON_CODE(CJSON_DEVICEINFO, device_info, one_record, device_info_decode_map, device_info_encode_map),
    DJSON_CODE(CJSON_DEVICE_ONLINE_STATUS, device_online_status, one_record, device_online_status_decode_map,
               device_online_status_encode_map),
    DJSON_CODE(CJSON_DEVICE_LIST_ONDEMAND, device_list_ondemand, one_record, device_list_ondemand_decode_map,
               device_list_ondemand_encode_map),
    DJSON_CODE_WITH_RULE(CJSON_SATELLITEINFO, satellite_remove_info, one_record, below_one::first_record,
                         satellite_remove_info_decode_map, satellite_remove_info_encode_map),
    DJSON_CODE(CJSON_MULTI_DEVICELIST, device_list_updated, record_array, device_list_updated_decode_map),
    DJSON_CODE(CJSON_MULTI_DEVICE_DISCOVERY, device_discovery, record_array, device_discovery_decode_map),
    DJSON_CODE(CJSON_MULTI_DEVICE_ONLINE_STATUS, device_online_status, record_array, device_online_status_decode_map),
    DJSON_CODE(CJSON_MULTI_DEVICE_LIST_ONDEMAND, device_list_ondemand, record_array,
               multi_device_list_ondemand_decode_map),
    DJSON_CODE(CJSON_MULTI_ONLY_DID, device_list_ondemand, string_list, multi_only_did_decode_map),
    DJSON_CODE(CJSON_MULTI_MAC_ONE_UUID, device_list_multimac_oneuuid, record_array, multi_mac_one_uuid_decode_map),
};
#undef DJSON_CODE
#undef DJSON_CODE_WITH_RULE

constexpr bool codes_in_order()
{
    for (size_t i = 0; i < std::size(codes); ++i)
        if (codes[i].code != i + 1)
            return false;
    return std::size(codes) + 1 == CJSON_LAST_TAG;
}
static_assert(codes_in_order(), "one row per structure code, in the enumeration's order");

// The row of a structure code in `rows`, the table or its run-time
// projection below (row i is code i + 1 in both), or nullptr for a code the
// codec refuses.
template <typename Row, size_t N> constexpr const Row *row_of_code(const Row (&rows)[N], unsigned int code)
{
    return code >= 1 && code <= N ? &rows[code - 1] : nullptr;
}

constexpr const code_def *find_code(unsigned int code)
{
    return row_of_code(codes, code);
}

// ---------------------------------------------------------------------------
// The table as the library reads it at run time
// ---------------------------------------------------------------------------

// The table above holds spans and key pointers, which a shared library would
// relocate into writable pages at load. The engines read this projection
// instead: every map's rows in one pool, each code naming its rows by
// index, and every distinct key once in a pool of keys that the rows name
// by offset, so that all of it stays in read-only data.

struct row_range {
    uint8_t first;
    uint8_t count;
};

struct code_entry {
    uint16_t record_size;
    code_form form;
    below_one low_counts;
    row_range decode;
    row_range encode; // count 0: the code is not encoded
};

// A decode row as the engines read it: `key` is an offset into the key pool.
struct stored_decode_row {
    uint16_t key;
    uint8_t key_length;
    decode_op op;
    uint16_t offset;
    uint16_t field_width;
    union {
        uint16_t copy_width; // text rows: as decode_row
        uint16_t capacity;   // entries rows: how many entries the field holds
    };
    entry_kind entry;
    uint16_t count_offset;
};

struct stored_encode_row {
    uint16_t key;
    encode_op op;
    entry_kind entry;
    uint16_t offset;
    uint16_t field_width;
};

using layout::entry_kinds;

constexpr std::span<const decode_row> decode_rows_of(const code_def &row)
{
    return row.decode;
}
constexpr std::span<const encode_row> encode_rows_of(const code_def &row)
{
    return row.encode;
}

constexpr bool same_key(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a != *b)
            return false;
        if (*a == '\0')
            return true;
    }
}

constexpr size_t key_size(const char *key)
{
    size_t size = 1;
    while (key[size - 1] != '\0')
        ++size;
    return size;
}

// Hands every key of every map (the entry maps included) to `visit`, in
// the order the pool holds the first copy of each.
template <typename Visit> constexpr void each_key(Visit visit)
{
    for (size_t e = 1; e < entry_kinds; ++e) {
        for (const decode_row &row : entry_decode_map(entry_kind(e)))
            visit(row.key);
        for (const encode_row &row : entry_encode_map(entry_kind(e)))
            visit(row.key);
    }
    for (const code_def &code : codes) {
        for (const decode_row &row : code.decode)
            visit(row.key);
        for (const encode_row &row : code.encode)
            visit(row.key);
    }
}

// Bytes of the key pool: each distinct key once, with its terminating zero.
constexpr size_t key_pool_size()
{
    size_t size = 0;
    size_t seen = 0;
    const char *keys[2 * 256]{};
    each_key([&](const char *key) {
        for (size_t i = 0; i < seen; ++i)
            if (same_key(keys[i], key))
                return;
        keys[seen++] = key;
        size += key_size(key);
    });
    return size;
}

template <size_t N> struct key_pool {
    char bytes[N];

    // The offset of `key`, which the pool holds.
    constexpr uint16_t offset_of(const char *key) const
    {
        for (size_t at = 0; at < N; at += key_size(bytes + at))
            if (same_key(bytes + at, key))
                return static_cast<uint16_t>(at);
        return UINT16_MAX;
    }
};

constexpr size_t keys_size = key_pool_size();
static_assert(keys_size <= UINT16_MAX, "key offsets are 16 bits");

constexpr key_pool<keys_size> make_key_pool()
{
    key_pool<keys_size> pool{};
    size_t next = 0;
    each_key([&](const char *key) {
        for (size_t at = 0; at < next; at += key_size(pool.bytes + at))
            if (same_key(pool.bytes + at, key))
                return;
        for (size_t i = 0; i < key_size(key); ++i)
            pool.bytes[next++] = key[i];
    });
    return pool;
}

inline constexpr key_pool<keys_size> keys = make_key_pool();

// An entries row's capacity, how many entries its field has room for, is
// worked out here: the router's CPU has no divide instruction.
constexpr stored_decode_row stored(const decode_row &row)
{
    stored_decode_row out{keys.offset_of(row.key), row.key_length,   row.op,    row.offset,
                          row.field_width,         {row.copy_width}, row.entry, row.count_offset};
    if (row.entry != entry_kind::none)
        out.capacity = static_cast<uint16_t>(row.field_width / entry_size(row.entry));
    return out;
}

constexpr stored_encode_row stored(const encode_row &row)
{
    return {keys.offset_of(row.key), row.op, row.entry, row.offset, row.field_width};
}

// How many distinct maps' rows the pool needs (maps shared by codes once).
template <typename Row>
constexpr size_t pool_size(std::span<const Row> (*map_of)(const code_def &),
                           std::span<const Row> (*entry_map)(entry_kind))
{
    size_t size = 0;
    for (size_t e = 1; e < entry_kinds; ++e)
        size += entry_map(entry_kind(e)).size();
    for (size_t i = 0; i < std::size(codes); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i; ++j)
            seen = seen || map_of(codes[j]).data() == map_of(codes[i]).data();
        if (!seen)
            size += map_of(codes[i]).size();
    }
    return size;
}

template <typename Stored, size_t N> struct row_pool {
    Stored rows[N];
    row_range codes[std::size(djson::codec::codes)];
    row_range entries[entry_kinds];
};

template <typename Stored, size_t N, typename Row>
constexpr row_pool<Stored, N> make_pool(std::span<const Row> (*map_of)(const code_def &),
                                        std::span<const Row> (*entry_map)(entry_kind))
{
    row_pool<Stored, N> pool{};
    size_t next = 0;
    auto place = [&](std::span<const Row> map) {
        const row_range range{static_cast<uint8_t>(next), static_cast<uint8_t>(map.size())};
        for (const Row &row : map)
            pool.rows[next++] = stored(row);
        return range;
    };
    for (size_t e = 1; e < entry_kinds; ++e)
        pool.entries[e] = place(entry_map(entry_kind(e)));
    for (size_t i = 0; i < std::size(codes); ++i) {
        pool.codes[i] = {};
        for (size_t j = 0; j < i; ++j)
            if (map_of(codes[j]).data() == map_of(codes[i]).data())
                pool.codes[i] = pool.codes[j];
        if (pool.codes[i].count == 0 && !map_of(codes[i]).empty())
            pool.codes[i] = place(map_of(codes[i]));
    }
    return pool;
}

constexpr size_t decode_pool_size = pool_size<decode_row>(decode_rows_of, entry_decode_map);
constexpr size_t encode_pool_size = pool_size<encode_row>(encode_rows_of, entry_encode_map);
static_assert(decode_pool_size <= UINT8_MAX && encode_pool_size <= UINT8_MAX, "row indices are bytes");

struct runtime_table {
    row_pool<stored_decode_row, decode_pool_size> decode;
    row_pool<stored_encode_row, encode_pool_size> encode;
    code_entry entries[std::size(codes)];
};

constexpr runtime_table make_runtime_table()
{
    runtime_table table{make_pool<stored_decode_row, decode_pool_size>(decode_rows_of, entry_decode_map),
                        make_pool<stored_encode_row, encode_pool_size>(encode_rows_of, entry_encode_map),
                        {}};
    for (size_t i = 0; i < std::size(codes); ++i)
        table.entries[i] = {codes[i].record_size, codes[i].form, codes[i].low_counts, table.decode.codes[i],
                            table.encode.codes[i]};
    return table;
}

// The one instance the engines read.
inline constexpr runtime_table table = make_runtime_table();

// The entry of a structure code, or nullptr for a code the codec refuses.
inline const code_entry *find_entry(unsigned int code)
{
    return row_of_code(table.entries, code);
}

// What an encoded `count` gives for the code: one object for its first
// record, or (false) an array with one object per record.
constexpr bool encodes_one_object(below_one low_counts, int count)
{
    return count == 1 || (count < 1 && low_counts == below_one::first_record);
}

// A stored row's key, from the pool.
constexpr const char *key_of(const stored_decode_row &row)
{
    return keys.bytes + row.key;
}
constexpr const char *key_of(const stored_encode_row &row)
{
    return keys.bytes + row.key;
}

} // namespace djson::codec
