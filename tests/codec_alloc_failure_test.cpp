// SPDX-License-Identifier: MIT
// Memory exhausted inside cJSON: the decoder, which reads the text itself,
// decodes exactly as with memory and asks cJSON for none; the encoder, at
// every allocation it makes, gives -3 with what it attached left in the
// caller's tree, and neither leaks or crashes.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>

#include "failing_alloc.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

struct decode_job {
    const char *name;
    unsigned int code;
    // Bytes of every record the message fills, taken as one block: two list elements of 568 bytes
    // give 568 * 2, so comparing image 0 covers them all.
    size_t record_size;
    const char *message;
};

const decode_job decode_jobs[] = {
    {"router_information", CJSON_ROUTER_INFORMATION, 176,
     R"({"name":"gw","model":"hg","feature_set_level":"x","interfaces":[{"name":"eth0","type":"wan"},{"name":"w"}]})"},
    {"device_info", CJSON_DEVICEINFO, 132, R"({"device_id":"d","name":"n","traffic_blocked":1})"},
    {"device_list_ondemand", CJSON_DEVICE_LIST_ONDEMAND, 568, R"({"did":"d","macs":[{"mac":"m","ip":"i"}]})"},
    {"multi_device_list_ondemand", CJSON_MULTI_DEVICE_LIST_ONDEMAND, 568 * 2,
     R"([{"did":"a","macs":[{"mac":"m"}]},{"did":"b"}])"},
    {"multi_only_did", CJSON_MULTI_ONLY_DID, 568 * 3, R"(["a","b","c"])"},
    {"multi_mac_one_uuid", CJSON_MULTI_MAC_ONE_UUID, 8942, R"([{"did":"a","macs":[{"mac":"m","ip":"i"},{}]}])"},
};
void PrintTo(const decode_job &j, std::ostream *os)
{
    *os << j.name;
}

class decode_alloc_failure : public ::testing::TestWithParam<decode_job>
{
};

TEST_P(decode_alloc_failure, decodes_as_with_memory_and_asks_cjson_for_none)
{
    const decode_job &j = GetParam();
    // The baseline is decoded before failing_alloc exists, so its status, bytes and lines come
    // from a run with memory.
    record_buffer expected(j.record_size);
    stdout_capture expected_out;
    const int expected_status = cjson_parse_and_fetch(j.message, j.code, expected.data());
    const std::string expected_lines = expected_out.text();
    // A refused message would let both runs agree on an error and prove nothing about decoding.
    ASSERT_GE(expected_status, 0);

    failing_alloc alloc;
    alloc.fail_at(1, true);
    record_buffer records(j.record_size);
    stdout_capture out;
    EXPECT_EQ(cjson_parse_and_fetch(j.message, j.code, records.data()), expected_status);
    EXPECT_EQ(out.text(), expected_lines);
    EXPECT_EQ(records.image(0), expected.image(0));
    EXPECT_TRUE(records.guard_intact());
    // With no allocation asked for, the armed failure is never reached. A decoder that allocated
    // and recovered could pass the comparisons above but would fail here.
    EXPECT_EQ(alloc.allocations(), 0u);
    EXPECT_EQ(alloc.live(), 0);
}

// The generator's result becomes part of the test's name, so names must be unique in the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(codes, decode_alloc_failure, ::testing::ValuesIn(decode_jobs),
                         [](const auto &p) { return std::string(p.param.name); });

struct encode_job {
    const char *name;
    unsigned int code;
    size_t record_size;
    // Handed to the encoder as it is, and it also picks the root: an array from 2 up, an object
    // for 0 and 1.
    int count;
};

const encode_job encode_jobs[] = {
    {"router_information_one", 1, 176, 1},    {"router_information_list", 1, 176, 2},
    {"device_discovery_one", 2, 230, 1},      {"subscription_changed_list", 3, 12, 3},
    {"registeration_status_one", 4, 36, 1},   {"devicelist_updated_list", 5, 72, 2},
    {"version_info_one", 6, 48, 1},           {"device_info_list", 7, 132, 2},
    {"device_online_status_one", 8, 134, 1},  {"device_list_ondemand_one", 9, 568, 1},
    {"device_list_ondemand_list", 9, 568, 2}, {"satellite_remove_info_zero", 10, 18, 0},
};
void PrintTo(const encode_job &j, std::ostream *os)
{
    *os << j.name;
}

class encode_alloc_failure : public ::testing::TestWithParam<encode_job>
{
};

TEST_P(encode_alloc_failure, gives_minus_3_keeps_what_was_attached_and_leaks_nothing)
{
    const encode_job &j = GetParam();
    // A count of 0 still gets one record, since the lines below write into record 0 whatever the
    // count.
    const size_t records_count = static_cast<size_t>(std::max(j.count, 1));
    // Texts short of their fields, flags set: every member is written.
    record_buffer records(j.record_size, records_count, 0);
    for (size_t i = 0; i < records_count; ++i)
        std::memset(records.record(i), 'a', 7);
    // Set in the first record only. In the smallest record, 12 bytes, this is byte 8, clear of the
    // letters in bytes 0 to 6.
    std::memset(records.record(0) + j.record_size - 4, 1, 1);

    failing_alloc alloc;
    auto new_root = [&] { return j.count >= 2 ? cJSON_CreateArray() : cJSON_CreateObject(); };
    // The root is made outside the counted call, just as the loop makes its own before arming, so
    // k numbers the encoder's allocations alone.
    cJSON *probe = new_root();
    const size_t total =
        alloc.count([&] { ASSERT_EQ(cjson_create_json_file(probe, j.code, records.data(), j.count), 0); });
    cJSON_Delete(probe);
    // A total of 0 would skip the loop and let the test pass without failing a single allocation.
    ASSERT_GT(total, 0u);

    for (size_t k = 1; k <= total; ++k) {
        cJSON *root = new_root();
        alloc.fail_at(k);
        const int status = cjson_create_json_file(root, j.code, records.data(), j.count);
        // Printing allocates too, so the failure has to be off before the tree is checked.
        alloc.disarm();
        EXPECT_EQ(status, -3) << "allocation " << k << " of " << total;
        char *text = cJSON_PrintUnformatted(root); // what was attached is a whole tree
        EXPECT_NE(text, nullptr);
        cJSON_free(text);
        cJSON_Delete(root);
        // Text and tree are freed by now, so a block still live is one the encoder lost.
        EXPECT_EQ(alloc.live(), 0) << "allocation " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(kinds, encode_alloc_failure, ::testing::ValuesIn(encode_jobs),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
