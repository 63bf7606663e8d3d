// SPDX-License-Identifier: MIT
// The operations of a config editor: a node's kind, size and text, a value
// set from JSON text, a member removed; and the writes a running walk
// refuses, through any handle, because they would release what it stands
// on. Keys match alike in every locale.
#include <djson/json_parser.h>

#include <clocale>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

const char *const sample = R"({"n":null,"b":false,"num":-2.5,"s":"t\u00e9xt","a":[1,[2],{}],"o":{"k":{"x":1}},"e":[]})";

// A failed handle: a setter with a NULL tag fails it.
doc failed_document()
{
    // The refused setter is the point of this helper: the parse succeeds, and it is the NULL tag
    // that leaves the handle failed. The handle is still owned by the returned doc.
    doc h = parse(sample);
    EXPECT_FALSE(parsSetInt(h.get(), nullptr, 0, nullptr, 1));
    return h;
}

// Takes ownership of a text the API allocated: it is copied first and released with cJSON_free
// after, so the live count returns to zero. NULL becomes "<null>", which cannot be mistaken for
// the JSON text null that a null member prints.
std::string owned_text(char *text)
{
    const std::string out = text != nullptr ? text : "<null>";
    cJSON_free(text);
    return out;
}

// ---------------------------------------------------------------------------
// parsGetType, parsGetSize, parsGetText
// ---------------------------------------------------------------------------

struct read_case {
    const char *name;
    key_path path;
    const char *tag;
    int type;
    // Elements of an array or members of an object; -1 for a node that is neither and for a node
    // that is not there, so an empty array (0) stays distinct from both.
    int size;
    // Compared through owned_text, so "<null>" here means parsGetText returned NULL.
    const char *text;
};
void PrintTo(const read_case &c, std::ostream *os)
{
    *os << c.name;
}

// Tag "B" finds member "b", as keys match without regard to ASCII case. An object is reached
// either by path {"o"} and tag "k" or by path {"o","k"} and a NULL tag, with the same answer. In
// the C++ literals \xa9 ends where it does because the next character, x or a backslash, is no hex
// digit.
const read_case read_cases[] = {
    {"root_object",
     {},
     nullptr,
     PARS_OBJECT,
     7,
     "{\"n\":null,\"b\":false,\"num\":-2.5,\"s\":\"t\xc3\xa9xt\",\"a\":[1,[2],{}],\"o\":{\"k\":{\"x\":1}},\"e\":[]}"},
    {"null", {}, "n", PARS_NULL, -1, "null"},
    {"false", {}, "B", PARS_BOOL, -1, "false"},
    {"number", {}, "num", PARS_NUMBER, -1, "-2.5"},
    {"string_escaped_as_cjson_escapes", {}, "s", PARS_STRING, -1, "\"t\xc3\xa9xt\""},
    {"array", {}, "a", PARS_ARRAY, 3, R"([1,[2],{}])"},
    {"empty_array", {}, "e", PARS_ARRAY, 0, "[]"},
    {"object_by_path_and_tag", {"o"}, "k", PARS_OBJECT, 1, R"({"x":1})"},
    {"node_the_path_reaches", {"o", "k"}, nullptr, PARS_OBJECT, 1, R"({"x":1})"},
    {"missing_tag", {}, "nope", PARS_NONE, -1, "<null>"},
    {"missing_path_key", {"nope"}, "k", PARS_NONE, -1, "<null>"},
    {"path_through_a_number", {"num"}, "x", PARS_NONE, -1, "<null>"},
};

class node_read : public ::testing::TestWithParam<read_case>
{
};

TEST_P(node_read, reports_kind_size_and_text_and_changes_nothing)
{
    const read_case &c = GetParam();
    doc h = parse(sample);
    // A working copy: the case table is const, while the calls take the keys as a plain const char
    // **.
    key_path path = c.path;
    EXPECT_EQ(parsGetType(h.get(), path.data(), path.size(), c.tag), c.type);
    EXPECT_EQ(parsGetSize(h.get(), path.data(), path.size(), c.tag), c.size);
    EXPECT_EQ(owned_text(parsGetText(h.get(), path.data(), path.size(), c.tag)), c.text);
    // A second, untouched parse of the same sample is the yardstick, so a read that altered the
    // tree or failed the handle would show up as a different text.
    EXPECT_EQ(text_of(h.get()), text_of(parse(sample).get()));
}

