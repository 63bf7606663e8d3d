// SPDX-License-Identifier: MIT
// Array iteration: which arrays are found, order and stop, what a cursor
// reads and writes, nested cursors, and a cursor's failure flag.
#include <djson/json_parser.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

// Drives parsForEach with callbacks and compares what they saw, and what the document holds
// afterwards, with expected text. The callbacks are plain functions or lambdas without captures,
// so each test passes its state through the void pointer argument and checks it once the walk has
// returned. Two groups of cases are tables fed to parameterized tests; the rest are single tests
// with their own documents. Inside a callback there are two ways to the data, the cursor for the
// current element and the document handle, and many tests use one to change what the other must
// then show.
extern "C" int djson_c11_sum_member(const char *text, const char *tag, int *sum);

namespace
{

using namespace djson_test;

// One row of the table below. The path and its length are separate fields so that a row can pass a
// length that disagrees with the path, as the row with -1 does.
struct walk_case {
    // Also becomes the test's name through the generator at the instantiation, so it must be
    // unique in the table and hold only letters, digits and underscores.
    const char *name;
    const char *text;
    std::vector<const char *> path;
    int pathlen;
    const char *tag;
    int stop_at; // index whose callback returns false; -1: none
    bool result;
    std::vector<std::string> visited; // the cursor's text at each call, in order
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as walk_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const walk_case &c, std::ostream *os)
{
    *os << c.name;
}

// An empty array and a value that is no array both give zero calls; only the result tells them
// apart, true for the first and false for the second. A false from the callback makes the result
// false even on the last element, when nothing was left to skip. With length -1 the path {"a"} is
// ignored, so tag "list" finds the outer [1] and not [2,3].
const walk_case walk_cases[] = {
    {"bare_array_of_objects",
     R"([{"n":"a"},{"n":"b"},{"n":"c"}])",
     {},
     0,
     nullptr,
     -1,
     true,
     {R"({"n":"a"})", R"({"n":"b"})", R"({"n":"c"})"}},
    {"stops_after_the_first_false", R"([1,2,3])", {}, 0, nullptr, 1, false, {"1", "2"}},
    {"false_on_the_last_element", R"([1,2,3])", {}, 0, nullptr, 2, false, {"1", "2", "3"}},
    {"empty_array", "[]", {}, 0, nullptr, -1, true, {}},
    {"member_array_by_tag",
     R"({"list":[1,"x",true,null,[]]})",
     {},
     0,
     "list",
     -1,
     true,
     {"1", R"("x")", "true", "null", "[]"}},
    {"array_by_path_and_tag", R"({"a":{"list":[5,6]}})", {"a"}, 1, "list", -1, true, {"5", "6"}},
    {"array_reached_by_path_without_tag",
     R"({"a":{"list":[[1],[2]]}})",
     {"a", "list"},
     2,
     nullptr,
     -1,
     true,
     {"[1]", "[2]"}},
    {"negative_pathlen_walks_no_key", R"({"list":[1],"a":{"list":[2,3]}})", {"a"}, -1, "list", -1, true, {"1"}},
    {"object_is_not_an_array", R"({"a":{"k":[1]}})", {}, 0, "a", -1, false, {}},
    {"object_root_is_not_an_array", R"({"k":[1]})", {}, 0, nullptr, -1, false, {}},
    {"number_is_not_an_array", R"({"a":1})", {}, 0, "a", -1, false, {}},
    {"string_is_not_an_array", R"({"a":"[1]"})", {}, 0, "a", -1, false, {}},
    {"null_is_not_an_array", R"({"a":null})", {}, 0, "a", -1, false, {}},
    {"missing_tag", R"({"a":[1]})", {}, 0, "b", -1, false, {}},
    {"missing_path_key", R"({"a":{"l":[1]}})", {"b"}, 1, "l", -1, false, {}},
};

struct walk_record {
    // Indices start at 0, so -1 matches none and the walk runs to its end.
    int stop_at = -1;
    const void *first_cursor = nullptr;
    bool same_cursor = true;
    std::vector<int> indices;
    std::vector<std::string> texts;
};

// Records first and decides afterwards, so the element that stops the walk is in the record too:
// stop_at 1 on [1,2,3] leaves "1" and "2". The last argument must point to a walk_record, which is
// used without a null check.
bool record_visit(const void *cursor, int index, void *up)
{
    auto *r = static_cast<walk_record *>(up);
    if (r->first_cursor == nullptr)
        r->first_cursor = cursor;
    // Once false it stays false, so a single call with a different cursor is still visible after
    // the walk.
    r->same_cursor = r->same_cursor && cursor == r->first_cursor;
    r->indices.push_back(index);
    r->texts.push_back(text_of(cursor));
    return index != r->stop_at;
}

// GoogleTest wants one fixture class per suite name, so the plain tests further down use suite
// names of their own.
class array_walk : public ::testing::TestWithParam<walk_case>
{
};

TEST_P(array_walk, visits_elements_in_order_until_a_callback_says_stop)
{
    const walk_case &c = GetParam();
    doc h = parse(c.text);
    ASSERT_NE(h, nullptr);
    // The case is const, so its own data() would point to const pointers. The copy yields const
    // char **, the type that the arrays in the other tests decay to.
    std::vector<const char *> path = c.path;
    walk_record r;
    r.stop_at = c.stop_at;
    // data() of an empty vector may or may not be null, so the null path is passed explicitly.
    EXPECT_EQ(parsForEach(h.get(), path.empty() ? nullptr : path.data(), c.pathlen, c.tag, record_visit, &r), c.result);
    EXPECT_EQ(r.texts, c.visited);
    // Both vectors grow by one in each call, so the text comparison above has already fixed the
    // number of indices.
    for (size_t i = 0; i < r.indices.size(); ++i)
        EXPECT_EQ(r.indices[i], static_cast<int>(i));
    EXPECT_TRUE(r.same_cursor);
    // Holds for the cases without a call as well: first_cursor is then null, and the handle was
    // asserted not to be.
    EXPECT_NE(r.first_cursor, h.get());
    // The reference is a fresh parse printed by the same helper, so the check does not depend on
    // how the source text is spaced.
    EXPECT_EQ(text_of(h.get()), text_of(parse(c.text).get())) << "iteration changed the document";
}

INSTANTIATE_TEST_SUITE_P(cases, array_walk, ::testing::ValuesIn(walk_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// The number of elements is taken before the first call, and an element a
// setter replaces during the walk is visited in its new form: a member that
// a setter added to the array under a key can be replaced through the
// document handle, and the walk goes on from it.
TEST(array_walk_changes, elements_appended_meanwhile_are_not_visited)
{
    doc h = parse(R"({"list":[1,2]})");
    walk_record r;
    struct context {
        const void *doc;
        walk_record *record;
    } ctx{h.get(), &r};
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, "list",
        [](const void *c, int index, void *up) {
            auto *x = static_cast<context *>(up);
            const char *path[] = {"list"};
            // Two different keys, so each call adds a member instead of replacing the previous
            // one: index 0 adds 10 and index 1 adds 11. The array ends with four elements although
            // only two were visited.
            EXPECT_TRUE(parsSetInt(x->doc, path, 1, index == 0 ? "a" : "b", 10 + index));
            return record_visit(c, index, x->record);
        },
        &ctx));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(text_of(h.get()), R"({"list":[1,2,10,11]})");
}

TEST(array_walk_changes, a_keyed_element_replaced_meanwhile_is_visited_as_replaced)
{
    doc h = parse(R"({"list":[1]})");
    const char *path[] = {"list"};
    // Setting a tag on an array adds a member that carries that key, but the printed array shows
    // only the value. "k" is therefore element 1 and "m" element 2.
    ASSERT_TRUE(parsSetInt(h.get(), path, 1, "k", 2));
    ASSERT_TRUE(parsSetInt(h.get(), path, 1, "m", 3));
    ASSERT_EQ(text_of(h.get()), R"({"list":[1,2,3]})");
    walk_record r;
    struct context {
        const void *doc;
        walk_record *record;
    } ctx{h.get(), &r};
    // Element 0 replaces the next element, element 1 replaces itself.
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, "list",
        [](const void *c, int index, void *up) {
            auto *x = static_cast<context *>(up);
            const char *list[] = {"list"};
            // The text is recorded before the replacement, so it is what the walk delivered:
            // element 0 records 1 and sets "k" to "new", element 1 records "new" and sets it to
            // "newer", which only the final document shows.
            const bool kept = record_visit(c, index, x->record);
            const bool replaced = index == 2 || parsSetString(x->doc, list, 1, "k", index == 0 ? "new" : "newer");
            return kept && replaced;
        },
        &ctx));
    EXPECT_EQ(r.texts, (std::vector<std::string>{"1", R"("new")", "3"}));
    EXPECT_EQ(text_of(h.get()), R"({"list":[1,"newer",3]})");
}

