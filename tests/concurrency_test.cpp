// SPDX-License-Identifier: MIT
// Calls on disjoint data run at the same time: many threads decode, encode,
// render and work on documents (iterating with cursors) at once, each into its own records and trees, and every result
// must equal the one computed alone. Built under ThreadSanitizer in CI.
#include <djson/cjsonapi.h>
#include <djson/json_parser.h>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "encode_support.h"
#include "test_support.h"

namespace
{

using namespace djson_test;

struct job {
    unsigned int decode_code;
    unsigned int encode_code; // 0: the kind has no encoder
    // Room for the whole list in one block: three elements of 134 bytes give 134 * 3, and image 0
    // then holds them all.
    size_t record_size;
    const char *message;
};

const job jobs[] = {
    {CJSON_ROUTER_INFORMATION, CJSON_ROUTER_INFORMATION, 176,
     R"({"name":"gw","model":"HG","feature_set_level":"x","interfaces":[{"name":"eth0","type":"wan"}]})"},
    {CJSON_DEVICE_DISCOVERY, CJSON_DEVICE_DISCOVERY, 230,
     R"({"ip":"10.0.0.1","mac":"aa","did":"d","display_name":"n","traffic_blocked":1})"},
    {CJSON_SUBSCRIPTION_CHANGED, CJSON_SUBSCRIPTION_CHANGED, 12, R"({"status":"active","expiry":-7})"},
    {CJSON_DEVICEINFO, CJSON_DEVICEINFO, 132, R"({"device_id":"d","name":"","traffic_blocked":2})"},
    {CJSON_DEVICE_LIST_ONDEMAND, CJSON_DEVICE_LIST_ONDEMAND, 568,
     R"({"did":"d","macs":[{"mac":"m0","ip":"i0"},{"mac":"m1","ip":"i1"}],"traffic_blocked":1})"},
    {CJSON_MULTI_DEVICE_ONLINE_STATUS, 0, 134 * 3,
     R"([{"mac":"a","is_online":1},{"mac":"b","hostname":"h"},{"mac":"c","ip":"1.2.3.4"}])"},
    {CJSON_MULTI_MAC_ONE_UUID, 0, 8942 * 2, R"([{"did":"a","macs":[{"mac":"m","ip":"i"},{},{}]},{"did":"b"}])"},
};

struct expected_result {
    int status;
    std::vector<uint8_t> image;
    std::string encoded;
    std::string document;
};

// Sums "v" of every element through the cursor and marks each element.
bool sum_and_mark(const void *cursor, int index, void *up)
{
    int v = 0;
    // The cursor stands for the element itself, hence the null path of length 0. The value joins
    // the sum only once it has been read and the element marked.
    if (!parsGetRootInt(cursor, "v", &v) || !parsSetInt(cursor, nullptr, 0, "seen", index))
        return false;
    *static_cast<int *>(up) += v;
    return true;
}

// A document of its own: parse, write along a path, iterate with cursors,
// print, destroy.
std::string work_on_document(int seed)
{
    // The seed is the last value in the list, so a seed of 7 gives the sum 1 + 2 + 7 = 10, and
    // documents of different jobs differ.
    const std::string text = R"({"list":[{"v":1},{"v":2},{"v":)" + std::to_string(seed) + "}]}";
    const void *doc = parsParseDoc(text.c_str());
    if (doc == nullptr)
        return "parse failed";
    const char *path[] = {"meta", "run"};
    int sum = 0;
    // The order matters: && runs the steps left to right, so sum is final before it is written,
    // and "meta" comes before "sum" in the printed text.
    const bool ok = parsSetInt(doc, path, 2, "seed", seed) &&
                    parsForEach(doc, nullptr, 0, "list", sum_and_mark, &sum) && parsSetInt(doc, nullptr, 0, "sum", sum);
    char *printed = static_cast<char *>(parsDoc2String(doc));
    // Copied into a string before the printed text is freed. A null result gives "failed", and
    // free accepts null.
    std::string out = ok && printed != nullptr ? printed : "failed";
    std::free(printed);
    parsDestroy(doc);
    return out;
}

expected_result run(const job &j)
{
    expected_result r;
    // Zero-filled, so bytes the decoder leaves alone are equal from run to run and the images can
    // be compared whole.
    record_buffer records(j.record_size, 1, 0);
    // The capacity is 3 for every job, even where record_size holds two records or one, so a row's
    // message must not list more elements than its record_size has room for.
    r.status = cjson_parse_and_fetch_n(j.message, j.decode_code, records.data(), 3);
    r.image = records.image(0);
    if (j.encode_code != 0)
        r.encoded = encode_text(j.encode_code, records.data(), 1);
    r.document = work_on_document(static_cast<int>(j.decode_code));
    return r;
}

TEST(concurrency, threads_working_on_their_own_records_and_documents_agree_with_a_lone_run)
{
    std::vector<expected_result> expected;
    for (const job &j : jobs) {
        expected.push_back(run(j));
        const std::string seed = std::to_string(j.decode_code);
        // Checked against a literal text, since comparing runs with each other would accept an
        // answer that is wrong every time.
        ASSERT_EQ(expected.back().document, R"({"list":[{"v":1,"seen":0},{"v":2,"seen":1},{"v":)" + seed +
                                                R"(,"seen":2}],"meta":{"run":{"seed":)" + seed + R"(}},"sum":)" +
                                                std::to_string(3 + j.decode_code) + "}");
    }

    // hardware_concurrency may return 0, and a small machine still gets 8 threads that compete.
    const unsigned threads = std::max(8u, std::thread::hardware_concurrency());
    constexpr int rounds = 200;
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Threads wait here until all have been started, so early ones do not finish their
            // rounds before later ones begin.
            while (!go.load())
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round) {
                // Neighbouring threads take different jobs in the same round, and each thread
                // passes through all seven: thread 3 in round 5 takes (3 + 5) % 7 = job 1.
                const size_t k = (t + static_cast<unsigned>(round)) % std::size(jobs);
                const expected_result got = run(jobs[k]);
                // The expected results are only read once the threads run, so they are shared
                // without a lock. Differences are counted here and asserted once after the join.
                if (got.status != expected[k].status || got.image != expected[k].image ||
                    got.encoded != expected[k].encoded || got.document != expected[k].document)
                    mismatches.fetch_add(1);
            }
        });
    }
    go.store(true);
    for (std::thread &thread : pool)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
