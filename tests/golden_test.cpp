// SPDX-License-Identifier: MIT
// The same bytes on every target. Each sample message of examples/messages
// decodes into exactly the committed record image of tests/golden/, and the
// encoder renders the committed record image into exactly the committed text
// wherever the record lies, so integer members are read at every alignment
// (on 32-bit ARM a load that assumes alignment, such as LDRD or LDM, faults
// on an unaligned address).
// The images were made once on x86-64 and are little-endian, as on armhf.
// The records are native C structures, so on a big-endian target each
// image is first put into the target's byte order, member by member of the
// record layout (the int32 members turned; texts have no byte order), and
// an update writes little-endian images wherever it runs. Regenerate them
// only for a deliberate change of the records or the codec, and review the
// difference:
//   DJSON_GOLDEN_UPDATE=1 build/native/tests/djson_tests --gtest_filter='samples/golden*'
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

#include "encode_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

struct sample {
    const char *stem; // examples/messages/<stem>.json, tests/golden/<stem>.*
    unsigned int code;
};

constexpr sample samples[] = {
    {"01_router_information", CJSON_ROUTER_INFORMATION},
    {"02_device_discovery", CJSON_DEVICE_DISCOVERY},
    {"03_subscription_changed", CJSON_SUBSCRIPTION_CHANGED},
    {"04_registeration_status", CJSON_REGISTERATION_STATUS},
    {"05_devicelist_updated", CJSON_DEVICELIST_UPDATED},
    {"06_versioninfo", CJSON_VERSIONINFO},
    {"07_deviceinfo", CJSON_DEVICEINFO},
    {"08_device_online_status", CJSON_DEVICE_ONLINE_STATUS},
    {"09_device_list_ondemand", CJSON_DEVICE_LIST_ONDEMAND},
    {"10_satelliteinfo", CJSON_SATELLITEINFO},
    {"11_multi_devicelist", CJSON_MULTI_DEVICELIST},
    {"12_multi_device_discovery", CJSON_MULTI_DEVICE_DISCOVERY},
    {"13_multi_device_online_status", CJSON_MULTI_DEVICE_ONLINE_STATUS},
    {"14_multi_device_list_ondemand", CJSON_MULTI_DEVICE_LIST_ONDEMAND},
    {"15_multi_only_did", CJSON_MULTI_ONLY_DID},
    {"16_multi_mac_one_uuid", CJSON_MULTI_MAC_ONE_UUID},
};
// One sample per structure code, in the table's order: a code added without
// its sample and golden files does not compile here.
constexpr bool one_sample_per_code()
{
    for (size_t i = 0; i < std::size(samples); ++i)
        if (samples[i].code != i + 1)
            return false;
    return std::size(samples) == std::size(djson::codec::codes);
}
static_assert(one_sample_per_code(), "a structure code without its sample");

// Each sample's code also has its handful of messages, one per line.
TEST(samples, every_code_has_its_lines_too)
{
    for (const sample &s : samples)
        EXPECT_TRUE(std::filesystem::exists(std::string(DJSON_EXAMPLES_DIR) + "/lines/" + s.stem + ".jsonl")) << s.stem;
}

size_t record_size(const sample &s)
{
    return djson::codec::find_code(s.code)->record_size;
}

void PrintTo(const sample &s, std::ostream *os)
{
    *os << s.stem;
}

bool updating()
{
    return std::getenv("DJSON_GOLDEN_UPDATE") != nullptr;
}

std::string golden_path(const sample &s, const char *suffix)
{
    return std::string(DJSON_GOLDEN_DIR) + "/" + s.stem + suffix;
}

