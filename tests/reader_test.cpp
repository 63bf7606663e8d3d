// SPDX-License-Identifier: MIT
// The library's JSON reader against cJSON itself: for every text of a table
// of cJSON's reading rules (and of the public corpus), whether it parses,
// where cJSON_ParseWithOpts stops, the root's child count, and then, value by
// value, the kind, each string as strncpy copies it at several widths, each
// number's valueint, each key as cJSON_GetObjectItem matches it, and where
// each value ends. Nothing expected is written down: cJSON answers at run
// time, so the table only chooses the texts.
#include "json_reader.h"

#include <cjson/cJSON.h>
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "reference_decoder.h"
#include "test_support.h"

namespace
{

namespace json = djson::json;

struct reading_case {
    std::string name;
    std::string text; // may hold a zero byte, which ends it for cJSON and the reader alike
};
void PrintTo(const reading_case &c, std::ostream *os)
{
    *os << c.name;
}

// What cJSON makes of a text (up to its first zero byte).
class cjson_reading
{
  public:
    explicit cjson_reading(const std::string &text) : copy_(text.c_str())
    {
        const char *end = nullptr;
        tree_ = cJSON_ParseWithOpts(copy_.c_str(), &end, false);
        stop_ = end != nullptr ? static_cast<size_t>(end - copy_.c_str()) : SIZE_MAX;
    }
    ~cjson_reading() { cJSON_Delete(tree_); }
    cjson_reading(const cjson_reading &) = delete;
    cjson_reading &operator=(const cjson_reading &) = delete;

    const cJSON *tree() const { return tree_; }
    size_t stop() const { return stop_; }
    size_t root_children() const
    {
        return cJSON_IsArray(tree_) || cJSON_IsObject(tree_) ? static_cast<size_t>(cJSON_GetArraySize(tree_)) : 0;
    }

