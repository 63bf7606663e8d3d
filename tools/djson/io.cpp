// SPDX-License-Identifier: MIT
// Reading messages and records, and writing the tool's output without ever
// leaving a file half-written.
#include "tool.h"

#include <djson/cjsonapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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

// The input's descriptor, or -1 after reporting why it cannot be read.
int open_input(const std::string &path)
{
    if (path == "-")
        return 0;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        report_unreadable(path, errno);
    return fd;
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

void report_unreadable(const std::string &path, int error)
{
    std::fflush(stdout);
    std::fprintf(stderr, "djson: %s: %s\n", input_name(path).c_str(), std::strerror(error));
}

bool is_an_input(const struct stat &identity, std::span<const std::string> paths, std::string &which)
{
    for (const std::string &path : paths) {
        struct stat input;
        const int got = path == "-" ? ::fstat(0, &input) : ::stat(path.c_str(), &input);
        if (got == 0 && same_file(input, identity)) {
            which = input_name(path);
            return true;
        }
    }
    return false;
}

std::string read_all(std::span<const std::string> paths, size_t &unreadable)
{
    std::string text;
    unreadable = 0;
    for (const std::string &path : paths) {
        const int fd = open_input(path);
        if (fd < 0) {
            ++unreadable;
            continue;
        }
        char block[block_size];
        for (;;) {
            const ssize_t got = ::read(fd, block, sizeof block);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                report_unreadable(path, errno);
                ++unreadable;
                break;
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
}

message_source::~message_source()
{
    close_input(fd_);
}

// Opens the next input that can be read; false after the last one.
bool message_source::open_next()
{
    close_input(fd_);
    fd_ = -1;
    for (;;) {
        if (next_path_ == paths_.size())
            return false;
        path_ = paths_[next_path_++];
        fd_ = open_input(path_);
        if (fd_ >= 0)
            break;
        ++unreadable_;
    }
    eof_ = false;
    begin_ = end_ = 0;
    scanning_ = false;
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
        if (errno != EINTR) {
            // What was read of it is dropped: the input ends here.
            report_unreadable(path_, errno);
            ++unreadable_;
            eof_ = true;
            begin_ = end_ = 0;
            return false;
        }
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
    scanning_ = false; // a text starting elsewhere is scanned afresh
}

// The length of the JSON text at begin_ once the library can tell where it
// ends, else 0: more bytes are needed. The library's scanner decides, and
// reads each byte of the text once however many blocks it takes (the
// buffer may move between calls): a whole value ends at `stop`; a broken
// one takes every byte read, since the rest of its input is dropped after
// it; an unfinished one waits. A number whose bytes run to the end of what
// was read may go on in the next block, so it waits too, unless the input
// has ended.
size_t message_source::text_length()
{
    const char *text = buffer_.data() + begin_;
    const size_t size = end_ - begin_;
    if (!scanning_) {
        cjson_stream_init(&scan_);
        scanning_ = true;
    }
    size_t stop = 0;
    const int status = cjson_stream_scan(&scan_, text, size, &stop);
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
            if (begin_ == end_)
                continue;      // the input broke off where it could not be read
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
        message_line_ = line_;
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

void message_source::release_text()
{
    if (!pending_ || buffer_.size() <= block_size)
        return;
    buffer_[begin_ + length_] = saved_;
    advance(taken_);
    pending_ = false;
    const size_t rest = end_ - begin_;
    std::vector<char> kept(std::max(block_size, rest + 1));
    std::memcpy(kept.data(), buffer_.data() + begin_, rest);
    buffer_.swap(kept);
    begin_ = 0;
    end_ = rest;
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
    return lines_ ? input_name(path_) + ":" + std::to_string(message_line_) : input_name(path_);
}

// ---- output ------------------------------------------------------------------

namespace
{

// The temporary file of the run while it exists, for the signal handler.
// A lock-free atomic is what a handler may read.
std::atomic<const char *> temporary_file{nullptr};
static_assert(std::atomic<const char *>::is_always_lock_free);

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temporary_and_end(int signal_number)
{
    if (const char *temp = temporary_file.load())
        ::unlink(temp);
    // The handler was reset on entry (SA_RESETHAND), so once it returns the
    // signal, pending meanwhile, ends the tool as if it had never been caught.
    ::raise(signal_number);
}

// Holds off the ending signals while the temporary file is made, renamed or
// copied, so that the handler sees it exactly while it exists and OUT is
// never left half-copied by a signal.
class signals_held
{
  public:
    signals_held()
    {
        sigset_t ending;
        sigemptyset(&ending);
        for (const int signal_number : ending_signals)
            sigaddset(&ending, signal_number);
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;

  private:
    sigset_t before_;
};

// Catches the ending signals that are not ignored (nohup ignores SIGHUP,
// and so does the tool then).
void remove_temporary_on_signals()
{
    for (const int signal_number : ending_signals) {
        struct sigaction was;
        if (sigaction(signal_number, nullptr, &was) != 0 || was.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler {
        };
        handler.sa_handler = remove_temporary_and_end;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        sigaction(signal_number, &handler, nullptr);
    }
}

// The file that `path` names at the end of its symbolic links, also when
// the last link names a file that does not exist yet.
std::string through_links(const std::string &path)
{
    std::string at = path;
    for (int links = 0; links < 40; ++links) {
        struct stat seen;
        if (::lstat(at.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode))
            return at;
        std::string target(size_t{PATH_MAX}, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            return at;
        target.resize(static_cast<size_t>(length));
        const size_t slash = at.rfind('/');
        at = target.front() == '/' || slash == std::string::npos ? target : at.substr(0, slash + 1) + target;
    }
    return at; // a loop: opening it says so
}

std::string directory_of(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Errors that say no file can be made in a directory, as opposed to a
// full disk or a bad name.
bool directory_refuses(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// A full write of `size` bytes, however the kernel splits it.
bool write_fully(int fd, const char *bytes, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

} // namespace

void buffer_like_stdout(std::FILE *stream, int fd, char *block)
{
    if (block == nullptr) {
        // stdout is flushed after every object of the run is gone.
        static char stdout_block[block_size];
        block = stdout_block;
    }
    // stdbuf passes its wish on in the environment (and sets standard
    // output itself where its preloaded library runs, which it cannot under
    // an emulator); every stream of the tool's standard output follows it.
    // glibc takes a size only with a buffer: a size of stdbuf's beyond the
    // block is given one that lives as long as the tool.
    if (const char *asked = std::getenv("_STDBUF_O")) {
        char *unit = nullptr;
        const unsigned long size = std::strtoul(asked, &unit, 10);
        if (std::strcmp(asked, "L") == 0) {
            std::setvbuf(stream, block, _IOLBF, block_size);
        } else if (size == 0 && unit != asked) {
            std::setvbuf(stream, nullptr, _IONBF, 0);
        } else if (size != 0 && (*unit == '\0' || *unit == 'K' || *unit == 'M')) {
            const size_t bytes = *unit == 'K' ? size << 10 : *unit == 'M' ? size << 20 : size;
            char *room = bytes <= block_size ? block : static_cast<char *>(std::malloc(bytes));
            if (room != nullptr)
                std::setvbuf(stream, room, _IOFBF, bytes);
        }
        return;
    }
    std::setvbuf(stream, block, ::isatty(fd) ? _IOLBF : _IOFBF, block_size);
}

output::output(const std::string &path, bool unbuffered, std::span<const std::string> inputs, bool in_place)
    : name_(path == "-" ? "standard output" : path), unbuffered_(unbuffered)
{
    if (path != "-") {
        path_ = through_links(path);
        way_ = way::replace;
        struct stat now;
        if (::stat(path_.c_str(), &now) == 0) {
            std::string which;
            if (!in_place && is_an_input(now, inputs, which))
                throw failure(exit_usage, path + " is also an input" +
                                              (which == path ? std::string() : " (" + which + ")") +
                                              ": write the output to another file");
            existed_ = true;
            old_ = now;
            if (!S_ISREG(now.st_mode))
                way_ = way::direct;
            else if (now.st_nlink > 1)
                way_ = way::copy_back;
        } else if (errno != ENOENT) {
            failed(errno);
        }
    } else {
        // `djson ... >>input` would read what it writes, for ever.
        struct stat now;
        std::string which;
        if (::fstat(1, &now) == 0 && S_ISREG(now.st_mode) && is_an_input(now, inputs, which))
            throw failure(exit_usage, "standard output is also an input (" + which + "): write it to another file");
        stream_ = stdout;
        buffer_like_stdout(stdout, 1, nullptr);
    }
}

output::~output()
{
    if (owned_)
        std::fclose(stream_);
    if (!temp_.empty()) {
        const signals_held held;
        ::unlink(temp_.c_str());
        temporary_file.store(nullptr);
    }
}

// A stream of our own on `fd` (-1: it could not be had, errno says why),
// with a block of 64 KiB.
void output::open_stream(int fd)
{
    if (fd < 0 || (stream_ = ::fdopen(fd, "w")) == nullptr) {
        const int saved = errno;
        if (fd >= 0)
            ::close(fd);
        failed(saved);
    }
    owned_ = true;
    buffer_.reset(new char[block_size]);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, block_size);
}

void output::failed(int error)
{
    throw failure(exit_usage, "cannot write " + name_ + ": " + std::strerror(error));
}

// A temporary file in `directory`, named after OUT there; false with errno
// set when none can be made.
bool output::make_temporary(const std::string &directory)
{
    const size_t slash = path_.rfind('/');
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    std::string pattern = directory + "/." + base + ".djson-XXXXXX";
    const signals_held held;
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    temp_ = pattern;
    temporary_file.store(temp_.c_str());
    remove_temporary_on_signals();
    open_stream(fd);
    return true;
}

// The file's stream, at its first byte: OUT itself when it is no regular
// file, else a temporary file.
void output::open_file()
{
    if (way_ == way::direct) {
        open_stream(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
        return;
    }
    const std::string directory = directory_of(path_);
    if (make_temporary(directory))
        return;
    const int beside = errno;
    if (!existed_ || !directory_refuses(beside))
        throw failure(exit_usage,
                      "cannot write " + name_ + ": cannot make a file in " + directory + ": " + std::strerror(beside));
    // OUT can still be written where it is.
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string elsewhere = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    if (!make_temporary(elsewhere))
        throw failure(exit_usage, "cannot write " + name_ + ": cannot make a file in " + directory + " (" +
                                      std::strerror(beside) + ") nor in " + elsewhere + " (" + std::strerror(errno) +
                                      ")");
    way_ = way::copy_back;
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

// The complete temporary file into OUT, from its first byte, and OUT cut
// to its length.
void output::copy_into_out()
{
    const int temp_fd = ::fileno(stream_);
    const off_t size = ::lseek(temp_fd, 0, SEEK_CUR);
    if (size < 0 || ::lseek(temp_fd, 0, SEEK_SET) != 0)
        failed(errno);
    const int out_fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
    if (out_fd < 0)
        failed(errno);
    const signals_held held;
    // Room first, where the file system can say so, so that a full disk
    // leaves OUT as it was.
    if (size > 0 && ::fallocate(out_fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int saved = errno;
        ::close(out_fd);
        failed(saved);
    }
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(temp_fd, buffer_.get(), block_size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!write_fully(out_fd, buffer_.get(), static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    if (!copied || ::ftruncate(out_fd, size) != 0 || ::fsync(out_fd) != 0) {
        const int saved = errno;
        ::close(out_fd);
        failed(saved);
    }
    if (::close(out_fd) != 0)
        failed(errno);
}

void output::finish(bool succeeded)
{
    if (way_ == way::standard_output || way_ == way::direct) {
        if (stream_ == nullptr && way_ == way::direct && succeeded)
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
    if (std::fflush(stream_) != 0 || std::ferror(stream_))
        failed(errno);
    if (way_ == way::copy_back) {
        copy_into_out();
        return; // the destructor removes the temporary file
    }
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
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        failed(errno);
    owned_ = false;
    const int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0)
        failed(errno);
    const signals_held held;
    if (::rename(temp_.c_str(), path_.c_str()) != 0)
        failed(errno);
    temp_.clear();
    temporary_file.store(nullptr);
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
