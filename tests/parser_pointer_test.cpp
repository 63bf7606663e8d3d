// SPDX-License-Identifier: MIT
// JSON Pointer access: RFC 6901's examples, array indices at and past the
// ends, escaped keys, pointers that step through values holding no members,
// malformed pointers, pointers against key paths on the same nodes, the
// writes a running walk refuses, cursors, depth, and running out of memory
// at every allocation of the writers.
#include <djson/json_parser.h>

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

// Takes ownership of a text returned by parsGetTextAt or parsGetText: the bytes are copied before
// cJSON_free releases them. A null text becomes "<null>", so a table can state a refused read as
// an ordinary string.
std::string owned_text(char *text)
{
    // Building a std::string from a null char pointer is undefined behaviour, so null is replaced
    // before the copy.
    const std::string out = text != nullptr ? text : "<null>";
    cJSON_free(text);
    return out;
}

// ---------------------------------------------------------------------------
// RFC 6901's example document and its pointers
// ---------------------------------------------------------------------------

const char *const rfc_document =
    R"({"foo":["bar","baz"],"":0,"a/b":1,"c%d":2,"e^f":3,"g|h":4,"i\\j":5,"k\"l":6," ":7,"m~n":8})";

// The text is the value as compact JSON, so an expected string keeps its quotes: "/foo/0" gives
// "bar" with the quotes included.
struct rfc_case {
    const char *pointer;
    int type;
    const char *text;
};

// The empty pointer is the whole document, while "/" holds one empty token and so names the member
// whose key is empty. Only ~1 and ~0 are decoded; %, ^, | and the space stand for themselves. The
// backslashes in "/i\\j" and "/k\"l" belong to C++: the pointers hold one backslash and one quote,
// as the keys do once the JSON is parsed.
const rfc_case rfc_cases[] = {
    {"", PARS_OBJECT, rfc_document},
    {"/foo", PARS_ARRAY, R"(["bar","baz"])"},
    {"/foo/0", PARS_STRING, R"("bar")"},
    {"/", PARS_NUMBER, "0"},
    {"/a~1b", PARS_NUMBER, "1"},
    {"/c%d", PARS_NUMBER, "2"},
    {"/e^f", PARS_NUMBER, "3"},
    {"/g|h", PARS_NUMBER, "4"},
    {"/i\\j", PARS_NUMBER, "5"},
    {"/k\"l", PARS_NUMBER, "6"},
    {"/ ", PARS_NUMBER, "7"},
    {"/m~0n", PARS_NUMBER, "8"},
};

TEST(pointer_rfc_examples, reach_the_values_the_rfc_names)
{
    doc h = parse(rfc_document);
    ASSERT_NE(h, nullptr);
    for (const rfc_case &c : rfc_cases) {
        SCOPED_TRACE(std::string("pointer '") + c.pointer + "'");
        EXPECT_EQ(parsGetTypeAt(h.get(), c.pointer), c.type);
        EXPECT_EQ(owned_text(parsGetTextAt(h.get(), c.pointer)), c.text);
    }
    // The root has ten members, the one with the empty key included. A string has no members to
    // count, so its size is -1 and not its length.
    EXPECT_EQ(parsGetSizeAt(h.get(), ""), 10);
    EXPECT_EQ(parsGetSizeAt(h.get(), "/foo"), 2);
    EXPECT_EQ(parsGetSizeAt(h.get(), "/foo/0"), -1);
}

// ---------------------------------------------------------------------------
// Reading: indices, keys, values without members, malformed pointers
// ---------------------------------------------------------------------------

const char *const read_start =
    R"({"a":[10,[20,21],{"k":30}],"e":[],"Mixed":{"x~y":1,"p/q":2,"~1":3},"s":"text","n":null,"t":true,"num":4})";

