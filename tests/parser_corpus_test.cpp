// SPDX-License-Identifier: MIT
// Every JSONTestSuite parsing case and every example message through the
// document API: a document exactly when cJSON accepts the text, the very
// tree cJSON_Parse builds, printed as
// cJSON prints it in everything but numbers, read back by cJSON into exactly
// the same values, and nothing left allocated. The corpus is read from
// beside the clone.
#include <djson/json_parser.h>

#include <cstdlib>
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

// One text: the document exists exactly when cJSON parses the text, prints
// as cJSON prints it apart from numbers, and reads back exactly.
void expect_document_like_cjson(const std::string &text, const std::string &name)
{
    failing_alloc alloc; // counts only
    cJSON *reference = cJSON_Parse(text.c_str());
    const void *h = parsParseDoc(text.c_str());
    EXPECT_EQ(h != nullptr, reference != nullptr) << name;
    if (h != nullptr && reference != nullptr) {
        EXPECT_EQ(print_difference(h, reference), "") << name;
        EXPECT_EQ(exact_tree_difference(tree_of(h), reference), "") << name;
    }
    parsDestroy(h);
    cJSON_Delete(reference);
    EXPECT_EQ(alloc.live(), 0) << name;
}

TEST(document_corpus, document_exactly_when_cjson_accepts_printed_as_cjson_prints_and_read_back_exactly)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const corpus_file &file : files)
        expect_document_like_cjson(file.text, file.name);
}

TEST(document_examples, every_message_and_line_printed_as_cjson_prints_and_read_back_exactly)
{
    namespace fs = std::filesystem;
    int texts = 0;
    for (const char *folder : {"messages", "lines"}) {
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(DJSON_EXAMPLES_DIR) / folder)) {
            std::string content;
            ASSERT_TRUE(read_file(entry.path().string(), content)) << entry.path();
            std::istringstream lines(content);
            std::string line;
            int number = 0;
            if (entry.path().extension() == ".json") {
                expect_document_like_cjson(content, entry.path().filename().string());
                ++texts;
                continue;
            }
            while (std::getline(lines, line)) {
                ++number;
                expect_document_like_cjson(line, entry.path().filename().string() + ":" + std::to_string(number));
                ++texts;
            }
        }
    }
    EXPECT_GT(texts, 16); // the folders were found and read
}

} // namespace
