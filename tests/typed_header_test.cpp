// SPDX-License-Identifier: MIT
// Typed callers of the public headers, in C++ here and in C in
// typed_header_c.c, both built with -Werror: a const record is encoded as it
// is, and the texts of parsDoc2String and parsGetText are char * that need
// no cast.
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

extern "C" int djson_c_encode_const_record(char *out, size_t size);

namespace
{

TEST(TypedHeaders, const_record_encodes_and_text_is_char_pointer_in_cpp)
{
    static const device_info record = {"dev-1", "Kitchen", 1};
    const std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(cjson_create_json_file(root.get(), CJSON_DEVICEINFO, &record, 1), 0);

    char *rendered = cJSON_PrintUnformatted(root.get());
    ASSERT_NE(rendered, nullptr);
    const void *doc = parsParseDoc(rendered);
    cJSON_free(rendered);
    char *text = parsDoc2String(doc);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, R"({"device_id":"dev-1","name":"Kitchen","traffic_blocked":1})");
    std::free(text);
    char *member = parsGetText(doc, nullptr, 0, "name");
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member, R"("Kitchen")");
    std::free(member);
    parsDestroy(doc);
}

TEST(TypedHeaders, const_record_encodes_and_text_is_char_pointer_in_c)
{
    char out[64];
    ASSERT_EQ(djson_c_encode_const_record(out, sizeof out), 0);
    EXPECT_STREQ(out, R"({"mac":"60:38:e0:c4:5a:12"})");
}

} // namespace
