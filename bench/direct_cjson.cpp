// SPDX-License-Identifier: MIT
// The trees cjson_create_json_file builds, built with plain cJSON calls as a
// caller would write them by hand: the encoder's floor. Text fields are
// passed straight to cJSON, so the records must hold terminated texts (the
// benchmark programs check that both ways print the same text).
#include "direct_cjson.h"

namespace djson_bench
{
namespace
{

// Turns flat records into a cJSON tree: direct_build picks the record type and its add function
// from the code, build makes the outer object or array, and the add function fills one object per
// record. cJSON appends members in call order, so the order of the calls in an add function is the
// order of the keys in the printed text, and moving one changes that text. Nothing is kept between
// calls, and the finished tree belongs to the caller.
void add_router_information(cJSON *object, const router_information &rec)
{
    cJSON_AddStringToObject(object, "Name", rec.router_name);
    cJSON_AddStringToObject(object, "Model", rec.model_name);
    cJSON_AddStringToObject(object, "feature_set_level", rec.feature_set_level);
    cJSON *interfaces = cJSON_AddArrayToObject(object, "interfaces");
    // There is no test for blank entries: one with two empty texts still gives
    // {"name":"","type":""}.
    for (const interface_info &entry : rec.interface) {
        cJSON *item = cJSON_CreateObject();
        // Once attached, the item is owned by the array, so deleting the root frees it too.
        cJSON_AddItemToArray(interfaces, item);
        cJSON_AddStringToObject(item, "name", entry.name);
        cJSON_AddStringToObject(item, "type", entry.type);
    }
}

void add_device_discovery(cJSON *object, const device_discovery &rec)
{
    cJSON_AddStringToObject(object, "ip", rec.device_ip);
    cJSON_AddStringToObject(object, "mac", rec.device_mac);
    cJSON_AddStringToObject(object, "did", rec.device_did);
    cJSON_AddStringToObject(object, "display_name", rec.device_displayname);
    cJSON_AddStringToObject(object, "device_type", rec.device_type);
    cJSON_AddStringToObject(object, "device_manufacturer", rec.device_manufacturer);
    cJSON_AddStringToObject(object, "device_os", rec.device_os);
    cJSON_AddStringToObject(object, "device_os_version", rec.device_os_version);
    // Any nonzero value is written as 1, so a field holding 5 prints as 1; add_device_info treats
    // such values differently.
    cJSON_AddNumberToObject(object, "traffic_blocked", rec.traffic_blocked != 0 ? 1 : 0);
}

void add_subscription_changed(cJSON *object, const subscription_changed &rec)
{
    cJSON_AddStringToObject(object, "status", rec.status);
    // cJSON keeps numbers as double, so whole values are exact up to 2^53.
    cJSON_AddNumberToObject(object, "expiry", rec.expiry_time);
}

void add_registeration_status(cJSON *object, const registeration_status &rec)
{
    // The key is "status", but the text comes from the error field; the outcome itself is the
    // boolean below.
    cJSON_AddStringToObject(object, "status", rec.error);
    cJSON_AddBoolToObject(object, "successful", rec.successful != 0);
}

void add_device_list_updated(cJSON *object, const device_list_updated &rec)
{
    cJSON_AddStringToObject(object, "deviceid", rec.device_id);
    cJSON_AddStringToObject(object, "status", rec.status);
}

void add_version_info(cJSON *object, const version_info &rec)
{
    cJSON_AddStringToObject(object, "version", rec.version);
    cJSON_AddStringToObject(object, "patch_level", rec.patch_level);
}

void add_device_info(cJSON *object, const device_info &rec)
{
    cJSON_AddStringToObject(object, "device_id", rec.device_id);
    // The name is optional: an empty text leaves the key out instead of printing "name":"".
    if (rec.name[0] != '\0')
        cJSON_AddStringToObject(object, "name", rec.name);
    // Only 0 and 1 are written. A value such as 2 or -1 leaves the key out, where
    // add_device_discovery would write 1.
    if (rec.traffic_blocked == 0 || rec.traffic_blocked == 1)
        cJSON_AddNumberToObject(object, "traffic_blocked", rec.traffic_blocked);
}

void add_device_online_status(cJSON *object, const device_online_status &rec)
{
    cJSON_AddStringToObject(object, "mac", rec.device_mac);
    cJSON_AddStringToObject(object, "interface", rec.interface);
    cJSON_AddStringToObject(object, "ip", rec.ip);
    cJSON_AddStringToObject(object, "hostname", rec.hostname);
    // Only exactly 1 counts as online: 2 gives false here, while "successful" in
    // add_registeration_status takes any nonzero value as true.
    cJSON_AddBoolToObject(object, "is_online", rec.is_online == 1);
}

void add_device_list_ondemand(cJSON *object, const device_list_ondemand &rec)
{
    cJSON_AddStringToObject(object, "did", rec.device_did);
    cJSON_AddStringToObject(object, "device_manufacturer", rec.device_manufacturer);
    // The array is added between "device_manufacturer" and "display_name" because that is its
    // place in the printed text.
    cJSON *macs = cJSON_AddArrayToObject(object, "macs");
    for (const device_mac_info &entry : rec.dev_mac) {
        cJSON *item = cJSON_CreateObject();
        cJSON_AddItemToArray(macs, item);
        cJSON_AddStringToObject(item, "mac", entry.mac);
        cJSON_AddStringToObject(item, "ip", entry.ip);
    }
    cJSON_AddStringToObject(object, "display_name", rec.displayname);
    cJSON_AddStringToObject(object, "device_type", rec.devicetype);
    cJSON_AddStringToObject(object, "device_os", rec.deviceos);
    cJSON_AddStringToObject(object, "device_os_version", rec.deviceosversion);
    cJSON_AddNumberToObject(object, "traffic_blocked", rec.traffic_blocked != 0 ? 1 : 0);
}

void add_satellite_remove_info(cJSON *object, const satellite_remove_info &rec)
{
    cJSON_AddStringToObject(object, "mac", rec.mac);
}

// One object for a count of 1, else an array of one object per record.
template <typename Record> cJSON *build(const void *records, int count, void (*add)(cJSON *, const Record &))
{
    // The cast gives rec[i] its step of sizeof(Record), so Record must be the type the caller's
    // array really holds.
    const Record *rec = static_cast<const Record *>(records);
    if (count == 1) {
        cJSON *object = cJSON_CreateObject();
        add(object, rec[0]);
        return object;
    }
    // A count of 0 or less also comes here and gives an empty array, without reading a record.
    cJSON *array = cJSON_CreateArray();
    for (int i = 0; i < count; ++i) {
        cJSON *object = cJSON_CreateObject();
        cJSON_AddItemToArray(array, object);
        add(object, rec[i]);
    }
    return array;
}

} // namespace

// The records pointer must lead to at least `count` records of the type that belongs to the code.
// Being void, it gets no check from the compiler; only the pairing of a template argument with its
// add function is checked.
cJSON *direct_build(unsigned int code, const void *records, int count)
{
    switch (code) {
    case CJSON_ROUTER_INFORMATION:
        return build<router_information>(records, count, add_router_information);
    case CJSON_DEVICE_DISCOVERY:
        return build<device_discovery>(records, count, add_device_discovery);
    case CJSON_SUBSCRIPTION_CHANGED:
        return build<subscription_changed>(records, count, add_subscription_changed);
    case CJSON_REGISTERATION_STATUS:
        return build<registeration_status>(records, count, add_registeration_status);
    case CJSON_DEVICELIST_UPDATED:
        return build<device_list_updated>(records, count, add_device_list_updated);
    case CJSON_VERSIONINFO:
        return build<version_info>(records, count, add_version_info);
    case CJSON_DEVICEINFO:
        return build<device_info>(records, count, add_device_info);
    case CJSON_DEVICE_ONLINE_STATUS:
        return build<device_online_status>(records, count, add_device_online_status);
    case CJSON_DEVICE_LIST_ONDEMAND:
        return build<device_list_ondemand>(records, count, add_device_list_ondemand);
    case CJSON_SATELLITEINFO:
        return build<satellite_remove_info>(records, count, add_satellite_remove_info);
    // An unknown code gives null before any record is read.
    default:
        return nullptr;
    }
}

} // namespace djson_bench
