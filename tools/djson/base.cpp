// SPDX-License-Identifier: MIT
// The tool's text type, its numbers as text, and the end of a failed run.
#include "base.h"

#include <cstdio>

namespace djson_tool
{

// Ends failed runs and implements the parts of str that are not inline. Failed allocations pass
// from allocate_or_fail or reallocate_or_fail to out_of_memory, which adds the input name held in
// the shared context and calls fail, so callers get no null to test. The joins and to_string
// return str values, whose heap storage comes from grow_for.
void remove_temporary_file(); // io.cpp

namespace
{

// The input out_of_memory names: a copy, since the text it came from may
// be what could not grow.
struct memory_context {
    char name[4096];
    bool set;
};
memory_context context;

} // namespace

void fail(int status, const char *message)
{
    std::fflush(stdout);
    remove_temporary_file();
    std::fprintf(stderr, "djson: %s\n", message);
    std::exit(status);
}

void out_of_memory()
{
    // On the stack, so reporting needs no str that would have to grow; the 32 extra bytes hold the
    // suffix and the zero.
    char message[sizeof context.name + 32];
    if (context.set)
        std::snprintf(message, sizeof message, "%s: out of memory", context.name);
    else
        std::snprintf(message, sizeof message, "out of memory");
    fail(1, message);
}

void set_memory_context(const char *input)
{
    context.set = input != nullptr;
    // A name over 4095 bytes is cut short, still zero-terminated.
    if (input != nullptr)
        std::snprintf(context.name, sizeof context.name, "%s", input);
}

void *allocate_or_fail(size_t size)
{
    // malloc(0) may return null, which would pass for a failure.
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr)
        out_of_memory();
    return block;
}

void *reallocate_or_fail(void *block, size_t size)
{
    void *grown = std::realloc(block, size == 0 ? 1 : size);
    if (grown == nullptr)
        out_of_memory();
    return grown;
}

void str::grow_for(size_t more, const char *&text)
{
    // Keeps size_ + more within a quarter of the size_t range, so the doubling below cannot wrap.
    if (more > static_cast<size_t>(-1) / 4 - size_)
        out_of_memory();
    // Text appended to itself would dangle once realloc moves the block, so its offset is kept and
    // the pointer rebased at the end.
    const bool within = text != nullptr && text >= data_ && text <= data_ + size_;
    const size_t offset = within ? static_cast<size_t>(text - data_) : 0;
    size_t grown = capacity_ * 2 + 1;
    // With capacity 15, size 10 and 30 more bytes: 31 is below 40, so 63, and 64 bytes are
    // allocated.
    while (grown < size_ + more)
        grown = grown * 2 + 1;
    char *fresh;
    // The inline buffer is part of the object and cannot go to realloc.
    if (data_ == small_) {
        fresh = static_cast<char *>(allocate_or_fail(grown + 1));
        std::memcpy(fresh, small_, size_ + 1);
    } else {
        fresh = static_cast<char *>(reallocate_or_fail(data_, grown + 1));
    }
    data_ = fresh;
    capacity_ = grown;
    if (within)
        text = data_ + offset;
}

size_t str::find(char c, size_t from) const
{
    for (size_t i = from; i < size_; ++i)
        if (data_[i] == c)
            return i;
    return npos;
}

size_t str::find(const char *text, size_t from) const
{
    const size_t length = std::strlen(text);
    // An empty text matches at `from` when that is within size_.
    for (size_t i = from; i + length <= size_; ++i)
        if (std::memcmp(data_ + i, text, length) == 0)
            return i;
    return npos;
}

size_t str::rfind(char c) const
{
    for (size_t i = size_; i-- > 0;)
        if (data_[i] == c)
            return i;
    return npos;
}

str str::substr(size_t from, size_t count) const
{
    if (from > size_)
        from = size_;
    if (count > size_ - from)
        count = size_ - from;
    return str(c_str() + from, count);
}

str operator+(const str &a, const str &b)
{
    str joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    return joined;
}

str operator+(const str &a, const char *b)
{
    str joined(a);
    joined.append(b);
    return joined;
}

str operator+(const char *a, const str &b)
{
    str joined(a);
    joined.append(b);
    return joined;
}

str operator+(const str &a, char b)
{
    str joined(a);
    joined.push_back(b);
    return joined;
}

str operator+(const str &a, std::string_view b)
{
    str joined(a);
    joined.append(b);
    return joined;
}

str to_string(unsigned long long number)
{
    char digits[24];
    char *at = digits + sizeof digits;
    // Digits fill the buffer from its end; testing last makes 0 give "0".
    do {
        *--at = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    return str(at, static_cast<size_t>(digits + sizeof digits - at));
}

str to_string(long long number)
{
    if (number >= 0)
        return to_string(static_cast<unsigned long long>(number));
    // Negated as unsigned, since the lowest long long has no positive counterpart.
    return "-" + to_string(0ull - static_cast<unsigned long long>(number));
}

} // namespace djson_tool
