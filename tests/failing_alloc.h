// SPDX-License-Identifier: MIT
// cJSON allocation hooks for one test: every block cJSON allocates through
// them is counted while it lives, and one chosen allocation (or it and all
// after it) fails, to reach the out-of-memory paths.
//
//   failing_alloc alloc;            // installs the hooks
//   ... build what the call needs ...
//   alloc.fail_at(k);               // the k-th allocation from here fails
//   call();
//   alloc.disarm();
//   ... release everything ...
//   EXPECT_EQ(alloc.live(), 0);     // nothing cJSON allocated is left
//
// The hooks stay installed until the object goes out of scope, which
// restores cJSON's defaults (cJSON_InitHooks(NULL)). Make and release every
// tree and printed text within that lifetime, and release texts with
// cJSON_free: a block allocated before the hooks went in, or freed around
// them, makes live() meaningless. Only cJSON's allocations are seen, not
// the caller's own malloc calls. One object at a time per process.
#pragma once

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdlib>

namespace djson_test
{

class failing_alloc
{
  public:
    failing_alloc()
    {
        state() = counters{};
        cJSON_Hooks hooks{allocate, release};
        cJSON_InitHooks(&hooks);
    }
    ~failing_alloc() { cJSON_InitHooks(nullptr); }
    failing_alloc(const failing_alloc &) = delete;
    failing_alloc &operator=(const failing_alloc &) = delete;

    // Makes the k-th allocation from now fail (1: the next one), and with
    // `and_later` every one after it as well; the others succeed. k = 0
    // fails nothing and only restarts the count of allocations().
    void fail_at(size_t k, bool and_later = false)
    {
        state().attempts = 0;
        state().fail_at = k;
        state().and_later = and_later;
        state().failed = false;
    }
    // Lets every allocation succeed again; allocations() keeps counting.
    void disarm() { state().fail_at = 0; }

    // Allocation attempts since the last fail_at (or since installation),
    // the failed ones included.
    size_t allocations() const { return state().attempts; }
    // Whether an allocation has been refused since the last fail_at.
    bool failed() const { return state().failed; }
    // Blocks allocated through the hooks and not yet released.
    long live() const { return state().live; }

    // Allocations a call makes when none fails.
    template <typename Call> size_t count(Call call)
    {
        fail_at(0);
        call();
        return allocations();
    }

  private:
    struct counters {
        long live = 0;
        size_t attempts = 0;
        size_t fail_at = 0;
        bool and_later = false;
        bool failed = false;
    };
    static counters &state()
    {
        static counters shared;
        return shared;
    }
    static void *allocate(size_t size)
    {
        counters &c = state();
        ++c.attempts;
        if (c.fail_at != 0 && (c.attempts == c.fail_at || (c.and_later && c.attempts > c.fail_at))) {
            c.failed = true;
            return nullptr;
        }
        void *block = std::malloc(size);
        if (block != nullptr)
            ++c.live;
        return block;
    }
    static void release(void *block)
    {
        if (block == nullptr)
            return;
        --state().live;
        std::free(block);
    }
};

} // namespace djson_test
