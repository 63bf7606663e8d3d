// SPDX-License-Identifier: MIT
// Helpers for encoder tests: render what an encode adds, own trees.
#pragma once

#include <djson/cjsonapi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace djson_test
{

struct tree_deleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using tree = std::unique_ptr<cJSON, tree_deleter>;

inline std::string render(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    std::string out = text != nullptr ? text : "<print failed>";
    std::free(text);
    return out;
}

// Encodes into a new empty object (count 1 or less) or array (count 2 or
// more) and returns the rendered tree.
inline std::string encode_text(unsigned int code, const void *records, int count, int *status = nullptr)
{
    tree root(count >= 2 ? cJSON_CreateArray() : cJSON_CreateObject());
    const int result = cjson_create_json_file(root.get(), code, const_cast<void *>(records), count);
    if (status != nullptr)
        *status = result;
    return render(root.get());
}

} // namespace djson_test
