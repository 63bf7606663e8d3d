// SPDX-License-Identifier: MIT
// Pieces shared by the djson subcommands: errors with their exit status,
// structure codes, input and output, and the two ways of showing a record.
#pragma once

#include <djson/code_table.h>

#include "base.h"

#include <cstddef>
#include <cstdio>
#include <span>

#include <sys/stat.h>
#include <sys/types.h>

namespace djson_tool
{

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_rejected = 1; // the library refused the input
constexpr int exit_usage = 2;    // the command cannot run as given
constexpr int exit_busy = 3;     // --no-wait: another run holds the file's lock

// A failure that ends the run: fail(status, message) in base.h prints
// "djson: <message>" on standard error and exits with `status`.

// ---- structure codes -------------------------------------------------------

// A structure code as the user gave it. `info` is null for a number that
// names no record (0, 17, ...): such a number still goes to the library,
// which refuses it in its own words.
struct structure_code {
    unsigned int number;
    const djson::codec::code_def *info;
};

// A number, an enumerator (CJSON_DEVICE_DISCOVERY) or a record name
// (device_discovery), without regard to case. A record name that several
// codes share names the code that decodes one record. Anything else ends
// the run as a usage failure.
structure_code parse_code(view text);

// The code that encodes `info`'s record: `info` itself, or for a list code
// the single-record code of the same record type; null when none encodes it.
const djson::codec::code_def *encoding_code(const djson::codec::code_def &info);

// Help text shared by every subcommand that takes a code.
extern const char code_help[];

// The codes of the table that `pick` selects, in the words of the help:
// "10", "1 to 10", "1 to 3 and 5 to 7"; "" for none.
str codes_where(bool (*pick)(const djson::codec::code_def &));

bool encodes(const djson::codec::code_def &info);    // has an encoder
bool translates(const djson::codec::code_def &info); // encoding_code finds one
// The first list code that translates (null: none), for an example.
const djson::codec::code_def *first_translated_list();
bool encodes_first_below_one(const djson::codec::code_def &info);

void print_codes(std::FILE *out);
void print_layout(std::FILE *out, const djson::codec::code_def &info);

// ---- input -------------------------------------------------------------------

// "standard input" for "-", else the path itself.
str input_name(const str &path);

// Reports on standard error that input `path` cannot be read, in the words
// "djson: FILE: reason", after what standard output holds so far. The run
// goes on with the other inputs and ends with exit status 2.
void report_unreadable(const str &path, int error);

// The whole of each input, one after another ("-": standard input), as
// `cat` joins them; an input that cannot be read is reported and counted in
// `unreadable`.
str read_all(std::span<const str> paths, size_t &unreadable);

// Whether the file that `identity` (from stat) describes is one of `paths`
// ("-": standard input); that input's name goes to `which`.
bool is_an_input(const struct stat &identity, std::span<const str> paths, str &which);

// One message of an input: a JSON text, or with --lines one line. Its
// bytes are zero-terminated at `length` until the next call of next().
struct message {
    char *text = nullptr; // text[length] is a zero byte
    size_t length = 0;
    // Not an object, array or string: a number, a literal, or bytes that are
    // none of these; the one kind of text whose end the reader cannot see.
    bool scalar = false;
};

// The messages of several inputs, read in order and in blocks, so that
// memory follows the longest message, not the input.
//
// Without `lines` an input is a sequence of JSON texts (jq's model): with or
// without white space between them, each text is one message. The library
// tells where each ends, and whether a text that runs to the end of the
// bytes read is only unfinished (DJSON_INCOMPLETE: more is read) or broken;
// the caller parses and tells how much of the message its parser took
// (consumed), and the rest is read again as the next text. A text that does
// not parse ends its input (skip_input): nothing after it can be told apart
// from it. With `lines` each line that holds more than white space is a
// message, and a line that does not parse is just that line.
class message_source
{
  public:
    message_source(std::span<const str> paths, bool lines);
    ~message_source();
    message_source(const message_source &) = delete;
    message_source &operator=(const message_source &) = delete;

