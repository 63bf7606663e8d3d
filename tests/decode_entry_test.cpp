// SPDX-License-Identifier: MIT
// The four decoding entry points against the tree-based reference decoder
// (the decoder as it was over cJSON's tree): for every text, code and
// capacity, the same status, the same bytes in the records and after them,
// the same printed lines, the same stop offset, the same calls of `each`.
// Then the contracts of cjson_parse_and_fetch_len and _each on their own:
// unterminated buffers, stop offsets, the zeroed record, early stops.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "reference_decoder.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

enum class entry : uint8_t { plain, bounded, with_length, each };

// Everything a call lets a caller see.
struct outcome {
    int status = 0;
    std::vector<uint8_t> bytes; // the records and the guard after them
    std::string printed;
    size_t stop = SIZE_MAX;                   // SIZE_MAX: not written
    std::vector<std::vector<uint8_t>> handed; // the record as each call of `each` saw it
    bool operator==(const outcome &) const = default;
};

struct each_state {
    size_t record_size;
    int stop_after; // `each` returns false at this index
    std::vector<std::vector<uint8_t>> *handed;
};

bool record_each(void *record, int index, void *user)
{
    auto *state = static_cast<each_state *>(user);
    const auto *bytes = static_cast<const uint8_t *>(record);
    state->handed->emplace_back(bytes, bytes + state->record_size);
    std::memset(record, 0x77, state->record_size); // the next element must not see this
    return index != state->stop_after;
}

struct call {
    entry kind;
    int capacity;   // bounded, with_length: records at hand; each: index where `each` stops (-1 never)
    size_t length;  // with_length, each: bytes the entry may read
    bool reference; // the tree-based decoder instead of the library's
};

// One call on `text` (its bytes exactly, no zero after them unless it holds
// one), into a sentinel-filled array of `records` records.
outcome run(const call &c, const std::string &text, unsigned int code, size_t records)
{
    const djson::codec::code_def *info = djson::codec::find_code(code);
    const size_t record_size = info != nullptr ? info->record_size : sizeof(device_list_multimac_oneuuid);
    record_buffer buffer(record_size, records);
    const std::vector<char> exact(text.begin(), text.end());
    const std::string terminated = text; // c_str() ends it with a zero
    outcome o;
    size_t stop = SIZE_MAX;
    each_state state{record_size, c.capacity, &o.handed};
    stdout_capture out;
    switch (c.kind) {
    case entry::plain:
        o.status = c.reference ? djson_reference::parse_and_fetch_n(terminated.c_str(), code, buffer.data(), INT32_MAX)
                               : cjson_parse_and_fetch(terminated.c_str(), code, buffer.data());
        break;
    case entry::bounded:
        o.status = c.reference ? djson_reference::parse_and_fetch_n(terminated.c_str(), code, buffer.data(), c.capacity)
                               : cjson_parse_and_fetch_n(terminated.c_str(), code, buffer.data(), c.capacity);
        break;
    case entry::with_length:
        o.status =
            c.reference
                ? djson_reference::parse_and_fetch_len(exact.data(), c.length, code, buffer.data(), c.capacity, &stop)
                : cjson_parse_and_fetch_len(exact.data(), c.length, code, buffer.data(), c.capacity, &stop);
        break;
    case entry::each:
        o.status = c.reference ? djson_reference::parse_and_fetch_each(exact.data(), c.length, code, buffer.data(),
                                                                       record_each, &state, &stop)
                               : cjson_parse_and_fetch_each(exact.data(), c.length, code, buffer.data(), record_each,
                                                            &state, &stop);
        break;
    }
    o.printed = out.text();
    o.stop = stop;
    const uint8_t *all = buffer.record(0);
    o.bytes.assign(all, all + record_size * records + guard_size);
    return o;
}

// The element count cJSON gives the text (1 for a text that does not parse
// or is not a list), so that an unbounded call has room for every record.
size_t records_for(const std::string &text)
{
    cJSON *tree = cJSON_Parse(text.c_str());
    const int count = cJSON_IsArray(tree) || cJSON_IsObject(tree) ? cJSON_GetArraySize(tree) : 0;
    cJSON_Delete(tree);
    return static_cast<size_t>(count > 0 ? count : 1);
}

