// SPDX-License-Identifier: MIT
// The indented printer: its layouts on small documents, -1 against
// cJSON_Print byte for byte wherever cJSON prints the numbers as the
// library does, every layout read back into the same tree on every corpus
// text and example message, cursors, refused indents, and running out of
// memory at every allocation.
#include <djson/json_parser.h>

#include <climits>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "failing_alloc.h"
#include "parser_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

// Copies the text and frees it with cJSON_free. A refused print comes back as "<null>", because
// building a std::string from a null pointer is undefined and the marker shows up plainly in a
// failed comparison.
std::string indented(const void *h, int indent)
{
    char *text = parsDoc2StringIndent(h, indent);
    const std::string out = text != nullptr ? text : "<null>";
    cJSON_free(text);
    return out;
}

// Reference side of the indent -1 comparisons, with the same marker and the same release as
// indented().
std::string cjson_print(const cJSON *tree)
{
    char *text = cJSON_Print(tree);
    const std::string out = text != nullptr ? text : "<null>";
    cJSON_free(text);
    return out;
}

struct layout_case {
    // Becomes the suffix of the gtest name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    const char *text;
    // Also the source of the expected text for widths 1 to 8, so each level must take exactly two
    // spaces here.
    const char *two_spaces; // indent 2
    const char *tabs;       // indent -1
};
void PrintTo(const layout_case &c, std::ostream *os)
{
    *os << c.name;
}

// With tabs an array stays on one line but still adds a level. In "nested", the member "d" lies in
// the root, in the array "c" and in its own object, hence three tabs before it and two before its
// closing brace. An empty object still breaks its line, while an empty array does not.
const layout_case layout_cases[] = {
    {"empty_object", "{}", "{}", "{\n}"},
    {"empty_array", "[]", "[]", "[]"},
    {"scalar", R"("a\"b")", R"("a\"b")", R"("a\"b")"},
    {"number_printed_exactly", "9007199254740993", "9007199254740992", "9007199254740992"},
    {"object", R"({"a":1,"b":"x"})", "{\n  \"a\": 1,\n  \"b\": \"x\"\n}", "{\n\t\"a\":\t1,\n\t\"b\":\t\"x\"\n}"},
    {"array", "[1,2]", "[\n  1,\n  2\n]", "[1, 2]"},
    {"nested", R"({"a":{},"b":[],"c":[1,{"d":2},[]],"e":{"f":null}})",
     "{\n  \"a\": {},\n  \"b\": [],\n  \"c\": [\n    1,\n    {\n      \"d\": 2\n    },\n    []\n  ],\n"
     "  \"e\": {\n    \"f\": null\n  }\n}",
     "{\n\t\"a\":\t{\n\t},\n\t\"b\":\t[],\n\t\"c\":\t[1, {\n\t\t\t\"d\":\t2\n\t\t}, "
     "[]],\n\t\"e\":\t{\n\t\t\"f\":\tnull\n\t}\n}"},
    {"objects_in_an_array", R"([{"a":1},{}])", "[\n  {\n    \"a\": 1\n  },\n  {}\n]",
     "[{\n\t\t\"a\":\t1\n\t}, {\n\t}]"},
};

class indent_layout : public ::testing::TestWithParam<layout_case>
{
};

