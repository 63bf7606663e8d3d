// SPDX-License-Identifier: MIT
// The document API: handle records, the path walk, getters and setters over
// one lookup and one write, array iteration with a cursor on the stack, and
// the compact printer with exact numbers.

#include "json_parser.h"
#include "tenth.h"

#include "ascii_keys.h"
#include "json_reader.h"
#include "json_tree.h"

#include <cjson/cJSON.h>

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace
{

using djson::tenth;
using djson::json::release_tree;

constexpr int32_t document_magic = 0x12345678;
constexpr int32_t cursor_magic = 0x12345671;

// cJSON_Parse refuses a text whose arrays and objects nest deeper than this
// (its own CJSON_NESTING_LIMIT, counted with the top value as level 1). A
// container at depth d (the root at 0) is at level d + 1, so no container of
// a document lies deeper than max_nesting - 1; the setters keep it so.
constexpr int max_nesting = 1000;

// What a handle points to. A document's record is malloc'ed and owns `root`;
// a cursor's lives in parsForEach's frame and `root` is an element of the
// document's tree.
struct parserCtx {
    int32_t magic; // document_magic or cursor_magic; 0 once destroyed
    int32_t err;   // 1 once a write through this handle failed; never cleared
    cJSON *root;
    int32_t depth; // containers above `root` in the document: 0 for a document
};

parserCtx *toParserCtx(const void *h)
{
    if (h == nullptr)
        return nullptr;
    // Handles are const only to keep the record opaque; every record behind
    // one was made writable by this unit.
    parserCtx *ctx = static_cast<parserCtx *>(const_cast<void *>(h));
    return ctx->magic == document_magic || ctx->magic == cursor_magic ? ctx : nullptr;
}

// The record of a handle that may be used: valid, and not failed.
parserCtx *usable(const void *h)
{
    parserCtx *ctx = toParserCtx(h);
    return ctx != nullptr && ctx->err == 0 ? ctx : nullptr;
}

// Only objects and arrays print their members; a member under any other
// node would be found again but never printed. NULL holds none.
bool holds_members(const cJSON *node)
{
    const int kind = node != nullptr ? node->type & 0xFF : cJSON_Invalid;
    return kind == cJSON_Object || kind == cJSON_Array;
}

// The first member of `node` whose key equals `key` with ASCII letters
// folded, or NULL. Bytes above 0x7F, and every byte of a locale's own case
// pairs, match only themselves, so a key reads alike in every locale and
// alike through the decoder. Members without a key (the elements of a parsed
// array) never match. NULL for a NULL node or key.
cJSON *find_member(const cJSON *node, const char *key)
{
    if (node == nullptr || key == nullptr)
        return nullptr;
    for (cJSON *member = node->child; member != nullptr; member = member->next)
        if (member->string != nullptr && djson::ascii_keys_equal(key, member->string))
            return member;
    return nullptr;
}

// Marks a running parsForEach leaves in the `type` of the nodes it stands
// on, above the bits cJSON uses (its kinds and two ownership flags).
//   on_walk_path  every node from the walking handle's root down to the
//                 walked array, the array included. A walk started through
//                 a cursor starts at that cursor's element, whose parent
//                 array and everything above it are marked already, so the
//                 marked nodes always reach up to the document's root.
//   walked        the walked array itself.
// A write that would release a marked node's members, or a marked node, or
// an element of a walked array, is refused: it would release what a walk
// stands on or steps to next.
constexpr int on_walk_path = 1 << 14;
constexpr int walked = 1 << 15;

bool marked(const cJSON *node, int mark)
{
    return (node->type & mark) != 0;
}

// Clears on_walk_path from `from` down the marked path below it. Walks end
// in the reverse order of their start, so when one ends, the nodes it marked
// are the only marked ones below the first of them: each has exactly one
// marked member, the next node of the path.
void clear_walk_path(cJSON *from)
{
    for (cJSON *node = from; node != nullptr;) {
        node->type &= ~on_walk_path;
        cJSON *next = nullptr;
        for (cJSON *member = node->child; member != nullptr && next == nullptr; member = member->next)
            if (marked(member, on_walk_path))
                next = member;
        node = next;
    }
}

// An empty object added to `parent` under `key`, or NULL with nothing added.
cJSON *add_object(cJSON *parent, const char *key)
{
    cJSON *object = cJSON_CreateObject();
    if (object != nullptr && !cJSON_AddItemToObject(parent, key, object)) {
        release_tree(object);
        return nullptr;
    }
    return object;
}

// The number of keys a walk takes: path keys, and the tag when there is one.
int steps_of(int pathlen, const char *tag)
{
    return (pathlen > 0 ? pathlen : 0) + (tag != nullptr ? 1 : 0);
}

// Walks `pathlen` keys from `root`, then takes the member `tag` when there
// is one. With `create`, a missing key of the path gets an empty object; the
// tagged member is never made, and a step never enters a node that holds no
// members, so nothing is ever made beneath one. NULL when a step finds
// nothing. `visit` sees every node reached, `root` first.
template <typename Visit>
cJSON *traverse(cJSON *root, const char **path, int pathlen, const char *tag, bool create, Visit visit)
{
    cJSON *node = root;
    if (node != nullptr)
        visit(node);
    for (int index = 0; node != nullptr && index < pathlen; ++index) {
        if (create && !holds_members(node))
            return nullptr;
        const char *key = path != nullptr ? path[index] : nullptr;
        cJSON *member = find_member(node, key); // NULL for a NULL key
        if (member == nullptr && create && key != nullptr)
            member = add_object(node, key);
        node = member;
        if (node != nullptr)
            visit(node);
    }
    if (tag != nullptr && node != nullptr) {
        node = find_member(node, tag);
        if (node != nullptr)
            visit(node);
    }
    return node;
}

cJSON *traverse(cJSON *root, const char **path, int pathlen, const char *tag, bool create)
{
    return traverse(root, path, pathlen, tag, create, [](cJSON *) {});
}

// A copy of `key` that release_tree can release along with its member.
char *copy_key(const char *key)
{
    const size_t size = std::strlen(key) + 1;
    char *copy = static_cast<char *>(cJSON_malloc(size));
    if (copy != nullptr)
        std::memcpy(copy, key, size);
    return copy;
}

// Makes `member` hold what the new `item` holds (kind, value, children)
// under the key `key`, and releases what it held before. The node itself
// stays where it is, so a cursor standing on it stays valid and sees the new
// value. `item` carries the old contents into release_tree, with the flags
// that say which of them it does not own.
void replace_in_place(cJSON *member, cJSON *item, char *key)
{
    const int old_type = member->type;
    member->type = item->type; // a new item: no reference or constant-key flag
    item->type = old_type;
    std::swap(member->child, item->child);
    std::swap(member->valuestring, item->valuestring);
    std::swap(member->valueint, item->valueint);
    std::swap(member->valuedouble, item->valuedouble);
    item->string = member->string;
    member->string = key;
    release_tree(item);
}

// Replaces the value of `old`, the member `tag` of `parent`, in place, or
// with `old` NULL appends `item` under `tag`. Takes `item` over either way:
// what cannot be placed is released. False when the write failed and did
// nothing (a NULL argument, or out of memory).
[[nodiscard]] bool setitem(cJSON *parent, cJSON *old, cJSON *item, const char *tag)
{
    if (parent == nullptr || item == nullptr || tag == nullptr) {
        release_tree(item);
        return false;
    }
    if (old == nullptr) {
        if (cJSON_AddItemToObject(parent, tag, item))
            return true;
        release_tree(item);
        return false;
    }
    // The key is copied first, so running out of memory changes nothing.
    char *key = copy_key(tag);
    if (key == nullptr) {
        release_tree(item);
        return false;
    }
    replace_in_place(old, item, key);
    return true;
}

using kind_test = cJSON_bool (*)(const cJSON *);

// The kind tests of cJSON_IsNumber and its kin, read from the type bits
// here rather than imported one function each (which costs the router's
// library a symbol, a PLT slot and a relocation apiece).
template <int Kinds> cJSON_bool is_kind(const cJSON *node)
{
    return node != nullptr && (node->type & 0xFF & Kinds) != 0;
}
constexpr kind_test is_number = is_kind<cJSON_Number>;
constexpr kind_test is_bool = is_kind<cJSON_True | cJSON_False>;
constexpr kind_test is_array = is_kind<cJSON_Array>;

cJSON_bool is_text(const cJSON *node)
{
    return is_kind<cJSON_String>(node) && node->valuestring != nullptr;
}

// The getters' one lookup: the node at path/tag of a usable handle, when it
// is of the kind asked for; NULL otherwise. Inline in each getter, which
// this unit's -Os would otherwise call through one layer more, with the
// kind test through a pointer (3 % of a parsForEach walk over getters).
[[gnu::always_inline]] inline const cJSON *find_value(const void *h, const char **path, int pathlen, const char *tag, kind_test is_kind)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return nullptr;
    const cJSON *node = traverse(ctx->root, path, pathlen, tag, false);
    return is_kind(node) ? node : nullptr;
}

