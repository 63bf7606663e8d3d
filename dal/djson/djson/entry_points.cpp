// SPDX-License-Identifier: MIT
// The codec's exported entry points: checks and statuses, then the engines.
#include "cjsonapi.h"
#include "codec_engines.h"

#include <cstdint>
#include <cstdio>

namespace
{

using djson::codec::code_entry;
using djson::codec::record_sink;

void print_illegal_code(unsigned int cjson_id)
{
    std::printf("Illegal: Structure ID : %d is passed to function\n", static_cast<int>(cjson_id));
}

// The table's entry for a code the decoder takes, or nullptr; the entry
// points that always printed the refused-code line (`legacy_lines`) print
// it for a code it does not take.
const code_entry *decoded_or_refused(unsigned int cjson_id, bool legacy_lines)
{
    const code_entry *code = djson::codec::find_entry(cjson_id);
    if (code == nullptr && legacy_lines)
        print_illegal_code(cjson_id);
    return code;
}

const code_entry *encoded_code(unsigned int cjson_id)
{
    const code_entry *code = djson::codec::find_entry(cjson_id);
    return code != nullptr && code->encode.count != 0 ? code : nullptr;
}

// The decoder's contract writes one record per element with no bound: no
// list counts more elements than an int holds.
constexpr int unbounded = INT32_MAX;

// The checks the three array-filling entry points share, in their order.
int fetch(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr, int capacity, size_t *stop,
          bool legacy_lines)
{
    const code_entry *code = decoded_or_refused(cjson_id, legacy_lines);
    if (code == nullptr)
        return DJSON_BAD_CODE;
    if (struct_ptr == nullptr || capacity < 0 || (capacity == 0 && code->form == djson::codec::code_form::one_record))
        return DJSON_NO_RECORD;
    const record_sink sink{static_cast<unsigned char *>(struct_ptr), static_cast<size_t>(capacity), nullptr, nullptr,
                           legacy_lines};
    return djson::codec::decode(text, length, *code, sink, stop);
}

} // namespace

extern "C" {

DJSON_API int cjson_parse_and_fetch(const char *buff, unsigned int cjson_id, void *struct_ptr)
{
    return fetch(buff, SIZE_MAX, cjson_id, struct_ptr, unbounded, nullptr, true);
}

DJSON_API int cjson_parse_and_fetch_n(const char *buff, unsigned int cjson_id, void *struct_ptr, int capacity)
{
    return fetch(buff, SIZE_MAX, cjson_id, struct_ptr, capacity, nullptr, true);
}

DJSON_API int cjson_parse_and_fetch_len(const char *text, size_t length, unsigned int cjson_id, void *struct_ptr,
                                        int capacity, size_t *stop)
{
    return fetch(text, length, cjson_id, struct_ptr, capacity, stop, false);
}

DJSON_API int cjson_parse_and_fetch_each(const char *text, size_t length, unsigned int cjson_id, void *record,
                                         bool (*each)(void *record, int index, void *user), void *user, size_t *stop)
{
    const code_entry *code = decoded_or_refused(cjson_id, false);
    if (code == nullptr)
        return DJSON_BAD_CODE;
    if (record == nullptr || each == nullptr)
        return DJSON_NO_RECORD;
    const record_sink sink{static_cast<unsigned char *>(record), 1, each, user, false};
    return djson::codec::decode(text, length, *code, sink, stop);
}

DJSON_API int cjson_create_json_file(cJSON *root, unsigned int cjson_id, const void *struct_ptr, int total_instances)
{
    if (struct_ptr == nullptr)
        return DJSON_ENCODE_BAD_ARGUMENT;
    const code_entry *code = encoded_code(cjson_id);
    if (code == nullptr) {
        print_illegal_code(cjson_id);
        return 0;
    }
    if (root == nullptr)
        return DJSON_ENCODE_BAD_ARGUMENT;
    return djson::codec::encode(root, *code, static_cast<const unsigned char *>(struct_ptr), total_instances);
}

DJSON_API int cjson_encode_text(unsigned int cjson_id, const void *struct_ptr, int total_instances, char *buf,
                                size_t size, size_t *length)
{
    const code_entry *code = encoded_code(cjson_id);
    if (code == nullptr || struct_ptr == nullptr || length == nullptr || (buf == nullptr && size != 0)) {
        if (length != nullptr)
            *length = 0;
        return DJSON_ENCODE_BAD_ARGUMENT;
    }
    return djson::codec::encode_text(*code, static_cast<const unsigned char *>(struct_ptr), total_instances, buf, size,
                                     length);
}

} // extern "C"
