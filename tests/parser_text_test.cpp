// SPDX-License-Identifier: MIT
// Reading JSON text into documents: parsParseDocLen stops where the codec's
// length-bounded reader stops, on every cut of the example messages; the
// whitespace cJSON skips is the whitespace parsSetText takes after a value;
// and a number that reads as an infinity is refused by parsSetText, while a
// document keeps it as cJSON reads it.
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// parsParseDocLen against cjson_parse_and_fetch_len on the first `length`
// bytes of `text`, held in a block of exactly that size so that a read past
// them shows under ASan: the same stop, a document exactly when the codec
// parses, and that document the one parsParseDoc reads from a copy.
void expect_same_stop(const std::string &text, size_t length, const std::string &where)
{
    const std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
    device_list_ondemand none;
    size_t codec_stop = SIZE_MAX;
    const int status = cjson_parse_and_fetch_len(bytes.data(), length, CJSON_MULTI_ONLY_DID, &none, 0, &codec_stop);
    size_t stop = SIZE_MAX;
    doc h(parsParseDocLen(bytes.data(), length, &stop));
    EXPECT_EQ(stop, codec_stop) << where << " cut at " << length;
    EXPECT_EQ(h != nullptr, status >= 0) << where << " cut at " << length;
    if (h != nullptr) {
        const doc whole = parse(text.substr(0, length).c_str());
        EXPECT_EQ(text_of(h.get()), text_of(whole.get())) << where << " cut at " << length;
    }
    EXPECT_EQ(doc(parsParseDocLen(bytes.data(), length, nullptr)) != nullptr, h != nullptr) << "a NULL stop";
}

TEST(parse_doc_len, stops_where_the_codec_stops_on_every_cut_of_every_example)
{
    const auto messages = example_messages();
    ASSERT_FALSE(messages.empty());
    for (const auto &[name, text] : messages)
        for (size_t length = 0; length <= text.size(); ++length)
            expect_same_stop(text, length, name);
}

TEST(parse_doc_len, stops_where_the_codec_stops_on_broken_and_odd_texts)
{
    const std::string texts[] = {
        std::string("{\"a\":1}\0{", 9), // a zero byte ends the text
        std::string("[1,\0 2]", 7),     // ... also before the value is whole
        "{\"a\":tru}",                  // broken inside
        "[1,2] [3]",                    // text after the value is ignored
        "  \t\n",                       // whitespace only: unfinished
        "12",                           // a number up to the end is whole
        "[12",                          // in an array it is not
        "\xef\xbb\xbf{}",               // a byte order mark
        "{\"k\":\"\\q\"}",              // a wrong escape
    };
    for (const std::string &text : texts)
        for (size_t length = 0; length <= text.size(); ++length)
            expect_same_stop(text, length, "'" + text + "'");
}

TEST(parse_doc_len, null_text_and_out_of_memory)
{
    size_t stop = SIZE_MAX;
    EXPECT_EQ(parsParseDocLen(nullptr, 0, &stop), nullptr);
    EXPECT_EQ(stop, 0u);
    stop = SIZE_MAX;
    EXPECT_EQ(parsParseDocLen(nullptr, 5, &stop), nullptr);
    EXPECT_EQ(stop, 0u);

    const std::string text = R"({"a":[1,"x",{"b":null}]} tail)";
    failing_alloc alloc;
    const size_t needed = alloc.count([&] { parsDestroy(parsParseDocLen(text.data(), text.size(), nullptr)); });
    ASSERT_GT(needed, 0u);
    for (size_t k = 1; k <= needed; ++k) {
        alloc.fail_at(k);
        stop = SIZE_MAX;
        EXPECT_EQ(parsParseDocLen(text.data(), text.size(), &stop), nullptr) << "allocation " << k;
        EXPECT_EQ(stop, text.find(' ')) << "the stop is written when memory runs out too";
    }
    alloc.disarm();
    EXPECT_EQ(alloc.live(), 0);
}

