// SPDX-License-Identifier: MIT
// Helpers for the document API tests: owned documents, printed text, key
// paths, running a callable on the cursor of one array element, and
// comparing printed text with cJSON's own printer and parser.
#pragma once

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace djson_test
{

struct doc_deleter {
    void operator()(const void *h) const { parsDestroy(h); }
};
using doc = std::unique_ptr<const void, doc_deleter>;

inline doc parse(const char *text)
{
    return doc(parsParseDoc(text));
}

// The compact text of a handle, or "<null>" when parsDoc2String refuses. The
// text is released with cJSON_free, which matches test hooks as well.
inline std::string text_of(const void *h)
{
    void *text = parsDoc2String(h);
    if (text == nullptr)
        return "<null>";
    std::string out = static_cast<const char *>(text);
    cJSON_free(text);
    return out;
}

// A key path as the API takes it; data() is NULL for an empty path.
struct key_path {
    std::vector<const char *> keys;
    key_path(std::initializer_list<const char *> k = {}) : keys(k) {}
    const char **data() { return keys.empty() ? nullptr : keys.data(); }
    int size() const { return static_cast<int>(keys.size()); }
};

// The layout of the library's handle record, for forging records that the
// handle check must refuse (or, with a valid magic, accept).
struct forged_record {
    int32_t magic;
    int32_t err;
    cJSON *root;
    int32_t depth; // containers above root in its document
};

// Runs `body` with the cursor of element `element` of the bare array
// document `h`, inside parsForEach; returns parsForEach's result.
inline bool on_cursor(const void *h, int element, const std::function<void(const void *)> &body)
{
    struct context {
        int element;
        const std::function<void(const void *)> *body;
    } ctx{element, &body};
    return parsForEach(
        h, nullptr, 0, nullptr,
        [](const void *cursor, int index, void *up) {
            auto *c = static_cast<context *>(up);
            if (index == c->element)
                (*c->body)(cursor);
            return true;
        },
        &ctx);
}

// `text` with every number outside strings replaced by '#', so that two
// compact texts can be compared in everything but their numbers.
inline std::string mask_numbers(const std::string &text)
{
    std::string out;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
            out += c;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            while (i + 1 < text.size() && std::strchr("0123456789+-.eE", text[i + 1]) != nullptr)
                ++i;
            out += '#';
        } else {
            out += c;
        }
    }
    return out;
}

// Empty when `again` (a printed text parsed again) holds exactly what
// `original` holds: the same kinds, keys, strings and order, and every
// number the same double, bit for bit (-0 included). A number that is not
// finite has no JSON form and must come back as null. Otherwise, where
// they first differ.
inline std::string tree_difference(const cJSON *original, const cJSON *again, const std::string &where = "$")
{
    if (original == nullptr || again == nullptr)
        return original == again ? "" : where + ": missing";
    if (cJSON_IsNumber(original) && !std::isfinite(original->valuedouble))
        return cJSON_IsNull(again) ? "" : where + ": a number that is not finite did not come back as null";
    if ((original->type & 0xFF) != (again->type & 0xFF))
        return where + ": another kind";
    if (cJSON_IsNumber(original)) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, &original->valuedouble, sizeof a);
        std::memcpy(&b, &again->valuedouble, sizeof b);
        return a == b ? "" : where + ": another double";
    }
    if (cJSON_IsString(original))
        return std::strcmp(original->valuestring, again->valuestring) == 0 ? "" : where + ": another string";
    const cJSON *a = original->child;
    const cJSON *b = again->child;
    for (int index = 0; a != nullptr || b != nullptr; ++index, a = a->next, b = b->next) {
        const std::string at = where + "[" + std::to_string(index) + "]";
        if (a == nullptr || b == nullptr)
            return at + ": another number of members";
        if (cJSON_IsObject(original) && std::strcmp(a->string, b->string) != 0)
            return at + ": another key";
        const std::string difference = tree_difference(a, b, at);
        if (!difference.empty())
            return difference;
    }
    return "";
}

