// SPDX-License-Identifier: MIT
// Decoding a message and encoding the record again, for the kinds whose two
// vocabularies agree: the re-encoded text decodes to the very same bytes.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>

#include "encode_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// One message and the record it decodes to. The code must be a single-record kind, for which a
// successful decode returns 0; list kinds return their element count. The size must be the
// record's exact byte size, without padding: code 3 is 8 text bytes plus a 4-byte integer, 12.
struct roundtrip_case {
    const char *name;
    unsigned int code;
    size_t record_size;
    const char *message;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// roundtrip_case.
void PrintTo(const roundtrip_case &c, std::ostream *os)
{
    *os << c.name;
}

// Several values sit at the edges: the 64-character did fills its field and leaves no terminating
// zero, the 20-character mac is cut to 18, and the expiry is the lowest int32.
const roundtrip_case roundtrip_cases[] = {
    {"device_discovery", 2, 230,
     R"({"ip":"192.168.100.200","mac":"3c:22:fb:8a:10:4e","did":"0123456789012345678901234567890123456789012345678901234567890123",
         "display_name":"Living room TV with a long name","device_type":"tv","device_manufacturer":"Lumenic",
         "device_os":"exactly-16-bytes","device_os_version":"12.4","traffic_blocked":1})"},
    {"subscription_changed", 3, 12, R"({"status":"expired!","expiry":-2147483648})"},
    {"version_info", 6, 48, R"({"version":"4.2.7","patch_level":"2026.11-p3-with-32-bytes-of-text"})"},
    {"device_online_status", 8, 134,
     R"({"mac":"a8:5e:45:12:9c:03:ff","interface":"wlan1","ip":"192.168.1.57","hostname":"kitchen","is_online":1})"},
    {"device_list_ondemand", 9, 568,
     R"({"did":"7e2d","device_manufacturer":"Orbix","display_name":"Office laptop","device_type":"laptop",
         "device_os":"Linux","device_os_version":"6.1.0-27-amd64","traffic_blocked":0,
         "macs":[{"mac":"f4:8e:38:6b:21:7a","ip":"192.168.1.40"},{"mac":"f4:8e:38:6b:21:7b","ip":"192.168.101.141"}]})"},
    {"satellite_remove_info", 10, 18, R"({"mac":"60:38:e0:c4:5a:12"})"},
    // The encoder writes "Name" and "Model"; the decoder's lookup ignores case.
    {"router_information", 1, 176,
     R"({"name":"HomeGate-7F21","model":"HG-4200AX","feature_set_level":"premium",
         "interfaces":[{"name":"eth0","type":"wan"},{"name":"wlan0-ext","type":"wifi2g"}]})"},
};

class roundtrip : public ::testing::TestWithParam<roundtrip_case>
{
};

TEST_P(roundtrip, decode_encode_decode_gives_the_same_record)
{
    const roundtrip_case &c = GetParam();
    // Both buffers start as zeros, so bytes a decode leaves alone, such as unused interface
    // entries, hold the same known value in both.
    record_buffer first(c.record_size, 1, 0);
    record_buffer second(c.record_size, 1, 0);
    ASSERT_EQ(cjson_parse_and_fetch(c.message, c.code, first.data()), 0);
    tree root(cJSON_CreateObject());
    ASSERT_EQ(cjson_create_json_file(root.get(), c.code, first.data(), 1), 0);
    const std::string text = render(root.get());
    ASSERT_EQ(cjson_parse_and_fetch(text.c_str(), c.code, second.data()), 0);
    // Compares the whole record, not strings, since full-width texts have no zero to end them. A
    // key lost in encoding shows up here as a cleared field.
    EXPECT_EQ(first.image(0), second.image(0)) << text;
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(kinds, roundtrip, ::testing::ValuesIn(roundtrip_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(roundtrip, code_1_reads_back_name_and_model_written_with_capitals)
{
    router_information rec{};
    ASSERT_EQ(cjson_parse_and_fetch(R"({"name":"gw","model":"hg"})", CJSON_ROUTER_INFORMATION, &rec), 0);
    const std::string text = encode_text(CJSON_ROUTER_INFORMATION, &rec, 1);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    ASSERT_EQ(text.rfind(R"({"Name":"gw","Model":"hg",)", 0), 0u) << text;
    router_information again{};
    ASSERT_EQ(cjson_parse_and_fetch(text.c_str(), CJSON_ROUTER_INFORMATION, &again), 0);
    EXPECT_STREQ(again.router_name, "gw");
    EXPECT_STREQ(again.model_name, "hg");
}

} // namespace
