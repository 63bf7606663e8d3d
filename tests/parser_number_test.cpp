// SPDX-License-Identifier: MIT
// Numbers in printed documents: every number reads back as exactly the same
// double, in the shortest text (std::to_chars's), integers as plain digits,
// not-finite values as null, the same in a locale whose decimal point is a
// comma; and everything that is not a number printed byte for byte as
// cJSON_PrintUnformatted prints it.
#include <djson/json_parser.h>

#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

// ---------------------------------------------------------------------------
// The printed form of a number
// ---------------------------------------------------------------------------

struct number_case {
    const char *name;
    // Put unquoted after "n": in the document, so it must be something the parser accepts as a
    // number.
    const char *text;    // as it stands in a parsed document
    const char *printed; // as parsDoc2String prints it
};
void PrintTo(const number_case &c, std::ostream *os)
{
    *os << c.name;
}

// The shorter of the fixed and exponent forms wins, and fixed wins a tie: 1e-04 has 5 characters
// against 6 for 0.0001, while 0.001 and 1e-03 both have 5. 1234567890123456774144 ties at 22
// characters with 1.2345678901234568e+21. Integers below 1e21 skip this contest. Digits can differ
// from the input because the nearest double is printed: near 1.7e18 doubles lie 256 apart, so
// ...456789 becomes ...456768.
const number_case number_cases[] = {
    {"tenth", "0.1", "0.1"},
    {"sum_of_tenths_keeps_its_last_bit", "0.30000000000000004", "0.30000000000000004"},
    {"smallest_subnormal", "5e-324", "5e-324"},
    {"largest_subnormal", "2.2250738585072009e-308", "2.225073858507201e-308"},
    {"smallest_normal", "2.2250738585072014e-308", "2.2250738585072014e-308"},
    {"largest_double", "1.7976931348623157e308", "1.7976931348623157e+308"},
    {"negative_zero", "-0.0", "-0"},
    {"zero", "0", "0"},
    {"two_to_53_less_one", "9007199254740991", "9007199254740991"},
    {"two_to_53", "9007199254740992", "9007199254740992"},
    {"two_to_53_plus_one_is_the_double_below", "9007199254740993", "9007199254740992"},
    {"two_to_53_plus_two", "9007199254740994", "9007199254740994"},
    {"eighteen_digit_id", "123456789012345678", "123456789012345680"},
    {"nanosecond_timestamp", "1735689600123456789", "1735689600123456768"},
    {"two_to_64", "18446744073709551616", "18446744073709551616"},
    {"integer_below_1e21_plain", "1e20", "100000000000000000000"},
    {"million_plain", "1e6", "1000000"},
    {"negative_integer", "-2147483649", "-2147483649"},
    {"1e21_in_exponent_form", "1e21", "1e+21"},
    {"1e300_in_exponent_form", "1e300", "1e+300"},
    {"integer_above_1e21_fixed_when_no_longer", "1234567890123456774144", "1234567890123456774144"},
    {"fraction_fixed", "-12.75", "-12.75"},
    {"exponent_form_when_shorter", "0.0001", "1e-04"},
    {"fixed_form_on_a_tie", "0.001", "0.001"},
    {"small_fraction", "1.5e-7", "1.5e-07"},
    {"large_fraction", "4503599627370495.5", "4503599627370495.5"},
    {"infinity_has_no_json_form", "1e400", "null"},
    {"negative_infinity_has_no_json_form", "-1e400", "null"},
    {"underflow_to_zero", "1e-400", "0"},
};

class printed_number : public ::testing::TestWithParam<number_case>
{
};

TEST_P(printed_number, is_the_shortest_text_that_reads_back_as_the_same_double)
{
    // The number goes through two routes, parsed from text and set as a double, and both must
    // print the same document.
    const number_case &c = GetParam();
    const std::string text = std::string("{\"n\":") + c.text + "}";
    doc h = parse(text.c_str());
    ASSERT_NE(h, nullptr);
    const std::string expected = std::string("{\"n\":") + c.printed + "}";
    EXPECT_EQ(text_of(h.get()), expected);
    cJSON *tree = cJSON_Parse(text.c_str());
    EXPECT_EQ(print_difference(h.get(), tree), "");
    // A setter's number prints the same way.
    double value = 0;
    ASSERT_TRUE(parsGetRootDouble(h.get(), "n", &value));
    // Setting a member on a new document makes the root object, so the whole text can be compared
    // with the parsed one's.
    doc made(parsNewDoc());
    // 1e400 and -1e400 read as infinities and take only the parsed route.
    if (std::isfinite(value)) {
        ASSERT_TRUE(parsSetDouble(made.get(), nullptr, 0, "n", value));
        EXPECT_EQ(text_of(made.get()), expected);
    }
    cJSON_Delete(tree);
}