    // The next message; false after the last input. An input that cannot be
    // read is reported (report_unreadable) and the next one read.
    bool next(message &out);
    // The parser took only the first `length` bytes of the current message:
    // the bytes after them come again as the next one. Without this call,
    // the whole message counts as taken.
    void consumed(size_t length);
    // Drops the rest of the current input after a text that does not parse;
    // with `lines` does nothing (the next line is a message of its own).
    void skip_input();
    // The current message has been parsed (after consumed()) and its text is
    // read no more, not even by where(): a buffer that grew beyond one block
    // for a long message goes back now, the bytes after the message moved to
    // one of the usual size, so that the message's text and what is made of
    // it (a tree, its printed text) are not in memory side by side.
    void release_text();

    // "FILE:LINE:COLUMN" of byte `offset` of the current message.
    str where(size_t offset) const;
    // "FILE", or with `lines` "FILE:LINE": the current message as a whole.
    str name() const;
    // The current message's line with `lines`, else 0.
    size_t line() const { return lines_ ? message_line_ : 0; }

    // The inputs, as given ("-" when none was).
    std::span<const str> paths() const { return paths_; }
    // How many inputs could not be read (or not to their end).
    size_t unreadable() const { return unreadable_; }

  private:
    bool open_next();
    bool fill();
    void advance(size_t bytes);
    size_t text_length();
    bool fill_more();
    bool ready() const;

    vec<str> paths_;
    bool lines_;
    size_t next_path_ = 0;
    size_t unreadable_ = 0;
    str path_; // the input being read
    int fd_ = -1;
    bool eof_ = true;
    vec<char> buffer_;
    size_t begin_ = 0; // first byte not yet taken
    size_t end_ = 0;   // end of the bytes read
    // How far the text at begin_ has been scanned; begun again whenever
    // begin_ moves on.
    cjson_stream scan_{};
    bool scanning_ = false;
    size_t line_ = 1; // line and column of begin_
    size_t column_ = 1;
    size_t message_line_ = 1; // line of the current message
    // The current message: its length, how much of it was taken and the
    // byte its terminating zero stands on.
    bool pending_ = false;
    size_t length_ = 0;
    size_t taken_ = 0;
    char saved_ = 0;
};

// How a run over messages went.
struct run_result {
    size_t failed = 0;     // messages that `each` reported as failed
    size_t unreadable = 0; // inputs that could not be read
    bool succeeded() const { return failed == 0 && unreadable == 0; }
    // 2 when an input could not be read, else 1 when a message failed.
    int status() const { return unreadable != 0 ? exit_usage : failed != 0 ? exit_rejected : exit_ok; }
};

// Runs `each(message)` on every message of `source`; running out of memory
// meanwhile ends the run naming the message.
template <typename Each> run_result for_each_message(message_source &source, Each each)
{
    run_result result;
    message m;
    while (source.next(m)) {
        set_memory_context(source.name().c_str());
        if (!each(m))
            ++result.failed;
    }
    set_memory_context(nullptr);
    result.unreadable = source.unreadable();
    return result;
}

// ---- output ------------------------------------------------------------------

// Where a subcommand's own output goes: standard output, or a file that is
// changed only once the whole output is in a temporary file.
//
// Standard output that is a regular file and one of the inputs (`>>` onto
// an input) is refused at once, before anything is read, as cat refuses it.
//
// A file OUT is reached through its symbolic links, also a dangling one,
// whose target is made; "OUT" below is the file at the end of the links.
// - No regular file (a device, a pipe): written to directly.
// - An existing regular OUT is locked (flock, exclusive) before anything is
//   read, until it has been changed or left: runs that edit one file follow
//   each other, each reading what the one before wrote. A lock on a file
//   that another run replaced meanwhile is taken again on the new file.
//   With `how.no_wait` a lock held elsewhere is a failure (exit_busy).
// - Otherwise the output goes to a temporary file, made at the first byte,
//   and OUT changes only when finish(true) finds everything written,
//   flushed and synced without error:
//   - a new OUT, or one with a single name: the temporary file is beside
//     OUT and renamed over it, with OUT's permissions and, where allowed,
//     owner (a new OUT: 0666 less the umask), and the directory synced;
//   - an OUT with several names (hard links), or one in a directory where
//     no file can be made, can only be changed by copying the output into
//     it, which SIGKILL or a power loss may leave half done: refused (usage
//     failure naming --copy-in-place) unless `how.copy_in_place`. Then the
//     temporary file is beside OUT, or in $TMPDIR (/tmp) when the directory
//     refuses; it is synced before OUT's first byte changes, and removed
//     only once the copy is complete and synced, so that a complete copy
//     is left wherever the copy stopped. Room for the output is taken first
//     where the file system allows, so that a full disk leaves OUT as it was.
// The rename, or the end of the copy, is the point where OUT has changed:
// SIGINT, SIGTERM or SIGHUP before it leaves OUT as it was, removes the
// temporary file and ends the tool as the signal would have (128+n); one
// that comes later is held, and the run goes on to its end as if it had
// not come (a later output ends the run by it before it begins). Anything
// else that fails leaves OUT as it was and removes the temporary file.
// SIGKILL leaves the temporary file behind.
// An OUT that is one of the inputs is refused at once, unless `in_place`.
//
// Standard output is the tool's alone: it calls only library entry points
// that print nothing, and never touches descriptor 1 itself.
//
// Buffering: with `unbuffered` every record() flushes; standard output is
// line-buffered on a terminal and written in blocks of 64 KiB elsewhere, or
// as stdbuf set it; a file is written in blocks of 64 KiB.
// How a file OUT may be changed (the options --copy-in-place and --no-wait).
struct file_options {
    bool copy_in_place = false; // an OUT that only a copy can change is copied into
    bool no_wait = false;       // a lock held by another run ends this one (exit_busy)
};

class output
{
  public:
    // `path`: "-" for standard output, else the file to write. `inputs`:
    // what the run reads, which the output must not be.
    output(const str &path, bool unbuffered, std::span<const str> inputs, bool in_place = false,
           const file_options &how = {});
    ~output();
    output(const output &) = delete;
    output &operator=(const output &) = delete;