INSTANTIATE_TEST_SUITE_P(cases, node_read, ::testing::ValuesIn(read_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(node_read_handles, invalid_and_failed_handles_are_refused)
{
    doc failed = failed_document();
    // The loop tries three bad handles: NULL, one that a setter has failed, and a record built on
    // this stack, which no parse returned. For the failed one, "n" does exist in the sample, so
    // parsDelete is refused because of the handle and not for want of a member.
    forged_record forged{0x12345679, 0, nullptr, 0};
    for (const void *h : {static_cast<const void *>(nullptr), failed.get(), static_cast<const void *>(&forged)}) {
        EXPECT_EQ(parsGetType(h, nullptr, 0, nullptr), -1);
        EXPECT_EQ(parsGetSize(h, nullptr, 0, nullptr), -1);
        EXPECT_EQ(parsGetText(h, nullptr, 0, nullptr), nullptr);
        EXPECT_FALSE(parsSetText(h, nullptr, 0, "k", "1"));
        EXPECT_FALSE(parsDelete(h, nullptr, 0, "n"));
    }
}

// Through a cursor, no path and a NULL tag name the element itself, while a tag names a member of
// it. Element 0 is an object whose "k" has two elements; element 1 is the number 7, which has no
// size.
TEST(node_read_cursor, reads_the_element_and_its_members)
{
    doc h = parse(R"([{"k":[true,"x"]},7])");
    EXPECT_TRUE(on_cursor(h.get(), 0, [](const void *cursor) {
        EXPECT_EQ(parsGetType(cursor, nullptr, 0, nullptr), PARS_OBJECT);
        EXPECT_EQ(parsGetSize(cursor, nullptr, 0, "k"), 2);
        EXPECT_EQ(owned_text(parsGetText(cursor, nullptr, 0, "k")), R"([true,"x"])");
    }));
    EXPECT_TRUE(on_cursor(h.get(), 1, [](const void *cursor) {
        EXPECT_EQ(parsGetType(cursor, nullptr, 0, nullptr), PARS_NUMBER);
        EXPECT_EQ(parsGetSize(cursor, nullptr, 0, nullptr), -1);
    }));
}

TEST(node_read_text, is_printed_as_the_document_prints_and_runs_out_of_memory_cleanly)
{
    failing_alloc alloc;
    {
        // The inner block ends the document's life before the live count is read; with h still
        // alive the count could not be zero.
        doc h = parse(R"({"v":[0.1,1e21,-0,123456789012345680,"a\"b"]})");
        // The printed form need not repeat the input: 1e21 comes back as 1e+21, -0 keeps its sign,
        // and the 18-digit number is written out without an exponent.
        EXPECT_EQ(owned_text(parsGetText(h.get(), nullptr, 0, "v")), R"([0.1,1e+21,-0,123456789012345680,"a\"b"])");
        alloc.fail_at(1, true);
        EXPECT_EQ(parsGetText(h.get(), nullptr, 0, "v"), nullptr);
        // Must come before the next print, which needs memory of its own: with the failure still
        // armed, text_of could fail for that reason and say nothing about the handle.
        alloc.disarm();
        EXPECT_NE(text_of(h.get()), "<null>") << "a failed print does not fail the handle";
    }
    EXPECT_EQ(alloc.live(), 0);
}

// ---------------------------------------------------------------------------
// parsSetText
// ---------------------------------------------------------------------------

struct set_text_case {
    const char *name;
    key_path path;
    const char *tag;
    const char *json;
    bool result;
    // "<null>" when the handle has failed, since a failed handle no longer prints.
    const char *after; // the document afterwards
    // Read from parsGetType on the root, which gives -1 for a failed handle. A refusal may leave
    // the handle usable, so result and usable are separate.
    bool usable;       // the handle afterwards
};
void PrintTo(const set_text_case &c, std::ostream *os)
{
    *os << c.name;
}

const char *const edit_start = R"({"a":1,"o":{"k":"v"}})";

