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
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

namespace djson_tool
{

namespace
{

constexpr size_t block_size = size_t{1} << 16;

// The input's descriptor, or -1 after reporting why it cannot be read.
int open_input(const str &path)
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

str input_name(const str &path)
{
    return path == "-" ? str("standard input") : path;
}

void report_unreadable(const str &path, int error)
{
    std::fflush(stdout);
    std::fprintf(stderr, "djson: %s: %s\n", input_name(path).c_str(), std::strerror(error));
}

bool is_an_input(const struct stat &identity, std::span<const str> paths, str &which)
{
    for (const str &path : paths) {
        struct stat input;
        const int got = path == "-" ? ::fstat(0, &input) : ::stat(path.c_str(), &input);
        if (got == 0 && same_file(input, identity)) {
            which = input_name(path);
            return true;
        }
    }
    return false;
}

str read_all(std::span<const str> paths, size_t &unreadable)
{
    str text;
    unreadable = 0;
    for (const str &path : paths) {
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
            set_memory_context(input_name(path).c_str());
            text.append(block, static_cast<size_t>(got));
            set_memory_context(nullptr);
        }
        close_input(fd);
    }
    return text;
}

// ---- message_source ----------------------------------------------------------

message_source::message_source(std::span<const str> paths, bool lines)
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
        // A 32-bit address space ends before the doubling does: past half
        // of the largest size a buffer may have is out of memory too.
        const bool grown = buffer_.size() <= PTRDIFF_MAX / 2 && buffer_.try_resize(buffer_.size() * 2);
        if (!grown)
            fail(exit_rejected, where(0) + ": out of memory (a message of more than " + to_string(end_) + " bytes)");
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
    vec<char> kept(std::max(block_size, rest + 1));
    std::memcpy(kept.data(), buffer_.data() + begin_, rest);
    buffer_.swap(kept);
    begin_ = 0;
    end_ = rest;
}

str message_source::where(size_t offset) const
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
    return input_name(path_) + ":" + to_string(line) + ":" + to_string(column);
}

str message_source::name() const
{
    return lines_ ? input_name(path_) + ":" + to_string(message_line_) : input_name(path_);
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

sigset_t ending_set()
{
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal_number : ending_signals)
        sigaddset(&ending, signal_number);
    return ending;
}

// Holds off the ending signals while the temporary file is made, renamed or
// copied, so that the handler sees it exactly while it exists and OUT is
// never left half-copied by a signal.
class signals_held
{
  public:
    signals_held()
    {
        const sigset_t ending = ending_set();
        sigprocmask(SIG_BLOCK, &ending, &before_);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    signals_held(const signals_held &) = delete;
    signals_held &operator=(const signals_held &) = delete;

  private:
    sigset_t before_;
};

// Whether an ending signal came while they were held.
bool ending_signal_pending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const int signal_number : ending_signals)
        if (sigismember(&pending, signal_number) == 1)
            return true;
    return false;
}

// From the point where an output has changed its file, the ending signals
// stay held: a signal then ends no run that did its work. An output begun
// after it lets them come again (let_signals_come), so that a signal held
// meanwhile ends the run there, with the files before it changed.
struct held_for_good {
    bool held = false;
    sigset_t before; // the mask to go back to
};
held_for_good signals_since_change;

void hold_signals_for_good()
{
    if (signals_since_change.held)
        return;
    const sigset_t ending = ending_set();
    sigprocmask(SIG_BLOCK, &ending, &signals_since_change.before);
    signals_since_change.held = true;
}

void let_signals_come()
{
    if (!signals_since_change.held)
        return;
    signals_since_change.held = false;
    sigprocmask(SIG_SETMASK, &signals_since_change.before, nullptr);
}

