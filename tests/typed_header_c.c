/* SPDX-License-Identifier: MIT */
/* A C caller with typed data: a const record goes to the encoder and the
 * printed text is taken as char *, with no cast and no warning. Built with
 * -Werror, so a qualifier the header drops fails the build. */
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <stdlib.h>
#include <string.h>

int djson_c_encode_const_record(char *out, size_t size);

static const satellite_remove_info satellite = {"60:38:e0:c4:5a:12"};

/* The compact text of `satellite` encoded into a document, copied into
 * `out`; 0 on success, -1 otherwise. */
int djson_c_encode_const_record(char *out, size_t size)
{
    cJSON *root = cJSON_CreateObject();
    const void *doc;
    char *text;
    char *rendered;
    int status = -1;
    if (root == NULL || cjson_create_json_file(root, CJSON_SATELLITEINFO, &satellite, 1) != 0) {
        cJSON_Delete(root);
        return -1;
    }
    rendered = cJSON_PrintUnformatted(root);
    cJSON_Delete(root);
    doc = rendered != NULL ? parsParseDoc(rendered) : NULL;
    cJSON_free(rendered);
    text = parsDoc2String(doc);
    if (text != NULL && strlen(text) < size) {
        strcpy(out, text);
        status = 0;
    }
    free(text);
    parsDestroy(doc);
    return status;
}
