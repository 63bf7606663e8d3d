// SPDX-License-Identifier: MIT
// Every key map, field by field: which key fills which bytes, at which copy
// width, with what padding and cut, and what a missing member leaves. The
// whole record image is compared, so a stray write anywhere shows.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include "decode_model.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// "key":value, the value already JSON text.
std::string json_member(const char *key, const std::string &value)
{
    // Nothing is escaped here, which holds for the map keys because none contains a quote or a
    // backslash. The value goes in bare, so a JSON string must bring its own quotes.
    return std::string("\"").append(key).append("\":").append(value);
}

// A message of one element (or, for list codes, two elements) whose objects
// hold `members` (already JSON text).
std::string message(const code_map &map, const std::string &member0, const std::string &member1)
{
    // For an object code member1 is dropped, so callers can pass two members whatever the map. A
    // list code gets exactly two elements, which is why the callers make room for two records and
    // expect status 2. An empty member text gives {}.
    if (!map.list)
        return "{" + member0 + "}";
    return "[{" + member0 + "},{" + member1 + "}]";
}

// One text row at one input length. The pointers lead into the vector behind maps(), so that
// vector must keep its elements in place for as long as the cases exist.
struct text_case {
    const code_map *map;
    const field_row *row;
    size_t length;
};
// GoogleTest finds this overload through the argument's namespace. Without it a failing case would
// be shown as raw bytes, mostly pointer values.
void PrintTo(const text_case &c, std::ostream *os)
{
    *os << c.map->name << "." << c.row->key << " length " << c.length;
}

std::vector<code_map> &maps()
{
    // Built on the first call, so the lists are ready whenever a suite's cases are generated. The
    // cases keep addresses of these maps and their rows; adding or removing any afterwards could
    // leave those addresses dangling.
    static std::vector<code_map> all = code_maps();
    return all;
}

// The model is written apart from the library, but it covers the table:
// every code but the lists of bare strings (tested on their own) has its
// map, every member of its record is a row, the nested array or its count,
// and each row lies where the record's layout puts a member of its width.
// A code added to the table without its model fails here.
TEST(decode_model, covers_every_code_as_its_record_lays_it_out)
{
    using djson::layout::member_kind;
    for (const djson::codec::code_def &code : djson::codec::codes) {
        SCOPED_TRACE(code.enumerator);
        const auto model =
            std::find_if(maps().begin(), maps().end(), [&](const code_map &m) { return m.code == code.code; });
        if (code.form == djson::codec::code_form::string_list) {
            EXPECT_EQ(model, maps().end());
            continue;
        }
        ASSERT_NE(model, maps().end());
        EXPECT_EQ(model->record_size, code.record_size);
        EXPECT_EQ(model->list, code.list());
        for (const djson::layout::member &m : code.members) {
            SCOPED_TRACE(m.name);
            const auto row = std::find_if(model->rows.begin(), model->rows.end(),
                                          [&](const field_row &r) { return r.offset == m.offset; });
            if (m.kind == member_kind::entries) {
                EXPECT_EQ(model->nested.offset, m.offset);
                EXPECT_EQ(model->nested.capacity * model->nested.entry_size, m.width);
                EXPECT_EQ(model->nested.entry_size, djson::layout::entry_size(m.entry));
                const auto entry = djson::layout::entry_members(m.entry);
                ASSERT_EQ(entry.size(), 2u);
                EXPECT_EQ(entry[0].width, model->nested.first_width);
                EXPECT_EQ(entry[1].width, model->nested.second_width);
            } else if (m.counts_entries) {
                EXPECT_EQ(model->nested.count_offset, static_cast<long>(m.offset));
            } else {
                ASSERT_NE(row, model->rows.end()) << "no row of the model at offset " << m.offset;
                EXPECT_EQ(row->width, m.width);
                EXPECT_EQ(row->kind == row_kind::text, m.kind == member_kind::text);
            }
        }
        EXPECT_EQ(model->rows.size() + (model->nested.capacity > 0) + (model->nested.count_offset >= 0),
                  code.members.size());
    }
}

