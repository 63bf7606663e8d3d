// SPDX-License-Identifier: MIT
// Encoder fuzz target. The first bytes pick the structure code (every code
// and some outside), the record count and the root's kind; the rest fills the
// records, so text fields come with and without a zero byte and integers
// take any value. The records fill an exactly sized heap block, so a read
// past them is caught; the tree is rendered and released.
#include <djson/cjsonapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "djson/code_table.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    djson_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // Every code and a few past the last, which are refused as 0 is.
    const unsigned int code = data[0] % (std::size(djson::codec::codes) + 3);
    const int count = static_cast<int>(data[1] % 8) - 2; // -2..5
    const bool array_root = data[2] % 2 == 1;
    const djson::codec::code_def *info = djson::codec::find_code(code);
    const size_t record_size = info != nullptr && info->encodes() ? info->record_size : 32;
    const size_t records = static_cast<size_t>(count < 1 ? 1 : count);

    const size_t bytes = records * record_size;
    uint8_t *block = static_cast<uint8_t *>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; ++i)
        block[i] = 3 + i < size ? data[3 + i] : static_cast<uint8_t>('a' + i % 26);

    cJSON *root = array_root ? cJSON_CreateArray() : cJSON_CreateObject();
    const int status = cjson_create_json_file(root, code, block, count);
    if (status != 0 && status != -3)
        djson_fuzz::fail("undocumented status");
    char *text = cJSON_PrintUnformatted(root);
    if (text == nullptr)
        djson_fuzz::fail("encoded tree does not render");
    std::free(text);
    cJSON_Delete(root);
    std::free(block);
    return 0;
}