// The setters' one write. The path must end in a node that prints members,
// no deeper than a parser accepts with the new value's own `value_nesting`
// (0 for a scalar) beneath it, and the member replaced must not be one that
// a running walk stands on or below: otherwise nothing is made and the flag
// stays. `make_item` runs once the parent exists; a failed setitem fails the
// handle.
template <typename MakeItem>
bool set_member(parserCtx *ctx, const char **path, int pathlen, const char *tag, int value_nesting, MakeItem make_item)
{
    // The parent sits at depth ctx->depth + pathlen and is a container; the
    // value's deepest container lies value_nesting below it, and all must
    // stay within the nesting a parser reads back.
    if ((pathlen > 0 ? pathlen : 0) > max_nesting - 1 - ctx->depth - value_nesting)
        return false;
    cJSON *parent = traverse(ctx->root, path, pathlen, nullptr, true);
    if (parent == nullptr || !holds_members(parent))
        return false;
    cJSON *old = find_member(parent, tag);
    // Replacing a value releases what it holds: refused where a walk stands
    // below it. Such a parent is on the walk's path too, so the traverse
    // above found every key and made nothing.
    if (old != nullptr && marked(old, on_walk_path))
        return false;
    ctx->err = setitem(parent, old, make_item(), tag) ? 0 : 1;
    return ctx->err == 0;
}