// A replaced member keeps its place but takes the spelling of the tag: setting "A" over "a" gives
// {"A":[true,false],...}, still first. Whitespace around the value and a leading byte order mark
// are accepted, anything else after it is refused. A NULL text only refuses the write, while a
// NULL tag also fails the handle.
const set_text_case set_text_cases[] = {
    {"object_appended",
     {},
     "n",
     R"( {"x" : [1, {"y":null}]} )",
     true,
     R"({"a":1,"o":{"k":"v"},"n":{"x":[1,{"y":null}]}})",
     true},
    {"array_replaces_a_number", {}, "A", "[true,false]", true, R"({"A":[true,false],"o":{"k":"v"}})", true},
    {"string_with_escapes",
     {"o"},
     "k",
     R"("line\nnext\u00e9")",
     true,
     "{\"a\":1,\"o\":{\"k\":\"line\\nnext\xc3\xa9\"}}",
     true},
    {"number", {}, "a", "1e2", true, R"({"a":100,"o":{"k":"v"}})", true},
    {"boolean_under_a_new_path", {"p", "q"}, "b", "true", true, R"({"a":1,"o":{"k":"v"},"p":{"q":{"b":true}}})", true},
    {"null", {}, "o", "null", true, R"({"a":1,"o":null})", true},
    {"value_after_a_byte_order_mark", {}, "a", "\xef\xbb\xbf 2", true, R"({"a":2,"o":{"k":"v"}})", true},
    {"text_after_the_value_is_refused", {}, "a", "2 3", false, edit_start, true},
    {"garbage_after_the_value_is_refused", {}, "a", "[1]x", false, edit_start, true},
    {"text_that_does_not_parse_is_refused", {}, "a", "[1,", false, edit_start, true},
    {"empty_text_is_refused", {}, "a", "", false, edit_start, true},
    {"null_text_is_refused", {}, "a", nullptr, false, edit_start, true},
    {"refused_text_makes_no_path", {"p"}, "a", "{", false, edit_start, true},
    {"path_through_a_string_is_refused", {"o", "k"}, "x", "1", false, edit_start, true},
    {"null_tag_fails_the_handle", {"p"}, nullptr, "1", false, "<null>", false},
};

class set_text : public ::testing::TestWithParam<set_text_case>
{
};