  private:
    std::string copy_;
    cJSON *tree_;
    size_t stop_;
};

json::value_kind kind_of_node(const cJSON *node)
{
    switch (node->type & 0xFF) {
    case cJSON_String:
        return json::value_kind::string;
    case cJSON_Number:
        return json::value_kind::number;
    case cJSON_True:
        return json::value_kind::true_value;
    case cJSON_False:
        return json::value_kind::false_value;
    case cJSON_NULL:
        return json::value_kind::null;
    case cJSON_Array:
        return json::value_kind::array;
    default:
        return json::value_kind::object;
    }
}

std::string ascii_lower(const char *key)
{
    std::string lower(key);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// A string value copied as strncpy(field, valuestring, width) copies it, at
// widths around its length; the bytes after the field stay as they were.
void compare_copies(const json::text &t, size_t value, const char *valuestring, size_t end, const std::string &where)
{
    const size_t length = std::strlen(valuestring);
    for (size_t width : {size_t{0}, size_t{1}, length > 0 ? length - 1 : 0, length, length + 1, length + 7}) {
        std::vector<char> expected(width + 8, '\x5A');
        std::vector<char> got(width + 8, '\x5A');
        std::strncpy(expected.data(), valuestring, width);
        const size_t copy_end = json::copy_string(t, value, got.data(), width);
        EXPECT_EQ(got, expected) << where << ": string copied at width " << width;
        EXPECT_EQ(copy_end, end) << where << ": end of the string after a copy";
    }
}

// A key matches its lowercase self, and neither the key one byte longer nor
// one byte shorter.
void compare_key(const json::text &t, const json::child &key, const char *member_key, const std::string &where)
{
    const std::string lower = ascii_lower(member_key);
    EXPECT_TRUE(json::key_matches(t, key, lower.c_str(), lower.size())) << where << ": key \"" << lower << "\"";
    EXPECT_FALSE(json::key_matches(t, key, (lower + "x").c_str(), lower.size() + 1))
        << where << ": key with a byte more";
    if (!lower.empty()) {
        EXPECT_FALSE(json::key_matches(t, key, lower.c_str(), lower.size() - 1)) << where << ": key with a byte less";
    }
}

// The second pass from `value` against cJSON's node, children included.
// Returns where the value ends.
size_t compare_value(const json::text &t, size_t value, const cJSON *node, const std::string &where)
{
    const json::value_kind kind = json::kind_of(t, value);
    EXPECT_EQ(static_cast<int>(kind), static_cast<int>(kind_of_node(node))) << where << ": kind";
    const size_t end = json::skip_value(t, value);
    if (kind == json::value_kind::string && cJSON_IsString(node)) {
        compare_copies(t, value, node->valuestring, end, where);
    } else if (kind == json::value_kind::number) {
        size_t number_end = 0;
        EXPECT_EQ(json::int_value(t, value, number_end), node->valueint) << where << ": valueint";
        EXPECT_EQ(number_end, end) << where << ": end of the number";
    }
    if (kind != json::value_kind::array && kind != json::value_kind::object)
        return end;
    const bool object = kind == json::value_kind::object;
    const cJSON *item = node->child;
    json::child child = json::first_child(t, value);
    size_t keys_end = json::none;
    size_t key = object ? json::first_key(t, value, keys_end) : json::none;
    for (size_t index = 0; child.value != json::none && item != nullptr; ++index, item = item->next) {
        const std::string item_where = where + "/" + std::to_string(index);
        if (object) {
            compare_key(t, child, item->string, item_where);
            EXPECT_EQ(key, child.key) << item_where << ": key walk";
            const std::string lower = ascii_lower(item->string);
            if (lower.find_first_of("\\\"") == std::string::npos) {
                EXPECT_EQ(json::value_if_key(t, child.key, lower.c_str(), lower.size()),
                          child.plain_key ? child.value : json::none)
                    << item_where << ": value of a key as it stands";
            }
        } else {
            EXPECT_EQ(child.key, json::none) << item_where << ": an element has no key";
        }
        const size_t item_end = compare_value(t, child.value, item, item_where);
        child = json::next_child(t, item_end, object);
        if (object)
            key = json::next_key(t, item_end, keys_end);
    }
    if (object) {
        EXPECT_EQ(key, json::none) << where << ": key walk's end";
        EXPECT_EQ(keys_end, end) << where << ": end after the last key";
    }
    EXPECT_TRUE(child.value == json::none && item == nullptr) << where << ": number of children";
    EXPECT_EQ(child.end, end) << where << ": end after the last child";
    EXPECT_EQ(json::first_child(t, value).value == json::none, node->child == nullptr) << where;
    return end;
}

// Both passes over the first `length` bytes of `bytes` against cJSON on the
// terminated copy of those bytes (up to the first zero byte).
void compare_with_cjson(const char *bytes, size_t length, const std::string &where)
{
    const cjson_reading expected(std::string(bytes, length));
    const json::text t = json::bounded_text(bytes, length);
    const json::check_result got = json::check(t);
    ASSERT_EQ(got.parses, expected.tree() != nullptr) << where;
    EXPECT_EQ(got.stop, expected.stop()) << where << ": stop";
    EXPECT_EQ(got.root_children, expected.root_children()) << where << ": root children";
    if (!got.parses)
        return;
    EXPECT_EQ(compare_value(t, got.root, expected.tree(), where), got.stop) << where << ": root value's end";
}

void compare_with_cjson(const std::string &text, const std::string &where)
{
    // Exactly the text's bytes, with no terminating zero after them, so a
    // read past `length` shows under the sanitizers and valgrind.
    const std::vector<char> exact(text.begin(), text.end());
    compare_with_cjson(exact.data(), exact.size(), where);
}

std::string repeat(const std::string &piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// `depth` arrays or objects open at once, each object's nest under key "a".
std::string nested(size_t depth, bool objects, const std::string &inner = "1")
{
    return objects ? repeat("{\"a\":", depth) + inner + repeat("}", depth)
                   : repeat("[", depth) + inner + repeat("]", depth);
}

// Numbers: strtod over the run of 0-9 + - e E . (each read under "C" and
// under locales whose decimal point is not '.').
std::vector<reading_case> number_cases()
{
    std::vector<reading_case> cases = {
        {"leading_zero", "01"},
        {"leading_zero_in_array", "[01,-007]"},
        {"point_without_fraction", "[1.]"},
        {"fraction_without_integer", "[-.5]"},
        {"point_then_exponent", "[1.e5]"},
        {"two_points_at_root", "1.2.3"},
        {"two_points_in_array", "[1.2.3]"},
        {"minus_alone", "-"},
        {"minus_alone_in_array", "[-]"},
        {"minus_point", "[-.]"},
        {"minus_letter", "-a"},
        {"plus_sign", "+1"},
        {"minus_plus", "[-+1]"},
        {"point_first", "[.5]"},
        {"exponent_without_digits", "[1e]"},
        {"exponent_sign_without_digits", "[1e+]"},
        {"exponent_without_digits_at_root", "1e+"},
        {"exponent_twice", "[1e5e5]"},
        {"exponent_signs", "[1E+2,1e-2,-1E-0]"},
        {"minus_inside", "[1-2]"},
        {"minus_inside_at_root", "1-2"},
        {"hex_at_root", "0x10"},
        {"hex_in_array", "[0x10]"},
        {"infinity_word", "[Infinity]"},
        {"huge", "[1E400,-1E400,1e-400]"},
        {"int_limits", "[2147483647,2147483648,-2147483648,-2147483649]"},
        {"near_int_limits", "[2147483646.9,2147483647.5,-2147483648.9,-2147483647.5]"},
        {"truncation", "[1.9,-1.9,0.5,-0.5,1e0,12.5e-1,-0]"},
        {"rounds_up_to_one", "[0.99999999999999999,-0.99999999999999999]"},
        {"nine_and_ten_digits", "[999999999,1000000000,-999999999,-1000000000,0000000001]"},
        {"number_as_member", "{\"n\":-17.25e1}"},
        {"number_then_space", "[ 5 , 6 ]"},
        {"comma_is_a_separator", "[1,5,2.5,-0,5]"},
    };

    // Numbers of 63, 64 and more bytes, at the root, in an array and as a
    // member, including long ones that round across an integer.
    const std::vector<std::pair<std::string, std::string>> long_numbers = {
        {"digits_63", repeat("1", 63)},
        {"digits_64", repeat("1", 64)},
        {"digits_65", repeat("1", 65)},
        {"digits_300", repeat("7", 300)},
        {"fraction_63", "1." + repeat("5", 61)},
        {"fraction_64", "1." + repeat("5", 62)},
        {"nines_below_one", "0." + repeat("9", 80)},
        {"nines_below_int_max", "2147483646." + repeat("9", 80)},
        {"nines_below_minus_five", "-4." + repeat("9", 90)},
        {"just_below_five", "4." + repeat("9", 14) + repeat("0", 60) + "1"},
        {"leading_zeros_long", repeat("0", 100) + "42"},
        {"zero_long", "-" + repeat("0", 70) + ".0"},
        {"tiny_long", "0." + repeat("0", 70) + "1"},
        {"big_with_negative_exponent", "1" + repeat("0", 70) + "e-70"},
        {"big_with_long_exponent", "3" + repeat("0", 64) + "e-0000000000000000064"},
        {"small_with_huge_exponent", "0." + repeat("0", 64) + "1e99999999999999999999"},
        {"long_with_two_points", repeat("1", 64) + ".5.5"},
        {"long_exponent_only", "1e" + repeat("0", 70) + "5"},
        // Ten integer digits (the most an unsaturated int has) before a long fraction.
        {"ten_digits_long_fraction", "1234567890." + repeat("0", 60) + "1"},
        // Around the midpoint between 3 and the double below it: every digit
        // up to the last non-zero one decides the side.
        {"just_above_a_midpoint", "2.9999999999999997779553950749686919152736663818359375" + repeat("0", 20) + "1"},
        {"just_below_a_midpoint", "2.9999999999999997779553950749686919152736663818359374" + repeat("9", 40)},
    };
    for (const auto &[name, number] : long_numbers) {
        cases.push_back({"number_" + name + "_at_root", number});
        cases.push_back({"number_" + name + "_in_array", "[" + number + "]"});
        cases.push_back({"number_" + name + "_as_member", "{\"n\":" + number + ",\"m\":1}"});
    }

    return cases;
}

std::vector<reading_case> reading_cases()
{
    std::vector<reading_case> cases = {
        // A byte order mark counts only at the very start and before at least one more byte.
        {"bom_object", "\xEF\xBB\xBF{}"},
        {"bom_alone", "\xEF\xBB\xBF"},
        {"bom_one_byte_after", "\xEF\xBB\xBF"
                               "1"},
        {"bom_space_after", "\xEF\xBB\xBF "},
        {"bom_cut", "\xEF\xBB"},
        {"bom_after_space", " \xEF\xBB\xBF{}"},
        {"bom_twice", "\xEF\xBB\xBF\xEF\xBB\xBF{}"},
        // Every byte up to 32 is whitespace.
        {"control_bytes_as_space", "\x01\x02[\x0b"
                                   "1,\x1f"
                                   "2\x10]\x20"},
        {"byte_127_is_not_space", "[\x7f"
                                  "1]"},
        {"space_inside_object", "\x1d{\x05\"a\"\x06:\x07true\x08}"},
        // Text after the first complete value is ignored.
        {"trailing_word", "{} x"},
        {"trailing_bracket", "[1]]"},
        {"trailing_value", "1 2"},
        {"literal_then_letters", "nullx"},
        {"two_strings", "\"a\"\"b\""},
        {"trailing_zero_byte", std::string("[1]\0[", 5)},
        {"zero_byte_inside", std::string("[1,\0 2]", 7)},
        // Nothing to parse.
        {"empty", ""},
        {"only_space", " \t\r\n"},
        {"only_control_bytes", "\x01\x1f"},
        // Literals.
        {"null", "null"},
        {"true", "true"},
        {"false", "false"},
        {"literals_in_array", "[null,true,false]"},
        {"null_cut", "nul"},
        {"true_cut", "tru"},
        {"false_cut", "fals"},
        {"upper_literal", "NULL"},
        {"capital_true", "True"},
        {"cut_literal_in_array", "[true,fals]"},
        {"literals_run_together", "[truefalse]"},
        // Escapes.
        {"all_simple_escapes", "[\"\\b\\f\\n\\r\\t\\\"\\\\\\/\"]"},
        {"unknown_escape", "[\"a\\x\"]"},
        {"escaped_apostrophe", "[\"\\'\"]"},
        {"capital_u_escape", "[\"\\U0041\"]"},
        {"escape_at_end", "\"abc\\"},
        {"escaped_closing_quote", "\"abc\\\""},
        {"unterminated_string", "[\"abc"},
        {"unterminated_key", "{\"abc"},
        {"unicode_ascii", "[\"\\u0041\\u007a\"]"},
        {"unicode_two_and_three_bytes", "[\"\\u00e9\\u20AC\\uFFFF\"]"},
        {"unicode_cut", "[\"\\u12\"]"},
        {"unicode_at_end_of_string", "[\"ab\\u0041\"]"},
        {"unicode_quote_in_hex", "[\"\\u00\\\"ab\"]"},
        {"unicode_hex_hides_backslash", "[\"\\uABC\\\\\"]"},
        {"invalid_hex_digit", "[\"a\\u12G4b\"]"},
        {"invalid_hex_all", "[\"a\\uZZZZb\"]"},
        {"unicode_zero", "[\"ab\\u0000cd\"]"},
        {"unicode_zero_first", "[\"\\u0000\"]"},
        {"surrogate_pair", "[\"\\uD83D\\uDE00x\"]"},
        {"surrogate_pair_lower_hex", "[\"\\ud83d\\ude00\"]"},
        {"lone_high_surrogate", "[\"\\uD83D\"]"},
        {"high_surrogate_then_text", "[\"\\uD83Dxxxxxx\"]"},
        {"high_surrogate_then_ascii_escape", "[\"\\uD83D\\u0041\"]"},
        {"high_surrogate_then_other_escape", "[\"\\uD83D\\nDE00\"]"},
        {"high_surrogate_twice", "[\"\\uD83D\\uD83D\"]"},
        {"high_surrogate_then_invalid_hex", "[\"\\uD83D\\uDEZZ\"]"},
        {"high_surrogate_then_cut_escape", "[\"\\uD83D\\uDE0\"]"},
        {"lone_low_surrogate", "[\"\\uDE00\"]"},
        {"lone_low_surrogate_last", "[\"\\uDFFF\"]"},
        {"highest_code_point", "[\"\\uDBFF\\uDFFF\"]"},
        // Raw bytes inside strings are copied as they are.
        {"raw_control_bytes", "[\"a\x01\x1f\t\n b\"]"},
        {"invalid_utf8", "[\"\xff\xfe\xc3\x28\xed\xa0\x80\"]"},
        {"overlong_utf8", "[\"\xc0\xaf\"]"},
        // Arrays and objects.
        {"empty_containers", "[[],{},[ ],{ }]"},
        {"array_cut", "["},
        {"array_cut_after_value", "[1"},
        {"array_cut_after_comma", "[1,"},
        {"array_trailing_comma", "[1,]"},
        {"array_leading_comma", "[,1]"},
        {"array_missing_comma", "[1 2]"},
        {"close_alone", "]"},
        {"array_closed_by_brace", "[1}"},
        {"object_cut", "{"},
        {"object_cut_after_key", "{\"a\""},
        {"object_cut_after_colon", "{\"a\":"},
        {"object_cut_after_value", "{\"a\":1"},
        {"object_unquoted_key", "{a:1}"},
        {"object_number_key", "{1:1}"},
        {"object_missing_colon", "{\"a\" 1}"},
        {"object_missing_value", "{\"a\":}"},
        {"object_trailing_comma", "{\"a\":1,}"},
        {"object_comma_only", "{,}"},
        {"object_missing_comma", "{\"a\":1 \"b\":2}"},
        {"object_closed_by_bracket", "{\"a\":1]"},
        {"keys_in_any_case", "{\"MAC\":\"x\",\"Mac\":\"y\",\"mAc\":3}"},
        {"key_with_escapes", "{\"m\\u0061c\":1,\"\\u004dAC\":2}"},
        {"key_ended_by_unicode_zero", "{\"mac\\u0000xyz\":\"v\"}"},
        {"empty_key", "{\"\":1}"},
        {"key_with_bad_escape", "{\"a\\q\":1}"},
        {"nested_mixed", "{\"a\":[{\"b\":[1,{\"c\":\"d\"}]},[]],\"e\":{}}"},
        {"brackets_inside_strings", "[\"]\",\"}\",\"[{\",{\"]\":\"[\"}]"},
    };

    const std::vector<reading_case> numbers = number_cases();
    cases.insert(cases.end(), numbers.begin(), numbers.end());

    // cJSON's nesting limit, also inside a member that a decoder would skip.
    for (size_t depth : {size_t{999}, size_t{1000}, size_t{1001}}) {
        const std::string d = std::to_string(depth);
        cases.push_back({"arrays_" + d, nested(depth, false)});
        cases.push_back({"objects_" + d, nested(depth, true)});
        cases.push_back({"empty_arrays_" + d, nested(depth, false, "")});
        cases.push_back({"skipped_member_total_depth_" + d,
                         "{\"router_name\":\"r\",\"skip\":" + nested(depth - 1, false) + ",\"model\":\"m\"}"});
        cases.push_back(
            {"list_element_total_depth_" + d, "[{\"device_id\":\"x\"},{\"deep\":" + nested(depth - 2, true) + "}]"});
    }
    return cases;
}

class reading_rules : public ::testing::TestWithParam<reading_case>
{
};

TEST_P(reading_rules, reader_agrees_with_cjson)
{
    compare_with_cjson(GetParam().text, GetParam().name);
}

// A buffer that need not end in a zero byte: each length around the text's
// end reads as cJSON reads the terminated copy of that many bytes.
TEST_P(reading_rules, every_cut_near_the_end_agrees_with_cjson)
{
    const std::string &text = GetParam().text;
    const size_t from = text.size() > 4 ? text.size() - 4 : 0;
    for (size_t length = from; length <= text.size(); ++length)
        compare_with_cjson(text.substr(0, length), GetParam().name + " cut at " + std::to_string(length));
}

INSTANTIATE_TEST_SUITE_P(table, reading_rules, ::testing::ValuesIn(reading_cases()),
                         [](const ::testing::TestParamInfo<reading_case> &param) { return param.param.name; });

TEST(reader_bounded_text, stops_at_length_or_first_zero_byte)
{
    const char bytes[] = {'[', '1', ']', '\0', 'x'};
    EXPECT_EQ(json::bounded_text(bytes, 2).size, 2u);
    EXPECT_EQ(json::bounded_text(bytes, sizeof bytes).size, 3u);
    EXPECT_EQ(json::bounded_text(nullptr, 10).size, 0u);
    EXPECT_FALSE(json::check(json::bounded_text(nullptr, 10)).parses);
}

TEST(reader_corpus, every_text_agrees_with_cjson)
{
    std::string where;
    const std::vector<djson_test::corpus_file> files = djson_test::corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const djson_test::corpus_file &file : files)
        compare_with_cjson(file.text, file.name);
}

// Sets the first locale found whose decimal point is ',' for its lifetime.
class comma_locale
{
  public:
    comma_locale()
    {
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8", "it_IT.UTF-8",
                                 "es_ES.UTF-8", "de_DE", "fr_FR"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                name_ = name;
                return;
            }
        }
        std::setlocale(LC_ALL, "C");
    }
    ~comma_locale() { std::setlocale(LC_ALL, "C"); }
    comma_locale(const comma_locale &) = delete;
    comma_locale &operator=(const comma_locale &) = delete;
    const char *name() const { return name_; }

