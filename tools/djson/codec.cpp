// SPDX-License-Identifier: MIT
// decode, encode and translate: messages into records and records into the
// encoder's JSON, through the library's public entry points only.
#include "tool.h"

#include <djson/cjsonapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <unistd.h>

namespace djson_tool
{

namespace layout = djson::layout;

namespace
{

std::string describe(const structure_code &code)
{
    std::string text = "structure code " + std::to_string(static_cast<int>(code.number));
    if (code.info != nullptr)
        text += std::string(" (") + code.info->enumerator + ")";
    return text;
}

// Standard output captured into a temporary file while the object lives,
// for a library call whose lines must not all reach the real one.
class stdout_capture
{
  public:
    stdout_capture() : file_(std::tmpfile())
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        if (file_ == nullptr || saved_ < 0 || ::dup2(::fileno(file_), 1) < 0)
            throw failure(exit_usage, std::string("cannot redirect standard output: ") + std::strerror(errno));
    }
    ~stdout_capture()
    {
        restore();
        if (file_ != nullptr)
            std::fclose(file_);
    }
    stdout_capture(const stdout_capture &) = delete;
    stdout_capture &operator=(const stdout_capture &) = delete;

    // Ends the capture and returns what was written meanwhile.
    std::string text()
    {
        restore();
        std::string captured;
        std::rewind(file_);
        char block[4096];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, file_)) > 0)
            captured.append(block, got);
        return captured;
    }

  private:
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    std::FILE *file_;
    int saved_ = -1;
};

// Decodes messages of one structure code into a record array that it keeps
// between messages, all zero before each call, and grows when a message's
// list does not fit.
class decoder
{
  public:
    explicit decoder(const structure_code &code)
        : code_(code), record_size_(code.info != nullptr ? code.info->record_size : 1),
          list_(code.info != nullptr && code.info->list), capacity_(list_ ? 16 : 1), records_(capacity_ * record_size_)
    {
    }

    // The library's status: below 0 a refusal, else 0 (codes 1..10) or the
    // element count (codes 11..16).
    int decode(const char *text, const output &out)
    {
        clear(written_);
        written_ = 0;
        int status = call(text, capacity_, out);
        if (list_ && static_cast<size_t>(status) > capacity_) { // the list was cut: grow and decode again
            const size_t cut = capacity_;
            clear(cut);
            reserve(std::max(static_cast<size_t>(status), capacity_ * 2));
            if (out.quiet_library()) {
                status = call(text, capacity_, out);
            } else {
                // The cut call has printed the library's lines for its
                // records; the lines of a call are those of its records in
                // order, so only what the larger call prints past the cut
                // one's lines is new. Both are captured to find it.
                stdout_capture cut_lines;
                (void)call(text, cut, out);
                const size_t printed = cut_lines.text().size();
                clear(cut);
                stdout_capture all_lines;
                status = call(text, capacity_, out);
                const std::string lines = all_lines.text();
                if (lines.size() > printed)
                    std::fwrite(lines.data() + printed, 1, lines.size() - printed, stdout);
            }
        }
        if (status >= 0)
            written_ = list_ ? static_cast<size_t>(status) : 1;
        return status;
    }

    const unsigned char *records() const { return records_.data(); }
    size_t count() const { return written_; }

  private:
    int call(const char *text, size_t capacity, const output &out)
    {
        output::library_call quiet(out);
        return cjson_parse_and_fetch_n(text, code_.number, records_.data(), static_cast<int>(capacity));
    }
    void clear(size_t records) { std::memset(records_.data(), 0, records * record_size_); }
    void reserve(size_t count)
    {
        if (count <= capacity_)
            return;
        if (count > static_cast<size_t>(INT32_MAX) / record_size_)
            throw failure(exit_rejected, "a list of " + std::to_string(count) + " elements does not fit in memory");
        capacity_ = count;
        records_.assign(capacity_ * record_size_, 0);
    }

    structure_code code_;
    size_t record_size_;
    bool list_;
    size_t capacity_;
    std::vector<unsigned char> records_;
    size_t written_ = 0;
};

// A failure of one message: the library's refusal, named with the input.
// A refused code ends the run (it would be refused for every message);
// text that does not parse only fails that message.
std::string refusal(int status, const structure_code &code, const std::string &at)
{
    if (status == -3)
        return at + ": text does not parse as JSON (status -3)";
    if (status == -2)
        throw failure(exit_rejected, at + ": " + describe(code) + " refused by the decoder (status -2)");
    return at + ": the decoder refused the message (status " + std::to_string(status) + ")";
}

struct cjson_deleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
struct text_deleter {
    void operator()(char *text) const { cJSON_free(text); }
};

