// SPDX-License-Identifier: MIT
// get, set, del and each: the document API from the shell, on its public
// functions alone. A PATH is keys
// separated by dots, the last one the tag; "\." is a dot within a key and
// "\\" a backslash. An empty PATH stands for the document's root itself.
#include "tool.h"

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace djson_tool
{

namespace
{

// The keys of a PATH and the pointer array the document API takes.
class key_path
{
  public:
    explicit key_path(const str &text) : text_(text)
    {
        if (text.empty())
            return;
        str key;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '.' || text[i + 1] == '\\')) {
                key += text[++i];
            } else if (text[i] == '.') {
                keys_.push_back(key);
                key.clear();
            } else {
                key += text[i];
            }
        }
        keys_.push_back(key);
        for (const str &k : keys_)
            pointers_.push_back(k.c_str());
    }

    // The keys walked before the tag.
    const char **path() { return pointers_.empty() ? nullptr : pointers_.data(); }
    int pathlen() const { return pointers_.empty() ? 0 : static_cast<int>(pointers_.size()) - 1; }
    // The last key; null for an empty PATH (the root itself).
    const char *tag() const { return pointers_.empty() ? nullptr : pointers_.back(); }
    const str &text() const { return text_; }
    // Every key, the tag last.
    const vec<str> &keys() const { return keys_; }

  private:
    str text_;
    vec<str> keys_;
    vec<const char *> pointers_;
};

struct document_deleter {
    void operator()(const void *handle) const { parsDestroy(handle); }
};
using document = std::unique_ptr<const void, document_deleter>;

// parsDoc2String's text comes from cJSON's allocator, which the tool has
// replaced (install_message_memory).
struct text_deleter {
    void operator()(void *text) const { cJSON_free(text); }
};

str shown(const key_path &path)
{
    return path.text().empty() ? str("the root") : "'" + path.text() + "'";
}

value_type parse_type(const str &type)
{
    if (type.empty())
        return value_type::any;
    if (type == "int")
        return value_type::integer;
    if (type == "double")
        return value_type::real;
    if (type == "bool")
        return value_type::boolean;
    if (type == "string")
        return value_type::text;
    fail(exit_usage, "--type " + type + ": give int, double, bool or string");
}

const char *kind_words(value_type type)
{
    switch (type) {
    case value_type::integer:
    case value_type::real:
        return "number";
    case value_type::boolean:
        return "boolean";
    case value_type::text:
        return "string";
    case value_type::any:
        break;
    }
    return "value";
}

// Whether `value` is one JSON value, as parsSetText reads it: set into a
// document of its own, where any value that parses fits (the deepest text a
// parser reads aside, which fits nowhere as a member). `stored` gets the
// library's text of what it became.
bool is_json_value(const str &value, str *stored = nullptr)
{
    const document scratch(parsNewDoc());
    if (!scratch)
        out_of_memory();
    if (!parsSetText(scratch.get(), nullptr, 0, "v", value.c_str()))
        return false;
    if (stored != nullptr) {
        const std::unique_ptr<void, text_deleter> text(parsGetText(scratch.get(), nullptr, 0, "v"));
        if (!text)
            out_of_memory();
        stored->assign(static_cast<const char *>(text.get()));
    }
    return true;
}