// A callback replaces its own element (a keyed member of the array) through
// the document handle, then goes on using its cursor: the cursor stands on
// the replaced value, and nothing it reads was released.
struct own_element_case {
    const char *name;
    const char *before;
    std::function<bool(const void *doc)> prepare; // gives the array its keyed member "k"
    std::function<bool(const void *doc)> replace; // run in the callback of the last element
    std::function<std::string(const void *cursor)> read;
    std::string read_after; // what `read` gives after the replacement
    const char *after;      // the document after the walk
};
void PrintTo(const own_element_case &c, std::ostream *os)
{
    *os << c.name;
}

// At namespace scope, so the lambdas in the table can use it without a capture. The setup and the
// replacement must go through the same path to reach the same member.
const char *list_path[] = {"a"};

// Returns a separate text when the getter refuses, so a refusal can't be mistaken for a stored 0.
std::string int_of(const void *cursor)
{
    int v = 0;
    return parsGetInt(cursor, nullptr, 0, nullptr, &v) ? std::to_string(v) : "no int";
}

const own_element_case own_element_cases[] = {
    {"number_by_a_number", R"({"a":[1]})", [](const void *d) { return parsSetInt(d, list_path, 1, "k", 2); },
     [](const void *d) { return parsSetInt(d, list_path, 1, "k", 7); }, int_of, "7", R"({"a":[1,7]})"},
    {"number_by_a_string", R"({"a":[1]})", [](const void *d) { return parsSetInt(d, list_path, 1, "k", 2); },
     [](const void *d) { return parsSetString(d, list_path, 1, "k", "seven"); }, text_of, R"("seven")",
     R"({"a":[1,"seven"]})"},
    {"object_with_members_by_a_boolean", R"({"a":[1]})",
     [](const void *d) {
         // The missing objects on the way are created, so "k" becomes {"x":{"y":1}} and the
         // replacement has a nested tree to release.
         const char *deep[] = {"a", "k", "x"};
         return parsSetInt(d, deep, 3, "y", 1);
     },
     [](const void *d) { return parsSetBool(d, list_path, 1, "k", false); }, text_of, "false", R"({"a":[1,false]})"},
    {"string_by_a_number_then_written_through_the_cursor", R"({"a":[1]})",
     [](const void *d) { return parsSetString(d, list_path, 1, "k", "text"); },
     [](const void *d) { return parsSetDouble(d, list_path, 1, "K", 2.5); },
     [](const void *cursor) {
         double v = 0;
         // The replacement above used "K" for a member stored as "k", and the expected array still
         // has two elements, so the key matched regardless of case. This refused write runs before
         // the getter, which must still read 2.5: a refusal of this kind leaves the cursor usable,
         // unlike the write without a tag in cursor_failure_flag.
         const bool refused = !parsSetInt(cursor, nullptr, 0, "m", 1); // a number holds no members
         return parsGetDouble(cursor, nullptr, 0, nullptr, &v) && refused ? std::to_string(v) : "wrong";
     },
     "2.500000", R"({"a":[1,2.5]})"},
    {"object_by_a_number_read_by_a_nested_walk_first", R"({"a":[1]})",
     [](const void *d) {
         const char *deep[] = {"a", "k"};
         return parsSetString(d, deep, 2, "s", "x");
     },
     [](const void *d) { return parsSetInt(d, list_path, 1, "k", 3); }, int_of, "3", R"({"a":[1,3]})"},
};

