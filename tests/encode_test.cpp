// SPDX-License-Identifier: MIT
// The encoder: every key map rendered exactly in both forms, the value
// conversions, the form chosen by the count, refused codes, and texts that
// fill their field.
#include <djson/cjsonapi.h>

#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "encode_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// Fills raw records, encodes them into a cJSON tree and compares the rendered text, so key order,
// value form and omitted members are checked together. The kind table pairs a fill function with
// the object it should produce, and the encode_kind tests run over it in object form, list form,
// repeated calls and full-width fields. Further tables cover integer conversions and refused
// input, while the remaining tests pin down where a text ends and what the count selects. Records
// start out zeroed wherever a case sets some fields and expects the others to come out empty.
template <size_t N> void set_text(char (&field)[N], const std::string &text)
{
    // Clearing the whole field first ends a shorter text with a zero and leaves no old bytes
    // behind it.
    std::memset(field, 0, N);
    // Copies at most N bytes. A text of N bytes or more fills the field and leaves no terminating
    // zero, which the record layout permits.
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// Gives a std::string so that a literal can be joined to it with +. A literal plus a bare int
// would move the pointer instead of appending digits.
std::string n(int i)
{
    return std::to_string(i);
}

// fill and expected are two halves of one case and must change together: expected(i) is the exact
// text for the record that fill(.., i) writes. The tests use i from 0 to 2, and the single-record
// ones use 0.
struct kind_case {
    const char *name;
    unsigned int code;
    size_t record_size;
    std::function<void(void *, int)> fill;    // fill record i
    std::function<std::string(int)> expected; // its rendered object
};
// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case, where
// it would otherwise dump the object's bytes.
void PrintTo(const kind_case &c, std::ostream *os)
{
    *os << c.name;
}

// The encoder writes every interface slot, named or not. The router row fills two of the six, so
// these are the four empty ones and the bracket that closes the array.
const std::string six_interfaces_tail =
    R"({"name":"","type":""},{"name":"","type":""},{"name":"","type":""},{"name":"","type":""}])";

std::string ten_macs(int i)
{
    std::string out = "[{\"mac\":\"aa:" + n(i) + "\",\"ip\":\"10.0.0." + n(i) + "\"}";
    for (int k = 1; k < 10; ++k)
        out += R"(,{"mac":"","ip":""})";
    return out + "]";
}

const kind_case kind_cases[] = {
    {"router_information", 1, sizeof(router_information),
     [](void *p, int i) {
         auto *r = static_cast<router_information *>(p);
         set_text(r->router_name, "gw" + n(i));
         set_text(r->model_name, "HG-" + n(i));
         set_text(r->feature_set_level, "basic");
         set_text(r->interface[0].name, "eth0");
         set_text(r->interface[0].type, "wan");
         set_text(r->interface[1].name, "wlan" + n(i));
         set_text(r->interface[1].type, "wifi");
     },
     [](int i) {
         return R"({"Name":"gw)" + n(i) + R"(","Model":"HG-)" + n(i) +
                R"(","feature_set_level":"basic","interfaces":[{"name":"eth0","type":"wan"},{"name":"wlan)" + n(i) +
                R"(","type":"wifi"},)" + six_interfaces_tail + "}";
     }},
    {"device_discovery", 2, sizeof(device_discovery),
     [](void *p, int i) {
         auto *r = static_cast<device_discovery *>(p);
         set_text(r->device_did, "did" + n(i));
         set_text(r->device_displayname, "TV");
         set_text(r->device_type, "tv");
         set_text(r->device_manufacturer, "Lumenic");
         // With a one-digit i the address has 17 characters, so the 18-byte field keeps its
         // terminating zero.
         set_text(r->device_mac, "3c:22:fb:8a:10:4" + n(i));
         set_text(r->device_ip, "192.168.1." + n(i));
         set_text(r->device_os, "os");
         set_text(r->device_os_version, "1." + n(i));
         // Record 2 stores the value 2 here and still expects 1, which shows that the flag is
         // reduced to 0 or 1 and not copied as a number.
         r->traffic_blocked = i;
     },
     [](int i) {
         return R"({"ip":"192.168.1.)" + n(i) + R"(","mac":"3c:22:fb:8a:10:4)" + n(i) + R"(","did":"did)" + n(i) +
                R"(","display_name":"TV","device_type":"tv","device_manufacturer":"Lumenic","device_os":"os",)"
                R"("device_os_version":"1.)" +
                n(i) + R"(","traffic_blocked":)" + (i != 0 ? "1" : "0") + "}";
     }},
    {"subscription_changed", 3, sizeof(subscription_changed),
     [](void *p, int i) {
         auto *r = static_cast<subscription_changed *>(p);
         set_text(r->status, "active");
         r->expiry_time = 600 + i;
     },
     [](int i) { return R"({"status":"active","expiry":)" + n(600 + i) + "}"; }},
    {"registeration_status", 4, sizeof(registeration_status),
     [](void *p, int i) {
         auto *r = static_cast<registeration_status *>(p);
         // The field error is rendered under the key "status", so the member name and the JSON key
         // differ for this code.
         set_text(r->error, i == 0 ? "" : "denied");
         r->successful = i == 0 ? 1 : 0;
     },
     [](int i) {
         return i == 0 ? std::string(R"({"status":"","successful":true})")
                       : std::string(R"({"status":"denied","successful":false})");
     }},
    {"devicelist_updated", 5, sizeof(device_list_updated),
     [](void *p, int i) {
         auto *r = static_cast<device_list_updated *>(p);
         set_text(r->device_id, "dev" + n(i));
         set_text(r->status, "added");
     },
     [](int i) { return R"({"deviceid":"dev)" + n(i) + R"(","status":"added"})"; }},
    {"version_info", 6, sizeof(version_info),
     [](void *p, int i) {
         auto *r = static_cast<version_info *>(p);
         set_text(r->patch_level, "p" + n(i));
         set_text(r->version, "4.2." + n(i));
     },
     [](int i) { return R"({"version":"4.2.)" + n(i) + R"(","patch_level":"p)" + n(i) + R"("})"; }},
    {"device_info", 7, sizeof(device_info),
     [](void *p, int i) {
         auto *r = static_cast<device_info *>(p);
         set_text(r->device_id, "dev" + n(i));
         // The three records cover the two omissions separately: record 0 has both members, record
         // 1 has an empty name and loses "name", and record 2 holds 5, neither 0 nor 1, and loses
         // "traffic_blocked".
         set_text(r->name, i == 1 ? "" : "tablet" + n(i));
         r->traffic_blocked = i == 2 ? 5 : 1;
     },
     [](int i) {
         std::string out = R"({"device_id":"dev)" + n(i) + "\"";
         if (i != 1)
             out += R"(,"name":"tablet)" + n(i) + "\"";
         if (i != 2)
             out += R"(,"traffic_blocked":1)";
         return out + "}";
     }},
    {"device_online_status", 8, sizeof(device_online_status),
     [](void *p, int i) {
         auto *r = static_cast<device_online_status *>(p);
         set_text(r->device_mac, "a8:5e:45:12:9c:0" + n(i));
         set_text(r->ip, "10.1.1." + n(i));
         set_text(r->interface, "wlan1");
         set_text(r->hostname, "host" + n(i));
         r->is_online = i == 0 ? 1 : 0;
     },
     [](int i) {
         return R"({"mac":"a8:5e:45:12:9c:0)" + n(i) + R"(","interface":"wlan1","ip":"10.1.1.)" + n(i) +
                R"(","hostname":"host)" + n(i) + R"(","is_online":)" + (i == 0 ? "true" : "false") + "}";
     }},
    {"device_list_ondemand", 9, sizeof(device_list_ondemand),
     [](void *p, int i) {
         auto *r = static_cast<device_list_ondemand *>(p);
         set_text(r->device_did, "did" + n(i));
         set_text(r->device_manufacturer, "Orbix");
         set_text(r->dev_mac[0].mac, "aa:" + n(i));
         set_text(r->dev_mac[0].ip, "10.0.0." + n(i));
         set_text(r->displayname, "laptop");
         set_text(r->devicetype, "pc");
         set_text(r->deviceos, "Linux");
         set_text(r->deviceosversion, "6." + n(i));
         // A negative flag counts as set for this code and is rendered as 1.
         r->traffic_blocked = i == 0 ? 0 : -1;
     },
     [](int i) {
         return R"({"did":"did)" + n(i) + R"(","device_manufacturer":"Orbix","macs":)" + ten_macs(i) +
                R"(,"display_name":"laptop","device_type":"pc","device_os":"Linux","device_os_version":"6.)" + n(i) +
                R"(","traffic_blocked":)" + (i == 0 ? "0" : "1") + "}";
     }},
    {"satellite_remove_info", 10, sizeof(satellite_remove_info),
     [](void *p, int i) { set_text(static_cast<satellite_remove_info *>(p)->mac, "60:38:e0:c4:5a:1" + n(i)); },
     [](int i) { return R"({"mac":"60:38:e0:c4:5a:1)" + n(i) + R"("})"; }},
};