  private:
    const char *name_ = nullptr;
};

// Under a locale whose decimal point is ',' cJSON still reads '.' as the
// point (it swaps the locale's in before strtod) and a ',' ends a number.
TEST(reader_locale, comma_decimal_point_reads_as_cjson_reads)
{
    const comma_locale locale;
    if (locale.name() == nullptr)
        GTEST_SKIP() << "no locale with ',' as decimal point here (scripts/setup.sh native installs de_DE.UTF-8)";
    for (const reading_case &c : number_cases())
        compare_with_cjson(c.text, c.name + " in " + locale.name());
}

// ps_AF.UTF-8, whose decimal point (U+066B) is two bytes, set for the
// object's lifetime: built with localedef into a directory of its own (from
// the locales package's sources), or else the one the system has built
// (locales-all).
class two_byte_point_locale
{
  public:
    two_byte_point_locale()
    {
        const char *saved = std::getenv("LOCPATH");
        had_locpath_ = saved != nullptr;
        saved_locpath_ = had_locpath_ ? saved : "";
        std::string dir = (std::filesystem::temp_directory_path() / "djson-locale-XXXXXX").string();
        if (mkdtemp(dir.data()) != nullptr) {
            dir_ = dir;
            // localedef exits with 1 when it only warned; the files tell.
            const std::string command = "localedef -i ps_AF -f UTF-8 '" + dir_ + "/ps_AF.UTF-8' >/dev/null 2>&1";
            (void)std::system(command.c_str());
            if (std::filesystem::exists(dir_ + "/ps_AF.UTF-8/LC_NUMERIC") && setenv("LOCPATH", dir_.c_str(), 1) == 0 &&
                take("ps_AF.UTF-8")) {
                name_ = "ps_AF.UTF-8 built by localedef";
                return;
            }
            restore_locpath();
        }
        if (take("ps_AF.UTF-8")) {
            name_ = "ps_AF.UTF-8 as installed";
            return;
        }
        why_not_ = "localedef cannot build it (that needs the locales package) and the system has none (locales-all)";
    }
    ~two_byte_point_locale()
    {
        std::setlocale(LC_ALL, "C");
        restore_locpath();
        std::error_code ignored;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ignored);
    }
    two_byte_point_locale(const two_byte_point_locale &) = delete;
    two_byte_point_locale &operator=(const two_byte_point_locale &) = delete;
    // Which one is set, or nullptr when none could be (why_not() tells).
    const char *name() const { return name_; }
    const char *why_not() const { return why_not_; }

  private:
    bool take(const char *name)
    {
        if (std::setlocale(LC_ALL, name) != nullptr && std::strlen(std::localeconv()->decimal_point) == 2)
            return true;
        std::setlocale(LC_ALL, "C");
        return false;
    }
    void restore_locpath()
    {
        if (had_locpath_)
            setenv("LOCPATH", saved_locpath_.c_str(), 1);
        else
            unsetenv("LOCPATH");
    }
    std::string dir_;
    std::string saved_locpath_;
    bool had_locpath_ = false;
    const char *name_ = nullptr;
    const char *why_not_ = nullptr;
};