class own_element_replaced : public ::testing::TestWithParam<own_element_case>
{
};

TEST_P(own_element_replaced, cursor_reads_the_new_value)
{
    const own_element_case &c = GetParam();
    failing_alloc alloc; // counts only: the old value is released once
    {
        doc h = parse(c.before);
        ASSERT_TRUE(c.prepare(h.get()));
        struct context {
            // The row travels in the context because the callback has to call its functions.
            const own_element_case *c;
            const void *doc;
            std::string read;
            // Starts false, so the test also fails if the callback never gets to the keyed
            // element.
            bool replaced = false;
        } ctx{&c, h.get(), {}};
        EXPECT_TRUE(parsForEach(
            h.get(), list_path, 1, nullptr,
            [](const void *cursor, int index, void *up) {
                auto *x = static_cast<context *>(up);
                // The parsed array holds one element and the setup adds one, so index 1 is the
                // keyed member and the last one.
                if (index == 1) {
                    // The order matters: the cursor was handed out before the replacement and is
                    // read after it, so a cursor still bound to the old value would show here.
                    x->replaced = x->c->replace(x->doc);
                    x->read = x->c->read(cursor);
                }
                return true;
            },
            &ctx));
        EXPECT_TRUE(ctx.replaced);
        EXPECT_EQ(ctx.read, c.read_after);
        EXPECT_EQ(text_of(h.get()), c.after);
    }
    // The inner scope has ended by now, so the document is already destroyed and whatever is still
    // counted was left behind by the walk or the replacement.
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, own_element_replaced, ::testing::ValuesIn(own_element_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(array_walk_callback, null_callback_is_refused)
{
    doc h = parse("[1,2]");
    // The root is an array that would otherwise be walked, which leaves the null callback as the
    // only reason for the false.
    EXPECT_FALSE(parsForEach(h.get(), nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(text_of(h.get()), "[1,2]");
}

TEST(array_walk_callback, c_caller_iterates_with_a_c_callback)
{
    int sum = 0;
    EXPECT_EQ(djson_c11_sum_member(R"({"ports":[80,443,22]})", "ports", &sum), 0);
    // 80 + 443 + 22 = 545, so each port was added exactly once.
    EXPECT_EQ(sum, 545);
}

// Every getter on the cursor with no path and no tag reads the element
// itself; "-" where the getter refuses the element's kind.
TEST(cursor_reads, getters_without_path_or_tag_read_the_element_itself)
{
    doc h = parse(R"([7,-2.5,"text",true,false,null,{"k":1}])");
    std::vector<std::string> seen;
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, nullptr,
        [](const void *c, int, void *up) {
            std::string row;
            // These stay uninitialized because each one is read only when its getter has returned
            // true.
            int i;
            double d;
            bool b;
            // Large enough for "text" and its terminator, five bytes in all.
            char s[8];
            row += parsGetInt(c, nullptr, 0, nullptr, &i) ? std::to_string(i) : "-";
            row += parsGetDouble(c, nullptr, 0, nullptr, &d) ? " " + std::to_string(d) : " -";
            row += parsGetBool(c, nullptr, 0, nullptr, &b) ? (b ? " true" : " false") : " -";
            row += parsGetString(c, nullptr, 0, nullptr, s, sizeof s) ? " " + std::string(s) : " -";
            row += parsGetRootInt(c, "k", &i) ? " k=" + std::to_string(i) : "";
            static_cast<std::vector<std::string> *>(up)->push_back(row);
            return true;
        },
        &seen));
    // One row per element, in the order int, double, bool, string. The int getter accepts -2.5 and
    // yields -2, while true and false are refused by both number getters. The k part appears only
    // for the object.
    const std::vector<std::string> expected = {
        "7 7.000000 - -", "-2 -2.500000 - -", "- - - text", "- - true -", "- - false -", "- - - -", "- - - - k=1",
    };
    EXPECT_EQ(seen, expected);
}

// The outer callback reads its element again after the inner iteration, so
// a cursor shared between the two levels shows up as a wrong id.
TEST(cursor_reads, nested_iteration_gets_its_own_cursor)
{
    doc h = parse(R"({"devices":[{"id":1,"ports":[80,443]},{"id":2,"ports":[]},{"id":3,"ports":[22]}]})");
    struct log {
        std::vector<std::string> lines;
        const void *outer = nullptr;
        bool distinct = true;
    } l;
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, "devices",
        [](const void *outer, int index, void *up) {
            auto *lg = static_cast<log *>(up);
            // Stored before the inner walk starts, because the inner callback compares its own
            // cursor with it.
            lg->outer = outer;
            // An empty "ports" still counts as a successful walk, so device 1 adds no port line
            // and no failure note.
            const bool inner_ok = parsForEach(
                outer, nullptr, 0, "ports",
                [](const void *inner, int, void *up2) {
                    auto *lg2 = static_cast<log *>(up2);
                    lg2->distinct = lg2->distinct && inner != lg2->outer;
                    int port = 0;
                    parsGetInt(inner, nullptr, 0, nullptr, &port);
                    lg2->lines.push_back("  port " + std::to_string(port));
                    return true;
                },
                lg);
            // Ids run one ahead of the indices, so a line that mixed the two up would not match.
            int id = 0;
            parsGetRootInt(outer, "id", &id);
            lg->lines.push_back("device " + std::to_string(index) + " id " + std::to_string(id) +
                                (inner_ok ? "" : " inner failed"));
            return true;
        },
        &l));
    // Port lines come before the line of their device, since that line is added only after the
    // inner walk.
    const std::vector<std::string> expected = {"  port 80",     "  port 443", "device 0 id 1",
                                               "device 1 id 2", "  port 22",  "device 2 id 3"};
    EXPECT_EQ(l.lines, expected);
    EXPECT_TRUE(l.distinct);
}