// Every entry point on `text` with `code`, the library against the
// reference: capacities around the element count, lengths around the
// text's end, `each` stopping early or not.
void compare_entries(const std::string &text, unsigned int code, const std::string &where)
{
    const size_t n = records_for(text);
    std::vector<call> calls = {{entry::plain, 0, 0, false}};
    for (int capacity : {0, 1, 2, static_cast<int>(n), static_cast<int>(n) + 1, -1})
        calls.push_back({entry::bounded, capacity, 0, false});
    for (size_t length : {text.size(), text.size() + 1, text.size() > 0 ? text.size() - 1 : 0, size_t{0}, SIZE_MAX})
        if (length <= text.size() || length == SIZE_MAX)
            calls.push_back({entry::with_length, static_cast<int>(n), length, false});
    calls.push_back({entry::with_length, 1, text.size(), false});
    for (int stop_after : {-1, 0, 1})
        calls.push_back({entry::each, stop_after, text.size(), false});
    for (call c : calls) {
        // Past the text's bytes only where a zero byte ends it first.
        if (c.length == SIZE_MAX && text.find('\0') == std::string::npos)
            c.length = text.size();
        const size_t records = c.kind == entry::each    ? 1
                               : c.kind == entry::plain ? n
                               : c.capacity > 0         ? static_cast<size_t>(c.capacity)
                                                        : 1;
        outcome got = run(c, text, code, records);
        c.reference = true;
        const outcome expected = run(c, text, code, records);
        // The reference knows no unfinished text: it refuses it as cJSON does,
        // and the library's DJSON_INCOMPLETE, with `stop` at the length, is
        // held against cJSON in decode_incomplete_test.cpp.
        if (got.status == DJSON_INCOMPLETE && expected.status == DJSON_NOT_JSON) {
            EXPECT_EQ(got.stop, std::min(c.length, text.size())) << where << " entry " << int(c.kind);
            got.status = expected.status;
            got.stop = expected.stop;
        }
        EXPECT_EQ(got.status, expected.status)
            << where << " entry " << int(c.kind) << " capacity " << c.capacity << " length " << c.length;
        EXPECT_TRUE(got == expected) << where << " entry " << int(c.kind) << " capacity " << c.capacity << " length "
                                     << c.length << ": records, lines, stop or calls of each differ";
    }
}

std::vector<std::string> sample_texts()
{
    std::vector<std::string> texts;
    for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02u_", code);
        for (const auto &file : std::filesystem::directory_iterator(DJSON_EXAMPLES_DIR "/messages"))
            if (file.path().filename().string().starts_with(prefix)) {
                std::string text;
                if (read_file(file.path().string(), text))
                    texts.push_back(text);
            }
    }
    return texts;
}

// Texts that reach the decoder's corners: keys in other cases and orders,
// repeated keys, escapes in keys and values, wrong kinds, nested entries
// past their capacity, deep members no map reads, texts that break late.
const char *const corner_texts[] = {
    R"({"NAME":"gw","Model":"m","feature_set_level":"f","interfaces":[{"NAME":"e","Type":"t"},1,{"name":5}]})",
    R"({"interfaces":{"a":{"name":"x"},"b":[]},"name":"n","name":"second"})",
    R"({"interfaces":[{},{},{},{},{},{},{},{"name":"past"}]})",
    R"({"ip":"1","mac":"2","did":"3","display_name":"4","device_type":"5","device_manufacturer":"6","device_os":"7",)"
    R"("device_os_version":"8","traffic_blocked":true})",
    R"({"traffic_blocked":"1","did":null,"mac":["m"],"ip":{"a":1}})",
    R"({"status":"active","expiry":2147483648.5,"expiry":1})",
    R"({"status":"x","expiry":-1e400})",
    R"({"status":"x","expiry":-2147483648.9})",
    R"({"status":"x","expiry":0.99999999999999999})",
    R"({"error":"\u00e9\u20ac\ud83d\ude00","successful":1.9})",
    R"({"d\u0065vice_id":"a\u0000b","status":"\"\\\/\b\f\n\r\t"})",
    R"({"device_id\u0000x":"cut key","status":"s"})",
    R"({"patch_level":"0123456789012345678901234567890123456789","version":"0123456789abcdefXYZ"})",
    R"({"device_id":"d","name":"","traffic_blocked":false})",
    R"({"mac":"m","interface":"A","mac":"n","interface":"B","ip":"i","hostname":"h","is_online":1})",
    R"({"did":"d","macs":[{"mac":"1"},{"mac":"2"},{"mac":"3"},{"mac":"4"},{"mac":"5"},{"mac":"6"},{"mac":"7"},)"
    R"({"mac":"8"},{"mac":"9"},{"mac":"10"},{"mac":"11"},{"ip":"12"}],"display_name":"x"})",
    R"({"mac":"aa:bb:cc:dd:ee:ff:00:11:22"})",
    R"([{"device_id":"a"},{"status":"s"},[],"str",1,null,{"device_id":"c"}])",
    R"([{"did":"a","macs":[{"mac":"m","ip":"i"},{"MAC":"M"}],"device_os":"0123456789abcdefXYZ"},)"
    R"({"did":"b","macs":{"x":{"mac":"obj"}},"deviceos":"o"}])",
    R"(["did1","did2",3,{"did":"x"},"0123456789012345678901234567890123456789012345678901234567890123456789"])",
    R"([{"did":"a","macs":[]},{"did":"b"},{"did":"c","macs":7},{"macs":[{"mac":"m"},{}]}])",
    R"({"a":{"device_id":"x"},"b":{"status":"y"}})",
    R"({"skip":[[[[{"deep":[1,2,{"x":"y"}]}]]]],"device_id":"after","status":"s"})",
    R"({"device_id":"a","status":"s"} trailing)",
    R"([{"device_id":"a"},{"device_id":"b"} ])",
    R"([{"device_id":"a"},{"device_id":"b",}])",
    R"({"device_id":"a","status":"s")",
    R"({"device_id":"a\x"})",
    R"(  )",
    R"()",
    "\xEF\xBB\xBF{\"device_id\":\"bom\"}",
    "[1,2]\0{\"device_id\":\"after zero\"}",
};

