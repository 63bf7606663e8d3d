// SPDX-License-Identifier: MIT
// Typed access by key path: what each getter reads and refuses, the string
// size rule, what the setters make and replace, writes that fail the
// handle, and running out of memory in every setter.
#include <djson/json_parser.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

enum class kind { integer, real, boolean, text };

// Some members are here for one rule each: "big" and "small" lie outside the range of int, "dup"
// and "DUP" match the same tag when case is ignored, and "z" lets a tag of "Z" test the end of the
// alphabet.
constexpr const char *getter_text = R"({"i":42,"neg":-7,"d":2.5,"nd":-2.5,"big":1e12,"small":-1e12,)"
                                    R"("t":true,"f":false,"s":"hello","e":"","nul":null,)"
                                    R"("o":{"p":{"q":5,"Name":"x"}},"arr":[1,2],"dup":1,"DUP":2,"z":1})";

// One row of the getter table. The name becomes part of the test's name, so it must be unique in
// the table and made of letters, digits and underscores.
struct get_case {
    const char *name;
    std::vector<const char *> path;
    // Kept apart from path.size() so that a row can pass a length that disagrees with the keys,
    // such as -1 with one key or 1 with two.
    int pathlen;
    const char *tag;
    kind k;
    std::optional<std::string> expected; // nullopt: the getter returns false
};
// GoogleTest finds this overload by argument type and prints the row's name in a failure message
// instead of dumping the struct's bytes.
void PrintTo(const get_case &c, std::ostream *os)
{
    *os << c.name;
}

// The value a getter reports, rendered as text; nullopt when it returns
// false, after checking that it left its output alone.
std::optional<std::string> read(const void *h, const char **path, int pathlen, const char *tag, kind k, bool root)
{
    // Each case fills its output with a value that the document does not hold, so an output
    // written before a refusal shows up. With root set, path and pathlen are ignored and the root
    // getter of the same kind is called.
    switch (k) {
    case kind::integer: {
        int v = -12345;
        const bool ok = root ? parsGetRootInt(h, tag, &v) : parsGetInt(h, path, pathlen, tag, &v);
        if (!ok) {
            EXPECT_EQ(v, -12345) << "output written on failure";
            return std::nullopt;
        }
        return std::to_string(v);
    }
    case kind::real: {
        double v = -123.25;
        const bool ok = root ? parsGetRootDouble(h, tag, &v) : parsGetDouble(h, path, pathlen, tag, &v);
        if (!ok) {
            EXPECT_EQ(v, -123.25) << "output written on failure";
            return std::nullopt;
        }
        // Seventeen significant digits tell any two doubles apart, while 2.5 still prints as "2.5"
        // and 42 as "42". The longest such text, a negative number with a three-digit exponent,
        // has 24 characters, so 32 bytes hold it with its zero.
        char out[32];
        std::snprintf(out, sizeof out, "%.17g", v);
        return std::string(out);
    }
    case kind::boolean: {
        // A C caller's _Bool must hold exactly 0 or 1: look at the byte.
        unsigned char storage[sizeof(bool)];
        // 0xA5 is neither 0 nor 1, so a getter that returns true without storing gives "165" and
        // fails the comparison. The byte is read as unsigned char because loading it as a bool
        // would be undefined for any value but 0 or 1.
        std::memset(storage, 0xA5, sizeof storage);
        const bool ok = root ? parsGetRootBool(h, tag, reinterpret_cast<bool *>(storage))
                             : parsGetBool(h, path, pathlen, tag, reinterpret_cast<bool *>(storage));
        if (!ok) {
            EXPECT_EQ(storage[0], 0xA5) << "output written on failure";
            return std::nullopt;
        }
        return std::to_string(storage[0]);
    }
    case kind::text: {
        char buf[32];
        // The strings in getter_text have at most five characters, so 32 bytes never cut them. A
        // false result here therefore means a wrong kind or a missing member, not lack of room;
        // string_size covers the latter.
        std::memset(buf, '#', sizeof buf);
        const bool ok =
            root ? parsGetRootString(h, tag, buf, sizeof buf) : parsGetString(h, path, pathlen, tag, buf, sizeof buf);
        if (!ok) {
            EXPECT_EQ(buf[0], '#') << "output written on failure";
            return std::nullopt;
        }
        return std::string(buf);
    }
    }
    // The four cases above all return, so control gets here only with a value outside the enum.
    return std::nullopt;
}

