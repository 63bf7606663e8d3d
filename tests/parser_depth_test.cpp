// SPDX-License-Identifier: MIT
// Nesting depth: a setter places no member deeper than cJSON_Parse reads
// back (1000 nested arrays and objects, the top value included), so every
// document prints and parses again; the deepest texts are parsed into
// cJSON's very tree, printed, walked and released on a 16 KiB thread.
#include <djson/json_parser.h>

#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <vector>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

constexpr int nesting_limit = 1000; // cJSON_Parse's

// `levels` objects nested under the key "k", the outermost included, with
// {"v":1} at the bottom: {"k":{"k":...{"v":1}...}}.
std::string nested_objects(int levels)
{
    std::string text;
    for (int i = 1; i < levels; ++i)
        text += "{\"k\":";
    text += "{\"v\":1}";
    text += std::string(static_cast<size_t>(levels - 1), '}');
    return text;
}

enum class setter { integer, text, boolean, real };

bool set(setter s, const void *h, const char **path, int pathlen)
{
    switch (s) {
    case setter::integer:
        return parsSetInt(h, path, pathlen, "v", 7);
    case setter::text:
        return parsSetString(h, path, pathlen, "v", "seven");
    case setter::boolean:
        return parsSetBool(h, path, pathlen, "v", true);
    case setter::real:
        return parsSetDouble(h, path, pathlen, "v", 7.5);
    }
    return false;
}

struct depth_case {
    const char *name;
    std::string text; // the document
    int cursor_depth; // 0: the setter runs on the document; 1: on element 0 of
                      // the bare array document; 2: on element 0 of its "l"
    int pathlen;      // keys "k" walked (and made where missing) before the tag
    setter kind;
    bool result;
};
void PrintTo(const depth_case &c, std::ostream *os)
{
    *os << c.name;
}

const depth_case depth_cases[] = {
    {"deepest_parent_made_on_a_document", "{}", 0, nesting_limit - 1, setter::integer, true},
    {"one_past_the_deepest_on_a_document", "{}", 0, nesting_limit, setter::integer, false},
    {"far_past_the_deepest", "{}", 0, 100000, setter::integer, false},
    {"string_at_the_deepest", "{}", 0, nesting_limit - 1, setter::text, true},
    {"string_one_past", "{}", 0, nesting_limit, setter::text, false},
    {"boolean_one_past", "{}", 0, nesting_limit, setter::boolean, false},
    {"double_one_past", "{}", 0, nesting_limit, setter::real, false},
    {"deepest_through_a_cursor", "[{}]", 1, nesting_limit - 2, setter::integer, true},
    {"one_past_through_a_cursor", "[{}]", 1, nesting_limit - 1, setter::integer, false},
    {"deepest_through_a_cursor_on_a_member", R"({"l":[{}]})", 2, nesting_limit - 3, setter::integer, true},
    {"one_past_through_a_cursor_on_a_member", R"({"l":[{}]})", 2, nesting_limit - 2, setter::boolean, false},
    {"deepest_parsed_document_replaced_at_its_bottom", nested_objects(nesting_limit), 0, nesting_limit - 1,
     setter::text, true},
    {"deepest_parsed_document_one_past", nested_objects(nesting_limit), 0, nesting_limit, setter::integer, false},
};

class nesting_depth : public ::testing::TestWithParam<depth_case>
{
};

