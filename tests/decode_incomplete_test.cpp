// SPDX-License-Identifier: MIT
// An unfinished text against a broken one: the length-bounded entry points
// return DJSON_INCOMPLETE, with `stop` at the length, exactly for a text that
// runs to its length with no zero byte and that some longer text parses
// from; every other failure stays DJSON_NOT_JSON with cJSON's stop. cJSON is
// the judge: every cut of the example messages and of the corpus, and texts
// with a wrong byte put in at every place, read as cJSON reads them.
#include <djson/cjsonapi.h>

#include <cjson/cJSON.h>

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "test_support.h"
#include "unfinished_oracle.h"

namespace
{

using namespace djson_test;

// What a length-bounded entry point said about the first `length` bytes.
struct verdict {
    int status;
    size_t stop;
};

// Counts only (a list code with no record to write), so that any text can
// be asked about without a record of its kind.
verdict decode_cut(const std::string &text, size_t length)
{
    // Exactly `length` bytes, so that a read past them shows under ASan.
    const std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    device_list_ondemand none;
    size_t stop = SIZE_MAX;
    const int status = cjson_parse_and_fetch_len(bytes.data(), length, CJSON_MULTI_ONLY_DID, &none, 0, &stop);
    return {status, stop};
}

// cJSON on a text cut to `length` bytes and ended with a zero byte there.
struct cjson_answer {
    bool parses;
    size_t stop;
};

cjson_answer ask_cjson(const std::string &text)
{
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithOpts(text.c_str(), &end, false);
    cJSON_Delete(tree);
    return {tree != nullptr, end != nullptr ? static_cast<size_t>(end - text.c_str()) : 0};
}

// The verdict every length-bounded call must give on `text` cut at
// `length`, from cJSON alone. `completable` says whether some longer text
// starting with the cut parses.
void expect_cut(const std::string &text, size_t length, bool completable, const std::string &where)
{
    const std::string cut = text.substr(0, length);
    const verdict got = decode_cut(text, length);
    const cjson_answer cjson = ask_cjson(cut); // c_str() ends the cut at its first zero byte, as the library does
    if (cjson.parses) {
        EXPECT_GE(got.status, 0) << where << " cut at " << length;
        EXPECT_EQ(got.stop, cjson.stop) << where << " cut at " << length;
    } else if (completable && cut.find('\0') == std::string::npos) {
        EXPECT_EQ(got.status, DJSON_INCOMPLETE) << where << " cut at " << length;
        EXPECT_EQ(got.stop, length) << where << " cut at " << length;
    } else {
        EXPECT_EQ(got.status, DJSON_NOT_JSON) << where << " cut at " << length;
        EXPECT_EQ(got.stop, cjson.stop) << where << " cut at " << length;
    }
}

// Every cut of a text, its whole length included. A text cJSON accepts
// whole is a longer text for each of its cuts; for one it refuses, each cut
// is tried until one cannot be completed, and then no longer one can: a
// text that completes it would complete the shorter cut as well.
void expect_every_cut(const std::string &text, const std::string &where, size_t every_cut_up_to = SIZE_MAX)
{
    const bool accepted = ask_cjson(text).parses;
    bool completable = true;
    for (size_t length = 0; length <= text.size(); ++length) {
        if (length > every_cut_up_to && text.size() - length > 16)
            continue;
        const std::string cut = text.substr(0, length);
        completable =
            completable && cut.find('\0') == std::string::npos && (accepted || cjson_accepts_a_longer_text(cut));
        expect_cut(text, length, completable, where);
    }
}

TEST(decode_incomplete, every_cut_of_every_example_message)
{
    const auto messages = example_messages();
    ASSERT_EQ(messages.size(), size_t{CJSON_LAST_TAG - 1});
    for (const auto &[name, text] : messages) {
        ASSERT_TRUE(ask_cjson(text).parses) << name;
        expect_every_cut(text, name);
    }
}

TEST(decode_incomplete, every_cut_of_every_corpus_text)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    // Two texts of the corpus open 50,000 and more containers: past cJSON's
    // nesting limit their cuts all break alike, so only their first 8 KiB
    // and their last cuts are tried.
    for (const corpus_file &file : files)
        expect_every_cut(file.text, file.name, 8192);
}

