/* SPDX-License-Identifier: MIT */
/* Proves the document API header is usable from C11: it compiles here with
 * -std=c11 -pedantic, also together with the codec header (which defines
 * DJSON_API as well), and a C function with C linkage serves as the
 * per-item callback. */
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <stddef.h>

int djson_c11_sum_member(const char *text, const char *tag, int *sum);

static bool add_element(const void *cursor, int index, void *up)
{
    int value;
    (void)index;
    if (!parsGetInt(cursor, NULL, 0, NULL, &value))
        return false;
    *(int *)up += value;
    return true;
}

/* 0 when every element of the member `tag` of `text` is a number, summed
 * into *sum; -1 otherwise. */
int djson_c11_sum_member(const char *text, const char *tag, int *sum)
{
    const parsPerItemFn per_item = add_element;
    const void *doc = parsParseDoc(text);
    bool ok;
    *sum = 0;
    ok = doc != NULL && parsGetType(doc, NULL, 0, tag) == PARS_ARRAY && parsForEach(doc, NULL, 0, tag, per_item, sum);
    parsDestroy(doc);
    return ok ? 0 : -1;
}