std::vector<text_case> text_cases()
{
    std::vector<text_case> cases;
    // Each text row is tried empty, with one byte, one short of the copy width, exactly at it, and
    // 7 past it. A copy width of 8 gives lengths 0, 1, 7, 8 and 15. A width of 1 or 2 would repeat
    // a length and so produce two tests of the same name.
    for (const code_map &map : maps())
        for (const field_row &row : map.rows)
            if (row.kind == row_kind::text)
                for (size_t length : {size_t{0}, size_t{1}, row.copy_width - 1, row.copy_width, row.copy_width + 7})
                    cases.push_back({&map, &row, length});
    return cases;
}

class decode_text_field : public ::testing::TestWithParam<text_case>
{
};

TEST_P(decode_text_field, is_copied_padded_and_cut_at_its_copy_width)
{
    const code_map &map = *GetParam().map;
    const field_row &row = *GetParam().row;
    const size_t length = GetParam().length;
    // The seeds make the two elements' texts differ: seed 1 starts at 'h' (7 % 26) and seed 2 at
    // 'o' (14 % 26). A list decode that swapped its records, or wrote one value twice, would not
    // match. At length 0 both are empty.
    const std::string value0 = sample_text(length, 1);
    const std::string value1 = sample_text(length, 2);
    const std::string text =
        message(map, json_member(row.key, "\"" + value0 + "\""), json_member(row.key, "\"" + value1 + "\""));
    const size_t records = map.list ? 2 : 1;
    record_buffer buffer(map.record_size, records);
    std::vector<std::vector<uint8_t>> expected;
    // Each expected image starts as the buffer's bytes before the decode, so a byte that neither
    // put_ call touches must come through unchanged. The row under test goes in last, because
    // put_all_missing blanks every text row and would wipe it.
    for (size_t i = 0; i < records; ++i) {
        expected.push_back(buffer.image(i));
        put_all_missing(expected[i], map);
        put_text(expected[i], row, i == 0 ? value0 : value1);
    }
    stdout_capture out;
    const int status = cjson_parse_and_fetch(text.c_str(), map.code, buffer.data());
    // The captured output is dropped; this test judges only the status and the bytes.
    out.text();
    // A list code returns the number of elements, an object code returns 0 on success.
    EXPECT_EQ(status, map.list ? 2 : 0);
    for (size_t i = 0; i < records; ++i)
        EXPECT_EQ(buffer.image(i), expected[i]) << "record " << i << " of " << text;
    EXPECT_TRUE(buffer.guard_intact());
}

// The name joins map, key and length, as in subscription_changed_status_len7. GoogleTest wants
// unique names made of letters, digits and underscores, which the map names and keys already are.
INSTANTIATE_TEST_SUITE_P(all_codes, decode_text_field, ::testing::ValuesIn(text_cases()), [](const auto &p) {
    return std::string(p.param.map->name) + "_" + p.param.row->key + "_len" + std::to_string(p.param.length);
});

// A value as it is spelled in the message, and the 32-bit integer the record must hold after the
// decode.
struct integer_value {
    const char *json;
    int32_t stored;
};

// valueint as cJSON keeps it: truncated toward zero, saturated at the int
// range, 1 for true, 0 for any other non-number.
const integer_value integer_values[] = {
    {"1", 1},
    {"0", 0},
    {"7", 7},
    {"-5", -5},
    {"600", 600},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"1e12", INT32_MAX},
    {"-1e12", INT32_MIN},
    {"2.9", 2},
    {"-2.9", -2},
    {"true", 1},
    {"false", 0},
    {"null", 0},
    {"\"12\"", 0},
    {"[3]", 0},
};

// The value is held by copy, while map and row point into the vector behind maps().
struct integer_case {
    const code_map *map;
    const field_row *row;
    integer_value value;
};
void PrintTo(const integer_case &c, std::ostream *os)
{
    *os << c.map->name << "." << c.row->key << " = " << c.value.json;
}

// Crosses each integer row of each map with the whole integer_values table, so a new table entry
// is tried on all those rows at once.
std::vector<integer_case> integer_cases()
{
    std::vector<integer_case> cases;
    for (const code_map &map : maps())
        for (const field_row &row : map.rows)
            if (row.kind == row_kind::integer)
                for (const integer_value &value : integer_values)
                    cases.push_back({&map, &row, value});
    return cases;
}