class encode_kind : public ::testing::TestWithParam<kind_case>
{
};

TEST_P(encode_kind, single_record_form_renders_the_key_map_in_order)
{
    const kind_case &c = GetParam();
    // The final 0 asks for zeroed records. The fill functions leave some fields alone, such as the
    // spare interface slots, and the expected texts show those as empty.
    record_buffer records(c.record_size, 1, 0);
    c.fill(records.record(0), 0);
    // No case here expects -99, so a status that was not stored cannot pass for success.
    int status = -99;
    EXPECT_EQ(encode_text(c.code, records.data(), 1, &status), c.expected(0));
    EXPECT_EQ(status, 0);
}

TEST_P(encode_kind, list_form_appends_one_object_per_record_in_order)
{
    const kind_case &c = GetParam();
    record_buffer records(c.record_size, 3, 0);
    std::string expected = "[";
    for (int i = 0; i < 3; ++i) {
        // Records lie back to back at multiples of record_size. If that size differed from the
        // step the encoder takes, record 0 would still match and records 1 and 2 would not.
        c.fill(records.record(static_cast<size_t>(i)), i);
        expected += (i ? "," : "") + c.expected(i);
    }
    int status = -99;
    // A count of 3 makes encode_text start from an array, the root the list form appends to.
    EXPECT_EQ(encode_text(c.code, records.data(), 3, &status), expected + "]");
    EXPECT_EQ(status, 0);
}

