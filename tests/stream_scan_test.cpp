// SPDX-License-Identifier: MIT
// The resumable scanner against cjson_parse_and_fetch_len: for every cut of
// the example messages and of the corpus, fed in pieces of one byte, of
// seven and of random sizes, each call's status and end equal the bounded
// decoder's on the bytes so far. Then what a caller must be able to rely
// on besides: the bytes read once only, a moved buffer, a copied state,
// misuse refused without a read, a state of garbage kept inside the text,
// the size and the stack bound the header states.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace
{

using namespace djson_test;

struct verdict {
    int status;
    size_t end;
    bool operator==(const verdict &) const = default;
};

std::ostream &operator<<(std::ostream &os, const verdict &v)
{
    return os << "{status " << v.status << ", end " << v.end << "}";
}

// The bounded decoder on text[0..length), counts only, with a list's count
// taken as the scanner's 0.
verdict bounded(const std::string &text, size_t length)
{
    const std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    device_list_ondemand none;
    size_t stop = SIZE_MAX;
    const int status = cjson_parse_and_fetch_len(bytes.data(), length, CJSON_MULTI_ONLY_DID, &none, 0, &stop);
    return {status > 0 ? 0 : status, stop};
}

std::vector<verdict> every_cut(const std::string &text)
{
    std::vector<verdict> verdicts;
    for (size_t length = 0; length <= text.size(); ++length)
        verdicts.push_back(bounded(text, length));
    return verdicts;
}

// The lengths of the calls: pieces of `piece` bytes, or of random sizes
// from 1 to 16 (piece 0), the whole text last.
std::vector<size_t> call_lengths(size_t size, size_t piece, std::mt19937 &random)
{
    std::vector<size_t> lengths;
    for (size_t length = 0; length < size;) {
        length = std::min(size, length + (piece != 0 ? piece : 1 + random() % 16));
        lengths.push_back(length);
    }
    if (lengths.empty())
        lengths.push_back(0);
    return lengths;
}

// Each call gets a fresh buffer of exactly the bytes so far (so a read past
// them shows under ASan), whose bytes scanned before are overwritten: a
// scanner that read one again would see zero bytes and answer otherwise.
void expect_scans_agree(const std::string &text, const std::vector<verdict> &expected, const std::string &where)
{
    std::mt19937 random(static_cast<unsigned>(text.size()));
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{0}}) {
        cjson_stream state;
        cjson_stream_init(&state);
        size_t previous = 0;
        for (const size_t length : call_lengths(text.size(), piece, random)) {
            std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
            std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(previous), '\0');
            size_t end = SIZE_MAX;
            const int status = cjson_stream_scan(&state, bytes.data(), length, &end);
            ASSERT_EQ((verdict{status, end}), expected[length])
                << where << ": cut at " << length << " of " << text.size() << ", pieces of "
                << (piece != 0 ? std::to_string(piece) : std::string("random sizes"));
            previous = length;
        }
    }
}

TEST(stream_scan, agrees_with_the_bounded_decoder_on_every_cut_of_every_example_message)
{
    const auto messages = example_messages();
    ASSERT_EQ(messages.size(), size_t{CJSON_LAST_TAG - 1});
    for (const auto &[name, text] : messages) {
        expect_scans_agree(text, every_cut(text), name);
        // With a byte that breaks it at every place, and cut short there.
        for (size_t at = 0; at < text.size(); at += 3) {
            for (const std::string &wrong : {std::string("#"), std::string("\\q"), std::string("\\uDC00"),
                                             std::string("\\uD800x"), std::string(1, '\0')}) {
                const std::string broken = text.substr(0, at) + wrong;
                expect_scans_agree(broken, every_cut(broken), name + " broken at " + std::to_string(at));
            }
        }
    }
}

TEST(stream_scan, agrees_with_the_bounded_decoder_on_every_cut_of_every_corpus_text)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const corpus_file &file : files) {
        // Two texts open 50,000 containers and more: past the nesting limit
        // their cuts all break alike, so their first 8 KiB stand for them.
        const std::string text = file.text.substr(0, 8192);
        expect_scans_agree(text, every_cut(text), file.name);
    }
}