template <typename MakeItem>
bool set_member(const void *h, const char **path, int pathlen, const char *tag, MakeItem make_item)
{
    parserCtx *ctx = usable(h);
    return ctx != nullptr && set_member(ctx, path, pathlen, tag, 0, make_item);
}

// ---------------------------------------------------------------------------
// Numbers as text
// ---------------------------------------------------------------------------

// Room for any number's text and its zero: at most 24 characters
// ("-1.2345678901234567e-308"), 23 for a plain integer.
constexpr size_t number_room = 32;

size_t write_unsigned(char *out, uint64_t value)
{
    char reversed[20];
    size_t count = 0;
    do {
        const uint64_t rest = tenth(value);
        reversed[count++] = static_cast<char>('0' + (value - rest * 10));
        value = rest;
    } while (value != 0);
    for (size_t i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

// Significant digits of a decimal and the power of ten of the first one:
// digits "25", exponent -3 is 2.5e-3.
struct decimal {
    char digits[18];
    int count;
    int exponent;
};

// Reads snprintf's "%.*e" text: the digits before 'e', whatever the
// locale's decimal point between them, then the exponent.
decimal read_e_format(const char *text)
{
    decimal out{};
    const char *at = text;
    for (; *at != '\0' && *at != 'e'; ++at) {
        if (*at >= '0' && *at <= '9' && out.count < static_cast<int>(sizeof out.digits))
            out.digits[out.count++] = *at;
    }
    if (*at != 'e')
        return out;
    const bool negative = *++at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    for (; *at >= '0' && *at <= '9'; ++at)
        out.exponent = out.exponent * 10 + (*at - '0');
    if (negative)
        out.exponent = -out.exponent;
    return out;
}

// The double that `d` reads back as. The text is written as an integer of
// digits and an exponent ("25e-4"), which strtod reads the same way in
// every locale.
double read_back(const decimal &d)
{
    char text[number_room];
    std::memcpy(text, d.digits, static_cast<size_t>(d.count));
    size_t at = static_cast<size_t>(d.count);
    text[at++] = 'e';
    int power = d.exponent - d.count + 1;
    if (power < 0) {
        text[at++] = '-';
        power = -power;
    }
    at += write_unsigned(text + at, static_cast<uint64_t>(power));
    text[at] = '\0';
    return std::strtod(text, nullptr);
}

// The decimal one unit of its last digit above (`up`) or below `d`, with as
// many digits.
decimal neighbour(decimal d, bool up)
{
    int at = d.count - 1;
    if (up) {
        while (at >= 0 && d.digits[at] == '9')
            d.digits[at--] = '0';
        if (at >= 0) {
            ++d.digits[at];
        } else { // 99.9 -> 100.0
            d.digits[0] = '1';
            ++d.exponent;
        }
    } else {
        while (at >= 0 && d.digits[at] == '0')
            d.digits[at--] = '9';
        --d.digits[at];           // `d` is not zero, so a digit above 0 was found
        if (d.digits[0] == '0') { // 100.0 -> 99.99
            std::memmove(d.digits, d.digits + 1, static_cast<size_t>(d.count - 1));
            d.digits[d.count - 1] = '9';
            --d.exponent;
        }
    }
    return d;
}

// `magnitude` correctly rounded to `precision` significant digits (1 to 17).
// snprintf's 17 digits are rounded once more where that cannot differ from
// rounding the exact value: unless the digits dropped are a 5 and zeros,
// which may stand for a little more or a little less than half.
decimal rounded(double magnitude, const decimal &seventeen, int precision)
{
    decimal d = seventeen;
    d.count = precision;
    if (precision == seventeen.count)
        return d;
    const char first_dropped = seventeen.digits[precision];
    bool rest_zero = true;
    for (int i = precision + 1; i < seventeen.count; ++i)
        rest_zero = rest_zero && seventeen.digits[i] == '0';
    if (first_dropped == '5' && rest_zero) {
        char text[number_room + 8];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, magnitude);
        return read_e_format(text);
    }
    return first_dropped >= '5' ? neighbour(d, true) : d;
}

// The fewest significant digits that read back as `magnitude` (finite and
// above zero), the closest to it among those. snprintf rounds correctly, so
// with p digits its result is the closest candidate. Where the range of
// decimals that read back as `magnitude` is symmetric, the closest is the
// only one worth trying; only a power of two above the smallest normal has
// a narrower range below it than above, and there the decimal next to
// snprintf's on the far side may read back when snprintf's does not. Below
// 16 digits snprintf's result is all there is for a normal number (any
// 15-digit decimal survives the trip through a double and back), so the
// search starts at 15; a subnormal has fewer digits of precision and starts
// at 1. 17 digits always suffice.
decimal shortest_digits(double magnitude)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const bool narrower_below = (bits & 0xFFFFFFFFFFFFFull) == 0 && magnitude > DBL_MIN;
    const int first = magnitude < DBL_MIN ? 1 : 15;
    char text[number_room + 8];
    std::snprintf(text, sizeof text, "%.16e", magnitude);
    const decimal seventeen = read_e_format(text);
    decimal d = seventeen;
    for (int precision = first; precision < 17; ++precision) {
        const decimal candidate = rounded(magnitude, seventeen, precision);
        const double back = read_back(candidate);
        if (back == magnitude) {
            d = candidate;
            break;
        }
        if (precision > 15 && narrower_below) {
            const decimal other = neighbour(candidate, back < magnitude);
            if (read_back(other) == magnitude) {
                d = other;
                break;
            }
        }
    }
    while (d.count > 1 && d.digits[d.count - 1] == '0')
        --d.count;
    return d;
}

