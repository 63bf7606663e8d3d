// SPDX-License-Identifier: MIT
// Decoder fuzz target. The first input byte picks the structure code (every
// code and some outside) and the entry point, the second a capacity; the rest is
// the message text. Records sit in an exactly sized heap block followed by
// guard bytes, so any write past the caller's records is caught.
#include <djson/cjsonapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "djson/code_table.h"
#include "fuzz_support.h"

namespace
{

constexpr size_t guard = 32;

void check_guard(const std::vector<uint8_t> &block, size_t used)
{
    for (size_t i = used; i < block.size(); ++i)
        if (block[i] != 0xA5)
            djson_fuzz::fail("decoder wrote past the caller's records");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    djson_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    constexpr unsigned int codes_picked = CJSON_LAST_TAG + 3; // 0 and CJSON_LAST_TAG on are refused
    const unsigned int code = data[0] % codes_picked;
    const bool bounded = (data[0] / codes_picked) % 2 == 1;
    const int capacity = static_cast<int>(data[1] % 8); // 0..7 records
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    const djson::codec::code_def *info = djson::codec::find_code(code);
    const size_t record_size = info != nullptr ? info->record_size : 64;

    size_t records = 1;
    if (bounded) {
        records = static_cast<size_t>(capacity);
    } else if (info != nullptr && info->list()) {
        // The plain entry's precondition: as many records as elements.
        cJSON *tree = cJSON_Parse(text.c_str());
        records = static_cast<size_t>(cJSON_GetArraySize(tree));
        cJSON_Delete(tree);
    }
    std::vector<uint8_t> block(records * record_size + guard, 0xA5);
    const int status = bounded ? cjson_parse_and_fetch_n(text.c_str(), code, block.data(), capacity)
                               : cjson_parse_and_fetch(text.c_str(), code, block.data());
    check_guard(block, records * record_size);

    if (info == nullptr) {
        if (status != -2)
            djson_fuzz::fail("refused code did not give -2");
    } else if (status == -1 || status < -4) {
        djson_fuzz::fail("undocumented status");
    }
    return 0;
}