// The rules where the scanner's state matters most, each fed a byte at a
// time and whole.
TEST(stream_scan, agrees_on_the_rules_of_unfinished_and_broken_texts)
{
    const std::string texts[] = {
        "",
        " \r\n\t",
        "\xEF\xBB",
        "\xEF\xBB\xBF",
        "\xEF\xBB\xBF 1 ",
        "\xEF\xBC",
        "\xEF\xBB\xBF\xEF",
        "[tru",
        "[trx",
        "{tru",
        "{\"a\" ",
        "{\"a\":1,",
        "{\"a\":1,}",
        "[1,]",
        "[]",
        "{}",
        "[ ] ",
        "[1 2]",
        "12",
        "12 ",
        "-",
        "-x",
        "-.",
        "-.5",
        "1.",
        "1.e5",
        "1e",
        "1e+",
        "1e+5x",
        "1.5.",
        "[1.5.]",
        "[1e]",
        "[1e5",
        "[-e",
        "[--",
        "[01]",
        "[true1]",
        "[truee]",
        "[\"a\"1]",
        "\"a\\",
        "\"a\\q",
        "\"a\\q\"",
        R"(["\u00)",
        R"(["\uzz)",
        R"(["\u043\"0)",
        R"(["\u000\\"])",
        R"(["\uD83D\uDE00"])",
        R"(["\uD83D\uD8)",
        R"(["\uD83Dx)",
        R"(["\uDE00)",
        R"(["\u12G4"])",
        R"(["\u1"])",
        R"(["\uD800\u"])",
        std::string(1000, '[') + "1" + std::string(1000, ']'),
        std::string(1001, '['),
        std::string("[1,\0", 4),
        std::string("[1]\0", 4),
        std::string("\"ab\0\"", 5),
        std::string("tr\0", 3),
        std::string("12\0", 3),
        std::string("{\"a\"\0", 5),
        std::string("\xEF\xBB\xBF\0", 4),
    };
    for (const std::string &text : texts) {
        // Built by append: GCC 12 at -O3 warns (-Wrestrict) on a literal
        // plus a temporary string here.
        std::string label(1, '"');
        label.append(text, 0, 40).push_back('"');
        expect_scans_agree(text, every_cut(text), label);
    }
}

// A number that runs to the end of the bytes is whole at the root, and the
// next byte may make it longer: what a stream of bare numbers has to know.
TEST(stream_scan, a_root_number_is_whole_at_every_length_and_grows_with_its_digits)
{
    cjson_stream state;
    cjson_stream_init(&state);
    const std::string text = "12e3,";
    const verdict expected[] = {{0, 1}, {0, 2}, {0, 2}, {0, 4}, {0, 4}};
    for (size_t length = 1; length <= text.size(); ++length) {
        size_t end = 0;
        const int status = cjson_stream_scan(&state, text.data(), length, &end);
        EXPECT_EQ((verdict{status, end}), expected[length - 1]) << length;
    }
}

TEST(stream_scan, a_message_then_the_next_after_init_again)
{
    const std::string stream = "{\"mac\":\"60:38:e0:c4:5a:12\"}\n[1,\n2]";
    cjson_stream state;
    cjson_stream_init(&state);
    size_t taken = 0;
    std::vector<std::string> values;
    for (size_t length = 1; length <= stream.size(); ++length) {
        size_t end = 0;
        const int status = cjson_stream_scan(&state, stream.data() + taken, length - taken, &end);
        ASSERT_NE(status, DJSON_NOT_JSON) << length;
        if (status == 0) {
            values.push_back(stream.substr(taken, end));
            taken += end;
            cjson_stream_init(&state);
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"{\"mac\":\"60:38:e0:c4:5a:12\"}", "\n[1,\n2]"}));
}