// Expected values follow from getter_text. For example, -2.5 read as an int gives -2, not -3, and
// "Dup" gives 1 because "dup" comes before "DUP". With the path {"o", "p"} but a pathlen of 1, the
// walk stops at "o", which has no "q", so the getter returns false.
const get_case get_cases[] = {
    {"int_at_root", {}, 0, "i", kind::integer, "42"},
    {"negative_int", {}, 0, "neg", kind::integer, "-7"},
    {"int_of_a_fraction_is_cut_toward_zero", {}, 0, "nd", kind::integer, "-2"},
    {"int_beyond_range_saturates_high", {}, 0, "big", kind::integer, std::to_string(INT_MAX)},
    {"int_beyond_range_saturates_low", {}, 0, "small", kind::integer, std::to_string(INT_MIN)},
    {"double", {}, 0, "d", kind::real, "2.5"},
    {"double_of_an_int", {}, 0, "i", kind::real, "42"},
    {"true_is_one", {}, 0, "t", kind::boolean, "1"},
    {"false_is_zero", {}, 0, "f", kind::boolean, "0"},
    {"string", {}, 0, "s", kind::text, "hello"},
    {"empty_string", {}, 0, "e", kind::text, ""},
    {"int_of_a_string", {}, 0, "s", kind::integer, std::nullopt},
    {"int_of_a_boolean", {}, 0, "t", kind::integer, std::nullopt},
    {"double_of_null", {}, 0, "nul", kind::real, std::nullopt},
    {"bool_of_a_number", {}, 0, "i", kind::boolean, std::nullopt},
    {"string_of_a_number", {}, 0, "i", kind::text, std::nullopt},
    {"int_of_an_object", {}, 0, "o", kind::integer, std::nullopt},
    {"string_of_an_array", {}, 0, "arr", kind::text, std::nullopt},
    {"missing_tag", {}, 0, "none", kind::integer, std::nullopt},
    {"nested_path", {"o", "p"}, 2, "q", kind::integer, "5"},
    {"keys_match_without_case", {"O", "P"}, 2, "NAME", kind::text, "x"},
    {"last_capital_letter_folds", {}, 0, "Z", kind::integer, "1"},
    {"first_matching_member_wins", {}, 0, "Dup", kind::integer, "1"},
    {"null_tag_reads_the_node_reached", {"o", "p", "q"}, 3, nullptr, kind::integer, "5"},
    {"null_tag_on_an_object", {"o"}, 1, nullptr, kind::integer, std::nullopt},
    {"missing_key_in_path", {"o", "none"}, 2, "q", kind::integer, std::nullopt},
    {"path_through_a_number", {"i"}, 1, "q", kind::integer, std::nullopt},
    {"negative_pathlen_walks_no_key", {"o"}, -1, "i", kind::integer, "42"},
    {"pathlen_shorter_than_path", {"o", "p"}, 1, "q", kind::integer, std::nullopt},
    {"null_key_in_path", {"o", nullptr}, 2, "q", kind::integer, std::nullopt},
};

// Holds no state: each test parses its own document, so rows cannot affect one another. GoogleTest
// needs a separate fixture class for each row type.
class path_getter : public ::testing::TestWithParam<get_case>
{
};

TEST_P(path_getter, reads_the_value_of_its_kind_and_changes_nothing)
{
    const get_case &c = GetParam();
    doc h = parse(getter_text);
    ASSERT_NE(h, nullptr);
    // The getters are handed a live document, so its printed text is taken first and compared at
    // the end to show that reading altered nothing.
    const std::string before = text_of(h.get());
    // The row is const, and data() of a const vector yields pointers that do not convert to the
    // const char ** the getters take. A local copy gives a mutable array.
    std::vector<const char *> path = c.path;
    // An empty path is passed as a null pointer, so the rows at the root also check that a null
    // path is accepted when no key is to be walked.
    const char **keys = path.empty() ? nullptr : path.data();
    EXPECT_EQ(read(h.get(), keys, c.pathlen, c.tag, c.k, false), c.expected);
    // When no key is walked, the path getter and the root getter must agree, so these rows run
    // through both. The row with a pathlen of -1 is among them.
    if (c.pathlen <= 0) {
        EXPECT_EQ(read(h.get(), nullptr, 0, c.tag, c.k, true), c.expected) << "root getter";
    }
    EXPECT_EQ(text_of(h.get()), before);
}

