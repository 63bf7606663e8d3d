/* SPDX-License-Identifier: MIT */
#define _POSIX_C_SOURCE 200809L /* strnlen under -std=c11 */
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void)
{
    const char *text = "{\"ip\": \"192.168.1.23\", \"mac\": \"3c:22:fb:8a:10:4e\", "
                       "\"display_name\": \"Living room TV\", \"traffic_blocked\": 1}";
    const char *peers = "[{\"mac\": \"a8:5e:45:12:9c:03\", \"is_online\": 1}, "
                        "{\"mac\": \"3c:22:fb:8a:10:4e\", \"is_online\": 0}]";

    /* One record. 0: filled; else DJSON_BAD_CODE (code not 1..16),
     * DJSON_NOT_JSON (text does not parse) or DJSON_NO_RECORD (NULL record). */
    device_discovery rec;
    if (cjson_parse_and_fetch(text, CJSON_DEVICE_DISCOVERY, &rec) != 0)
        return 1;
    /* A text that fills its field has no terminating zero: bound every read. */
    printf("%.*s\n", (int)strnlen(rec.device_displayname, sizeof rec.device_displayname), rec.device_displayname);

    /* A list from a peer: never more than `capacity` records are written; a
     * result above it says the list was cut (decode again into a larger array). */
    device_online_status list[16];
    int n = cjson_parse_and_fetch_n(peers, CJSON_MULTI_DEVICE_ONLINE_STATUS, list, 16);
    if (n < 0 || n > 16)
        return 1;
    for (int i = 0; i < n; i++)
        printf("%.*s online=%d\n", (int)strnlen(list[i].device_mac, sizeof list[i].device_mac), list[i].device_mac,
               (int)list[i].is_online);

    /* A record back into JSON: the members go into the caller's object
     * (DJSON_ENCODE_NO_MEMORY: cJSON ran out of memory). */
    cJSON *root = cJSON_CreateObject();
    if (root == NULL || cjson_create_json_file(root, CJSON_DEVICE_DISCOVERY, &rec, 1) != 0) {
        cJSON_Delete(root);
        return 1;
    }
    char *json = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    if (json == NULL)
        return 1;

    /* A document: read and write by key path. */
    const void *doc = parsParseDoc(json);
    cJSON_free(json);
    const char *path[] = {"meta", "seen"};
    int blocked = 0;
    bool ok = parsGetRootInt(doc, "traffic_blocked", &blocked) /* false for a NULL doc too */
              && parsSetInt(doc, path, 2, "count", 1);         /* makes "meta" and "seen" */
    char *out = parsDoc2String(doc);                           /* the caller frees it */
    int status = ok && out != NULL ? 0 : 1;
    if (status == 0)
        printf("blocked=%d %s\n", blocked, out);
    free(out);
    parsDestroy(doc);
    return status;
}
