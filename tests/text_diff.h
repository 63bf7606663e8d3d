// SPDX-License-Identifier: MIT
// cjson_encode_text against the tree path it replaces (a new object, or an
// array for two records or more, filled by cjson_create_json_file and
// printed with cJSON_PrintUnformatted), at every buffer size that matters.
// Shared by the tests and the differential fuzz target.
#pragma once

#include <djson/cjsonapi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace djson_test
{

// The tree path's text, or "" when cJSON could not build or print it.
inline std::string tree_path_text(unsigned int code, const void *records, int count)
{
    cJSON *root = count >= 2 ? cJSON_CreateArray() : cJSON_CreateObject();
    std::string text;
    if (root != nullptr && cjson_create_json_file(root, code, records, count) == 0) {
        char *printed = cJSON_PrintUnformatted(root);
        if (printed != nullptr)
            text = printed;
        cJSON_free(printed);
    }
    cJSON_Delete(root);
    return text;
}

// What differs between the two paths for `count` records of `code` at
// `records` ("" when nothing does): the text byte for byte, the length at
// size 0, the refusal at size = length (nothing written), the text and its
// zero byte at length + 1 and in a buffer far larger than the text, no byte
// written past the text's zero, and the records left as they were.
// `record_bytes` is how many bytes the records span.
inline std::string text_mismatch(unsigned int code, const void *records, int count, size_t record_bytes)
{
    const std::vector<unsigned char> before(static_cast<const unsigned char *>(records),
                                            static_cast<const unsigned char *>(records) + record_bytes);
    const std::string expected = tree_path_text(code, records, count);
    if (expected.empty())
        return "the tree path gave no text";

    constexpr char fill = 0x5A;
    size_t length = 12345;
    if (cjson_encode_text(code, records, count, nullptr, 0, &length) != DJSON_TOO_SMALL)
        return "size 0 does not give DJSON_TOO_SMALL";
    if (length != expected.size())
        return "size 0 measures " + std::to_string(length) + " bytes, the tree path prints " +
               std::to_string(expected.size());

    // Room for the longest text any records of this size could give, so
    // that the encoder's one-walk path is taken.
    const size_t large = 8 * record_bytes + 4096;
    for (const size_t size : {expected.size(), expected.size() + 1, large}) {
        std::string buffer(size + 16, fill);
        length = 0;
        const int status = cjson_encode_text(code, records, count, buffer.data(), size, &length);
        const std::string at = " at size " + std::to_string(size);
        if (length != expected.size())
            return "length " + std::to_string(length) + at;
        if (size == expected.size()) {
            if (status != DJSON_TOO_SMALL)
                return "status " + std::to_string(status) + at;
            if (buffer.find_first_not_of(fill) != std::string::npos)
                return "a refused call wrote to the buffer" + at;
            continue;
        }
        if (status != 0)
            return "status " + std::to_string(status) + at;
        if (buffer.compare(0, length, expected) != 0)
            return "text" + at + ":\n  text: " + buffer.substr(0, length) + "\n  tree: " + expected;
        if (buffer[length] != '\0')
            return "no zero byte after the text" + at;
        if (buffer.find_first_not_of(fill, length + 1) != std::string::npos)
            return "a byte past the text's zero was written" + at;
    }
    if (std::memcmp(before.data(), records, record_bytes) != 0)
        return "the records changed";
    return "";
}

} // namespace djson_test
