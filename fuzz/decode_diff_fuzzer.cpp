// SPDX-License-Identifier: MIT
// Differential decoder fuzz target: the library's decoder and the tree-based
// reference decoder (tests/reference_decoder.cpp) on the same input, through
// all four entry points, must give the same status, the same bytes in and
// after the records, the same printed lines and the same stop offset (the
// reference's is cJSON_ParseWithOpts's own). An unfinished text, which the
// reference refuses, must be DJSON_INCOMPLETE exactly when cJSON accepts it
// with an ending (tests/unfinished_oracle.h).
//
// The first input byte picks the structure code (0 to CJSON_LAST_TAG + 2:
// 0 and CJSON_LAST_TAG on are refused), the second a capacity (low 3 bits),
// how many bytes _len and _each lose at the text's end (next 2 bits) and
// where `each` stops (top 3 bits); the rest is the text.
#include <djson/cjsonapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "djson/code_table.h"
#include "fuzz_support.h"
#include "reference_decoder.h"
#include "unfinished_oracle.h"

namespace
{

constexpr size_t guard = 32;

// What one call shows: status, records and guard, printed bytes, stop, and
// the record as each call of `each` saw it.
struct outcome {
    int status = 0;
    std::vector<uint8_t> block;
    std::string printed;
    size_t stop = SIZE_MAX;
    std::vector<uint8_t> handed;
    bool operator==(const outcome &) const = default;
};

struct each_state {
    size_t record_size;
    int stop_at;
    std::vector<uint8_t> *handed;
};

bool record_each(void *record, int index, void *user)
{
    auto *state = static_cast<each_state *>(user);
    const auto *bytes = static_cast<const uint8_t *>(record);
    state->handed->insert(state->handed->end(), bytes, bytes + state->record_size);
    std::memset(record, 0x77, state->record_size);
    return index != state->stop_at;
}

// Runs `call` with stdout going into a memory stream, which glibc's puts
// and printf take from the `stdout` variable at each call.
template <typename Call> std::string printed_by(Call call)
{
    char *bytes = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&bytes, &size);
    if (memory == nullptr)
        djson_fuzz::fail("no memory stream");
    FILE *saved = stdout;
    stdout = memory;
    call();
    stdout = saved;
    std::fclose(memory);
    std::string out(bytes, size);
    std::free(bytes);
    return out;
}

enum class entry { plain, bounded, with_length, each };

outcome run(entry kind, bool reference, const std::string &text, size_t length, unsigned int code, size_t record_size,
            size_t records, int capacity, int stop_at)
{
    outcome o;
    o.block.assign(records * record_size + guard, 0xA5);
    const std::vector<char> exact(text.begin(), text.end());
    each_state state{record_size, stop_at, &o.handed};
    size_t stop = SIZE_MAX;
    void *block = o.block.data();
    o.printed = printed_by([&] {
        namespace ref = djson_reference;
        switch (kind) {
        case entry::plain:
            o.status = reference ? ref::parse_and_fetch_n(text.c_str(), code, block, INT32_MAX)
                                 : cjson_parse_and_fetch(text.c_str(), code, block);
            break;
        case entry::bounded:
            o.status = reference ? ref::parse_and_fetch_n(text.c_str(), code, block, capacity)
                                 : cjson_parse_and_fetch_n(text.c_str(), code, block, capacity);
            break;
        case entry::with_length:
            o.status = reference ? ref::parse_and_fetch_len(exact.data(), length, code, block, capacity, &stop)
                                 : cjson_parse_and_fetch_len(exact.data(), length, code, block, capacity, &stop);
            break;
        case entry::each:
            o.status = reference
                           ? ref::parse_and_fetch_each(exact.data(), length, code, block, record_each, &state, &stop)
                           : cjson_parse_and_fetch_each(exact.data(), length, code, block, record_each, &state, &stop);
            break;
        }
    });
    o.stop = stop;
    return o;
}

void compare(entry kind, const std::string &text, size_t length, unsigned int code, size_t record_size, size_t records,
             int capacity, int stop_at)
{
    outcome ours = run(kind, false, text, length, code, record_size, records, capacity, stop_at);
    const outcome reference = run(kind, true, text, length, code, record_size, records, capacity, stop_at);
    // The reference refuses an unfinished text as cJSON does. Whether a text
    // that runs to its length is unfinished, cJSON answers when the text is
    // tried with the endings it may need.
    if ((kind == entry::with_length || kind == entry::each) && reference.status == DJSON_NOT_JSON && ours.status < 0 &&
        ours.status != DJSON_BAD_CODE && ours.status != DJSON_NO_RECORD) {
        const std::string cut = text.substr(0, length);
        const bool unfinished = cut.find('\0') == std::string::npos && djson_test::cjson_accepts_a_longer_text(cut);
        if (unfinished != (ours.status == DJSON_INCOMPLETE))
            djson_fuzz::fail(unfinished ? "an unfinished text is not DJSON_INCOMPLETE"
                                        : "a broken text is DJSON_INCOMPLETE");
        if (unfinished) {
            if (ours.stop != length)
                djson_fuzz::fail("the stop of an unfinished text is not its length");
            ours.status = reference.status;
            ours.stop = reference.stop;
        }
    }
    if (ours.status != reference.status)
        djson_fuzz::fail("status differs from the reference decoder");
    if (ours.block != reference.block)
        djson_fuzz::fail("record bytes differ from the reference decoder");
    if (ours.printed != reference.printed)
        djson_fuzz::fail("printed lines differ from the reference decoder");
    if (ours.stop != reference.stop)
        djson_fuzz::fail("stop offset differs from cJSON_ParseWithOpts");
    if (ours.handed != reference.handed)
        djson_fuzz::fail("records handed to `each` differ from the reference decoder");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned int code = data[0] % (CJSON_LAST_TAG + 3);
    const int capacity = data[1] & 7;
    const size_t cut = (data[1] >> 3) & 3;
    const int stop_at = (data[1] >> 5) == 7 ? -1 : data[1] >> 5;
    const std::string text(reinterpret_cast<const char *>(data + 2), size - 2);
    const djson::codec::code_def *info = djson::codec::find_code(code);
    const size_t record_size = info != nullptr ? info->record_size : 64;

    // The plain entry's precondition: as many records as elements.
    size_t elements = 1;
    if (info != nullptr && info->list()) {
        cJSON *tree = cJSON_Parse(text.c_str());
        elements = static_cast<size_t>(cJSON_GetArraySize(tree));
        cJSON_Delete(tree);
    }
    compare(entry::plain, text, 0, code, record_size, elements > 0 ? elements : 1, 0, 0);
    compare(entry::bounded, text, 0, code, record_size, capacity > 0 ? size_t(capacity) : 1, capacity, 0);
    const size_t length = text.size() > cut ? text.size() - cut : 0;
    compare(entry::with_length, text, length, code, record_size, capacity > 0 ? size_t(capacity) : 1, capacity, 0);
    // A length past the buffer is the caller's word that a zero byte ends
    // the text first.
    if (text.find('\0') != std::string::npos)
        compare(entry::with_length, text, SIZE_MAX, code, record_size, capacity > 0 ? size_t(capacity) : 1, capacity,
                0);
    compare(entry::each, text, length, code, record_size, 1, 0, stop_at);
    return 0;
}