// Reads `text` as strict JSON (RFC 8259: one value, white space around
// it), giving `number(start, length)` each number on the way. False where
// it breaks; `depth` is the deepest nesting seen up to there.
template <typename Number> bool strict_json(view text, size_t &depth, Number number)
{
    str open; // '{' or '[' per level
    size_t i = 0;
    const size_t size = text.size();
    depth = 0;
    const auto space = [&] {
        while (i < size && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    const auto digits = [&] {
        const size_t start = i;
        while (i < size && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    const auto string = [&] {
        if (i == size || text[i] != '"')
            return false;
        for (++i; i < size; ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (++i == size)
                return false;
            if (text[i] == 'u') {
                for (int k = 0; k < 4; ++k)
                    if (++i == size || !hex(text[i]))
                        return false;
            } else if (std::strchr("\"\\/bfnrt", text[i]) == nullptr || text[i] == '\0') {
                return false;
            }
        }
        return false;
    };
    // After '{' or ',' in an object: the key and its colon.
    const auto key = [&] {
        space();
        if (!string())
            return false;
        space();
        if (i == size || text[i] != ':')
            return false;
        ++i;
        return true;
    };
    space();
    for (;;) {
        // A value at i.
        space();
        if (i == size)
            return false;
        const char c = text[i];
        if (c == '{' || c == '[') {
            open.push_back(c);
            depth = std::max(depth, open.size());
            ++i;
            space();
            if (i < size && text[i] == (c == '{' ? '}' : ']')) {
                open.pop_back();
                ++i;
            } else {
                if (c == '{' && !key())
                    return false;
                continue;
            }
        } else if (c == '"') {
            if (!string())
                return false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const size_t start = i;
            if (c == '-')
                ++i;
            if (i < size && text[i] == '0')
                ++i;
            else if (!digits())
                return false;
            if (i < size && text[i] == '.') {
                ++i;
                if (!digits())
                    return false;
            }
            if (i < size && (text[i] == 'e' || text[i] == 'E')) {
                ++i;
                if (i < size && (text[i] == '+' || text[i] == '-'))
                    ++i;
                if (!digits())
                    return false;
            }
            number(start, i - start);
        } else {
            bool literal = false;
            for (const char *word : {"true", "false", "null"})
                if (has_at(text, i, word)) {
                    i += std::strlen(word);
                    literal = true;
                    break;
                }
            if (!literal)
                return false;
        }
        // After a value: a comma, or the ends of the containers it closes.
        for (;;) {
            space();
            if (open.empty())
                return i == size;
            if (i == size)
                return false;
            if (text[i] == ',') {
                ++i;
                if (open.back() == '{' && !key())
                    return false;
                break;
            }
            if (text[i] != (open.back() == '{' ? '}' : ']'))
                return false;
            open.pop_back();
            ++i;
        }
    }
}

// A word that could become a string or a JSON value, and which one it is.
// Without --json or --string: strict JSON whose every number the document
// prints back as written is that value; a word that the document would
// read as a value but store otherwise (01234, 4.10, 1e400) is refused,
// naming both options; a value nested too deep for any document is
// refused; any other word is a string.
value_type value_kind(const str &value, value_type type, bool json)
{
    // What the word is shown as in a refusal: long words by their start.
    const str shown_value = value.size() <= 40
                                ? "'" + value + "'"
                                : "'" + value.substr(0, 32) + "...' (" + to_string(value.size()) + " bytes)";
    size_t depth = 0;
    str first_changed;
    str stored;
    const view word(value);
    const bool strict = strict_json(word, depth, [&](size_t start, size_t length) {
        if (!first_changed.empty())
            return;
        const str number(word.data() + start, length);
        if (!is_json_value(number, &stored))
            out_of_memory(); // a strict JSON number always sets
        if (stored != number)
            first_changed = number;
    });
    // cJSON's own limit: a deeper value parses in no document.
    const bool too_deep = depth >= CJSON_NESTING_LIMIT;
    if (json || type == value_type::any) {
        if (is_json_value(value, &stored)) {
            if (json || (strict && first_changed.empty()))
                return value_type::any;
            fail(exit_usage, "VALUE " + shown_value + " would be stored as " + stored +
                                 ": give --string to store the word as typed, or --json to store " + stored);
        }
        if (too_deep)
            fail(exit_usage, "VALUE " + shown_value + " is nested " + to_string(depth) +
                                 " levels deep, deeper than a member of a document may be (" +
                                 to_string(CJSON_NESTING_LIMIT - 1) +
                                 " levels): give --string to set the word as a string");
        if (json)
            fail(exit_usage, "VALUE " + shown_value + " does not parse as JSON (--json)");
        return value_type::text;
    }
    return type;
}

// Sets `value` at `path` as `type` (value_kind's choice for a VALUE
// without --type).
bool set_value(const void *doc, key_path &path, value_type type, const str &value)
{
    const char *text = value.c_str();
    switch (type) {
    case value_type::any:
        return parsSetText(doc, path.path(), path.pathlen(), path.tag(), text);
    case value_type::boolean:
        if (value != "true" && value != "false")
            fail(exit_usage, "VALUE '" + value + "' is not a boolean (--type bool: true or false)");
        return parsSetBool(doc, path.path(), path.pathlen(), path.tag(), value == "true");
    case value_type::integer: {
        errno = 0;
        char *end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
            fail(exit_usage, "VALUE '" + value + "' is not an int (--type int)");
        return parsSetInt(doc, path.path(), path.pathlen(), path.tag(), static_cast<int>(number));
    }
    case value_type::real: {
        errno = 0;
        char *end = nullptr;
        const double number = std::strtod(text, &end);
        if (value.empty() || *end != '\0' || !std::isfinite(number))
            fail(exit_usage, "VALUE '" + value + "' is not a finite number (--type double)");
        return parsSetDouble(doc, path.path(), path.pathlen(), path.tag(), number);
    }
    case value_type::text:
        break;
    }
    return parsSetString(doc, path.path(), path.pathlen(), path.tag(), text);
}

// The text of a string at `path`, as the library's getter gives it.
bool get_text(const void *doc, const char **keys, int pathlen, const char *tag, str &out)
{
    vec<char> buffer(256);
    for (;;) {
        buffer[0] = '\0';
        if (parsGetString(doc, keys, pathlen, tag, buffer.data(), static_cast<int>(buffer.size()))) {
            out.assign(buffer.data());
            return true;
        }
        // A text that did not fit leaves its first size - 1 bytes.
        if (std::strlen(buffer.data()) != buffer.size() - 1)
            return false;
        buffer.resize(buffer.size() * 4);
    }
}

// The kind parsGetType reports for each type asked for; PARS_NONE for any.
int kind_of(value_type type)
{
    switch (type) {
    case value_type::integer:
    case value_type::real:
        return PARS_NUMBER;
    case value_type::boolean:
        return PARS_BOOL;
    case value_type::text:
        return PARS_STRING;
    case value_type::any:
        break;
    }
    return PARS_NONE;
}

// The value at `path` as get prints it, false when the document holds none
// there (of the type asked for): the library's text of the node, a string
// with `raw_output` as its text, and with --type int the int getter's value.
bool get_value(const void *doc, key_path &path, value_type type, bool raw_output, str &out)
{
    const int kind = parsGetType(doc, path.path(), path.pathlen(), path.tag());
    if (kind <= PARS_NONE || (type != value_type::any && kind != kind_of(type)))
        return false;
    if (type == value_type::integer) {
        int value;
        if (!parsGetInt(doc, path.path(), path.pathlen(), path.tag(), &value))
            return false;
        out = to_string(value);
        return true;
    }
    if (kind == PARS_STRING && raw_output)
        return get_text(doc, path.path(), path.pathlen(), path.tag(), out);
    const std::unique_ptr<void, text_deleter> text(parsGetText(doc, path.path(), path.pathlen(), path.tag()));
    if (!text)
        out_of_memory(); // the node is there
    out.assign(static_cast<const char *>(text.get()));
    return true;
}

// Whether cJSON parses the current message, and where it stopped in it:
// just past its value, or where it broke. The zero after the message is
// given to cJSON too, so that a text cut short breaks at its end, as the
// library reports it.
bool cjson_parses(const message &m, size_t &stop)
{
    const char *end = m.text;
    cJSON *root = cJSON_ParseWithLengthOpts(m.text, m.length + 1, &end, false);
    stop = end != nullptr && end >= m.text ? static_cast<size_t>(end - m.text) : 0;
    const bool parses = root != nullptr;
    cJSON_Delete(root);
    return parses;
}

// The current message as a document of the library's, or null after
// reporting where it does not parse. A number or literal is the one text
// whose end only a parser can tell, so cJSON finds it there; everything
// else ends where the reader found its end.
document parse_document(const message &m, message_source &source, output &out)
{
    document doc(parsParseDoc(m.text));
    size_t stop = m.length;
    if (!doc || m.scalar) {
        const bool parses = cjson_parses(m, stop);
        if (!doc || !parses) {
            report_not_json(source, stop, out);
            return nullptr;
        }
    }
    source.consumed(stop);
    source.release_text();
    return doc;
}

// The first node on the way to `path`'s member that cannot hold members (a
// string, number, boolean or null): its place and kind, for the message of
// a set that the library refused.
bool blocked_path(const void *doc, key_path &path, str &where)
{
    const char **keys = path.path();
    for (int depth = 0; depth <= path.pathlen(); ++depth) {
        const char *tag = depth == 0 ? nullptr : keys[depth - 1];
        const int walked = depth == 0 ? 0 : depth - 1;
        const char *kind = nullptr;
        switch (parsGetType(doc, keys, walked, tag)) {
        case PARS_NULL:
            kind = "null";
            break;
        case PARS_BOOL:
            kind = "a boolean";
            break;
        case PARS_NUMBER:
            kind = "a number";
            break;
        case PARS_STRING:
            kind = "a string";
            break;
        default:
            break;
        }
        if (kind == nullptr)
            continue;
        str place = depth == 0 ? str("the root") : str();
        for (int i = 0; i < depth; ++i)
            place += (i == 0 ? "'" : ".") + path.keys()[static_cast<size_t>(i)];
        if (depth > 0)
            place += "'";
        where = place + " is " + kind + ", not an object";
        return true;
    }
    return false;
}

struct each_state {
    output *out;
    str text;
    bool printed_all = true;
};

bool print_element(const void *cursor, int, void *up)
{
    auto *state = static_cast<each_state *>(up);
    const std::unique_ptr<void, text_deleter> text(parsDoc2String(cursor));
    if (!text) {
        state->printed_all = false;
        return false;
    }
    state->text.assign(static_cast<const char *>(text.get()));
    state->text.push_back('\n');
    // A write that fails ends the run here (fail): nothing crosses the library.
    state->out->write(state->text);
    state->out->record();
    return true;
}

// Edits every document of `files` with `edit(doc, documents, out)` (false:
// reported, the document failed) and writes each edited document compact
// on a line of its own to `out_path`, changed only when every document was
// edited and written. `in_place`: `out_path` is the one input itself.
// An edit of one document (set's or del's), called through a plain
// function so that the reading and writing is made once for both.
struct document_edit {
    bool (*call)(const void *edit, const void *doc, message_source &documents, output &out);
    const void *edit;
    bool operator()(const void *doc, message_source &documents, output &out) const
    {
        return call(edit, doc, documents, out);
    }
};

run_result edit_documents(std::span<const str> files, const str &out_path, bool in_place, const file_options &how,
                          bool lines, bool unbuffered, const document_edit &edit)
{
    message_source documents(files, lines);
    output out(out_path, unbuffered, documents.paths(), in_place, how);
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc || !edit(doc.get(), documents, out))
            return false;
        // Written from the library's text as it is: a long document is in
        // memory once as a tree and once as text, never copied again.
        const std::unique_ptr<void, text_deleter> rendered(parsDoc2String(doc.get()));
        if (!rendered)
            out_of_memory();
        const char *text = static_cast<const char *>(rendered.get());
        out.write(view(text, std::strlen(text)));
        out.write("\n");
        out.record();
        return true;
    });
    out.finish(result.succeeded());
    return result;
}

// An edit of documents (set, del): to `output`, or with `in_place` each
// FILE replaced by its own edited documents, one after another.
int run_edit_files(const vec<str> &files, const str &output, bool in_place, const file_options &how, bool lines,
                   bool unbuffered, const document_edit &edit)
{
    if (!in_place)
        return edit_documents(files, output, false, how, lines, unbuffered, edit).status();
    for (const str &file : files)
        if (file == "-")
            fail(exit_usage, "-i: standard input cannot be edited in place (give a FILE)");
    run_result all;
    for (const str &file : files) {
        const run_result one = edit_documents(std::span<const str>(&file, 1), file, true, how, lines, unbuffered, edit);
        all.failed += one.failed;
        all.unreadable += one.unreadable;
    }
    return all.status();
}

template <typename Edit>
int run_edit(const vec<str> &files, const str &out_path, bool in_place, const file_options &how, bool lines,
             bool unbuffered, const Edit &edit)
{
    const document_edit erased{[](const void *e, const void *doc, message_source &documents, output &out) {
                                   return (*static_cast<const Edit *>(e))(doc, documents, out);
                               },
                               &edit};
    return run_edit_files(files, out_path, in_place, how, lines, unbuffered, erased);
}

} // namespace