TEST(cursor_writes, are_in_the_document_at_once)
{
    doc h = parse(R"({"list":[{"a":1},{"b":2},{"seen":"no"}]})");
    ASSERT_TRUE(parsForEach(
        h.get(), nullptr, 0, "list",
        [](const void *c, int index, void *up) {
            const char *path[] = {"meta"};
            // Without a path the tag is set on the element itself; with the path, "meta" is
            // created first and takes "idx". In the third element "seen" already exists, so its
            // "no" is replaced in place.
            const bool ok = parsSetBool(c, nullptr, 0, "seen", true) && parsSetInt(c, path, 1, "idx", index);
            // The document shows the write before the callback returns.
            const std::string text = text_of(up);
            // No other "idx" with this number is in the document yet, so a match can only come
            // from the write just made.
            return ok && text.find("\"idx\":" + std::to_string(index)) != std::string::npos;
        },
        const_cast<void *>(h.get())));
    EXPECT_EQ(text_of(h.get()), R"({"list":[{"a":1,"seen":true,"meta":{"idx":0}},)"
                                R"({"b":2,"seen":true,"meta":{"idx":1}},{"seen":true,"meta":{"idx":2}}]})");
}

TEST(cursor_writes, destroy_on_a_cursor_does_nothing)
{
    failing_alloc alloc;
    {
        doc h = parse(R"([{"k":1},{"k":2}])");
        std::vector<std::string> after;
        EXPECT_TRUE(parsForEach(
            h.get(), nullptr, 0, nullptr,
            [](const void *c, int, void *up) {
                parsDestroy(c);
                // Reads the element after the destroy call, so the text would differ if the call
                // had released it.
                static_cast<std::vector<std::string> *>(up)->push_back(text_of(c));
                return true;
            },
            &after));
        EXPECT_EQ(after, (std::vector<std::string>{R"({"k":1})", R"({"k":2})"}));
        EXPECT_EQ(text_of(h.get()), R"([{"k":1},{"k":2}])");
    }
    EXPECT_EQ(alloc.live(), 0);
}