// The lambda turns the row's name into the test's suffix; without it the tests would be numbered
// by position.
INSTANTIATE_TEST_SUITE_P(cases, path_getter, ::testing::ValuesIn(get_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// The result and the stored text are separate fields because a string that is cut returns false
// and yet leaves its beginning in the buffer.
struct size_case {
    const char *name;
    const char *text;
    int bufsize;
    bool root;
    bool result;
    const char *stored; // nullptr: nothing written at all
};
void PrintTo(const size_case &c, std::ostream *os)
{
    *os << c.name;
}

// "hello" needs six bytes with its zero. At 6 it fits; at 5 the buffer gets "hell" and a zero, and
// the getter returns false; at 1 it gets the zero alone. The negative sizes matter because such an
// int, converted to an unsigned size, would become a huge one.
const size_case size_cases[] = {
    {"whole_text_and_zero_fit", "hello", 6, false, true, "hello"},
    {"no_room_for_the_zero", "hello", 5, false, false, "hell"},
    {"room_for_the_zero_only", "hello", 1, false, false, ""},
    {"size_zero_writes_nothing", "hello", 0, false, false, nullptr},
    {"negative_size_writes_nothing", "hello", -1, false, false, nullptr},
    {"negative_size_writes_nothing_at_root", "hello", INT_MIN, true, false, nullptr},
    {"empty_text_in_one_byte", "", 1, false, true, ""},
    {"cut_at_root", "hello", 3, true, false, "he"},
};

class string_size : public ::testing::TestWithParam<size_case>
{
};

TEST_P(string_size, true_only_when_text_and_zero_fit_and_never_writes_past_bufsize)
{
    const size_case &c = GetParam();
    doc h(parsNewDoc());
    ASSERT_TRUE(parsSetString(h.get(), nullptr, 0, "s", c.text));
    // Larger than the biggest bufsize in the table, so bytes past the stated size are real memory
    // that can be checked for stray writes.
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    const bool ok = c.root ? parsGetRootString(h.get(), "s", buf, c.bufsize)
                           : parsGetString(h.get(), nullptr, 0, "s", buf, c.bufsize);
    EXPECT_EQ(ok, c.result);
    // Counts the zero as well: for "hell" it is 5, so bytes 5 to 15 must still be '#'. With
    // nothing stored it is 0 and all 16 bytes are checked.
    const size_t written = c.stored == nullptr ? 0 : std::strlen(c.stored) + 1;
    // When nothing is stored the buffer is all '#' with no zero, and comparing it as a string
    // would read past its end.
    if (c.stored != nullptr) {
        EXPECT_STREQ(buf, c.stored);
    }
    for (size_t i = written; i < sizeof buf; ++i)
        EXPECT_EQ(buf[i], '#') << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(cases, string_size, ::testing::ValuesIn(size_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Setters
// ---------------------------------------------------------------------------

struct set_case {
    // Used as the test's suffix, like the names in the getter table.
    const char *name;
    const char *before;
    // Makes the write or writes on the handle it is given and returns what the setter returned. A
    // row with two writes joins them with &&, so the second runs only if the first succeeded.
    std::function<bool(const void *)> set;
    bool result;
    // Compared as exact text, so a row checks the order and spelling of the members and not just
    // their values. It must be written as the printer writes it, with no spaces.
    const char *after;
};
void PrintTo(const set_case &c, std::ostream *os)
{
    *os << c.name;
}

// An existing member keeps its place when replaced but takes the new tag's spelling: setting
// "name" over "Name" prints "name" in the first position. A tag that matches nothing goes at the
// end, also right after the last member has been replaced.
const set_case set_cases[] = {
    {"path_made_on_a_new_document", "{}",
     [](const void *h) {
         // Neither key exists, so both objects are made on the way down: "a" in the root, "b" in
         // "a", and then "c" is added to "b".
         const char *path[] = {"a", "b"};
         return parsSetInt(h, path, 2, "c", 7);
     },
     true, R"({"a":{"b":{"c":7}}})"},
    {"missing_rest_of_path_appended", R"({"a":{"k":1},"z":0})",
     [](const void *h) {
         // "a" is found and keeps its member "k"; only "b" is made, after "k".
         const char *path[] = {"a", "b"};
         return parsSetBool(h, path, 2, "c", true);
     },
     true, R"({"a":{"k":1,"b":{"c":true}},"z":0})"},
    {"new_tag_appended_after_existing", R"({"x":1,"y":2})",
     [](const void *h) { return parsSetString(h, nullptr, 0, "z", "s"); }, true, R"({"x":1,"y":2,"z":"s"})"},
    {"existing_tag_replaced_in_place", R"({"x":1,"y":2,"z":3})",
     [](const void *h) { return parsSetDouble(h, nullptr, 0, "y", 2.5); }, true, R"({"x":1,"y":2.5,"z":3})"},
    {"first_member_replaced_in_place", R"({"x":1,"y":2})",
     [](const void *h) { return parsSetBool(h, nullptr, 0, "x", false); }, true, R"({"x":false,"y":2})"},
    {"last_member_replaced_then_append_follows_it", R"({"x":1,"y":2})",
     [](const void *h) { return parsSetInt(h, nullptr, 0, "y", 3) && parsSetInt(h, nullptr, 0, "z", 4); }, true,
     R"({"x":1,"y":3,"z":4})"},
    {"number_becomes_string", R"({"x":1,"y":2})", [](const void *h) { return parsSetString(h, nullptr, 0, "x", "t"); },
     true, R"({"x":"t","y":2})"},
    {"object_with_all_beneath_becomes_string", R"({"x":{"deep":[1,{"k":"v"}]},"y":0})",
     [](const void *h) { return parsSetString(h, nullptr, 0, "x", "t"); }, true, R"({"x":"t","y":0})"},
    {"array_becomes_boolean", R"({"x":[1,2]})", [](const void *h) { return parsSetBool(h, nullptr, 0, "x", true); },
     true, R"({"x":true})"},
    {"string_becomes_number", R"({"x":"s"})", [](const void *h) { return parsSetInt(h, nullptr, 0, "x", -1); }, true,
     R"({"x":-1})"},
    {"int_extremes_exact", "{}",
     [](const void *h) { return parsSetInt(h, nullptr, 0, "lo", INT_MIN) && parsSetInt(h, nullptr, 0, "hi", INT_MAX); },
     true, R"({"lo":-2147483648,"hi":2147483647})"},
    {"replaced_member_takes_the_tags_spelling", R"({"Name":"a","k":1})",
     [](const void *h) { return parsSetString(h, nullptr, 0, "name", "b"); }, true, R"({"name":"b","k":1})"},
    {"only_the_first_match_replaced", R"({"a":1,"A":2})",
     [](const void *h) { return parsSetInt(h, nullptr, 0, "a", 3); }, true, R"({"a":3,"A":2})"},
    {"negative_pathlen_writes_at_root", R"({"a":{}})",
     [](const void *h) {
         // The key is supplied but must be ignored: with a length of -2 no key is walked, so "t"
         // lands beside "a" and not in it.
         const char *path[] = {"a"};
         return parsSetInt(h, path, -2, "t", 1);
     },
     true, R"({"a":{},"t":1})"},
    {"null_key_stops_the_path_and_keeps_the_handle", R"({"x":1})",
     [](const void *h) {
         // "a" is made before the null key is met and stays in the document, although the setter
         // returns false. The walk ends there, so neither "b" nor "t" appears.
         const char *path[] = {"a", nullptr, "b"};
         return parsSetInt(h, path, 3, "t", 1);
     },
     false, R"({"x":1,"a":{}})"},
    {"null_path_with_positive_pathlen_is_a_missing_key", R"({"x":1})",
     [](const void *h) { return parsSetInt(h, nullptr, 1, "t", 1); }, false, R"({"x":1})"},
};

class path_setter : public ::testing::TestWithParam<set_case>
{
};

TEST_P(path_setter, makes_the_path_and_adds_or_replaces_the_member)
{
    const set_case &c = GetParam();
    failing_alloc alloc; // counts only: a replaced member must be released
    {
        doc h = parse(c.before);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(c.set(h.get()), c.result);
        EXPECT_EQ(text_of(h.get()), c.after);
    }
    // Read after the inner block, when the document has been released. Any allocation still
    // counted is a leak, be it a replaced member or everything beneath it.
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, path_setter, ::testing::ValuesIn(set_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(path_setter_values, read_back_as_written)
{
    doc h(parsNewDoc());
    // An array and not a pointer to a literal, because the test overwrites it below.
    char source[] = "copied";
    ASSERT_TRUE(parsSetInt(h.get(), nullptr, 0, "i", -1));
    ASSERT_TRUE(parsSetDouble(h.get(), nullptr, 0, "d", 2.5));
    ASSERT_TRUE(parsSetString(h.get(), nullptr, 0, "s", source));
    ASSERT_TRUE(parsSetBool(h.get(), nullptr, 0, "t", true));
    ASSERT_TRUE(parsSetBool(h.get(), nullptr, 0, "f", false));
    // One byte less than the array keeps the zero, so source turns into "xxxxxx", still a valid
    // string. Had the document kept the pointer, the read at the end would give that and not
    // "copied".
    std::memset(source, 'x', sizeof source - 1); // the document holds its own copy
    // Starts as the opposite of the value expected, so a getter that returned true without storing
    // would be caught. It is turned round again before the second read.
    bool b = false;
    EXPECT_TRUE(parsGetRootBool(h.get(), "t", &b));
    EXPECT_TRUE(b);
    b = true;
    EXPECT_TRUE(parsGetRootBool(h.get(), "f", &b));
    EXPECT_FALSE(b);
    double d = 0;
    // "i" was set as an int and is read here as a double, which must give the same number.
    EXPECT_TRUE(parsGetRootDouble(h.get(), "i", &d));
    EXPECT_EQ(d, -1.0);
    EXPECT_TRUE(parsGetRootDouble(h.get(), "d", &d));
    EXPECT_EQ(d, 2.5);
    char buf[16];
    EXPECT_TRUE(parsGetRootString(h.get(), "s", buf, sizeof buf));
    EXPECT_STREQ(buf, "copied");
}

// Setters refuse what would be lost or could not be read back, change
// nothing, and leave the handle usable.
struct kept_write_case {
    const char *name;
    const char *before;
    // The member written is "k" for every row; this is the path to its parent, and its size is the
    // pathlen passed.
    std::vector<const char *> path;
    double value; // written with parsSetInt when a nonzero int, else parsSetDouble
    bool result;
    const char *after; // nullptr: as before
};
void PrintTo(const kept_write_case &c, std::ostream *os)
{
    *os << c.name;
}

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Numbers without a JSON form, and their finite neighbours.
const kept_write_case number_cases[] = {
    {"nan_refused", R"({"n":1})", {}, not_a_number, false, nullptr},
    {"nan_refused_and_its_path_not_made", R"({"n":1})", {"new", "path"}, not_a_number, false, nullptr},
    {"infinity_refused", R"({"n":1})", {}, infinity, false, nullptr},
    {"negative_infinity_refused", R"({"n":1})", {}, -infinity, false, nullptr},
    {"largest_double_written", R"({"n":1})", {}, DBL_MAX, true, R"({"n":1,"k":1.7976931348623157e+308})"},
    {"lowest_double_written", R"({"n":1})", {}, -DBL_MAX, true, R"({"n":1,"k":-1.7976931348623157e+308})"},
    {"smallest_subnormal_written", R"({"n":1})", {}, DBL_TRUE_MIN, true, R"({"n":1,"k":5e-324})"},
    {"negative_zero_written", R"({"n":1})", {}, -0.0, true, R"({"n":1,"k":-0})"},
};

// Parents that print no members, and those that do.
const kept_write_case parent_cases[] = {
    {"under_a_string", R"({"n":"str"})", {"n"}, 9, false, nullptr},
    {"under_a_number", R"({"n":1})", {"n"}, 9, false, nullptr},
    {"under_true", R"({"n":true})", {"n"}, 9, false, nullptr},
    {"under_false", R"({"n":false})", {"n"}, 9, false, nullptr},
    {"under_null", R"({"n":null})", {"n"}, 9, false, nullptr},
    {"path_through_a_string", R"({"n":"str"})", {"n", "deeper"}, 9, false, nullptr},
    {"path_through_a_number", R"({"o":{"n":1}})", {"o", "n", "deeper"}, 9, false, nullptr},
    {"root_string", R"("str")", {}, 9, false, nullptr},
    {"root_number", "5", {}, 9, false, nullptr},
    {"root_null", "null", {}, 9, false, nullptr},
    {"under_an_array_printed_as_an_element", R"({"n":[1]})", {"n"}, 9, true, R"({"n":[1,9]})"},
    {"path_through_an_array_made_as_an_element", R"({"n":[1]})", {"n", "o"}, 9, true, R"({"n":[1,{"k":9}]})"},
    {"root_array", "[1]", {}, 9, true, "[1,9]"},
    {"under_an_object", R"({"n":{}})", {"n"}, 9, true, R"({"n":{"k":9}})"},
};

class kept_write : public ::testing::TestWithParam<kept_write_case>
{
};

TEST_P(kept_write, refused_writes_change_nothing_and_keep_the_handle)
{
    const kept_write_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(c.before);
        ASSERT_NE(h, nullptr);
        std::vector<const char *> path = c.path;
        const char **keys = path.empty() ? nullptr : path.data();
        const int pathlen = static_cast<int>(path.size());
        // Picks the setter. 9 is whole and in range, so it goes to parsSetInt. NaN fails the first
        // comparison, and infinity and DBL_MAX exceed INT_MAX, so these go to parsSetDouble. Zero
        // is excluded because a cast to int would lose the sign of -0.0. The cast below relies on
        // this range check.
        const bool integral = std::fabs(c.value) <= INT_MAX && c.value == std::trunc(c.value) && c.value != 0;
        const bool result = integral ? parsSetInt(h.get(), keys, pathlen, "k", static_cast<int>(c.value))
                                     : parsSetDouble(h.get(), keys, pathlen, "k", c.value);
        EXPECT_EQ(result, c.result);
        const std::string printed = text_of(h.get());
        // For an unchanged document the expected text comes from parsing and printing the original
        // afresh, so the comparison does not depend on how the row spelled it.
        EXPECT_EQ(printed, c.after != nullptr ? c.after : text_of(parse(c.before).get()));
        // Nothing written is lost: the text reads back with the value. (Once
        // printed, an array's elements have no keys to find them by.)
        if (c.after == nullptr || std::strchr(c.after, '[') == nullptr) {
            double back = 0;
            doc again = parse(printed.c_str());
            // After a refusal this read must fail as well, which shows that "k" cannot be found in
            // the reparsed text. After a successful write it must succeed.
            EXPECT_EQ(parsGetDouble(again.get(), keys, pathlen, "k", &back), c.result);
            if (c.result) {
                // Compares bits because -0.0 == 0.0 is true, and a lost sign would go unnoticed.
                EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0);
            }
        }
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(numbers, kept_write, ::testing::ValuesIn(number_cases),
                         [](const auto &p) { return std::string(p.param.name); });
INSTANTIATE_TEST_SUITE_P(parents, kept_write, ::testing::ValuesIn(parent_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// Through a cursor on each kind of element: only an array or an object
// takes the member, and a refusal leaves the cursor usable.
TEST(kept_write_cursor, element_that_prints_no_members_refuses_and_the_cursor_goes_on)
{
    doc h = parse(R"([1,"s",null,true,false,[],{}])");
    // Gathers one line for each element. The callback captures nothing, so the vector reaches it
    // through the user pointer that parsForEach hands on.
    std::vector<std::string> seen;
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, nullptr,
        [](const void *cursor, int, void *up) {
            const bool set = parsSetInt(cursor, nullptr, 0, "k", 9);
            // Printing through the cursor after the write shows that a refusal did not fail it: a
            // failed handle would print as "<null>", not as the element. For the empty array the
            // line is "set [9]", since an array prints its members without keys.
            static_cast<std::vector<std::string> *>(up)->push_back((set ? "set " : "refused ") + text_of(cursor));
            return true;
        },
        &seen));
    const std::vector<std::string> expected = {"refused 1",     "refused \"s\"", "refused null", "refused true",
                                               "refused false", "set [9]",       "set {\"k\":9}"};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(text_of(h.get()), R"([1,"s",null,true,false,[9],{"k":9}])");
}

// A write that cannot be done fails the handle that made it; run through a
// cursor, so the document can still be printed to show what stayed.
struct refused_write {
    const char *name;
    // A plain function pointer is enough, as these writes capture nothing.
    bool (*set)(const void *cursor);
    const char *after; // the document afterwards
};

// The path is made before the missing tag or null text is noticed. With the path {"a", "b"} and no
// tag, both empty objects therefore stay in the element; with no path the element prints as
// before.
const refused_write refused_writes[] = {
    {"int_without_tag",
     [](const void *c) {
         const char *path[] = {"a", "b"};
         return parsSetInt(c, path, 2, nullptr, 1);
     },
     R"([{"x":1,"a":{"b":{}}}])"},
    {"double_without_tag",
     [](const void *c) {
         const char *path[] = {"a", "b"};
         return parsSetDouble(c, path, 2, nullptr, 1.5);
     },
     R"([{"x":1,"a":{"b":{}}}])"},
    {"bool_without_tag",
     [](const void *c) {
         const char *path[] = {"a"};
         return parsSetBool(c, path, 1, nullptr, true);
     },
     R"([{"x":1,"a":{}}])"},
    {"string_without_tag", [](const void *c) { return parsSetString(c, nullptr, 0, nullptr, "s"); }, R"([{"x":1}])"},
    {"string_from_null_text",
     [](const void *c) {
         const char *path[] = {"a"};
         return parsSetString(c, path, 1, "x", nullptr);
     },
     R"([{"x":1,"a":{}}])"},
};

TEST(refused_write, fails_the_handle_keeps_the_path_objects_and_releases_the_value)
{
    for (const refused_write &w : refused_writes) {
        SCOPED_TRACE(w.name);
        // A new counter for each row, declared outside the block so that it outlives the document
        // and can be read after its release.
        failing_alloc alloc;
        {
            doc h = parse(R"([{"x":1}])");
            // Both flags start as true, so they fail the checks below if the callback never runs.
            bool result = true;
            bool usable_after = true;
            EXPECT_TRUE(on_cursor(h.get(), 0, [&](const void *cursor) {
                result = w.set(cursor);
                int x;
                // "x" is present and holds a number in every row, so this read can fail only
                // because the handle itself has failed. The value is not looked at.
                usable_after = parsGetRootInt(cursor, "x", &x);
            }));
            EXPECT_FALSE(result);
            EXPECT_FALSE(usable_after);
            // The failure belongs to the cursor: the document it came from still prints.
            EXPECT_EQ(text_of(h.get()), w.after);
        }
        EXPECT_EQ(alloc.live(), 0);
    }
}

// ---------------------------------------------------------------------------
// Out of memory in the setters
// ---------------------------------------------------------------------------

// Each write runs on the element {"keep":1,"old":"value"}, once as a document
// of its own and once through a cursor on [element].
struct oom_case {
    const char *name;
    std::function<bool(const void *)> set;
    // One entry for each key still to be made. For the path {"a", "b"} these are the start and the
    // start with an empty "a". The list is empty when the write is at the root, where no path can
    // be left incomplete.
    std::vector<std::string> incomplete; // the element while its path is incomplete, the start first
    std::string path_made;               // the element with the whole path made, the member unchanged
    std::string done;                    // the element after the write
};

// Must be defined before oom_cases, which copies it: objects at namespace scope in one source file
// are initialized in the order of their definitions.
const std::string start = R"({"keep":1,"old":"value"})";

// The rows cover appending and replacing for values of different kinds, with and without a path to
// make. Where there is no path, path_made is the start itself, because a failed replacement must
// leave the old member in place.
const oom_case oom_cases[] = {
    {"int_appended_under_a_new_path",
     [](const void *h) {
         const char *path[] = {"a", "b"};
         return parsSetInt(h, path, 2, "n", 7);
     },
     {start, R"({"keep":1,"old":"value","a":{}})"},
     R"({"keep":1,"old":"value","a":{"b":{}}})",
     R"({"keep":1,"old":"value","a":{"b":{"n":7}}})"},
    {"double_replacing_a_string",
     [](const void *h) { return parsSetDouble(h, nullptr, 0, "old", 2.5); },
     {},
     start,
     R"({"keep":1,"old":2.5})"},
    {"bool_appended",
     [](const void *h) { return parsSetBool(h, nullptr, 0, "flag", true); },
     {},
     start,
     R"({"keep":1,"old":"value","flag":true})"},
    {"string_replacing_a_string",
     [](const void *h) { return parsSetString(h, nullptr, 0, "old", "new text"); },
     {},
     start,
     R"({"keep":1,"old":"new text"})"},
    {"string_appended_under_a_new_path",
     [](const void *h) {
         const char *path[] = {"p"};
         return parsSetString(h, path, 1, "s", "t");
     },
     {start},
     R"({"keep":1,"old":"value","p":{}})",
     R"({"keep":1,"old":"value","p":{"s":"t"}})"},
    {"int_replacing_under_another_spelling",
     [](const void *h) { return parsSetInt(h, nullptr, 0, "KEEP", 5); },
     {},
     start,
     R"({"KEEP":5,"old":"value"})"},
    {"text_replacing_a_string",
     [](const void *h) { return parsSetText(h, nullptr, 0, "old", R"({"x":[1,"s",{"y":null}]})"); },
     {},
     start,
     R"({"keep":1,"old":{"x":[1,"s",{"y":null}]}})"},
    {"text_appended_under_a_new_path",
     [](const void *h) {
         // One key is missing, so the only incomplete state is the start. Once "p" exists, a later
         // failure must leave it empty, even if part of the parsed text had already been built.
         const char *path[] = {"p"};
         return parsSetText(h, path, 1, "t", R"(["a",2])");
     },
     {start},
     R"({"keep":1,"old":"value","p":{}})",
     R"({"keep":1,"old":"value","p":{"t":["a",2]}})"},
};

// Runs the write on a fresh document (through a cursor or not) and reports
// the result, whether the writing handle is still usable, and the element's
// text when it can be printed.
struct write_outcome {
    bool result;
    size_t allocations; // made by the write itself
    bool usable;
    std::string element; // "" when the document cannot be printed
};

// k counts the write's allocations from 1, and 0 makes none fail. With and_later set, those after
// the k-th fail too. The document is made and released inside, so the caller can check for leaks
// as soon as this returns.
write_outcome run_write(const oom_case &c, bool via_cursor, failing_alloc &alloc, size_t k, bool and_later)
{
    write_outcome out{};
    if (!via_cursor) {
        doc h = parse(start.c_str());
        // Armed after parsing, so that making the document cannot fail and its allocations are not
        // counted.
        alloc.fail_at(k, and_later);
        out.result = c.set(h.get());
        out.allocations = alloc.allocations();
        // The count is read before this and before printing. Disarming must come first, or with
        // and_later set the printing could fail for want of memory and a usable handle be taken
        // for a failed one.
        alloc.disarm();
        const std::string text = text_of(h.get());
        out.usable = text != "<null>";
        out.element = out.usable ? text : "";
        return out;
    }
    // The element sits in an array so that a failed write fails the cursor alone, and the document
    // around it can still be printed to show what became of the element.
    doc h = parse(("[" + start + "]").c_str());
    EXPECT_TRUE(on_cursor(h.get(), 0, [&](const void *cursor) {
        alloc.fail_at(k, and_later);
        out.result = c.set(cursor);
        out.allocations = alloc.allocations();
        alloc.disarm();
        out.usable = text_of(cursor) != "<null>";
    }));
    const std::string text = text_of(h.get());
    // Takes off the array's brackets to leave the element's text. The length check keeps size() -
    // 2 from wrapping round on a shorter text.
    out.element = text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
    return out;
}

TEST(setter_out_of_memory, fails_without_leaking_and_leaves_the_member_as_it_was)
{
    for (const oom_case &c : oom_cases) {
        for (bool via_cursor : {false, true}) {
            // A single failure shows whether the setter stops or carries on once memory is back;
            // lasting exhaustion shows that undoing the work needs no new memory.
            for (bool and_later : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (via_cursor ? " via cursor" : " on document") +
                             (and_later ? ", memory stays exhausted" : ", one allocation fails"));
                failing_alloc alloc;
                size_t total = 0;
                {
                    // A first run without failures counts the write's allocations, which sets how
                    // many times the loop below runs, and checks the finished element.
                    const write_outcome ok = run_write(c, via_cursor, alloc, 0, false);
                    total = ok.allocations;
                    EXPECT_TRUE(ok.result);
                    EXPECT_EQ(ok.element, c.done);
                }
                // With a total of 0 the loop would not run and the failure checks would be
                // skipped.
                ASSERT_GT(total, 0u);
                // Records the order the setters must keep: the path is made first, then the value.
                // As k grows, failures may therefore pass from the first group to the second but
                // not back.
                bool handle_failed_before = false;
                for (size_t k = 1; k <= total; ++k) {
                    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(total));
                    const write_outcome out = run_write(c, via_cursor, alloc, k, and_later);
                    EXPECT_FALSE(out.result);
                    if (out.usable) {
                        // Failed while making the path: the flag stays, the path is incomplete.
                        EXPECT_FALSE(handle_failed_before) << "path failure after a value failure";
                        // Rows with an empty list fail here, so a write at the root must fail its
                        // handle whichever allocation is refused.
                        EXPECT_NE(std::find(c.incomplete.begin(), c.incomplete.end(), out.element), c.incomplete.end())
                            << out.element;
                    } else {
                        // Failed making or placing the value: the handle fails.
                        handle_failed_before = true;
                        // Without a cursor the failed handle is the document itself, which no
                        // longer prints, so the element can be compared only in the cursor runs.
                        if (via_cursor) {
                            EXPECT_EQ(out.element, c.path_made);
                        }
                    }
                    EXPECT_EQ(alloc.live(), 0);
                }
                // Guards against a row whose failures all fell on the path, which would leave the
                // handling of the value untested.
                EXPECT_TRUE(handle_failed_before) << "no allocation of the value itself was seen failing";
            }
        }
    }
}

} // namespace
