// SPDX-License-Identifier: MIT
// cjson_encode_text against the tree path. The first bytes pick the
// structure code (every code and some outside) and the record count; the rest
// fills the records, so text fields come with and without a zero byte and
// with every byte value, and integers take any value. The records fill an
// exactly sized heap block, so a read past them is caught. The text must be
// the tree path's byte for byte at every buffer size that matters, and the
// records must stay as they were.
#include <djson/cjsonapi.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "djson/code_table.h"
#include "fuzz_support.h"
#include "text_diff.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    djson_fuzz::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned int code = data[0] % (std::size(djson::codec::codes) + 3);
    const int count = static_cast<int>(data[1] % 8) - 2; // -2..5
    const djson::codec::code_def *info = djson::codec::find_code(code);
    const size_t record_size = info != nullptr && info->encodes() ? info->record_size : 32;
    const size_t bytes = static_cast<size_t>(count < 1 ? 1 : count) * record_size;
    uint8_t *block = static_cast<uint8_t *>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; ++i)
        block[i] = 2 + i < size ? data[2 + i] : static_cast<uint8_t>('a' + i % 26);

    if (info == nullptr || !info->encodes()) {
        size_t length = 1;
        if (cjson_encode_text(code, block, count, nullptr, 0, &length) != DJSON_ENCODE_BAD_ARGUMENT || length != 0)
            djson_fuzz::fail("a code that is not encoded was not refused");
    } else if (const std::string mismatch = djson_test::text_mismatch(code, block, count, bytes); !mismatch.empty()) {
        std::fprintf(stderr, "code %u count %d: %s\n", code, count, mismatch.c_str());
        djson_fuzz::fail("the text differs from the tree path's");
    }
    std::free(block);
    return 0;
}
