/* SPDX-License-Identifier: MIT */
/* Proves the public header is usable from C11: it compiles here with
 * -std=c11 -pedantic, its layout assertions hold in C, and a C caller links
 * and calls the codec. */
#include <djson/cjsonapi.h>

#include <string.h>

int djson_c11_decode_satellite(char *mac_out, size_t size);

_Static_assert(sizeof(cjson_structure_code) == 4, "enum is 4 bytes in C");
_Static_assert(offsetof(device_discovery, device_ip) == 178, "C layout");
_Static_assert(offsetof(device_discovery, device_os_version) == 210, "C layout");
_Static_assert(offsetof(device_online_status, hostname) == 66, "C layout");
_Static_assert(offsetof(device_list_ondemand, dev_mac) + 10 * sizeof(device_mac_info) == 436, "C layout");
_Static_assert(offsetof(router_information, interface) + 6 * sizeof(interface_info) == 176, "C layout");
_Static_assert(offsetof(device_list_multimac_oneuuid, deviceosversion) == 8901, "C layout");
_Static_assert(CJSON_LAST_TAG == 17 && CJSON_ROUTER_INFORMATION == 1, "C enum values");

int djson_c11_decode_satellite(char *mac_out, size_t size)
{
    satellite_remove_info rec;
    int status = cjson_parse_and_fetch("{\"mac\":\"60:38:e0:c4:5a:12\"}", CJSON_SATELLITEINFO, &rec);
    if (status == 0 && size > sizeof rec.mac) {
        memcpy(mac_out, rec.mac, sizeof rec.mac);
        mac_out[sizeof rec.mac] = '\0';
    }
    return status;
}

/* The version as a C caller reads it. */
const char *djson_c11_version(void);

const char *djson_c11_version(void)
{
    return djson_version();
}

/* The statuses are part of the ABI: their numbers never change. */
_Static_assert(DJSON_BAD_CODE == -2 && DJSON_NOT_JSON == -3 && DJSON_NO_RECORD == -4 && DJSON_INCOMPLETE == -5,
               "decoder statuses");
_Static_assert(DJSON_ENCODE_BAD_ARGUMENT == -2 && DJSON_ENCODE_NO_MEMORY == -3 && DJSON_TOO_SMALL == -6,
               "encoder statuses");
