// SPDX-License-Identifier: MIT
// Pieces shared by the djson subcommands: errors with their exit status,
// structure codes, input and output, and the two ways of showing a record.
#pragma once

#include <djson/code_table.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
    const djson::layout::code_info *info;
};

// A number, an enumerator (CJSON_DEVICE_DISCOVERY) or a record name
// (device_discovery), without regard to case. A record name that several
// codes share names the code that decodes one record. Throws a usage
// failure for anything else.
structure_code parse_code(std::string_view text);

// The code that encodes `info`'s record: `info` itself, or for a list code
// the single-record code of the same record type; null when none encodes it.
const djson::layout::code_info *encoding_code(const djson::layout::code_info &info);

// Help text shared by every subcommand that takes a code.
extern const char code_help[];

void print_codes(std::FILE *out);
void print_layout(std::FILE *out, const djson::layout::code_info &info);

// ---- input and output ------------------------------------------------------

// "standard input" for "-", else the path itself.
std::string input_name(const std::string &path);

// The whole of a file ("-": standard input). Usage failure when it cannot
// be read.
std::string read_all(const std::string &path);

// One message per line, read in blocks so that memory stays bounded by the
// longest line, whatever the number of lines.
class line_reader
{
  public:
    explicit line_reader(const std::string &path);
    ~line_reader();
    line_reader(const line_reader &) = delete;
    line_reader &operator=(const line_reader &) = delete;

    // The next line that holds more than white space, zero-terminated in
    // place (without its line break), or null at the end of the input. The
    // text stays valid until the next call. `number` is its line number.
    char *next(size_t &number);

  private:
    bool fill();
    std::string path_;
    int fd_;
    std::vector<char> buffer_;
    size_t begin_ = 0; // first byte not yet returned
    size_t end_ = 0;   // end of the bytes read
    size_t line_ = 0;
    bool eof_ = false;
};

// The messages of an input: the whole input as one message, or with
// `lines` one per line, read as a stream.
class message_source
{
  public:
    // Opens the input (and without `lines` reads it whole) at once.
    message_source(const std::string &path, bool lines);

    // The next message, zero-terminated, valid until the next call; null at
    // the end.
    const char *next();
    // The current message's line number, 0 without `lines`.
    size_t line() const { return line_; }
    // "FILE" or "FILE:LINE", for messages about the current message.
    std::string where() const;

  private:
    std::string path_;
    std::unique_ptr<line_reader> reader_;
    std::string whole_;
    bool done_ = false;
    size_t line_ = 0;
};

// Where a subcommand's own output goes.
//
// The library prints its lines ("Interfaces:", the refused-code line) on
// standard output through stdio. Normally the tool writes through the same
// stdout stream, so both appear in the order they were produced. With
// `quiet_library` the tool writes through a stream of its own on a
// duplicate of descriptor 1, and descriptor 1 is pointed at /dev/null only
// while a library call runs.
class output
{
  public:
    // `path`: "-" for standard output, else a file to create.
    output(const std::string &path, bool quiet_library);
    ~output();
    output(const output &) = delete;
    output &operator=(const output &) = delete;

    bool quiet_library() const { return null_fd_ >= 0; }
    void write(std::string_view bytes);
    // Flushes and reports a failed write as a usage failure naming the
    // output.
    void finish();

    // Silences standard output for the lifetime of the object when the
    // output was made with quiet_library; does nothing otherwise.
    class library_call
    {
      public:
        explicit library_call(const output &out);
        ~library_call();
        library_call(const library_call &) = delete;
        library_call &operator=(const library_call &) = delete;

      private:
        int saved_ = -1;
    };

  private:
    std::string name_;
    std::FILE *stream_ = nullptr;
    bool owned_ = false;
    int null_fd_ = -1;
    int library_stdout_ = -1;
    friend class library_call;
};

// ---- cJSON's memory ----------------------------------------------------------

// Makes cJSON take its memory from blocks that are reused for every message
// (arena.cpp). Called once, before anything is parsed.
void install_message_memory();
// Takes back all that cJSON was given since the last call: every tree and
// printed text of the previous message must have been released.
void recycle_message_memory();

// ---- records ---------------------------------------------------------------

// Field by field: one line per member ("  name: value"), text quoted and
// escaped where not printable, a full-width text marked as having no
// terminating zero, nested entries by index.
void append_record_text(std::string &out, std::span<const djson::layout::member> members,
                        const unsigned char *record);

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
    std::vector<std::string> keys_;                     // per member: {"name": or ,"name":
    std::vector<std::vector<std::string>> entry_keys_; // per member: its entries' keys
    std::vector<char> scratch_;
};

// ---- subcommands -----------------------------------------------------------

struct decode_options {
    std::string code;
    std::string file = "-";
    bool json = false;
    std::string raw;
    bool quiet_library = false;
    bool lines = false;
};
int run_decode(const decode_options &options);

struct encode_options {
    std::string code;
    std::string file = "-";
    int count = -1; // -1: the input size divided by the record size
    bool compact = false;
};
int run_encode(const encode_options &options);

struct translate_options {
    std::string code;
    std::string file = "-";
    bool compact = false;
    bool quiet_library = false;
    bool lines = false;
};
int run_translate(const translate_options &options);

enum class value_type { any, integer, real, boolean, text };

// A JSON number, as RFC 8259 writes one.
bool looks_like_json_number(const std::string &text);

struct get_options {
    std::string file;
    std::string path;
    std::string type;
    bool lines = false;
};
int run_get(const get_options &options);

struct set_options {
    std::string file;
    std::string path;
    std::string value;
    std::string type;
    std::string output = "-";
    bool lines = false;
};
int run_set(const set_options &options);

struct each_options {
    std::string file;
    std::string path;
    bool lines = false;
};
int run_each(const each_options &options);

} // namespace djson_tool
