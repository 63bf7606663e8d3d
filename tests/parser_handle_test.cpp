// SPDX-License-Identifier: MIT
// Document handles: parsing and compact printing, the handle check every
// operation makes, the sticky failure flag, and running out of memory while
// parsing or printing.
#include <djson/json_parser.h>

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "failing_alloc.h"
#include "parser_support.h"

namespace
{

using namespace djson_test;

struct print_case {
    const char *name;
    const char *text;
    const char *compact; // nullptr: parsParseDoc must refuse the text
};
// Found by googletest through argument-dependent lookup, so a failing row is reported by its name
// instead of as the raw bytes of the struct.
void PrintTo(const print_case &c, std::ostream *os)
{
    *os << c.name;
}

// Blanks between tokens must vanish while the one inside "x y" stays, so the first row fails for a
// printer that merely strips spaces. The last four rows are texts that end too early or break the
// grammar.
const print_case print_cases[] = {
    {"whitespace_between_tokens_dropped", " {\n\t\"a\" : [ 1 , 2.5 , \"x y\" ] ,\r\n \"b\" : { } , \"c\":null } ",
     R"({"a":[1,2.5,"x y"],"b":{},"c":null})"},
    {"bare_array", "[ true , false ]", "[true,false]"},
    {"bare_string", " \"s\" ", R"("s")"},
    {"bare_number", "-12", "-12"},
    {"bare_boolean", "true", "true"},
    {"bare_null", "null", "null"},
    {"empty_text", "", nullptr},
    {"unclosed_object", "{\"a\":1", nullptr},
    {"trailing_comma", "[1,]", nullptr},
    {"bare_word", "nul", nullptr},
};

class document_print : public ::testing::TestWithParam<print_case>
{
};

TEST_P(document_print, parses_exactly_what_cjson_accepts_and_prints_it_compact)
{
    const print_case &c = GetParam();
    // Constructed before the parse so that the document's blocks are counted from the first one.
    failing_alloc alloc;
    {
        // The inner scope destroys the handle before live() is read; a document still open at that
        // point would be counted as a leak.
        doc h = parse(c.text);
        if (c.compact == nullptr) {
            EXPECT_EQ(h, nullptr);
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(text_of(h.get()), c.compact);
        }
    }
    EXPECT_EQ(alloc.live(), 0);
}

// The row name becomes the test's suffix, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(texts, document_print, ::testing::ValuesIn(print_cases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(document_handle, new_document_is_an_empty_object)
{
    doc h(parsNewDoc());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(text_of(h.get()), "{}");
}

TEST(document_handle, null_text_gives_no_document)
{
    EXPECT_EQ(parsParseDoc(nullptr), nullptr);
}

TEST(document_handle, each_printed_text_is_the_callers_own)
{
    doc h = parse(R"({"k":[1,2]})");
    char *first = static_cast<char *>(parsDoc2String(h.get()));
    char *second = static_cast<char *>(parsDoc2String(h.get()));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Overwrites all of the first text before freeing it. If both calls had returned one shared
    // buffer, the second text would now read as a run of x.
    std::memset(first, 'x', std::strlen(first));
    std::free(first);
    EXPECT_STREQ(second, R"({"k":[1,2]})");
    std::free(second);
    // Printing a third time shows that the document did not keep a pointer to either of the
    // released texts.
    EXPECT_EQ(text_of(h.get()), R"({"k":[1,2]})");
}

// ---------------------------------------------------------------------------
// Refused handles: every operation but parsDestroy, each returning true when
// it refused as documented (false or NULL, outputs untouched, no callback).
// ---------------------------------------------------------------------------

constexpr const char *probe_text = R"({"n":1,"o":{"n":2},"s":"text","b":true,"a":[1,2]})";

// The operations have different signatures, so each is wrapped in a lambda without captures, which
// converts to this plain function pointer. Output variables therefore have to be locals of the
// lambda.
struct refusal {
    const char *operation;
    bool (*refused)(const void *h);
};

// Returns true, which lets an iteration go on: a false from parsForEach can then not be blamed on
// the callback having stopped it.
bool no_call(const void *, int, void *called)
{
    *static_cast<bool *>(called) = true;
    return true;
}

const refusal refusals[] = {
    {"parsGetInt",
     [](const void *h) {
         // With a usable handle on probe_text this lookup finds 2, so a false can only come from
         // the handle. The value -99 occurs nowhere in probe_text and reveals a write to v.
         const char *path[] = {"o"};
         int v = -99;
         return !parsGetInt(h, path, 1, "n", &v) && v == -99;
     }},
    {"parsGetDouble",
     [](const void *h) {
         double v = -99.5;
         return !parsGetDouble(h, nullptr, 0, "n", &v) && v == -99.5;
     }},
    {"parsGetBool",
     [](const void *h) {
         // The member "b" is true in probe_text, so starting from false makes a stray write
         // visible.
         bool v = false;
         return !parsGetBool(h, nullptr, 0, "b", &v) && !v;
     }},
    {"parsGetString",
     [](const void *h) {
         // Seven marks and the terminator fill the buffer. The member's "text" needs five bytes
         // and would fit, so the refusal cannot be one for lack of room.
         char buf[8] = "#######";
         return !parsGetString(h, nullptr, 0, "s", buf, sizeof buf) && std::strcmp(buf, "#######") == 0;
     }},
    {"parsGetRootInt",
     [](const void *h) {
         int v = -99;
         return !parsGetRootInt(h, "n", &v) && v == -99;
     }},
    {"parsGetRootDouble",
     [](const void *h) {
         double v = -99.5;
         return !parsGetRootDouble(h, "n", &v) && v == -99.5;
     }},
    {"parsGetRootBool",
     [](const void *h) {
         bool v = false;
         return !parsGetRootBool(h, "b", &v) && !v;
     }},
    {"parsGetRootString",
     [](const void *h) {
         char buf[8] = "#######";
         return !parsGetRootString(h, "s", buf, sizeof buf) && std::strcmp(buf, "#######") == 0;
     }},
    {"parsSetInt", [](const void *h) { return !parsSetInt(h, nullptr, 0, "n", 5); }},
    {"parsSetDouble", [](const void *h) { return !parsSetDouble(h, nullptr, 0, "new", 5.5); }},
    {"parsSetBool",
     [](const void *h) {
         // probe_text has no "made", so an object created on the way to the key would show up when
         // the tree is printed again.
         const char *path[] = {"made"};
         return !parsSetBool(h, path, 1, "b", false);
     }},
    {"parsSetString", [](const void *h) { return !parsSetString(h, nullptr, 0, "s", "other"); }},
    {"parsDoc2String", [](const void *h) { return parsDoc2String(h) == nullptr; }},
    {"parsForEach",
     [](const void *h) {
         // Both conditions are needed: returning false after having visited elements would not
         // count as a refusal.
         bool called = false;
         return !parsForEach(h, nullptr, 0, "a", no_call, &called) && !called;
     }},
};

// Needs a handle that is null, forged around the tree of probe_text, or parsed from probe_text.
// The keys in the table exist there, so the getters and the iteration would succeed if the handle
// were accepted.
void expect_refused_everywhere(const void *h)
{
    for (const refusal &r : refusals)
        EXPECT_TRUE(r.refused(h)) << r.operation;
}

TEST(handle_check, null_handle_is_refused_by_every_operation)
{
    expect_refused_everywhere(nullptr);
    parsDestroy(nullptr);
}

// Records that hold a real tree, so an operation that skipped the check
// would succeed on them; parsDestroy must neither free nor change them.
TEST(handle_check, record_without_a_handle_magic_is_refused_and_not_released)
{
    // Two values sit right beside an accepted magic and catch a comparison by range or by masked
    // bits. The swapped one starts with 0x78, below 0x80, so it still fits int32_t without
    // narrowing.
    const int32_t magics[] = {
        0,          // what parsDestroy leaves in a released record
        0x12345679, // one past the document magic
        0x12345670, // one below the cursor magic
        0x78563412, // the document magic byte-swapped
    };
    for (int32_t magic : magics) {
        SCOPED_TRACE(magic);
        // A new counter for each magic, so that one round's blocks cannot hide a leak in the next.
        failing_alloc alloc;
        cJSON *tree = cJSON_Parse(probe_text);
        ASSERT_NE(tree, nullptr);
        // Taken once the tree exists; a parsDestroy that freed any part of the tree would leave a
        // lower count.
        const long blocks = alloc.live();
        // The record lives on the stack and the tree stays the test's own, which is why the tree
        // is deleted by hand below.
        forged_record record{magic, 0, tree, 0};
        expect_refused_everywhere(&record);
        parsDestroy(&record);
        EXPECT_EQ(record.magic, magic);
        EXPECT_EQ(record.root, tree);
        EXPECT_EQ(alloc.live(), blocks);
        // probe_text is already compact, so an untouched tree prints as exactly that text. A
        // setter that got through would change it, for example to "n":5.
        char *text = cJSON_PrintUnformatted(tree);
        EXPECT_STREQ(text, probe_text);
        cJSON_free(text);
        cJSON_Delete(tree);
        EXPECT_EQ(alloc.live(), 0);
    }
}

// ---------------------------------------------------------------------------
// The failure flag
// ---------------------------------------------------------------------------

TEST(failure_flag, failed_write_refuses_every_later_operation_but_destroy)
{
    failing_alloc alloc;
    const void *h = parsParseDoc(probe_text);
    ASSERT_NE(h, nullptr);
    // The null key makes this a refused write, which raises the flag. The tree itself is still
    // whole, so the refusals that follow come from the flag and not from damaged data.
    EXPECT_FALSE(parsSetInt(h, nullptr, 0, nullptr, 1));
    expect_refused_everywhere(h);
    expect_refused_everywhere(h); // refusing does not wear off
    // The flag must not block the release: live() reaches zero only if the tree and the record are
    // both freed here.
    parsDestroy(h);
    EXPECT_EQ(alloc.live(), 0);
}

// Failures that are not a refused write leave the document usable.
struct harmless_failure {
    const char *name;
    // True when the operation failed in the way the row expects, not when it succeeded.
    bool (*fails)(const void *h);
};

const harmless_failure harmless_failures[] = {
    {"getter_on_missing_path",
     [](const void *h) {
         const char *path[] = {"none"};
         int v;
         return !parsGetInt(h, path, 1, "n", &v);
     }},
    {"getter_of_another_kind",
     [](const void *h) {
         int v;
         return !parsGetInt(h, nullptr, 0, "s", &v);
     }},
    {"string_getter_with_cut_text",
     [](const void *h) {
         // Two bytes hold one character and the terminator, while "text" needs five, so the getter
         // has to cut the text and report false.
         char buf[2];
         return !parsGetString(h, nullptr, 0, "s", buf, sizeof buf);
     }},
    {"setter_with_null_key_in_path",
     [](const void *h) {
         // The null is a step of the path and the final key "n" is valid. A null final key, by
         // contrast, is what raises the flag in the test above.
         const char *path[] = {nullptr};
         return !parsSetInt(h, path, 1, "n", 1);
     }},
    {"iteration_over_a_non_array",
     [](const void *h) {
         bool called = false;
         return !parsForEach(h, nullptr, 0, "o", no_call, &called) && !called;
     }},
    {"iteration_stopped_by_its_callback",
     [](const void *h) {
         return !parsForEach(
             h, nullptr, 0, "a", [](const void *, int, void *) { return false; }, nullptr);
     }},
};

TEST(failure_flag, only_a_refused_write_sets_it)
{
    for (const harmless_failure &f : harmless_failures) {
        SCOPED_TRACE(f.name);
        // A new document for each row, so a flag raised by one failure cannot spill into the next.
        doc h = parse(probe_text);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(f.fails(h.get()));
        // This later write is the actual proof, since a raised flag would refuse it. Reading the
        // member back shows that it was really stored.
        EXPECT_TRUE(parsSetInt(h.get(), nullptr, 0, "after", 1));
        int v = 0;
        EXPECT_TRUE(parsGetRootInt(h.get(), "after", &v));
        EXPECT_EQ(v, 1);
    }
}

// ---------------------------------------------------------------------------
// Out of memory
// ---------------------------------------------------------------------------

struct parse_case {
    const char *name;
    // Returns a raw handle that the caller must pass to parsDestroy.
    const void *(*make)();
};

const parse_case parse_cases[] = {
    {"new_document", parsNewDoc},
    {"nested_document",
     [] { return parsParseDoc(R"({"name":"gw","list":[1,"two",{"k":null,"e":[]}],"on":true,"x":{"y":{}}})"); }},
    {"bare_string", [] { return parsParseDoc(R"("text")"); }},
};

TEST(document_out_of_memory, any_failed_allocation_gives_no_document_and_leaks_nothing)
{
    for (const parse_case &c : parse_cases) {
        // Each case runs twice: once with the k-th allocation alone failing, which exposes code
        // that carries on after a failure, and once with every later one failing too, which
        // exposes clean-up that needs memory.
        for (bool and_later : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (and_later ? " and later" : " once"));
            failing_alloc alloc;
            const void *h = nullptr;
            // A first run without failures measures how many allocations the case makes, which
            // sets the range of k below.
            const size_t total = alloc.count([&] { h = c.make(); });
            ASSERT_NE(h, nullptr);
            ASSERT_GT(total, 0u);
            parsDestroy(h);
            // k counts from 1 and includes total: with five allocations, runs one to five fail the
            // first to the fifth, so each point of failure is reached.
            for (size_t k = 1; k <= total; ++k) {
                alloc.fail_at(k, and_later);
                h = c.make();
                alloc.disarm();
                EXPECT_EQ(h, nullptr) << "allocation " << k << " of " << total;
                // Does nothing for the expected null. If a document was returned after all, it is
                // released here so the leak check still speaks for this run alone.
                parsDestroy(h);
                EXPECT_EQ(alloc.live(), 0) << "allocation " << k << " of " << total;
            }
        }
    }
}

