// SPDX-License-Identifier: MIT
// decode, encode and translate: messages into records and records into the
// encoder's JSON, through the library's public entry points only. Lists are
// decoded one element at a time and each record is shown as it comes, so a
// list of any length takes the memory of one record.
#include "tool.h"

#include <djson/cjsonapi.h>

#include <cstring>
#include <memory>
#include <optional>

namespace djson_tool
{

namespace layout = djson::layout;

namespace
{

str describe(const structure_code &code)
{
    str text = "structure code " + to_string(static_cast<int>(code.number));
    if (code.info != nullptr)
        text += str(" (") + code.info->enumerator + ")";
    return text;
}

// One record buffer for `code`: a byte for a number that names no record,
// which the library refuses before it looks at the record.
vec<unsigned char> record_buffer(const structure_code &code)
{
    return vec<unsigned char>(code.info != nullptr ? code.info->record_size : 1);
}

// Decodes message `m` with cjson_parse_and_fetch_each, calling
// `each(record, index)` for every record. A failure within `each` ends the
// run there and then (fail), so nothing crosses the library on the way.
template <typename Each>
int decode_each(const structure_code &code, const message &m, vec<unsigned char> &record, size_t &stop, Each &each)
{
    auto call = [](void *decoded, int index, void *user) -> bool {
        return (*static_cast<Each *>(user))(static_cast<const unsigned char *>(decoded), index);
    };
    // The zero after the message is handed over too: the message is all
    // there is, so a text cut short is broken (at its end, where cJSON
    // stops), not unfinished.
    return cjson_parse_and_fetch_each(m.text, m.length + 1, code.number, record.data(), call, &each, &stop);
}

// What a run does with the library's status for one message. True when the
// message was decoded. A refused code ends the run (it would be refused for
// every message); a text that does not parse is reported where it broke,
// and ends its input unless messages are lines.
bool accepted(int status, size_t stop, const structure_code &code, message_source &messages, output &out)
{
    if (status >= 0) {
        messages.consumed(stop);
        return true;
    }
    if (status == -2)
        fail(exit_rejected, messages.name() + ": " + describe(code) + " refused by the decoder (status -2)");
    if (status == -3) {
        report_not_json(messages, stop, out);
    } else {
        out.flush();
        std::fprintf(stderr, "djson: %s: the decoder refused the message (status %d)\n", messages.name().c_str(),
                     status);
    }
    return false;
}

struct cjson_deleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
struct text_deleter {
    void operator()(char *text) const { cJSON_free(text); }
};

[[noreturn]] void refused_by_encoder(const structure_code &code, const str &at)
{
    fail(exit_rejected,
         at + ": " + describe(code) + " refused by the encoder (it encodes codes " + codes_where(encodes) + ")");
}

// The encoder's JSON for `count` records at `records`, rendered; fails when
// the encoder refuses the code or runs out of memory. The root is the form
// the encoder fills: an object for one record (code 10 also for fewer), an
// array of objects otherwise. An `element` is one record's object as it
// stands within an array, printed inside an array of one whose brackets
// are then cut off, so that elements joined by the array's separators read
// exactly as cJSON prints the whole array; it has no line break.
str encode_records(const structure_code &code, const unsigned char *records, int count, bool compact, const str &at,
                   bool element = false)
{
    const bool object =
        !element && djson::codec::encodes_one_object(
                        code.info != nullptr ? code.info->low_counts : djson::codec::below_one::nothing, count);
    std::unique_ptr<cJSON, cjson_deleter> root(object ? cJSON_CreateObject() : cJSON_CreateArray());
    if (!root)
        fail(exit_rejected, at + ": out of memory");
    cJSON *node = root.get();
    if (element) {
        cJSON *fresh = cJSON_CreateObject();
        if (fresh == nullptr || !cJSON_AddItemToArray(node, fresh)) {
            cJSON_Delete(fresh);
            fail(exit_rejected, at + ": out of memory");
        }
        node = fresh;
    }
    // The encoder refuses a code it does not take with status 0 and its
    // legacy line on standard output: the tool refuses it first, in its own
    // words.
    if (code.info == nullptr || !code.info->encodes())
        refused_by_encoder(code, at);
    const int status = cjson_create_json_file(node, code.number, records, count);
    if (status != 0)
        fail(exit_rejected, at + ": the encoder failed (status " + to_string(status) + ")");
    std::unique_ptr<char, text_deleter> text(compact ? cJSON_PrintUnformatted(root.get()) : cJSON_Print(root.get()));
    if (!text)
        fail(exit_rejected, at + ": out of memory");
    if (element) {
        const size_t size = std::strlen(text.get());
        return str(text.get() + 1, size - 2);
    }
    str rendered(text.get());
    rendered += '\n';
    return rendered;
}

// The text cjson_encode_text gives for `count` records at `records`,
// measured first and then written, with a line break after it; fails when
// the library refuses the code. A count below 1 that encodes no record
// (every code but 10) shows as the empty list, the form of every count but
// 1, where the library gives the empty object. Without `compact` the text
// is read back and printed with cJSON's indentation.
str encoded_text(const structure_code &code, const unsigned char *records, int count, bool compact, const str &at)
{
    size_t length = 0;
    if (cjson_encode_text(code.number, records, count, nullptr, 0, &length) == DJSON_ENCODE_BAD_ARGUMENT)
        refused_by_encoder(code, at);
    str text(length + 1, '\0');
    const int status = cjson_encode_text(code.number, records, count, text.data(), text.size(), &length);
    if (status != 0)
        fail(exit_rejected, at + ": the encoder failed (status " + to_string(status) + ")");
    text.resize(length);
    if (count < 1 && !djson::codec::encodes_one_object(code.info->low_counts, count))
        text = "[]";
    if (!compact) {
        const std::unique_ptr<cJSON, cjson_deleter> tree(cJSON_Parse(text.c_str()));
        const std::unique_ptr<char, text_deleter> indented(tree ? cJSON_Print(tree.get()) : nullptr);
        if (!indented)
            fail(exit_rejected, at + ": out of memory");
        text = indented.get();
    }
    text += '\n';
    return text;
}

} // namespace

int run_decode(const decode_options &options)
{
    const structure_code code = parse_code(options.code);
    const bool raw = !options.raw.empty();
    message_source messages(options.files, options.lines);
    output out(raw ? options.raw : "-", options.unbuffered, messages.paths(), false, options.raw_file);
    const djson::codec::code_def *info = code.info;
    vec<unsigned char> record = record_buffer(code);
    std::optional<record_json> json;
    if (options.json && info != nullptr)
        json.emplace(info->members);
    str text;
    str heading; // "line N: record" for the text form
    auto show = [&](const unsigned char *decoded, int index) {
        text.clear();
        if (raw) {
            text.append(reinterpret_cast<const char *>(decoded), info->record_size);
        } else if (json) {
            json->append(text, decoded);
        } else {
            text += heading;
            if (info->list())
                text.append(1, '[').append(to_string(index)).append(1, ']');
            text += '\n';
            append_record_text(text, info->members, decoded);
        }
        out.write(text);
        out.record();
        return true;
    };
    const run_result result = for_each_message(messages, [&](message &m) {
        recycle_message_memory(); // the previous message's trees are gone
        heading.clear();
        if (messages.line() != 0)
            heading = "line " + to_string(messages.line()) + ": ";
        if (info != nullptr)
            heading += info->record;
        size_t stop = 0;
        const int status = decode_each(code, m, record, stop, show);
        if (!accepted(status, stop, code, messages, out))
            return false;
        if (status == 0 && info->list() && !raw && !json) {
            out.write(heading + ": no elements\n");
            out.record();
        }
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

int run_encode(const encode_options &options)
{
    const structure_code code = parse_code(options.code);
    const str at = options.files.size() == 1 ? input_name(options.files[0]) : str("the inputs");
    output out("-", false, options.files);
    size_t unreadable = 0;
    const str bytes = read_all(options.files, unreadable);
    if (code.info == nullptr) {
        // No record type to read: the encoder refuses the number before it
        // looks at a record.
        unsigned char nothing = 0;
        (void)encoded_text(code, &nothing, 1, options.compact, at);
    }
    const size_t record_size = code.info->record_size;
    const str record_name = code.info->record;
    if (bytes.empty())
        fail(exit_usage, at + ": no records (the input is empty)");
    if (bytes.size() % record_size != 0)
        fail(exit_usage, at + ": " + to_string(bytes.size()) + " bytes are not a whole number of " + record_name +
                             " records (" + to_string(record_size) + " bytes each)");
    const size_t available = bytes.size() / record_size;
    if (available > static_cast<size_t>(INT32_MAX))
        fail(exit_usage, at + ": too many records");
    const int count = options.count < 0 ? static_cast<int>(available) : options.count;
    if (static_cast<size_t>(count) > available)
        fail(exit_usage, at + ": holds " + to_string(available) + " " + record_name + " record(s), --count asks for " +
                             to_string(count));
    set_memory_context(at.c_str());
    const str json =
        encoded_text(code, reinterpret_cast<const unsigned char *>(bytes.data()), count, options.compact, at);
    set_memory_context(nullptr);
    out.write(json);
    out.finish(true);
    return unreadable == 0 ? exit_ok : exit_usage;
}

int run_translate(const translate_options &options)
{
    const structure_code code = parse_code(options.code);
    // A list code translates into the encoder's vocabulary of its record
    // type; a number that names no record goes to the library as it is, and
    // is refused there.
    structure_code target = code;
    if (code.info != nullptr) {
        const djson::codec::code_def *encoder = encoding_code(*code.info);
        if (encoder == nullptr)
            fail(exit_rejected, describe(code) + ": no encoder takes its record (" + code.info->record +
                                    "); translate works for codes " + codes_where(translates));
        target = {encoder->code, encoder};
    }
    const bool list = code.info != nullptr && code.info->list();
    const bool compact = options.compact || options.lines;
    message_source messages(options.files, options.lines);
    output out("-", options.unbuffered, messages.paths());
    vec<unsigned char> record = record_buffer(code);
    str text;
    // A list is an array whatever its length, printed element by element.
    auto encode = [&](const unsigned char *decoded, int index) {
        const memory_scope element_memory; // this element's tree and text
        text.clear();
        if (list) {
            text = index == 0 ? "[" : compact ? "," : ", ";
            text += encode_records(target, decoded, 1, compact, messages.name(), true);
        } else {
            text = encode_records(target, decoded, 1, compact, messages.name());
        }
        out.write(text);
        out.record();
        return true;
    };
    const run_result result = for_each_message(messages, [&](message &m) {
        recycle_message_memory(); // the previous message's trees are gone
        size_t stop = 0;
        const int status = decode_each(code, m, record, stop, encode);
        if (!accepted(status, stop, code, messages, out))
            return false;
        if (list) {
            out.write(status == 0 ? "[]\n" : "]\n");
            out.record();
        }
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

} // namespace djson_tool
