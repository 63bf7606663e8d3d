/* SPDX-License-Identifier: MIT */
#define _POSIX_C_SOURCE 200809L /* fileno, fsync under -std=c11 */
#include <djson/json_parser.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The whole file, or NULL; `size` receives its length. */
static char *read_file(const char *path, size_t *size)
{
    FILE *in = fopen(path, "rb");
    char *text = NULL;
    *size = 0;
    for (size_t room = 0; in != NULL;) {
        if (*size == room) {
            char *grown = realloc(text, room = room * 2 + 4096);
            if (grown == NULL)
                break;
            text = grown;
        }
        const size_t got = fread(text + *size, 1, room - *size, in);
        *size += got;
        if (got == 0) {
            fclose(in);
            return text;
        }
    }
    if (in != NULL)
        fclose(in);
    free(text);
    return NULL;
}

/* Writes `text` beside `path` and renames it over it, so that the config is
 * never lost or half-written. */
static int write_back(const char *path, const char *text)
{
    char beside[4096];
    if (snprintf(beside, sizeof beside, "%s.new", path) >= (int)sizeof beside)
        return -1;
    FILE *out = fopen(beside, "wb");
    if (out == NULL)
        return -1;
    const int written = fputs(text, out) >= 0 && fputc('\n', out) != EOF && fflush(out) == 0 && fsync(fileno(out)) == 0;
    if (fclose(out) != 0 || !written || rename(beside, path) != 0) {
        remove(beside);
        return -1;
    }
    return 0;
}

/* Turns the second radio off, sets every radio's channel width, adds a guest
 * network and drops the old "legacy" block, then writes the config back
 * indented by two spaces. */
int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: config_edit CONFIG\n");
        return 2;
    }
    size_t size = 0;
    char *text = read_file(argv[1], &size);
    if (text == NULL) {
        fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 2;
    }
    size_t stop = 0;
    const void *doc = parsParseDocLen(text, size, &stop);
    if (doc == NULL) { /* stop: where the text broke; as line and column */
        size_t line = 1, column = 1;
        for (size_t i = 0; i < stop; i++, column++)
            if (text[i] == '\n')
                line++, column = 0;
        fprintf(stderr, "%s:%zu:%zu: not JSON\n", argv[1], line, column);
        free(text);
        return 1;
    }
    free(text);

    int radios = parsGetSizeAt(doc, "/wifi/radios"); /* -1: no such array */
    bool ok = radios >= 2 && parsSetTextAt(doc, "/wifi/radios/1/enabled", "false");
    for (int i = 0; ok && i < radios; i++) {
        char pointer[64];
        snprintf(pointer, sizeof pointer, "/wifi/radios/%d/width", i);
        ok = parsSetTextAt(doc, pointer, i == 0 ? "40" : "80");
    }
    ok = ok && parsSetTextAt(doc, "/wifi/networks/-", "{\"ssid\": \"guests\", \"isolated\": true}");
    if (parsGetTypeAt(doc, "/legacy") != PARS_NONE)
        ok = ok && parsDeleteAt(doc, "/legacy");
    char *edited = ok ? parsDoc2StringIndent(doc, 2) : NULL; /* the caller frees it */
    parsDestroy(doc);
    int status = edited != NULL && write_back(argv[1], edited) == 0 ? 0 : 1;
    if (status != 0)
        fprintf(stderr, "%s: not edited\n", argv[1]);
    free(edited);
    return status;
}
