// Every JSONTestSuite parsing case through every structure code: no crash,
// nothing written past the records, and -3 exactly when cJSON rejects the
// text. The corpus is read from beside the clone and never copied in.
#include <djson/cjsonapi.h>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "test_support.h"

namespace
{

namespace fs = std::filesystem;
using namespace djson_test;

constexpr size_t record_sizes[] = {0, 176, 230, 12, 36, 72, 48, 132, 134, 568, 18, 72, 230, 134, 568, 568, 8942};

fs::path corpus_dir()
{
    const char *env = std::getenv("DJSON_CORPUS_DIR");
    return fs::path(env != nullptr ? env : DJSON_CORPUS_DIR) / "test_parsing";
}

TEST(decode_corpus, every_text_through_every_code_is_safe)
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
        cJSON *reference = cJSON_Parse(text.c_str());
        const bool parses = reference != nullptr;
        const size_t elements = parses ? static_cast<size_t>(cJSON_GetArraySize(reference)) : 0;
        cJSON_Delete(reference);
        for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
            record_buffer buffer(record_sizes[code], elements + 1, 0);
            stdout_capture out;
            const int status = cjson_parse_and_fetch(text.c_str(), code, buffer.data());
            out.text();
            const int expected = !parses ? -3 : code >= CJSON_MULTI_DEVICELIST ? static_cast<int>(elements) : 0;
            EXPECT_EQ(status, expected) << entry.path().filename() << " code " << code;
            EXPECT_TRUE(buffer.guard_intact()) << entry.path().filename() << " code " << code;
        }
    }
    EXPECT_GT(files, 0u);
}

} // namespace
