// SPDX-License-Identifier: MIT
// get, set and each: the document API from the shell. A PATH is keys
// separated by dots, the last one the tag; "\." is a dot within a key and
// "\\" a backslash. An empty PATH stands for the document's root itself.
#include "tool.h"

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

namespace djson_tool
{

namespace
{

// The keys of a PATH and the pointer array the document API takes.
class key_path
{
  public:
    explicit key_path(const std::string &text) : text_(text)
    {
        if (text.empty())
            return;
        std::string key;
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
        for (const std::string &k : keys_)
            pointers_.push_back(k.c_str());
    }

    // The keys walked before the tag.
    const char **path() { return pointers_.empty() ? nullptr : pointers_.data(); }
    int pathlen() const { return pointers_.empty() ? 0 : static_cast<int>(pointers_.size()) - 1; }
    // The last key; null for an empty PATH (the root itself).
    const char *tag() const { return pointers_.empty() ? nullptr : pointers_.back(); }
    const std::string &text() const { return text_; }
    // Every key, the tag last.
    const std::vector<std::string> &keys() const { return keys_; }

  private:
    std::string text_;
    std::vector<std::string> keys_;
    std::vector<const char *> pointers_;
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

std::string shown(const key_path &path)
{
    return path.text().empty() ? std::string("the root") : "'" + path.text() + "'";
}

value_type parse_type(const std::string &type)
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
    throw failure(exit_usage, "--type " + type + ": give int, double, bool or string");
}

// A number as the library prints one in a document: an integer below 1e21
// in magnitude as its exact digits, any other finite number as the shortest
// text that reads back as the same double, and null where JSON has no form.
void append_number(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[400]; // the fixed form of an integer below 1e21 needs 22 bytes
    const bool integer = std::fabs(value) < 1e21 && std::trunc(value) == value;
    const std::to_chars_result put = integer ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                                             : std::to_chars(text, text + sizeof text, value);
    out.append(text, put.ptr);
}

std::string format_double(double value)
{
    std::string text;
    append_number(text, value);
    return text;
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

// Sets `value` at `path` as the type asked for, or with no type as what it
// reads as: true or false a boolean, a JSON number a number (an int where it
// is one), anything else a string.
bool set_value(const void *doc, key_path &path, value_type type, const std::string &value)
{
    const char *text = value.c_str();
    if (type == value_type::any) {
        if (value == "true" || value == "false")
            type = value_type::boolean;
        else if (looks_like_json_number(value))
            type = value_type::real;
        else
            type = value_type::text;
    }
    switch (type) {
    case value_type::boolean:
        if (value != "true" && value != "false")
            throw failure(exit_usage, "VALUE '" + value + "' is not a boolean (--type bool: true or false)");
        return parsSetBool(doc, path.path(), path.pathlen(), path.tag(), value == "true");
    case value_type::integer: {
        errno = 0;
        char *end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || number < INT32_MIN || number > INT32_MAX)
            throw failure(exit_usage, "VALUE '" + value + "' is not an int (--type int)");
        return parsSetInt(doc, path.path(), path.pathlen(), path.tag(), static_cast<int>(number));
    }
    case value_type::real: {
        errno = 0;
        char *end = nullptr;
        const double number = std::strtod(text, &end);
        if (value.empty() || *end != '\0' || !std::isfinite(number))
            throw failure(exit_usage, "VALUE '" + value + "' is not a finite number (--type double)");
        return parsSetDouble(doc, path.path(), path.pathlen(), path.tag(), number);
    }
    case value_type::text:
    case value_type::any:
        break;
    }
    return parsSetString(doc, path.path(), path.pathlen(), path.tag(), text);
}

// A JSON string of `text`: quote, backslash and control characters
// escaped, every other byte as it is.
void append_json_string(std::string &out, const char *text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char *p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// The text of a string at `path`, as the library's getter gives it.
bool get_text(const void *doc, const char **keys, int pathlen, const char *tag, std::string &out)
{
    std::vector<char> buffer(256);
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

// The value of the type asked for at `path`, through the library's typed
// getters, as get prints it; false when the document holds none there.
bool get_typed(const void *doc, key_path &path, value_type type, bool raw_output, std::string &out)
{
    switch (type) {
    case value_type::text: {
        std::string text;
        if (!get_text(doc, path.path(), path.pathlen(), path.tag(), text))
            return false;
        out.clear();
        if (raw_output)
            out = text;
        else
            append_json_string(out, text.c_str());
        return true;
    }
    case value_type::boolean: {
        bool value;
        if (!parsGetBool(doc, path.path(), path.pathlen(), path.tag(), &value))
            return false;
        out = value ? "true" : "false";
        return true;
    }
    case value_type::integer: {
        int value;
        if (!parsGetInt(doc, path.path(), path.pathlen(), path.tag(), &value))
            return false;
        out = std::to_string(value);
        return true;
    }
    case value_type::real:
    case value_type::any:
        break;
    }
    double value;
    if (!parsGetDouble(doc, path.path(), path.pathlen(), path.tag(), &value))
        return false;
    out = format_double(value);
    return true;
}

struct cjson_deleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using tree = std::unique_ptr<cJSON, cjson_deleter>;

// Compact JSON of a node, as the library prints a document: cJSON's text
// but for numbers, which read back as exactly the doubles they hold.
void append_json(std::string &out, const cJSON *node)
{
    if (cJSON_IsObject(node) || cJSON_IsArray(node)) {
        const bool object = cJSON_IsObject(node);
        out += object ? '{' : '[';
        for (const cJSON *child = node->child; child != nullptr; child = child->next) {
            if (child != node->child)
                out += ',';
            if (object) {
                append_json_string(out, child->string != nullptr ? child->string : "");
                out += ':';
            }
            append_json(out, child);
        }
        out += object ? '}' : ']';
    } else if (cJSON_IsString(node)) {
        append_json_string(out, node->valuestring);
    } else if (cJSON_IsNumber(node)) {
        append_number(out, node->valuedouble);
    } else if (cJSON_IsBool(node)) {
        out += cJSON_IsTrue(node) ? "true" : "false";
    } else {
        out += "null";
    }
}

// Any value at `path` of a tree, as get prints it: objects and arrays as
// compact JSON, strings as JSON strings (with `raw_output` their text),
// numbers in the shortest form that reads back as the same double. The
// document API has typed getters only, so this walk is cJSON_GetObjectItem
// from the root, key by key: the library's own lookup.
bool get_any(const cJSON *root, const key_path &path, bool raw_output, std::string &out)
{
    const cJSON *node = root;
    const std::vector<std::string> &keys = path.keys();
    for (size_t i = 0; node != nullptr && i < keys.size(); ++i)
        node = cJSON_GetObjectItem(node, keys[i].c_str());
    if (node == nullptr || cJSON_IsInvalid(node))
        return false;
    out.clear();
    if (cJSON_IsString(node)) {
        if (raw_output)
            out = node->valuestring;
        else
            append_json_string(out, node->valuestring);
    } else if (cJSON_IsNumber(node)) {
        out = format_double(node->valuedouble);
    } else if (cJSON_IsBool(node)) {
        out = cJSON_IsTrue(node) ? "true" : "false";
    } else if (cJSON_IsNull(node)) {
        out = "null";
    } else {
        append_json(out, node);
    }
    return true;
}

// The current message parsed by cJSON, and where cJSON stopped in it: just
// past its value, or where it broke (null then). The zero after the message
// is given to cJSON too, so that a text cut short breaks at its end, as the
// library reports it.
tree parse_tree(const message &m, size_t &stop)
{
    const char *end = m.text;
    tree root(cJSON_ParseWithLengthOpts(m.text, m.length + 1, &end, false));
    stop = end != nullptr && end >= m.text ? static_cast<size_t>(end - m.text) : 0;
    return root;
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
        const bool parses = parse_tree(m, stop) != nullptr;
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
// string, number or boolean): its place and kind, for the message of a set
// that the library refused.
bool blocked_path(const void *doc, key_path &path, std::string &where)
{
    const char **keys = path.path();
    for (int depth = 0; depth <= path.pathlen(); ++depth) {
        const char *tag = depth == 0 ? nullptr : keys[depth - 1];
        const int walked = depth == 0 ? 0 : depth - 1;
        const char *kind = nullptr;
        bool flag;
        double number;
        char probe[1] = {'x'};
        if (parsGetBool(doc, keys, walked, tag, &flag))
            kind = "a boolean";
        else if (parsGetDouble(doc, keys, walked, tag, &number))
            kind = "a number";
        else if ((void)parsGetString(doc, keys, walked, tag, probe, 1), probe[0] == '\0')
            kind = "a string"; // a string's first 0 bytes and its zero were written
        if (kind == nullptr)
            continue;
        std::string place = depth == 0 ? std::string("the root") : std::string();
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
    std::string text;
    bool printed_all = true;
    std::exception_ptr error; // what a write threw: nothing may cross the library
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
    try {
        state->out->write(state->text);
        state->out->record();
    } catch (...) {
        state->error = std::current_exception();
        return false;
    }
    return true;
}

// Edits every document of `files` with `edit(doc, documents, out)` (false:
// reported, the document failed) and writes each edited document compact
// on a line of its own to `out_path`, changed only when every document was
// edited and written. `in_place`: `out_path` is the one input itself.
template <typename Edit>
run_result edit_documents(std::span<const std::string> files, const std::string &out_path, bool in_place, bool lines,
                          bool unbuffered, Edit &edit)
{
    message_source documents(files, lines);
    output out(out_path, unbuffered, documents.paths(), in_place);
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc = parse_document(m, documents, out);
        if (!doc || !edit(doc.get(), documents, out))
            return false;
        // Written from the library's text as it is: a long document is in
        // memory once as a tree and once as text, never copied again.
        const std::unique_ptr<void, text_deleter> rendered(parsDoc2String(doc.get()));
        if (!rendered)
            throw std::bad_alloc();
        const char *text = static_cast<const char *>(rendered.get());
        out.write(std::string_view(text, std::strlen(text)));
        out.write("\n");
        out.record();
        return true;
    });
    out.finish(result.succeeded());
    return result;
}

// An edit of documents (set, del): to `output`, or with `in_place` each
// FILE replaced by its own edited documents, one after another.
template <typename Edit>
int run_edit(const std::vector<std::string> &files, const std::string &output, bool in_place, bool lines,
             bool unbuffered, Edit edit)
{
    if (!in_place)
        return edit_documents(files, output, false, lines, unbuffered, edit).status();
    for (const std::string &file : files)
        if (file == "-")
            throw failure(exit_usage, "-i: standard input cannot be edited in place (give a FILE)");
    run_result all;
    for (const std::string &file : files) {
        const run_result one =
            edit_documents(std::span<const std::string>(&file, 1), file, true, lines, unbuffered, edit);
        all.failed += one.failed;
        all.unreadable += one.unreadable;
    }
    return all.status();
}

} // namespace

bool looks_like_json_number(std::string_view text)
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
    std::string value;
    const run_result result = for_each_message(documents, [&](message &m) {
        recycle_message_memory(); // the previous document is destroyed
        bool found;
        if (type == value_type::any) {
            size_t stop = 0;
            const tree root = parse_tree(m, stop);
            if (!root) {
                report_not_json(documents, stop, out);
                return false;
            }
            documents.consumed(stop);
            documents.release_text();
            found = get_any(root.get(), path, options.raw_output, value);
        } else {
            const document doc = parse_document(m, documents, out);
            if (!doc)
                return false;
            found = get_typed(doc.get(), path, type, options.raw_output, value);
        }
        if (!found) {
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
    const value_type type = parse_type(options.type);
    key_path path(options.path);
    if (path.tag() == nullptr)
        throw failure(exit_usage, "set needs a PATH that names a member");
    return run_edit(options.files, options.output, options.in_place, options.lines, options.unbuffered,
                    [&](const void *doc, message_source &documents, output &out) {
                        if (set_value(doc, path, type, options.value))
                            return true;
                        // The library writes nothing beneath a value that cannot
                        // hold members; the getters tell which one it was.
                        std::string cause;
                        if (!blocked_path(doc, path, cause))
                            cause = "the library refused the write (a null on the way, a path deeper than a "
                                    "document may be, or out of memory)";
                        out.flush();
                        std::fprintf(stderr, "djson: %s: cannot set %s: %s\n", documents.name().c_str(),
                                     shown(path).c_str(), cause.c_str());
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
        each_state state{&out, {}, true, nullptr};
        const bool walked = parsForEach(doc.get(), path.path(), path.pathlen(), path.tag(), print_element, &state);
        if (state.error)
            std::rethrow_exception(state.error);
        if (!walked) {
            out.flush();
            const std::string cause = state.printed_all ? "no array at " + shown(path) : "out of memory";
            std::fprintf(stderr, "djson: %s: %s\n", documents.name().c_str(), cause.c_str());
            return false;
        }
        return true;
    });
    out.finish(result.succeeded());
    return result.status();
}

} // namespace djson_tool