    // Usage failure, naming the output, when the bytes cannot be written.
    void write(view bytes);
    // One record or message is complete: flushed at once with `unbuffered`.
    void record();
    // Before a line on standard error, so that what came before shows first.
    void flush();
    // The end of the run: flushes, and for a file changes OUT when
    // `succeeded`, else leaves it. Usage failure naming the output when
    // anything of it could not be written.
    void finish(bool succeeded);

  private:
    enum class way {
        standard_output,
        direct,    // no regular file: written as it is
        replace,   // a temporary file beside it, renamed over it
        copy_back, // a temporary file, copied into it in place
    };
    void open_file();
    bool make_temporary(const str &directory);
    void open_stream(int fd);
    void copy_into_out();
    void lock_out(const file_options &how);
    [[noreturn]] void abandon();
    [[noreturn]] void failed(int error);

    str name_; // for messages
    str path_; // the file to write, at the end of its links
    str temp_; // the temporary file while it exists
    way way_ = way::standard_output;
    bool existed_ = false;
    struct stat old_ {
    }; // OUT as it was, when it existed
    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    char *buffer_ = nullptr; // of an owned stream
    bool unbuffered_;
    bool copy_in_place_ = false;
    int lock_fd_ = -1; // OUT's descriptor that holds its lock
};

// Reports on standard error that the current message of `source` does not
// parse, with the place where it broke (`stop`), after what `out` holds so
// far; the rest of its input is dropped (skip_input).
void report_not_json(message_source &source, size_t stop, output &out);

// Gives a stream of the tool's standard output its buffering: what stdbuf
// asked for where it ran, else lines on a terminal and blocks of 64 KiB
// elsewhere, in `block` (64 KiB that outlive the stream; null: stdout's own).
void buffer_like_stdout(std::FILE *stream, int fd, char *block);

// Flushes standard output at the end of the run; usage failure when any of
// what was printed on it could not be written.
void finish_standard_output();

// ---- cJSON's memory ----------------------------------------------------------

// Makes cJSON take its memory from blocks that are reused for every message
// (arena.cpp). Called once, before anything is parsed.
void install_message_memory();
// Takes back all that cJSON was given since the last call: every tree and
// printed text of the previous message must have been released.
void recycle_message_memory();
// Takes back what cJSON was given while the object lived, when it goes: for
// trees made and released again while a message's own tree stays, such as
// one element's encoding. Nothing made meanwhile may outlive it.
class memory_scope
{
  public:
    memory_scope();
    ~memory_scope();
    memory_scope(const memory_scope &) = delete;
    memory_scope &operator=(const memory_scope &) = delete;