TEST_P(set_text, sets_any_value_or_refuses_as_the_setters_do)
{
    const set_text_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(edit_start);
        key_path path = c.path;
        EXPECT_EQ(parsSetText(h.get(), path.data(), path.size(), c.tag, c.json), c.result);
        EXPECT_EQ(text_of(h.get()), c.after);
        EXPECT_EQ(parsGetType(h.get(), nullptr, 0, nullptr) != -1, c.usable);
        if (c.result) {
            // What was set is the tree a parse of the text builds.
            cJSON *reference = cJSON_Parse(c.json);
            // Walks cJSON's own tree down the same keys the setter walked or made, so the check
            // does not rely on the API's getters.
            const cJSON *parent = tree_of(h.get());
            for (const char *key : path.keys)
                parent = cJSON_GetObjectItem(parent, key);
            const cJSON *set = cJSON_GetObjectItem(parent, c.tag);
            ASSERT_NE(set, nullptr);
            // A shallow copy: its children still belong to reference, which alone is deleted. The
            // key goes into the copy and not into reference, because cJSON_Delete(reference) would
            // otherwise release a string the document owns.
            cJSON copy = *reference; // the key is the member's own
            copy.string = set->string;
            EXPECT_EQ(exact_tree_difference(set, &copy), "");
            cJSON_Delete(reference);
        }
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, set_text, ::testing::ValuesIn(set_text_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// The nesting of the value counts: a path and the value's own arrays and
// objects stay within the 1000 levels a parser reads back.
TEST(set_text_depth, counts_the_value_own_nesting)
{
    struct depth_case {
        int pathlen; // keys "k" before the tag
        int arrays;  // nesting of the value: that many [ ]
        bool result;
    };
    const depth_case cases[] = {
        {0, 999, true}, {0, 1000, false}, {1, 998, true}, {1, 999, false},
        {998, 1, true}, {998, 2, false},  {999, 0, true},
    };
    for (const depth_case &c : cases) {
        SCOPED_TRACE("pathlen " + std::to_string(c.pathlen) + ", nesting " + std::to_string(c.arrays));
        doc h(parsNewDoc());
        std::vector<const char *> path(static_cast<size_t>(c.pathlen), "k");
        // Two arrays give [[1]], and zero give a bare 1, which adds no level: that is why {999, 0}
        // still fits.
        const std::string value =
            std::string(static_cast<size_t>(c.arrays), '[') + "1" + std::string(static_cast<size_t>(c.arrays), ']');
        EXPECT_EQ(parsSetText(h.get(), path.data(), c.pathlen, "v", value.c_str()), c.result);
        std::string objects; // the same nesting in objects
        // For two levels this builds {"a":{"a":1}}, as deep as [[1]], so both container kinds must
        // be counted alike.
        for (int i = 0; i < c.arrays; ++i)
            objects += "{\"a\":";
        objects.append("1").append(static_cast<size_t>(c.arrays), '}');
        // A fresh document, so the value just set cannot influence this call. The temporary doc
        // lives until the whole expression has been evaluated, which keeps the handle valid during
        // the call.
        EXPECT_EQ(parsSetText(doc(parsNewDoc()).get(), path.data(), c.pathlen, "v", objects.c_str()), c.result);
        const std::string text = text_of(h.get());
        // The document began empty, so "{}" after a refusal also shows that none of the path's
        // objects were left behind, and anything else shows that the accepted value went in.
        EXPECT_EQ(text == "{}", !c.result);
        doc again = parse(text.c_str());
        EXPECT_NE(again, nullptr) << "the document no longer parses";
        EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "a refused depth fails no handle";
    }
}

// ---------------------------------------------------------------------------
// parsDelete
// ---------------------------------------------------------------------------

struct delete_case {
    const char *name;
    const char *before;
    key_path path;
    const char *tag;
    bool result;
    const char *after;
};
void PrintTo(const delete_case &c, std::ostream *os)
{
    *os << c.name;
}

// Of two members that match, just the first goes: deleting "a" from {"a":1,"A":2} leaves "A". The
// tag "0" is a key and not an index, so it finds nothing in a parsed array. Unlike in the setters,
// a NULL tag is a plain refusal here and leaves the handle usable.
const delete_case delete_cases[] = {
    {"member_of_the_root", R"({"a":1,"b":{"c":[1]},"d":2})", {}, "b", true, R"({"a":1,"d":2})"},
    {"first_of_two_matching", R"({"a":1,"A":2})", {}, "a", true, R"({"A":2})"},
    {"last_member_other_spelling", R"({"x":{"a":1,"Key":2}})", {"x"}, "KEY", true, R"({"x":{"a":1}})"},
    {"only_member", R"({"a":{"b":true}})", {"a"}, "b", true, R"({"a":{}})"},
    {"missing_member", R"({"a":1})", {}, "b", false, R"({"a":1})"},
    {"missing_path", R"({"a":1})", {"x"}, "a", false, R"({"a":1})"},
    {"null_tag", R"({"a":1})", {}, nullptr, false, R"({"a":1})"},
    {"parsed_array_elements_have_no_key", R"({"a":[1,2]})", {"a"}, "0", false, R"({"a":[1,2]})"},
};

class member_delete : public ::testing::TestWithParam<delete_case>
{
};

TEST_P(member_delete, removes_the_first_match_and_nothing_else)
{
    const delete_case &c = GetParam();
    failing_alloc alloc; // counts: the member is released
    {
        doc h = parse(c.before);
        key_path path = c.path;
        EXPECT_EQ(parsDelete(h.get(), path.data(), path.size(), c.tag), c.result);
        EXPECT_EQ(text_of(h.get()), c.after);
        EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "parsDelete never fails the handle";
        // cJSON's links stay whole: a parse of the printed text is the same tree.
        cJSON *reference = cJSON_Parse(c.after);
        EXPECT_EQ(exact_tree_difference(tree_of(h.get()), reference), "");
        cJSON_Delete(reference);
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, member_delete, ::testing::ValuesIn(delete_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// A path that ends at an array makes parsSetInt append an element that carries the tag as its key.
// After the two writes the array prints as [1,2,3], with the keys "k" and "m" not shown; "K" then
// matches the middle element and leaves [1,3].
TEST(member_delete_keyed_element, removes_an_array_element_a_setter_gave_a_key)
{
    doc h = parse(R"({"l":[1]})");
    const char *path[] = {"l"};
    ASSERT_TRUE(parsSetInt(h.get(), path, 1, "k", 2));
    ASSERT_TRUE(parsSetInt(h.get(), path, 1, "m", 3));
    EXPECT_TRUE(parsDelete(h.get(), path, 1, "K"));
    EXPECT_EQ(text_of(h.get()), R"({"l":[1,3]})");
    EXPECT_EQ(parsGetSize(h.get(), path, 1, nullptr), 2);
}

// ---------------------------------------------------------------------------
// Writes during a walk
// ---------------------------------------------------------------------------

// The walk runs over "list" of walk_start ({"top":{"list":[...]}}) and, in the
// callback of element 0, makes one write, through the document handle or
// the cursor.
const char *const walk_start = R"({"top":{"list":[{"v":1},2],"other":[3]},"side":4})";
// Not const arrays, because the calls take the keys as const char **. They stand at namespace
// scope so that the captureless lambdas below can use them.
const char *top_list[] = {"top", "list"};
const char *top[] = {"top"};

struct walk_write_case {
    const char *name;
    // Gets both handles so that a case can choose either; its return value is what the setter or
    // parsDelete reported.
    std::function<bool(const void *doc, const void *cursor)> write;
    bool result;
    const char *after; // the document after the walk
};
void PrintTo(const walk_write_case &c, std::ostream *os)
{
    *os << c.name;
}

// What decides is the node that would be released, not the handle or the function used: "TOP" set
// by text is refused like "top" set by string. Replacing "v" inside the current element is fine,
// as the element itself stays.
const walk_write_case walk_write_cases[] = {
    // Refused: the walked array, a node above it, or an element of it.
    {"replace_the_walked_array", [](const void *d, const void *) { return parsSetInt(d, top, 1, "list", 0); }, false,
     walk_start},
    {"replace_a_node_above_it", [](const void *d, const void *) { return parsSetString(d, nullptr, 0, "top", "x"); },
     false, walk_start},
    {"set_text_over_it", [](const void *d, const void *) { return parsSetText(d, nullptr, 0, "TOP", "[]"); }, false,
     walk_start},
    {"delete_the_walked_array", [](const void *d, const void *) { return parsDelete(d, top, 1, "list"); }, false,
     walk_start},
    {"delete_a_node_above_it", [](const void *d, const void *) { return parsDelete(d, nullptr, 0, "top"); }, false,
     walk_start},
    // Allowed: in place within the element, or anywhere else.
    {"write_in_the_element_through_the_cursor",
     [](const void *, const void *c) { return parsSetText(c, nullptr, 0, "v", "[7]"); }, true,
     R"({"top":{"list":[{"v":[7]},2],"other":[3]},"side":4})"},
    {"delete_in_the_element_through_the_cursor",
     [](const void *, const void *c) { return parsDelete(c, nullptr, 0, "v"); }, true,
     R"({"top":{"list":[{},2],"other":[3]},"side":4})"},
    {"replace_a_sibling_of_the_array", [](const void *d, const void *) { return parsSetInt(d, top, 1, "other", 5); },
     true, R"({"top":{"list":[{"v":1},2],"other":5},"side":4})"},
    {"delete_a_sibling_of_the_array", [](const void *d, const void *) { return parsDelete(d, top, 1, "other"); }, true,
     R"({"top":{"list":[{"v":1},2]},"side":4})"},
    {"delete_elsewhere", [](const void *d, const void *) { return parsDelete(d, nullptr, 0, "side"); }, true,
     R"({"top":{"list":[{"v":1},2],"other":[3]}})"},
    {"append_to_the_walked_array", [](const void *d, const void *) { return parsSetInt(d, top_list, 2, "new", 9); },
     true, R"({"top":{"list":[{"v":1},2,9],"other":[3]},"side":4})"},
};

class walk_write : public ::testing::TestWithParam<walk_write_case>
{
};

TEST_P(walk_write, is_refused_exactly_where_it_would_release_what_the_walk_stands_on)
{
    const walk_write_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(walk_start);
        // The callback is a plain function without captures, so all it needs travels through the
        // void pointer. The document handle is included because most writes are made through it
        // and not through the cursor.
        struct context {
            const walk_write_case *c;
            const void *doc;
            bool result = false;
            std::vector<std::string> visited;
        } ctx{&c, h.get(), false, {}};
        EXPECT_TRUE(parsForEach(
            h.get(), top_list, 2, nullptr,
            [](const void *cursor, int index, void *up) {
                auto *x = static_cast<context *>(up);
                // The write happens at the first of two elements, so the walk still has to step on
                // from the current element after it.
                if (index == 0)
                    x->result = x->c->write(x->doc, cursor);
                // Printing the cursor after the write shows that the element it stands on is still
                // there.
                x->visited.push_back(text_of(cursor));
                return true;
            },
            &ctx));
        EXPECT_EQ(ctx.result, c.result);
        // Two also in the case that appends 9: an element added during the walk is not visited by
        // it, though the document holds it afterwards.
        EXPECT_EQ(ctx.visited.size(), 2u);
        EXPECT_EQ(text_of(h.get()), c.after);
        EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "a refused write fails no handle";
        // After the walk the same writes are allowed again.
        EXPECT_TRUE(parsDelete(h.get(), nullptr, 0, "top"));
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, walk_write, ::testing::ValuesIn(walk_write_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// An element a setter gave a key: replacing it in place is allowed during
// the walk, deleting it is not (the walk steps along the elements).
TEST(walk_write_keyed_element, replaced_in_place_but_not_deleted)
{
    // With the setter's element the array is [1,2], where 2 has the key "k". The writes are made
    // at index 0, so they hit the element the walk is about to step to.
    doc h = parse(R"({"l":[1]})");
    const char *l[] = {"l"};
    ASSERT_TRUE(parsSetInt(h.get(), l, 1, "k", 2));
    struct context {
        const void *doc;
        std::vector<std::string> seen;
    } ctx{h.get(), {}};
    EXPECT_TRUE(parsForEach(
        h.get(), l, 1, nullptr,
        [](const void *cursor, int index, void *up) {
            auto *x = static_cast<context *>(up);
            const char *path[] = {"l"};
            if (index == 0) {
                // A nested walk of the same array leaves it walked when it ends.
                EXPECT_TRUE(parsForEach(
                    x->doc, path, 1, nullptr, [](const void *, int, void *) { return true; }, nullptr));
                EXPECT_FALSE(parsDelete(x->doc, path, 1, "k"));
                EXPECT_TRUE(parsSetText(x->doc, path, 1, "k", R"({"n":3})"));
            }
            x->seen.push_back(text_of(cursor));
            return true;
        },
        &ctx));
    // The second entry is the new value: replacement kept the element's position, and the walk
    // read it after the change.
    EXPECT_EQ(ctx.seen, (std::vector<std::string>{"1", R"({"n":3})"}));
    EXPECT_TRUE(parsDelete(h.get(), l, 1, "k"));
    EXPECT_EQ(text_of(h.get()), R"({"l":[1]})");
}

// Nested walks: the outer element holding the inner array may not be
// replaced, through the outer cursor or the document; the same array walked
// twice stays protected until the outer walk ends; destroying the document
// does nothing while a walk runs.
TEST(walk_write_nested, protects_every_running_walk_until_it_ends)
{
    doc h = parse(R"({"l":[{"in":[1,2]},{"in":[3]}]})");
    // inner_calls ends at 2 because just the first outer element is walked inside, and its "in"
    // has two elements. The inner context holds a pointer to the same counter.
    struct context {
        const void *doc;
        int inner_calls = 0;
    } ctx{h.get(), 0};
    EXPECT_TRUE(parsForEach(
        h.get(), nullptr, 0, "l",
        [](const void *outer, int index, void *up) {
            auto *x = static_cast<context *>(up);
            if (index != 0)
                return true;
            struct inner_context {
                const void *doc;
                const void *outer;
                int *calls;
            } inner{x->doc, outer, &x->inner_calls};
            EXPECT_TRUE(parsForEach(
                outer, nullptr, 0, "in",
                [](const void *, int, void *up2) {
                    auto *y = static_cast<inner_context *>(up2);
                    ++*y->calls;
                    // Goes through the outer cursor, so the protection belongs to the array and
                    // not to the handle that started the walk.
                    EXPECT_FALSE(parsSetInt(y->outer, nullptr, 0, "in", 0)) << "the inner walked array";
                    EXPECT_FALSE(parsDelete(y->outer, nullptr, 0, "in"));
                    // The same outer array walked again from the document.
                    EXPECT_TRUE(parsForEach(
                        y->doc, nullptr, 0, "l", [](const void *, int, void *) { return true; }, nullptr));
                    // The short walk of "l" just above has ended, yet the outer one still runs:
                    // the end of one walk must not lift the protection another one needs.
                    EXPECT_FALSE(parsSetInt(y->doc, nullptr, 0, "l", 0)) << "still walked by the outer walk";
                    parsDestroy(y->doc); // ignored while walks run
                    return true;
                },
                &inner));
            // The inner walk ended: its array may go now, the outer one not.
            EXPECT_TRUE(parsSetInt(outer, nullptr, 0, "in", 0));
            EXPECT_FALSE(parsDelete(x->doc, nullptr, 0, "l"));
            return true;
        },
        &ctx));
    EXPECT_EQ(ctx.inner_calls, 2);
    EXPECT_EQ(text_of(h.get()), R"({"l":[{"in":0},{"in":[3]}]})");
    // With every walk over, the array that was protected can be removed. It also shows that the
    // parsDestroy calls made inside the callbacks left the document whole.
    EXPECT_TRUE(parsDelete(h.get(), nullptr, 0, "l"));
    EXPECT_EQ(text_of(h.get()), "{}");
}

// A walk that finds no array leaves no mark behind.
TEST(walk_write_marks, a_walk_that_finds_no_array_leaves_every_write_allowed)
{
    doc h = parse(R"({"a":{"b":{"c":1}}})");
    const char *ab[] = {"a", "b"};
    // Two ways to find no array: "c" is there but is a number, and "x" is missing. The writes
    // below then touch "c" itself and "a" above it, so a mark left on either would be noticed.
    EXPECT_FALSE(parsForEach(
        h.get(), ab, 2, "c", [](const void *, int, void *) { return true; }, nullptr));
    EXPECT_FALSE(parsForEach(
        h.get(), ab, 2, "x", [](const void *, int, void *) { return true; }, nullptr));
    EXPECT_TRUE(parsSetInt(h.get(), ab, 2, "c", 2));
    EXPECT_TRUE(parsDelete(h.get(), nullptr, 0, "a"));
    EXPECT_EQ(text_of(h.get()), "{}");
}

// ---------------------------------------------------------------------------
// Keys in every locale
// ---------------------------------------------------------------------------

// Under a Turkish locale the C library folds 'I' to a dotless i and 0xDD
// (İ in ISO-8859-9) to 'i'; the document API folds ASCII letters only.
TEST(key_matching, is_the_same_in_turkish_locales)
{
    // Several spellings of the same locale, as systems name them differently; those not installed
    // are skipped.
    const char *const locales[] = {"tr_TR.UTF-8", "tr_TR.utf8", "tr_TR.ISO-8859-9", "tr_TR"};
    // Copied into a string because the text setlocale returns may be overwritten by the next call,
    // and the name is needed to restore the locale at the end.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    int tried = 0;
    for (const char *name : locales) {
        if (std::setlocale(LC_ALL, name) == nullptr)
            continue;
        ++tried;
        SCOPED_TRACE(name);
        // The order matters: the 0xDD member stands before "I", and the first match wins. If 0xDD
        // were folded to i, asking for "i" would give 1 and not 2.
        doc h = parse("{\"IP\":\"10.0.0.1\",\"\xdd\":1,\"I\":2}");
        EXPECT_EQ(parsGetType(h.get(), nullptr, 0, "ip"), PARS_STRING);
        EXPECT_EQ(parsGetType(h.get(), nullptr, 0, "\xdd"), PARS_NUMBER);
        int i = 0;
        EXPECT_TRUE(parsGetRootInt(h.get(), "i", &i));
        EXPECT_EQ(i, 2) << "0xDD is not an i";
        EXPECT_EQ(parsGetType(h.get(), nullptr, 0, "\xfd"), PARS_NONE) << "0xFD (dotless i) is not an I";
        EXPECT_TRUE(parsSetInt(h.get(), nullptr, 0, "i\xcc\x87p", 1)) << "appended, not matched";
        // Three parsed members and the appended one. Had the new key matched "IP", the count would
        // have stayed at 3.
        EXPECT_EQ(parsGetSize(h.get(), nullptr, 0, nullptr), 4);
    }
    // The locale belongs to the whole process, so leaving it changed would affect the tests that
    // run after this one.
    std::setlocale(LC_ALL, before.c_str());
    // With no Turkish locale the loop checks nothing, and a skip keeps that from being counted as
    // a pass.
    if (tried == 0)
        GTEST_SKIP() << "no Turkish locale (tr_TR.UTF-8, tr_TR); scripts/setup.sh installs them (locales-all)";
}

} // namespace