class decode_entries_against_reference : public ::testing::TestWithParam<unsigned int>
{
};

TEST_P(decode_entries_against_reference, samples_and_corner_texts)
{
    const unsigned int code = GetParam();
    const std::vector<std::string> samples = sample_texts();
    ASSERT_EQ(samples.size(), size_t{CJSON_LAST_TAG - 1});
    for (size_t i = 0; i < samples.size(); ++i)
        compare_entries(samples[i], code, "sample " + std::to_string(i + 1));
    for (const char *text : corner_texts)
        compare_entries(text, code, text);
    compare_entries(std::string("[1,2]\0{\"device_id\":\"after zero\"}", 32), code, "zero byte inside");
}

TEST_P(decode_entries_against_reference, every_corpus_text)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const corpus_file &file : files)
        compare_entries(file.text, GetParam(), file.name);
}

INSTANTIATE_TEST_SUITE_P(codes, decode_entries_against_reference, ::testing::Range(0u, unsigned{CJSON_LAST_TAG} + 1),
                         [](const ::testing::TestParamInfo<unsigned int> &param) {
                             return "code_" + std::to_string(param.param);
                         });

// ---- cjson_parse_and_fetch_len on its own

// Every cut of a whole message but the last is unfinished: DJSON_INCOMPLETE
// at its length and no record byte written. The whole message decodes as
// its terminated copy does.
TEST(decode_len, reads_no_byte_past_length_and_equals_the_terminated_copy)
{
    const std::string text = R"({"device_id":"abc","status":"on"})";
    for (size_t length = 0; length <= text.size(); ++length) {
        // Exactly `length` bytes: a read past them shows under the sanitizers.
        std::vector<char> bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
        const std::string copy = text.substr(0, length);
        record_buffer got(sizeof(device_list_updated));
        record_buffer expected(sizeof(device_list_updated));
        size_t stop = SIZE_MAX;
        const int status =
            cjson_parse_and_fetch_len(bytes.data(), length, CJSON_DEVICELIST_UPDATED, got.data(), 1, &stop);
        const int terminated = cjson_parse_and_fetch_n(copy.c_str(), CJSON_DEVICELIST_UPDATED, expected.data(), 1);
        EXPECT_EQ(got.image(0), expected.image(0)) << length;
        if (length < text.size()) {
            EXPECT_EQ(status, DJSON_INCOMPLETE) << length;
            EXPECT_EQ(terminated, DJSON_NOT_JSON) << length;
            EXPECT_EQ(stop, length);
            continue;
        }
        EXPECT_EQ(status, terminated) << length;
        const char *end = nullptr;
        cJSON_Delete(cJSON_ParseWithOpts(copy.c_str(), &end, false));
        EXPECT_EQ(stop, static_cast<size_t>(end - copy.c_str())) << length;
    }
}

