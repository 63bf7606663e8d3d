// SPDX-License-Identifier: MIT
// Helpers for the document API tests: owned documents, printed text, key
// paths, and running a callable on the cursor of one array element.
#pragma once

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cstdint>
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

} // namespace djson_test