bool looks_like_json_number(view text)
{
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

int run_get(const get_options &options)
{
    const value_type type = parse_type(options.type);
    key_path path(options.path);
    message_source documents(options.files, options.lines);
    output out("-", options.unbuffered, documents.paths());
    str value;
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc)
            return false;
        if (!get_value(doc.get(), path, type, options.raw_output, value)) {
            out.flush();
            std::fprintf(stderr, "djson: %s: no %s at %s\n", documents.name().c_str(), kind_words(type),
                         shown(path).c_str());
            return false;
        }
        value += '\n';
        out.write(value);
        out.record();
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

int run_set(const set_options &options)
{
    key_path path(options.path);
    if (path.tag() == nullptr)
        fail(exit_usage, "set needs a PATH that names a member");
    const value_type type =
        value_kind(options.value, options.as_string ? value_type::text : parse_type(options.type), options.as_json);
    return run_edit(options.files, options.output, options.in_place, options.file, options.lines, options.unbuffered,
                    [&](const void *doc, message_source &documents, output &out) {
                        if (set_value(doc, path, type, options.value))
                            return true;
                        // The library writes nothing beneath a value that cannot
                        // hold members; parsGetType tells which one it was.
                        str cause;
                        if (!blocked_path(doc, path, cause))
                            cause = "the library refused the write (a path deeper than a document may be, or "
                                    "out of memory)";
                        out.flush();
                        std::fprintf(stderr, "djson: %s: cannot set %s: %s\n", documents.name().c_str(),
                                     shown(path).c_str(), cause.c_str());
                        return false;
                    });
}

int run_del(const del_options &options)
{
    key_path path(options.path);
    if (path.tag() == nullptr)
        fail(exit_usage, "del needs a PATH that names a member");
    return run_edit(options.files, options.output, options.in_place, options.file, options.lines, options.unbuffered,
                    [&](const void *doc, message_source &documents, output &out) {
                        if (parsDelete(doc, path.path(), path.pathlen(), path.tag()))
                            return true;
                        out.flush();
                        std::fprintf(stderr, "djson: %s: no member at %s\n", documents.name().c_str(),
                                     shown(path).c_str());
                        return false;
                    });
}

int run_each(const each_options &options)
{
    key_path path(options.path);
    message_source documents(options.files, options.lines);
    output out("-", options.unbuffered, documents.paths());
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc)
            return false;
        each_state state{&out, {}, true};
        const bool walked = parsForEach(doc.get(), path.path(), path.pathlen(), path.tag(), print_element, &state);
        if (!walked) {
            out.flush();
            const str cause = state.printed_all ? "no array at " + shown(path) : "out of memory";
            std::fprintf(stderr, "djson: %s: %s\n", documents.name().c_str(), cause.c_str());
            return false;
        }
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

} // namespace djson_tool
