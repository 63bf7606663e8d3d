// SPDX-License-Identifier: MIT
// Fixtures shared by the test files: captured standard output, sentinel-
// filled record buffers with guard bytes, file reading.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace djson_test
{

// The one line the codec prints for a structure code it refuses.
inline std::string refused_line(unsigned int code)
{
    return "Illegal: Structure ID : " + std::to_string(static_cast<int>(code)) + " is passed to function\n";
}

// Redirects file descriptor 1 into a temporary file for its lifetime, so the
// library's printf/puts lines can be compared byte for byte.
class stdout_capture
{
  public:
    stdout_capture()
    {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(1);
        dup2(fileno(file_), 1);
    }
    ~stdout_capture()
    {
        restore();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    stdout_capture(const stdout_capture &) = delete;
    stdout_capture &operator=(const stdout_capture &) = delete;

    // Stops capturing and returns everything written meanwhile.
    std::string text()
    {
        restore();
        std::string out;
        std::rewind(file_);
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
            out.append(chunk, got);
        return out;
    }

  private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
    }
    std::FILE *file_ = nullptr;
    int saved_ = -1;
};

constexpr uint8_t sentinel = 0xA5;
constexpr size_t guard_size = 64;

// `count` records of `record_size` bytes filled with the sentinel, followed
// by guard bytes that no decode may touch.
class record_buffer
{
  public:
    record_buffer(size_t record_size, size_t count = 1, uint8_t fill = sentinel)
        : record_size_(record_size), count_(count), bytes_(record_size * count + guard_size, fill)
    {
        std::memset(bytes_.data() + record_size * count, guard_byte, guard_size);
    }
    void *data() { return bytes_.data(); }
    const uint8_t *record(size_t i) const { return bytes_.data() + i * record_size_; }
    uint8_t *record(size_t i) { return bytes_.data() + i * record_size_; }
    std::vector<uint8_t> image(size_t i) const { return std::vector<uint8_t>(record(i), record(i) + record_size_); }
    bool guard_intact() const
    {
        for (size_t i = 0; i < guard_size; ++i)
            if (bytes_[record_size_ * count_ + i] != guard_byte)
                return false;
        return true;
    }

    static constexpr uint8_t guard_byte = 0x5A;

  private:
    size_t record_size_;
    size_t count_;
    std::vector<uint8_t> bytes_;
};

inline int32_t int_at(const uint8_t *record, size_t offset)
{
    int32_t value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

inline bool read_file(const std::string &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

#ifdef DJSON_EXAMPLES_DIR
// The example message of every structure code, as (file name, text) pairs.
inline std::vector<std::pair<std::string, std::string>> example_messages()
{
    std::vector<std::pair<std::string, std::string>> messages;
    for (const auto &file : std::filesystem::directory_iterator(DJSON_EXAMPLES_DIR "/messages")) {
        std::string text;
        if (read_file(file.path().string(), text))
            messages.emplace_back(file.path().filename().string(), text);
    }
    return messages;
}
#endif

#ifdef DJSON_CORPUS_DIR
struct corpus_file {
    std::string name;
    std::string text;
};

// The JSONTestSuite parsing cases, read from beside the clone (or from
// $DJSON_CORPUS_DIR). Empty when the corpus is not there; `where` tells
// where it was looked for, for the test's skip message.
inline std::vector<corpus_file> corpus_files(std::string &where)
{
    namespace fs = std::filesystem;
    const char *env = std::getenv("DJSON_CORPUS_DIR");
    const fs::path dir = fs::path(env != nullptr ? env : DJSON_CORPUS_DIR) / "test_parsing";
    where = dir.string();
    std::vector<corpus_file> files;
    if (!fs::is_directory(dir))
        return files;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".json")
            continue;
        corpus_file file{entry.path().filename().string(), {}};
        if (read_file(entry.path().string(), file.text))
            files.push_back(std::move(file));
    }
    return files;
}
#endif

} // namespace djson_test
