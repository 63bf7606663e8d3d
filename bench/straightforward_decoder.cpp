// SPDX-License-Identifier: MIT
// The decoder written the straightforward way, for comparison only (never
// part of the library): one cJSON_GetObjectItem per key, and arrays indexed
// with cJSON_GetArrayItem(i), which walks from the head on every call. It
// writes the same bytes as the library for the codes it knows, which the
// benchmark programs check before they measure.
#include "straightforward_decoder.h"

#include <cstring>

namespace djson_bench
{
namespace
{

void copy_text(char *field, const cJSON *object, const char *key, size_t copy_width)
{
    const cJSON *item = cJSON_GetObjectItem(object, key);
    // As strncpy: the text up to the width, zeros after it, no terminating
    // zero when it fills the field.
    const size_t length =
        cJSON_IsString(item) && item->valuestring != nullptr ? strnlen(item->valuestring, copy_width) : 0;
    // With length 0, `item` may be null, so its valuestring must not be touched.
    if (length > 0)
        std::memcpy(field, item->valuestring, length);
    std::memset(field + length, 0, copy_width - length);
}

// Writes four bytes in every case. A missing member gives 0, and a JSON true gives 1 because cJSON
// sets valueint when it parses one.
void copy_int(void *field, const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItem(object, key);
    const int32_t value = item != nullptr ? item->valueint : 0;
    std::memcpy(field, &value, sizeof value);
}

// A null object is allowed and clears every field named here. Text may fill its field to the last
// byte, leaving no terminating zero.
void fill_device_discovery(const cJSON *object, device_discovery *rec)
{
    copy_text(rec->device_did, object, "did", sizeof rec->device_did);
    copy_text(rec->device_displayname, object, "display_name", sizeof rec->device_displayname);
    copy_text(rec->device_type, object, "device_type", sizeof rec->device_type);
    copy_text(rec->device_manufacturer, object, "device_manufacturer", sizeof rec->device_manufacturer);
    copy_text(rec->device_mac, object, "mac", sizeof rec->device_mac);
    copy_text(rec->device_ip, object, "ip", sizeof rec->device_ip);
    copy_text(rec->device_os, object, "device_os", sizeof rec->device_os);
    copy_text(rec->device_os_version, object, "device_os_version", sizeof rec->device_os_version);
    copy_int(reinterpret_cast<char *>(rec) + offsetof(device_discovery, traffic_blocked), object, "traffic_blocked");
}

void fill_device_online_status(const cJSON *object, device_online_status *rec)
{
    copy_text(rec->device_mac, object, "mac", sizeof rec->device_mac);
    copy_text(rec->interface, object, "interface", sizeof rec->interface);
    copy_text(rec->ip, object, "ip", sizeof rec->ip);
    copy_text(rec->hostname, object, "hostname", sizeof rec->hostname);
    copy_int(reinterpret_cast<char *>(rec) + offsetof(device_online_status, is_online), object, "is_online");
}

// The stored count tells a missing "macs" (-1) from an empty list (0), and stops at 256 for longer
// lists. MAC slots from that count on are not written and keep the caller's bytes.
void fill_multimac(const cJSON *object, device_list_multimac_oneuuid *rec)
{
    const cJSON *macs = cJSON_GetObjectItem(object, "macs");
    int32_t stored = -1;
    if (macs != nullptr) {
        const int size = cJSON_GetArraySize(macs);
        for (stored = 0; stored < size && stored < 256; ++stored) {
            // Reaching entry k takes k steps from the head, so a full list of 256 entries costs 0
            // + 1 + ... + 255 = 32640 steps. This is the cost the comparison is meant to show.
            const cJSON *entry = cJSON_GetArrayItem(macs, stored);
            device_mac_info *mac = &rec->dev_mac[stored];
            // An entry that is not an object still takes a slot and is counted; passing null fills
            // that slot with zeros.
            copy_text(mac->mac, cJSON_IsObject(entry) ? entry : nullptr, "mac", sizeof mac->mac);
            copy_text(mac->ip, cJSON_IsObject(entry) ? entry : nullptr, "ip", sizeof mac->ip);
        }
    }
    std::memcpy(reinterpret_cast<char *>(rec) + offsetof(device_list_multimac_oneuuid, macs_mapped_count), &stored,
                sizeof stored);
    // The six text fields are cleared whole first, because the copies below stop one byte short of
    // each width. The last byte therefore stays zero and the text is terminated even when it is
    // cut.
    std::memset(rec->device_did, 0, sizeof rec->device_did);
    std::memset(rec->displayname, 0, sizeof rec->displayname);
    std::memset(rec->devicetype, 0, sizeof rec->devicetype);
    std::memset(rec->device_manufacturer, 0, sizeof rec->device_manufacturer);
    std::memset(rec->deviceos, 0, sizeof rec->deviceos);
    std::memset(rec->deviceosversion, 0, sizeof rec->deviceosversion);
    copy_text(rec->device_did, object, "did", sizeof rec->device_did - 1);
    copy_text(rec->displayname, object, "display_name", sizeof rec->displayname - 1);
    copy_text(rec->devicetype, object, "device_type", sizeof rec->devicetype - 1);
    copy_text(rec->device_manufacturer, object, "device_manufacturer", sizeof rec->device_manufacturer - 1);
    copy_text(rec->deviceos, object, "device_os", sizeof rec->deviceos - 1);
    copy_text(rec->deviceosversion, object, "device_os_version", sizeof rec->deviceosversion - 1);
    copy_int(reinterpret_cast<char *>(rec) + offsetof(device_list_multimac_oneuuid, traffic_blocked), object,
             "traffic_blocked");
}

// Writes one record per child of the root and returns how many, with no upper bound, so the caller
// must size `records` from the same text. An object root counts its members as elements; a scalar
// root gives 0.
template <typename Record> int fill_list(const cJSON *root, Record *records, void (*fill)(const cJSON *, Record *))
{
    const int size = cJSON_GetArraySize(root);
    for (int i = 0; i < size; ++i) {
        const cJSON *element = cJSON_GetArrayItem(root, i);
        fill(cJSON_IsObject(element) ? element : nullptr, &records[i]);
    }
    return size;
}

} // namespace

// These codes must match the cases in straightforward_decode: a code accepted here but absent
// there would return -2 and fail the workload's check.
bool has_straightforward_decoder(unsigned int code)
{
    return code == CJSON_DEVICE_DISCOVERY || code == CJSON_MULTI_DEVICE_ONLINE_STATUS ||
           code == CJSON_MULTI_MAC_ONE_UUID;
}

// Returns -3 for text that does not parse, -2 for a code it does not know, 0 for a single record
// and the element count for a list.
int straightforward_decode(const char *text, unsigned int code, void *records)
{
    cJSON *root = cJSON_Parse(text);
    if (root == nullptr)
        return -3;
    int result = 0;
    switch (code) {
    case CJSON_DEVICE_DISCOVERY:
        fill_device_discovery(cJSON_IsObject(root) ? root : nullptr, static_cast<device_discovery *>(records));
        break;
    case CJSON_MULTI_DEVICE_ONLINE_STATUS:
        result = fill_list(root, static_cast<device_online_status *>(records), fill_device_online_status);
        break;
    case CJSON_MULTI_MAC_ONE_UUID:
        result = fill_list(root, static_cast<device_list_multimac_oneuuid *>(records), fill_multimac);
        break;
    default:
        result = -2;
        break;
    }
    // The records hold copies of the text, so the tree can go before they are read.
    cJSON_Delete(root);
    return result;
}

} // namespace djson_bench
