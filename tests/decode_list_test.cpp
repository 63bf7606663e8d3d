// SPDX-License-Identifier: MIT
// List codes: elements into consecutive records, what a root of another
// kind gives, and code 15's list of bare identifiers.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>

#include "decode_model.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

TEST(decode_list, writes_element_i_into_record_i_and_nothing_past_the_last)
{
    // Room for four records but only three elements: the fourth is photographed first and must be
    // unchanged at the end.
    record_buffer buffer(sizeof(device_discovery), 4);
    const std::vector<uint8_t> untouched = buffer.image(3);
    ASSERT_EQ(
        cjson_parse_and_fetch(R"([{"did":"zero","traffic_blocked":1},{"did":"one"},{"did":"two","ip":"10.0.0.2"}])",
                              CJSON_MULTI_DEVICE_DISCOVERY, buffer.data()),
        3);
    const char *dids[] = {"zero", "one", "two"};
    // did sits at offset 0, so a record's address is also its text. Records follow each other
    // every 230 bytes: 0, 230, 460.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_STREQ(reinterpret_cast<const char *>(buffer.record(i)), dids[i]) << "record at byte " << i * 230;
    EXPECT_EQ(int_at(buffer.record(0), 226), 1);
    // Absent in this element, so it is 0 and not the 1 of the record before.
    EXPECT_EQ(int_at(buffer.record(1), 226), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer.record(2) + 178), "10.0.0.2");
    EXPECT_EQ(buffer.image(3), untouched);
    EXPECT_TRUE(buffer.guard_intact());
}

TEST(decode_list, steps_multimac_records_by_8942_bytes)
{
    record_buffer buffer(sizeof(device_list_multimac_oneuuid), 2);
    ASSERT_EQ(cjson_parse_and_fetch(R"([{"did":"a","macs":[{"mac":"m0"}]},{"did":"b","macs":[{"mac":"m1"},{}]}])",
                                    CJSON_MULTI_MAC_ONE_UUID, buffer.data()),
              2);
    // did starts at 8704, right after the 256 entries of 34 bytes; the first entry's mac is at the
    // record's very start.
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer.record(1) + 8704), "b");
    EXPECT_STREQ(reinterpret_cast<const char *>(buffer.record(1)), "m1");
    EXPECT_EQ(int_at(buffer.record(0), 8938), 1);
    // The empty object in "macs" counts as an entry too, so the second record has 2.
    EXPECT_EQ(int_at(buffer.record(1), 8938), 2);
    EXPECT_TRUE(buffer.guard_intact());
}

TEST(decode_list, reads_a_root_object_member_by_member)
{
    // Both buffers receive the same two elements, once as object members and once as array
    // elements. The names "x" and "y" must not matter, and the third record stays as it was in
    // both.
    record_buffer from_object(sizeof(device_list_updated), 3);
    record_buffer from_array(sizeof(device_list_updated), 3);
    EXPECT_EQ(cjson_parse_and_fetch(R"({"x":{"device_id":"a","status":"on"},"y":{"device_id":"b"}})",
                                    CJSON_MULTI_DEVICELIST, from_object.data()),
              2);
    EXPECT_EQ(cjson_parse_and_fetch(R"([{"device_id":"a","status":"on"},{"device_id":"b"}])", CJSON_MULTI_DEVICELIST,
                                    from_array.data()),
              2);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(from_object.image(i), from_array.image(i)) << "record " << i;
}

TEST(decode_list, gives_zero_and_writes_nothing_for_a_scalar_root)
{
    // Counting from the first list code to the last relies on their numbers being consecutive.
    // Code 15, which code_maps() leaves out, is covered here too.
    for (unsigned int code = CJSON_MULTI_DEVICELIST; code <= CJSON_MULTI_MAC_ONE_UUID; ++code) {
        for (const char *text : {"5", "\"did\"", "true", "false", "null", "{}"}) {
            // Sized for the largest record, so one buffer type serves every list code.
            record_buffer buffer(sizeof(device_list_multimac_oneuuid));
            const std::vector<uint8_t> before = buffer.image(0);
            stdout_capture out;
            EXPECT_EQ(cjson_parse_and_fetch(text, code, buffer.data()), 0) << "code " << code << " " << text;
            EXPECT_EQ(out.text(), "");
            EXPECT_EQ(buffer.image(0), before) << "code " << code << " " << text;
        }
    }
}

