// SPDX-License-Identifier: MIT
// get, set, del and each: the document API from the shell, on its public
// functions alone. A PATH that starts with '/' is a JSON Pointer; any other
// PATH is keys separated by dots, the last one the tag; "\." is a dot
// within a key and "\\" a backslash. On an array a key that is a decimal
// index reaches that element. An empty PATH stands for the document's root
// itself.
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

// A PATH as the tool takes it: its tokens (decoded keys or indices), and
// the JSON Pointer that names the same node. Dotted words become the
// pointer's tokens, so a word reaches an array's element when it is a
// decimal index, as a pointer's token does. The key path form (every token
// a key) serves `each`, whose walk the library takes by keys only.
class node_path
{
  public:
    explicit node_path(const str &text) : text_(text), pointer_form_(!text.empty() && text[0] == '/')
    {
        if (pointer_form_)
            read_pointer(text);
        else if (!text.empty())
            read_keys(text);
        for (const str &token : tokens_) {
            pointer_ += '/';
            for (const char c : token)
                pointer_ += c == '~' ? "~0" : c == '/' ? "~1" : str(1, c);
        }
        for (const str &token : tokens_)
            keys_.push_back(token.c_str());
    }

    const char *pointer() const { return pointer_.c_str(); }
    size_t size() const { return tokens_.size(); }
    const vec<str> &tokens() const { return tokens_; }
    // The pointer of the first `count` tokens.
    str prefix(size_t count) const
    {
        size_t end = 0;
        for (size_t i = 0; i < count; ++i)
            end = pointer_.find('/', end + 1);
        return count == size() ? pointer_ : pointer_.substr(0, end);
    }
    // The first `count` tokens as the user wrote them, quoted; "the root"
    // for none.
    str shown(size_t count) const
    {
        if (count == 0)
            return "the root";
        if (pointer_form_)
            return "'" + prefix(count) + "'";
        str out;
        for (size_t i = 0; i < count; ++i)
            out += (i == 0 ? "" : ".") + tokens_[i];
        return "'" + out + "'";
    }
    str shown() const { return shown(size()); }
    node_path(const node_path &) = delete;
    node_path &operator=(const node_path &) = delete;

    // The key path form: the keys walked before the tag, and the tag (null
    // for the root itself).
    const char **path() { return keys_.empty() ? nullptr : keys_.data(); }
    int pathlen() const { return keys_.empty() ? 0 : static_cast<int>(keys_.size()) - 1; }
    const char *tag() const { return keys_.empty() ? nullptr : keys_.back(); }

  private:
    void read_keys(const str &text)
    {
        str key;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '.' || text[i + 1] == '\\')) {
                key += text[++i];
            } else if (text[i] == '.') {
                tokens_.push_back(key);
                key.clear();
            } else {
                key += text[i];
            }
        }
        tokens_.push_back(key);
    }
    void read_pointer(const str &text)
    {
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '/') {
                tokens_.push_back(str());
            } else if (text[i] != '~') {
                tokens_.back() += text[i];
            } else if (i + 1 < text.size() && (text[i + 1] == '0' || text[i + 1] == '1')) {
                tokens_.back() += text[++i] == '0' ? '~' : '/';
            } else {
                fail(exit_usage, "PATH '" + text +
                                     "' is not a JSON Pointer: write '~' as ~0 and '/' "
                                     "within a key as ~1");
            }
        }
    }

    str text_;
    bool pointer_form_;
    vec<str> tokens_;
    str pointer_;
    vec<const char *> keys_;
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

