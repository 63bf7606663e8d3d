// Every JSONTestSuite parsing case through the document API: a document
// exactly when cJSON accepts the text, printed as cJSON prints it, and
// nothing left allocated. The corpus is read from beside the clone.
#include <djson/json_parser.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "failing_alloc.h"
#include "parser_support.h"
#include "test_support.h"

namespace
{

namespace fs = std::filesystem;
using namespace djson_test;

fs::path corpus_dir()
{
    const char *env = std::getenv("DJSON_CORPUS_DIR");
    return fs::path(env != nullptr ? env : DJSON_CORPUS_DIR) / "test_parsing";
}

TEST(document_corpus, document_exactly_when_cjson_accepts_and_nothing_leaks)
{
    const fs::path dir = corpus_dir();
    if (!fs::is_directory(dir))
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << dir << " (set DJSON_CORPUS_DIR)";
    size_t files = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json")
            continue;
        std::string text;
        ASSERT_TRUE(read_file(entry.path().string(), text));
        ++files;
        failing_alloc alloc; // counts only
        cJSON *reference = cJSON_Parse(text.c_str());
        char *reference_text = cJSON_PrintUnformatted(reference);
        const void *h = parsParseDoc(text.c_str());
        EXPECT_EQ(h != nullptr, reference != nullptr) << entry.path().filename();
        if (h != nullptr && reference_text != nullptr) {
            EXPECT_EQ(text_of(h), reference_text) << entry.path().filename();
        }
        parsDestroy(h);
        cJSON_free(reference_text);
        cJSON_Delete(reference);
        EXPECT_EQ(alloc.live(), 0) << entry.path().filename();
    }
    EXPECT_GT(files, 0u);
}

} // namespace