// Whether a finite, non-negative `magnitude` is an integer: no bit of its
// significand stands below the units. Read from the bits, so that no
// conversion between double and a 64-bit integer is needed (on the router
// such a conversion links a software floating-point adder into the library).
bool is_integral(double magnitude)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int exponent = static_cast<int>(bits >> 52) - 1023;
    if (exponent < 0)
        return magnitude == 0;
    if (exponent >= 52)
        return true;
    return (bits & ((uint64_t{1} << (52 - exponent)) - 1)) == 0;
}

// The exact digits of an integral `value`, with its sign ("-0" included).
size_t write_integer(char *out, double value, bool negative)
{
    const double magnitude = negative ? -value : value;
    if (magnitude < 18446744073709551616.0) { // 2^64: exact in uint64_t
        out[0] = '-';
        const size_t sign = negative ? 1 : 0;
        return sign + write_unsigned(out + sign, static_cast<uint64_t>(magnitude));
    }
    // "%.0f" prints the exact value and no decimal point, in any locale.
    const int length = std::snprintf(out, number_room, "%.0f", value);
    return length > 0 ? static_cast<size_t>(length) : 0;
}

// The text of a number, written to `out` (number_room bytes), without a
// terminating zero; returns its length.
//   not finite                   null (JSON has no form for it)
//   integral, below 1e21         the integer's exact digits: 100000, -0,
//                                9007199254740992, 123456789012345680
//   anything else                the shortest text that reads back as the
//                                same double, in the shorter of the fixed
//                                and exponent forms (fixed on a tie), as
//                                std::to_chars writes it: 0.1, 1e-04,
//                                5e-324, 1.7976931348623157e+308, 1e+21
size_t format_number(double value, char *out)
{
    if (!__builtin_isfinite(value)) {
        std::memcpy(out, "null", 4);
        return 4;
    }
    const bool negative = __builtin_signbit(value) != 0;
    const double magnitude = negative ? -value : value;
    const bool integral = is_integral(magnitude);
    if (integral && magnitude < 1e21)
        return write_integer(out, value, negative);

    const decimal d = shortest_digits(magnitude);
    const int exponent_digits = d.exponent <= -100 || d.exponent >= 100 ? 3 : 2;
    const int exponent_length = d.count + (d.count > 1 ? 1 : 0) + 2 + exponent_digits;
    const int fixed_length = d.exponent >= d.count - 1 ? d.exponent + 1
                             : d.exponent >= 0         ? d.count + 1
                                                       : d.count + 1 - d.exponent;
    size_t at = 0;
    if (negative)
        out[at++] = '-';
    if (fixed_length <= exponent_length) {
        if (d.exponent >= d.count - 1) // an integer again, from 1e21 on
            return write_integer(out, value, negative);
        if (d.exponent >= 0) {
            const size_t whole = static_cast<size_t>(d.exponent) + 1;
            std::memcpy(out + at, d.digits, whole);
            at += whole;
            out[at++] = '.';
            std::memcpy(out + at, d.digits + whole, static_cast<size_t>(d.count) - whole);
            return at + static_cast<size_t>(d.count) - whole;
        }
        out[at++] = '0';
        out[at++] = '.';
        for (int zero = 1; zero < -d.exponent; ++zero)
            out[at++] = '0';
        std::memcpy(out + at, d.digits, static_cast<size_t>(d.count));
        return at + static_cast<size_t>(d.count);
    }
    out[at++] = d.digits[0];
    if (d.count > 1) {
        out[at++] = '.';
        std::memcpy(out + at, d.digits + 1, static_cast<size_t>(d.count) - 1);
        at += static_cast<size_t>(d.count) - 1;
    }
    out[at++] = 'e';
    out[at++] = d.exponent < 0 ? '-' : '+';
    const auto power = static_cast<uint64_t>(d.exponent < 0 ? -d.exponent : d.exponent);
    if (exponent_digits == 3)
        out[at++] = static_cast<char>('0' + tenth(tenth(power)));
    out[at++] = static_cast<char>('0' + (tenth(power) - tenth(tenth(power)) * 10));
    out[at++] = static_cast<char>('0' + (power - tenth(power) * 10));
    return at;
}