class decode_integer_field : public ::testing::TestWithParam<integer_case>
{
};

TEST_P(decode_integer_field, stores_cjsons_integer_value)
{
    const code_map &map = *GetParam().map;
    const field_row &row = *GetParam().row;
    const integer_value &value = GetParam().value;
    // Both elements of a list message carry the same member, so a single expected image can be
    // compared with both records. That also needs the buffer to start with the same fill in each
    // record.
    const std::string member = json_member(row.key, value.json);
    const std::string text = message(map, member, member);
    const size_t records = map.list ? 2 : 1;
    record_buffer buffer(map.record_size, records);
    std::vector<uint8_t> expected = buffer.image(0);
    // The blank image comes first and the integer second; the other way round, put_all_missing
    // would set the tested row back to 0.
    put_all_missing(expected, map);
    put_int(expected, row.offset, value.stored);
    EXPECT_EQ(cjson_parse_and_fetch(text.c_str(), map.code, buffer.data()), map.list ? 2 : 0);
    for (size_t i = 0; i < records; ++i)
        EXPECT_EQ(buffer.image(i), expected) << text;
    EXPECT_TRUE(buffer.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(all_codes, decode_integer_field, ::testing::ValuesIn(integer_cases()), [](const auto &p) {
    std::string name = std::string(p.param.map->name) + "_" + p.param.row->key + "_";
    // Characters other than letters and digits become '_', so "2.9" turns into 2_9 and "-5" into
    // _5. The results must stay distinct: "[12]" added to the table would collide with the quoted
    // "12", as both give _12_. The cast is needed because isalnum is undefined for negative char
    // values.
    for (const char *c = p.param.value.json; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// Takes whole maps as parameters, not single rows, since its tests look at all fields of a record
// together.
class decode_missing_members : public ::testing::TestWithParam<code_map>
{
};

// A message that names none of the map's keys (or is not an object at all)
// still gives 0 and writes every field as missing; nothing is read from a
// node that is not there.
TEST_P(decode_missing_members, write_empty_texts_and_zero_integers)
{
    const code_map &map = GetParam();
    // Some of these hold real key names where a lookup must not reach: inside a nested object,
    // inside an element of an array root, or as a bare string. An object code still returns 0 for
    // each of them.
    const char *single_texts[] = {"{}",      "{\"unrelated\":{\"name\":\"x\",\"mac\":\"y\"},\"also\":[1,2]}",
                                  "[]",      "[{\"did\":\"x\",\"mac\":\"y\"}]",
                                  "\"did\"", "42",
                                  "null",    "true"};
    // Each text has exactly one element, hence the expected count of 1. An empty list is not among
    // them, since it has no element to write a record for.
    const char *list_texts[] = {"[{}]", "[[]]", "[\"did\"]", "[42]", "[null]", "[{\"unrelated\":1}]"};
    // The two arrays differ in length, so the conditional needs a common type, and both are copied
    // into vectors. The chosen temporary lives until the loop ends.
    for (const char *text : map.list ? std::vector<const char *>(std::begin(list_texts), std::end(list_texts))
                                     : std::vector<const char *>(std::begin(single_texts), std::end(single_texts))) {
        // A fresh buffer for each text; with a shared one, zeros left by an earlier decode would
        // hide a field that a later decode failed to write.
        record_buffer buffer(map.record_size);
        std::vector<uint8_t> expected = buffer.image(0);
        put_all_missing(expected, map);
        EXPECT_EQ(cjson_parse_and_fetch(text, map.code, buffer.data()), map.list ? 1 : 0) << text;
        EXPECT_EQ(buffer.image(0), expected) << text;
        EXPECT_TRUE(buffer.guard_intact());
    }
}

TEST_P(decode_missing_members, treat_a_non_string_text_member_as_empty)
{
    const code_map &map = GetParam();
    for (const char *value : {"5", "null", "true", "{\"a\":\"b\"}", "[\"abc\"]"}) {
        std::string members;
        // Gives every text row of the map the same non-string value, with a comma before all but
        // the first. Integer rows are left out, so they must come out as 0 and the expected image
        // is simply the all-missing one.
        for (const field_row &row : map.rows)
            if (row.kind == row_kind::text)
                members += std::string(members.empty() ? "" : ",") + "\"" + row.key + "\":" + value;
        const std::string text = message(map, members, members);
        record_buffer buffer(map.record_size, map.list ? 2 : 1);
        std::vector<uint8_t> expected = buffer.image(0);
        put_all_missing(expected, map);
        // One check serves both kinds of code: 0 for an object, 2 for the two-element list.
        EXPECT_GE(cjson_parse_and_fetch(text.c_str(), map.code, buffer.data()), 0);
        EXPECT_EQ(buffer.image(0), expected) << text;
        EXPECT_TRUE(buffer.guard_intact());
    }
}

INSTANTIATE_TEST_SUITE_P(all_codes, decode_missing_members, ::testing::ValuesIn(maps()),
                         [](const auto &p) { return std::string(p.param.name); });

// One message and the text its lookup must yield. An empty `expected` means that no member matches
// and the field is blank.
struct lookup_case {
    const char *name;
    const char *text;     // a code 10 message
    const char *expected; // what `mac` holds
};
void PrintTo(const lookup_case &c, std::ostream *os)
{
    *os << c.name;
}

// Key lookup is cJSON_GetObjectItem's: whole key, ASCII letters folded, the
// first match wins. The cases pin what a hand-written matcher could get
// wrong.
const lookup_case lookup_cases[] = {
    {"exact", R"({"mac":"a"})", "a"},
    {"upper_case", R"({"MAC":"b"})", "b"},
    {"mixed_case", R"({"mAc":"c"})", "c"},
    {"first_of_two_exact", R"({"mac":"first","mac":"second"})", "first"},
    {"first_of_two_by_case", R"({"Mac":"first","mac":"second"})", "first"},
    {"key_prefix_of_member_is_no_match", R"({"macs":"no","mac":"yes"})", "yes"},
    {"member_prefix_of_key_is_no_match", R"({"ma":"no","mac":"yes"})", "yes"},
    {"only_a_longer_key", R"({"mac_address":"no"})", ""},
    {"non_ascii_letter_is_not_folded", R"({"m\u00c1c":"no"})", ""},
    {"at_sign_is_not_a_letter", R"({"m@c":"no"})", ""},
    {"del_is_not_underscore_folded", R"({"ma\u007f":"no"})", ""},
    {"embedded_nul_ends_the_key", R"({"mac\u0000tail":"cut"})", "cut"},
    {"nested_member_is_not_looked_at", R"({"x":{"mac":"no"}})", ""},
    {"member_after_many_others", R"({"a":1,"b":[1,2],"c":{"mac":"no"},"d":null,"MAC":"late"})", "late"},
};

class decode_key_lookup : public ::testing::TestWithParam<lookup_case>
{
};

TEST_P(decode_key_lookup, matches_like_cjson)
{
    const lookup_case &c = GetParam();
    satellite_remove_info rec;
    // The fill is neither zero nor a byte of any expected text, so a position the decoder skips is
    // seen in the comparison below.
    std::memset(&rec, 0x7E, sizeof rec);
    ASSERT_EQ(cjson_parse_and_fetch(c.text, CJSON_SATELLITEINFO, &rec), 0);
    std::string expected(c.expected);
    // Padding the expected text with NULs to the field's full size makes the comparison cover the
    // bytes after the text too: "a" must be followed by zeros to the end of the field.
    expected.resize(sizeof rec.mac, '\0');
    EXPECT_EQ(std::string(rec.mac, sizeof rec.mac), expected);
}

INSTANTIATE_TEST_SUITE_P(cases, decode_key_lookup, ::testing::ValuesIn(lookup_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// A key met again after another key keeps its first value: the matcher's
// guess at the next row must never take a row already written.
struct repeated_key_case {
    const char *name;
    const char *text; // a code 8 message
    const char *mac;
    // Like `mac`, this is the value of the key's first appearance; the later one must leave no
    // trace.
    const char *interface;
};
void PrintTo(const repeated_key_case &c, std::ostream *os)
{
    *os << c.name;
}

const repeated_key_case repeated_key_cases[] = {
    {"again_after_the_next_row", R"({"interface":"A","mac":"m","interface":"B"})", "m", "A"},
    {"again_after_the_row_before", R"({"mac":"m","interface":"A","mac":"n"})", "m", "A"},
    {"again_in_other_case_after_others", R"({"mac":"m","interface":"A","ip":"i","INTERFACE":"B"})", "m", "A"},
    {"again_in_map_order", R"({"mac":"m","mac":"n","interface":"A","interface":"B"})", "m", "A"},
};

class decode_repeated_key : public ::testing::TestWithParam<repeated_key_case>
{
};

TEST_P(decode_repeated_key, keeps_the_first_value)
{
    const repeated_key_case &c = GetParam();
    device_online_status rec;
    // The fill holds no zero byte, so the string comparisons below end only where the decoder
    // wrote padding. The values are one character long, which leaves room for it.
    std::memset(&rec, 0x7E, sizeof rec);
    ASSERT_EQ(cjson_parse_and_fetch(c.text, CJSON_DEVICE_ONLINE_STATUS, &rec), 0);
    EXPECT_STREQ(rec.device_mac, c.mac);
    EXPECT_STREQ(rec.interface, c.interface);
}

INSTANTIATE_TEST_SUITE_P(cases, decode_repeated_key, ::testing::ValuesIn(repeated_key_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(decode_key_lookup, reads_the_keys_the_encoder_writes_for_code_1)
{
    // The message says "Name" and "Model" while the map's rows are "name" and "model", so this
    // passes only through case folding. As a plain TEST it does not use the fixture of the same
    // name.
    router_information rec{};
    ASSERT_EQ(cjson_parse_and_fetch(R"({"Name":"gw","Model":"hg","feature_set_level":"basic"})",
                                    CJSON_ROUTER_INFORMATION, &rec),
              0);
    EXPECT_STREQ(rec.router_name, "gw");
    EXPECT_STREQ(rec.model_name, "hg");
    EXPECT_STREQ(rec.feature_set_level, "basic");
}

// A long key is compared whole, its middle bytes too.
TEST(decode_key_lookup, a_key_differing_only_in_its_middle_names_no_row)
{
    device_discovery rec;
    ASSERT_EQ(cjson_parse_and_fetch(R"({"device_mXYZfacturer":"bad"})", CJSON_DEVICE_DISCOVERY, &rec), 0);
    EXPECT_STREQ(rec.device_manufacturer, "");
}

TEST(decode_text_cut, is_by_bytes_even_inside_a_multibyte_character)
{
    // 17 ASCII bytes then U+00E9 (two bytes in UTF-8): only its first byte fits.
    satellite_remove_info rec;
    // The parser turns the escape into the bytes C3 A9, making 19 bytes for a field of 18. C3
    // lands at index 17 and A9 is cut, so no terminator is left and the checks go by length and
    // index, not as C strings.
    ASSERT_EQ(cjson_parse_and_fetch("{\"mac\":\"aaaaaaaaaaaaaaaaa\\u00e9\"}", CJSON_SATELLITEINFO, &rec), 0);
    EXPECT_EQ(std::string(rec.mac, 17), std::string(17, 'a'));
    EXPECT_EQ(static_cast<uint8_t>(rec.mac[17]), 0xC3);
}

TEST(decode_text_escapes, are_resolved_before_the_copy)
{
    // No fill is needed, as only bytes that the decoder writes are read back.
    device_list_updated rec;
    ASSERT_EQ(cjson_parse_and_fetch(R"({"status":"a\"b\\c\u0041","device_id":"x"})", CJSON_DEVICELIST_UPDATED, &rec),
              0);
    // The escapes shrink to single bytes, so the value is six bytes long: a, quote, b, backslash,
    // c, A. Index 6 is then the first byte of padding.
    EXPECT_EQ(std::string(rec.status, 6), std::string("a\"b\\cA"));
    EXPECT_EQ(rec.status[6], '\0');
}

TEST(decode_whole_message, fills_a_device_discovery_record)
{
    device_discovery rec;
    std::memset(&rec, 0xA5, sizeof rec);
    const char *text = R"({"ip":"192.168.1.23","mac":"3c:22:fb:8a:10:4e","did":"d6f1","display_name":"TV",
        "device_type":"smart_tv","device_manufacturer":"Lumenic","device_os":"tvos","device_os_version":"12.4",
        "traffic_blocked":1})";
    ASSERT_EQ(cjson_parse_and_fetch(text, CJSON_DEVICE_DISCOVERY, &rec), 0);
    EXPECT_STREQ(rec.device_ip, "192.168.1.23");
    // The address takes 17 of the field's 18 bytes, so the single byte of padding is also its
    // terminator.
    EXPECT_EQ(std::string(rec.device_mac, 17), "3c:22:fb:8a:10:4e");
    EXPECT_EQ(rec.device_mac[17], '\0');
    EXPECT_STREQ(rec.device_did, "d6f1");
    EXPECT_STREQ(rec.device_displayname, "TV");
    EXPECT_STREQ(rec.device_type, "smart_tv");
    EXPECT_STREQ(rec.device_manufacturer, "Lumenic");
    EXPECT_STREQ(rec.device_os, "tvos");
    EXPECT_STREQ(rec.device_os_version, "12.4");
    // The integer is read at the byte offset the key map gives for traffic_blocked, so the check
    // is tied to the record's layout.
    EXPECT_EQ(int_at(reinterpret_cast<const uint8_t *>(&rec), 226), 1);
}

// The same rule over maps of many rows, against cJSON_GetObjectItem itself:
// each row gets what a lookup of its key in the parsed message finds. The
// messages put members out of the map's order, spell keys in other case
// before or after the exact spelling, repeat keys, and mix in keys that
// share a first letter or a prefix with a row's, or are empty.
std::string upper(std::string key)
{
    // toupper is undefined for negative char values, hence the cast. Underscores and digits pass
    // through unchanged, so only the letters of a key differ from its row's spelling.
    for (char &c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Pairs a test name with the function that writes the members. It is a plain function pointer, so
// a lambda in the table cannot capture anything and must work from `keys` alone.
struct shuffled_message {
    const char *name;
    // The members of an object built from the map's keys in row order.
    std::string (*members)(const std::vector<std::string> &keys);
};

// Unlike json_member, this quotes the value itself and leaves a trailing comma for object_of to
// remove. Backslashes go through as they are, so a key may contain a JSON escape.
std::string member(const std::string &key, const std::string &value)
{
    return "\"" + key + "\":\"" + value + "\",";
}

// A value told apart by its index: "m0", "m1", ...
std::string numbered(const char *prefix, size_t i)
{
    return std::string(prefix).append(std::to_string(i));
}

std::string object_of(std::string members)
{
    // Drops the comma that the last member() call left. Any other last character would be lost as
    // well, so the input must end in that comma or be empty.
    if (!members.empty())
        members.pop_back();
    return "{" + members + "}";
}

// The functions may rely on at least two keys, because many_rows_cases passes over maps with a
// single row. Expected values are not listed here: the test asks cJSON, so a new order needs no
// answer of its own.
const shuffled_message shuffled_messages[] = {
    {"reverse_order",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // Tests before it decrements, so the unsigned index stops at 0 and does not wrap: three
         // keys are visited as 2, 1, 0.
         for (size_t i = keys.size(); i-- > 0;)
             out += member(keys[i], numbered("r", i));
         return out;
     }},
    {"rotated_order",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // Starts halfway and wraps round: five keys come out as 2, 3, 4, 0, 1. The number in the
         // value is the place in the message, so t0 belongs to key 2.
         for (size_t i = 0; i < keys.size(); ++i)
             out += member(keys[(i + keys.size() / 2) % keys.size()], numbered("t", i));
         return out;
     }},
    {"other_case_before_the_exact_spelling",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // The upper-case spelling must win because it comes first; a matcher that preferred the
         // exact spelling would store "second".
         for (const std::string &key : keys)
             out += member(upper(key), "first") + member(key, "second");
         return out;
     }},
    {"exact_spelling_before_other_case",
     [](const std::vector<std::string> &keys) {
         std::string out;
         for (const std::string &key : keys)
             out += member(key, "first") + member(upper(key), "second");
         return out;
     }},
    {"only_the_first_letter_in_other_case",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // A matcher that compares first letters before the rest of the key has to fold that
         // letter as well.
         for (const std::string &key : keys)
             out += member(upper(key.substr(0, 1)) + key.substr(1), "f");
         return out;
     }},
    {"every_key_again_after_all_of_them",
     [](const std::vector<std::string> &keys) {
         std::string out;
         for (const std::string &key : keys)
             out += member(key, "one");
         // By now every row has its value, so this whole second round must be ignored.
         for (const std::string &key : keys)
             out += member(key, "two");
         return out;
     }},
    {"one_key_in_other_case_midway",
     [](const std::vector<std::string> &keys) {
         std::string out;
         for (size_t i = 0; i < keys.size(); ++i)
             out += member(i == keys.size() / 2 ? upper(keys[i]) : keys[i], numbered("m", i));
         return out;
     }},
    {"one_key_left_out_midway",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // The skipped row must come out blank, and the rows after it must still get their own
         // values, not their neighbour's.
         for (size_t i = 0; i < keys.size(); ++i)
             if (i != keys.size() / 2)
                 out += member(keys[i], numbered("m", i));
         return out;
     }},
    {"earlier_keys_again_midway",
     [](const std::vector<std::string> &keys) {
         std::string out;
         for (size_t i = 0; i < keys.size(); ++i) {
             // With at least two keys the midpoint is 1 or more, so keys[i - 1] exists. For five
             // keys, key 0 and the upper-case key 1 are repeated just before key 2.
             if (i == keys.size() / 2)
                 out += member(keys[0], "again") + member(upper(keys[i - 1]), "again");
             out += member(keys[i], numbered("m", i));
         }
         return out;
     }},
    {"near_misses_before_each_key",
     [](const std::vector<std::string> &keys) {
         std::string out;
         // For "mac" this writes the keys "", "ma", "macs" and "m" followed by U+00E9, then "mac"
         // itself; only the last may fill the row.
         for (const std::string &key : keys)
             out += member("", "empty") + member(key.substr(0, key.size() - 1), "short") + member(key + "s", "long") +
                    member(key.substr(0, 1) + "\\u00e9", "other") + member(key, "yes");
         return out;
     }},
};

// Which order the messages start from: the record's fields, or the order
// of the members in the example message of the code (the usual order, which
// a decoder may be quickest for); keys the example lacks come last.
enum class key_order { record, example };

// Both pointers lead to tables that last for the whole run, the maps and shuffled_messages.
struct many_rows_case {
    const code_map *map;
    const shuffled_message *message;
    key_order order;
};
void PrintTo(const many_rows_case &c, std::ostream *os)
{
    *os << c.map->name << " " << c.message->name << (c.order == key_order::example ? " from example order" : "");
}

std::vector<many_rows_case> many_rows_cases()
{
    std::vector<many_rows_case> cases;
    // Maps with one row have no order to shuffle, and the message functions that index around the
    // midpoint need two keys.
    for (const code_map &map : maps())
        if (map.rows.size() > 1)
            for (const shuffled_message &message : shuffled_messages)
                for (key_order order : {key_order::record, key_order::example})
                    cases.push_back({&map, &message, order});
    return cases;
}

// The first object of examples/messages/NN_*.json for the map's code.
const cJSON *example_object(const cJSON *example, bool list)
{
    // The result belongs to the parsed example and is gone once that is deleted.
    return list ? cJSON_GetArrayItem(example, 0) : example;
}

// Finds the code's example file by its numeric prefix, walks its object's members in file order
// and keeps the names that are rows of the map. The remaining rows follow in record order, so no
// row is left without a key.
std::vector<std::string> keys_in_example_order(const code_map &map)
{
    char prefix[8];
    // Two digits and the underscore keep codes apart: 1 gives "01_", which does not match a file
    // starting with "10_".
    std::snprintf(prefix, sizeof prefix, "%02u_", map.code);
    std::string text;
    // Directory order is unspecified, so the result is settled only while a single file bears each
    // prefix.
    for (const auto &entry : std::filesystem::directory_iterator(std::string(DJSON_EXAMPLES_DIR) + "/messages"))
        if (entry.path().filename().string().starts_with(prefix)) {
            EXPECT_TRUE(read_file(entry.path().string(), text)) << entry.path();
        }
    cJSON *example = cJSON_Parse(text.c_str());
    // An ASSERT cannot be used in a function that returns a value, so the code goes on after a
    // failure: the loop below accepts a null example and the keys fall back to record order.
    EXPECT_NE(example, nullptr) << "no example message for code " << map.code;
    std::vector<std::string> keys;
    // Names are compared exactly here, unlike in the decoder. A member that differs from its row
    // only in case counts as lacking, and that key moves to the end.
    for (const cJSON *item = example != nullptr ? example_object(example, map.list)->child : nullptr; item != nullptr;
         item = item->next)
        for (const field_row &row : map.rows)
            if (std::strcmp(row.key, item->string) == 0)
                keys.push_back(row.key);
    // The keys were copied into strings, so they outlive the tree.
    cJSON_Delete(example);
    for (const field_row &row : map.rows)
        if (std::find(keys.begin(), keys.end(), row.key) == keys.end())
            keys.push_back(row.key);
    return keys;
}

class decode_key_lookup_many_rows : public ::testing::TestWithParam<many_rows_case>
{
};

TEST_P(decode_key_lookup_many_rows, gives_each_row_what_cjson_finds_for_its_key)
{
    const code_map &map = *GetParam().map;
    std::vector<std::string> keys;
    if (GetParam().order == key_order::example)
        keys = keys_in_example_order(map);
    else
        for (const field_row &row : map.rows)
            keys.push_back(row.key);
    const std::string object = object_of(GetParam().message->members(keys));
    // A list code gets the object as its only element, so either way the result is in record 0.
    const std::string text = map.list ? "[" + object + "]" : object;

    record_buffer buffer(map.record_size);
    std::vector<uint8_t> expected = buffer.image(0);
    put_all_missing(expected, map);
    // The object is parsed without its list brackets, since the rule under test concerns lookups
    // within one element.
    cJSON *parsed = cJSON_Parse(object.c_str());
    ASSERT_NE(parsed, nullptr) << object;
    for (const field_row &row : map.rows) {
        const cJSON *item = cJSON_GetObjectItem(parsed, row.key);
        // cJSON_IsString is false for a null item, so an absent member and one of another type
        // both give an empty text.
        if (row.kind == row_kind::text)
            put_text(expected, row, cJSON_IsString(item) ? item->valuestring : "");
        else
            put_int(expected, row.offset, item != nullptr ? item->valueint : 0);
    }
    // The values are already copied into the expected image, so the tree can go before the decode.
    cJSON_Delete(parsed);

    EXPECT_EQ(cjson_parse_and_fetch(text.c_str(), map.code, buffer.data()), map.list ? 1 : 0);
    EXPECT_EQ(buffer.image(0), expected) << text;
    EXPECT_TRUE(buffer.guard_intact());
}

// The suffix keeps the two orders of one map and message apart, as test names must be unique.
INSTANTIATE_TEST_SUITE_P(all_codes, decode_key_lookup_many_rows, ::testing::ValuesIn(many_rows_cases()),
                         [](const auto &p) {
                             return std::string(p.param.map->name) + "_" + p.param.message->name +
                                    (p.param.order == key_order::example ? "_from_example_order" : "");
                         });

TEST(decode_key_lookup, an_empty_key_names_no_row)
{
    satellite_remove_info rec;
    ASSERT_EQ(cjson_parse_and_fetch(R"({"":"no","mac":"yes"})", CJSON_SATELLITEINFO, &rec), 0);
    EXPECT_STREQ(rec.mac, "yes");
    // Code 15 reads no member at all: an object element is not a string,
    // whatever its members are called.
    device_list_ondemand only_did;
    // The fill shows that the field is really cleared, although the element supplies no
    // identifier; it still counts as one record.
    std::memset(&only_did, 0x7E, sizeof only_did);
    ASSERT_EQ(cjson_parse_and_fetch(R"([{"":"no"}])", CJSON_MULTI_ONLY_DID, &only_did), 1);
    EXPECT_EQ(std::string(only_did.device_did, sizeof only_did.device_did), std::string(64, '\0'));
}

} // namespace
