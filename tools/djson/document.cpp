// SPDX-License-Identifier: MIT
// get, set and each: the document API from the shell. A PATH is keys
// separated by dots, the last one the tag; "\." is a dot within a key and
// "\\" a backslash. An empty PATH stands for the document's root itself.
#include "tool.h"

#include <djson/json_parser.h>

#include <cjson/cJSON.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/stat.h>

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

// The shortest text that reads back as the same double.
std::string format_double(double value)
{
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

// The value at `path` as text, or false when the document holds none of the
// kind asked for there.
bool get_value(const void *doc, key_path &path, value_type type, std::string &out)
{
    if (type == value_type::any || type == value_type::text) {
        std::vector<char> buffer(256);
        for (;;) {
            buffer[0] = '\0';
            const int size = static_cast<int>(buffer.size());
            if (parsGetString(doc, path.path(), path.pathlen(), path.tag(), buffer.data(), size)) {
                out.assign(buffer.data());
                return true;
            }
            // A text that did not fit leaves its first size - 1 bytes.
            if (std::strlen(buffer.data()) != buffer.size() - 1)
                break;
            buffer.resize(buffer.size() * 4);
        }
        if (type == value_type::text)
            return false;
    }
    if (type == value_type::any || type == value_type::boolean) {
        bool value;
        if (parsGetBool(doc, path.path(), path.pathlen(), path.tag(), &value)) {
            out = value ? "true" : "false";
            return true;
        }
        if (type == value_type::boolean)
            return false;
    }
    if (type == value_type::integer) {
        int value;
        if (!parsGetInt(doc, path.path(), path.pathlen(), path.tag(), &value))
            return false;
        out = std::to_string(value);
        return true;
    }
    double value;
    if (!parsGetDouble(doc, path.path(), path.pathlen(), path.tag(), &value))
        return false;
    out = format_double(value);
    return true;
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
    return "string, boolean or number";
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

// Runs `each` on every document of `source` with the parsed document;
// returns how many failed, a text that does not parse among them.
template <typename Each> size_t for_each_document(message_source &source, Each each)
{
    size_t failed = 0;
    while (const char *text = source.next()) {
        recycle_message_memory(); // the previous document is destroyed
        const document doc(parsParseDoc(text));
        if (!doc) {
            std::fprintf(stderr, "djson: %s: text does not parse as JSON\n", source.where().c_str());
            ++failed;
        } else if (!each(doc.get(), source.where())) {
            ++failed;
        }
    }
    return failed;
}

// Whether two paths name one file ("-" names standard input or output).
bool same_file(const std::string &a, const std::string &b)
{
    struct stat x, y;
    if (a == "-" || b == "-")
        return false;
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

struct each_state {
    std::string *out;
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
    state->out->append(static_cast<const char *>(text.get()));
    state->out->push_back('\n');
    return true;
}

} // namespace

bool looks_like_json_number(const std::string &text)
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
    message_source documents(options.file, options.lines);
    output out("-", false);
    std::string value;
    const size_t failed = for_each_document(documents, [&](const void *doc, const std::string &at) {
        if (!get_value(doc, path, type, value)) {
            std::fprintf(stderr, "djson: %s: no %s at %s\n", at.c_str(), kind_words(type), shown(path).c_str());
            return false;
        }
        value += '\n';
        out.write(value);
        return true;
    });
    out.finish();
    return failed == 0 ? exit_ok : exit_rejected;
}

int run_set(const set_options &options)
{
    const value_type type = parse_type(options.type);
    key_path path(options.path);
    if (path.tag() == nullptr)
        throw failure(exit_usage, "set needs a PATH that names a member");
    // The input is open (and read whole without --lines) before the output
    // is created, so -o may name the input file; a stream cannot be written
    // over while it is read.
    message_source documents(options.file, options.lines);
    if (options.lines && same_file(options.file, options.output))
        throw failure(exit_usage, "-o " + options.output + " is the input: with --lines, write elsewhere");
    output out(options.output, false);
    std::string text;
    const size_t failed = for_each_document(documents, [&](const void *doc, const std::string &at) {
        const std::unique_ptr<void, text_deleter> rendered(
            set_value(doc, path, type, options.value) ? parsDoc2String(doc) : nullptr);
        if (!rendered) {
            std::fprintf(stderr, "djson: %s: cannot set %s (out of memory)\n", at.c_str(), shown(path).c_str());
            return false;
        }
        text.assign(static_cast<const char *>(rendered.get()));
        text += '\n';
        out.write(text);
        return true;
    });
    out.finish();
    return failed == 0 ? exit_ok : exit_rejected;
}

int run_each(const each_options &options)
{
    key_path path(options.path);
    message_source documents(options.file, options.lines);
    output out("-", false);
    std::string text;
    const size_t failed = for_each_document(documents, [&](const void *doc, const std::string &at) {
        text.clear();
        each_state state{&text};
        const bool walked = parsForEach(doc, path.path(), path.pathlen(), path.tag(), print_element, &state);
        out.write(text);
        if (!walked) {
            const std::string cause = state.printed_all ? "no array at " + shown(path) : "out of memory";
            std::fprintf(stderr, "djson: %s: %s\n", at.c_str(), cause.c_str());
            return false;
        }
        return true;
    });
    out.finish();
    return failed == 0 ? exit_ok : exit_rejected;
}

} // namespace djson_tool
