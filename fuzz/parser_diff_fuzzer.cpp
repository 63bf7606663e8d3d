// SPDX-License-Identifier: MIT
// Differential document fuzz target: parsParseDoc against cJSON_Parse on
// the same bytes (up to the first zero byte, as both read a C string).
// Both must accept or both refuse; an accepted text must give cJSON's very
// tree (kinds, valueint, valuedouble bit for bit, keys and strings byte for
// byte, sibling links), print as cJSON prints it in everything but numbers
// and read back into the same values; and every getter, on the root and on
// each member of an object or array root, must give what cJSON's own lookup
// finds there.
#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "parser_support.h"

namespace
{

using djson_fuzz::fail;

int kind_of(const cJSON *node)
{
    if (node == nullptr)
        return PARS_NONE;
    switch (node->type & 0xFF) {
    case cJSON_NULL:
        return PARS_NULL;
    case cJSON_False:
    case cJSON_True:
        return PARS_BOOL;
    case cJSON_Number:
        return PARS_NUMBER;
    case cJSON_String:
        return PARS_STRING;
    case cJSON_Array:
        return PARS_ARRAY;
    case cJSON_Object:
        return PARS_OBJECT;
    }
    return PARS_NONE;
}

std::string owned(char *text)
{
    const std::string out = text != nullptr ? text : "<null>";
    cJSON_free(text);
    return out;
}

// Every getter on `tag` of the root (NULL: the root itself) against
// `node`, what cJSON finds there.
void check_getters(const void *h, const char *tag, const cJSON *node)
{
    if (parsGetType(h, nullptr, 0, tag) != kind_of(node))
        fail("parsGetType differs from the node cJSON finds");
    const int size = cJSON_IsArray(node) || cJSON_IsObject(node) ? cJSON_GetArraySize(node) : -1;
    if (parsGetSize(h, nullptr, 0, tag) != size)
        fail("parsGetSize differs from cJSON_GetArraySize");

    int integer = 0;
    const bool got_int = parsGetInt(h, nullptr, 0, tag, &integer);
    if (got_int != cJSON_IsNumber(node) || (got_int && integer != node->valueint))
        fail("parsGetInt differs from valueint");
    double real = 0;
    const bool got_double = parsGetDouble(h, nullptr, 0, tag, &real);
    if (got_double != cJSON_IsNumber(node) || (got_double && std::memcmp(&real, &node->valuedouble, sizeof real) != 0))
        fail("parsGetDouble differs from valuedouble");
    bool flag = false;
    const bool got_bool = parsGetBool(h, nullptr, 0, tag, &flag);
    if (got_bool != cJSON_IsBool(node) || (got_bool && flag != (cJSON_IsTrue(node) != 0)))
        fail("parsGetBool differs from the literal");
    char text[256];
    const bool got_string = parsGetString(h, nullptr, 0, tag, text, sizeof text);
    const bool fits = cJSON_IsString(node) && std::strlen(node->valuestring) < sizeof text;
    if (got_string != fits || (got_string && std::strcmp(text, node->valuestring) != 0))
        fail("parsGetString differs from valuestring");

    const std::string printed = owned(parsGetText(h, nullptr, 0, tag));
    if (node == nullptr) {
        if (printed != "<null>")
            fail("parsGetText printed a node cJSON does not find");
        return;
    }
    const std::string expected = owned(cJSON_PrintUnformatted(node));
    if (djson_test::mask_numbers(printed) != djson_test::mask_numbers(expected))
        fail("parsGetText differs from cJSON's text in more than numbers");
    cJSON *again = cJSON_Parse(printed.c_str());
    if (again == nullptr || !djson_test::tree_difference(node, again).empty())
        fail("parsGetText does not read back into the same values");
    cJSON_Delete(again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), strnlen(reinterpret_cast<const char *>(data), size));
    const djson_test::doc h = djson_test::parse(text.c_str());
    cJSON *reference = cJSON_Parse(text.c_str());
    if ((h != nullptr) != (reference != nullptr))
        fail(h != nullptr ? "parsParseDoc accepts a text cJSON_Parse refuses"
                          : "parsParseDoc refuses a text cJSON_Parse accepts");
    if (reference == nullptr)
        return 0;
    if (!djson_test::exact_tree_difference(djson_test::tree_of(h.get()), reference).empty())
        fail("parsParseDoc builds another tree than cJSON_Parse");
    if (!djson_test::print_difference(h.get(), reference).empty())
        fail("parsDoc2String differs from cJSON's text in more than numbers");
    check_getters(h.get(), nullptr, reference);
    // Each member by its key, as cJSON's case-folding lookup finds it (the
    // C locale folds ASCII letters only, as the library does everywhere);
    // and a key no member has.
    int members = 0;
    for (const cJSON *member = reference->child; member != nullptr && members < 64; member = member->next, ++members)
        if (member->string != nullptr)
            check_getters(h.get(), member->string, cJSON_GetObjectItem(reference, member->string));
    check_getters(h.get(), "\x01no such key", cJSON_GetObjectItem(reference, "\x01no such key"));
    cJSON_Delete(reference);
    return 0;
}
