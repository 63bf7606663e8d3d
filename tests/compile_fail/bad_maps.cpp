// SPDX-License-Identifier: MIT
// Key maps that break one rule each, chosen by DJSON_BAD_MAP (1 and up);
// every one of them must fail to compile, naming the rule it breaks. Map 0
// is sound and must compile, so that a broken set-up is not taken for a
// refused map.
#include <djson/code_table.h>

namespace djson::codec
{

#if DJSON_BAD_MAP == 0                                    // the control: a sound map compiles
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("version", DJSON_FIELD(version_info, version)),
    text_row("patch_level", DJSON_FIELD(version_info, patch_level), 16));
#elif DJSON_BAD_MAP == 1 // a copy width wider than its field, in row 1
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("patch_level", DJSON_FIELD(version_info, patch_level)),
    text_row("version", DJSON_FIELD(version_info, version), 17));
#elif DJSON_BAD_MAP == 2 // two rows on one field
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("version", DJSON_FIELD(version_info, version)), text_row("release", DJSON_FIELD(version_info, version)));
#elif DJSON_BAD_MAP == 3 // keys that match each other
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("version", DJSON_FIELD(version_info, version)),
    text_row("version", DJSON_FIELD(version_info, patch_level)));
#elif DJSON_BAD_MAP == 4 // a key not in lowercase
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("Version", DJSON_FIELD(version_info, version)));
#elif DJSON_BAD_MAP == 5 // a stored count past the record's end, in a row made by hand
constexpr auto bad_decode_map = decode_map<device_list_multimac_oneuuid>( //
    make_decode_row<device_list_multimac_oneuuid>(
        "macs", decode_op::entries_counted, offsetof(device_list_multimac_oneuuid, dev_mac),
        sizeof(device_list_multimac_oneuuid::dev_mac), 0, entry_kind::mac_entry, sizeof(device_list_multimac_oneuuid)));
#elif DJSON_BAD_MAP == 6 // a row of another record's field
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("mac", DJSON_FIELD(satellite_remove_info, mac)));
#elif DJSON_BAD_MAP == 7 // a map paired with another record
constexpr auto bad_decode_map = router_information_decode_map;
constexpr code_def bad_row =
    code_row<satellite_remove_info, bad_decode_map>(CJSON_SATELLITEINFO, "CJSON_SATELLITEINFO", code_form::one_record);
#elif DJSON_BAD_MAP == 8 // a member the record does not have
constexpr auto bad_decode_map = decode_map<version_info>( //
    text_row("version", DJSON_FIELD(version_info, versoin)));
#else
#error "DJSON_BAD_MAP selects the broken map"
#endif

#if DJSON_BAD_MAP != 7
constexpr code_def bad_row = code_row<decltype(bad_decode_map)::record, bad_decode_map>(
    CJSON_VERSIONINFO, "CJSON_VERSIONINFO", code_form::one_record);
#endif

} // namespace djson::codec