TEST_P(indent_layout, writes_each_layout)
{
    const layout_case &c = GetParam();
    doc h = parse(c.text);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(indented(h.get(), 2), c.two_spaces);
    EXPECT_EQ(indented(h.get(), -1), c.tabs);
    // Indent 0 is the compact form, with no line breaks or padding.
    EXPECT_EQ(indented(h.get(), 0), text_of(h.get()));
    // Wider indents: the two-space layout with more spaces on each line.
    for (int width = 1; width <= 8; ++width) {
        std::string expected;
        // Copies the two-space text and rescales the spaces after each newline. A newline here can
        // only be a layout break, since JSON strings hold theirs escaped.
        for (const char *at = c.two_spaces; *at != '\0';) {
            expected += *at;
            // The increment happens whichever way the test goes, so after a newline `at` already
            // stands on the first character of the next line.
            if (*at++ != '\n')
                continue;
            size_t spaces = 0;
            while (at[spaces] == ' ')
                ++spaces;
            // Two spaces make one level: for width 4, the 6 spaces before "d" in "nested" are 3
            // levels and become 12.
            expected += std::string(spaces / 2 * static_cast<size_t>(width), ' ');
            at += spaces;
        }
        EXPECT_EQ(indented(h.get(), width), expected) << "indent " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, indent_layout, ::testing::ValuesIn(layout_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(indent_refused, other_indents_and_handles_give_null)
{
    doc h = parse(R"({"a":[1]})");
    // -2 and 9 are the nearest values outside the accepted range of -1 to 8; the extremes would
    // show arithmetic done on the indent before its range is checked.
    for (const int indent : {-2, 9, 100, INT_MIN, INT_MAX})
        EXPECT_EQ(parsDoc2StringIndent(h.get(), indent), nullptr) << indent;
    doc failed = parse("{}");
    // Setting a number with neither path nor key fails, and it leaves the handle failed: the loop
    // below expects null from it even for valid indents.
    ASSERT_FALSE(parsSetInt(failed.get(), nullptr, 0, nullptr, 1));
    forged_record forged{0x12345679, 0, nullptr, 0};
    // The casts give the list elements one common type, which a braced list in a range-based for
    // needs.
    for (const void *bad : {static_cast<const void *>(nullptr), failed.get(), static_cast<const void *>(&forged)})
        for (const int indent : {-1, 0, 2})
            EXPECT_EQ(parsDoc2StringIndent(bad, indent), nullptr);
}

TEST(indent_cursor, prints_the_element_as_cjson_prints_it)
{
    doc h = parse(R"([{"k":[true,{"x":"y"}]},7])");
    cJSON *tree = cJSON_Parse(R"([{"k":[true,{"x":"y"}]},7])");
    // The cursor stands on element 0, the same node as tree->child. It is printed as a root of its
    // own: "k" gets one level of indent although the element lies inside an array, and the 7 after
    // it does not appear.
    EXPECT_TRUE(on_cursor(h.get(), 0, [tree](const void *cursor) {
        EXPECT_EQ(indented(cursor, -1), cjson_print(tree->child));
        EXPECT_EQ(indented(cursor, 4),
                  "{\n    \"k\": [\n        true,\n        {\n            \"x\": \"y\"\n        }\n    ]\n}");
    }));
    cJSON_Delete(tree);
}

// Every layout of `text`'s document reads back into the tree cJSON reads
// from the text; with -1 it is cJSON_Print's text wherever cJSON prints
// every number as the library does.
void expect_layouts(const std::string &text, const std::string &name, int &compared)
{
    cJSON *tree = cJSON_Parse(text.c_str());
    doc h = parse(text.c_str());
    // A text that either parser turns down has no layouts to compare. cJSON_Delete accepts null,
    // so one path serves both cases.
    if (tree == nullptr || h == nullptr) {
        cJSON_Delete(tree);
        return;
    }
    char *unformatted = cJSON_PrintUnformatted(tree);
    // Equal compact texts mean both printers write the numbers alike, so a difference at -1 can
    // only come from the layout. 1e20 fails this test: the library writes its 21 digits, cJSON
    // writes 1e+20.
    const bool same_numbers = unformatted != nullptr && text_of(h.get()) == unformatted;
    cJSON_free(unformatted);
    if (same_numbers) {
        EXPECT_EQ(indented(h.get(), -1), cjson_print(tree)) << name;
        ++compared;
    }
    // Runs even when the numbers are written differently, since it compares what is read back:
    // once through cJSON as a tree, once through the library's own parser as compact text.
    for (int indent = -1; indent <= 8; ++indent) {
        const std::string printed = indented(h.get(), indent);
        cJSON *again = cJSON_Parse(printed.c_str());
        EXPECT_EQ(tree_difference(tree, again), "") << name << " indent " << indent;
        cJSON_Delete(again);
        doc ours = parse(printed.c_str());
        EXPECT_EQ(text_of(ours.get()), text_of(h.get())) << name << " indent " << indent;
    }
    cJSON_Delete(tree);
}

TEST(indent_corpus, every_layout_reads_back_and_minus_1_is_cjson_print)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    int compared = 0;
    for (const corpus_file &file : files)
        expect_layouts(file.text, file.name, compared);
    // Guards against an empty success: if the compact texts stopped matching, expect_layouts would
    // skip the -1 comparison without failing.
    EXPECT_GT(compared, 100) << "most accepted corpus texts have numbers cJSON prints exactly";
}

TEST(indent_examples, every_layout_reads_back_and_minus_1_is_cjson_print)
{
    namespace fs = std::filesystem;
    int compared = 0;
    for (const char *folder : {"messages", "lines"}) {
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(DJSON_EXAMPLES_DIR) / folder)) {
            std::string content;
            ASSERT_TRUE(read_file(entry.path().string(), content)) << entry.path();
            // A .json file is one document; a file with any other extension holds one per line. An
            // empty line does not parse, so expect_layouts passes over it.
            if (entry.path().extension() == ".json") {
                expect_layouts(content, entry.path().filename().string(), compared);
                continue;
            }
            std::istringstream lines(content);
            std::string line;
            while (std::getline(lines, line))
                expect_layouts(line, entry.path().filename().string(), compared);
        }
    }
    EXPECT_GT(compared, 10);
}

TEST(indent_out_of_memory, fails_cleanly_at_every_allocation_and_fails_no_handle)
{
    // Outlives the inner block, so the document is already destroyed when live() is read at the
    // end.
    failing_alloc alloc;
    {
        // Long enough that the text buffer grows more than once.
        std::string text = R"({"list":[)";
        for (int i = 0; i < 40; ++i)
            text += std::string(i > 0 ? "," : "") + R"({"name":"element","v":[1,2.5,"x"]})";
        text += "]}";
        doc h = parse(text.c_str());
        for (const int indent : {-1, 0, 1, 8}) {
            const std::string expected = indented(h.get(), indent);
            // A first run with no failure armed gives the number of allocations, which bounds the
            // loop below.
            const size_t needed = alloc.count([&] { cJSON_free(parsDoc2StringIndent(h.get(), indent)); });
            // A single allocation would mean the buffer never grew, leaving the failure paths of
            // growing it untried.
            ASSERT_GT(needed, 1u);
            // Allocations are numbered from 1, so k reaches the last one too. Each round prints
            // from the start and must give null.
            for (size_t k = 1; k <= needed; ++k) {
                alloc.fail_at(k);
                EXPECT_EQ(parsDoc2StringIndent(h.get(), indent), nullptr) << "indent " << indent << " allocation " << k;
                alloc.disarm();
            }
            EXPECT_EQ(indented(h.get(), indent), expected) << "a failed print fails no handle";
        }
    }
    // Zero shows that the failed prints also released the partial text they had already written.
    EXPECT_EQ(alloc.live(), 0);
}

} // namespace