// cJSON puts only the first byte of a two-byte decimal point where '.' was,
// so strtod sees no decimal point there and a number ends at its '.'.
TEST(reader_locale, two_byte_decimal_point_reads_as_cjson_reads)
{
    const two_byte_point_locale locale;
    if (locale.name() == nullptr)
        GTEST_SKIP() << "no ps_AF.UTF-8 locale: " << locale.why_not();
    for (const reading_case &c : number_cases())
        compare_with_cjson(c.text, c.name + " in " + locale.name());
    // No fraction reads here, so no byte can mend a number cut after its '.'.
    device_list_ondemand record;
    size_t stop = 0;
    EXPECT_EQ(cjson_parse_and_fetch_len("[1.", 3, CJSON_MULTI_ONLY_DID, &record, 0, &stop), DJSON_NOT_JSON);
}

// Numbers of over a megabyte whose exponent has eight digits or more: the
// exponent still counts in full against the mantissa's leading zeros (or
// its integer digits).
TEST(reader_huge_numbers, long_exponents_read_as_cjson_reads)
{
    const std::string zeros = repeat("0", 1'000'000);
    const std::vector<std::pair<std::string, std::string>> numbers = {
        {"fraction_times_exponent_with_a_leading_zero", "0." + zeros + "5e+01000001"},
        {"fraction_times_eight_digit_exponent", "0." + zeros + "5e10000001"},
        {"fraction_times_twenty_digit_exponent", "0." + zeros + "5e12345678901234567890"},
        {"integer_times_exponent_with_a_leading_zero", "5" + zeros + "0e-01000001"},
        {"integer_times_eight_digit_negative_exponent", "5" + zeros + "e-10000000"},
        {"integer_times_twenty_digit_negative_exponent", "5" + zeros + "e-12345678901234567890"},
    };
    for (const auto &[name, number] : numbers) {
        compare_with_cjson(number, name);
        compare_with_cjson("{\"n\":" + number + "}", name + "_as_member");
    }
}