// A write refused through the cursor fails that cursor for the remaining
// elements while the walk goes on; the document's handle and the cursor of
// an enclosing walk keep working.
TEST(cursor_failure_flag, stays_with_the_cursor)
{
    doc h = parse(R"({"list":[{"v":1,"sub":[0]},{"v":2},{"v":3}]})");
    std::vector<std::string> seen;
    // The walk itself still returns true: a failed cursor doesn't end it, only a callback's false
    // would.
    EXPECT_TRUE(parsForEach(
        h.get(), nullptr, 0, "list",
        [](const void *c, int index, void *up) {
            auto *out = static_cast<std::vector<std::string> *>(up);
            if (index == 0) {
                // An inner cursor's failure is its own.
                EXPECT_TRUE(parsForEach(
                    c, nullptr, 0, "sub",
                    [](const void *inner, int, void *) { return !parsSetInt(inner, nullptr, 0, nullptr, 1); },
                    nullptr));
                int v = 0;
                // Still reads 1, which shows that the inner failure did not reach this cursor.
                out->push_back(parsGetRootInt(c, "v", &v) ? "read " + std::to_string(v) : "refused");
                // The same refused write, now on the outer cursor. From here on each of its calls
                // is refused, for elements 1 and 2 as well, because the walk reuses one cursor.
                out->push_back(parsSetInt(c, nullptr, 0, nullptr, 9) ? "set" : "set refused");
            }
            int v = 0;
            out->push_back(parsGetRootInt(c, "v", &v) ? "read " + std::to_string(v) : "refused");
            // A valid write on an object, refused only because of the earlier failure.
            out->push_back(parsSetInt(c, nullptr, 0, "w", 1) ? "set" : "set refused");
            out->push_back(text_of(c));
            // The null record relies on the refusal: record_visit would dereference it if the walk
            // made a call. Elements 1 and 2 have no "sub", so only element 0 shows that the flag
            // itself refuses a walk.
            out->push_back(parsForEach(c, nullptr, 0, "sub", record_visit, nullptr) ? "walked" : "walk refused");
            return true;
        },
        &seen));
    const std::vector<std::string> expected = {
        "read 1",  "set refused", "refused", "set refused",  "<null>", "walk refused", // element 0
        "refused", "set refused", "<null>",  "walk refused",                           // element 1
        "refused", "set refused", "<null>",  "walk refused",                           // element 2
    };
    EXPECT_EQ(seen, expected);
    // Neither "w" nor the value 9 has reached the document.
    EXPECT_EQ(text_of(h.get()), R"({"list":[{"v":1,"sub":[0]},{"v":2},{"v":3}]})");
    // Writes and then reads through the handle, which must not have taken over the cursor's
    // failure.
    EXPECT_TRUE(parsSetInt(h.get(), nullptr, 0, "after", 1));
    int v = 0;
    EXPECT_TRUE(parsGetRootInt(h.get(), "after", &v));
}

} // namespace