// The encoder's JSON for `count` records at `records`, rendered; throws when
// the encoder refuses the code or runs out of memory. The root is the form
// the encoder fills: an object for one record (code 10 also for fewer), an
// array of objects otherwise.
std::string encode_records(const structure_code &code, const unsigned char *records, int count, bool compact,
                           const std::string &at)
{
    const bool object = count == 1 || (count < 1 && code.info != nullptr &&
                                       code.info->low_counts == djson::codec::below_one::first_record);
    std::unique_ptr<cJSON, cjson_deleter> root(object ? cJSON_CreateObject() : cJSON_CreateArray());
    if (!root)
        throw failure(exit_rejected, at + ": out of memory");
    const int status = cjson_create_json_file(root.get(), code.number, const_cast<unsigned char *>(records), count);
    // A code outside 1..10 is refused with status 0 and nothing added.
    if (code.info == nullptr || !code.info->encodes)
        throw failure(exit_rejected, at + ": " + describe(code) + " refused by the encoder (it encodes codes 1..10)");
    if (status != 0)
        throw failure(exit_rejected, at + ": the encoder failed (status " + std::to_string(status) + ")");
    std::unique_ptr<char, text_deleter> text(compact ? cJSON_PrintUnformatted(root.get()) : cJSON_Print(root.get()));
    if (!text)
        throw failure(exit_rejected, at + ": out of memory");
    std::string rendered(text.get());
    rendered += '\n';
    return rendered;
}

} // namespace

int run_decode(const decode_options &options)
{
    const structure_code code = parse_code(options.code);
    const bool raw = !options.raw.empty();
    output out(raw ? options.raw : "-", options.quiet_library);
    decoder records(code);
    const layout::code_info *info = code.info;
    std::optional<record_json> json;
    if (options.json && info != nullptr)
        json.emplace(info->members);
    std::string text;
    message_source messages(options.file, options.lines);
    size_t failed = 0;
    while (const char *message = messages.next()) {
        recycle_message_memory(); // the previous message's trees are gone
        const int status = records.decode(message, out);
        if (status < 0) {
            out.finish(); // what came before stays ahead of the message
            std::fprintf(stderr, "djson: %s\n", refusal(status, code, messages.where()).c_str());
            ++failed;
            continue;
        }
        const size_t line = messages.line();
        text.clear();
        for (size_t i = 0; i < records.count(); ++i) {
            const unsigned char *record = records.records() + i * info->record_size;
            if (raw) {
                text.append(reinterpret_cast<const char *>(record), info->record_size);
            } else if (json) {
                json->append(text, record);
            } else {
                if (line != 0)
                    text += "line " + std::to_string(line) + ": ";
                text += info->record;
                if (info->list)
                    text += "[" + std::to_string(i) + "]";
                text += '\n';
                append_record_text(text, info->members, record);
            }
        }
        if (records.count() == 0 && !raw && !options.json)
            text +=
                (line != 0 ? "line " + std::to_string(line) + ": " : std::string()) + info->record + ": no elements\n";
        out.write(text);
    }
    out.finish();
    return failed == 0 ? exit_ok : exit_rejected;
}

int run_encode(const encode_options &options)
{
    const structure_code code = parse_code(options.code);
    const std::string at = input_name(options.file);
    std::string bytes = read_all(options.file);
    if (code.info == nullptr) {
        // No record type to read: the encoder refuses the number before it
        // looks at a record.
        unsigned char nothing = 0;
        (void)encode_records(code, &nothing, 1, options.compact, at);
    }
    const size_t record_size = code.info->record_size;
    const std::string record_name = code.info->record;
    if (bytes.empty() || bytes.size() % record_size != 0)
        throw failure(exit_usage, at + ": " + std::to_string(bytes.size()) + " bytes are not a whole number of " +
                                      record_name + " records (" + std::to_string(record_size) + " bytes each)");
    const size_t available = bytes.size() / record_size;
    if (available > static_cast<size_t>(INT32_MAX))
        throw failure(exit_usage, at + ": too many records");
    const int count = options.count < 0 ? static_cast<int>(available) : options.count;
    if (static_cast<size_t>(count) > available)
        throw failure(exit_usage, at + ": holds " + std::to_string(available) + " " + record_name +
                                      " record(s), --count asks for " + std::to_string(count));
    const std::string json =
        encode_records(code, reinterpret_cast<const unsigned char *>(bytes.data()), count, options.compact, at);
    output out("-", false);
    out.write(json);
    out.finish();
    return exit_ok;
}

int run_translate(const translate_options &options)
{
    const structure_code code = parse_code(options.code);
    output out("-", options.quiet_library);
    decoder records(code);
    // A list code translates into the encoder's vocabulary of its record
    // type; a code that no encoder takes goes to the encoder as it is, and
    // is refused there.
    structure_code target = code;
    if (code.info != nullptr)
        if (const layout::code_info *encoder = encoding_code(*code.info); encoder != nullptr)
            target = {encoder->code, encoder};
    const bool compact = options.compact || options.lines;
    message_source messages(options.file, options.lines);
    size_t failed = 0;
    while (const char *message = messages.next()) {
        recycle_message_memory(); // the previous message's trees are gone
        const int status = records.decode(message, out);
        if (status < 0) {
            out.finish();
            std::fprintf(stderr, "djson: %s\n", refusal(status, code, messages.where()).c_str());
            ++failed;
            continue;
        }
        std::string json;
        {
            output::library_call quiet(out);
            json =
                encode_records(target, records.records(), static_cast<int>(records.count()), compact, messages.where());
        }
        out.write(json);
    }
    out.finish();
    return failed == 0 ? exit_ok : exit_rejected;
}

} // namespace djson_tool
