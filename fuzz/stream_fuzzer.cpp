// SPDX-License-Identifier: MIT
// Resumable scanner fuzz target. The first input byte seeds where the text
// (the rest of the input) is split into calls; each call gets a buffer of
// exactly the bytes so far, in a new place, its bytes scanned before zeroed,
// and must give the status and end of cjson_parse_and_fetch_len on the same
// bytes. So a scanner that reads outside the text, reads a byte twice or
// depends on how the bytes came fails here.
#include <djson/cjsonapi.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint32_t random = 0x9E3779B9u * (data[0] + 1u);
    const auto *text = reinterpret_cast<const char *>(data + 1);
    // Each call is checked against a decode of all the bytes so far: a
    // longer text would make a run quadratic in it for nothing new.
    const size_t text_size = size - 1 < 2048 ? size - 1 : 2048;

    cjson_stream state;
    cjson_stream_init(&state);
    size_t previous = 0;
    for (size_t length = 0;;) {
        std::vector<char> bytes(text, text + length);
        if (previous > 0)
            std::memset(bytes.data(), 0, previous);
        size_t end = SIZE_MAX;
        const int status = cjson_stream_scan(&state, bytes.data(), length, &end);

        device_list_ondemand none;
        size_t stop = SIZE_MAX;
        const int expected = cjson_parse_and_fetch_len(text, length, CJSON_MULTI_ONLY_DID, &none, 0, &stop);
        if (status != (expected > 0 ? 0 : expected))
            djson_fuzz::fail("the scanner's status differs from the bounded decoder's");
        if (end != stop)
            djson_fuzz::fail("the scanner's end differs from the bounded decoder's stop");
        if (length == text_size)
            break;
        // Pieces of 1 to 16 bytes, mostly short ones.
        random = random * 1103515245u + 12345u;
        const size_t piece = 1 + (random >> 16) % ((random >> 28) < 4 ? 2 : 16);
        previous = length;
        length = text_size - length > piece ? length + piece : text_size;
    }
    return 0;
}