// A byte that no longer text can mend, put in at every place of every
// example message where cJSON shows it to be wrong for good: '#' where a
// space would be taken outside strings, a "\q" escape where "\n" would be
// taken inside one. Every cut before it is unfinished (the message follows),
// every cut from it on is broken, with cJSON's stop.
TEST(decode_incomplete, a_wrong_byte_at_every_place_breaks_every_cut_from_it_on)
{
    for (const auto &[name, text] : example_messages()) {
        for (size_t at = 0; at <= text.size(); ++at) {
            const auto with = [&](const char *inserted) { return text.substr(0, at) + inserted + text.substr(at); };
            std::string wrong;
            if (ask_cjson(with(" ")).parses && !ask_cjson(with("#")).parses)
                wrong = with("#");
            else if (ask_cjson(with("\\n")).parses && !ask_cjson(with("\\q")).parses)
                wrong = with("\\q");
            else
                continue;
            const std::string where =
                name + " with " + wrong.substr(at, wrong[at] == '#' ? 1 : 2) + " at " + std::to_string(at);
            const size_t from = at > 2 ? at - 2 : 0;
            const size_t wrong_end = at + (wrong[at] == '#' ? 1 : 2);
            for (size_t length = from; length <= wrong.size() && length <= wrong_end + 3; ++length)
                expect_cut(wrong, length, length < wrong_end, where);
        }
    }
}

// Every string body of up to four bytes over the bytes that matter to an
// escape, after stems that leave a high surrogate or a backslash pending, in
// an object whose string is not closed yet. cJSON is the judge of every way
// of closing it: the text is unfinished exactly when one of the endings
// parses, and broken with cJSON's stop otherwise, at both length-bounded
// entry points.
TEST(decode_incomplete, an_escape_in_an_open_string_is_broken_from_the_byte_that_rules_out_every_ending)
{
    static const char alphabet[] = {'\\', 'u', '"', 'D', '8', 'C', '0', 'G', 'n'};
    // What may follow a cut inside a string: its close after a byte that ends
    // an escape, hex digits or not, the rest of a low surrogate at any point.
    static const char *const endings[] = {"\"",        "n\"",     "x\"",       "xx\"",  "xxx\"", "xxxx\"",
                                          "\\uDC00\"", "uDC00\"", "DC00\"",    "C00\"", "00\"",  "0\"",
                                          "\\\"",      "u0000\"", "\\u0000\"", "000\"", ""};
    const std::string stems[] = {"", "xy", "\\uD800", "\\udbff", "\\uD83D\\u"};
    size_t unfinished = 0;
    size_t broken = 0;
    for (const std::string &stem : stems) {
        std::vector<std::string> bodies = {stem}; // shortest first
        for (size_t i = 0; i < bodies.size() && bodies[i].size() < stem.size() + 4; ++i)
            for (const char c : alphabet)
                bodies.push_back(bodies[i] + c);
        for (const std::string &body : bodies) {
            const std::string text = R"({"a":")" + body;
            bool completable = false;
            for (const char *ending : endings)
                completable = completable || cjson_parses(text + ending + "}");
            const cjson_answer cjson = ask_cjson(text);
            ASSERT_FALSE(cjson.parses) << text;
            const int status = completable ? DJSON_INCOMPLETE : DJSON_NOT_JSON;
            const size_t stop = completable ? text.size() : cjson.stop;
            (completable ? unfinished : broken) += 1;
            const verdict got = decode_cut(text, text.size());
            ASSERT_EQ(got.status, status) << text;
            ASSERT_EQ(got.stop, stop) << text;
            size_t each_stop = SIZE_MAX;
            device_list_ondemand record;
            const int each = cjson_parse_and_fetch_each(
                text.data(), text.size(), CJSON_MULTI_ONLY_DID, &record, [](void *, int, void *) { return true; },
                nullptr, &each_stop);
            ASSERT_EQ(each, status) << text;
            ASSERT_EQ(each_stop, stop) << text;
        }
    }
    // Both verdicts are reached many times over, so the judge was asked.
    EXPECT_GT(unfinished, 1000u);
    EXPECT_GT(broken, 1000u);
}

struct incomplete_case {
    const char *name;
    std::string text;
    int status;
    size_t stop; // SIZE_MAX: the length
};
void PrintTo(const incomplete_case &c, std::ostream *os)
{
    *os << c.name;
}

std::string opened(size_t count)
{
    return std::string(count, '[');
}