// The encoder adds to the root it is given and neither clears it nor replaces keys of the same
// name, so a second call yields each member twice.
TEST_P(encode_kind, appends_after_existing_members_and_twice_when_called_twice)
{
    const kind_case &c = GetParam();
    record_buffer records(c.record_size, 1, 0);
    c.fill(records.record(0), 0);
    tree root(cJSON_CreateObject());
    cJSON_AddNumberToObject(root.get(), "seq", 1);
    ASSERT_EQ(cjson_create_json_file(root.get(), c.code, records.data(), 1), 0);
    ASSERT_EQ(cjson_create_json_file(root.get(), c.code, records.data(), 1), 0);
    // Cuts the outer braces off the expected object, because in object form the members go
    // straight into the root beside "seq" and not into an object of their own.
    const std::string members = c.expected(0).substr(1, c.expected(0).size() - 2);
    EXPECT_EQ(render(root.get()), "{\"seq\":1," + members + "," + members + "}");
}

// The width of each encoded text field by its key, per code (from the
// records' layout in the header).
const std::map<unsigned int, std::map<std::string, size_t>> full_text_widths = {
    {1, {{"Name", 32}, {"Model", 32}, {"feature_set_level", 16}, {"name", 8}, {"type", 8}}},
    {2,
     {{"ip", 16},
      {"mac", 18},
      {"did", 64},
      {"display_name", 32},
      {"device_type", 32},
      {"device_manufacturer", 32},
      {"device_os", 16},
      {"device_os_version", 16}}},
    {3, {{"status", 8}}},
    {4, {{"status", 32}}},
    {5, {{"deviceid", 64}, {"status", 8}}},
    {6, {{"version", 16}, {"patch_level", 32}}},
    {7, {{"device_id", 64}, {"name", 64}}},
    {8, {{"mac", 18}, {"interface", 32}, {"ip", 16}, {"hostname", 64}}},
    {9,
     {{"did", 64},
      {"device_manufacturer", 32},
      {"mac", 18},
      {"ip", 16},
      {"display_name", 32},
      {"device_type", 32},
      {"device_os", 32},
      {"device_os_version", 32}}},
    {10, {{"mac", 18}}},
};