// The indent of --indent N and --tab, as parsDoc2StringIndent takes it: 0
// (compact) when neither is given.
int parse_indent(const str &indent, bool tab)
{
    if (tab && !indent.empty())
        fail(exit_usage, "give --indent or --tab, not both");
    if (tab)
        return -1;
    if (indent.empty())
        return 0;
    if (indent.size() != 1 || indent[0] < '0' || indent[0] > '8')
        fail(exit_usage, "--indent " + indent + ": give a number of spaces from 0 to 8");
    return indent[0] - '0';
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

// The library's text of a node, which belongs to the tool once taken.
str take_text(char *text)
{
    const std::unique_ptr<void, text_deleter> owned(text);
    if (!owned)
        out_of_memory();
    return static_cast<const char *>(owned.get());
}

// A document of its own, for a value to be read or made apart from the
// documents edited.
document new_document(const char *text)
{
    document doc(text != nullptr ? parsParseDoc(text) : parsNewDoc());
    if (!doc)
        out_of_memory();
    return doc;
}

// Whether `value` is one JSON value, as parsSetText reads it: set as the
// root of a document of its own, which takes any value that parses, the
// deepest included. `stored` gets the library's text of what it became.
bool is_json_value(const str &value, str *stored = nullptr)
{
    const document scratch = new_document(nullptr);
    if (!parsSetTextAt(scratch.get(), "", value.c_str()))
        return false;
    if (stored != nullptr)
        *stored = take_text(parsGetTextAt(scratch.get(), ""));
    return true;
}

// Whether `value` is a JSON text with only whitespace after its value: with
// is_json_value false, one that holds a number beyond the doubles' range.
bool is_json_text(const str &value)
{
    size_t stop = 0;
    const document doc(parsParseDocLen(value.c_str(), value.size(), &stop));
    if (!doc)
        return false;
    while (stop < value.size() && static_cast<unsigned char>(value[stop]) <= 32)
        ++stop;
    return stop == value.size();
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
// Without --type, --json or --string: strict JSON whose every number the
// document prints back as written is that value; a word that the document
// would read as a value but store otherwise (01234, 4.10, 1.) is refused,
// naming both options, and so is one with a number beyond the range of a
// double (1e400, which JSON text cannot carry) or a value nested too deep
// to be a member; any other word is a string. With --json the value cJSON
// reads, whatever it prints back as.
value_type value_kind(const str &value, value_type type, bool json)
{
    if (!json && type != value_type::any)
        return type;
    // What the word is shown as in a refusal: long words by their start.
    const str shown_value = value.size() <= 40
                                ? "'" + value + "'"
                                : "'" + value.substr(0, 32) + "...' (" + to_string(value.size()) + " bytes)";
    size_t depth = 0;
    bool changed = false; // a number that the document prints otherwise, or cannot hold
    const view word(value);
    const bool strict = strict_json(word, depth, [&](size_t start, size_t length) {
        str stored;
        const str number(word.data() + start, length);
        if (!changed && (!is_json_value(number, &stored) || stored != number))
            changed = true;
    });
    // cJSON's own limit: a deeper value is a member of no document.
    if (depth >= CJSON_NESTING_LIMIT && (json || strict || is_json_text(value)))
        fail(exit_usage, "VALUE " + shown_value + " is nested " + to_string(depth) +
                             " levels deep, deeper than a member of a document may be (" +
                             to_string(CJSON_NESTING_LIMIT - 1) +
                             " levels): give --string to set the word as a string");
    str stored;
    if (is_json_value(value, &stored)) {
        if (json || (strict && !changed))
            return value_type::any;
        fail(exit_usage, "VALUE " + shown_value + " would be stored as " + stored +
                             ": give --string to store the word as typed, or --json to store " + stored);
    }
    if (is_json_text(value))
        fail(exit_usage, "VALUE " + shown_value +
                             " holds a number beyond the range of a double, which JSON text cannot carry: give "
                             "--string to store the word as typed");
    if (json)
        fail(exit_usage, "VALUE " + shown_value + " does not parse as JSON (--json)");
    return value_type::text;
}

// The JSON text of a value made by one of the library's typed setters.
template <typename Set> str typed_json(Set set)
{
    const document scratch = new_document(nullptr);
    if (!set(scratch.get()))
        out_of_memory(); // the value was checked already
    return take_text(parsGetText(scratch.get(), nullptr, 0, "v"));
}

// Sets `value` at `path` as the type asked for (value_kind's choice for a
// VALUE without --type: the JSON value it holds, or the word as a string).
// Each typed value is made by the library's setter of its type and set from
// its text, so that the pointer reaches it.
bool set_value(const void *doc, const node_path &path, value_type type, const str &value)
{
    const char *text = value.c_str();
    str json;
    switch (type) {
    case value_type::any: // a JSON value, as value_kind found
        return parsSetTextAt(doc, path.pointer(), text);
    case value_type::boolean:
        if (value != "true" && value != "false")
            fail(exit_usage, "VALUE '" + value + "' is not a boolean (--type bool: true or false)");
        json = value;
        break;
    case value_type::integer: {
        errno = 0;
        char *end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
            fail(exit_usage, "VALUE '" + value + "' is not an int (--type int)");
        json = typed_json([number](const void *d) { return parsSetInt(d, nullptr, 0, "v", static_cast<int>(number)); });
        break;
    }
    case value_type::real: {
        errno = 0;
        char *end = nullptr;
        const double number = std::strtod(text, &end);
        if (value.empty() || *end != '\0' || !std::isfinite(number))
            fail(exit_usage, "VALUE '" + value + "' is not a finite number (--type double)");
        json = typed_json([number](const void *d) { return parsSetDouble(d, nullptr, 0, "v", number); });
        break;
    }
    case value_type::text:
        json = typed_json([text](const void *d) { return parsSetString(d, nullptr, 0, "v", text); });
        break;
    }
    return parsSetTextAt(doc, path.pointer(), json.c_str());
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

// Whether every token of `path` is looked up in an object, so that the key
// path form reaches the node the pointer reaches.
bool reached_by_keys(const void *doc, const node_path &path)
{
    for (size_t i = 0; i < path.size(); ++i)
        if (parsGetTypeAt(doc, path.prefix(i).c_str()) != PARS_OBJECT)
            return false;
    return true;
}

// The value at `path` as get prints it, false when the document holds none
// there (of the type asked for): the library's text of the node (`indent`
// laid out), a string with `raw_output` as its text, and with --type int the
// int getter's value. The typed getters take key paths: a node behind an
// array is read from a document of its own, made from the node's text.
bool get_value(const void *doc, node_path &path, value_type type, bool raw_output, int indent, str &out)
{
    const int kind = parsGetTypeAt(doc, path.pointer());
    if (kind <= PARS_NONE || (type != value_type::any && kind != kind_of(type)))
        return false;
    const bool typed = type == value_type::integer || (kind == PARS_STRING && raw_output);
    if (!typed && (indent == 0 || (kind != PARS_ARRAY && kind != PARS_OBJECT))) {
        out = take_text(parsGetTextAt(doc, path.pointer()));
        return true;
    }
    document copy;
    const void *holder = doc;
    node_path root("");
    node_path *at = &path;
    if (!typed || !reached_by_keys(doc, path)) {
        copy = new_document(take_text(parsGetTextAt(doc, path.pointer())).c_str());
        holder = copy.get();
        at = &root;
    }
    if (!typed) {
        out = take_text(parsDoc2StringIndent(holder, indent));
        return true;
    }
    if (type == value_type::integer) {
        int value;
        if (!parsGetInt(holder, at->path(), at->pathlen(), at->tag(), &value))
            return false;
        out = to_string(value);
        return true;
    }
    return get_text(holder, at->path(), at->pathlen(), at->tag(), out);
}

// The current message as a document of the library's, or null after
// reporting where it does not parse: the line and column where the
// library's reader stopped in it. The zero after the message is read too,
// so that a text cut short breaks at its end.
document parse_document(const message &m, message_source &source, output &out)
{
    size_t stop = 0;
    document doc(parsParseDocLen(m.text, m.length + 1, &stop));
    if (!doc) {
        report_not_json(source, stop, out);
        return nullptr;
    }
    source.consumed(stop);
    source.release_text();
    return doc;
}

// What a value's kind is called in a message.
const char *kind_name(int kind)
{
    switch (kind) {
    case PARS_NULL:
        return "null";
    case PARS_BOOL:
        return "a boolean";
    case PARS_NUMBER:
        return "a number";
    case PARS_STRING:
        return "a string";
    case PARS_ARRAY:
        return "an array";
    case PARS_OBJECT:
        return "an object";
    default:
        return "nothing";
    }
}

// Whether `token` spells an index (decimal, no leading zero) that is at
// most `limit`.
bool index_within(const str &token, int limit)
{
    if (token.empty() || token.size() > 10 || (token[0] == '0' && token.size() > 1))
        return false;
    long long index = 0;
    for (const char c : token) {
        if (c < '0' || c > '9')
            return false;
        index = index * 10 + (c - '0');
    }
    return index <= limit;
}

// Why the walk to `path`'s node stops, for the message of a read or write
// that found nothing there or was refused: the first token that reaches
// nothing (a missing member, an element past an array's end, a token that is
// no index) or steps into a string, number, boolean or null. With
// `setting`, a member of an object that is missing is made and so no cause,
// and an array's size (or '-') appends. False when no token is to blame.
bool walk_stops(const void *doc, const node_path &path, bool setting, str &cause)
{
    for (size_t i = 0; i < path.size(); ++i) {
        const int kind = parsGetTypeAt(doc, path.prefix(i).c_str());
        const str &token = path.tokens()[i];
        const str place = path.shown(i);
        if (kind == PARS_NONE)
            return false; // made by a setter (a reader stopped before)
        if (kind == PARS_ARRAY) {
            const int size = parsGetSizeAt(doc, path.prefix(i).c_str());
            const int limit = setting ? size : size - 1;
            if (index_within(token, limit) || (setting && token == "-"))
                continue;
            cause = place + " is an array of " + to_string(size) + " element" + (size == 1 ? "" : "s") + ": " +
                    (index_within(token, INT32_MAX) ? "no element " + token : "'" + token + "' is no index");
            return true;
        }
        if (kind == PARS_OBJECT) {
            if (setting || parsGetTypeAt(doc, path.prefix(i + 1).c_str()) != PARS_NONE)
                continue;
            cause = place + " has no member '" + token + "'";
            return true;
        }
        cause = place + " is " + kind_name(kind) + ", not an object or array";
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

// Edits every document of `files` with `edit(doc, documents, out)` (false:
// reported, the document failed) and writes each edited document (compact
// on a line of its own, or laid out with `indent`) to `out_path`, changed
// only when every document was edited and written. `in_place`: `out_path`
// is the one input itself.
run_result edit_documents(std::span<const str> files, const str &out_path, bool in_place, const file_options &how,
                          bool lines, bool unbuffered, int indent, const document_edit &edit)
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
        const std::unique_ptr<void, text_deleter> rendered(parsDoc2StringIndent(doc.get(), indent));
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

// An edit of documents (set, del): to `out_path`, or with `in_place` each
// FILE replaced by its own edited documents, one after another.
int run_edit_files(const vec<str> &files, const str &out_path, bool in_place, const file_options &how, bool lines,
                   bool unbuffered, int indent, const document_edit &edit)
{
    if (!in_place)
        return edit_documents(files, out_path, false, how, lines, unbuffered, indent, edit).status();
    for (const str &file : files)
        if (file == "-")
            fail(exit_usage, "-i: standard input cannot be edited in place (give a FILE)");
    run_result all;
    for (const str &file : files) {
        const run_result one =
            edit_documents(std::span<const str>(&file, 1), file, true, how, lines, unbuffered, indent, edit);
        all.failed += one.failed;
        all.unreadable += one.unreadable;
    }
    return all.status();
}

template <typename Edit>
int run_edit(const vec<str> &files, const str &out_path, bool in_place, const file_options &how, bool lines,
             bool unbuffered, int indent, const Edit &edit)
{
    const document_edit erased{[](const void *e, const void *doc, message_source &documents, output &out) {
                                   return (*static_cast<const Edit *>(e))(doc, documents, out);
                               },
                               &edit};
    return run_edit_files(files, out_path, in_place, how, lines, unbuffered, indent, erased);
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
    const int indent = parse_indent(options.indent, options.tab);
    node_path path(options.path);
    message_source documents(options.files, options.lines);
    output out("-", options.unbuffered, documents.paths());
    str value;
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc)
            return false;
        if (!get_value(doc.get(), path, type, options.raw_output, indent, value)) {
            str cause;
            const str why = walk_stops(doc.get(), path, false, cause) ? ": " + cause : "";
            out.flush();
            std::fprintf(stderr, "djson: %s: no %s at %s%s\n", documents.name().c_str(), kind_words(type),
                         path.shown().c_str(), why.c_str());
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
    const int indent = parse_indent(options.indent, options.tab);
    node_path path(options.path);
    if (path.size() == 0)
        fail(exit_usage, "set needs a PATH that names a member");
    const value_type type =
        value_kind(options.value, options.as_string ? value_type::text : parse_type(options.type), options.as_json);
    return run_edit(options.files, options.output, options.in_place, options.file, options.lines, options.unbuffered,
                    indent, [&](const void *doc, message_source &documents, output &out) {
                        if (set_value(doc, path, type, options.value))
                            return true;
                        // The library makes nothing beneath a value that cannot
                        // hold members, nor past an array's end.
                        str cause;
                        if (!walk_stops(doc, path, true, cause))
                            cause = "the library refused the write (a path deeper than a document may be, or "
                                    "out of memory)";
                        out.flush();
                        std::fprintf(stderr, "djson: %s: cannot set %s: %s\n", documents.name().c_str(),
                                     path.shown().c_str(), cause.c_str());
                        return false;
                    });
}

int run_del(const del_options &options)
{
    const int indent = parse_indent(options.indent, options.tab);
    node_path path(options.path);
    if (path.size() == 0)
        fail(exit_usage, "del needs a PATH that names a member");
    return run_edit(options.files, options.output, options.in_place, options.file, options.lines, options.unbuffered,
                    indent, [&](const void *doc, message_source &documents, output &out) {
                        if (parsDeleteAt(doc, path.pointer()))
                            return true;
                        str cause;
                        const str why = walk_stops(doc, path, false, cause) ? ": " + cause : "";
                        out.flush();
                        std::fprintf(stderr, "djson: %s: no member at %s%s\n", documents.name().c_str(),
                                     path.shown().c_str(), why.c_str());
                        return false;
                    });
}

int run_each(const each_options &options)
{
    node_path path(options.path);
    message_source documents(options.files, options.lines);
    output out("-", options.unbuffered, documents.paths());
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc)
            return false;
        each_state state{&out, {}, true};
        // The walk takes keys: an array behind an array is walked in a
        // document of its own, made from the array's text.
        document copy;
        const void *holder = doc.get();
        node_path root("");
        node_path *at = &path;
        if (!reached_by_keys(doc.get(), path) && parsGetTypeAt(doc.get(), path.pointer()) == PARS_ARRAY) {
            copy = new_document(take_text(parsGetTextAt(doc.get(), path.pointer())).c_str());
            holder = copy.get();
            at = &root;
        }
        const bool walked = parsForEach(holder, at->path(), at->pathlen(), at->tag(), print_element, &state);
        if (!walked) {
            out.flush();
            const str cause = state.printed_all ? "no array at " + path.shown() : "out of memory";
            std::fprintf(stderr, "djson: %s: %s\n", documents.name().c_str(), cause.c_str());
            return false;
        }
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

} // namespace djson_tool