// ---------------------------------------------------------------------------
// The compact printer
// ---------------------------------------------------------------------------

// A growing text on cJSON's allocator, so the caller releases the result as
// a text of cJSON_PrintUnformatted's. After a failed allocation `data` is
// NULL and every later write fails.
class text_buffer
{
  public:
    text_buffer() : data_(static_cast<char *>(cJSON_malloc(first_size))), size_(data_ != nullptr ? first_size : 0) {}
    ~text_buffer() { cJSON_free(data_); }
    text_buffer(const text_buffer &) = delete;
    text_buffer &operator=(const text_buffer &) = delete;

    // Room for `more` bytes after the text; NULL when memory ran out.
    [[nodiscard]] char *reserve(size_t more)
    {
        if (data_ == nullptr)
            return nullptr;
        if (more < size_ - used_)
            return data_ + used_;
        size_t size = size_ * 2;
        if (size - used_ <= more)
            size = used_ + more + 1;
        char *grown = static_cast<char *>(cJSON_malloc(size));
        if (grown != nullptr)
            std::memcpy(grown, data_, used_);
        cJSON_free(data_);
        data_ = grown;
        size_ = grown != nullptr ? size : 0;
        return grown != nullptr ? grown + used_ : nullptr;
    }
    void commit(size_t written) { used_ += written; }
    [[nodiscard]] bool put(const char *text, size_t length)
    {
        char *at = reserve(length);
        if (at == nullptr)
            return false;
        std::memcpy(at, text, length);
        used_ += length;
        return true;
    }
    [[nodiscard]] bool put(char c) { return put(&c, 1); }

    // A copy of the text, zero-terminated, in a block of its own size;
    // NULL when memory ran out.
    char *release()
    {
        if (data_ == nullptr)
            return nullptr;
        char *text = static_cast<char *>(cJSON_malloc(used_ + 1));
        if (text != nullptr) {
            std::memcpy(text, data_, used_);
            text[used_] = '\0';
        }
        return text;
    }