struct stop_case {
    const char *name;
    const char *text;
    int status;
    size_t stop;
};

// Offsets a caller builds on: past the value on success (a stream's next
// text starts there), where the text broke on DJSON_NOT_JSON, the length on
// DJSON_INCOMPLETE.
const stop_case stop_cases[] = {
    {"just_past_the_object", R"({"mac":"m"}  {"mac":"n"})", 0, 11},
    {"trailing_space_not_counted", "{}   ", 0, 2},
    {"bom_and_space_before", "\xEF\xBB\xBF  {}", 0, 7},
    {"missing_value", R"({"mac":})", DJSON_NOT_JSON, 7},
    {"unquoted_key_one_past", R"({mac:1})", DJSON_NOT_JSON, 2},
    {"bad_escape_at_backslash", R"({"mac":"ab\q"})", DJSON_NOT_JSON, 10},
    {"unterminated_string_at_the_length", R"({"mac":"abc)", DJSON_INCOMPLETE, 11},
    {"cut_object_at_the_length", R"({"mac":"m",)", DJSON_INCOMPLETE, 11},
    {"empty_text", "", DJSON_INCOMPLETE, 0},
    {"depth_1001_at_the_last_bracket", nullptr, DJSON_NOT_JSON, 1000},
};

TEST(decode_len, stop_offsets)
{
    for (const stop_case &c : stop_cases) {
        const std::string text = c.text != nullptr ? c.text : std::string(1001, '[');
        satellite_remove_info record;
        size_t stop = SIZE_MAX;
        EXPECT_EQ(cjson_parse_and_fetch_len(text.data(), text.size(), CJSON_SATELLITEINFO, &record, 1, &stop), c.status)
            << c.name;
        EXPECT_EQ(stop, c.stop) << c.name;
    }
}

