// SPDX-License-Identifier: MIT
// A list of more elements than an int holds: the count stays INT_MAX and
// `each` sees the indexes 0 to INT_MAX - 1, never a negative one.
//
// The text, "[ 0,0,...,0]" with INT_MAX + 3 elements, is over 4 GiB, so it
// is not held in memory: a few chunks of shared memory are mapped again and
// again side by side, and the whole text costs about 130 MiB. It needs a
// 64-bit address space, and a build without sanitizers (which would take
// far too long over it).
#include <djson/cjsonapi.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace
{

// A multiple of every page size; two bytes an element.
constexpr size_t chunk = size_t{1} << 26;
// "[ " then elements up to the end of the first chunk, then whole chunks of
// elements, then the last chunk's elements: (chunk / 2 - 1) + 63 * chunk / 2
// is INT_MAX exactly.
constexpr size_t middle_chunks = 63;
constexpr char last_elements[] = "0,0,0]";
constexpr size_t last_count = 3;

// A memfd of one chunk that starts with `prefix` and repeats "0," after it.
int chunk_file(const std::string &prefix, size_t filled)
{
    const int fd = memfd_create("djson-huge-list", MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (ftruncate(fd, static_cast<off_t>(chunk)) != 0) {
        close(fd);
        return -1;
    }
    void *bytes = mmap(nullptr, chunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) {
        close(fd);
        return -1;
    }
    char *c = static_cast<char *>(bytes);
    std::memcpy(c, prefix.data(), prefix.size());
    for (size_t i = prefix.size(); i + 1 < filled; i += 2) {
        c[i] = '0';
        c[i + 1] = ',';
    }
    munmap(bytes, chunk);
    return fd;
}

// The whole text, read-only, as one run of bytes.
class huge_list
{
  public:
    huge_list()
    {
        const int first = chunk_file("[ ", chunk);
        const int middle = chunk_file("", chunk);
        const int last = chunk_file(last_elements, 0);
        const size_t chunks = middle_chunks + 2;
        void *region = first < 0 || middle < 0 || last < 0 ? MAP_FAILED
                                                           : mmap(nullptr, chunks * chunk, PROT_NONE,
                                                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (region != MAP_FAILED) {
            region_ = static_cast<char *>(region);
            bool mapped = true;
            for (size_t i = 0; i < chunks && mapped; ++i) {
                const int fd = i == 0 ? first : i == chunks - 1 ? last : middle;
                mapped = mmap(region_ + i * chunk, chunk, PROT_READ, MAP_SHARED | MAP_FIXED, fd, 0) != MAP_FAILED;
            }
            if (mapped)
                length_ = (chunks - 1) * chunk + std::strlen(last_elements);
        }
        for (int fd : {first, middle, last})
            if (fd >= 0)
                close(fd);
    }
    ~huge_list()
    {
        if (region_ != nullptr)
            munmap(region_, (middle_chunks + 2) * chunk);
    }
    huge_list(const huge_list &) = delete;
    huge_list &operator=(const huge_list &) = delete;

    const char *text() const { return region_; }
    size_t length() const { return length_; } // 0 when it could not be mapped

  private:
    char *region_ = nullptr;
    size_t length_ = 0;
};

// What `each` saw.
struct seen {
    size_t calls = 0;
    int lowest = INT_MAX;
    int highest = INT_MIN;
};

bool note(void *, int index, void *user)
{
    seen &s = *static_cast<seen *>(user);
    ++s.calls;
    s.lowest = index < s.lowest ? index : s.lowest;
    s.highest = index > s.highest ? index : s.highest;
    return true;
}

// Elements past INT_MAX: the count saturates (it would wrap negative as an
// int) and `each` is handed only the first INT_MAX. The array entry points
// return the same count (the decoder's one result).
TEST(decode_huge_list, counts_at_most_int_max_and_hands_no_negative_index)
{
    if (sizeof(size_t) < 8)
        GTEST_SKIP() << "a text of over 4 GiB does not fit a 32-bit address space";
#if defined(DJSON_TEST_SANITIZED)
    GTEST_SKIP() << "walking over 4 GiB twice takes too long under the sanitizers";
#endif
    const huge_list list;
    if (list.length() == 0)
        GTEST_SKIP() << "cannot map the text (memfd_create or mmap failed)";
    ASSERT_EQ((chunk / 2 - 1) + middle_chunks * (chunk / 2), size_t{INT_MAX});
    const size_t elements = size_t{INT_MAX} + last_count;

    device_list_updated record;
    seen all;
    size_t stop = 0;
    EXPECT_EQ(cjson_parse_and_fetch_each(list.text(), list.length(), CJSON_MULTI_DEVICELIST, &record, note, &all,
                                         &stop),
              INT_MAX)
        << elements << " elements";
    EXPECT_EQ(stop, list.length());
    EXPECT_EQ(all.calls, size_t{INT_MAX});
    EXPECT_EQ(all.lowest, 0);
    EXPECT_EQ(all.highest, INT_MAX - 1);
}

} // namespace
