// SPDX-License-Identifier: MIT
// Nested lists: "interfaces" (code 1) and "macs" (codes 9, 14, 16) into the
// record's fixed entries, bounded by capacity, with code 14's line per entry
// and code 16's count.
#include <djson/cjsonapi.h>

#include <gtest/gtest.h>

#include "decode_model.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// Feeds generated JSON to cjson_parse_and_fetch with a nested list of varying length and shape,
// then compares the record byte for byte with an image built by hand. Each nested_code supplies
// the keys and widths from which entry_object writes the input and put_entry the matching expected
// bytes, so those two must stay in step. The parameterised tests start from the buffer's initial
// image, apply put_all_missing, then lay entries and count over it. The plain tests at the end
// check the count and the printed lines across several records.
struct nested_code {
    const char *name;
    unsigned int code;
    size_t record_size;
    // True when the root is an array. The text is then wrapped in brackets and the expected status
    // is 1, the number of elements, instead of 0.
    bool list;
    nested_field nested;
    // The text under this key goes to the start of an entry; the one under second_key follows
    // right after first_width bytes.
    const char *first_key;
    const char *second_key;
};
void PrintTo(const nested_code &c, std::ostream *os)
{
    *os << c.name;
}

// The record sizes are literals, not sizeof, so they do not follow a change to a record's layout
// by themselves.
const nested_code nested_codes[] = {
    {"router_information", CJSON_ROUTER_INFORMATION, 176, false, interfaces, "name", "type"},
    {"device_list_ondemand", CJSON_DEVICE_LIST_ONDEMAND, 568, false, ondemand_macs, "mac", "ip"},
    {"multi_device_list_ondemand", CJSON_MULTI_DEVICE_LIST_ONDEMAND, 568, true, ondemand_macs_listed, "mac", "ip"},
    {"multi_mac_one_uuid", CJSON_MULTI_MAC_ONE_UUID, 8942, true, multimac_macs, "mac", "ip"},
};

const code_map &map_of(unsigned int code)
{
    // Static because a reference into it is returned; a plain local would leave the caller with a
    // dangling one. An unknown code aborts the program, as there is no map to refer to.
    static const std::vector<code_map> all = code_maps();
    for (const code_map &map : all)
        if (map.code == code)
            return map;
    std::abort();
}

std::string entry_object(const nested_code &c, size_t i)
{
    // put_entry repeats these sample_text arguments, so the 3, the 4 and the 100 must change in
    // both places or neither.
    return "{\"" + std::string(c.first_key) + "\":\"" +
           sample_text(c.nested.first_width - 3, static_cast<unsigned>(i)) + "\",\"" + c.second_key + "\":\"" +
           sample_text(4, static_cast<unsigned>(i + 100)) + "\"}";
}

// Expected bytes of entry i after a decode of entry_object(i).
void put_entry(std::vector<uint8_t> &image, const nested_code &c, size_t i)
{
    // Entries lie entry_size bytes apart, and each text is placed from its own start, so a
    // misplaced entry shows up as a difference in the image.
    const size_t base = c.nested.offset + i * c.nested.entry_size;
    put_text(image, field_row{"", row_kind::text, base, c.nested.first_width, c.nested.first_width, false},
             sample_text(c.nested.first_width - 3, static_cast<unsigned>(i)));
    put_text(
        image,
        field_row{"", row_kind::text, base + c.nested.first_width, c.nested.second_width, c.nested.second_width, false},
        sample_text(4, static_cast<unsigned>(i + 100)));
}

// The nested list's key and colon, its value to follow.
std::string nested_member(const nested_code &c)
{
    return std::string("\"").append(c.nested.key).append("\":");
}

std::string wrap(const nested_code &c, const std::string &members)
{
    return c.list ? "[{" + members + "}]" : "{" + members + "}";
}

class decode_nested : public ::testing::TestWithParam<nested_code>
{
};

