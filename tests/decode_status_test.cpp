// SPDX-License-Identifier: MIT
// The decoding entry: status values, the order of its checks, and the one
// line it prints for a refused structure code.
#include <djson/cjsonapi.h>

#include <climits>
#include <fstream>
#include <string>
#include <gtest/gtest.h>

#include "test_support.h"

// Feeds texts, codes and null pointers to cjson_parse_and_fetch and compares its status, its whole
// standard output and the record's bytes with what a case expects. A table drives one
// parameterized test, and two loops repeat the empty-array and bad-input checks over ranges of
// codes. These tests take an image of the record and start the capture before they call the
// decoder, because both are the baseline for the comparison. The last two tests call the functions
// declared here, whose C linkage lets the declarations match definitions compiled as C.
extern "C" int djson_c11_decode_satellite(char *mac_out, size_t size);
extern "C" const char *djson_c11_version(void);

namespace
{

using djson_test::record_buffer;
using djson_test::refused_line;
using djson_test::stdout_capture;

// text may be null, which is a case of its own and differs from an empty text. printed is compared
// for equality, so an empty one demands silence.
struct status_case {
    const char *name;
    unsigned int code;
    bool null_record;
    const char *text;
    int expected;
    std::string printed;
};
void PrintTo(const status_case &c, std::ostream *os)
{
    *os << c.name;
}

// The biggest record type, so any code may write into the buffer.
constexpr size_t any_record = sizeof(device_list_multimac_oneuuid);

// The rows with two faults at once fix the order of the checks: code (-2), then record (-4), then
// text (-3). Code 99 with a null record gives -2, and "{" with a null record gives -4. The refused
// code is printed as a signed int, so UINT_MAX shows as -1.
const status_case status_cases[] = {
    {"code_0", 0, false, "{}", -2, "Illegal: Structure ID : 0 is passed to function\n"},
    {"last_tag", CJSON_LAST_TAG, false, "{}", -2, refused_line(CJSON_LAST_TAG)},
    {"code_uint_max_shows_minus_one", UINT_MAX, false, "{}", -2, "Illegal: Structure ID : -1 is passed to function\n"},
    {"code_2147483648_shows_negative", 0x80000000u, false, "{}", -2,
     "Illegal: Structure ID : -2147483648 is passed to function\n"},
    {"code_checked_before_null_record", 99, true, "{}", -2, "Illegal: Structure ID : 99 is passed to function\n"},
    {"code_checked_before_null_text", 18, false, nullptr, -2, "Illegal: Structure ID : 18 is passed to function\n"},
    {"null_record_single", CJSON_SUBSCRIPTION_CHANGED, true, "{\"status\":\"x\"}", -4, ""},
    {"null_record_before_parse", CJSON_SUBSCRIPTION_CHANGED, true, "{", -4, ""},
    {"null_record_with_null_text", CJSON_SUBSCRIPTION_CHANGED, true, nullptr, -4, ""},
    {"null_record_list", CJSON_MULTI_DEVICELIST, true, "[{}]", -4, ""},
    {"unclosed_object", CJSON_SUBSCRIPTION_CHANGED, false, "{\"status\":\"active\"", -3, ""},
    {"empty_text", CJSON_SUBSCRIPTION_CHANGED, false, "", -3, ""},
    {"null_text", CJSON_SUBSCRIPTION_CHANGED, false, nullptr, -3, ""},
    {"missing_value", CJSON_VERSIONINFO, false, "{\"version\":}", -3, ""},
    {"trailing_text_is_ignored_as_by_cjson", CJSON_VERSIONINFO, false, "{} x", 0, ""},
    {"list_does_not_parse", CJSON_MULTI_MAC_ONE_UUID, false, "[{\"macs\":[}]", -3, ""},
    {"single_ok", CJSON_SUBSCRIPTION_CHANGED, false, "{\"status\":\"active\",\"expiry\":600}", 0, ""},
    {"single_ok_on_array_root", CJSON_DEVICEINFO, false, "[1,2]", 0, ""},
    {"list_count", CJSON_MULTI_DEVICELIST, false, "[{},{},{}]", 3, ""},
    {"list_empty", CJSON_MULTI_DEVICE_DISCOVERY, false, "[]", 0, ""},
};

class decode_status : public ::testing::TestWithParam<status_case>
{
};

TEST_P(decode_status, returns_status_and_prints_exactly)
{
    const status_case &c = GetParam();
    record_buffer records(any_record, 4);
    const std::vector<uint8_t> before = records.image(0);
    stdout_capture out;
    const int status = cjson_parse_and_fetch(c.text, c.code, c.null_record ? nullptr : records.data());
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(status, c.expected);
    // A status of zero or more may have filled the record, so the bytes must be unchanged for
    // failures alone.
    if (status < 0) {
        EXPECT_EQ(records.image(0), before) << "a failed decode wrote into the record";
    }
    EXPECT_TRUE(records.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(cases, decode_status, ::testing::ValuesIn(status_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(decode_status, every_list_code_gives_zero_for_an_empty_array_and_prints_nothing)
{
    // Both ends are included, so this relies on the list codes being consecutive between these
    // two.
    for (unsigned int code = CJSON_MULTI_DEVICELIST; code <= CJSON_MULTI_MAC_ONE_UUID; ++code) {
        record_buffer records(any_record);
        const std::vector<uint8_t> before = records.image(0);
        stdout_capture out;
        EXPECT_EQ(cjson_parse_and_fetch("[]", code, records.data()), 0) << "code " << code;
        EXPECT_EQ(out.text(), "") << "code " << code;
        EXPECT_EQ(records.image(0), before) << "code " << code;
    }
}

TEST(decode_status, every_code_refuses_a_null_record_and_unparsable_text_alike)
{
    for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
        record_buffer records(any_record);
        const std::vector<uint8_t> before = records.image(0);
        stdout_capture out;
        // The same broken text goes in twice: with no record the null check answers first (-4),
        // and with a record the parser gets to refuse it (-3).
        EXPECT_EQ(cjson_parse_and_fetch("[{\"a\":", code, nullptr), -4) << "code " << code;
        EXPECT_EQ(cjson_parse_and_fetch("[{\"a\":", code, records.data()), -3) << "code " << code;
        EXPECT_EQ(out.text(), "") << "code " << code;
        EXPECT_EQ(records.image(0), before) << "code " << code;
    }
}

// The version the library reports to C callers is the one its packages
// carry: the newest entry of debian/changelog ("djson (VERSION) ..."), less
// any epoch and Debian revision. The debian_metadata test holds that entry
// to the build's project version, so the library, the packages and the
// build name one number.
TEST(decode_header, version_is_the_projects)
{
    std::ifstream changelog(DJSON_CHANGELOG);
    std::string first_line;
    ASSERT_TRUE(std::getline(changelog, first_line)) << "cannot read " DJSON_CHANGELOG;
    const std::string opening = "djson (";
    const size_t close = first_line.find(')');
    // The opening holds no ')', so a match puts close at 7 or later and the length below cannot
    // wrap. For "djson (1:2.3-1) x", close is 14 and substr(7, 7) gives "1:2.3-1", which the next
    // steps cut to "2.3".
    ASSERT_TRUE(first_line.starts_with(opening) && close != std::string::npos) << first_line;
    std::string version = first_line.substr(opening.size(), close - opening.size());
    if (const size_t epoch = version.find(':'); epoch != std::string::npos)
        version.erase(0, epoch + 1);
    // Searches from the right because an upstream version may hold hyphens itself: "2.3-rc1-1"
    // must become "2.3-rc1".
    if (const size_t revision = version.rfind('-'); revision != std::string::npos)
        version.erase(revision);
    ASSERT_FALSE(version.empty()) << first_line;
    EXPECT_EQ(std::string(djson_c11_version()), version) << "debian/changelog: " << first_line;
}

TEST(decode_header, is_usable_from_c11)
{
    char mac[32] = {};
    EXPECT_EQ(djson_c11_decode_satellite(mac, sizeof mac), 0);
    EXPECT_STREQ(mac, "60:38:e0:c4:5a:12");
}

} // namespace
