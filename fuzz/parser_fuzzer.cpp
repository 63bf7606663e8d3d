// SPDX-License-Identifier: MIT
// Document API fuzz target. The input is a document text, a zero byte, and
// a small script of operations (getters, setters, values set from JSON
// text, deletions, printing, iteration with nested iterations) over key
// paths drawn from the document's own keys. Inside a per-item callback each
// operation goes through that callback's cursor or through the document
// handle, and any write may aim at the walked array or a node above it:
// the library must refuse what would release a node a walk stands on (the
// sanitizers see any use of a released node), and a parsDestroy of the
// document meanwhile.
//
// Checked on the way: every printed text parses again and prints the same;
// a number written reads back from the printed text as the same double; no
// NaN or infinity is ever accepted.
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
    // A double of any bit pattern (NaN and infinities included), or a small
    // fraction.
    double number()
    {
        if (next() % 2 == 0)
            return next() / 3.0;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | next();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    std::vector<std::string> keys_;
};

// The handle an operation goes through, with the number of arrays and
// objects above its root in the document.
struct place {
    const void *handle;
    int depth;
};

struct session {
    script *ops;
    const void *document;
};

struct iteration {
    session *s;
    int element_depth;
    int depth; // nesting of walks
    int steps;
};

int steps_of(int pathlen, const char *tag)
{
    return (pathlen > 0 ? pathlen : 0) + (tag != nullptr ? 1 : 0);
}

std::string print(const void *handle)
{
    void *text = parsDoc2String(handle);
    std::string out = text != nullptr ? static_cast<const char *>(text) : "";
    std::free(text);
    return out;
}

// A printed text parses again into a document that prints the same.
void check_reprint(const std::string &text)
{
    if (text.empty())
        return;
    const void *again = parsParseDoc(text.c_str());
    if (again == nullptr)
        djson_fuzz::fail("a printed document does not parse again");
    if (print(again) != text)
        djson_fuzz::fail("a printed document prints otherwise once parsed again");
    parsDestroy(again);
}

// A number just written reads back from the printed text as the same
// double, wherever the keys of its path survive printing (not in arrays).
void check_number(const void *handle, const char **path, int length, const char *tag, double value)
{
    const std::string text = print(handle);
    const void *again = parsParseDoc(text.c_str());
    double back = 0;
    if (again != nullptr && parsGetDouble(again, path, length, tag, &back) &&
        std::memcmp(&back, &value, sizeof back) != 0)
        djson_fuzz::fail("a number written reads back from the printed text as another double");
    parsDestroy(again);
}

void run(session &s, place here, int depth, int steps, bool in_callback);

bool per_item(const void *cursor, int, void *up)
{
    auto *it = static_cast<iteration *>(up);
    parsDestroy(cursor);          // no effect on a cursor
    parsDestroy(it->s->document); // nor on a document being walked
    run(*it->s, place{cursor, it->element_depth}, it->depth, it->steps, true);
    return (it->s->ops->next() % 8) != 0;
}

void run(session &s, place here, int depth, int steps, bool in_callback)
{
    script &ops = *s.ops;
    for (int step = 0; step < steps && !ops.done(); ++step) {
        const char *path[4];
        const int op = ops.next() % 13;
        const bool through_document = in_callback && ops.next() % 3 == 0;
        const place at = through_document ? place{s.document, 0} : here;
        const int length = ops.path(path);
        const char *tag = ops.key();
        int i = 0;
        double d = 0;
        bool b = false;
        char text[32];
        switch (op) {
        case 0:
            parsGetInt(at.handle, path, length, tag, &i);
            break;
        case 1:
            parsGetDouble(at.handle, path, length, tag, &d);
            break;
        case 2:
            parsGetBool(at.handle, path, length, tag, &b);
            break;
        case 3: {
            const int size = static_cast<int>(ops.next() % 34) - 1; // -1..32
            if (parsGetString(at.handle, path, length, tag, text, size) && std::strlen(text) >= sizeof text)
                djson_fuzz::fail("string getter overran its buffer");
            break;
        }
        case 4:
            parsSetInt(at.handle, path, length, tag, static_cast<int>(ops.next()) - 128);
            break;
        case 5: {
            const double value = ops.number();
            const bool set = parsSetDouble(at.handle, path, length, tag, value);
            if (set && !__builtin_isfinite(value))
                djson_fuzz::fail("a number without a JSON form was accepted");
            if (set)
                check_number(at.handle, path, length, tag, value);
            break;
        }
        case 6:
            parsSetBool(at.handle, path, length, tag, ops.next() % 2 == 1);
            break;
        case 7: {
            const char *value = ops.key();
            parsSetString(at.handle, path, length, tag, value != nullptr ? value : "");
            break;
        }
        case 8:
            if (depth < 3) {
                const int array_depth = at.depth + steps_of(length, tag);
                iteration it{&s, array_depth + 1, depth + 1, static_cast<int>(ops.next() % 4)};
                parsForEach(at.handle, path, length, tag, per_item, &it);
            }
            break;
        case 9: {
            // A value that is a key of the document, or a small container.
            static const char *const values[] = {"[]",   "{}", "null", "[1,{\"a\":[true]}]", "{\"b\":{\"a\":2}}",
                                                 "\"s\""};
            const uint8_t pick = ops.next();
            const char *value = pick < 6 ? values[pick] : ops.key();
            parsSetText(at.handle, path, length, tag, value);
            break;
        }
        case 10:
            parsDelete(at.handle, path, length, tag);
            break;
        case 11: {
            const int kind = parsGetType(at.handle, path, length, tag);
            const int size = parsGetSize(at.handle, path, length, tag);
            if ((size >= 0) != (kind == PARS_ARRAY || kind == PARS_OBJECT))
                djson_fuzz::fail("parsGetSize disagrees with parsGetType");
            break;
        }
        case 12: {
            char *node = parsGetText(at.handle, path, length, tag);
            if (node != nullptr)
                check_reprint(node);
            std::free(node);
            break;
        }
        default:
            check_reprint(print(at.handle));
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
    session s{&ops, handle};
    run(s, place{handle, 0}, 0, 64, false);
    check_reprint(print(handle));
    parsDestroy(handle);
    return 0;
}