  private:
    size_t block_ = 0, used_ = 0, large_ = 0;
};

// ---- records ---------------------------------------------------------------

// Field by field: one line per member ("  name: value"), text quoted and
// escaped where not printable, a full-width text marked as having no
// terminating zero, nested entries by index.
void append_record_text(str &out, std::span<const djson::layout::member> members, const unsigned char *record);

// One compact JSON object per record, member names as keys, ended by a line
// break; nested entries up to the last one in use, by position. Keeps the
// keys and a buffer for the largest object, since it runs once per record.
class record_json
{
  public:
    explicit record_json(std::span<const djson::layout::member> members);
    void append(str &out, const unsigned char *record);

  private:
    std::span<const djson::layout::member> members_;
    vec<str> keys_;            // per member: {"name": or ,"name":
    vec<vec<str>> entry_keys_; // per member: its entries' keys
    vec<char> scratch_;
};

// ---- subcommands -----------------------------------------------------------

struct decode_options {
    str code;
    vec<str> files{"-"};
    bool json = false;
    str raw;
    file_options raw_file;      // how --raw OUT may be changed
    bool quiet_library = false; // accepted; the library prints nothing the tool calls
    bool lines = false;
    bool unbuffered = false;
};
int run_decode(const decode_options &options);

struct encode_options {
    str code;
    vec<str> files{"-"};
    int count = -1; // -1: the input size divided by the record size
    bool compact = false;
};
int run_encode(const encode_options &options);

struct translate_options {
    str code;
    vec<str> files{"-"};
    bool compact = false;
    bool quiet_library = false; // accepted; the library prints nothing the tool calls
    bool lines = false;
    bool unbuffered = false;
};
int run_translate(const translate_options &options);

enum class value_type { any, integer, real, boolean, text };

// A JSON number, as RFC 8259 writes one.
bool looks_like_json_number(view text);

struct get_options {
    vec<str> files;
    str path;
    str type;
    bool raw_output = false;
    str indent;       // --indent N: spaces per level (empty: not given)
    bool tab = false; // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_get(const get_options &options);

struct set_options {
    vec<str> files;
    str path;
    str value;
    str type;
    bool as_json = false;   // --json: the value cJSON reads
    bool as_string = false; // --string: the word as typed
    str output = "-";
    bool in_place = false; // each FILE replaced by its edited documents
    file_options file;     // how OUT or each FILE may be changed
    str indent;            // --indent N: spaces per level (empty: not given)
    bool tab = false;      // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_set(const set_options &options);

struct del_options {
    vec<str> files;
    str path;
    str output = "-";
    bool in_place = false; // each FILE replaced by its edited documents
    file_options file;     // how OUT or each FILE may be changed
    str indent;            // --indent N: spaces per level (empty: not given)
    bool tab = false;      // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_del(const del_options &options);

struct each_options {
    vec<str> files;
    str path;
    bool lines = false;
    bool unbuffered = false;
};
int run_each(const each_options &options);

} // namespace djson_tool