TEST_P(decode_nested, fills_entries_up_to_the_count_and_leaves_the_rest)
{
    const nested_code &c = GetParam();
    const size_t cap = c.nested.capacity;
    // The counts straddle the capacity: its neighbours catch an error by one, and cap + 40 a
    // decoder that keeps writing. With a capacity of 10, the counts 10, 11 and 50 all store 10
    // entries.
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, cap - 1, cap, cap + 1, cap + 40}) {
        std::string list;
        for (size_t i = 0; i < count; ++i)
            list.append(i ? "," : "").append(entry_object(c, i));
        const std::string text = wrap(c, nested_member(c) + "[" + list + "]");
        record_buffer buffer(c.record_size);
        std::vector<uint8_t> expected = buffer.image(0);
        // Must come before the entries and the count, which are laid over what it writes.
        put_all_missing(expected, map_of(c.code));
        const size_t stored = std::min(count, cap);
        for (size_t i = 0; i < stored; ++i)
            put_entry(expected, c, i);
        // A negative count_offset means the record has no count field. The count expected is of
        // stored entries, not of those in the text.
        if (c.nested.count_offset >= 0)
            put_int(expected, static_cast<size_t>(c.nested.count_offset), static_cast<int32_t>(stored));
        std::string lines;
        // Entries beyond the capacity print no line either, so the limit is stored and not count.
        for (size_t i = 0; c.nested.prints_line && i < stored; ++i)
            lines += "Interfaces:\n";

        stdout_capture out;
        const int status = cjson_parse_and_fetch(text.c_str(), c.code, buffer.data());
        EXPECT_EQ(out.text(), lines) << count << " entries";
        EXPECT_EQ(status, c.list ? 1 : 0);
        EXPECT_EQ(buffer.image(0), expected) << count << " entries";
        EXPECT_TRUE(buffer.guard_intact()) << count << " entries";
    }
}

TEST_P(decode_nested, writes_odd_entries_as_empty_texts)
{
    const nested_code &c = GetParam();
    const std::string first = c.first_key;
    const std::string second = c.second_key;
    // Entry 0 is not an object, 1 lacks its second member, 2 has a number
    // for its first, 3 is an array, 4 is well formed.
    const std::string list = "[5,{\"" + first + "\":\"ab\"},{\"" + first + "\":7,\"" + second +
                             "\":\"cd\"},[\"ef\",\"gh\"]," + entry_object(c, 4) + "]";
    const std::string text = wrap(c, nested_member(c) + list);
    record_buffer buffer(c.record_size);
    std::vector<uint8_t> expected = buffer.image(0);
    put_all_missing(expected, map_of(c.code));
    const size_t e = c.nested.entry_size;
    const size_t w1 = c.nested.first_width;
    const size_t w2 = c.nested.second_width;
    auto first_field = [&](size_t i) { return field_row{"", row_kind::text, c.nested.offset + i * e, w1, w1, false}; };
    auto second_field = [&](size_t i) {
        return field_row{"", row_kind::text, c.nested.offset + i * e + w1, w2, w2, false};
    };
    for (size_t i = 0; i < 4; ++i) {
        // A malformed entry keeps its slot instead of being skipped, which is why entry 4 is
        // expected in slot 4 and the count is 5. Of these eight texts only entry 1's first and
        // entry 2's second hold anything. The array's strings have no keys to match.
        put_text(expected, first_field(i), i == 1 ? "ab" : "");
        put_text(expected, second_field(i), i == 2 ? "cd" : "");
    }
    put_entry(expected, c, 4);
    if (c.nested.count_offset >= 0)
        put_int(expected, static_cast<size_t>(c.nested.count_offset), 5);
    stdout_capture out;
    EXPECT_EQ(cjson_parse_and_fetch(text.c_str(), c.code, buffer.data()), c.list ? 1 : 0);
    std::string lines;
    for (int i = 0; c.nested.prints_line && i < 5; ++i)
        lines += "Interfaces:\n";
    EXPECT_EQ(out.text(), lines);
    EXPECT_EQ(buffer.image(0), expected);
}