// A pointer that reaches nothing is written as PARS_NONE, -1 and "<null>". The size alone cannot
// show this, because numbers, strings, booleans and null report -1 too.
struct pointer_read_case {
    const char *name;
    const char *pointer;
    int type;
    int size;
    const char *text;
};
// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const pointer_read_case &c, std::ostream *os)
{
    *os << c.name;
}

// "/a" has three elements, so 2 is the last index, and both 3 and "-" have nothing to read. An
// index is plain decimal: "01", "-1", "x" and the empty token are refused, and 99999999999 must
// not wrap into a small index. Decoding runs once from left to right: "~01" is "~" followed by
// "1", which reaches the key "~1" and its value 3. Replacing ~0 first and ~1 afterwards would turn
// it into "/". The same digits that index an array are an ordinary key on an object, so "/Mixed/0"
// finds no member.
const pointer_read_case pointer_read_cases[] = {
    {"index_0", "/a/0", PARS_NUMBER, -1, "10"},
    {"index_size_less_1", "/a/2", PARS_OBJECT, 1, R"({"k":30})"},
    {"index_size", "/a/3", PARS_NONE, -1, "<null>"},
    {"dash", "/a/-", PARS_NONE, -1, "<null>"},
    {"leading_zero", "/a/01", PARS_NONE, -1, "<null>"},
    {"negative", "/a/-1", PARS_NONE, -1, "<null>"},
    {"not_a_number", "/a/x", PARS_NONE, -1, "<null>"},
    {"empty_token_on_an_array", "/a/", PARS_NONE, -1, "<null>"},
    {"index_beyond_any_int", "/a/99999999999", PARS_NONE, -1, "<null>"},
    {"index_0_of_an_empty_array", "/e/0", PARS_NONE, -1, "<null>"},
    {"nested_index", "/a/1/1", PARS_NUMBER, -1, "21"},
    {"key_in_an_element", "/a/2/K", PARS_NUMBER, -1, "30"},
    {"keys_fold_ascii_case", "/mIXED/X~0Y", PARS_NUMBER, -1, "1"},
    {"slash_in_a_key", "/Mixed/p~1q", PARS_NUMBER, -1, "2"},
    {"tilde_then_1_in_a_key", "/Mixed/~01", PARS_NUMBER, -1, "3"},
    {"escaped_slash_is_no_separator", "/Mixed/p/q", PARS_NONE, -1, "<null>"},
    {"digits_are_a_key_on_an_object", "/Mixed/0", PARS_NONE, -1, "<null>"},
    {"through_a_string", "/s/0", PARS_NONE, -1, "<null>"},
    {"through_null", "/n/x", PARS_NONE, -1, "<null>"},
    {"through_a_boolean", "/t/0", PARS_NONE, -1, "<null>"},
    {"through_a_number", "/num/x", PARS_NONE, -1, "<null>"},
    {"null_itself", "/n", PARS_NULL, -1, "null"},
    {"no_leading_slash", "a/0", PARS_NONE, -1, "<null>"},
    {"tilde_then_2", "/Mixed/x~2y", PARS_NONE, -1, "<null>"},
    {"tilde_at_the_end", "/a~", PARS_NONE, -1, "<null>"},
    {"null_pointer", nullptr, PARS_NONE, -1, "<null>"},
};

// The empty class only ties the parameter type to the suite name that TEST_P and
// INSTANTIATE_TEST_SUITE_P share.
class pointer_read : public ::testing::TestWithParam<pointer_read_case>
{
};

TEST_P(pointer_read, reports_kind_size_and_text_and_changes_nothing)
{
    const pointer_read_case &c = GetParam();
    doc h = parse(read_start);
    EXPECT_EQ(parsGetTypeAt(h.get(), c.pointer), c.type);
    EXPECT_EQ(parsGetSizeAt(h.get(), c.pointer), c.size);
    EXPECT_EQ(owned_text(parsGetTextAt(h.get(), c.pointer)), c.text);
    // Compares with a second parse of the same start text rather than with the literal, so the
    // check covers what the three reads left behind and not how the literal was spelled.
    EXPECT_EQ(text_of(h.get()), text_of(parse(read_start).get()));
}

