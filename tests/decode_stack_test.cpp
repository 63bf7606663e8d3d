// SPDX-License-Identifier: MIT
// The decoder's stack: what one call takes at most, measured on a thread
// whose stack is painted first, against the bound the header states. The
// texts are those that cost the most stack, none with a number strtod
// reads (its own stack is not the decoder's): every sample message, the
// deepest nesting cJSON takes, long strings with escapes and surrogate
// pairs, keys that match only once their escapes are decoded.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace
{

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true; // their instrumentation takes stack of its own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The bound cjsonapi.h states for one decoding call.
#if defined(__x86_64__)
constexpr size_t stated_bound = 1229; // "1.2 KiB"
#elif defined(__arm__)
constexpr size_t stated_bound = 717; // "0.7 KiB"
#else
constexpr size_t stated_bound = 0; // no bound stated for this target
#endif

constexpr size_t stack_size = 64 * 1024;
constexpr unsigned char paint = 0xA5;

struct job {
    const std::string *text;
    unsigned int code;
    std::vector<unsigned char> *records;
};

void *run(void *arg)
{
    const auto *j = static_cast<const job *>(arg);
    if (j->text != nullptr)
        (void)cjson_parse_and_fetch_n(j->text->c_str(), j->code, j->records->data(), 4);
    return nullptr;
}

// Bytes of the painted stack the job touched, its thread's own start
// included.
size_t stack_touched(const job &j)
{
    void *stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        ADD_FAILURE() << "mmap of the thread's stack failed";
        return 0;
    }
    std::memset(stack, paint, stack_size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    EXPECT_EQ(pthread_attr_setstack(&attributes, stack, stack_size), 0);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, run, const_cast<job *>(&j));
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(started, 0);
    if (started == 0)
        pthread_join(thread, nullptr);
    // The stack grows down: everything above the lowest byte written counts.
    const auto *bytes = static_cast<const unsigned char *>(stack);
    size_t untouched = 0;
    while (untouched < stack_size && bytes[untouched] == paint)
        ++untouched;
    munmap(stack, stack_size);
    return stack_size - untouched;
}

struct stack_case {
    const char *name;
    unsigned int code;
    std::string text;
};

// The sample message of `code` in examples/messages/ (NN_name.json).
std::string example_text(unsigned int code)
{
    namespace fs = std::filesystem;
    char prefix[4];
    std::snprintf(prefix, sizeof prefix, "%02u_", code);
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(DJSON_EXAMPLES_DIR) / "messages")) {
        std::string text;
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && djson_test::read_file(entry.path(), text))
            return text;
    }
    ADD_FAILURE() << "no sample message for code " << code;
    return "{}";
}

std::string nested(size_t levels)
{
    return std::string(levels, '[') + std::string(levels, ']');
}

std::vector<stack_case> cases()
{
    std::vector<stack_case> all;
    for (unsigned int code = 1; code <= 16; ++code) {
        if (code == CJSON_MULTI_DEVICE_LIST_ONDEMAND)
            continue; // prints "Interfaces:" through stdio, whose stack is not the decoder's
        all.push_back({"sample", code, example_text(code)});
    }
    const std::string escaped = R"(\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00)";
    std::string long_text;
    for (int i = 0; i < 40; ++i)
        long_text += escaped;
    all.push_back({"escapes", CJSON_DEVICE_DISCOVERY,
                   R"({"\u0069p":")" + long_text + R"(","M\u0041C":")" + long_text + R"(","other":[)" + nested(997) +
                       R"(]})"});
    all.push_back({"deepest_list", CJSON_MULTI_DEVICE_DISCOVERY, "[" + nested(998) + ",{\"ip\":\"a\"}]"});
    all.push_back({"deepest_member", CJSON_ROUTER_INFORMATION,
                   R"({"interfaces":[{"name":")" + long_text + R"(","deep":)" + nested(996) + "}]}"});
    return all;
}

TEST(decode_stack, stays_within_the_bound_the_header_states)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's instrumentation takes stack of its own";
    // Valgrind runs the program on a stack of its own making and holds a
    // finished thread's stack undefined.
    if (const char *preload = std::getenv("LD_PRELOAD"); preload != nullptr && std::strstr(preload, "vgpreload"))
        GTEST_SKIP() << "under valgrind";
    if (stated_bound == 0)
        GTEST_SKIP() << "no bound stated for this target";
    std::vector<unsigned char> records(4 * 8942 + 64);
    // Calls made once first, so that the loader has bound every function
    // before the measured calls (lazy binding takes stack of its own).
    for (const stack_case &c : cases())
        (void)cjson_parse_and_fetch_n(c.text.c_str(), c.code, records.data(), 4);
    const size_t start = stack_touched({nullptr, 0, &records});
    size_t most = 0;
    for (const stack_case &c : cases()) {
        const size_t used = stack_touched({&c.text, c.code, &records}) - start;
        EXPECT_LE(used, stated_bound) << c.name << " (code " << c.code << ")";
        most = std::max(most, used);
    }
    std::printf("decoder stack: at most %zu bytes (bound %zu)\n", most, stated_bound);
}

} // namespace
