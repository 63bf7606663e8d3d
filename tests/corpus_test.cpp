// SPDX-License-Identifier: MIT
// Every JSONTestSuite parsing case through every structure code: no crash,
// nothing written past the records, and -3 exactly when cJSON rejects the
// text. The corpus is read from beside the clone and never copied in.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "test_support.h"

namespace
{

using namespace djson_test;

TEST(decode_corpus, every_text_through_every_code_is_safe)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    for (const corpus_file &file : files) {
        const std::string &text = file.text;
        cJSON *reference = cJSON_Parse(text.c_str());
        const bool parses = reference != nullptr;
        const size_t elements = parses ? static_cast<size_t>(cJSON_GetArraySize(reference)) : 0;
        cJSON_Delete(reference);
        for (unsigned int code = CJSON_ROUTER_INFORMATION; code < CJSON_LAST_TAG; ++code) {
            const djson::codec::code_def &info = *djson::codec::find_code(code);
            record_buffer buffer(info.record_size, elements + 1, 0);
            stdout_capture out;
            const int status = cjson_parse_and_fetch(text.c_str(), code, buffer.data());
            out.text();
            const int expected = !parses ? -3 : info.list() ? static_cast<int>(elements) : 0;
            EXPECT_EQ(status, expected) << file.name << " code " << code;
            EXPECT_TRUE(buffer.guard_intact()) << file.name << " code " << code;
        }
    }
}

} // namespace