TEST(decode_list, writes_elements_that_are_not_objects_as_all_missing)
{
    // Index 12 is code 13, as the table starts at code 1; the assertion stops the test if entries
    // are moved.
    const code_map map = code_maps()[12]; // multi_device_online_status
    ASSERT_EQ(map.code, CJSON_MULTI_DEVICE_ONLINE_STATUS);
    record_buffer buffer(map.record_size, 4);
    std::vector<uint8_t> expected = buffer.image(0);
    put_all_missing(expected, map);
    // The last element is itself an array, and the "mac" inside it must not be found.
    ASSERT_EQ(cjson_parse_and_fetch(R"([1,"s",null,[{"mac":"x"}]])", map.code, buffer.data()), 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.image(i), expected) << "record " << i;
}

TEST(decode_only_did, sets_device_did_of_each_record_and_nothing_else)
{
    record_buffer buffer(sizeof(device_list_ondemand), 4);
    std::vector<std::vector<uint8_t>> expected;
    const std::string long_did = sample_text(70, 3);
    // The null entry marks the place of long_did, which is built at run time.
    const char *dids[] = {"first", "", nullptr};
    const std::string text = "[\"first\",\"\",\"" + long_did + "\"]";
    for (size_t i = 0; i < 4; ++i)
        expected.push_back(buffer.image(i));
    for (size_t i = 0; i < 3; ++i) {
        const std::string did = dids[i] != nullptr ? dids[i] : long_did;
        // put_text does not look at the key, so a row with an empty key can describe the 64-byte
        // field at offset 0.
        put_text(expected[i], field_row{"", row_kind::text, 0, 64, 64, false}, did);
    }
    ASSERT_EQ(cjson_parse_and_fetch(text.c_str(), CJSON_MULTI_ONLY_DID, buffer.data()), 3);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(buffer.image(i), expected[i]) << "record " << i;
    // The 70 bytes are cut to 64 with no terminator, so the field is read by length.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.record(2)), 64), long_did.substr(0, 64));
}

TEST(decode_only_did, counts_non_strings_and_writes_them_as_empty)
{
    record_buffer buffer(sizeof(device_list_ondemand), 3);
    std::vector<uint8_t> expected = buffer.image(0);
    put_text(expected, field_row{"", row_kind::text, 0, 64, 64, false}, "");
    // A "did" member inside an object element is not looked up: this code takes bare strings only.
    ASSERT_EQ(cjson_parse_and_fetch(R"([{"did":"x"},5,null])", CJSON_MULTI_ONLY_DID, buffer.data()), 3);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(buffer.image(i), expected) << "record " << i;
}

TEST(decode_ondemand_list, leaves_bytes_16_to_31_of_the_os_fields_alone)
{
    device_list_ondemand rec;
    std::memset(&rec, 0xA5, sizeof rec);
    // The decoder fills bytes 0 to 15 and adds no terminator when the text is that long. This zero
    // ends the string read below, which would otherwise run on into the fill.
    rec.deviceosversion[16] = '\0';
    ASSERT_EQ(cjson_parse_and_fetch(R"([{"device_os":"Linux","device_os_version":"6.1.0-27-amd64-extra"}])",
                                    CJSON_MULTI_DEVICE_LIST_ONDEMAND, &rec),
              1);
    EXPECT_EQ(std::string(rec.deviceos, 16), std::string("Linux") + std::string(11, '\0'));
    for (size_t i = 16; i < 32; ++i)
        EXPECT_EQ(static_cast<uint8_t>(rec.deviceos[i]), 0xA5) << "byte " << i;
    EXPECT_STREQ(rec.deviceosversion, "6.1.0-27-amd64-e"); // terminated by the caller's byte 16
}

} // namespace
