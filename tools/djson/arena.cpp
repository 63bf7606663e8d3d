// SPDX-License-Identifier: MIT
// cJSON's memory, one message at a time: every tree the library builds for
// a message (and every text printed from one) is released before the next
// message is read, so the tool hands cJSON blocks carved from a few large
// ones and takes them all back at once between messages, instead of one
// malloc and free per node, key and string. About a quarter of the work of
// decoding a stream went to the allocator before.
//
// Sanitizer builds keep cJSON on malloc, so that AddressSanitizer still
// sees every block the library uses.
#include "tool.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DJSON_TOOL_PLAIN_MALLOC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define DJSON_TOOL_PLAIN_MALLOC 1
#endif
#endif

namespace djson_tool
{

#ifdef DJSON_TOOL_PLAIN_MALLOC

void install_message_memory() {}
void recycle_message_memory() {}
memory_scope::memory_scope() {}
memory_scope::~memory_scope() {}

#else

namespace
{

constexpr size_t block_size = size_t{1} << 16;
constexpr size_t large_size = block_size / 4; // and above: a malloc of its own
constexpr size_t alignment = alignof(std::max_align_t);

// Blocks of block_size, reused in order for every message: their number
// follows the largest message seen, not the number of messages. Large
// allocations of the current message are freed when the next one starts.
struct arena {
    vec<unsigned char *> blocks;
    size_t current = 0; // block being carved
    size_t used = 0;    // bytes of it handed out
    vec<void *> large;

    void recycle()
    {
        current = 0;
        used = 0;
        for (void *p : large)
            std::free(p);
        large.clear();
    }
};
// Never destroyed: its blocks go back with the process, and a static
// object with a destructor would need the C++ run-time library to register
// it.
alignas(arena) unsigned char arena_storage[sizeof(arena)];
arena &memory = *new (arena_storage) arena();

// Called by cJSON, so it reports a failure as null, never by ending the run.
void *allocate(size_t size) noexcept
{
    if (size >= large_size) {
        if (!memory.large.try_reserve(2 * memory.large.size() + 1))
            return nullptr;
        void *p = std::malloc(size);
        if (p != nullptr)
            memory.large.push_back(p);
        return p;
    }
    size = (size + alignment - 1) & ~(alignment - 1);
    if (memory.current < memory.blocks.size() && block_size - memory.used < size) {
        ++memory.current;
        memory.used = 0;
    }
    if (memory.current == memory.blocks.size()) {
        if (!memory.blocks.try_reserve(2 * memory.blocks.size() + 1))
            return nullptr;
        auto *fresh = static_cast<unsigned char *>(std::malloc(block_size));
        if (fresh == nullptr)
            return nullptr;
        memory.blocks.push_back(fresh);
        memory.used = 0;
    }
    void *p = memory.blocks[memory.current] + memory.used;
    memory.used += size;
    return p;
}

// A large block goes back at once, small ones with their message: a long
// printed text grows by doubling, and each size it passed through would
// otherwise stay until the next message. The search is short, from the
// newest: only blocks of 16 KiB and more are on the list.
void release(void *block) noexcept
{
    for (size_t i = memory.large.size(); i-- > 0;) {
        if (memory.large[i] == block) {
            std::free(block);
            // In order, so that what follows the place a memory_scope
            // noted is still only its own.
            memory.large.erase_at(i);
            return;
        }
    }
}

} // namespace

void install_message_memory()
{
    cJSON_Hooks hooks{allocate, release};
    cJSON_InitHooks(&hooks);
}

void recycle_message_memory()
{
    memory.recycle();
}

memory_scope::memory_scope() : block_(memory.current), used_(memory.used), large_(memory.large.size()) {}

memory_scope::~memory_scope()
{
    for (size_t i = large_; i < memory.large.size(); ++i)
        std::free(memory.large[i]);
    if (memory.large.size() > large_)
        memory.large.resize(large_);
    memory.current = block_;
    memory.used = used_;
}

#endif

} // namespace djson_tool