  private:
    static constexpr size_t first_size = 256;
    char *data_;
    size_t size_;
    size_t used_ = 0;
};

// A string or key between quotes, escaped as cJSON escapes it: \" \\ \b \f
// \n \r \t, other bytes below 0x20 as \u00xx, every other byte as it is. A
// NULL text prints as "".
[[nodiscard]] bool put_string(text_buffer &out, const char *text)
{
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text != nullptr ? text : "");
    size_t length = 0;
    size_t extra = 0;
    for (; bytes[length] != '\0'; ++length) {
        const unsigned char c = bytes[length];
        if (c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t')
            extra += 1;
        else if (c < 0x20)
            extra += 5;
    }
    char *at = out.reserve(length + extra + 2);
    if (at == nullptr)
        return false;
    *at++ = '"';
    if (extra == 0) {
        std::memcpy(at, bytes, length);
        at += length;
    } else {
        static constexpr char hex[] = "0123456789abcdef";
        for (size_t i = 0; i < length; ++i) {
            const unsigned char c = bytes[i];
            if (c >= 0x20 && c != '"' && c != '\\') {
                *at++ = static_cast<char>(c);
                continue;
            }
            *at++ = '\\';
            switch (c) {
            case '"':
            case '\\':
                *at++ = static_cast<char>(c);
                break;
            case '\b':
                *at++ = 'b';
                break;
            case '\f':
                *at++ = 'f';
                break;
            case '\n':
                *at++ = 'n';
                break;
            case '\r':
                *at++ = 'r';
                break;
            case '\t':
                *at++ = 't';
                break;
            default:
                *at++ = 'u';
                *at++ = '0';
                *at++ = '0';
                *at++ = hex[c >> 4];
                *at++ = hex[c & 0xF];
                break;
            }
        }
    }
    *at = '"';
    out.commit(length + extra + 2);
    return true;
}

// Any node but the opening of an array or object. False for a raw node
// without text and for a node of no kind cJSON prints, as cJSON refuses
// them too.
[[nodiscard]] bool put_scalar(text_buffer &out, const cJSON *node)
{
    switch (node->type & 0xFF) {
    case cJSON_NULL:
        return out.put("null", 4);
    case cJSON_False:
        return out.put("false", 5);
    case cJSON_True:
        return out.put("true", 4);
    case cJSON_Number: {
        char *at = out.reserve(number_room);
        if (at == nullptr)
            return false;
        out.commit(format_number(node->valuedouble, at));
        return true;
    }
    case cJSON_String:
        return put_string(out, node->valuestring);
    case cJSON_Raw:
        return node->valuestring != nullptr && out.put(node->valuestring, std::strlen(node->valuestring));
    default:
        return false;
    }
}

// The compact text of `root` and all beneath it (not its siblings). Walks
// the tree with a list of open containers on the heap instead of recursing,
// so the deepest document takes a fixed few hundred bytes of stack; a tree
// nested deeper than any document is refused.
[[nodiscard]] bool print_tree(text_buffer &out, const cJSON *root)
{
    djson::json::node_stack<const cJSON> open; // the containers entered
    const cJSON *node = root;
    for (;;) {
        if (open.size() > 0 && (open.top()->type & 0xFF) == cJSON_Object &&
            !(put_string(out, node->string) && out.put(':')))
            return false;
        if (!holds_members(node)) {
            if (!put_scalar(out, node))
                return false;
        } else {
            const bool array = (node->type & 0xFF) == cJSON_Array;
            if (!out.put(array ? '[' : '{'))
                return false;
            if (node->child != nullptr) {
                if (open.size() == max_nesting || !open.push(node))
                    return false;
                node = node->child;
                continue;
            }
            if (!out.put(array ? ']' : '}'))
                return false;
        }
        // Close every container whose last member `node` was.
        for (;;) {
            if (open.size() == 0)
                return true;
            if (node->next != nullptr) {
                if (!out.put(','))
                    return false;
                node = node->next;
                break;
            }
            node = open.pop();
            if (!out.put((node->type & 0xFF) == cJSON_Array ? ']' : '}'))
                return false;
        }
    }
}

// The compact text of `node`, or NULL when memory ran out.
char *print_text(const cJSON *node)
{
    text_buffer out;
    return print_tree(out, node) ? out.release() : nullptr;
}