// Empty when the document `h` prints as cJSON prints `tree` (a parse of the
// same text) in everything but numbers, and its text parses again into
// exactly the values of `tree`; otherwise what differs.
inline std::string print_difference(const void *h, const cJSON *tree)
{
    char *reference = cJSON_PrintUnformatted(tree);
    const std::string expected = reference != nullptr ? reference : "<null>";
    cJSON_free(reference);
    const std::string printed = text_of(h);
    if (mask_numbers(printed) != mask_numbers(expected))
        return "printed " + printed + ", cJSON prints " + expected;
    cJSON *again = cJSON_Parse(printed.c_str());
    std::string difference = tree_difference(tree, again);
    cJSON_Delete(again);
    return difference.empty() ? "" : printed + ": " + difference;
}

// The tree behind a document or cursor handle, read through the record's
// layout.
inline const cJSON *tree_of(const void *h)
{
    return static_cast<const forged_record *>(h)->root;
}

// Empty when `ours` is exactly the tree `theirs` (cJSON_Parse's of the same
// text): every node's type word (but for the flags of a key and a string
// kept in their node's block), valueint, valuedouble bit for bit, string and
// key bytes, and the sibling links cJSON keeps (next, prev, the first
// member's prev on the last one). Otherwise where they first differ. Walks
// without recursion, so the deepest documents compare on any stack.
inline std::string exact_tree_difference(const cJSON *ours, const cJSON *theirs)
{
    struct pair {
        const cJSON *a;
        const cJSON *b;
    };
    std::vector<pair> pending{{ours, theirs}};
    const auto same_text = [](const char *x, const char *y) {
        return x == nullptr || y == nullptr ? x == y : std::strcmp(x, y) == 0;
    };
    while (!pending.empty()) {
        const pair p = pending.back();
        pending.pop_back();
        const cJSON *a = p.a;
        const cJSON *b = p.b;
        if (a == nullptr || b == nullptr) {
            if (a != b)
                return "a node one tree has and the other has not";
            continue;
        }
        const std::string at = std::string(" at key ") + (b->string != nullptr ? b->string : "(none)");
        // The whole type word but the flags that say a key, or a string's
        // text, lives in its node's block (the library's reader puts them
        // there; cJSON does not).
        const auto owned = [](const cJSON *node) {
            const int kind = node->type & ~cJSON_StringIsConst;
            return (kind & 0xFF) == cJSON_String ? kind & ~cJSON_IsReference : kind;
        };
        const int a_type = owned(a);
        const int b_type = owned(b);
        if (a_type != b_type)
            return "type " + std::to_string(a_type) + ", cJSON " + std::to_string(b_type) + at;
        if (a->valueint != b->valueint)
            return "valueint " + std::to_string(a->valueint) + ", cJSON " + std::to_string(b->valueint) + at;
        if (std::memcmp(&a->valuedouble, &b->valuedouble, sizeof(double)) != 0)
            return "valuedouble " + std::to_string(a->valuedouble) + ", cJSON " + std::to_string(b->valuedouble) + at;
        if (!same_text(a->valuestring, b->valuestring))
            return "another string" + at;
        if (!same_text(a->string, b->string))
            return "another key" + at;
        if ((a->child == nullptr) != (b->child == nullptr))
            return "members on one side only" + at;
        if (a->child == nullptr)
            continue;
        const cJSON *x = a->child;
        const cJSON *y = b->child;
        const cJSON *last = nullptr;
        for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
            if (x != a->child && x->prev != last)
                return "a member's prev is not the member before it" + at;
            last = x;
            pending.push_back({x, y});
        }
        if (x != nullptr || y != nullptr)
            return "another number of members" + at;
        if (a->child->prev != last)
            return "the first member's prev is not the last member" + at;
    }
    return "";
}

} // namespace djson_test
