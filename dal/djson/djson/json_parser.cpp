// SPDX-License-Identifier: MIT
// The document API: handle records, the path walk, getters and setters over
// one lookup and one write, and array iteration with a cursor on the stack.

#include "json_parser.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr int32_t document_magic = 0x12345678;
constexpr int32_t cursor_magic = 0x12345671;

// What a handle points to. A document's record is malloc'ed and owns `root`;
// a cursor's lives in parsForEach's frame and `root` is an element of the
// document's tree.
struct parserCtx {
    int32_t magic; // document_magic or cursor_magic; 0 once destroyed
    int32_t err;   // 1 once a write through this handle failed; never cleared
    cJSON *root;
};

parserCtx *toParserCtx(const void *h)
{
    if (h == nullptr)
        return nullptr;
    // Handles are const only to keep the record opaque; every record behind
    // one was made writable by this unit.
    parserCtx *ctx = static_cast<parserCtx *>(const_cast<void *>(h));
    return ctx->magic == document_magic || ctx->magic == cursor_magic ? ctx : nullptr;
}

// The record of a handle that may be used: valid, and not failed.
parserCtx *usable(const void *h)
{
    parserCtx *ctx = toParserCtx(h);
    return ctx != nullptr && ctx->err == 0 ? ctx : nullptr;
}

// An empty object added to `parent` under `key`, or NULL with nothing added.
cJSON *add_object(cJSON *parent, const char *key)
{
    cJSON *object = cJSON_CreateObject();
    if (object != nullptr && !cJSON_AddItemToObject(parent, key, object)) {
        cJSON_Delete(object);
        return nullptr;
    }
    return object;
}

// Walks `pathlen` keys from `root`, then takes the member `tag` when there
// is one. With `create`, a missing key of the path gets an empty object; the
// tagged member is never made. NULL when a step finds nothing.
cJSON *traverse(cJSON *root, const char **path, int pathlen, const char *tag, bool create)
{
    cJSON *node = root;
    for (int index = 0; node != nullptr && index < pathlen; ++index) {
        const char *key = path != nullptr ? path[index] : nullptr;
        cJSON *member = cJSON_GetObjectItem(node, key); // NULL for a NULL key
        if (member == nullptr && create && key != nullptr)
            member = add_object(node, key);
        node = member;
    }
    if (tag != nullptr && node != nullptr)
        return cJSON_GetObjectItem(node, tag);
    return node;
}

// A copy of `key` that cJSON_Delete can release along with its member.
char *copy_key(const char *key)
{
    const size_t size = std::strlen(key) + 1;
    char *copy = static_cast<char *>(cJSON_malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, key, size);
    return copy;
}

// Puts `item` in the place of `old`, a member of `parent`, under `tag`. The
// key is copied first because cJSON_ReplaceItemInObject does not check its
// own copy: out of memory, it would leave a member without a key and report
// success. False with nothing changed when the copy fails.
[[nodiscard]] bool replace_member(cJSON *parent, cJSON *old, cJSON *item, const char *tag)
{
    char *key = copy_key(tag);
    if (key == nullptr)
        return false;
    item->string = key; // a new item has no key yet
    return cJSON_ReplaceItemViaPointer(parent, old, item);
}

// Replaces the member `tag` of `parent` in place, or appends `item` under it.
// Takes `item` over either way: what cannot be placed is released. True when
// the write failed and did nothing (a NULL argument, or out of memory).
[[nodiscard]] bool setitem(cJSON *parent, cJSON *item, const char *tag)
{
    if (parent == nullptr || item == nullptr || tag == nullptr) {
        cJSON_Delete(item);
        return true;
    }
    cJSON *old = cJSON_GetObjectItem(parent, tag);
    const bool placed =
        old != nullptr ? replace_member(parent, old, item, tag) : cJSON_AddItemToObject(parent, tag, item);
    if (!placed)
        cJSON_Delete(item);
    return !placed;
}

using kind_test = cJSON_bool (*)(const cJSON *);

cJSON_bool is_text(const cJSON *node)
{
    return cJSON_IsString(node) && node->valuestring != nullptr;
}

// The getters' one lookup: the node at path/tag of a usable handle, when it
// is of the kind asked for; NULL otherwise.
const cJSON *find_value(const void *h, const char **path, int pathlen, const char *tag, kind_test is_kind)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return nullptr;
    const cJSON *node = traverse(ctx->root, path, pathlen, tag, false);
    return is_kind(node) ? node : nullptr;
}

// The setters' one write. `make_item` runs once the parent exists; a failed
// setitem fails the handle.
template <typename MakeItem>
bool set_member(const void *h, const char **path, int pathlen, const char *tag, MakeItem make_item)
{
    parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return false;
    cJSON *parent = traverse(ctx->root, path, pathlen, nullptr, true);
    if (parent == nullptr)
        return false;
    ctx->err = setitem(parent, make_item(), tag) ? 1 : 0;
    return ctx->err == 0;
}

} // namespace