TEST(stream_scan, a_copied_state_goes_on_as_the_original_would)
{
    const std::string text = R"({"a":["x\u00e9y",12,{"b":null}],"c":"\uD83D)";
    const std::string rest = R"(\uDE00"})";
    cjson_stream original;
    cjson_stream_init(&original);
    size_t end = 0;
    ASSERT_EQ(cjson_stream_scan(&original, text.data(), text.size(), &end), DJSON_INCOMPLETE);
    cjson_stream copy = original;
    const std::string whole = text + rest;
    ASSERT_EQ(cjson_stream_scan(&copy, whole.data(), whole.size(), &end), 0);
    EXPECT_EQ(end, whole.size());
    // The original is untouched by its copy's scan.
    const std::string wrong = text + "x";
    const int status = cjson_stream_scan(&original, wrong.data(), wrong.size(), &end);
    EXPECT_EQ(status, DJSON_NOT_JSON);
    EXPECT_EQ((verdict{status, end}), bounded(wrong, wrong.size()));
}

TEST(stream_scan, misuse_is_refused_and_reads_nothing)
{
    cjson_stream state;
    cjson_stream_init(&state);
    size_t end = 77;
    EXPECT_EQ(cjson_stream_scan(nullptr, "[1]", 3, &end), DJSON_STREAM_MISUSE);
    EXPECT_EQ(cjson_stream_scan(&state, nullptr, 3, &end), DJSON_STREAM_MISUSE);
    EXPECT_EQ(end, 77u);
    // No bytes at no address: an empty text, unfinished.
    EXPECT_EQ(cjson_stream_scan(&state, nullptr, 0, &end), DJSON_INCOMPLETE);
    EXPECT_EQ(end, 0u);
    ASSERT_EQ(cjson_stream_scan(&state, "[1,", 3, &end), DJSON_INCOMPLETE);
    const cjson_stream before = state;
    end = 77;
    EXPECT_EQ(cjson_stream_scan(&state, "[1", 2, &end), DJSON_STREAM_MISUSE);
    EXPECT_EQ(end, 77u);
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    // The same length again reads nothing new and says the same.
    EXPECT_EQ(cjson_stream_scan(&state, "[1,", 3, &end), DJSON_INCOMPLETE);
    EXPECT_EQ(cjson_stream_scan(&state, "[1,2]", 5, nullptr), 0);
    cjson_stream_init(nullptr); // does nothing

    cjson_stream never_set_up;
    std::memset(&never_set_up, 0, sizeof never_set_up);
    EXPECT_EQ(cjson_stream_scan(&never_set_up, "[1]", 3, &end), DJSON_STREAM_MISUSE);
    std::memset(&never_set_up, 0xA5, sizeof never_set_up);
    EXPECT_EQ(cjson_stream_scan(&never_set_up, "[1]", 3, &end), DJSON_STREAM_MISUSE);
}