// The rules one at a time, each at the text's exact length.
const incomplete_case incomplete_cases[] = {
    {"mac_cut_inside_its_text", R"({"mac":"60:38:)", DJSON_INCOMPLETE, SIZE_MAX},
    {"object_not_closed_yet", R"({"mac":"a")", DJSON_INCOMPLETE, SIZE_MAX},
    {"object_closed_by_bracket", R"({"mac":"a"])", DJSON_NOT_JSON, 10},
    {"empty_buffer", "", DJSON_INCOMPLETE, SIZE_MAX},
    {"whitespace_only", " \r\n\t", DJSON_INCOMPLETE, SIZE_MAX},
    {"byte_order_mark_cut", "\xEF\xBB", DJSON_INCOMPLETE, SIZE_MAX},
    {"byte_order_mark_alone", "\xEF\xBB\xBF", DJSON_INCOMPLETE, SIZE_MAX},
    {"byte_order_mark_wrong", "\xEF\xBC", DJSON_NOT_JSON, 0},
    {"literal_cut", "[tru", DJSON_INCOMPLETE, SIZE_MAX},
    {"literal_wrong", "[trx", DJSON_NOT_JSON, 1},
    {"key_expected", R"({"a":1,)", DJSON_INCOMPLETE, SIZE_MAX},
    {"literal_where_a_key_goes", "{tru", DJSON_NOT_JSON, 2},
    {"colon_expected", R"({"a" )", DJSON_INCOMPLETE, SIZE_MAX},
    {"number_in_a_list_at_the_end", "[12", DJSON_INCOMPLETE, SIZE_MAX},
    {"number_is_whole_at_the_root", "12", 0, 2},
    {"exponent_without_digits_yet", "[1e", DJSON_INCOMPLETE, SIZE_MAX},
    {"exponent_sign_without_digits_yet", "[1E-", DJSON_INCOMPLETE, SIZE_MAX},
    {"exponent_then_wrong_byte", "[1ex", DJSON_NOT_JSON, 2},
    {"minus_alone", "[-", DJSON_INCOMPLETE, SIZE_MAX},
    {"minus_alone_at_the_root", "-", DJSON_INCOMPLETE, SIZE_MAX},
    {"minus_then_exponent", "[-e", DJSON_NOT_JSON, 1},
    {"second_decimal_point", "[1.5.", DJSON_NOT_JSON, 4},
    {"literal_then_e", "[truee", DJSON_NOT_JSON, 5},
    {"number_after_a_string", R"(["a"1)", DJSON_NOT_JSON, 4},
    {"backslash_last", R"(["a\)", DJSON_INCOMPLETE, SIZE_MAX},
    {"wrong_escape_in_an_open_string", R"(["a\q)", DJSON_NOT_JSON, 2},
    {"wrong_escape_in_a_closed_string", R"(["a\q")", DJSON_NOT_JSON, 3},
    {"wrong_escape_in_an_open_member", R"({"a":"xy\q)", DJSON_NOT_JSON, 6},
    {"wrong_escape_then_more_in_an_open_member", R"({"a":"xy\qz\"0)", DJSON_NOT_JSON, 6},
    {"wrong_escape_in_an_open_member_then_closed", R"({"a":"xy\q")", DJSON_NOT_JSON, 8},
    // cJSON reads a \u escape with a byte that is no hex digit as U+0000:
    // {"a":"\u12G4"} parses, so its cut waits.
    {"unicode_escape_with_a_non_hex_byte_cut", R"({"a":"\u12G)", DJSON_INCOMPLETE, SIZE_MAX},
    {"unicode_escape_with_a_non_hex_byte", R"({"a":"\u12G4"})", 1, 14},
    {"unicode_escape_closed_inside", R"({"a":"\u12G"})", DJSON_NOT_JSON, 6},
    {"unicode_escape_cut", R"(["\u00)", DJSON_INCOMPLETE, SIZE_MAX},
    {"unicode_escape_of_no_hex_digits_cut", R"(["\uzz)", DJSON_INCOMPLETE, SIZE_MAX},
    {"quote_after_a_unicode_escape_of_a_backslash", R"(["\u043\"0)", DJSON_INCOMPLETE, SIZE_MAX},
    {"key_with_a_quote_after_a_unicode_escape", R"({"a\u043\"0)", DJSON_INCOMPLETE, SIZE_MAX},
    {"high_surrogate_waits_for_a_low_one", R"(["\uD83D)", DJSON_INCOMPLETE, SIZE_MAX},
    {"low_surrogate_cut", R"(["\uD83D\uDE)", DJSON_INCOMPLETE, SIZE_MAX},
    {"high_surrogate_then_another_high", R"(["\uD83D\uD8)", DJSON_NOT_JSON, 2},
    {"high_surrogate_then_a_high_one_of_db", R"(["\uD800\uDB)", DJSON_NOT_JSON, 2},
    {"high_surrogate_then_text", R"(["\uD83Dx)", DJSON_NOT_JSON, 2},
    {"lone_low_surrogate", R"(["\uDE00)", DJSON_NOT_JSON, 2},
    {"key_cut_inside", R"({"ma)", DJSON_INCOMPLETE, SIZE_MAX},
    {"nesting_limit_reached_then_a_value_would_do", opened(1000), DJSON_INCOMPLETE, SIZE_MAX},
    {"past_the_nesting_limit", opened(1001), DJSON_NOT_JSON, 1000},
    {"zero_byte_inside_the_length", std::string("[1,\0", 4), DJSON_NOT_JSON, 3},
    {"zero_byte_after_a_whole_value", std::string("[1]\0", 4), 1, 3},
};