// The kind numbers of parsGetType.
int kind_number(const cJSON *node)
{
    switch (node->type & 0xFF) {
    case cJSON_NULL:
        return PARS_NULL;
    case cJSON_False:
    case cJSON_True:
        return PARS_BOOL;
    case cJSON_Number:
        return PARS_NUMBER;
    case cJSON_String:
        return PARS_STRING;
    case cJSON_Array:
        return PARS_ARRAY;
    case cJSON_Object:
        return PARS_OBJECT;
    default:
        return PARS_NONE;
    }
}

} // namespace

extern "C" {

DJSON_API const void *parsParseDoc(const char *doc)
{
    if (doc == nullptr)
        return nullptr;
    const djson::json::text t{reinterpret_cast<const unsigned char *>(doc), std::strlen(doc)};
    const djson::json::check_result checked = djson::json::check(t);
    if (!checked.parses)
        return nullptr;
    // The record lives in the root's block, one allocation less: the root
    // stays the document's root (no write replaces or moves it), and
    // releasing the tree releases the record with it.
    struct document_block {
        cJSON root;
        parserCtx record;
    };
    static_assert(offsetof(document_block, record) == sizeof(cJSON), "the record follows the root");
    cJSON *tree = djson::json::build_tree(t, checked.root, sizeof(document_block) - sizeof(cJSON));
    if (tree == nullptr)
        return nullptr;
    parserCtx *ctx = &reinterpret_cast<document_block *>(tree)->record;
    *ctx = parserCtx{document_magic, 0, tree, 0};
    return ctx;
}

DJSON_API const void *parsNewDoc(void)
{
    return parsParseDoc("{}");
}

DJSON_API char *parsDoc2String(const void *h)
{
    const parserCtx *ctx = usable(h);
    return ctx != nullptr ? print_text(ctx->root) : nullptr;
}

DJSON_API void parsDestroy(const void *h)
{
    parserCtx *ctx = toParserCtx(h);
    // A walk of the document marks its root while it runs.
    if (ctx == nullptr || ctx->magic != document_magic || marked(ctx->root, on_walk_path))
        return;
    ctx->magic = 0;
    release_tree(ctx->root); // the record with it
}

DJSON_API int parsGetType(const void *h, const char **path, int pathlen, const char *tag)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return -1;
    const cJSON *node = traverse(ctx->root, path, pathlen, tag, false);
    return node != nullptr ? kind_number(node) : PARS_NONE;
}

DJSON_API int parsGetSize(const void *h, const char **path, int pathlen, const char *tag)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return -1;
    const cJSON *node = traverse(ctx->root, path, pathlen, tag, false);
    if (!holds_members(node))
        return -1;
    int count = 0;
    for (const cJSON *member = node->child; member != nullptr; member = member->next)
        ++count;
    return count;
}

DJSON_API char *parsGetText(const void *h, const char **path, int pathlen, const char *tag)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return nullptr;
    const cJSON *node = traverse(ctx->root, path, pathlen, tag, false);
    return node != nullptr ? print_text(node) : nullptr;
}

DJSON_API bool parsSetText(const void *h, const char **path, int pathlen, const char *tag, const char *json)
{
    parserCtx *ctx = usable(h);
    if (ctx == nullptr || json == nullptr)
        return false;
    const djson::json::text t{reinterpret_cast<const unsigned char *>(json), std::strlen(json)};
    const djson::json::check_result checked = djson::json::check(t);
    if (!checked.parses || djson::json::skip_space(t, checked.stop) != t.size)
        return false;
    const size_t value = checked.root;
    const int nesting = static_cast<int>(djson::json::value_nesting(t, value)); // at most 1000
    return set_member(ctx, path, pathlen, tag, nesting, [&t, value] { return djson::json::build_tree(t, value); });
}

DJSON_API bool parsDelete(const void *h, const char **path, int pathlen, const char *tag)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr || tag == nullptr)
        return false;
    cJSON *parent = traverse(ctx->root, path, pathlen, nullptr, false);
    cJSON *member = find_member(parent, tag);
    // A walk stands on the member or below it, or steps along its siblings.
    if (member == nullptr || marked(member, on_walk_path) || marked(parent, walked))
        return false;
    release_tree(cJSON_DetachItemViaPointer(parent, member));
    return true;
}