// The whitespace after a value is every byte from 1 to 32, as cJSON skips
// it: what cJSON_ParseWithOpts with require_null_terminated accepts.
TEST(set_text_whitespace, is_every_byte_cjson_skips)
{
    for (int byte = 1; byte < 256; ++byte) {
        const std::string after(1, static_cast<char>(byte));
        for (const std::string value : {"1", "[]", "\"s\""}) {
            const std::string json = value + after;
            cJSON *reference = cJSON_ParseWithOpts(json.c_str(), nullptr, true);
            const bool cjson_takes = reference != nullptr;
            cJSON_Delete(reference);
            doc h(parsNewDoc());
            EXPECT_EQ(parsSetText(h.get(), nullptr, 0, "v", json.c_str()), cjson_takes) << "byte " << byte;
            if (value != "1") { // a digit after it belongs to the number
                EXPECT_EQ(cjson_takes, byte <= 32) << "byte " << byte;
            }
        }
    }
    doc h(parsNewDoc());
    EXPECT_TRUE(parsSetText(h.get(), nullptr, 0, "a", "1\x01"));
    EXPECT_TRUE(parsSetText(h.get(), nullptr, 0, "b", "\x1f[]\x0b"));
    EXPECT_EQ(text_of(h.get()), R"({"a":1,"b":[]})");
}

// A value with a number cJSON reads as an infinity is refused whole: false,
// nothing made (not even the path's objects), the handle usable. cJSON's
// parse is the judge of which numbers those are, the largest double and
// the bound between it and infinity included.
TEST(set_text_infinity, a_number_cjson_reads_as_an_infinity_is_refused)
{
    const std::string bound = "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649"
                              "017977587207096330286416692887910946555547851940402630657488671505820681908902000708383"
                              "676273854845817711531764475730270069855571366959622842914819860834936475292719074168444"
                              "365510704342711559699508093042880177904174497792";
    std::string below = bound;
    below.back() = '1';
    const std::string numbers[] = {
        "1e400",
        "-1e999",
        "1E+309",
        "1e308",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.79769313486231580793728971405303415079934132710037826936173778980444968292764750946649e308",
        "1.79769313486231580793728971405303415079934132710037826936173778980444968292764750946648e308",
        bound,
        "-" + bound,
        below,
        bound + "0",
        bound + ".5",
        below + ".99999",
        "0." + bound + "e309",
        "0.000" + bound + "e312",
        "0.000" + below + "e312",
        "17976931348623158e292",
        "17976931348623157e292",
        "1e-400",
        "0e999999999999999999",
        "-0.0e400",
        "1e99999999999999999999",
        "1e-99999999999999999999",
        "1" + std::string(309, '0'),
        "1" + std::string(308, '0'),
        "123.456",
    };
    for (const std::string &number : numbers) {
        cJSON *reference = cJSON_Parse(number.c_str());
        ASSERT_NE(reference, nullptr) << number;
        const bool infinite = std::isinf(reference->valuedouble);
        cJSON_Delete(reference);
        for (const std::string &json : {number, "[0,{\"k\":\"1e400\",\"n\":" + number + "}]"}) {
            failing_alloc alloc; // counts only
            {
                doc h = parse(R"({"a":1})");
                const char *path[] = {"p", "q"};
                EXPECT_EQ(parsSetText(h.get(), path, 2, "v", json.c_str()), !infinite) << json;
                EXPECT_EQ(text_of(h.get()) == R"({"a":1})", infinite) << json;
                EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "the handle stays usable";
                // A document reads it as cJSON does.
                doc read = parse(json.c_str());
                ASSERT_NE(read, nullptr);
                cJSON *tree = cJSON_Parse(json.c_str());
                EXPECT_EQ(exact_tree_difference(tree_of(read.get()), tree), "");
                cJSON_Delete(tree);
            }
            EXPECT_EQ(alloc.live(), 0) << json;
        }
    }
}

} // namespace