// Turns every int32 member of the records in `image` between little-endian
// and the target's byte order (the same operation both ways); nothing on a
// little-endian target. Entries hold texts only.
void swap_to_native(std::string &image, const sample &s)
{
    if constexpr (std::endian::native == std::endian::little)
        return;
    for (size_t record = 0; record + record_size(s) <= image.size(); record += record_size(s))
        for (const djson::layout::member &m : djson::codec::find_code(s.code)->members)
            if (m.kind == djson::layout::member_kind::int32)
                std::reverse(image.begin() + static_cast<std::ptrdiff_t>(record + m.offset),
                             image.begin() + static_cast<std::ptrdiff_t>(record + m.offset + m.width));
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

// "" when equal, else where the first byte differs.
std::string first_difference(const std::string &expected, const std::string &got, size_t record_size)
{
    if (expected == got)
        return "";
    std::ostringstream where;
    if (expected.size() != got.size())
        where << "size " << got.size() << ", expected " << expected.size() << "; ";
    for (size_t i = 0; i < std::min(expected.size(), got.size()); ++i) {
        if (expected[i] != got[i]) {
            where << "first difference at byte " << i << " (record " << i / record_size << ", offset "
                  << i % record_size << "): 0x" << std::hex << (static_cast<unsigned>(got[i]) & 0xFF) << ", expected 0x"
                  << (static_cast<unsigned>(expected[i]) & 0xFF);
            break;
        }
    }
    return where.str();
}

std::vector<sample> encodable_samples()
{
    std::vector<sample> encodable;
    for (const sample &s : samples)
        if (djson::codec::find_code(s.code)->encodes())
            encodable.push_back(s);
    return encodable;
}

std::string sample_name(const ::testing::TestParamInfo<sample> &info)
{
    return info.param.stem;
}

class golden_decode : public ::testing::TestWithParam<sample>
{
};
class golden_encode : public ::testing::TestWithParam<sample>
{
};

// Every record of the message's list, decoded into sentinel-filled memory:
// the image holds the written bytes and the ones the decoder must leave.
TEST_P(golden_decode, gives_the_committed_record_bytes)
{
    const sample &s = GetParam();
    std::string text;
    ASSERT_TRUE(read_file(std::string(DJSON_EXAMPLES_DIR) + "/messages/" + s.stem + ".json", text)) << s.stem;
    cJSON *parsed = cJSON_Parse(text.c_str());
    ASSERT_NE(parsed, nullptr) << s.stem << " does not parse";
    const bool list = djson::codec::find_code(s.code)->list();
    const size_t records = list ? static_cast<size_t>(cJSON_GetArraySize(parsed)) : 1;
    cJSON_Delete(parsed);

    record_buffer buffer(record_size(s), records);
    stdout_capture out;
    const int status = cjson_parse_and_fetch(text.c_str(), s.code, buffer.data());
    out.text();
    EXPECT_EQ(status, list ? static_cast<int>(records) : 0);
    EXPECT_TRUE(buffer.guard_intact());

    std::string image;
    for (size_t i = 0; i < records; ++i) {
        const std::vector<uint8_t> bytes = buffer.image(i);
        image.append(bytes.begin(), bytes.end());
    }
    const std::string path = golden_path(s, ".bin");
    if (updating()) {
        swap_to_native(image, s);
        write_file(path, image);
        GTEST_SKIP() << "wrote " << path;
    }
    std::string expected;
    ASSERT_TRUE(read_file(path, expected)) << path;
    swap_to_native(expected, s);
    EXPECT_EQ(first_difference(expected, image, record_size(s)), "") << s.stem;
}

// The committed image of the first record, encoded from each of the four
// alignments a packed record can have, alone and as a two-record array.
TEST_P(golden_encode, renders_the_committed_text_at_every_alignment)
{
    const sample &s = GetParam();
    std::string image;
    ASSERT_TRUE(read_file(golden_path(s, ".bin"), image)) << s.stem;
    ASSERT_GE(image.size(), record_size(s));
    swap_to_native(image, s);

    std::string first_rendering;
    for (size_t misalignment = 0; misalignment < 4; ++misalignment) {
        std::vector<uint8_t> memory(misalignment + 2 * record_size(s));
        uint8_t *records = memory.data() + misalignment;
        std::memcpy(records, image.data(), record_size(s));
        std::memcpy(records + record_size(s), image.data(), record_size(s));
        int alone_status = -1;
        int pair_status = -1;
        const std::string rendering = encode_text(s.code, records, 1, &alone_status) + "\n" +
                                      encode_text(s.code, records, 2, &pair_status) + "\n";
        EXPECT_EQ(alone_status, 0) << "misalignment " << misalignment;
        EXPECT_EQ(pair_status, 0) << "misalignment " << misalignment;
        if (misalignment == 0)
            first_rendering = rendering;
        else
            EXPECT_EQ(rendering, first_rendering) << "misalignment " << misalignment;
    }

    const std::string path = golden_path(s, ".encoded.txt");
    if (updating()) {
        write_file(path, first_rendering);
        GTEST_SKIP() << "wrote " << path;
    }
    std::string expected;
    ASSERT_TRUE(read_file(path, expected)) << path;
    EXPECT_EQ(first_rendering, expected);
}

// Decode first: an update writes the record images that the encoder reads.
INSTANTIATE_TEST_SUITE_P(samples, golden_decode, ::testing::ValuesIn(samples), sample_name);
INSTANTIATE_TEST_SUITE_P(samples, golden_encode, ::testing::ValuesIn(encodable_samples()), sample_name);

} // namespace