// Whatever the member holds: an object's members count as entries (as
// cJSON's array functions count them); a scalar or null holds none.
TEST_P(decode_nested, takes_the_members_of_an_object_and_nothing_of_a_scalar)
{
    const nested_code &c = GetParam();
    struct shape {
        const char *value;
        size_t entries;
    };
    // Held in a named string because shape keeps only a pointer into it, which must stay valid for
    // the whole loop.
    const std::string as_object = "{\"k0\":" + entry_object(c, 0) + ",\"k1\":" + entry_object(c, 1) + "}";
    for (const shape &s : {shape{as_object.c_str(), 2}, shape{"null", 0}, shape{"5", 0}, shape{"\"mac\"", 0},
                           shape{"[]", 0}, shape{"{}", 0}}) {
        const std::string text = wrap(c, nested_member(c) + s.value);
        record_buffer buffer(c.record_size);
        std::vector<uint8_t> expected = buffer.image(0);
        put_all_missing(expected, map_of(c.code));
        for (size_t i = 0; i < s.entries; ++i)
            put_entry(expected, c, i);
        // The member is present in every shape, so a scalar or null gives a count of 0, not the -1
        // of an absent member.
        if (c.nested.count_offset >= 0)
            put_int(expected, static_cast<size_t>(c.nested.count_offset), static_cast<int32_t>(s.entries));
        stdout_capture out;
        EXPECT_EQ(cjson_parse_and_fetch(text.c_str(), c.code, buffer.data()), c.list ? 1 : 0) << s.value;
        // The printed lines are dropped unchecked here; the two tests above compare them.
        out.text();
        EXPECT_EQ(buffer.image(0), expected) << s.value;
    }
}

INSTANTIATE_TEST_SUITE_P(codes, decode_nested, ::testing::ValuesIn(nested_codes),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(decode_nested_count, is_minus_one_without_macs_and_zero_for_null_or_empty)
{
    device_list_multimac_oneuuid rec[3];
    // The fill is neither 0 nor -1 when read as an integer, so a count that was not written cannot
    // pass for an expected one.
    std::memset(rec, 0xA5, sizeof rec);
    ASSERT_EQ(cjson_parse_and_fetch(R"([{"did":"a"},{"did":"b","macs":null},{"did":"c","macs":[]}])",
                                    CJSON_MULTI_MAC_ONE_UUID, rec),
              3);
    EXPECT_EQ(rec[0].macs_mapped_count, -1);
    EXPECT_EQ(rec[1].macs_mapped_count, 0);
    EXPECT_EQ(rec[2].macs_mapped_count, 0);
    for (const auto &r : rec)
        EXPECT_EQ(static_cast<uint8_t>(r.dev_mac[0].mac[0]), 0xA5) << "no entry may be written";
}

TEST(decode_nested_lines, are_one_per_mac_entry_across_elements)
{
    device_list_ondemand rec[4];
    stdout_capture out;
    // Elements 0, 1 and 3 hold two entries each, giving six lines. An empty object still counts as
    // an entry, and element 2 prints nothing yet is included in the status of 4.
    const int status = cjson_parse_and_fetch(R"([{"macs":[{},{}]},{"macs":[{},{}]},{},{"macs":[{},{}]}])",
                                             CJSON_MULTI_DEVICE_LIST_ONDEMAND, rec);
    EXPECT_EQ(out.text(), "Interfaces:\nInterfaces:\nInterfaces:\nInterfaces:\nInterfaces:\nInterfaces:\n");
    EXPECT_EQ(status, 4);
}

TEST(decode_nested_lines, are_never_printed_by_the_single_record_code_9)
{
    device_list_ondemand rec;
    stdout_capture out;
    EXPECT_EQ(cjson_parse_and_fetch(R"({"macs":[{},{},{}]})", CJSON_DEVICE_LIST_ONDEMAND, &rec), 0);
    EXPECT_EQ(out.text(), "");
}

} // namespace
