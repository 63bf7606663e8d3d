// SPDX-License-Identifier: MIT
// Every JSONTestSuite parsing case through the document API: a document
// exactly when cJSON accepts the text, printed as cJSON prints it, and
// nothing left allocated. The corpus is read from beside the clone.
#include <djson/json_parser.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "failing_alloc.h"
#include "parser_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

TEST(document_corpus, document_exactly_when_cjson_accepts_and_nothing_leaks)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const corpus_file &file : files) {
        const std::string &text = file.text;
        failing_alloc alloc; // counts only
        cJSON *reference = cJSON_Parse(text.c_str());
        char *reference_text = cJSON_PrintUnformatted(reference);
        const void *h = parsParseDoc(text.c_str());
        EXPECT_EQ(h != nullptr, reference != nullptr) << file.name;
        if (h != nullptr && reference_text != nullptr) {
            EXPECT_EQ(text_of(h), reference_text) << file.name;
        }
        parsDestroy(h);
        cJSON_free(reference_text);
        cJSON_Delete(reference);
        EXPECT_EQ(alloc.live(), 0) << file.name;
    }
}

} // namespace