TEST(document_out_of_memory, failed_print_gives_null_and_leaves_the_document_usable)
{
    failing_alloc alloc;
    // Sixty quoted strings, 59 commas and two brackets make 771 characters, written without blanks
    // so that the document must print back as this very text.
    std::string text = "[";
    for (int i = 0; i < 60; ++i)
        text += (i > 0 ? ",\"element " : "\"element ") + std::to_string(i) + "\"";
    text += "]";
    const void *h = parsParseDoc(text.c_str());
    ASSERT_NE(h, nullptr);
    void *printed = nullptr;
    const size_t total = alloc.count([&] { printed = parsDoc2String(h); });
    ASSERT_NE(printed, nullptr);
    cJSON_free(printed);
    ASSERT_GT(total, 1u); // the text outgrows the printer's first buffer
    for (size_t k = 1; k <= total; ++k) {
        alloc.fail_at(k);
        printed = parsDoc2String(h);
        alloc.disarm();
        EXPECT_EQ(printed, nullptr) << "allocation " << k << " of " << total;
        cJSON_free(printed);
        // Goes through parsDoc2String again, so it also shows that a failed print does not raise
        // the failure flag.
        EXPECT_EQ(text_of(h), text);
    }
    parsDestroy(h);
    EXPECT_EQ(alloc.live(), 0);
}

} // namespace
