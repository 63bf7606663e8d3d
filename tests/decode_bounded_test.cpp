// SPDX-License-Identifier: MIT
// The bounded decoder: the same statuses as the plain one, and for list
// codes never a record past the caller's capacity, whatever the peer sent.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <climits>
#include <gtest/gtest.h>

#include "test_support.h"

namespace
{

using namespace djson_test;

// One row per list code under test. record_size is a literal, and it must equal the stride at
// which the decoder lays out elements, or image(i) compares the wrong bytes.
struct list_code {
    const char *name;
    unsigned int code;
    size_t record_size;
    const char *element; // one element of the list; each prints at most one line
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures instead of a dump of its bytes.
void PrintTo(const list_code &c, std::ostream *os)
{
    *os << c.name;
}

// The rows are kept by hand, not drawn from the code table, so a new list code is covered here
// only once it gets a row.
const list_code list_codes[] = {
    {"multi_devicelist", CJSON_MULTI_DEVICELIST, 72, R"({"device_id":"d","status":"on"})"},
    {"multi_device_discovery", CJSON_MULTI_DEVICE_DISCOVERY, 230, R"({"did":"d","traffic_blocked":1})"},
    {"multi_device_online_status", CJSON_MULTI_DEVICE_ONLINE_STATUS, 134, R"({"mac":"m","is_online":1})"},
    {"multi_device_list_ondemand", CJSON_MULTI_DEVICE_LIST_ONDEMAND, 568, R"({"did":"d","macs":[{"mac":"m"}]})"},
    {"multi_only_did", CJSON_MULTI_ONLY_DID, 568, R"("d")"},
    {"multi_mac_one_uuid", CJSON_MULTI_MAC_ONE_UUID, 8942, R"({"did":"d","macs":[{"mac":"m"}]})"},
};

class decode_bounded : public ::testing::TestWithParam<list_code>
{
};

// Capacities around the element count n = 5: 0, 1, n-1, n, n+1. Records up
// to the capacity match what the unbounded decoder writes; the bytes after
// them, and the guard after the array, stay as they were.
TEST_P(decode_bounded, writes_at_most_capacity_records_and_returns_the_count)
{
    const list_code &c = GetParam();
    const int n = 5;
    // The comma goes before each element but the first, so "d" gives ["d","d","d","d","d"].
    std::string text = "[";
    for (int i = 0; i < n; ++i)
        text += std::string(i ? "," : "") + c.element;
    text += "]";

    // The unbounded call gets no capacity, so this array must hold all n records.
    record_buffer reference(c.record_size, n);
    stdout_capture reference_out;
    // An assertion that ends the test here, since the comparisons below mean nothing without a
    // full reference.
    ASSERT_EQ(cjson_parse_and_fetch(text.c_str(), c.code, reference.data()), n);
    const std::string all_lines = reference_out.text();
    // Yields 1 for a code that prints a line per element (60 / 12 / 5) and 0 for a silent one.
    const size_t lines_per_record = all_lines.size() / 12 / n; // "Interfaces:\n" is 12 bytes

    for (int capacity : {0, 1, n - 1, n, n + 1}) {
        const size_t cap = static_cast<size_t>(capacity);
        record_buffer buffer(c.record_size, cap);
        stdout_capture out;
        // The result is the count of elements found, not of records filled: even capacity 0 must
        // return 5.
        EXPECT_EQ(cjson_parse_and_fetch_n(text.c_str(), c.code, buffer.data(), capacity), n) << capacity;
        const std::string lines = out.text();
        // With capacity 4, four records are filled and a fifth would hit the guard; with capacity
        // 6, five are filled and the last must keep its sentinel bytes.
        const size_t written = std::min(cap, static_cast<size_t>(n));
        // Whole images can be compared because both buffers start with the same fill, so bytes the
        // decoder leaves alone match too.
        for (size_t i = 0; i < written; ++i)
            EXPECT_EQ(buffer.image(i), reference.image(i)) << "capacity " << capacity << " record " << i;
        for (size_t i = written; i < cap; ++i)
            EXPECT_EQ(buffer.image(i), std::vector<uint8_t>(c.record_size, sentinel)) << "capacity " << capacity;
        EXPECT_TRUE(buffer.guard_intact()) << "capacity " << capacity;
        // An element past the capacity must not print either: for a printing code, capacity 1
        // allows 12 bytes and capacity 0 none.
        EXPECT_EQ(lines.size(), written * lines_per_record * 12) << "capacity " << capacity;
    }
}

// GoogleTest takes these names as test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(codes, decode_bounded, ::testing::ValuesIn(list_codes),
                         [](const auto &p) { return std::string(p.param.name); });

// One call and what it must give; printed is the exact standard output, empty when the call must
// stay silent.
struct bounded_status_case {
    const char *name;
    unsigned int code;
    bool null_record;
    int capacity;
    const char *text;
    int expected;
    std::string printed;
};
void PrintTo(const bounded_status_case &c, std::ostream *os)
{
    *os << c.name;
}

// Several rows break more than one rule, and the expected status shows which check wins: "{" with
// capacity 0 gives -4, not the -3 of a text that does not parse.
const bounded_status_case bounded_status_cases[] = {
    {"code_before_everything", 0, true, -1, nullptr, -2, "Illegal: Structure ID : 0 is passed to function\n"},
    {"last_tag", CJSON_LAST_TAG, false, 4, "[]", -2, refused_line(CJSON_LAST_TAG)},
    {"null_record_before_capacity", CJSON_MULTI_DEVICELIST, true, -1, "[]", -4, ""},
    {"negative_capacity_list", CJSON_MULTI_DEVICELIST, false, -1, "[{}]", -4, ""},
    {"negative_capacity_single", CJSON_VERSIONINFO, false, INT_MIN, "{}", -4, ""},
    {"zero_capacity_single", CJSON_VERSIONINFO, false, 0, "{}", -4, ""},
    {"capacity_before_parse", CJSON_VERSIONINFO, false, 0, "{", -4, ""},
    {"does_not_parse", CJSON_MULTI_DEVICELIST, false, 1, "[{", -3, ""},
    {"single_with_capacity_1", CJSON_VERSIONINFO, false, 1, R"({"version":"1"})", 0, ""},
    {"single_with_large_capacity", CJSON_VERSIONINFO, false, 1000, R"({"version":"1"})", 0, ""},
    {"zero_capacity_list_counts", CJSON_MULTI_DEVICE_LIST_ONDEMAND, false, 0, R"([{"macs":[{}]},{"macs":[{}]}])", 2,
     ""},
};

class decode_bounded_status : public ::testing::TestWithParam<bounded_status_case>
{
};

TEST_P(decode_bounded_status, checks_in_order)
{
    const bounded_status_case &c = GetParam();
    // One buffer size serves every row, including those whose code is refused.
    record_buffer buffer(sizeof(device_list_multimac_oneuuid), 1);
    const std::vector<uint8_t> before = buffer.image(0);
    stdout_capture out;
    const int status = cjson_parse_and_fetch_n(c.text, c.code, c.null_record ? nullptr : buffer.data(), c.capacity);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(status, c.expected);
    // Capacity 0 is named apart from the errors because a list code then succeeds with a count, 2
    // in the last row, and must still leave the record alone.
    if (status < 0 || c.capacity == 0) {
        EXPECT_EQ(buffer.image(0), before);
    }
    EXPECT_TRUE(buffer.guard_intact());
}

// Capacity 0 leaves no record to fill for every one-record code; a list
// code still counts its elements. Nothing is written or printed.
TEST(decode_bounded_zero_capacity, refused_for_every_one_record_code_and_counted_for_every_list)
{
    // The codes must be contiguous, each with an entry in the code table, as the result of
    // find_code is dereferenced directly.
    for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
        record_buffer buffer(sizeof(device_list_multimac_oneuuid), 1);
        const std::vector<uint8_t> before = buffer.image(0);
        stdout_capture out;
        const int status = cjson_parse_and_fetch_n(R"([{"macs":[{}]},{"macs":[{}]}])", code, buffer.data(), 0);
        EXPECT_EQ(out.text(), "") << "code " << code;
        // A one-record code gives -4 although the text is a list, because capacity is checked
        // before the text is read.
        EXPECT_EQ(status, djson::codec::find_code(code)->list() ? 2 : -4) << "code " << code;
        EXPECT_EQ(buffer.image(0), before) << "code " << code;
        EXPECT_TRUE(buffer.guard_intact()) << "code " << code;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, decode_bounded_status, ::testing::ValuesIn(bounded_status_cases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