// A record whose texts all fill their fields, placed at the very end of an
// exactly sized heap block: every text comes out whole and no byte past the
// record is read (AddressSanitizer builds catch any over-read).
TEST_P(encode_kind, full_width_texts_are_encoded_whole_without_reading_past_the_record)
{
    const kind_case &c = GetParam();
    std::unique_ptr<uint8_t[]> block(new uint8_t[c.record_size]);
    // No zero byte is left in the record, so the field width is the one thing that can end a text.
    // Integer fields become 0x78787878, neither 0 nor 1. Code 7 therefore drops its flag and code
    // 8 renders false, which does no harm since the walk below looks at strings alone.
    std::memset(block.get(), 'x', c.record_size);
    tree root(cJSON_CreateObject());
    ASSERT_EQ(cjson_create_json_file(root.get(), c.code, block.get(), 1), 0);
    // Every string member is exactly its field's bytes.
    const std::map<std::string, size_t> &widths = full_text_widths.at(c.code);
    size_t strings = 0;
    // A std::function held by reference lets the lambda call itself to reach the objects inside
    // "interfaces" and "macs". Its void return type is needed by ASSERT_EQ, which on failure
    // leaves just the current call of the lambda.
    std::function<void(const cJSON *)> check = [&](const cJSON *node) {
        for (const cJSON *child = node->child; child != nullptr; child = child->next) {
            if (cJSON_IsString(child)) {
                ++strings;
                // Checked before the at() below, which would throw for a key the width table
                // lacks. A text field added to the encoder needs an entry there too.
                ASSERT_EQ(widths.count(child->string), 1u) << child->string;
                EXPECT_EQ(child->valuestring, std::string(widths.at(child->string), 'x')) << child->string;
            }
            check(child);
        }
    };
    check(root.get());
    // Without this the test would pass on a tree with no strings, since the walk would have
    // compared nothing.
    EXPECT_GT(strings, 0u);
}