TEST(decode_len, reads_every_text_of_a_stream)
{
    const std::string stream = R"({"mac":"a"} {"mac":"b"}
{"mac":"c"})";
    std::vector<std::string> macs;
    for (size_t at = 0; at < stream.size();) {
        satellite_remove_info record;
        size_t stop = 0;
        ASSERT_EQ(
            cjson_parse_and_fetch_len(stream.data() + at, stream.size() - at, CJSON_SATELLITEINFO, &record, 1, &stop),
            0);
        macs.emplace_back(record.mac, strnlen(record.mac, sizeof record.mac));
        at += stop;
        while (at < stream.size() && stream[at] <= ' ')
            ++at;
    }
    EXPECT_EQ(macs, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(decode_len, statuses_and_when_stop_is_written)
{
    device_list_updated record[2];
    size_t stop = 12345;
    stdout_capture out;
    EXPECT_EQ(cjson_parse_and_fetch_len("{}", 2, 0, record, 1, &stop), -2);
    EXPECT_EQ(out.text(), ""); // the legacy line belongs to the zero-terminated entry points
    EXPECT_EQ(stop, 12345u);
    EXPECT_EQ(cjson_parse_and_fetch_len("{}", 2, CJSON_DEVICELIST_UPDATED, nullptr, 1, &stop), -4);
    EXPECT_EQ(cjson_parse_and_fetch_len("{}", 2, CJSON_DEVICELIST_UPDATED, record, 0, &stop), -4);
    EXPECT_EQ(cjson_parse_and_fetch_len("[]", 2, CJSON_MULTI_DEVICELIST, record, -1, &stop), -4);
    EXPECT_EQ(stop, 12345u);
    EXPECT_EQ(cjson_parse_and_fetch_len(nullptr, 5, CJSON_DEVICELIST_UPDATED, record, 1, &stop), -3);
    EXPECT_EQ(stop, 0u);
    stop = 12345;
    EXPECT_EQ(cjson_parse_and_fetch_len(nullptr, 0, CJSON_DEVICELIST_UPDATED, record, 1, &stop), DJSON_INCOMPLETE);
    EXPECT_EQ(stop, 0u);
    EXPECT_EQ(cjson_parse_and_fetch_len("[{},{},{}]", 10, CJSON_MULTI_DEVICELIST, record, 0, nullptr), 3);
    EXPECT_EQ(cjson_parse_and_fetch_len("[{},{},{}]", 10, CJSON_MULTI_DEVICELIST, record, 2, &stop), 3);
    EXPECT_EQ(stop, 10u);
}

// ---- cjson_parse_and_fetch_each on its own

struct seen_elements {
    std::vector<std::string> ids;
    std::vector<int> indices;
    int stop_at = -1;
    std::vector<bool> clean; // per element: every byte past device_id's text was zero
};

bool see_element(void *record, int index, void *user)
{
    auto *seen = static_cast<seen_elements *>(user);
    auto *element = static_cast<device_list_updated *>(record);
    const size_t length = strnlen(element->device_id, sizeof element->device_id);
    seen->ids.emplace_back(element->device_id, length);
    seen->indices.push_back(index);
    const auto *bytes = reinterpret_cast<const uint8_t *>(element);
    bool clean = true;
    for (size_t i = length; i < sizeof *element; ++i)
        clean = clean && bytes[i] == 0;
    seen->clean.push_back(clean);
    std::memset(record, 'x', sizeof *element); // must not reach the next element
    return index != seen->stop_at;
}

TEST(decode_each, each_element_alone_in_a_zeroed_record)
{
    const std::string text = R"([{"device_id":"first","status":"on"},{"device_id":"2"},{},"x"])";
    device_list_updated record;
    std::memset(&record, 0xA5, sizeof record);
    seen_elements seen;
    size_t stop = 0;
    EXPECT_EQ(cjson_parse_and_fetch_each(text.data(), text.size(), CJSON_MULTI_DEVICELIST, &record, see_element, &seen,
                                         &stop),
              4);
    EXPECT_EQ(seen.ids, (std::vector<std::string>{"first", "2", "", ""}));
    EXPECT_EQ(seen.indices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(stop, text.size());
    // Only the first element has a status; no element sees another's bytes
    // or what `each` wrote into the record.
    EXPECT_EQ(seen.clean, (std::vector<bool>{false, true, true, true}));
}

TEST(decode_each, stops_when_each_says_so_and_still_counts)
{
    const std::string text = R"([{"did":"a","macs":[{"mac":"1"}]},{"did":"b","macs":[{"mac":"2"}]},{"did":"c"}])";
    device_list_ondemand record;
    struct counter {
        int calls = 0;
    } calls;
    stdout_capture out;
    const int status = cjson_parse_and_fetch_each(
        text.data(), text.size(), CJSON_MULTI_DEVICE_LIST_ONDEMAND, &record,
        [](void *, int index, void *user) {
            ++static_cast<counter *>(user)->calls;
            return index < 1;
        },
        &calls, nullptr);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(calls.calls, 2);
    EXPECT_EQ(out.text(), ""); // code 14's legacy lines belong to the zero-terminated entry points
}

TEST(decode_each, one_record_codes_call_each_once_and_refusals_never)
{
    device_info record;
    seen_elements seen;
    const std::string text = R"({"device_id":"only","name":"n"})";
    EXPECT_EQ(cjson_parse_and_fetch_each(
                  text.data(), text.size(), CJSON_DEVICEINFO, &record,
                  [](void *, int index, void *user) {
                      static_cast<seen_elements *>(user)->indices.push_back(index);
                      return false;
                  },
                  &seen, nullptr),
              0);
    EXPECT_EQ(seen.indices, std::vector<int>{0});
    seen.indices.clear();
    EXPECT_EQ(cjson_parse_and_fetch_each(text.data(), text.size() - 1, CJSON_DEVICEINFO, &record, see_element, &seen,
                                         nullptr),
              DJSON_INCOMPLETE);
    const std::string broken = R"({"device_id":"only"])";
    EXPECT_EQ(cjson_parse_and_fetch_each(broken.data(), broken.size(), CJSON_DEVICEINFO, &record, see_element, &seen,
                                         nullptr),
              DJSON_NOT_JSON);
    EXPECT_EQ(cjson_parse_and_fetch_each(text.data(), text.size(), CJSON_DEVICEINFO, &record, nullptr, &seen, nullptr),
              -4);
    EXPECT_EQ(
        cjson_parse_and_fetch_each(text.data(), text.size(), CJSON_DEVICEINFO, nullptr, see_element, &seen, nullptr),
        -4);
    EXPECT_EQ(cjson_parse_and_fetch_each(nullptr, 3, CJSON_DEVICEINFO, &record, see_element, &seen, nullptr), -3);
    EXPECT_TRUE(seen.indices.empty());
}

} // namespace