// The records themselves: every code's sample and texts whose integers are
// no plain integers decode under the comma locale into exactly the bytes
// they give under "C", and as the tree-based reference gives them there.
TEST(reader_locale, records_decode_the_same_under_a_comma_locale)
{
    std::vector<std::pair<unsigned int, std::string>> texts = {
        {CJSON_SUBSCRIPTION_CHANGED, R"({"status":"on","expiry":1.5e3})"},
        {CJSON_SUBSCRIPTION_CHANGED, R"({"status":"on","expiry":-2147483648.75})"},
        {CJSON_SUBSCRIPTION_CHANGED, R"({"status":"on","expiry":2147483646.9999999999})"},
        {CJSON_DEVICE_DISCOVERY, R"({"did":"d","traffic_blocked":1.9})"},
        {CJSON_MULTI_DEVICE_ONLINE_STATUS, R"([{"mac":"m","is_online":0.99999999999999999},{"is_online":-.5}])"},
    };
    for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02u_", code);
        for (const auto &file : std::filesystem::directory_iterator(DJSON_EXAMPLES_DIR "/messages")) {
            std::string text;
            if (file.path().filename().string().starts_with(prefix) && djson_test::read_file(file.path(), text))
                texts.emplace_back(code, text);
        }
    }
    const auto decode = [](unsigned int code, const std::string &text, bool reference) {
        const size_t size = djson::codec::find_code(code)->record_size;
        djson_test::record_buffer records(size, 4);
        djson_test::stdout_capture quiet;
        const int status = reference ? djson_reference::parse_and_fetch_n(text.c_str(), code, records.data(), 4)
                                     : cjson_parse_and_fetch_n(text.c_str(), code, records.data(), 4);
        std::vector<uint8_t> bytes(records.record(0), records.record(0) + size * 4);
        bytes.push_back(static_cast<uint8_t>(status));
        return bytes;
    };
    std::vector<std::vector<uint8_t>> in_c;
    for (const auto &[code, text] : texts)
        in_c.push_back(decode(code, text, false));
    const comma_locale locale;
    if (locale.name() == nullptr)
        GTEST_SKIP() << "no locale with ',' as decimal point here (scripts/setup.sh native installs de_DE.UTF-8)";
    for (size_t i = 0; i < texts.size(); ++i) {
        const auto &[code, text] = texts[i];
        EXPECT_EQ(decode(code, text, false), in_c[i]) << text << " in " << locale.name();
        EXPECT_EQ(decode(code, text, true), in_c[i]) << text << " by the reference in " << locale.name();
    }
}

} // namespace
