// SPDX-License-Identifier: MIT
// Reading messages and records, and writing the tool's output without ever
// leaving a file half-written.
#include "tool.h"

#include <djson/cjsonapi.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace djson_tool
{

namespace
{

constexpr size_t block_size = size_t{1} << 16;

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

void close_input(int fd)
{
    if (fd > 0)
        ::close(fd);
}

bool blank(const char *text, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

constexpr bool json_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// May belong to a number that has not ended yet.
constexpr bool number_byte(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

bool same_file(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

std::string input_name(const std::string &path)
{
    return path == "-" ? std::string("standard input") : path;
}

std::string read_all(std::span<const std::string> paths)
{
    std::string text;
    for (const std::string &path : paths) {
        const int fd = open_input(path);
        char block[block_size];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                const int saved = errno;
                close_input(fd);
                errno = saved;
                read_failed(path);
            }
            try {
                text.append(block, static_cast<size_t>(got));
            } catch (const std::bad_alloc &) {
                close_input(fd);
                throw failure(exit_rejected, input_name(path) + ": out of memory");
            }
        }
        close_input(fd);
    }
    return text;
}

// ---- message_source ----------------------------------------------------------

message_source::message_source(std::span<const std::string> paths, bool lines)
    : paths_(paths.begin(), paths.end()), lines_(lines), buffer_(block_size)
{
    if (paths_.empty())
        paths_.push_back("-");
    // Every input is looked at before anything is read, so that an output
    // that is one of them is refused before any work.
    for (const std::string &path : paths_) {
        struct stat ignored;
        if (path != "-" && ::stat(path.c_str(), &ignored) != 0)
            read_failed(path);
    }
}

message_source::~message_source()
{
    close_input(fd_);
}

bool message_source::reads(const struct stat &identity, std::string &which) const
{
    for (const std::string &path : paths_) {
        struct stat input;
        const int got = path == "-" ? ::fstat(0, &input) : ::stat(path.c_str(), &input);
        if (got == 0 && same_file(input, identity)) {
            which = input_name(path);
            return true;
        }
    }
    return false;
}

// Opens the next input; false after the last one.
bool message_source::open_next()
{
    close_input(fd_);
    fd_ = -1;
    if (next_path_ == paths_.size())
        return false;
    path_ = paths_[next_path_++];
    fd_ = open_input(path_);
    eof_ = false;
    begin_ = end_ = 0;
    line_ = column_ = 1;
    return true;
}

// Reads more of the current input after the bytes kept, moving them to the
// front first and growing the buffer only when one message fills it. One
// byte always stays free for the zero after the last message. False at the
// end of the input.
bool message_source::fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ + 1 >= buffer_.size()) {
        try {
            buffer_.resize(buffer_.size() * 2);
        } catch (const std::bad_alloc &) {
            throw failure(exit_rejected,
                          where(0) + ": out of memory (a message of more than " + std::to_string(end_) + " bytes)");
        }
    }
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

// Takes `bytes` from the front, keeping the line and column of what follows.
void message_source::advance(size_t bytes)
{
    const char *at = buffer_.data() + begin_;
    const char *end = at + bytes;
    while (const auto *newline = static_cast<const char *>(std::memchr(at, '\n', static_cast<size_t>(end - at)))) {
        ++line_;
        column_ = 1;
        at = newline + 1;
    }
    column_ += static_cast<size_t>(end - at);
    begin_ += bytes;
}

// The length of the JSON text at begin_ once the library can tell where it
// ends, else 0: more bytes are needed. The library's check decides, with no
// record to fill (a list code with a capacity of 0 only counts): a whole
// value ends at `stop`; a broken one takes every byte read, since the rest
// of its input is dropped after it; an unfinished one waits. A number whose
// bytes run to the end of what was read may go on in the next block, so it
// waits too, unless the input has ended.
size_t message_source::text_length()
{
    const char *text = buffer_.data() + begin_;
    const size_t size = end_ - begin_;
    device_list_ondemand unused;
    size_t stop = 0;
    const int status = cjson_parse_and_fetch_len(text, size, CJSON_MULTI_ONLY_DID, &unused, 0, &stop);
    if (status == DJSON_INCOMPLETE)
        return 0;
    if (status < 0)
        return size;
    size_t run = stop;
    while (run < size && number_byte(text[run]))
        ++run;
    const bool number = stop > 0 && ((text[stop - 1] >= '0' && text[stop - 1] <= '9') || text[stop - 1] == '.');
    return number && run == size && !eof_ ? 0 : stop;
}

// After a text that is not all here: reads until twice the bytes checked
// are held, so that a long text is checked a few times and not once per
// block, but never waits for more while bytes that may end it have come.
// False at the end of the input.
bool message_source::fill_more()
{
    const size_t checked = end_ - begin_;
    if (!fill())
        return false;
    while (end_ - begin_ < 2 * checked && ready() && fill()) {
    }
    return true;
}

// Whether a read of the current input would not wait.
bool message_source::ready() const
{
    pollfd watched{fd_, POLLIN, 0};
    return ::poll(&watched, 1, 0) > 0;
}

bool message_source::next(message &out)
{
    if (pending_) {
        buffer_[begin_ + length_] = saved_;
        advance(taken_);
        pending_ = false;
    }
    for (;;) {
        if (fd_ < 0 && !open_next())
            return false;
        size_t length = 0;
        bool scalar = false;
        bool found = false;
        if (lines_) {
            const char *start = buffer_.data() + begin_;
            if (const auto *newline = static_cast<const char *>(std::memchr(start, '\n', end_ - begin_))) {
                length = static_cast<size_t>(newline - start);
                if (blank(start, length)) {
                    advance(length + 1);
                    continue;
                }
                found = true;
            } else if (!fill()) {
                if (begin_ == end_ || blank(buffer_.data() + begin_, end_ - begin_)) {
                    close_input(fd_);
                    fd_ = -1;
                    continue;
                }
                length = end_ - begin_; // a last line without a line break
                found = true;
            }
            if (found) {
                taken_ = length + (begin_ + length < end_ ? 1 : 0); // with its line break
            }
        } else {
            size_t space = 0;
            while (begin_ + space < end_ && json_space(buffer_[begin_ + space]))
                ++space;
            if (space > 0)
                advance(space);
            if (begin_ == end_) {
                if (!fill()) {
                    close_input(fd_);
                    fd_ = -1;
                    continue;
                }
                // A byte order mark opens the input, not a text.
                if (line_ == 1 && column_ == 1 && end_ - begin_ >= 3 &&
                    std::memcmp(buffer_.data() + begin_, "\xEF\xBB\xBF", 3) == 0)
                    begin_ += 3;
                continue;
            }
            length = text_length();
            if (length == 0 && fill_more())
                continue;
            if (length == 0) { // the input ends within the text: it breaks at its last byte
                length = end_ - begin_;
                while (json_space(buffer_[begin_ + length - 1]))
                    --length;
            }
            const char first = buffer_[begin_];
            scalar = first != '{' && first != '[' && first != '"';
            taken_ = length;
            found = true;
        }
        if (!found)
            continue;
        length_ = length;
        saved_ = buffer_[begin_ + length];
        buffer_[begin_ + length] = '\0';
        pending_ = true;
        out.text = buffer_.data() + begin_;
        out.length = length;
        out.scalar = scalar;
        return true;
    }
}

void message_source::consumed(size_t length)
{
    // Some progress always, so that a parser that took nothing cannot make
    // the same text come back for ever.
    if (!lines_ && pending_ && length > 0 && length < length_)
        taken_ = length;
}

void message_source::skip_input()
{
    if (lines_ || !pending_)
        return;
    buffer_[begin_ + length_] = saved_;
    pending_ = false;
    close_input(fd_);
    fd_ = -1;
}

std::string message_source::where(size_t offset) const
{
    size_t line = line_, column = column_;
    const char *text = buffer_.data() + begin_;
    const size_t limit = pending_ ? length_ : end_ - begin_;
    for (size_t i = 0; i < offset && i < limit; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return input_name(path_) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

std::string message_source::name() const
{
    return lines_ ? input_name(path_) + ":" + std::to_string(line_) : input_name(path_);
}

// ---- output ------------------------------------------------------------------

void buffer_like_stdout(std::FILE *stream, int fd)
{
    // stdbuf passes its wish on in the environment (and sets standard
    // output itself where its preloaded library runs, which it cannot under
    // an emulator); every stream of the tool's standard output follows it.
    if (const char *asked = std::getenv("_STDBUF_O")) {
        char *unit = nullptr;
        unsigned long size = std::strtoul(asked, &unit, 10);
        if (std::strcmp(asked, "L") == 0)
            std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
        else if (size == 0 && unit != asked)
            std::setvbuf(stream, nullptr, _IONBF, 0);
        else if (size != 0 && (*unit == '\0' || *unit == 'K' || *unit == 'M'))
            std::setvbuf(stream, nullptr, _IOFBF, *unit == 'K' ? size << 10 : *unit == 'M' ? size << 20 : size);
        return;
    }
    if (::isatty(fd))
        std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    else
        std::setvbuf(stream, nullptr, _IOFBF, block_size);
}

output::output(const std::string &path, bool unbuffered, const message_source *inputs)
    : name_(path == "-" ? "standard output" : path), unbuffered_(unbuffered)
{
    if (path != "-") {
        path_ = path;
        struct stat now;
        if (::stat(path.c_str(), &now) == 0) {
            std::string which;
            if (inputs != nullptr && inputs->reads(now, which))
                throw failure(exit_usage, path + " is also an input" +
                                              (which == path ? std::string() : " (" + which + ")") +
                                              ": write the output to another file");
            existed_ = true;
            old_ = now;
            direct_ = !S_ISREG(now.st_mode);
            // Through a link to the file it names, so the link stays.
            if (char *target = ::realpath(path.c_str(), nullptr)) {
                path_ = target;
                std::free(target);
            }
        }
    } else {
        stream_ = stdout;
        buffer_like_stdout(stdout, 1);
    }
}

output::~output()
{
    if (owned_)
        std::fclose(stream_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

// A stream of our own on `fd` (-1: it could not be had, errno says why).
void output::open_stream(int fd)
{
    if (fd < 0 || (stream_ = ::fdopen(fd, "w")) == nullptr) {
        const int saved = errno;
        if (fd >= 0)
            ::close(fd);
        failed(saved);
    }
    owned_ = true;
}

void output::failed(int error)
{
    throw failure(exit_usage, "cannot write " + name_ + ": " + std::strerror(error));
}

// The file's stream, at its first byte: the temporary file beside OUT, or
// OUT itself when it is no regular file.
void output::open_file()
{
    int fd;
    if (direct_) {
        fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        const size_t slash = path_.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        std::string pattern = dir + "." + base + ".djson-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            temp_ = pattern;
    }
    open_stream(fd);
    std::setvbuf(stream_, nullptr, _IOFBF, block_size);
}

void output::write(std::string_view bytes)
{
    if (stream_ == nullptr)
        open_file();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        failed(errno);
}

void output::record()
{
    if (unbuffered_)
        flush();
}

void output::flush()
{
    if (stream_ != nullptr && std::fflush(stream_) != 0)
        failed(errno);
}

void output::finish(bool succeeded)
{
    if (path_.empty() || direct_) {
        if (stream_ == nullptr && !path_.empty() && succeeded)
            open_file();
        flush();
        if (stream_ != nullptr && std::ferror(stream_))
            failed(EIO);
        return;
    }
    if (!succeeded)
        return; // the destructor removes the temporary file
    if (stream_ == nullptr)
        open_file(); // an empty result is a result
    const int fd = ::fileno(stream_);
    mode_t mode;
    if (existed_) {
        mode = old_.st_mode & 07777;
        // Root keeps the owner too; anyone else owns what they write.
        if (::fchown(fd, old_.st_uid, old_.st_gid) != 0 && errno != EPERM)
            failed(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        failed(errno);
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        failed(errno);
    owned_ = false;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0)
        failed(errno);
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        failed(errno);
    temp_.clear();
}

void report_not_json(message_source &source, size_t stop, output &out)
{
    out.flush();
    std::fprintf(stderr, "djson: %s: text does not parse as JSON\n", source.where(stop).c_str());
    source.skip_input();
}

void finish_standard_output()
{
    if (std::fflush(stdout) != 0)
        throw failure(exit_usage, std::string("cannot write standard output: ") + std::strerror(errno));
    if (std::ferror(stdout))
        throw failure(exit_usage, "cannot write standard output");
}

} // namespace djson_tool