TEST_P(nesting_depth, setter_refuses_past_what_the_parser_reads_and_changes_nothing)
{
    const depth_case &c = GetParam();
    failing_alloc alloc; // counts only
    {
        doc h = parse(c.text.c_str());
        ASSERT_NE(h, nullptr);
        const std::string before = text_of(h.get());
        std::vector<const char *> path(static_cast<size_t>(c.pathlen), "k");
        bool result = !c.result;
        bool usable = false;
        auto write = [&](const void *handle) {
            result = set(c.kind, handle, path.data(), c.pathlen);
            usable = text_of(handle) != "<null>"; // the failure flag stays clear
        };
        if (c.cursor_depth == 0) {
            write(h.get());
        } else {
            const char *list[] = {"l"};
            parsForEach(
                h.get(), list, c.cursor_depth - 1, nullptr,
                [](const void *cursor, int, void *up) {
                    (*static_cast<decltype(write) *>(up))(cursor);
                    return true;
                },
                &write);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(usable);
        const std::string printed = text_of(h.get());
        if (c.result) {
            EXPECT_NE(printed, before);
        } else {
            EXPECT_EQ(printed, before) << "a refused write left objects of its path";
        }
        // Whatever happened, the text parses again into the same document.
        cJSON *again = cJSON_Parse(printed.c_str());
        ASSERT_NE(again, nullptr) << "cJSON does not read the printed document back";
        doc reread = parse(printed.c_str());
        EXPECT_EQ(text_of(reread.get()), printed);
        cJSON_Delete(again);
    }
    EXPECT_EQ(alloc.live(), 0);
}

INSTANTIATE_TEST_SUITE_P(cases, nesting_depth, ::testing::ValuesIn(depth_cases),
                         [](const auto &p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The deepest documents on a small stack
// ---------------------------------------------------------------------------

// Nothing recurses, so a thread of this much stack (what a router gives a
// worker thread, and glibc's least) parses, prints, walks and releases the
// deepest text cJSON_Parse reads.
constexpr size_t small_stack = 16 * 1024;

// Runs `job` on a new thread whose stack is `stack_size` bytes.
void run_on_thread(const std::function<void()> &job, size_t stack_size)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    EXPECT_EQ(pthread_attr_setstacksize(&attributes, stack_size), 0);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void *arg) -> void * {
            (*static_cast<const std::function<void()> *>(arg))();
            return nullptr;
        },
        const_cast<std::function<void()> *>(&job));
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(started, 0);
    if (started == 0)
        pthread_join(thread, nullptr);
}

// What a job on the small thread saw.
struct deep_outcome {
    bool parsed = false;
    std::string printed;
    std::string innermost; // parsGetText of the walked array
    int visited = 0;
    bool walked = false;
    std::string tabs;   // parsDoc2StringIndent, -1
    std::string spaces; // and 8
};

struct deep_case {
    const char *name;
    std::string text;
    std::vector<const char *> path; // to the array walked
    const char *tag;
    int elements; // of that array
    // Its text: the whole text without the first `prefix` bytes and the
    // last `suffix`.
    size_t prefix;
    size_t suffix;
};
void PrintTo(const deep_case &c, std::ostream *os)
{
    *os << c.name;
}

