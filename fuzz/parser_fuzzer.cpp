// SPDX-License-Identifier: MIT
// Document API fuzz target. The input is a document text, a zero byte, and
// a small script of operations (getters, setters, printing, iteration with
// nested iterations) over key paths drawn from the document's own keys.
// Inside a per-item callback only that callback's cursor is used, as the
// API requires of its callers.
#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace
{

class script
{
  public:
    script(const uint8_t *data, size_t size, std::vector<std::string> keys)
        : data_(data), size_(size), keys_(std::move(keys))
    {
    }
    bool done() const { return pos_ >= size_; }
    uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    const char *key()
    {
        const uint8_t pick = next();
        if (pick == 255)
            return nullptr;
        return keys_[pick % keys_.size()].c_str();
    }
    // Fills `path` and returns a length in -1..3 (a negative one walks no key).
    int path(const char **path)
    {
        const int length = static_cast<int>(next() % 5) - 1;
        for (int i = 0; i < length; ++i) {
            path[i] = key();
            if (path[i] == nullptr)
                path[i] = "k";
        }
        return length;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    std::vector<std::string> keys_;
};

struct iteration {
    script *ops;
    int depth;
    int steps;
};

void run(const void *handle, script &ops, int depth, int steps);

bool per_item(const void *cursor, int, void *up)
{
    auto *it = static_cast<iteration *>(up);
    parsDestroy(cursor); // no effect on a cursor
    run(cursor, *it->ops, it->depth, it->steps);
    return (it->ops->next() % 8) != 0;
}

void run(const void *handle, script &ops, int depth, int steps)
{
    for (int step = 0; step < steps && !ops.done(); ++step) {
        const char *path[4];
        const int op = ops.next() % 10;
        const int length = ops.path(path);
        const char *tag = ops.key();
        int i = 0;
        double d = 0;
        bool b = false;
        char text[32];
        switch (op) {
        case 0:
            parsGetInt(handle, path, length, tag, &i);
            break;
        case 1:
            parsGetDouble(handle, path, length, tag, &d);
            break;
        case 2:
            parsGetBool(handle, path, length, tag, &b);
            break;
        case 3: {
            const int size = static_cast<int>(ops.next() % 34) - 1; // -1..32
            if (parsGetString(handle, path, length, tag, text, size) && std::strlen(text) >= sizeof text)
                djson_fuzz::fail("string getter overran its buffer");
            break;
        }
        case 4:
            parsSetInt(handle, path, length, tag, static_cast<int>(ops.next()) - 128);
            break;
        case 5:
            parsSetDouble(handle, path, length, tag, ops.next() / 3.0);
            break;
        case 6:
            parsSetBool(handle, path, length, tag, ops.next() % 2 == 1);
            break;
        case 7: {
            const char *value = ops.key();
            parsSetString(handle, path, length, tag, value != nullptr ? value : "");
            break;
        }
        case 8:
            if (depth < 3) {
                iteration it{&ops, depth + 1, static_cast<int>(ops.next() % 4)};
                parsForEach(handle, path, length, tag, per_item, &it);
            }
            break;
        default:
            std::free(parsDoc2String(handle));
            break;
        }
    }
}

void collect_keys(const cJSON *node, std::vector<std::string> &keys)
{
    for (const cJSON *child = node != nullptr ? node->child : nullptr; child != nullptr && keys.size() < 64;
         child = child->next) {
        if (child->string != nullptr)
            keys.emplace_back(child->string);
        collect_keys(child, keys);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *end = static_cast<const uint8_t *>(std::memchr(data, 0, size));
    const size_t doc_size = end != nullptr ? static_cast<size_t>(end - data) : size;
    const std::string doc(reinterpret_cast<const char *>(data), doc_size);
    const void *handle = parsParseDoc(doc.c_str());
    if (handle == nullptr)
        return 0;

    std::vector<std::string> keys = {"a", "b", ""};
    cJSON *tree = cJSON_Parse(doc.c_str());
    collect_keys(tree, keys);
    cJSON_Delete(tree);

    const size_t script_at = end != nullptr ? doc_size + 1 : size;
    script ops(data + script_at, size - script_at, keys);
    run(handle, ops, 0, 64);
    std::free(parsDoc2String(handle));
    parsDestroy(handle);
    return 0;
}
