// SPDX-License-Identifier: MIT
// Reading messages and records, writing the tool's output, and keeping the
// library's own lines off standard output when asked to.
#include "tool.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

namespace djson_tool
{

namespace
{

int open_input(const std::string &path)
{
    if (path == "-")
        return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure(exit_usage, "cannot read " + input_name(path) + ": " + std::strerror(errno));
    return fd;
}

[[noreturn]] void read_failed(const std::string &path)
{
    throw failure(exit_usage, "cannot read " + input_name(path) + ": " + std::strerror(errno));
}

bool blank(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

} // namespace

std::string input_name(const std::string &path)
{
    return path == "-" ? std::string("standard input") : path;
}

std::string read_all(const std::string &path)
{
    const int fd = open_input(path);
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int saved = errno;
            if (fd != 0)
                ::close(fd);
            errno = saved;
            read_failed(path);
        }
        text.append(block, static_cast<size_t>(got));
    }
    if (fd != 0)
        ::close(fd);
    return text;
}

line_reader::line_reader(const std::string &path) : path_(path), fd_(open_input(path)), buffer_(1 << 16) {}

line_reader::~line_reader()
{
    if (fd_ != 0)
        ::close(fd_);
}

// Reads more input after the bytes kept, moving them to the front first and
// growing the buffer only when one line fills it. False at the end.
bool line_reader::fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ + 1 >= buffer_.size()) // one byte stays free for the last line's zero
        buffer_.resize(buffer_.size() * 2);
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data() + end_, buffer_.size() - 1 - end_);
        if (got > 0) {
            end_ += static_cast<size_t>(got);
            return true;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR)
            read_failed(path_);
    }
}

char *line_reader::next(size_t &number)
{
    for (;;) {
        char *start = buffer_.data() + begin_;
        auto *newline = static_cast<char *>(std::memchr(start, '\n', end_ - begin_));
        size_t size;
        if (newline != nullptr) {
            size = static_cast<size_t>(newline - start);
            begin_ += size + 1;
        } else if (fill()) {
            continue;
        } else if (begin_ < end_) { // a last line without a line break
            start = buffer_.data() + begin_;
            size = end_ - begin_;
            begin_ = end_;
        } else {
            return nullptr;
        }
        ++line_;
        if (blank(start, size))
            continue;
        start[size] = '\0';
        number = line_;
        return start;
    }
}

message_source::message_source(const std::string &path, bool lines) : path_(path)
{
    if (lines)
        reader_ = std::make_unique<line_reader>(path);
    else
        whole_ = read_all(path);
}

const char *message_source::next()
{
    if (reader_)
        return reader_->next(line_);
    if (done_)
        return nullptr;
    done_ = true;
    return whole_.c_str();
}

std::string message_source::where() const
{
    return line_ == 0 ? input_name(path_) : input_name(path_) + ":" + std::to_string(line_);
}

output::output(const std::string &path, bool quiet_library) : name_(path == "-" ? "standard output" : path)
{
    if (path == "-" && !quiet_library) {
        stream_ = stdout;
    } else {
        int fd = path == "-" ? ::dup(1) : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || (stream_ = ::fdopen(fd, "w")) == nullptr) {
            const int saved = errno;
            if (fd >= 0)
                ::close(fd);
            throw failure(exit_usage, "cannot write " + name_ + ": " + std::strerror(saved));
        }
        owned_ = true;
    }
    if (stream_ != stdout || !::isatty(1))
        std::setvbuf(stream_, nullptr, _IOFBF, 1 << 16);
    if (quiet_library) {
        null_fd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        library_stdout_ = ::dup(1);
        if (null_fd_ < 0 || library_stdout_ < 0)
            throw failure(exit_usage, std::string("cannot redirect standard output: ") + std::strerror(errno));
    }
}

output::~output()
{
    if (owned_)
        std::fclose(stream_);
    if (null_fd_ >= 0)
        ::close(null_fd_);
    if (library_stdout_ >= 0)
        ::close(library_stdout_);
}

void output::write(std::string_view bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
}

void output::finish()
{
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        throw failure(exit_usage, "cannot write " + name_ + ": " + std::strerror(errno));
}

output::library_call::library_call(const output &out)
{
    if (out.null_fd_ < 0)
        return;
    // Whatever stdio holds for descriptor 1 is the library's; the tool's own
    // output is on another stream.
    std::fflush(stdout);
    if (::dup2(out.null_fd_, 1) >= 0)
        saved_ = out.library_stdout_;
}

output::library_call::~library_call()
{
    if (saved_ < 0)
        return;
    // What the library left in stdout's buffer is dropped rather than
    // written to /dev/null: one system call less for every message.
    __fpurge(stdout);
    ::dup2(saved_, 1);
}

} // namespace djson_tool
