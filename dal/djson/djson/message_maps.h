// SPDX-License-Identifier: MIT
// The key maps of every message kind, decoding and encoding side by side.
//
// Decode rows stand in the order their members usually come in a message
// (the decoder tries the row after the last match first; the order of the
// disjoint fields' writes cannot be seen), encode rows in the order the
// members are added. The two vocabularies differ for some kinds.
//
// Internal to the library (compile-time data only, never installed).
#pragma once

#include "key_map.h"

namespace djson::codec
{

// Entries of nested arrays.
constexpr auto interface_info_decode_map = decode_map<interface_info>( //
    text_row("name", DJSON_FIELD(interface_info, name)),               //
    text_row("type", DJSON_FIELD(interface_info, type)));
// Interface entries go out with both members present even when a field is empty, since the plain
// string op never drops one. A decoded text that fills its field leaves no room for a zero; the
// encoder copes because it stops at the field's width as well as at the first zero.
constexpr auto interface_info_encode_map = encode_map<interface_info>( //
    string_member("name", DJSON_FIELD(interface_info, name)),          //
    string_member("type", DJSON_FIELD(interface_info, type)));

// Each MAC entry is read by these two rows. Matching folds ASCII case, so "MAC" or "Ip" in a
// message finds its row, while the keys here must be lowercase or check_map stops the build with
// key_not_lowercase. An entry without "ip" does not keep old bytes: a text row whose member is
// missing writes zeros over its copy width.
constexpr auto device_mac_info_decode_map = decode_map<device_mac_info>( //
    text_row("mac", DJSON_FIELD(device_mac_info, mac)),                  //
    text_row("ip", DJSON_FIELD(device_mac_info, ip)));
// These rows run once per entry of the fixed array, not once per entry in use, because the entries
// op encodes the whole array. An entry whose two fields start with a zero byte therefore still
// goes out, as an object with two empty strings.
constexpr auto device_mac_info_encode_map = encode_map<device_mac_info>( //
    string_member("mac", DJSON_FIELD(device_mac_info, mac)),             //
    string_member("ip", DJSON_FIELD(device_mac_info, ip)));

// Code 1.
constexpr auto router_information_decode_map =
    decode_map<router_information>(text_row("name", DJSON_FIELD(router_information, router_name)),
                                   text_row("model", DJSON_FIELD(router_information, model_name)),
                                   text_row("feature_set_level", DJSON_FIELD(router_information, feature_set_level)),
                                   entries_row("interfaces", DJSON_ENTRIES(router_information, interface)));
// Encode keys are written exactly as spelled, and check_map asks for lowercase only in decode
// maps, so "Name" and "Model" may keep their capitals. The decode rows "name" and "model" still
// match them, as case is ignored there. Changing the case here changes the message text but not
// what this library's decoder accepts.
constexpr auto router_information_encode_map = encode_map<router_information>(
    string_member("Name", DJSON_FIELD(router_information, router_name)),
    string_member("Model", DJSON_FIELD(router_information, model_name)),
    string_member("feature_set_level", DJSON_FIELD(router_information, feature_set_level)),
    entries_member("interfaces", DJSON_ENTRIES(router_information, interface)));

// Codes 2 and 12: both forms read the same keys into the same fields.
constexpr auto device_discovery_decode_map =
    decode_map<device_discovery>(text_row("ip", DJSON_FIELD(device_discovery, device_ip)),
                                 text_row("mac", DJSON_FIELD(device_discovery, device_mac)),
                                 text_row("did", DJSON_FIELD(device_discovery, device_did)),
                                 text_row("display_name", DJSON_FIELD(device_discovery, device_displayname)),
                                 text_row("device_type", DJSON_FIELD(device_discovery, device_type)),
                                 text_row("device_manufacturer", DJSON_FIELD(device_discovery, device_manufacturer)),
                                 text_row("device_os", DJSON_FIELD(device_discovery, device_os)),
                                 text_row("device_os_version", DJSON_FIELD(device_discovery, device_os_version)),
                                 int_row("traffic_blocked", DJSON_FIELD(device_discovery, traffic_blocked)));
// The blocked flag does not survive a round trip unchanged: int_row stores a received 5 as 5, and
// one_if_nonzero then writes 1; -1 also becomes 1, and 0 stays 0. The member is present whatever
// the value, so a message that lacked it decodes to 0 and goes out again with an explicit 0. Code
// 7 treats its field of the same name differently.
constexpr auto device_discovery_encode_map = encode_map<device_discovery>(
    string_member("ip", DJSON_FIELD(device_discovery, device_ip)),
    string_member("mac", DJSON_FIELD(device_discovery, device_mac)),
    string_member("did", DJSON_FIELD(device_discovery, device_did)),
    string_member("display_name", DJSON_FIELD(device_discovery, device_displayname)),
    string_member("device_type", DJSON_FIELD(device_discovery, device_type)),
    string_member("device_manufacturer", DJSON_FIELD(device_discovery, device_manufacturer)),
    string_member("device_os", DJSON_FIELD(device_discovery, device_os)),
    string_member("device_os_version", DJSON_FIELD(device_discovery, device_os_version)),
    one_if_nonzero_member("traffic_blocked", DJSON_FIELD(device_discovery, traffic_blocked)));

// Code 3.
constexpr auto subscription_changed_decode_map =
    decode_map<subscription_changed>(text_row("status", DJSON_FIELD(subscription_changed, status)),
                                     int_row("expiry", DJSON_FIELD(subscription_changed, expiry_time)));
// The expiry goes out as the signed 32-bit value it is, negatives included, and check_map rejects
// a field of any other width. Values beyond that range are already clamped when decoded: cJSON's
// valueint for 3000000000 is 2147483647, and that is the number written here.
constexpr auto subscription_changed_encode_map =
    encode_map<subscription_changed>(string_member("status", DJSON_FIELD(subscription_changed, status)),
                                     number_member("expiry", DJSON_FIELD(subscription_changed, expiry_time)));

// Code 4. The error text goes out under "status".
constexpr auto registeration_status_decode_map =
    decode_map<registeration_status>(text_row("error", DJSON_FIELD(registeration_status, error)),
                                     int_row("successful", DJSON_FIELD(registeration_status, successful)));
// The decode map has no row for "status", so decoding this map's own output leaves the error field
// zeroed. The flag does come back, reduced to 0 or 1: a stored 7 is written as true, and cJSON
// gives true a valueint of 1, which int_row stores.
constexpr auto registeration_status_encode_map = encode_map<registeration_status>(
    string_member("status", DJSON_FIELD(registeration_status, error)),
    true_if_nonzero_member("successful", DJSON_FIELD(registeration_status, successful)));

// Codes 5 and 11.
constexpr auto device_list_updated_decode_map =
    decode_map<device_list_updated>(text_row("device_id", DJSON_FIELD(device_list_updated, device_id)),
                                    text_row("status", DJSON_FIELD(device_list_updated, status)));
// The key here has no underscore, and matching folds only letter case, so "deviceid" does not find
// the decode row "device_id". A second decode row for the same field cannot serve as an alias: two
// rows on one field overlap, and check_map answers with fields_overlap.
constexpr auto device_list_updated_encode_map =
    encode_map<device_list_updated>(string_member("deviceid", DJSON_FIELD(device_list_updated, device_id)),
                                    string_member("status", DJSON_FIELD(device_list_updated, status)));

// Code 6.
constexpr auto version_info_decode_map = decode_map<version_info>( //
    text_row("version", DJSON_FIELD(version_info, version)),       //
    text_row("patch_level", DJSON_FIELD(version_info, patch_level)));
// Text fields have a width limit on this side only: 64 bytes passes, 65 fails the check with
// text_too_wide_to_encode. Widening patch_level beyond that in the record would leave the decode
// map valid and break this one, with the error naming row 1, as rows are counted from 0.
constexpr auto version_info_encode_map = encode_map<version_info>( //
    string_member("version", DJSON_FIELD(version_info, version)),  //
    string_member("patch_level", DJSON_FIELD(version_info, patch_level)));

// Code 7.
constexpr auto device_info_decode_map = decode_map<device_info>( //
    text_row("device_id", DJSON_FIELD(device_info, device_id)),  //
    text_row("name", DJSON_FIELD(device_info, name)),            //
    int_row("traffic_blocked", DJSON_FIELD(device_info, traffic_blocked)));
// Two of the three members are conditional. An empty name is left out, and traffic_blocked appears
// only for 0 or 1, so a record with no name and traffic_blocked at 2 encodes to an object holding
// device_id alone. Absence is not kept on decoding: a missing traffic_blocked is stored as 0, the
// same as an explicit 0.
constexpr auto device_info_encode_map =
    encode_map<device_info>(string_member("device_id", DJSON_FIELD(device_info, device_id)),
                            string_member_omit_if_empty("name", DJSON_FIELD(device_info, name)),
                            number_if_zero_or_one_member("traffic_blocked", DJSON_FIELD(device_info, traffic_blocked)));

// Codes 8 and 13.
constexpr auto device_online_status_decode_map =
    decode_map<device_online_status>(text_row("mac", DJSON_FIELD(device_online_status, device_mac)),
                                     text_row("interface", DJSON_FIELD(device_online_status, interface)),
                                     text_row("ip", DJSON_FIELD(device_online_status, ip)),
                                     text_row("hostname", DJSON_FIELD(device_online_status, hostname)),
                                     int_row("is_online", DJSON_FIELD(device_online_status, is_online)));
// Only exactly 1 counts as online: 2 or -1 goes out as false, whereas the flag of code 4 is true
// for any non-zero value. A received number 2 is stored as 2 and so is encoded as false. The
// interface is a plain text field here, not an array of entries as in code 1.
constexpr auto device_online_status_encode_map =
    encode_map<device_online_status>(string_member("mac", DJSON_FIELD(device_online_status, device_mac)),
                                     string_member("interface", DJSON_FIELD(device_online_status, interface)),
                                     string_member("ip", DJSON_FIELD(device_online_status, ip)),
                                     string_member("hostname", DJSON_FIELD(device_online_status, hostname)),
                                     true_if_one_member("is_online", DJSON_FIELD(device_online_status, is_online)));

// Code 9.
constexpr auto device_list_ondemand_decode_map = decode_map<device_list_ondemand>(
    text_row("did", DJSON_FIELD(device_list_ondemand, device_did)),
    text_row("device_manufacturer", DJSON_FIELD(device_list_ondemand, device_manufacturer)),
    text_row("display_name", DJSON_FIELD(device_list_ondemand, displayname)),
    text_row("device_type", DJSON_FIELD(device_list_ondemand, devicetype)),
    text_row("device_os", DJSON_FIELD(device_list_ondemand, deviceos)),
    text_row("device_os_version", DJSON_FIELD(device_list_ondemand, deviceosversion)),
    int_row("traffic_blocked", DJSON_FIELD(device_list_ondemand, traffic_blocked)),
    entries_row("macs", DJSON_ENTRIES(device_list_ondemand, dev_mac)));
// Row order is output order, so "macs" comes third here although its decode row stands last. The
// same record type is filled by the code 14 map below, which copies 16 bytes of each OS text. A
// text of 16 bytes or more then has no zero in bytes 0 to 15, and the string op reads on into
// bytes 16 to 31, so the caller must have zeroed those before decoding if the record is to be
// encoded here.
constexpr auto device_list_ondemand_encode_map = encode_map<device_list_ondemand>(
    string_member("did", DJSON_FIELD(device_list_ondemand, device_did)),
    string_member("device_manufacturer", DJSON_FIELD(device_list_ondemand, device_manufacturer)),
    entries_member("macs", DJSON_ENTRIES(device_list_ondemand, dev_mac)),
    string_member("display_name", DJSON_FIELD(device_list_ondemand, displayname)),
    string_member("device_type", DJSON_FIELD(device_list_ondemand, devicetype)),
    string_member("device_os", DJSON_FIELD(device_list_ondemand, deviceos)),
    string_member("device_os_version", DJSON_FIELD(device_list_ondemand, deviceosversion)),
    one_if_nonzero_member("traffic_blocked", DJSON_FIELD(device_list_ondemand, traffic_blocked)));

// Code 10.
constexpr auto satellite_remove_info_decode_map = decode_map<satellite_remove_info>( //
    text_row("mac", DJSON_FIELD(satellite_remove_info, mac)));
// The single member is written even when the address is empty, so the object itself is never
// empty. Codes 14 to 16 below have decode maps only.
constexpr auto satellite_remove_info_encode_map = encode_map<satellite_remove_info>( //
    string_member("mac", DJSON_FIELD(satellite_remove_info, mac)));

// Code 14, the list form of device_list_ondemand. It differs from code 9 in
// what peers rely on: a line per MAC entry, and only the first 16 bytes of
// the two OS fields are written (bytes 16..31 keep the caller's contents).
constexpr auto multi_device_list_ondemand_decode_map = decode_map<device_list_ondemand>(
    text_row("did", DJSON_FIELD(device_list_ondemand, device_did)),
    text_row("display_name", DJSON_FIELD(device_list_ondemand, displayname)),
    text_row("device_type", DJSON_FIELD(device_list_ondemand, devicetype)),
    text_row("device_manufacturer", DJSON_FIELD(device_list_ondemand, device_manufacturer)),
    text_row("device_os", DJSON_FIELD(device_list_ondemand, deviceos), 16),
    text_row("device_os_version", DJSON_FIELD(device_list_ondemand, deviceosversion), 16),
    int_row("traffic_blocked", DJSON_FIELD(device_list_ondemand, traffic_blocked)),
    listed_entries_row("macs", DJSON_ENTRIES(device_list_ondemand, dev_mac)));

// Code 15: a list of bare device identifiers; only device_did is written.
constexpr auto multi_only_did_decode_map = decode_map<device_list_ondemand>( //
    element_text_row(DJSON_FIELD(device_list_ondemand, device_did)));

// Code 16. Each text field always ends with a zero.
constexpr auto multi_mac_one_uuid_decode_map = decode_map<device_list_multimac_oneuuid>(
    terminated_text_row("did", DJSON_FIELD(device_list_multimac_oneuuid, device_did)),
    terminated_text_row("display_name", DJSON_FIELD(device_list_multimac_oneuuid, displayname)),
    terminated_text_row("device_type", DJSON_FIELD(device_list_multimac_oneuuid, devicetype)),
    terminated_text_row("device_manufacturer", DJSON_FIELD(device_list_multimac_oneuuid, device_manufacturer)),
    terminated_text_row("device_os", DJSON_FIELD(device_list_multimac_oneuuid, deviceos)),
    terminated_text_row("device_os_version", DJSON_FIELD(device_list_multimac_oneuuid, deviceosversion)),
    int_row("traffic_blocked", DJSON_FIELD(device_list_multimac_oneuuid, traffic_blocked)),
    counted_entries_row("macs", DJSON_ENTRIES(device_list_multimac_oneuuid, dev_mac),
                        DJSON_FIELD(device_list_multimac_oneuuid, macs_mapped_count)));

} // namespace djson::codec
