/* SPDX-License-Identifier: MIT */
/* A program of the library's users, built outside its tree against an
 * installed libdjson: decodes one message, encodes the record again, reads
 * the encoding back through the document API and prints what it got. It
 * includes every installed header and calls cJSON itself too, so its build
 * needs what the package's dependency on libcjson provides. */
#define _POSIX_C_SOURCE 200809L

#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <stdio.h>
#include <string.h>

int main(void)
{
    static const char message[] = "{\"mac\": \"a8:5e:45:12:9c:03\", \"interface\": \"wlan1\", "
                                  "\"ip\": \"192.168.1.57\", \"hostname\": \"kitchen-speaker\", \"is_online\": 1}";
    device_online_status status;
    memset(&status, 0, sizeof status);
    if (cjson_parse_and_fetch(message, CJSON_DEVICE_ONLINE_STATUS, &status) != 0) {
        fputs("consumer: decode failed\n", stderr);
        return 1;
    }
    printf("%.*s online=%d\n", (int)strnlen(status.hostname, sizeof status.hostname), status.hostname,
           (int)status.is_online);

    cJSON *root = cJSON_CreateObject();
    if (root == NULL || cjson_create_json_file(root, CJSON_DEVICE_ONLINE_STATUS, &status, 1) != 0) {
        fputs("consumer: encode failed\n", stderr);
        cJSON_Delete(root);
        return 1;
    }
    char *text = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    if (text == NULL)
        return 1;
    printf("%s\n", text);

    const void *document = parsParseDoc(text);
    cJSON_free(text);
    char hostname[sizeof status.hostname + 1];
    const bool found = parsGetRootString(document, "hostname", hostname, (int)sizeof hostname);
    parsDestroy(document);
    if (!found) {
        fputs("consumer: no hostname in the encoding\n", stderr);
        return 1;
    }
    printf("document: hostname=%s\n", hostname);
    return 0;
}