INSTANTIATE_TEST_SUITE_P(cases, printed_number, ::testing::ValuesIn(number_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(printed_numbers, a_changed_document_keeps_every_other_number_exactly)
{
    // 9007199254740993 is 2^53 + 1, which no double holds. It is read as 2^53, so the changed id
    // in the expected text comes from reading and not from the setter's work on "name".
    doc h = parse(R"({"id":9007199254740993,"f":0.30000000000000004,"n":1e400,"name":"x"})");
    ASSERT_TRUE(parsSetString(h.get(), nullptr, 0, "name", "y"));
    const std::string printed = text_of(h.get());
    EXPECT_EQ(printed, R"({"id":9007199254740992,"f":0.30000000000000004,"n":null,"name":"y"})");
    doc again = parse(printed.c_str());
    // "n" is left out because it was printed as null and has no number to read back.
    for (const char *key : {"id", "f"}) {
        double before = 0;
        // Starts different from `before`, so a getter that reports success without writing cannot
        // make the two look equal.
        double after = 1;
        ASSERT_TRUE(parsGetRootDouble(h.get(), key, &before));
        ASSERT_TRUE(parsGetRootDouble(again.get(), key, &after));
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << key;
    }
}

// What the text of a number must be: an integer below 1e21 in its exact
// digits (std::to_chars's fixed form), anything else as std::to_chars's
// shortest form.
std::string expected_text(double value)
{
    // Ample for finite values, so r.ec goes unchecked: the fixed branch needs at most 21 digits
    // and a sign, and the longest shortest form, such as -1.7976931348623157e+308, has 24
    // characters.
    char text[64];
    // Expects a finite value; an infinity would come out as "inf", not as the null a document
    // prints. Negative zero counts as an integer here and gives "-0". Without the fixed branch
    // 1e20 would become "1e+20".
    const bool plain_integer = std::fabs(value) < 1e21 && value == std::trunc(value);
    const std::to_chars_result r = plain_integer
                                       ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                       : std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string printed_alone(double value)
{
    doc h(parsNewDoc());
    // No number prints as this marker, so a refused setter fails the caller's comparison.
    if (!parsSetDouble(h.get(), nullptr, 0, "n", value))
        return "<refused>";
    const std::string text = text_of(h.get());
    // Cuts the 5 characters {"n": from the front and the closing brace from the end: {"n":0.5} has
    // 9 characters, which leaves 3, "0.5". A text of 6 or fewer holds no number and is returned
    // whole, since the unsigned subtraction could wrap.
    return text.size() > 6 ? text.substr(5, text.size() - 6) : text;
}

// Doubles where shortest forms go wrong: powers of two (the gap below is
// half the gap above), powers of ten and their neighbours, subnormals, the
// ends of the range, and random bit patterns of every exponent.
std::vector<double> hard_doubles()
{
    std::vector<double> values;
    // From 2^-1074, the smallest subnormal, to 2^1023, the largest power of two a double holds.
    for (int power = -1074; power <= 1023; ++power)
        values.push_back(std::ldexp(1.0, power));
    // 1e-323 is the lowest power of ten that does not read as zero, and 1e308 the highest that
    // stays finite. Reading each from text avoids the rounding errors that repeated multiplication
    // would gather.
    for (int power = -323; power <= 308; ++power) {
        const double ten = std::strtod(("1e" + std::to_string(power)).c_str(), nullptr);
        values.push_back(ten);
        values.push_back(std::nextafter(ten, 0.0));
        values.push_back(std::nextafter(ten, HUGE_VAL));
    }
    for (double v : {DBL_MAX, DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), 0.1, 1.0 / 3, 2.0 / 3})
        values.push_back(v);
    // The fixed seed and the generator's standardised sequence give the same values on each run,
    // so a failure can be repeated.
    std::mt19937_64 random(20260101);
    for (int i = 0; i < 6000; ++i) {
        const uint64_t bits = random();
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        // Patterns with all exponent bits set are infinities or NaNs, about one in 2048, and have
        // no number to compare.
        if (std::isfinite(v))
            values.push_back(v);
    }
    // Taken before the loop, because push_back grows the vector: testing values.size() instead
    // would never end.
    const size_t count = values.size();
    for (size_t i = 0; i < count; ++i)
        values.push_back(-values[i]);
    return values;
}

TEST(printed_numbers, agree_with_to_chars_and_read_back_bit_for_bit)
{
    int wrong = 0;
    for (double value : hard_doubles()) {
        const std::string printed = printed_alone(value);
        // strtod expects the decimal point of the current locale, so this check needs LC_NUMERIC
        // to use a point. That is why comma_locale has to put the old locale back.
        const double back = std::strtod(printed.c_str(), nullptr);
        // Checks the exact characters and the exact bits. Comparing bytes also tells -0.0 from
        // 0.0, which == would not.
        if (printed != expected_text(value) || std::memcmp(&back, &value, sizeof value) != 0) {
            ADD_FAILURE() << "printed " << printed << ", expected " << expected_text(value);
            // Ten failures are enough to show a pattern; one faulty rule could otherwise report
            // thousands of values.
            if (++wrong == 10)
                break;
        }
    }
}

// Sets LC_NUMERIC to a locale whose decimal point is a comma for its
// lifetime, when the system has one.
class comma_locale
{
  public:
    // Tries several names, since systems spell and install locales differently. setlocale changes
    // the whole process, so no other thread should be formatting or reading numbers while the
    // object lives.
    comma_locale()
    {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        // Copied at once: the string setlocale returns may be overwritten by the next call to it.
        saved_ = previous != nullptr ? previous : "C";
        for (const char *name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
            // An accepted name is not enough; the decimal point is checked too, and a locale
            // without the comma is passed over.
            if (std::setlocale(LC_NUMERIC, name) != nullptr &&
                std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                name_ = name;
                return;
            }
        }
        // Reached when no name fitted. An earlier try may have switched to a locale without a
        // comma, so the old one is put back, and name_ stays empty.
        std::setlocale(LC_NUMERIC, saved_.c_str());
    }
    // Runs as well when a failed ASSERT or a skip returns early from the test, so the locale does
    // not leak into later tests.
    ~comma_locale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    // A copy would restore the locale at the end of its own life, possibly while the original
    // still relies on the comma.
    comma_locale(const comma_locale &) = delete;
    comma_locale &operator=(const comma_locale &) = delete;
    // Empty when no comma locale was found; callers must check it before relying on the comma.
    const std::string &name() const { return name_; }

  private:
    std::string saved_;
    std::string name_;
};

TEST(printed_numbers, use_a_point_and_stay_exact_in_a_comma_locale)
{
    // Filled before comma_locale is created, so these texts are the reference from the locale in
    // force at the start.
    std::vector<std::string> in_c;
    std::vector<double> values;
    for (const number_case &c : number_cases) {
        double value = 0;
        doc h = parse((std::string("{\"n\":") + c.text + "}").c_str());
        ASSERT_TRUE(parsGetRootDouble(h.get(), "n", &value));
        // Infinite values are stored too, which keeps values[i] and in_c[i] on the same row of
        // number_cases.
        values.push_back(value);
        in_c.push_back(text_of(h.get()));
    }
    comma_locale locale;
    if (locale.name().empty())
        GTEST_SKIP() << "no locale with a comma as decimal point (de_DE.UTF-8 or fr_FR.UTF-8; Debian's "
                        "locales-all holds them)";
    char probe[16];
    // Shows that the C library itself now writes a comma; without this the comparisons below could
    // pass with no comma in play.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5") << "the locale is not in force";
    for (size_t i = 0; i < values.size(); ++i) {
        doc h(parsNewDoc());
        if (!std::isfinite(values[i]))
            continue;
        ASSERT_TRUE(parsSetDouble(h.get(), nullptr, 0, "n", values[i]));
        EXPECT_EQ(text_of(h.get()), in_c[i]) << "in " << locale.name();
    }
    // std::to_chars ignores the locale, so expected_text still gives a point here.
    for (double value : {0.1, 2.5, 1.0 / 3, 5e-324, 4503599627370495.5, 1.5e-7})
        EXPECT_EQ(printed_alone(value), expected_text(value)) << "in " << locale.name();
}

// ---------------------------------------------------------------------------
// Numbers read: cJSON's valuedouble and valueint, bit for bit
// ---------------------------------------------------------------------------

// Around the reader's short cuts (integers and fractions of up to 15 digits
// without strtod) and cJSON's own rules: where a number ends, signs, long
// runs of digits, exponents, leading zeros.
const char *const read_number_texts[] = {
    "0",
    "-0",
    "7",
    "-7",
    "123456789012345",
    "1234567890123456",
    "9007199254740993",
    "99999999999999999999",
    "0.1",
    "0.3",
    "0.7",
    "1.1",
    "2.675",
    "-0.0",
    "23.57",
    "0.30000000000000004",
    "12345678901234.5",
    "1234567890123.45",
    "123456789012345.6",
    "123456789012345.123456789012345",
    "1.000000000000001",
    "0.000000000000001",
    "0.0000000000000001",
    "00.5",
    "-00012.50",
    "1.5e3",
    "1.5E-3",
    "2.5e+2",
    "1e400",
    "-1e400",
    "1e-400",
    "4.9e-324",
    "2147483647.5",
    "2147483648",
    "-2147483648.5",
    "-2147483649",
    "1.7976931348623157e308",
    "3.14159265358979323846264338327950288419716939937510582097494459",
};

TEST(read_numbers, give_cjsons_values_bit_for_bit_in_every_locale)
{
    // An ASSERT inside the lambda leaves only the lambda, so a failure still reaches the line that
    // restores the locale.
    const auto check_all = [](const std::string &where) {
        for (const char *number : read_number_texts) {
            // The same number ends in five ways: at the end of the text, at a bracket, at a brace,
            // at a comma and at a space with more text behind it. cJSON_Parse accepts text after
            // the value, so the last form tests that both parsers agree on it.
            for (const std::string &text :
                 {std::string(number), "[" + std::string(number) + "]", "{\"n\":" + std::string(number) + "}",
                  "[" + std::string(number) + ",1]", std::string(number) + " trailing"}) {
                cJSON *reference = cJSON_Parse(text.c_str());
                doc h = parse(text.c_str());
                // Agreement is what counts: a text may be refused, as long as both parsers refuse
                // it.
                ASSERT_EQ(h != nullptr, reference != nullptr) << text << where;
                if (reference != nullptr) {
                    EXPECT_EQ(exact_tree_difference(tree_of(h.get()), reference), "") << text << where;
                }
                cJSON_Delete(reference);
            }
        }
    };
    check_all("");
    // A decimal point of two bytes (ps_AF's U+066B): cJSON hands strtod the
    // first of them for a '.', which strtod does not take as a point, so
    // "2.5" reads as 2.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // If the locale is missing, setlocale returns null and changes nothing, and this round is left
    // out without skipping the rest of the test.
    if (std::setlocale(LC_NUMERIC, "ps_AF.UTF-8") != nullptr && std::strlen(std::localeconv()->decimal_point) > 1)
        check_all(" in ps_AF.UTF-8");
    // Must come before comma_locale is created, which saves the current locale as the one to
    // return to.
    std::setlocale(LC_NUMERIC, before.c_str());
    comma_locale locale;
    if (locale.name().empty())
        GTEST_SKIP() << "no locale with a comma as decimal point (de_DE.UTF-8 or fr_FR.UTF-8; Debian's "
                        "locales-all holds them)";
    check_all(" in " + locale.name());
}

// ---------------------------------------------------------------------------
// Everything but numbers: byte for byte cJSON's compact text
// ---------------------------------------------------------------------------

struct tree_case {
    const char *name;
    // Returns a new tree that the test must delete. A plain function pointer is enough because the
    // lambdas in the table capture nothing.
    cJSON *(*build)();
};
void PrintTo(const tree_case &c, std::ostream *os)
{
    *os << c.name;
}

// Every byte from 1 to 255 once, as a string value and as a key.
cJSON *every_byte()
{
    // Room for the 255 byte values and the terminator. Byte 0 is left out since it would end the
    // string. cJSON copies both key and value, so the local buffer may go out of scope.
    char text[256];
    for (int i = 1; i < 256; ++i)
        text[i - 1] = static_cast<char>(i);
    text[255] = '\0';
    cJSON *root = cJSON_CreateObject();
    cJSON_AddItemToObject(root, text, cJSON_CreateString(text));
    return root;
}

const tree_case tree_cases[] = {
    {"every_byte_in_strings_and_keys", every_byte},
    {"escapes_between_plain_bytes",
     [] { return cJSON_Parse(R"({"q\"b\\s\/e":"tab\tcr\rlf\nff\fbs\bnul-ish\u0001\u001f\u007f é €"})"); }},
    {"empty_containers_and_literals", [] { return cJSON_Parse(R"([{},[],{"a":[]},[{}],null,true,false,"",0])"); }},
    {"nested_members", [] { return cJSON_Parse(R"({"a":{"b":[1,{"c":"d"},[2,[3]]]},"e":-1})"); }},
    {"duplicate_keys_in_order", [] { return cJSON_Parse(R"({"k":1,"K":2,"k":3})"); }},
    {"keyed_members_of_an_array_print_as_elements",
     [] {
         cJSON *root = cJSON_Parse("[1]");
         // Adding by key to an array gives an element that carries a key. Printing an array
         // ignores it: [1,"v"].
         cJSON_AddItemToObject(root, "k", cJSON_CreateString("v"));
         return root;
     }},
    {"raw_node_printed_as_it_is",
     [] {
         cJSON *root = cJSON_CreateObject();
         // Raw text is not checked or reformatted, so it keeps its spaces and the bare word,
         // although the result is not valid JSON.
         cJSON_AddRawToObject(root, "raw", "{ \"as\" : [ is ] }");
         return root;
     }},
    {"string_without_text_prints_empty",
     [] {
         cJSON *root = cJSON_CreateArray();
         cJSON *text = cJSON_CreateString("x");
         cJSON_free(text->valuestring);
         // Cleared after the free, so cJSON_Delete does not free the text a second time.
         text->valuestring = nullptr;
         cJSON_AddItemToArray(root, text);
         return root;
     }},
    {"member_without_key_prints_an_empty_key",
     [] {
         cJSON *root = cJSON_CreateObject();
         // Adding to an object by the array call leaves the member's key null, which prints as
         // {"":true}.
         cJSON_AddItemToArray(root, cJSON_CreateTrue());
         return root;
     }},
    {"raw_node_without_text_is_refused",
     [] {
         cJSON *root = cJSON_CreateArray();
         cJSON *raw = cJSON_CreateRaw("1");
         cJSON_free(raw->valuestring);
         // A string node without text prints as empty, but a raw node has nothing to stand in for
         // it, so the whole print fails.
         raw->valuestring = nullptr;
         cJSON_AddItemToArray(root, raw);
         return root;
     }},
    {"node_of_no_kind_is_refused",
     [] {
         cJSON *root = cJSON_CreateObject();
         cJSON *invalid = cJSON_CreateNull();
         // cJSON_Invalid sets no kind bit, so no printing rule matches the node and the print is
         // refused.
         invalid->type = cJSON_Invalid;
         cJSON_AddItemToObject(root, "x", invalid);
         return root;
     }},
    {"node_of_two_kinds_is_refused",
     [] {
         cJSON *root = cJSON_CreateArray();
         cJSON *both = cJSON_CreateTrue();
         // cJSON picks the printing rule by the exact kind, so two bits together match none of
         // them.
         both->type = cJSON_True | cJSON_False;
         cJSON_AddItemToArray(root, both);
         return root;
     }},
    {"numbers_both_print_alike", [] { return cJSON_Parse("[0,-1,2.5,1e-07,123456789,-0.5,1e+300]"); }},
};

class printed_tree : public ::testing::TestWithParam<tree_case>
{
};

// The tree is the root of a forged cursor record, which parsDestroy ignores,
// so the test keeps the tree's ownership.
TEST_P(printed_tree, is_byte_for_byte_what_cjson_prints)
{
    // Created before the tree, so the tree's own nodes are counted along with both printed texts.
    failing_alloc alloc; // counts only
    cJSON *tree = GetParam().build();
    ASSERT_NE(tree, nullptr);
    char *expected = cJSON_PrintUnformatted(tree);
    // Lets the printer run on a tree built by hand, including shapes that no JSON text would
    // produce.
    forged_record cursor{0x12345671, 0, tree, 0};
    void *printed = parsDoc2String(&cursor);
    // cJSON decides which rows are refusals; the table does not mark them. Where cJSON gives null,
    // the library must too.
    if (expected == nullptr) {
        EXPECT_EQ(printed, nullptr);
    } else {
        ASSERT_NE(printed, nullptr);
        EXPECT_STREQ(static_cast<const char *>(printed), expected);
    }
    cJSON_free(printed);
    cJSON_free(expected);
    cJSON_Delete(tree);
    // In the refused rows this also shows that text written before the bad node was reached has
    // been freed.
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, printed_tree, ::testing::ValuesIn(tree_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// A cursor prints its element and what lies beneath it, never the elements
// after it.
TEST(printed_tree_cursor, prints_its_element_alone)
{
    // The array's elements are linked as siblings, so a printer that followed the link from its
    // starting node would add "after" and 3 to the first text.
    doc h = parse(R"([{"a":[1,2]},"after",3])");
    std::vector<std::string> texts;
    // The callback captures nothing, so the vector travels through the user pointer. It returns
    // true for each element, and the walk covers all three in array order.
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, nullptr,
        [](const void *cursor, int, void *up) {
            static_cast<std::vector<std::string> *>(up)->push_back(text_of(cursor));
            return true;
        },
        &texts));
    EXPECT_EQ(texts, (std::vector<std::string>{R"({"a":[1,2]})", R"("after")", "3"}));
}

} // namespace