// The case name becomes part of the test's name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(cases, pointer_read, ::testing::ValuesIn(pointer_read_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// Covers three kinds of bad handle: a null one, a document that an earlier refused call has
// failed, and a record whose magic the handle check does not accept.
TEST(pointer_handles, invalid_and_failed_handles_are_refused)
{
    // This document parsed well and still holds its tree. The calls in the loop must be refused
    // because the failure stays with the handle, not because data is absent.
    doc failed = parse(read_start);
    ASSERT_FALSE(parsSetInt(failed.get(), nullptr, 0, nullptr, 1)); // a NULL tag fails it
    forged_record forged{0x12345679, 0, nullptr, 0};
    // The casts give the braced list a single element type, const void *, without which the loop
    // could not deduce one.
    for (const void *h : {static_cast<const void *>(nullptr), failed.get(), static_cast<const void *>(&forged)}) {
        // The pointers used here are well formed, and "" reaches the root of any good document, so
        // a refusal can only come from the handle.
        EXPECT_EQ(parsGetTypeAt(h, ""), -1);
        EXPECT_EQ(parsGetSizeAt(h, ""), -1);
        EXPECT_EQ(parsGetTextAt(h, ""), nullptr);
        EXPECT_FALSE(parsSetTextAt(h, "/k", "1"));
        EXPECT_FALSE(parsDeleteAt(h, "/a"));
    }
}

// ---------------------------------------------------------------------------
// parsSetTextAt and parsDeleteAt
// ---------------------------------------------------------------------------

const char *const edit_start = R"({"a":[10,20,30],"e":[],"o":{"k":"v"},"s":"x","n":null})";

// The last field is the whole document after the call, not just the value written. A refused case
// repeats edit_start there, which shows that nothing was changed on the way to the refusal.
struct pointer_write_case {
    const char *name;
    const char *pointer;
    const char *json; // NULL: parsDeleteAt
    bool result;
    const char *after;
};
void PrintTo(const pointer_write_case &c, std::ostream *os)
{
    *os << c.name;
}

