// SPDX-License-Identifier: MIT
// The tool's own text and array types and its one way to end a run on an
// error, so that it needs no C++ run-time library: memory comes from malloc,
// and a failure to get it ends the run as out of memory, naming the input.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace djson_tool
{

// Ends the run: flushes standard output, removes the temporary file of the
// output being written, prints "djson: <message>" on standard error and
// exits with `status`.
[[noreturn]] void fail(int status, const char *message);

// Ends the run with exit status 1: "djson: <input>: out of memory", the
// input being the one set_memory_context named last (none: no name).
[[noreturn]] void out_of_memory();

// The input that out_of_memory names from now on (null: none). Copied.
void set_memory_context(const char *input);

// malloc, realloc that end the run as out of memory instead of failing.
void *allocate_or_fail(size_t size);
void *reallocate_or_fail(void *block, size_t size);

// A text of bytes, zero-terminated: the part of std::string that the tool
// uses. Up to 15 bytes are held in the object itself, as std::string holds
// them, so that the many short texts (keys, names, lines of a record) take
// no malloc; longer ones are on the heap.
class str
{
  public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    str() = default;
    str(const char *text) { append(text, std::strlen(text)); }
    str(const char *text, size_t length) { append(text, length); }
    str(size_t count, char c) { resize(count, c); }
    str(std::string_view text) { append(text.data(), text.size()); }
    str(const str &other) { append(other.data_, other.size_); }
    str(str &&other) noexcept { take(other); }
    ~str()
    {
        if (data_ != small_)
            std::free(data_);
    }
    str &operator=(const str &other)
    {
        if (this != &other)
            assign(other.data_, other.size_);
        return *this;
    }
    str &operator=(str &&other) noexcept
    {
        if (this != &other) {
            if (data_ != small_)
                std::free(data_);
            take(other);
        }
        return *this;
    }
    str &operator=(const char *text) { return assign(text, std::strlen(text)); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const char *c_str() const { return data_; }
    char *data() { return data_; }
    const char *data() const { return data_; }
    char &operator[](size_t i) { return data_[i]; }
    char operator[](size_t i) const { return data_[i]; }
    char back() const { return data_[size_ - 1]; }
    char front() const { return data_[0]; }
    const char *begin() const { return data_; }
    const char *end() const { return data_ + size_; }
    operator std::string_view() const { return std::string_view(data_, size_); }

    str &assign(const char *text, size_t length)
    {
        if (text >= data_ && text <= data_ + size_) { // a part of itself
            std::memmove(data_, text, length);
            size_ = length;
            data_[size_] = '\0';
            return *this;
        }
        clear();
        return append(text, length);
    }
    str &assign(const char *text) { return assign(text, std::strlen(text)); }
    str &append(const char *text, size_t length)
    {
        if (length > capacity_ - size_)
            grow_for(length, text);
        std::memcpy(data_ + size_, text, length);
        size_ += length;
        data_[size_] = '\0';
        return *this;
    }
    str &append(const char *text) { return append(text, std::strlen(text)); }
    str &append(const str &text) { return append(text.data_, text.size_); }
    str &append(std::string_view text) { return append(text.data(), text.size()); }
    str &append(size_t count, char c)
    {
        if (count > capacity_ - size_)
            grow_for(count, nullptr);
        std::memset(data_ + size_, c, count);
        size_ += count;
        data_[size_] = '\0';
        return *this;
    }
    str &operator+=(std::string_view text) { return append(text); }
    str &operator+=(const str &text) { return append(text); }
    str &operator+=(const char *text) { return append(text); }
    str &operator+=(char c)
    {
        push_back(c);
        return *this;
    }
    void push_back(char c)
    {
        if (size_ == capacity_)
            grow_for(1, nullptr);
        data_[size_++] = c;
        data_[size_] = '\0';
    }
    void pop_back() { data_[--size_] = '\0'; }
    void clear()
    {
        size_ = 0;
        data_[0] = '\0';
    }
    void resize(size_t count, char c = '\0')
    {
        if (count > size_)
            append(count - size_, c);
        size_ = count;
        data_[size_] = '\0';
    }
    void reserve(size_t capacity)
    {
        if (capacity > capacity_)
            grow_for(capacity - size_, nullptr);
    }
    void swap(str &other) noexcept
    {
        str kept(static_cast<str &&>(other));
        other = static_cast<str &&>(*this);
        *this = static_cast<str &&>(kept);
    }

    size_t find(char c, size_t from = 0) const;
    size_t find(const char *text, size_t from = 0) const;
    size_t rfind(char c) const;
    str substr(size_t from, size_t count = npos) const;
    bool starts_with(const char *prefix) const { return std::strncmp(data_, prefix, std::strlen(prefix)) == 0; }

    friend bool operator==(const str &a, const str &b)
    {
        return a.size_ == b.size_ && std::memcmp(a.data_, b.data_, a.size_) == 0;
    }
    friend bool operator==(const str &a, const char *b)
    {
        return std::strlen(b) == a.size_ && std::memcmp(a.data_, b, a.size_) == 0;
    }
    friend bool operator!=(const str &a, const str &b) { return !(a == b); }
    friend bool operator!=(const str &a, const char *b) { return !(a == b); }

  private:
    static constexpr size_t small_capacity = 15;
    // Room for `more` bytes beyond size_, doubling; `text`, when it lies
    // within this text, is what is about to be appended (kept readable).
    void grow_for(size_t more, const char *&text);
    void grow_for(size_t more, std::nullptr_t)
    {
        const char *none = nullptr;
        grow_for(more, none);
    }
    // The bytes of `other`, which is left empty.
    void take(str &other) noexcept
    {
        if (other.data_ == other.small_) {
            data_ = small_;
            std::memcpy(small_, other.small_, other.size_ + 1);
        } else {
            data_ = other.data_;
        }
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = other.small_;
        other.size_ = 0;
        other.capacity_ = small_capacity;
        other.small_[0] = '\0';
    }

    char *data_ = small_; // size_ bytes and a zero
    size_t size_ = 0;
    size_t capacity_ = small_capacity; // bytes of data_ before its zero
    char small_[small_capacity + 1] = {};
};

str operator+(const str &a, const str &b);
str operator+(const str &a, const char *b);
str operator+(const char *a, const str &b);
str operator+(const str &a, char b);
str operator+(const str &a, std::string_view b);

// The decimal digits of `number`.
str to_string(unsigned long long number);
str to_string(long long number);
inline str to_string(unsigned long number)
{
    return to_string(static_cast<unsigned long long>(number));
}
inline str to_string(unsigned int number)
{
    return to_string(static_cast<unsigned long long>(number));
}
inline str to_string(long number)
{
    return to_string(static_cast<long long>(number));
}
inline str to_string(int number)
{
    return to_string(static_cast<long long>(number));
}

[[noreturn]] inline void fail(int status, const str &message)
{
    fail(status, message.c_str());
}

// A view of bytes that another object holds. Only its members that cannot
// throw are used (no substr, at or copy), so that it needs no run-time
// library; the link would fail otherwise.
using view = std::string_view;

// Whether the bytes of `text` from `at` on begin with `prefix`.
inline bool has_at(view text, size_t at, const char *prefix)
{
    const size_t length = std::strlen(prefix);
    return at <= text.size() && text.size() - at >= length && std::memcmp(text.data() + at, prefix, length) == 0;
}

// An array of T on the heap: the part of std::vector that the tool uses.
template <typename T> class vec
{
  public:
    vec() = default;
    vec(std::initializer_list<T> items)
    {
        for (const T &item : items)
            push_back(item);
    }
    template <typename It> vec(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }
    explicit vec(size_t count) { resize(count); }
    vec(const vec &other) : vec(other.begin(), other.end()) {}
    vec(vec &&other) noexcept { swap(other); }
    ~vec()
    {
        clear();
        std::free(data_);
    }
    vec &operator=(const vec &other)
    {
        if (this != &other) {
            clear();
            for (const T &item : other)
                push_back(item);
        }
        return *this;
    }
    vec &operator=(vec &&other) noexcept
    {
        swap(other);
        return *this;
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T *data() { return data_; }
    const T *data() const { return data_; }
    T &operator[](size_t i) { return data_[i]; }
    const T &operator[](size_t i) const { return data_[i]; }
    T *begin() { return data_; }
    T *end() { return data_ + size_; }
    const T *begin() const { return data_; }
    const T *end() const { return data_ + size_; }
    T &back() { return data_[size_ - 1]; }
    const T &back() const { return data_[size_ - 1]; }

    // Room for `capacity` items; false when memory ran out (nothing changed).
    [[nodiscard]] bool try_reserve(size_t capacity)
    {
        if (capacity <= capacity_)
            return true;
        if (capacity > static_cast<size_t>(-1) / sizeof(T))
            return false;
        T *fresh;
        if constexpr (std::is_trivially_copyable_v<T>) {
            fresh = static_cast<T *>(std::realloc(data_, capacity * sizeof(T)));
            if (fresh == nullptr)
                return false;
        } else {
            fresh = static_cast<T *>(std::malloc(capacity * sizeof(T)));
            if (fresh == nullptr)
                return false;
            for (size_t i = 0; i < size_; ++i) {
                new (fresh + i) T(std::move(data_[i]));
                data_[i].~T();
            }
            std::free(data_);
        }
        data_ = fresh;
        capacity_ = capacity;
        return true;
    }
    void reserve(size_t capacity)
    {
        if (!try_reserve(capacity))
            out_of_memory();
    }
    void push_back(const T &item)
    {
        grow();
        new (data_ + size_) T(item);
        ++size_;
    }
    void push_back(T &&item)
    {
        grow();
        new (data_ + size_) T(std::move(item));
        ++size_;
    }
    void pop_back() { data_[--size_].~T(); }
    // resize(count), false when memory ran out (nothing changed).
    [[nodiscard]] bool try_resize(size_t count)
    {
        if (!try_reserve(count))
            return false;
        resize(count);
        return true;
    }
    void resize(size_t count)
    {
        reserve(count);
        while (size_ > count)
            pop_back();
        if constexpr (std::is_trivially_default_constructible_v<T>) {
            if (count > size_)
                std::memset(static_cast<void *>(data_ + size_), 0, (count - size_) * sizeof(T));
            size_ = count;
        } else {
            for (; size_ < count; ++size_)
                new (data_ + size_) T();
        }
    }
    void clear()
    {
        while (size_ > 0)
            pop_back();
    }
    // Removes item `at`, the ones after it moving up.
    void erase_at(size_t at)
    {
        for (size_t i = at; i + 1 < size_; ++i)
            data_[i] = std::move(data_[i + 1]);
        pop_back();
    }
    void swap(vec &other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

  private:
    // Room for one more, doubling, so that appends copy a few times only.
    void grow()
    {
        if (size_ == capacity_)
            reserve(capacity_ == 0 ? 4 : capacity_ * 2);
    }
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace djson_tool