// 1000 levels, the top value included; the bottom one holds [1,2] in the
// shapes that can reach it by keys.
std::string repeated(const std::string &piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const deep_case deep_cases[] = {
    {"arrays",
     std::string(nesting_limit - 1, '[') + "[1,2]" + std::string(nesting_limit - 1, ']'),
     {},
     nullptr,
     1,
     0,
     0},
    {"objects", repeated("{\"k\":", nesting_limit - 1) + "[1,2]" + std::string(nesting_limit - 1, '}'),
     std::vector<const char *>(nesting_limit - 2, "k"), "k", 2, 5 * (nesting_limit - 1), nesting_limit - 1},
    {"arrays_and_objects",
     repeated("[{\"k\":", (nesting_limit - 2) / 2) + "[[1,2]]" + repeated("}]", (nesting_limit - 2) / 2),
     {},
     nullptr,
     1,
     0,
     0},
    {"objects_and_arrays",
     repeated("{\"k\":[", (nesting_limit - 2) / 2) + "{\"k\":[1,2]}" + repeated("]}", (nesting_limit - 2) / 2),
     {"k"},
     nullptr,
     1,
     5,
     1},
};

class deepest_document : public ::testing::TestWithParam<deep_case>
{
};

TEST_P(deepest_document, is_parsed_printed_walked_and_released_on_a_16_kib_thread)
{
    const deep_case &c = GetParam();
    // The text is as deep as cJSON reads, and no deeper.
    cJSON *reference = cJSON_Parse(c.text.c_str());
    ASSERT_NE(reference, nullptr);
    cJSON_Delete(reference);
    ASSERT_EQ(cJSON_Parse(("[" + c.text + "]").c_str()), nullptr);

    failing_alloc alloc; // counts only: everything is released
    deep_outcome out;
    run_on_thread(
        [&c, &out] {
            const void *h = parsParseDoc(c.text.c_str());
            out.parsed = h != nullptr;
            void *text = parsDoc2String(h);
            out.printed = text != nullptr ? static_cast<const char *>(text) : "<null>";
            cJSON_free(text);
            for (const int indent : {-1, 8}) {
                char *laid_out = parsDoc2StringIndent(h, indent);
                (indent < 0 ? out.tabs : out.spaces) = laid_out != nullptr ? laid_out : "<null>";
                cJSON_free(laid_out);
            }
            char *innermost =
                parsGetText(h, const_cast<const char **>(c.path.data()), static_cast<int>(c.path.size()), c.tag);
            out.innermost = innermost != nullptr ? innermost : "<null>";
            cJSON_free(innermost);
            struct walk {
                int *visited;
            } w{&out.visited};
            out.walked = parsForEach(
                h, const_cast<const char **>(c.path.data()), static_cast<int>(c.path.size()), c.tag,
                [](const void *, int, void *up) {
                    ++*static_cast<walk *>(up)->visited;
                    return true;
                },
                &w);
            parsDestroy(h);
        },
        small_stack);
    EXPECT_TRUE(out.parsed);
    EXPECT_EQ(out.printed, c.text) << "printed back unchanged";
    EXPECT_TRUE(out.walked);
    EXPECT_EQ(out.visited, c.elements);
    EXPECT_EQ(out.innermost, c.text.substr(c.prefix, c.text.size() - c.prefix - c.suffix));
    EXPECT_EQ(alloc.live(), 0);

    // The same tree as cJSON's, and a setter's deepest document prints there too.
    doc h = parse(c.text.c_str());
    cJSON *tree = cJSON_Parse(c.text.c_str());
    EXPECT_EQ(exact_tree_difference(tree_of(h.get()), tree), "");
    char *cjson_layout = cJSON_Print(tree);
    EXPECT_EQ(out.tabs, cjson_layout != nullptr ? cjson_layout : "<null>") << "indented as cJSON_Print indents";
    cJSON_free(cjson_layout);
    EXPECT_EQ(text_of(parse(out.spaces.c_str()).get()), c.text) << "indented by 8, read back";
    cJSON_Delete(tree);
}

INSTANTIATE_TEST_SUITE_P(shapes, deepest_document, ::testing::ValuesIn(deep_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(deepest_made_document, prints_and_parses_again_on_a_16_kib_thread)
{
    // Made by one setter: the root and 999 objects of the path, 1000 levels.
    doc made(parsNewDoc());
    std::vector<const char *> path(nesting_limit - 1, "k");
    ASSERT_TRUE(parsSetInt(made.get(), path.data(), nesting_limit - 1, "v", 7));
    const std::string expected = text_of(made.get());
    std::string printed;
    std::string again;
    run_on_thread(
        [&] {
            printed = text_of(made.get());
            doc reparsed = parse(printed.c_str());
            again = text_of(reparsed.get());
        },
        small_stack);
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(again, expected) << "the printed text does not parse and print the same";
    int v = 0;
    doc reparsed = parse(expected.c_str());
    EXPECT_TRUE(parsGetInt(reparsed.get(), path.data(), nesting_limit - 1, "v", &v));
    EXPECT_EQ(v, 7);
}

} // namespace