class decode_incomplete_rules : public ::testing::TestWithParam<incomplete_case>
{
};

TEST_P(decode_incomplete_rules, status_and_stop_at_every_length_bounded_entry)
{
    const incomplete_case &c = GetParam();
    const size_t stop_expected = c.stop == SIZE_MAX ? c.text.size() : c.stop;
    const std::vector<char> bytes(c.text.begin(), c.text.end());
    const verdict got = decode_cut(c.text, c.text.size());
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.stop, stop_expected);

    // The same from the element-by-element entry point, which calls `each`
    // only for a text that parses.
    device_list_ondemand record;
    int calls = 0;
    size_t stop = SIZE_MAX;
    const int each_status = cjson_parse_and_fetch_each(
        bytes.data(), bytes.size(), CJSON_MULTI_ONLY_DID, &record,
        [](void *, int, void *user) {
            ++*static_cast<int *>(user);
            return true;
        },
        &calls, &stop);
    EXPECT_EQ(each_status, c.status);
    EXPECT_EQ(stop, stop_expected);
    if (c.status < 0) {
        EXPECT_EQ(calls, 0);
    }

    // The zero-terminated entry points can get no more bytes: unfinished is
    // broken there.
    const std::string terminated = c.text;
    const int plain = cjson_parse_and_fetch_n(terminated.c_str(), CJSON_MULTI_ONLY_DID, &record, 0);
    EXPECT_EQ(plain, c.status == DJSON_INCOMPLETE ? DJSON_NOT_JSON : c.status);
    EXPECT_EQ(cjson_parse_and_fetch(terminated.c_str(), CJSON_MULTI_ONLY_DID, &record) < 0,
              c.status == DJSON_INCOMPLETE || c.status < 0);
}

INSTANTIATE_TEST_SUITE_P(rules, decode_incomplete_rules, ::testing::ValuesIn(incomplete_cases),
                         [](const ::testing::TestParamInfo<incomplete_case> &param) { return param.param.name; });

TEST(decode_incomplete, a_message_split_at_every_byte_decodes_once_whole)
{
    const std::string message = R"({"mac":"60:38:e0:c4:5a:12"})";
    for (size_t split = 0; split <= message.size(); ++split) {
        satellite_remove_info record;
        size_t stop = SIZE_MAX;
        const int first = cjson_parse_and_fetch_len(message.data(), split, CJSON_SATELLITEINFO, &record, 1, &stop);
        EXPECT_EQ(first, split == message.size() ? 0 : DJSON_INCOMPLETE) << split;
        EXPECT_EQ(stop, split) << split;
    }
}

// An empty buffer may have no address (an empty std::vector's data()).
TEST(decode_incomplete, null_text_is_an_empty_buffer_only_at_length_0)
{
    satellite_remove_info record;
    size_t stop = SIZE_MAX;
    EXPECT_EQ(cjson_parse_and_fetch_len(nullptr, 0, CJSON_SATELLITEINFO, &record, 1, &stop), DJSON_INCOMPLETE);
    EXPECT_EQ(stop, 0u);
    stop = SIZE_MAX;
    EXPECT_EQ(cjson_parse_and_fetch_len(nullptr, 4, CJSON_SATELLITEINFO, &record, 1, &stop), DJSON_NOT_JSON);
    EXPECT_EQ(stop, 0u);
}

} // namespace