INSTANTIATE_TEST_SUITE_P(codes, encode_kind, ::testing::ValuesIn(kind_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(encode_full_width, keeps_the_exact_width_of_each_text)
{
    device_online_status rec;
    // Writes through the start of the record, which relies on device_mac being its first member.
    // Each field gets its own letter, so a text that ran on into a neighbour would show a foreign
    // one.
    std::memset(&rec, 'm', sizeof rec.device_mac);
    std::memset(rec.ip, 'i', sizeof rec.ip);
    std::memset(rec.interface, 'f', sizeof rec.interface);
    std::memset(rec.hostname, 'h', sizeof rec.hostname);
    rec.is_online = 1;
    EXPECT_EQ(encode_text(CJSON_DEVICE_ONLINE_STATUS, &rec, 1),
              "{\"mac\":\"" + std::string(18, 'm') + "\",\"interface\":\"" + std::string(32, 'f') + "\",\"ip\":\"" +
                  std::string(16, 'i') + "\",\"hostname\":\"" + std::string(64, 'h') + "\",\"is_online\":true}");
}

// "name" is left out when its first byte is zero, whatever follows it.
TEST(encode_omit_if_empty, looks_at_the_first_byte_only)
{
    device_info rec;
    std::memset(&rec, 'x', sizeof rec);
    // The count of 2 takes in the terminating zero; without it the id would run on into the 'x'
    // bytes.
    std::memcpy(rec.device_id, "d", 2);
    // The other 63 bytes of name stay 'x', so an encoder that looked beyond the first byte would
    // still emit the member.
    rec.name[0] = '\0';
    // Has to be set, because the 'x' fill leaves a value other than 0 or 1 and code 7 would omit
    // the member.
    rec.traffic_blocked = 0;
    EXPECT_EQ(encode_text(CJSON_DEVICEINFO, &rec, 1), R"({"device_id":"d","traffic_blocked":0})");
    rec.name[0] = 'n';
    rec.name[1] = '\0';
    EXPECT_EQ(encode_text(CJSON_DEVICEINFO, &rec, 1), R"({"device_id":"d","name":"n","traffic_blocked":0})");
}

// A text ends at its first zero also when other bytes follow it up to the
// field's end, as in a record the caller filled rather than one the decoder
// padded with zeros.
TEST(encode_text_end, is_the_first_zero_even_with_bytes_after_it)
{
    device_online_status rec;
    std::memset(&rec, 'z', sizeof rec);
    // The lengths 3 here and 9 below include the terminating zero, and the 'z' bytes after it must
    // not appear in the output.
    std::memcpy(rec.device_mac, "aa", 3);
    std::memcpy(rec.ip, "10.0.0.1", 9);
    rec.interface[0] = '\0';
    // Ends hostname at index 62, one byte before its last. 62 letters are expected, and the 'z' at
    // index 63 must be left out.
    std::memcpy(rec.hostname + 62, "", 1);
    rec.is_online = 0;
    EXPECT_EQ(encode_text(CJSON_DEVICE_ONLINE_STATUS, &rec, 1),
              "{\"mac\":\"aa\",\"interface\":\"\",\"ip\":\"10.0.0.1\",\"hostname\":\"" + std::string(62, 'z') +
                  "\",\"is_online\":false}");
}

// Names a field by its byte offset and not by its member, so one test body can reach an int32 in
// any record type. record_size and offset must follow the record's layout: in code 8 the texts
// take 18 + 32 + 16 + 64 = 130 bytes, which is where is_online starts.
struct conversion_case {
    unsigned int code;
    size_t record_size;
    size_t offset;
    const char *key;
    int32_t value;
    const char *rendered; // the member as rendered, or "" when there is none
};
void PrintTo(const conversion_case &c, std::ostream *os)
{
    *os << "code " << c.code << " value " << c.value;
}

// Each non-text field against the values that separate the rules.
const conversion_case conversion_cases[] = {
    // flag to number
    {2, 230, 226, "traffic_blocked", 0, "0"},
    {2, 230, 226, "traffic_blocked", 1, "1"},
    {2, 230, 226, "traffic_blocked", 2, "1"},
    {2, 230, 226, "traffic_blocked", -1, "1"},
    {2, 230, 226, "traffic_blocked", INT32_MIN, "1"},
    {2, 230, 226, "traffic_blocked", INT32_MAX, "1"},
    {9, 568, 564, "traffic_blocked", 0, "0"},
    {9, 568, 564, "traffic_blocked", -1, "1"},
    {9, 568, 564, "traffic_blocked", INT32_MIN, "1"},
    // strict flag to number
    {7, 132, 128, "traffic_blocked", 0, "0"},
    {7, 132, 128, "traffic_blocked", 1, "1"},
    {7, 132, 128, "traffic_blocked", 2, ""},
    {7, 132, 128, "traffic_blocked", -1, ""},
    {7, 132, 128, "traffic_blocked", INT32_MIN, ""},
    {7, 132, 128, "traffic_blocked", INT32_MAX, ""},
    // flag to boolean
    {4, 36, 32, "successful", 0, "false"},
    {4, 36, 32, "successful", 1, "true"},
    {4, 36, 32, "successful", 2, "true"},
    {4, 36, 32, "successful", -1, "true"},
    {4, 36, 32, "successful", INT32_MIN, "true"},
    // strict flag to boolean
    {8, 134, 130, "is_online", 0, "false"},
    {8, 134, 130, "is_online", 1, "true"},
    {8, 134, 130, "is_online", 2, "false"},
    {8, 134, 130, "is_online", -1, "false"},
    {8, 134, 130, "is_online", INT32_MAX, "false"},
    // integer to number
    {3, 12, 8, "expiry", 0, "0"},
    {3, 12, 8, "expiry", 1, "1"},
    {3, 12, 8, "expiry", -1, "-1"},
    {3, 12, 8, "expiry", 2, "2"},
    {3, 12, 8, "expiry", INT32_MIN, "-2147483648"},
    {3, 12, 8, "expiry", INT32_MAX, "2147483647"},
};

class encode_conversion : public ::testing::TestWithParam<conversion_case>
{
};

TEST_P(encode_conversion, follows_the_fields_rule)
{
    const conversion_case &c = GetParam();
    record_buffer record(c.record_size, 1, 0);
    // memcpy is needed because fields can lie at offsets such as 226 or 130, which are not
    // multiples of four, and storing through an int32_t pointer there would be undefined.
    std::memcpy(record.record(0) + c.offset, &c.value, sizeof c.value);
    const std::string text = encode_text(c.code, record.data(), 1);
    // The quotes and the colon make the search match a whole key, not a part of a longer key or a
    // value.
    const std::string member = std::string("\"") + c.key + "\":";
    const size_t at = text.find(member);
    // An empty rendered text means the member must be absent altogether, so there is no value left
    // to compare.
    if (*c.rendered == '\0') {
        EXPECT_EQ(at, std::string::npos) << text;
        return;
    }
    // Must stop the test here: adding to npos would wrap and the next lines would read from a
    // wrong place.
    ASSERT_NE(at, std::string::npos) << text;
    const size_t start = at + member.size();
    // The value runs up to the next comma or brace, which is enough for numbers and booleans but
    // would cut a text that contains either. For expiry INT32_MIN the key is found at 13, start is
    // 22 and the brace is at 33, which leaves the 11 characters of "-2147483648".
    EXPECT_EQ(text.substr(start, text.find_first_of(",}", start) - start), c.rendered) << text;
}

// A test name may not contain '-', so negatives are spelled "minus". The cast to 64 bits comes
// before the negation because -INT32_MIN does not fit in 32 bits. Code and value alone form the
// name, so two rows with the same pair would clash.
INSTANTIATE_TEST_SUITE_P(cases, encode_conversion, ::testing::ValuesIn(conversion_cases), [](const auto &p) {
    return "code" + std::to_string(p.param.code) + "_" +
           (p.param.value < 0 ? "minus" + std::to_string(-static_cast<int64_t>(p.param.value))
                              : std::to_string(p.param.value));
});

// Codes 1 to 9 take a count of zero or less as nothing to do and still return 0. Code 10 encodes
// one record for any count below 2, so a caller with no satellites must not rely on a count of 0
// to add nothing.
TEST(encode_form, adds_nothing_for_counts_below_one_except_code_10)
{
    record_buffer records(sizeof(device_list_multimac_oneuuid), 1, 0);
    for (unsigned int code = 1; code <= 9; ++code)
        for (int count : {0, -1, INT_MIN}) {
            int status = -99;
            stdout_capture out;
            EXPECT_EQ(encode_text(code, records.data(), count, &status), "{}") << code << " " << count;
            EXPECT_EQ(out.text(), "");
            EXPECT_EQ(status, 0);
        }
    // Two different records show how many are read: for counts of 1 and below "second" must not
    // appear.
    satellite_remove_info sats[2] = {};
    set_text(sats[0].mac, "first");
    set_text(sats[1].mac, "second");
    for (int count : {1, 0, -1, INT_MIN})
        EXPECT_EQ(encode_text(CJSON_SATELLITEINFO, sats, count), R"({"mac":"first"})") << count;
    EXPECT_EQ(encode_text(CJSON_SATELLITEINFO, sats, 2), R"([{"mac":"first"},{"mac":"second"}])");
}

// The first record has no name and the second has one, so a decision taken once for the whole list
// would get one of them wrong.
TEST(encode_form, code_7_list_form_decides_name_per_record)
{
    device_info recs[2] = {};
    set_text(recs[0].device_id, "a");
    set_text(recs[1].device_id, "b");
    set_text(recs[1].name, "named");
    EXPECT_EQ(encode_text(CJSON_DEVICEINFO, recs, 2),
              R"([{"device_id":"a","traffic_blocked":0},{"device_id":"b","name":"named","traffic_blocked":0}])");
}

struct refusal_case {
    const char *name;
    unsigned int code;
    bool null_root;
    bool null_record;
    int expected;
    std::string printed;
};
void PrintTo(const refusal_case &c, std::ostream *os)
{
    *os << c.name;
}

// Rows with two faults give the order of the checks: null record (-2, silent), then refused code
// (0 with the printed line), then null root (-2, silent). Code 99 with a null record prints
// nothing, while code 11 with a null root prints and returns 0. A refused code thus returns the
// same 0 as success, unlike in the decoder, and the printed line is what tells them apart.
const refusal_case refusal_cases[] = {
    {"code_0", 0, false, false, 0, "Illegal: Structure ID : 0 is passed to function\n"},
    {"code_11_decode_only", 11, false, false, 0, "Illegal: Structure ID : 11 is passed to function\n"},
    {"code_16_decode_only", 16, false, false, 0, "Illegal: Structure ID : 16 is passed to function\n"},
    {"last_tag", CJSON_LAST_TAG, false, false, 0, refused_line(CJSON_LAST_TAG)},
    {"code_uint_max", UINT_MAX, false, false, 0, "Illegal: Structure ID : -1 is passed to function\n"},
    {"null_record_before_code", 99, false, true, -2, ""},
    {"null_record_valid_code", 3, false, true, -2, ""},
    {"null_root_valid_code", 3, true, false, -2, ""},
    {"null_root_refused_code", 11, true, false, 0, "Illegal: Structure ID : 11 is passed to function\n"},
    {"null_root_and_record", 3, true, true, -2, ""},
};

class encode_refusal : public ::testing::TestWithParam<refusal_case>
{
};

TEST_P(encode_refusal, returns_status_prints_exactly_and_adds_nothing)
{
    const refusal_case &c = GetParam();
    record_buffer records(sizeof(device_list_multimac_oneuuid), 2, 0);
    tree root(cJSON_CreateObject());
    stdout_capture out;
    // The count of 2 asks for the list form, and the buffer holds two records to match.
    const int status =
        cjson_create_json_file(c.null_root ? nullptr : root.get(), c.code, c.null_record ? nullptr : records.data(), 2);
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(status, c.expected);
    // The tree is rendered even when a null root was passed; in the other rows this proves that
    // the refusal left it empty.
    EXPECT_EQ(render(root.get()), "{}");
}

INSTANTIATE_TEST_SUITE_P(cases, encode_refusal, ::testing::ValuesIn(refusal_cases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
