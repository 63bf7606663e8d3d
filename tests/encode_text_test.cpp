// SPDX-License-Identifier: MIT
// cjson_encode_text: the tree path's text byte for byte on every code and
// count (random records with every byte value and full-width texts, records
// decoded from the sample messages and the public corpus), snprintf's
// buffer rules, the refused arguments, nothing printed and nothing
// allocated.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

#include "failing_alloc.h"
#include "test_support.h"
#include "text_diff.h"

namespace
{

using namespace djson_test;

// The enum values from here to last_encoded are the consecutive codes 1 to 10, and the loops below
// run over both ends. Code 11, the next one, is refused by the encoder, as the refusal test
// expects.
constexpr unsigned int first_encoded = CJSON_ROUTER_INFORMATION;
constexpr unsigned int last_encoded = CJSON_SATELLITEINFO;

// The table entry is dereferenced without a check, so pass only codes that the table defines. The
// loops from first_encoded to last_encoded keep to that.
size_t record_size(unsigned int code)
{
    return djson::codec::find_code(code)->record_size;
}

// Records for a count: at least one, as code 10 reads its first record for
// any count up to 1.
size_t records_for(int count)
{
    // Counts below one are caught before the cast, which would turn -1 into a huge size_t. So -1,
    // 0 and 1 give one record, and 3 gives three.
    return count < 1 ? 1 : static_cast<size_t>(count);
}

// Records that lie `misalign` bytes into their block, so that integers are
// read at every alignment.
class record_block
{
  public:
    // The padding is added to the allocation and taken off again by size(). For 40 bytes and a
    // misalign of 3, the vector holds 43, data() points at byte 3 and size() is 40. The last
    // record ends where the vector ends, so a read past it leaves the allocation.
    record_block(size_t bytes, size_t misalign) : bytes_(bytes + misalign), misalign_(misalign) {}
    unsigned char *data() { return bytes_.data() + misalign_; }
    size_t size() const { return bytes_.size() - misalign_; }