// The directory of `path` to disk, so that a new name in it outlives a
// power loss. A file system that cannot sync a directory is left as it is.
void sync_directory(const str &directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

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
str through_links(const str &path)
{
    str at = path;
    for (int links = 0; links < 40; ++links) {
        struct stat seen;
        if (::lstat(at.c_str(), &seen) != 0 || !S_ISLNK(seen.st_mode))
            return at;
        str target(size_t{PATH_MAX}, '\0');
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        if (length < 0)
            return at;
        target.resize(static_cast<size_t>(length));
        const size_t slash = at.rfind('/');
        at = target.front() == '/' || slash == str::npos ? target : at.substr(0, slash + 1) + target;
    }
    return at; // a loop: opening it says so
}

str directory_of(const str &path)
{
    const size_t slash = path.rfind('/');
    return slash == str::npos ? str(".") : slash == 0 ? str("/") : path.substr(0, slash);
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

output::output(const str &path, bool unbuffered, std::span<const str> inputs, bool in_place, const file_options &how)
    : name_(path == "-" ? "standard output" : path), unbuffered_(unbuffered), copy_in_place_(how.copy_in_place)
{
    let_signals_come();
    if (path != "-") {
        path_ = through_links(path);
        way_ = way::replace;
        struct stat now;
        if (::stat(path_.c_str(), &now) == 0) {
            str which;
            if (!in_place && is_an_input(now, inputs, which))
                fail(exit_usage, path + " is also an input" + (which == path ? str() : " (" + which + ")") +
                                     ": write the output to another file");
            if (S_ISREG(now.st_mode)) {
                lock_out(how);
                if (lock_fd_ >= 0 && ::fstat(lock_fd_, &now) != 0)
                    failed(errno);
            }
            existed_ = true;
            old_ = now;
            if (!S_ISREG(now.st_mode)) {
                way_ = way::direct;
            } else if (now.st_nlink > 1) {
                if (!copy_in_place_)
                    fail(exit_usage, path + " has " + to_string(now.st_nlink) +
                                         " names (hard links): only a copy into it in place changes them "
                                         "all, which SIGKILL or a power loss can leave half-written; give "
                                         "--copy-in-place to copy anyway");
                way_ = way::copy_back;
            }
        } else if (errno != ENOENT) {
            failed(errno);
        }
    } else {
        // `djson ... >>input` would read what it writes, for ever.
        struct stat now;
        str which;
        if (::fstat(1, &now) == 0 && S_ISREG(now.st_mode) && is_an_input(now, inputs, which))
            fail(exit_usage, "standard output is also an input (" + which + "): write it to another file");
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
    if (lock_fd_ >= 0)
        ::close(lock_fd_); // the lock goes with it
    std::free(buffer_);
}

// Takes OUT's lock, waiting for another run's unless `how.no_wait`. The
// lock is on the file, and a run that held it may have renamed a new file
// over OUT meanwhile: the lock counts only while OUT is still the file
// locked, else it is taken again on the new one. A file that cannot be
// opened to be locked is not locked; writing it reports why.
void output::lock_out(const file_options &how)
{
    for (;;) {
        int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return;
        int locked;
        do
            locked = ::flock(fd, LOCK_EX | (how.no_wait ? LOCK_NB : 0));
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                fail(exit_busy, name_ + " is being changed by another run (--no-wait)");
            return; // a file system without locks
        }
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && same_file(held, named)) {
            lock_fd_ = fd;
            return;
        }
        ::close(fd);
        if (::stat(path_.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
            return; // gone, or no longer a file to lock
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
    if (buffer_ == nullptr)
        buffer_ = static_cast<char *>(allocate_or_fail(block_size));
    std::setvbuf(stream_, buffer_, _IOFBF, block_size);
}

void output::failed(int error)
{
    fail(exit_usage, "cannot write " + name_ + ": " + std::strerror(error));
}

// A temporary file in `directory`, named after OUT there; false with errno
// set when none can be made.
bool output::make_temporary(const str &directory)
{
    const size_t slash = path_.rfind('/');
    const str base = slash == str::npos ? path_ : path_.substr(slash + 1);
    str pattern = directory + "/." + base + ".djson-XXXXXX";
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
    const str directory = directory_of(path_);
    if (make_temporary(directory))
        return;
    const int beside = errno;
    if (!existed_ || !directory_refuses(beside))
        fail(exit_usage,
             "cannot write " + name_ + ": cannot make a file in " + directory + ": " + std::strerror(beside));
    if (!copy_in_place_)
        fail(exit_usage, "cannot write " + name_ + ": cannot make a file in " + directory + ": " +
                             std::strerror(beside) +
                             "; only a copy into it in place can change it, which SIGKILL or a power loss "
                             "can leave half-written: give --copy-in-place to copy anyway");
    // OUT can still be written where it is.
    const char *tmpdir = std::getenv("TMPDIR");
    const str elsewhere = tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp";
    if (!make_temporary(elsewhere))
        fail(exit_usage, "cannot write " + name_ + ": cannot make a file in " + directory + " (" +
                             std::strerror(beside) + ") nor in " + elsewhere + " (" + std::strerror(errno) + ")");
    way_ = way::copy_back;
}

void output::write(view bytes)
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
    // Room first, where the file system can say so, so that a full disk
    // leaves OUT as it was.
    if (size > 0 && ::fallocate(out_fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int saved = errno;
        ::close(out_fd);
        failed(saved);
    }
    bool copied = true;
    for (;;) {
        const ssize_t got = ::read(temp_fd, buffer_, block_size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!write_fully(out_fd, buffer_, static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    const bool complete = copied && ::ftruncate(out_fd, size) == 0 && ::fsync(out_fd) == 0;
    const int saved = errno;
    const bool closed = ::close(out_fd) == 0;
    if (complete && closed)
        return;
    // OUT may be damaged now: the complete output stays where it is.
    const str kept = temp_;
    temp_.clear();
    temporary_file.store(nullptr);
    fail(exit_usage, "cannot write " + name_ + ": " + std::strerror(complete ? errno : saved) +
                         "; the complete output is in " + kept);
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
        // The complete copy on disk before OUT's first byte changes.
        if (::fsync(::fileno(stream_)) != 0)
            failed(errno);
        sync_directory(directory_of(temp_));
        hold_signals_for_good();
        if (ending_signal_pending()) {
            abandon();
            return;
        }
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
    hold_signals_for_good();
    if (ending_signal_pending()) {
        abandon();
        return;
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        let_signals_come();
        failed(error);
    }
    temp_.clear();
    temporary_file.store(nullptr);
    sync_directory(directory_of(path_));
}

// A signal came before OUT changed: OUT stays as it was, the temporary file
// goes, and the signal ends the tool.
void output::abandon()
{
    ::unlink(temp_.c_str());
    temp_.clear();
    temporary_file.store(nullptr);
    let_signals_come(); // the handler ends the tool by the signal here
    failed(EINTR);
}

void remove_temporary_file()
{
    const signals_held held;
    if (const char *temp = temporary_file.exchange(nullptr))
        ::unlink(temp);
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
        fail(exit_usage, str("cannot write standard output: ") + std::strerror(errno));
    if (std::ferror(stdout))
        fail(exit_usage, "cannot write standard output");
}

} // namespace djson_tool