extern "C" {

DJSON_API const void *parsParseDoc(const char *doc)
{
    cJSON *tree = cJSON_Parse(doc);
    parserCtx *ctx = static_cast<parserCtx *>(std::malloc(sizeof(parserCtx)));
    if (tree == nullptr || ctx == nullptr) {
        std::free(ctx);
        cJSON_Delete(tree);
        return nullptr;
    }
    *ctx = parserCtx{document_magic, 0, tree};
    return ctx;
}

DJSON_API const void *parsNewDoc(void)
{
    return parsParseDoc("{}");
}

DJSON_API void *parsDoc2String(const void *h)
{
    const parserCtx *ctx = usable(h);
    return ctx != nullptr ? cJSON_PrintUnformatted(ctx->root) : nullptr;
}

DJSON_API void parsDestroy(const void *h)
{
    parserCtx *ctx = toParserCtx(h);
    if (ctx == nullptr || ctx->magic != document_magic)
        return;
    ctx->magic = 0;
    cJSON_Delete(ctx->root);
    std::free(ctx);
}

DJSON_API bool parsGetInt(const void *h, const char **path, int pathlen, const char *tag, int *res)
{
    const cJSON *node = find_value(h, path, pathlen, tag, cJSON_IsNumber);
    if (node == nullptr)
        return false;
    *res = node->valueint;
    return true;
}

DJSON_API bool parsGetDouble(const void *h, const char **path, int pathlen, const char *tag, double *resp)
{
    const cJSON *node = find_value(h, path, pathlen, tag, cJSON_IsNumber);
    if (node == nullptr)
        return false;
    *resp = node->valuedouble;
    return true;
}

DJSON_API bool parsGetBool(const void *h, const char **path, int pathlen, const char *tag, bool *res)
{
    const cJSON *node = find_value(h, path, pathlen, tag, cJSON_IsBool);
    if (node == nullptr)
        return false;
    *res = cJSON_IsTrue(node) != 0;
    return true;
}

DJSON_API bool parsGetString(const void *h, const char **path, int pathlen, const char *tag, char *buf, int bufsize)
{
    // A negative size would become a huge snprintf bound.
    if (bufsize < 0)
        return false;
    const cJSON *node = find_value(h, path, pathlen, tag, is_text);
    if (node == nullptr)
        return false;
    const int length = std::snprintf(buf, static_cast<size_t>(bufsize), "%s", node->valuestring);
    return length >= 0 && length < bufsize;
}

DJSON_API bool parsSetDouble(const void *h, const char **path, int pathlen, const char *tag, double v)
{
    return set_member(h, path, pathlen, tag, [v] { return cJSON_CreateNumber(v); });
}

DJSON_API bool parsSetInt(const void *h, const char **path, int pathlen, const char *tag, int v)
{
    return parsSetDouble(h, path, pathlen, tag, static_cast<double>(v));
}

DJSON_API bool parsSetBool(const void *h, const char **path, int pathlen, const char *tag, bool v)
{
    return set_member(h, path, pathlen, tag, [v] { return cJSON_CreateBool(v); });
}

DJSON_API bool parsSetString(const void *h, const char **path, int pathlen, const char *tag, const char *buf)
{
    return set_member(h, path, pathlen, tag, [buf] { return cJSON_CreateString(buf); });
}

DJSON_API bool parsGetRootInt(const void *h, const char *tag, int *resp)
{
    return parsGetInt(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootDouble(const void *h, const char *tag, double *resp)
{
    return parsGetDouble(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootBool(const void *h, const char *tag, bool *resp)
{
    return parsGetBool(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootString(const void *h, const char *tag, char *buff, int buffsize)
{
    return parsGetString(h, nullptr, 0, tag, buff, buffsize);
}

DJSON_API bool parsForEach(const void *h, const char **path, int pathlen, const char *tag, parsPerItemFn peritem,
                           void *up)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr || peritem == nullptr)
        return false;
    cJSON *array = traverse(ctx->root, path, pathlen, tag, false);
    if (!cJSON_IsArray(array))
        return false;
    // Set up once: a write that fails through the cursor fails it for the
    // remaining elements too.
    parserCtx cursor{cursor_magic, 0, nullptr};
    // A setter replaces (and frees) only a member it finds by its key, and
    // otherwise appends; the elements of a parsed array have no keys. So an
    // array whose elements have no keys is walked along the sibling links.
    // One that setters gave keyed members is walked by index from its head:
    // a callback may replace such a member, freeing the node that a walk
    // along the links would step from.
    int count = 0;
    bool keyed = false;
    for (const cJSON *element = array->child; element != nullptr; element = element->next, ++count)
        keyed = keyed || element->string != nullptr;
    cJSON *element = array->child;
    bool ok = true;
    for (int index = 0; ok && index < count; ++index) {
        cursor.root = keyed ? cJSON_GetArrayItem(array, index) : element;
        ok = cursor.root != nullptr && peritem(&cursor, index, up);
        if (!keyed)
            element = element->next; // still in the array: nothing could free it
    }
    return ok;
}

} // extern "C"