DJSON_API bool parsGetInt(const void *h, const char **path, int pathlen, const char *tag, int *res)
{
    const cJSON *node = find_value(h, path, pathlen, tag, is_number);
    if (node == nullptr)
        return false;
    *res = node->valueint;
    return true;
}

DJSON_API bool parsGetDouble(const void *h, const char **path, int pathlen, const char *tag, double *resp)
{
    const cJSON *node = find_value(h, path, pathlen, tag, is_number);
    if (node == nullptr)
        return false;
    *resp = node->valuedouble;
    return true;
}

DJSON_API bool parsGetBool(const void *h, const char **path, int pathlen, const char *tag, bool *res)
{
    const cJSON *node = find_value(h, path, pathlen, tag, is_bool);
    if (node == nullptr)
        return false;
    *res = is_kind<cJSON_True>(node) != 0;
    return true;
}

DJSON_API bool parsGetString(const void *h, const char **path, int pathlen, const char *tag, char *buf, int bufsize)
{
    // A negative size would become a huge snprintf bound.
    if (bufsize < 0)
        return false;
    const cJSON *node = find_value(h, path, pathlen, tag, is_text);
    if (node == nullptr)
        return false;
    const int length = std::snprintf(buf, static_cast<size_t>(bufsize), "%s", node->valuestring);
    return length >= 0 && length < bufsize;
}

DJSON_API bool parsSetDouble(const void *h, const char **path, int pathlen, const char *tag, double v)
{
    // JSON has no form for NaN or an infinity; such a node would print as
    // null and give getters an undefined integer.
    if (!__builtin_isfinite(v))
        return false;
    return set_member(h, path, pathlen, tag, [v] { return cJSON_CreateNumber(v); });
}

DJSON_API bool parsSetInt(const void *h, const char **path, int pathlen, const char *tag, int v)
{
    return parsSetDouble(h, path, pathlen, tag, static_cast<double>(v));
}

DJSON_API bool parsSetBool(const void *h, const char **path, int pathlen, const char *tag, bool v)
{
    return set_member(h, path, pathlen, tag, [v] { return cJSON_CreateBool(v); });
}

DJSON_API bool parsSetString(const void *h, const char **path, int pathlen, const char *tag, const char *buf)
{
    return set_member(h, path, pathlen, tag, [buf] { return cJSON_CreateString(buf); });
}

DJSON_API bool parsGetRootInt(const void *h, const char *tag, int *resp)
{
    return parsGetInt(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootDouble(const void *h, const char *tag, double *resp)
{
    return parsGetDouble(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootBool(const void *h, const char *tag, bool *resp)
{
    return parsGetBool(h, nullptr, 0, tag, resp);
}

DJSON_API bool parsGetRootString(const void *h, const char *tag, char *buff, int buffsize)
{
    return parsGetString(h, nullptr, 0, tag, buff, buffsize);
}

DJSON_API bool parsForEach(const void *h, const char **path, int pathlen, const char *tag, parsPerItemFn peritem,
                           void *up)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr || peritem == nullptr)
        return false;
    // Marks the path to the array as the walk's, from the first node no
    // running walk has marked yet; what this walk marked is cleared on
    // return.
    cJSON *first_marked = nullptr;
    cJSON *array = traverse(ctx->root, path, pathlen, tag, false, [&first_marked](cJSON *node) {
        if (!marked(node, on_walk_path)) {
            node->type |= on_walk_path;
            if (first_marked == nullptr)
                first_marked = node;
        }
    });
    if (!is_array(array)) {
        clear_walk_path(first_marked);
        return false;
    }
    const bool first_walk = !marked(array, walked);
    array->type |= walked;
    // Set up once: a write that fails through the cursor fails it for the
    // remaining elements too. Each element lies one below the array.
    parserCtx cursor{cursor_magic, 0, nullptr, ctx->depth + steps_of(pathlen, tag) + 1};
    int count = 0;
    for (const cJSON *element = array->child; element != nullptr; element = element->next)
        ++count;
    // Along the sibling links: no write releases an element of a walked
    // array or the array itself, and an element replaced in place keeps its
    // node, so the walk always stands on a live node and steps from it.
    cJSON *element = array->child;
    bool ok = true;
    for (int index = 0; ok && index < count; ++index) {
        cursor.root = element;
        ok = element != nullptr && peritem(&cursor, index, up);
        if (element != nullptr)
            element = element->next;
    }
    if (first_walk)
        array->type &= ~walked;
    clear_walk_path(first_marked);
    return ok;
}

} // extern "C"