// Any byte of a state in the middle of a scan changed to any value: the
// scan that follows, on a buffer of exactly the bytes so far, reads none
// outside it (ASan and valgrind watch) and writes none outside the state.
TEST(stream_scan, a_state_of_garbage_reads_nothing_outside_the_text)
{
    const std::string text = std::string(40, '[') + R"({"k\u00e9y":[tru)" + std::string(20, ' ');
    struct guarded {
        cjson_stream state;
        unsigned char guard[32];
    };
    for (size_t cut : {size_t{12}, size_t{44}, size_t{50}, size_t{54}}) {
        cjson_stream good;
        cjson_stream_init(&good);
        size_t end = 0;
        (void)cjson_stream_scan(&good, text.data(), cut, &end);
        for (size_t at = 0; at < sizeof good; ++at) {
            for (const unsigned value : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu}) {
                guarded g;
                std::memset(g.guard, 0x5A, sizeof g.guard);
                g.state = good;
                reinterpret_cast<unsigned char *>(&g.state)[at] = static_cast<unsigned char>(value);
                for (const size_t length : {cut, text.size()}) {
                    const std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
                    const int status = cjson_stream_scan(&g.state, bytes.data(), length, &end);
                    EXPECT_TRUE(status == 0 || status == DJSON_NOT_JSON || status == DJSON_INCOMPLETE ||
                                status == DJSON_STREAM_MISUSE)
                        << at;
                }
                for (const unsigned char guard : g.guard)
                    ASSERT_EQ(guard, 0x5A) << "byte " << at << " set to " << value;
            }
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif

// The bound cjsonapi.h states for one scan.
#if defined(__x86_64__)
constexpr size_t stated_bound = 192;
#elif defined(__arm__)
constexpr size_t stated_bound = 128;
#else
constexpr size_t stated_bound = 0;
#endif

struct stack_job {
    const std::string *text;
    size_t piece;
    cjson_stream *state;
};

void *scan_in_pieces(void *arg)
{
    const auto *job = static_cast<const stack_job *>(arg);
    if (job->text == nullptr)
        return nullptr;
    size_t end = 0;
    for (size_t length = 0; length < job->text->size();) {
        length = std::min(job->text->size(), length + job->piece);
        (void)cjson_stream_scan(job->state, job->text->data(), length, &end);
    }
    return nullptr;
}

// Bytes of a painted thread stack that the job touched.
size_t stack_touched(const stack_job &job)
{
    constexpr size_t stack_size = 64 * 1024;
    void *stack = mmap(nullptr, stack_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        return 0;
    std::memset(stack, 0xA5, stack_size);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stack_size);
    pthread_t thread;
    const int started = pthread_create(&thread, &attributes, scan_in_pieces, const_cast<stack_job *>(&job));
    pthread_attr_destroy(&attributes);
    if (started == 0)
        pthread_join(thread, nullptr);
    const auto *bytes = static_cast<const unsigned char *>(stack);
    size_t untouched = 0;
    while (untouched < stack_size && bytes[untouched] == 0xA5)
        ++untouched;
    munmap(stack, stack_size);
    return stack_size - untouched;
}

TEST(stream_scan, stays_within_the_stack_bound_the_header_states)
{
    if (sanitized)
        GTEST_SKIP() << "a sanitizer's instrumentation takes stack of its own";
    if (const char *preload = std::getenv("LD_PRELOAD"); preload != nullptr && std::strstr(preload, "vgpreload"))
        GTEST_SKIP() << "under valgrind";
    if (stated_bound == 0)
        GTEST_SKIP() << "no bound stated for this target";
    std::string escapes;
    for (int i = 0; i < 50; ++i)
        escapes += R"(\"\\\/\b\f\n\r\t\u00e9\u20ac\ud83d\ude00x)";
    const std::string texts[] = {
        std::string(999, '[') + R"({"a":[1.5e-3,-0.25,true,false,null,")" + escapes + R"("]})" + std::string(999, ']'),
        R"({"k\u00e9y":")" + escapes + R"(","n":-12.5E+7})",
    };
    cjson_stream state;
    // The loader binds the functions first (lazy binding takes stack).
    for (const std::string &text : texts) {
        cjson_stream_init(&state);
        stack_job job{&text, text.size(), &state};
        scan_in_pieces(&job);
    }
    // A thread that scans nothing, once to settle the thread library's own
    // first-use work, then for the baseline.
    (void)stack_touched({nullptr, 1, &state});
    const size_t baseline = stack_touched({nullptr, 1, &state});
    size_t most = 0;
    for (const std::string &text : texts) {
        for (const size_t piece : {size_t{1}, size_t{7}, text.size()}) {
            cjson_stream_init(&state);
            const size_t touched = stack_touched({&text, piece, &state});
            most = std::max(most, touched > baseline ? touched - baseline : 0);
        }
    }
    std::printf("scanner stack: at most %zu bytes with its caller's loop (bound %zu)\n", most, stated_bound);
    EXPECT_LE(most, stated_bound);
}

TEST(stream_scan, the_state_is_the_size_the_header_states)
{
    EXPECT_EQ(sizeof(cjson_stream), 168u);
}

} // namespace