// In the three-element "a", "/a/3" and "/a/-" append, while "/a/4" would leave a gap and is
// refused. Missing containers are made as objects even for digit tokens: "/m/0/1" gives
// {"0":{"1":2}}. Replacing through "/O/K" renames the member to "K", but "o", only passed through,
// keeps its spelling. Pointer and value must both be good before anything is made: "/new/x~" and
// the value [1e400], which overflows a double, leave no "new" behind. A delete needs an existing
// element or member, and the root cannot be deleted.
const pointer_write_case pointer_write_cases[] = {
    {"replace_index_0", "/a/0", "1", true, R"({"a":[1,20,30],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"replace_index_size_less_1", "/a/2", "[3]", true, R"({"a":[10,20,[3]],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"append_at_the_size", "/a/3", "40", true, R"({"a":[10,20,30,40],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"append_at_dash", "/a/-", R"({"z":1})", true, R"({"a":[10,20,30,{"z":1}],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"append_to_an_empty_array", "/e/0", "true", true, R"({"a":[10,20,30],"e":[true],"o":{"k":"v"},"s":"x","n":null})"},
    {"index_past_the_size", "/a/4", "1", false, edit_start},
    {"leading_zero", "/a/00", "1", false, edit_start},
    {"no_index", "/a/x", "1", false, edit_start},
    {"an_object_made_by_dash", "/a/-/k", "1", true,
     R"({"a":[10,20,30,{"k":1}],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"objects_made_never_arrays", "/m/0/1", "2", true,
     R"({"a":[10,20,30],"e":[],"o":{"k":"v"},"s":"x","n":null,"m":{"0":{"1":2}}})"},
    {"object_made_past_an_array_index_is_refused", "/a/5/k", "1", false, edit_start},
    {"replace_takes_the_token_spelling", "/O/K", R"("w")", true,
     R"({"a":[10,20,30],"e":[],"o":{"K":"w"},"s":"x","n":null})"},
    {"escaped_key_added", "/o/p~1q~0r", "3", true,
     R"({"a":[10,20,30],"e":[],"o":{"k":"v","p/q~r":3},"s":"x","n":null})"},
    {"empty_key_added", "/", "0", true, R"({"a":[10,20,30],"e":[],"o":{"k":"v"},"s":"x","n":null,"":0})"},
    {"root_replaced", "", "[1,2]", true, "[1,2]"},
    {"through_a_string", "/s/x", "1", false, edit_start},
    {"through_null", "/n/x", "1", false, edit_start},
    {"through_an_element_number", "/a/0/x", "1", false, edit_start},
    {"into_a_string_deeper", "/s/x/y", "1", false, edit_start},
    {"no_leading_slash", "a/0", "1", false, edit_start},
    {"bad_tilde", "/x~2/y", "1", false, edit_start},
    {"bad_tilde_makes_no_object", "/new/x~", "1", false, edit_start},
    {"null_pointer", nullptr, "1", false, edit_start},
    {"value_that_does_not_parse", "/new", "[1,", false, edit_start},
    {"infinity", "/new/k", "[1e400]", false, edit_start},
    {"text_after_the_value", "/a/0", "1 2", false, edit_start},
    {"delete_index_0", "/a/0", nullptr, true, R"({"a":[20,30],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"delete_index_size_less_1", "/a/2", nullptr, true, R"({"a":[10,20],"e":[],"o":{"k":"v"},"s":"x","n":null})"},
    {"delete_index_size", "/a/3", nullptr, false, edit_start},
    {"delete_dash", "/a/-", nullptr, false, edit_start},
    {"delete_a_member", "/O/k", nullptr, true, R"({"a":[10,20,30],"e":[],"o":{},"s":"x","n":null})"},
    {"delete_a_missing_member", "/o/z", nullptr, false, edit_start},
    {"delete_the_root", "", nullptr, false, edit_start},
    {"delete_through_a_string", "/s/0", nullptr, false, edit_start},
    {"delete_malformed", "/o~", nullptr, false, edit_start},
};

class pointer_write : public ::testing::TestWithParam<pointer_write_case>
{
};

// Runs one write or delete on a fresh document, then checks its result, the printed text, the
// handle and the tree itself. The inner block destroys the document before the allocations still
// live are counted.
TEST_P(pointer_write, writes_what_the_pointer_reaches_or_refuses_with_nothing_made)
{
    const pointer_write_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(edit_start);
        // A null json selects parsDeleteAt, so one table and one body serve both functions.
        const bool result =
            c.json != nullptr ? parsSetTextAt(h.get(), c.pointer, c.json) : parsDeleteAt(h.get(), c.pointer);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(text_of(h.get()), c.after);
        // A refusal such as a malformed pointer or a bad value must leave the handle usable,
        // unlike the NULL tag in pointer_handles, which fails it.
        EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "no case here fails the handle";
        // cJSON's links stay whole: a parse of the printed text is the same
        // tree (keys aside: an appended element has none to compare).
        cJSON *reference = cJSON_Parse(c.after);
        EXPECT_EQ(tree_difference(tree_of(h.get()), reference), "");
        cJSON_Delete(reference);
    }
    // Zero also covers nodes that a write replaced or removed, and values that were parsed for a
    // write that was then refused.
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, pointer_write, ::testing::ValuesIn(pointer_write_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// Pointers against key paths
// ---------------------------------------------------------------------------

// A key as a pointer's token.
std::string escaped(const std::string &key)
{
    // Each character is translated on its own, so an escape just written is never escaped again:
    // "wan/ip" becomes "wan~1ip", "t~x" becomes "t~0x", and a key "~1" would become "~01".
    std::string out;
    for (const char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Every key list is turned into a pointer, and the two interfaces run side by side on separate
// documents. No expected values are written down: the key path functions are the reference, for
// refusals as well as for successes.
TEST(pointer_against_path, reach_the_same_nodes_and_write_the_same_documents)
{
    const char *const start = R"({"Net":{"wan/ip":"1.2.3.4","t~x":{"deep":[1,2]},"B":false},"x":{"x":{"x":null}}})";
    const std::vector<std::vector<const char *>> paths = {
        {},           {"net"},     {"NET", "WAN/IP"},  {"net", "t~x"},  {"net", "t~x", "deep"},
        {"net", "b"}, {"missing"}, {"net", "missing"}, {"x", "x", "x"}, {"x", "X", "x", "x"},
    };
    // The lists include keys in another case, keys that need escaping, missing members, and one
    // that tries to go on below a null.
    for (const auto &keys : paths) {
        std::string pointer;
        for (const char *key : keys) {
            // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) on a
            // temporary built by operator+ here.
            pointer += '/';
            pointer += escaped(key);
        }
        SCOPED_TRACE("pointer '" + pointer + "'");
        // Two separate parses, because the writes below change both documents and each must show
        // the effect of its own interface only.
        doc by_path = parse(start);
        doc by_pointer = parse(start);
        // An empty list becomes a null path of length 0, which matches the empty pointer: both
        // mean the root. The cast is needed because the list is const here while the API takes a
        // const char **.
        const char **path = keys.empty() ? nullptr : const_cast<const char **>(keys.data());
        const int pathlen = static_cast<int>(keys.size());
        EXPECT_EQ(parsGetTypeAt(by_pointer.get(), pointer.c_str()), parsGetType(by_path.get(), path, pathlen, nullptr));
        EXPECT_EQ(parsGetSizeAt(by_pointer.get(), pointer.c_str()), parsGetSize(by_path.get(), path, pathlen, nullptr));
        EXPECT_EQ(owned_text(parsGetTextAt(by_pointer.get(), pointer.c_str())),
                  owned_text(parsGetText(by_path.get(), path, pathlen, nullptr)));
        // A key path write needs a last key to pass as its tag. The empty list has none, and
        // calling back() on it would be undefined.
        if (keys.empty())
            continue;
        // The same write through both: the last key is the path's tag.
        const bool set_path = parsSetText(by_path.get(), path, pathlen - 1, keys.back(), R"({"v":1})");
        EXPECT_EQ(parsSetTextAt(by_pointer.get(), pointer.c_str(), R"({"v":1})"), set_path);
        EXPECT_EQ(text_of(by_pointer.get()), text_of(by_path.get()));
        // This runs on the documents just written, so where the write made a member there is now
        // one to remove. For {"net", "missing"} the member is added with {"v":1} and then taken
        // out again.
        const bool deleted = parsDelete(by_path.get(), path, pathlen - 1, keys.back());
        EXPECT_EQ(parsDeleteAt(by_pointer.get(), pointer.c_str()), deleted);
        EXPECT_EQ(text_of(by_pointer.get()), text_of(by_path.get()));
    }
}

// ---------------------------------------------------------------------------
// Cursors, walks, depth
// ---------------------------------------------------------------------------

TEST(pointer_cursor, works_within_the_element)
{
    // A cursor acts as a document whose root is its element, so pointers start there: "" is the
    // element itself and "/k" is a member of it. In element 0 the append gives [true,"x",null],
    // and deleting index 0 afterwards leaves ["x",null].
    doc h = parse(R"([{"k":[true,"x"]},7])");
    EXPECT_TRUE(on_cursor(h.get(), 0, [](const void *cursor) {
        EXPECT_EQ(parsGetTypeAt(cursor, ""), PARS_OBJECT);
        EXPECT_EQ(parsGetSizeAt(cursor, "/k"), 2);
        EXPECT_EQ(owned_text(parsGetTextAt(cursor, "/k/1")), R"("x")");
        EXPECT_TRUE(parsSetTextAt(cursor, "/k/-", "null"));
        EXPECT_TRUE(parsDeleteAt(cursor, "/k/0"));
        EXPECT_FALSE(parsDeleteAt(cursor, "")) << "the cursor's element is never removed";
    }));
    // The element changes kind from a number to an object, and the read through the same cursor
    // shows that the cursor is still good after its own element was replaced.
    EXPECT_TRUE(on_cursor(h.get(), 1, [](const void *cursor) {
        EXPECT_TRUE(parsSetTextAt(cursor, "", R"({"now":"object"})")) << "an element replaced in place";
        EXPECT_EQ(owned_text(parsGetTextAt(cursor, "/now")), R"("object")");
    }));
    // Read through the document handle after both walks, this also proves that the two callbacks
    // ran, since a body that was never called would leave the start text.
    EXPECT_EQ(text_of(h.get()), R"([{"k":["x",null]},{"now":"object"}])");
}

// A walk over "/top/list", and in element 0's callback one write through
// the document handle or the cursor.
struct pointer_walk_case {
    const char *name;
    // Receives both handles because a write may come from either one; each case uses the one it
    // needs and ignores the other.
    std::function<bool(const void *doc, const void *cursor)> write;
    bool result;
    const char *after;
};
void PrintTo(const pointer_walk_case &c, std::ostream *os)
{
    *os << c.name;
}

const char *const walk_start = R"({"top":{"list":[{"v":1},2],"other":[3]},"side":4})";

// What the walk still needs must stay in place: replacing or deleting "list" or a container above
// it is refused, as is deleting one of its elements. "/TOP" folds to "top" and is refused as well.
// Replacing an element in place, appending, changing the inside of an element and deleting in
// "other" are allowed, whichever handle is used.
const pointer_walk_case pointer_walk_cases[] = {
    {"replace_the_walked_array", [](const void *d, const void *) { return parsSetTextAt(d, "/top/list", "0"); }, false,
     walk_start},
    {"replace_a_node_above_it", [](const void *d, const void *) { return parsSetTextAt(d, "/top", "1"); }, false,
     walk_start},
    {"replace_the_root", [](const void *d, const void *) { return parsSetTextAt(d, "", "1"); }, false, walk_start},
    {"delete_the_walked_array", [](const void *d, const void *) { return parsDeleteAt(d, "/top/list"); }, false,
     walk_start},
    {"delete_an_element_of_it", [](const void *d, const void *) { return parsDeleteAt(d, "/top/list/1"); }, false,
     walk_start},
    {"delete_a_node_above_it", [](const void *d, const void *) { return parsDeleteAt(d, "/TOP"); }, false, walk_start},
    {"replace_an_element_in_place", [](const void *d, const void *) { return parsSetTextAt(d, "/top/list/1", "5"); },
     true, R"({"top":{"list":[{"v":1},5],"other":[3]},"side":4})"},
    {"replace_the_cursor_element", [](const void *, const void *c) { return parsSetTextAt(c, "", "[]"); }, true,
     R"({"top":{"list":[[],2],"other":[3]},"side":4})"},
    {"append_to_the_walked_array", [](const void *d, const void *) { return parsSetTextAt(d, "/top/list/-", "9"); },
     true, R"({"top":{"list":[{"v":1},2,9],"other":[3]},"side":4})"},
    {"delete_in_the_element", [](const void *, const void *c) { return parsDeleteAt(c, "/v"); }, true,
     R"({"top":{"list":[{},2],"other":[3]},"side":4})"},
    {"delete_elsewhere", [](const void *d, const void *) { return parsDeleteAt(d, "/top/other/0"); }, true,
     R"({"top":{"list":[{"v":1},2],"other":[]},"side":4})"},
};

class pointer_walk : public ::testing::TestWithParam<pointer_walk_case>
{
};

// Walks "/top/list" and performs the case's write while element 0 is being visited, then checks
// the result, the number of visits and the document.
TEST_P(pointer_walk, refuses_exactly_what_the_path_functions_refuse)
{
    const pointer_walk_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(walk_start);
        // parsForEach passes its last argument through as a plain pointer, so this struct carries
        // the case and the handle into the callback, which captures nothing, and brings the result
        // and count back out.
        struct context {
            const pointer_walk_case *c;
            const void *doc;
            bool result;
            int visited;
        } ctx{&c, h.get(), false, 0};
        const char *path[] = {"top", "list"};
        EXPECT_TRUE(parsForEach(
            h.get(), path, 2, nullptr,
            [](const void *cursor, int index, void *up) {
                auto *x = static_cast<context *>(up);
                // Writing at the first of two elements leaves a step to come, so the walk must
                // still find its way on. In replace_an_element_in_place the element replaced is
                // the very one visited next.
                if (index == 0)
                    x->result = x->c->write(x->doc, cursor);
                ++x->visited;
                return true;
            },
            &ctx));
        EXPECT_EQ(ctx.result, c.result);
        // The count stays 2 for append_to_the_walked_array too, although the array then holds
        // three elements: one added during a walk is not visited by it.
        EXPECT_EQ(ctx.visited, 2);
        EXPECT_EQ(text_of(h.get()), c.after);
        EXPECT_NE(parsGetType(h.get(), nullptr, 0, nullptr), -1) << "a refused write fails no handle";
        // Every case leaves "top" in the document, so this delete has something to remove, and it
        // succeeds only if the walk's hold on the array ended with the walk.
        EXPECT_TRUE(parsDeleteAt(h.get(), "/top")) << "allowed again after the walk";
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, pointer_walk, ::testing::ValuesIn(pointer_walk_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// At document level the tokens of the pointer and the nesting of the value share one limit: their
// sum may reach 1000. One token with 999 arrays passes and with 1000 it is refused; 999 tokens
// leave room for one array but not for two.
TEST(pointer_depth, counts_as_a_path_of_one_key_less)
{
    struct depth_case {
        int tokens;
        int arrays; // the value's nesting
        bool result;
    };
    const depth_case cases[] = {
        {1, 999, true},  {1, 1000, false}, {999, 1, true},  {999, 2, false},
        {1000, 0, true}, {1001, 0, false}, {0, 1000, true},
    };
    for (const depth_case &c : cases) {
        SCOPED_TRACE("tokens " + std::to_string(c.tokens) + ", nesting " + std::to_string(c.arrays));
        // A new document prints as "{}", which lets the check below tell a refusal from a write.
        doc h(parsNewDoc());
        std::string pointer;
        for (int i = 0; i < c.tokens; ++i)
            pointer += "/k";
        // Wraps the number 1 in the given count of arrays, so 2 gives [[1]] and 0 gives the bare
        // number.
        const std::string value =
            std::string(static_cast<size_t>(c.arrays), '[') + "1" + std::string(static_cast<size_t>(c.arrays), ']');
        EXPECT_EQ(parsSetTextAt(h.get(), pointer.c_str(), value.c_str()), c.result);
        const std::string text = text_of(h.get());
        // The text is still "{}" exactly when the write was refused, so a refusal that left some
        // of the objects on the way would fail here.
        EXPECT_EQ(text == "{}", !c.result);
        EXPECT_NE(doc(parsParseDoc(text.c_str())), nullptr) << "the document no longer parses";
    }
    // On a cursor the containers around its element count too.
    doc h = parse("[[{}]]");
    EXPECT_TRUE(on_cursor(h.get(), 0, [](const void *outer) {
        // A walk started on a cursor, inside the callback of another walk. Its own cursor stands
        // on the innermost {}, which has two arrays around it.
        EXPECT_TRUE(parsForEach(
            outer, nullptr, 0, nullptr,
            [](const void *cursor, int, void *) {
                std::string deep;
                for (int i = 0; i < 997; ++i)
                    deep += "/k";
                EXPECT_TRUE(parsSetTextAt(cursor, deep.c_str(), "1"));
                EXPECT_FALSE(parsSetTextAt(cursor, (deep + "/k").c_str(), "1"));
                return true;
            },
            nullptr));
    }));
}

// ---------------------------------------------------------------------------
// Out of memory
// ---------------------------------------------------------------------------

TEST(pointer_out_of_memory, at_every_allocation_of_a_write_nothing_leaks_and_the_rules_hold)
{
    struct oom_case {
        const char *pointer;
        const char *json;
    };
    const oom_case cases[] = {
        {"/new/deeper/k", R"({"v":[1,"s"]})"}, // objects made on the way, then the member
        {"/o/k", R"(["x",{"y":2}])"},          // an existing member replaced
        {"/a/-", R"({"z":"s"})"},              // appended to an array
        {"/a/-/made/k", "1"},                  // an object appended, then more made
        {"/a/1", R"("s")"},                    // an element replaced
        {"", R"({"r":["s"]})"},                // the root replaced
    };
    // Each case first counts the allocations of a successful write, then repeats the write once
    // for each of them with that allocation made to fail.
    for (const oom_case &c : cases) {
        SCOPED_TRACE(std::string("pointer '") + c.pointer + "'");
        failing_alloc alloc;
        std::string expected;
        {
            doc h = parse(edit_start);
            // Only the write is inside the counted callable, since the parse before it must not
            // shift the numbering. The ASSERT_TRUE leaves just the lambda when it fails, not the
            // whole test.
            const size_t needed = alloc.count([&] { ASSERT_TRUE(parsSetTextAt(h.get(), c.pointer, c.json)); });
            expected = text_of(h.get());
            // With a count of zero the loop below would not run at all and the case would pass
            // without testing anything.
            ASSERT_GT(needed, 0u);
            for (size_t k = 1; k <= needed; ++k) {
                // A new document for each attempt, because the one before may have a failed handle
                // or extra objects. It is parsed before the failure is armed, so that k counts
                // allocations of the write alone.
                doc d = parse(edit_start);
                alloc.fail_at(k);
                const bool result = parsSetTextAt(d.get(), c.pointer, c.json);
                // Disarmed before the document is printed, as printing allocates too and must not
                // meet the armed failure.
                alloc.disarm();
                // Must hold for each k up to the count: the write cannot lose an allocation and
                // still report success.
                EXPECT_FALSE(result) << "allocation " << k;
                // Either the handle failed (the value or its key), or it
                // still prints a document that parses, with at most the
                // objects made on the way.
                const std::string after = text_of(d.get());
                // text_of gives "<null>" for a failed handle, and then there is no text left to
                // check.
                if (after != "<null>") {
                    EXPECT_NE(doc(parsParseDoc(after.c_str())), nullptr) << "allocation " << k;
                    // A call that returned false must not have carried out the whole write.
                    // Objects made for "/new/deeper" may remain, but the finished document may
                    // not.
                    EXPECT_NE(after, expected) << "allocation " << k;
                }
            }
        }
        EXPECT_EQ(alloc.live(), 0);
    }
}

// Unlike a write, which may fail its handle when memory runs out, a read only returns null. The
// same read on the same handle gives the full text once allocation works again.
TEST(pointer_out_of_memory, a_read_of_text_fails_cleanly_and_fails_no_handle)
{
    failing_alloc alloc;
    {
        doc h = parse(edit_start);
        alloc.fail_at(1, true);
        EXPECT_EQ(parsGetTextAt(h.get(), "/a"), nullptr);
        alloc.disarm();
        EXPECT_EQ(owned_text(parsGetTextAt(h.get(), "/a")), "[10,20,30]");
    }
    EXPECT_EQ(alloc.live(), 0);
}

} // namespace