  private:
    std::vector<unsigned char> bytes_;
    size_t misalign_;
};

enum class fill_style {
    every_byte,   // each byte any of the 256 values
    no_zero_byte, // no zero anywhere: every text fills its field
    texts,        // printable texts ending in a zero, some escapes, flags near 0 and 1
};

// Fills one record of `code` at `record`, which must have record_size(code) bytes. The draws
// advance the caller's generator, so the content depends on all draws made before it.
void fill_record(unsigned char *record, unsigned int code, fill_style style, std::mt19937 &random)
{
    const size_t size = record_size(code);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> nonzero(1, 255);
    // The texts style gets random bytes here too. The loop over the members then overwrites what
    // the layout describes, and a byte that belongs to no member would keep its random value.
    for (size_t i = 0; i < size; ++i)
        record[i] = static_cast<unsigned char>(style == fill_style::no_zero_byte ? nonzero(random) : any(random));
    if (style != fill_style::texts)
        return;
    const char specials[] = "\"\\\b\f\n\r\t\x01\x1f\x7f\xc3\xa9\xff";
    std::uniform_int_distribution<int> printable(' ', '~');
    std::uniform_int_distribution<int> percent(0, 99);
    // Goes by the layout's offsets and widths, so a member added to the table's layout is filled
    // without a change here.
    for (const djson::layout::member &m : djson::codec::find_code(code)->members) {
        if (m.kind == djson::layout::member_kind::int32) {
            // The last choice draws from the generator for each int32 member, whichever choice is
            // then taken, so the number of draws does not depend on the value picked.
            const int32_t choices[] = {0, 1, 2, -1, INT32_MIN, INT32_MAX, static_cast<int32_t>(random())};
            // Picks one of seven values by remainder: a draw of 10 gives 10 % 7 = 3, which is -1.
            const int32_t value = choices[static_cast<size_t>(percent(random)) % std::size(choices)];
            // Copied bytewise because the record may start at an odd address, where a store
            // through an int32_t pointer would be undefined.
            std::memcpy(record + m.offset, &value, sizeof value);
            continue;
        }
        // Texts, and the texts of nested entries: a zero somewhere in the
        // field, or none at all once in a while.
        for (size_t i = 0; i < m.width; ++i) {
            // Of 100 rolls, 0 to 7 write a zero and 16 to 99 a printable character. Each byte is
            // thus nonzero with a chance of 0.92, which leaves an 18-byte field without any zero
            // about 22 times in 100.
            const int roll = percent(random);
            record[m.offset + i] =
                static_cast<unsigned char>(roll < 8    ? 0
                                           : roll < 16 ? specials[static_cast<size_t>(roll) % (sizeof specials - 1)]
                                                       : printable(random));
        }
    }
}

TEST(text_encode_differential, random_records_on_every_code_and_count)
{
    // The fixed seed makes a failure repeat on the next run with the same standard library. All
    // records come from this one generator, so narrowing the loops to a single failing code or
    // count changes the bytes it gets.
    std::mt19937 random(20261224);
    const fill_style styles[] = {fill_style::every_byte, fill_style::no_zero_byte, fill_style::texts};
    for (unsigned int code = first_encoded; code <= last_encoded; ++code) {
        for (int count = -1; count <= 4; ++count) {
            // Twelve rounds pair each of the three styles with each of the four misalignments
            // exactly once, since 3 and 4 share no factor. Round 7, for example, takes style 1
            // (no_zero_byte) at misalignment 3. Another number of rounds would leave the pairs
            // uneven.
            for (int round = 0; round < 12; ++round) {
                const fill_style style = styles[round % 3];
                const size_t records = records_for(count);
                record_block block(record_size(code) * records, static_cast<size_t>(round % 4));
                for (size_t i = 0; i < records; ++i)
                    fill_record(block.data() + i * record_size(code), code, style, random);
                EXPECT_EQ(text_mismatch(code, block.data(), count, block.size()), "")
                    << "code " << code << " count " << count << " round " << round;
            }
        }
    }
}

// Records decoded from `texts`, record i from text (first + i) % texts over
// a record first filled with a byte of its own, so that fields the message
// does not reach hold texts without a zero.
void check_decoded_records(const std::vector<std::string> &texts, const std::string &what)
{
    // One fill for each of the four records in a block; the loops below rely on there being four.
    const unsigned char fills[] = {0, 0xA5, 'x', 0xFF};
    for (unsigned int code = first_encoded; code <= last_encoded; ++code) {
        const size_t size = record_size(code);
        // Each text takes a turn as the first record, and the index wraps round. With three texts
        // and first = 2, the four records come from texts 2, 0, 1 and 2.
        for (size_t first = 0; first < texts.size(); ++first) {
            record_block block(size * 4, 0);
            for (size_t i = 0; i < 4; ++i) {
                // The decoder's status is dropped on purpose. Each text is tried with each code,
                // so many a message may not suit the record, and whatever bytes are left there
                // still have to encode alike on both paths.
                std::memset(block.data() + i * size, fills[i], size);
                (void)cjson_parse_and_fetch(texts[(first + i) % texts.size()].c_str(), code, block.data() + i * size);
            }
            for (int count = 0; count <= 4; ++count)
                EXPECT_EQ(text_mismatch(code, block.data(), count, block.size()), "")
                    << what << " from text " << first << ", code " << code << " count " << count;
        }
    }
}

TEST(text_encode_differential, records_decoded_from_the_sample_messages)
{
    std::vector<std::string> texts;
    // The directory is listed in no specified order, so the text number in a failure message may
    // mean another file on another machine.
    for (const auto &entry : std::filesystem::directory_iterator(DJSON_EXAMPLES_DIR "/messages")) {
        std::string text;
        if (entry.path().extension() == ".json" && read_file(entry.path().string(), text))
            texts.push_back(text);
    }
    // Without texts the loops of check_decoded_records would run zero times and the test would
    // pass having compared nothing.
    ASSERT_FALSE(texts.empty());
    check_decoded_records(texts, "sample messages");
}

TEST(text_encode_differential, records_decoded_from_the_corpus)
{
    std::string where;
    const std::vector<corpus_file> files = corpus_files(where);
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite corpus not found at " << where << " (set DJSON_CORPUS_DIR)";
    std::vector<std::string> texts;
    for (const corpus_file &file : files) {
        // The tree only answers whether the file parses; files that do not are left out.
        // cJSON_Delete accepts the null pointer of a failed parse.
        cJSON *parsed = cJSON_Parse(file.text.c_str());
        if (parsed != nullptr)
            texts.push_back(file.text);
        cJSON_Delete(parsed);
    }
    check_decoded_records(texts, "corpus");
}

// The committed record images the golden tests encode.
TEST(text_encode_differential, golden_record_images)
{
    for (unsigned int code = first_encoded; code <= last_encoded; ++code) {
        // The enumerator's name only labels failures; the image file is found by its number.
        const std::string stem = djson::codec::find_code(code)->enumerator;
        std::string image;
        for (const auto &entry : std::filesystem::directory_iterator(DJSON_GOLDEN_DIR)) {
            const std::string name = entry.path().filename().string();
            // The extension is tested first, so that std::stoul sees only the names of images. It
            // throws on a name that does not begin with a number; "05_devicelist_updated.bin"
            // gives 5.
            if (entry.path().extension() == ".bin" && std::stoul(name.substr(0, 2)) == code) {
                ASSERT_TRUE(read_file(entry.path().string(), image)) << name;
            }
        }
        // Also catches a code without an image, because the string is declared anew for each code
        // and is then still empty.
        ASSERT_GE(image.size(), record_size(code)) << stem;
        // Four copies of the image's first record, one byte off alignment. The bytes are used as
        // stored, with no swap on a big-endian target: both paths read the same memory, so their
        // texts must agree whatever the integers come to.
        record_block block(record_size(code) * 4, 1);
        for (size_t i = 0; i < 4; ++i)
            std::memcpy(block.data() + i * record_size(code), image.data(), record_size(code));
        for (int count = 0; count <= 4; ++count)
            EXPECT_EQ(text_mismatch(code, block.data(), count, block.size()), "") << stem << " count " << count;
    }
}

// Exact texts where a difference would hide behind the differential test
// if both paths changed together.
TEST(text_encode_escapes, bytes_below_0x20_quotes_and_invalid_utf8)
{
    satellite_remove_info rec;
    // Fourteen characters are given, so the last four of the array are zero and the text ends
    // after the slash.
    const char mac[18] = {'"', '\\', '\b', '\f', '\n', '\r', '\t', '\x0b', '\x01', '\x1f', '\x7f', '\xff', '\xc3', '/'};
    std::memcpy(rec.mac, mac, sizeof rec.mac);
    char buffer[128];
    size_t length = 0;
    ASSERT_EQ(cjson_encode_text(CJSON_SATELLITEINFO, &rec, 1, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(std::string(buffer, length), "{\"mac\":\"\\\"\\\\\\b\\f\\n\\r\\t\\u000b\\u0001\\u001f\x7f\xff\xc3/\"}");
}

TEST(text_encode_integers, print_as_cjson_prints_them)
{
    subscription_changed rec{};
    std::memcpy(rec.status, "on", 3);
    // INT32_MIN has no positive counterpart in 32 bits, so digits made by negating the value would
    // overflow. 1000000 would show a switch to exponent notation.
    const std::pair<int32_t, const char *> cases[] = {
        {0, "0"}, {-1, "-1"}, {7, "7"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}, {1000000, "1000000"}};
    for (const auto &[value, digits] : cases) {
        rec.expiry_time = value;
        char buffer[64];
        size_t length = 0;
        ASSERT_EQ(cjson_encode_text(CJSON_SUBSCRIPTION_CHANGED, &rec, 1, buffer, sizeof buffer, &length), 0);
        EXPECT_EQ(std::string(buffer, length), std::string("{\"status\":\"on\",\"expiry\":") + digits + "}");
    }
}

TEST(text_encode_buffer, size_zero_with_null_buffer_measures_and_length_plus_one_fits)
{
    version_info rec{};
    std::memcpy(rec.version, "1.2", 4);
    std::memcpy(rec.patch_level, "p7", 3);
    // This text has 36 characters, so the calls below try sizes 0, 36 and 37, and only the last
    // leaves room for the terminating zero.
    const std::string text = R"({"version":"1.2","patch_level":"p7"})";
    size_t length = 0;
    EXPECT_EQ(cjson_encode_text(CJSON_VERSIONINFO, &rec, 1, nullptr, 0, &length), DJSON_TOO_SMALL);
    EXPECT_EQ(length, text.size());
    std::vector<char> buffer(length + 1, 'q');
    // `length` is both the size and the output. The size is passed by value, so what the call
    // stores cannot alter it. The next call with length + 1 also needs this one to report the full
    // 36 again.
    EXPECT_EQ(cjson_encode_text(CJSON_VERSIONINFO, &rec, 1, buffer.data(), length, &length), DJSON_TOO_SMALL);
    // Unlike snprintf, a buffer that is too small gets no truncated text: all 37 bytes, the one
    // beyond the given size included, must keep their fill.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(length + 1, 'q'));
    EXPECT_EQ(cjson_encode_text(CJSON_VERSIONINFO, &rec, 1, buffer.data(), length + 1, &length), 0);
    EXPECT_STREQ(buffer.data(), text.c_str());
}

TEST(text_encode_form, counts_below_one_and_lists)
{
    device_list_updated recs[2] = {};
    std::memcpy(recs[0].device_id, "a", 2);
    std::memcpy(recs[1].device_id, "b", 2);
    satellite_remove_info sat{};
    std::memcpy(sat.mac, "m", 2);
    // The two codes differ below a count of one: code 5 gives an empty object, code 10 still
    // encodes its record. INT_MIN is there for arithmetic on the count that would overflow.
    struct form_case {
        unsigned int code;
        const void *records;
        int count;
        const char *text;
    } cases[] = {
        {CJSON_DEVICELIST_UPDATED, recs, 0, "{}"},
        {CJSON_DEVICELIST_UPDATED, recs, INT_MIN, "{}"},
        {CJSON_DEVICELIST_UPDATED, recs, 2, R"([{"deviceid":"a","status":""},{"deviceid":"b","status":""}])"},
        {CJSON_SATELLITEINFO, &sat, 0, R"({"mac":"m"})"},
        {CJSON_SATELLITEINFO, &sat, -5, R"({"mac":"m"})"},
    };
    for (const form_case &c : cases) {
        char buffer[128];
        size_t length = 0;
        ASSERT_EQ(cjson_encode_text(c.code, c.records, c.count, buffer, sizeof buffer, &length), 0) << c.text;
        EXPECT_EQ(std::string(buffer, length), c.text);
    }
}

TEST(text_encode_refusal, bad_arguments_give_minus_2_touch_nothing_and_print_nothing)
{
    device_info rec{};
    // `buffer` and `length` say whether the call gets a real pointer or NULL. Codes 11 and 16 can
    // be decoded but not encoded, and 0 and 17 lie just outside the enum's structure codes. The
    // last case shows that the measuring form, NULL with size 0, does not excuse a bad code.
    struct refusal_case {
        const char *name;
        unsigned int code;
        const void *record;
        bool buffer;
        size_t size;
        bool length;
    } cases[] = {
        {"code 0", 0, &rec, true, 64, true},
        {"code 11", CJSON_MULTI_DEVICELIST, &rec, true, 64, true},
        {"code 16", CJSON_MULTI_MAC_ONE_UUID, &rec, true, 64, true},
        {"code 17", CJSON_LAST_TAG, &rec, true, 64, true},
        {"largest code", UINT_MAX, &rec, true, 64, true},
        {"NULL record", CJSON_DEVICEINFO, nullptr, true, 64, true},
        {"NULL length", CJSON_DEVICEINFO, &rec, true, 64, false},
        {"NULL buffer with a size", CJSON_DEVICEINFO, &rec, false, 64, true},
        {"bad code and NULL record, size 0", 99, nullptr, false, 0, true},
    };
    for (const refusal_case &c : cases) {
        char buffer[64];
        std::memset(buffer, 'q', sizeof buffer);
        // A value no refusal would store by chance: the check below wants 0, so the call has to
        // write the length even when it refuses.
        size_t length = 777;
        stdout_capture out;
        EXPECT_EQ(
            cjson_encode_text(c.code, c.record, 1, c.buffer ? buffer : nullptr, c.size, c.length ? &length : nullptr),
            DJSON_ENCODE_BAD_ARGUMENT)
            << c.name;
        EXPECT_EQ(out.text(), "") << c.name;
        if (c.length) {
            EXPECT_EQ(length, 0u) << c.name;
        }
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'q')) << c.name;
    }
}

TEST(text_encode_quiet, prints_nothing_when_it_succeeds_or_is_too_small)
{
    device_discovery recs[3] = {};
    char buffer[1024];
    size_t length = 0;
    stdout_capture out;
    EXPECT_EQ(cjson_encode_text(CJSON_DEVICE_DISCOVERY, recs, 1, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(cjson_encode_text(CJSON_DEVICE_DISCOVERY, recs, 3, nullptr, 0, &length), DJSON_TOO_SMALL);
    EXPECT_EQ(out.text(), "");
}

// With every cJSON allocation failing, the text is the same as with memory
// and cJSON was asked for no memory at all.
TEST(text_encode_alloc_failure, gives_the_same_text_and_asks_cjson_for_no_memory)
{
    std::mt19937 random(7);
    for (unsigned int code = first_encoded; code <= last_encoded; ++code) {
        for (int count = 0; count <= 4; ++count) {
            record_block block(record_size(code) * records_for(count), 0);
            for (size_t i = 0; i < records_for(count); ++i)
                fill_record(block.data() + i * record_size(code), code, fill_style::texts, random);
            // The expected text must be made before the hooks go in, because the tree path needs
            // cJSON's memory. The hooks leave with `alloc` at the end of each pass, so the next
            // pass can build its tree again.
            const std::string expected = tree_path_text(code, block.data(), count);
            // One buffer fits the text and its zero exactly, the other has plenty to spare, so a
            // shortcut taken only when there is room must still give the same text.
            std::vector<char> small(expected.size() + 1);
            std::vector<char> large(64 * 1024);
            size_t measured = 0;
            size_t exact = 0;
            size_t roomy = 0;
            failing_alloc alloc;
            alloc.fail_at(1, true);
            const int measure_status = cjson_encode_text(code, block.data(), count, nullptr, 0, &measured);
            const int exact_status = cjson_encode_text(code, block.data(), count, small.data(), small.size(), &exact);
            const int roomy_status = cjson_encode_text(code, block.data(), count, large.data(), large.size(), &roomy);
            // Refused attempts are counted too, so zero means that cJSON was not asked at all, not
            // merely that the encoder coped with the failure.
            EXPECT_EQ(alloc.allocations(), 0u) << "code " << code << " count " << count;
            EXPECT_EQ(measure_status, DJSON_TOO_SMALL);
            EXPECT_EQ(exact_status, 0);
            EXPECT_EQ(roomy_status, 0);
            EXPECT_EQ(measured, expected.size());
            EXPECT_EQ(std::string(small.data(), exact), expected);
            EXPECT_EQ(std::string(large.data(), roomy), expected);
        }
    }
}

} // namespace
