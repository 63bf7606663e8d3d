// SPDX-License-Identifier: MIT
// Pieces shared by the djson subcommands: errors with their exit status,
// structure codes, input and output, and the two ways of showing a record.
#pragma once

#include <djson/code_table.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace djson_tool
{

// Exit statuses.
constexpr int exit_ok = 0;
constexpr int exit_rejected = 1; // the library refused the input
constexpr int exit_usage = 2;    // the command cannot run as given

// A failure that ends the run: main prints "djson: <what>" on standard error
// and exits with `status`.
class failure : public std::runtime_error
{
  public:
    failure(int status, const std::string &message) : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// ---- structure codes -------------------------------------------------------

// A structure code as the user gave it. `info` is null for a number that
// names no record (0, 17, ...): such a number still goes to the library,
// which refuses it in its own words.
struct structure_code {
    unsigned int number;
    const djson::layout::code_def *info;
};

// A number, an enumerator (CJSON_DEVICE_DISCOVERY) or a record name
// (device_discovery), without regard to case. A record name that several
// codes share names the code that decodes one record. Throws a usage
// failure for anything else.
structure_code parse_code(std::string_view text);

// The code that encodes `info`'s record: `info` itself, or for a list code
// the single-record code of the same record type; null when none encodes it.
const djson::layout::code_def *encoding_code(const djson::layout::code_def &info);

// Help text shared by every subcommand that takes a code.
extern const char code_help[];

// The codes of the table that `pick` selects, in the words of the help:
// "10", "1 to 10", "1 to 3 and 5 to 7"; "" for none.
std::string codes_where(bool (*pick)(const djson::layout::code_def &));

bool encodes(const djson::layout::code_def &info);       // has an encoder
bool translates(const djson::layout::code_def &info);    // encoding_code finds one
bool encodes_first_below_one(const djson::layout::code_def &info);

void print_codes(std::FILE *out);
void print_layout(std::FILE *out, const djson::layout::code_def &info);

// ---- input -------------------------------------------------------------------

// "standard input" for "-", else the path itself.
std::string input_name(const std::string &path);

// Reports on standard error that input `path` cannot be read, in the words
// "djson: FILE: reason", after what standard output holds so far. The run
// goes on with the other inputs and ends with exit status 2.
void report_unreadable(const std::string &path, int error);

// The whole of each input, one after another ("-": standard input), as
// `cat` joins them; an input that cannot be read is reported and counted in
// `unreadable`.
std::string read_all(std::span<const std::string> paths, size_t &unreadable);

// Whether the file that `identity` (from stat) describes is one of `paths`
// ("-": standard input); that input's name goes to `which`.
bool is_an_input(const struct stat &identity, std::span<const std::string> paths, std::string &which);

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
    message_source(std::span<const std::string> paths, bool lines);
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
    std::string where(size_t offset) const;
    // "FILE", or with `lines` "FILE:LINE": the current message as a whole.
    std::string name() const;
    // The current message's line with `lines`, else 0.
    size_t line() const { return lines_ ? message_line_ : 0; }

    // The inputs, as given ("-" when none was).
    std::span<const std::string> paths() const { return paths_; }
    // How many inputs could not be read (or not to their end).
    size_t unreadable() const { return unreadable_; }

  private:
    bool open_next();
    bool fill();
    void advance(size_t bytes);
    size_t text_length();
    bool fill_more();
    bool ready() const;

    std::vector<std::string> paths_;
    bool lines_;
    size_t next_path_ = 0;
    size_t unreadable_ = 0;
    std::string path_; // the input being read
    int fd_ = -1;
    bool eof_ = true;
    std::vector<char> buffer_;
    size_t begin_ = 0; // first byte not yet taken
    size_t end_ = 0;   // end of the bytes read
    // How far the text at begin_ has been scanned; begun again whenever
    // begin_ moves on.
    cjson_stream scan_{};
    bool scanning_ = false;
    size_t line_ = 1;  // line and column of begin_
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
// becomes a failure that names the message.
template <typename Each> run_result for_each_message(message_source &source, Each each)
{
    run_result result;
    message m;
    while (source.next(m)) {
        bool ok;
        try {
            ok = each(m);
        } catch (const std::bad_alloc &) {
            throw failure(exit_rejected, source.name() + ": out of memory");
        }
        if (!ok)
            ++result.failed;
    }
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
// - Otherwise the output goes to a temporary file, made at the first byte,
//   and OUT changes only when finish(true) finds everything written,
//   flushed and synced without error:
//   - a new OUT, or one with a single name: the temporary file is beside
//     OUT and renamed over it, with OUT's permissions and, where allowed,
//     owner (a new OUT: 0666 less the umask);
//   - an OUT with several names (hard links), or one in a directory where
//     no file can be made: the complete output is copied into OUT in place,
//     so every name and OUT's permissions and owner stay; the temporary
//     file is beside OUT, or in $TMPDIR (/tmp) when the directory refuses.
//     Room for the output is taken before OUT's first byte changes where
//     the file system allows; a write error during the copy leaves OUT
//     damaged, which only a full disk between the two steps can cause.
// Anything else leaves OUT as it was and removes the temporary file, also
// when SIGINT, SIGTERM or SIGHUP ends the run: the signal then ends the
// tool as it would have (SIGKILL leaves the temporary file behind).
// An OUT that is one of the inputs is refused at once, unless `in_place`.
//
// Standard output is the tool's alone: it calls only library entry points
// that print nothing, and never touches descriptor 1 itself.
//
// Buffering: with `unbuffered` every record() flushes; standard output is
// line-buffered on a terminal and written in blocks of 64 KiB elsewhere, or
// as stdbuf set it; a file is written in blocks of 64 KiB.
class output
{
  public:
    // `path`: "-" for standard output, else the file to write. `inputs`:
    // what the run reads, which the output must not be.
    output(const std::string &path, bool unbuffered, std::span<const std::string> inputs, bool in_place = false);
    ~output();
    output(const output &) = delete;
    output &operator=(const output &) = delete;

    // Usage failure, naming the output, when the bytes cannot be written.
    void write(std::string_view bytes);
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
    bool make_temporary(const std::string &directory);
    void open_stream(int fd);
    void copy_into_out();
    [[noreturn]] void failed(int error);

    std::string name_; // for messages
    std::string path_; // the file to write, at the end of its links
    std::string temp_; // the temporary file while it exists
    way way_ = way::standard_output;
    bool existed_ = false;
    struct stat old_ {
    }; // OUT as it was, when it existed
    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    std::unique_ptr<char[]> buffer_; // of an owned stream
    bool unbuffered_;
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
void append_record_text(std::string &out, std::span<const djson::layout::member> members, const unsigned char *record);

// One compact JSON object per record, member names as keys, ended by a line
// break; nested entries up to the last one in use, by position. Keeps the
// keys and a buffer for the largest object, since it runs once per record.
class record_json
{
  public:
    explicit record_json(std::span<const djson::layout::member> members);
    void append(std::string &out, const unsigned char *record);

  private:
    std::span<const djson::layout::member> members_;
    std::vector<std::string> keys_;                    // per member: {"name": or ,"name":
    std::vector<std::vector<std::string>> entry_keys_; // per member: its entries' keys
    std::vector<char> scratch_;
};

// ---- subcommands -----------------------------------------------------------

struct decode_options {
    std::string code;
    std::vector<std::string> files{"-"};
    bool json = false;
    std::string raw;
    bool quiet_library = false; // accepted; the library prints nothing the tool calls
    bool lines = false;
    bool unbuffered = false;
};
int run_decode(const decode_options &options);

struct encode_options {
    std::string code;
    std::vector<std::string> files{"-"};
    int count = -1; // -1: the input size divided by the record size
    bool compact = false;
};
int run_encode(const encode_options &options);

struct translate_options {
    std::string code;
    std::vector<std::string> files{"-"};
    bool compact = false;
    bool quiet_library = false; // accepted; the library prints nothing the tool calls
    bool lines = false;
    bool unbuffered = false;
};
int run_translate(const translate_options &options);

enum class value_type { any, integer, real, boolean, text };

// A JSON number, as RFC 8259 writes one.
bool looks_like_json_number(std::string_view text);

struct get_options {
    std::vector<std::string> files;
    std::string path;
    std::string type;
    bool raw_output = false;
    std::string indent; // --indent N: spaces per level (empty: not given)
    bool tab = false;   // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_get(const get_options &options);

struct set_options {
    std::vector<std::string> files;
    std::string path;
    std::string value;
    std::string type;
    std::string output = "-";
    bool in_place = false; // each FILE replaced by its edited documents
    std::string indent;    // --indent N: spaces per level (empty: not given)
    bool tab = false;      // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_set(const set_options &options);

struct del_options {
    std::vector<std::string> files;
    std::string path;
    std::string output = "-";
    bool in_place = false; // each FILE replaced by its edited documents
    std::string indent;    // --indent N: spaces per level (empty: not given)
    bool tab = false;      // --tab: cJSON_Print's layout
    bool lines = false;
    bool unbuffered = false;
};
int run_del(const del_options &options);

struct each_options {
    std::vector<std::string> files;
    std::string path;
    bool lines = false;
    bool unbuffered = false;
};
int run_each(const each_options &options);

} // namespace djson_tool
