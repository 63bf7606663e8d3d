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
#include <climits>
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

// Gives `member` the value `item` holds in place, as replace_in_place does,
// and keeps the member's own key (an array element's, none for a parsed one).
void replace_value(cJSON *member, cJSON *item)
{
    const int key_flag = member->type & cJSON_StringIsConst;
    char *key = member->string;
    member->string = nullptr;
    replace_in_place(member, item, key);
    member->type |= key_flag;
}

// ---------------------------------------------------------------------------
// JSON Pointer
// ---------------------------------------------------------------------------

// One reference token of a pointer, as it stands in the pointer's text:
// "~1" still stands for '/' and "~0" for '~'.
struct token {
    const char *text;
    size_t length;
};

// The token whose text starts at `at` (just past its '/').
token token_at(const char *at)
{
    size_t length = 0;
    while (at[length] != '\0' && at[length] != '/')
        ++length;
    return {at, length};
}

// Whether a token follows `t` in its pointer.
bool more_after(const token &t)
{
    return t.text[t.length] == '/';
}

// Whether `pointer` is a pointer: empty, or tokens each led by a '/', in
// which every '~' is followed by '0' or '1'. `tokens` receives their number.
bool well_formed(const char *pointer, size_t &tokens)
{
    tokens = 0;
    if (pointer == nullptr || (*pointer != '\0' && *pointer != '/'))
        return false;
    for (const char *at = pointer; *at != '\0'; ++at) {
        if (*at == '/')
            ++tokens;
        else if (*at == '~' && at[1] != '0' && at[1] != '1')
            return false;
    }
    return true;
}

// The decoded bytes of a token, one at a time.
class token_bytes
{
  public:
    explicit token_bytes(const token &t) : at_(t.text), end_(t.text + t.length) {}
    bool done() const { return at_ == end_; }
    char next()
    {
        const char c = *at_++;
        if (c != '~')
            return c;
        return *at_++ == '1' ? '/' : '~';
    }

  private:
    const char *at_;
    const char *end_;
};

// Whether the decoded token equals the zero-terminated `key` by the one key
// rule (ASCII letters folded): whole keys, neither a prefix of the other.
bool token_is_key(const token &t, const char *key)
{
    for (token_bytes bytes(t); !bytes.done(); ++key)
        if (*key == '\0' || djson::ascii_lower(bytes.next()) != djson::ascii_lower(*key))
            return false;
    return *key == '\0';
}

// The decoded token, zero-terminated, on cJSON's allocator (a key that
// release_tree releases with its member); NULL when memory ran out.
char *decoded_key(const token &t)
{
    char *key = static_cast<char *>(cJSON_malloc(t.length + 1));
    if (key == nullptr)
        return nullptr;
    size_t length = 0;
    for (token_bytes bytes(t); !bytes.done();)
        key[length++] = bytes.next();
    key[length] = '\0';
    return key;
}

constexpr size_t no_index = SIZE_MAX;

// The array index a token spells: decimal digits with no leading zero ("0"
// itself aside). no_index for any other token and for one of more than nine
// digits, which no array reaches (it would take gigabytes of nodes).
size_t index_of(const token &t)
{
    if (t.length == 0 || t.length > 9 || (t.text[0] == '0' && t.length > 1))
        return no_index; // nine digits: below INT32_MAX, and no array holds more
    size_t index = 0;
    for (size_t i = 0; i < t.length; ++i) {
        const unsigned digit = static_cast<unsigned char>(t.text[i]) - unsigned{'0'};
        if (digit > 9)
            return no_index;
        index = index * 10 + digit;
    }
    return index;
}

bool is_dash(const token &t)
{
    return t.length == 1 && t.text[0] == '-';
}

size_t member_count(const cJSON *node)
{
    size_t count = 0;
    for (const cJSON *member = node->child; member != nullptr; member = member->next)
        ++count;
    return count;
}

// The element `index` of an array, or NULL past its end.
cJSON *element_at(const cJSON *array, size_t index)
{
    cJSON *element = array->child;
    for (; element != nullptr && index > 0; --index)
        element = element->next;
    return element;
}

// What the token reaches in `node`: an array's element by its index, an
// object's first member whose key matches; NULL for anything else (a
// token that is no index of the array, a missing key, a node that holds no
// members, a NULL node).
cJSON *child_of(const cJSON *node, const token &t)
{
    if (node == nullptr)
        return nullptr;
    switch (node->type & 0xFF) {
    case cJSON_Array: {
        const size_t index = index_of(t);
        return index != no_index ? element_at(node, index) : nullptr;
    }
    case cJSON_Object:
        for (cJSON *member = node->child; member != nullptr; member = member->next)
            if (member->string != nullptr && token_is_key(t, member->string))
                return member;
        return nullptr;
    default:
        return nullptr;
    }
}

// Walks the tokens of a well-formed `pointer` from `root`; NULL when a
// token reaches nothing. With `parent`, that receives the node the last
// token was looked up in, and `last` that token (the pointer has one at
// least).
cJSON *walk_pointer(cJSON *root, const char *pointer, cJSON **parent = nullptr, token *last = nullptr)
{
    cJSON *node = root;
    for (const char *at = pointer; node != nullptr && *at == '/';) {
        const token t = token_at(at + 1);
        if (parent != nullptr) {
            *parent = node;
            *last = t;
        }
        node = child_of(node, t);
        at = t.text + t.length;
    }
    return node;
}

// The node a usable handle's pointer reaches, or NULL (a malformed pointer
// reaches none).
cJSON *pointer_target(const parserCtx *ctx, const char *pointer)
{
    size_t tokens = 0;
    return well_formed(pointer, tokens) ? walk_pointer(ctx->root, pointer) : nullptr;
}

// Whether the token appends to `array`: '-' or the array's size.
bool appends(const cJSON *array, const token &t)
{
    return is_dash(t) || index_of(t) == member_count(array);
}

// Places `item` in `parent` (an array or object) where the token `t`
// points: over `old`, the node it reaches, in place, or appended (to an
// array only for a token that appends). An object's member takes the token
// as its key, copied first, so that running out of memory changes nothing;
// an array's element keeps its own. Takes `item` over: false, with `item`
// released and nothing changed, for a NULL item, an array token that
// neither reaches nor appends, or out of memory.
bool place(cJSON *parent, const token &t, cJSON *old, cJSON *item)
{
    const bool array = (parent->type & 0xFF) == cJSON_Array;
    char *key = item != nullptr && !array ? decoded_key(t) : nullptr;
    bool placed = item != nullptr && (array ? old != nullptr || appends(parent, t) : key != nullptr);
    if (placed && old != nullptr) {
        if (array)
            replace_value(old, item);
        else
            replace_in_place(old, item, key);
        return true;
    }
    placed = placed && (array ? cJSON_AddItemToArray(parent, item) : cJSON_AddItemToObject(parent, key, item));
    cJSON_free(key);
    if (!placed)
        release_tree(item);
    return placed;
}

// The pointer setter's one write, with set_member's rules: a well-formed
// `pointer` of `tokens` tokens, the value's own `value_nesting`, and
// `make_item` run once the parent exists. No token reaches into or past a
// string, number, boolean or null, and an array's token is an index up to
// its size (or '-'); otherwise nothing is made and the flag stays.
template <typename MakeItem>
bool set_at(parserCtx *ctx, const char *pointer, size_t tokens, int value_nesting, MakeItem make_item)
{
    // The parent of the value lies tokens - 1 below the root (the root's
    // own value is replaced with no parent).
    if (tokens > max_nesting || static_cast<int>(tokens) > max_nesting - ctx->depth - value_nesting)
        return false;
    if (tokens == 0) {
        if (marked(ctx->root, on_walk_path))
            return false;
        cJSON *item = make_item();
        ctx->err = item != nullptr ? 0 : 1;
        if (item != nullptr)
            replace_value(ctx->root, item);
        return item != nullptr;
    }
    cJSON *parent = ctx->root;
    token t = token_at(pointer + 1);
    for (; more_after(t); t = token_at(t.text + t.length + 1)) {
        if (!holds_members(parent))
            return false;
        cJSON *child = child_of(parent, t);
        if (child == nullptr) {
            child = cJSON_CreateObject();
            if (!place(parent, t, nullptr, child))
                return false;
        }
        parent = child;
    }
    if (!holds_members(parent))
        return false;
    cJSON *old = child_of(parent, t);
    const bool array = (parent->type & 0xFF) == cJSON_Array;
    if ((old == nullptr && array && !appends(parent, t)) || (old != nullptr && marked(old, on_walk_path)))
        return false;
    const bool placed = place(parent, t, old, make_item());
    ctx->err = placed ? 0 : 1;
    return placed;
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

// What the printer writes between tokens, by `indent`:
//   0      nothing: cJSON_PrintUnformatted's layout.
//   1..8   a line for each member or element, that many spaces per level,
//          "key": value.
//   -1     cJSON_Print's: a line for each member of an object, one tab per
//          array and object around it, "key":<tab>value; an array's
//          elements on one line after ", "; an empty object still opens a
//          line of its own.
// `levels` counts the containers open once an opening is written (itself
// included), and around a separator, a closing or an empty container.
class layout
{
  public:
    explicit layout(int indent) : indent_(indent) {}

    bool open(text_buffer &out, bool array, size_t levels)
    {
        return out.put(array ? '[' : '{') && (!breaks(array) || line(out, levels));
    }
    bool next(text_buffer &out, bool array, size_t levels)
    {
        if (!out.put(','))
            return false;
        return breaks(array) ? line(out, levels) : indent_ == 0 || out.put(' ');
    }
    bool close(text_buffer &out, bool array, size_t levels)
    {
        return (!breaks(array) || line(out, levels)) && out.put(array ? ']' : '}');
    }
    bool colon(text_buffer &out) { return indent_ == 0 ? out.put(':') : out.put(indent_ > 0 ? ": " : ":\t", 2); }
    bool empty(text_buffer &out, bool array, size_t levels)
    {
        if (indent_ >= 0 || array)
            return out.put(array ? "[]" : "{}", 2);
        return out.put('{') && line(out, levels) && out.put('}');
    }

  private:
    // Whether a container's members go on lines of their own.
    bool breaks(bool array) const { return indent_ > 0 || (indent_ < 0 && !array); }
    bool line(text_buffer &out, size_t levels)
    {
        const size_t count = indent_ > 0 ? static_cast<size_t>(indent_) * levels : levels;
        char *at = out.reserve(count + 1);
        if (at == nullptr)
            return false;
        *at = '\n';
        std::memset(at + 1, indent_ > 0 ? ' ' : '\t', count);
        out.commit(count + 1);
        return true;
    }
    int indent_;
};

// The text of `root` and all beneath it (not its siblings), in `layout`.
// Walks the tree with a list of open containers on the heap instead of
// recursing, so the deepest document takes a fixed few hundred bytes of
// stack; a tree nested deeper than any document is refused.
[[nodiscard]] bool print_tree(text_buffer &out, const cJSON *root, layout layout)
{
    djson::json::node_stack<const cJSON> open; // the containers entered
    const cJSON *node = root;
    for (;;) {
        if (open.size() > 0 && (open.top()->type & 0xFF) == cJSON_Object &&
            !(put_string(out, node->string) && layout.colon(out)))
            return false;
        if (!holds_members(node)) {
            if (!put_scalar(out, node))
                return false;
        } else {
            const bool array = (node->type & 0xFF) == cJSON_Array;
            if (node->child != nullptr) {
                if (open.size() == max_nesting || !open.push(node) || !layout.open(out, array, open.size()))
                    return false;
                node = node->child;
                continue;
            }
            if (!layout.empty(out, array, open.size()))
                return false;
        }
        // Close every container whose last member `node` was.
        for (;;) {
            if (open.size() == 0)
                return true;
            const bool in_array = (open.top()->type & 0xFF) == cJSON_Array;
            if (node->next != nullptr) {
                if (!layout.next(out, in_array, open.size()))
                    return false;
                node = node->next;
                break;
            }
            node = open.pop();
            if (!layout.close(out, in_array, open.size()))
                return false;
        }
    }
}

// The text of `node` in the layout of `indent`, or NULL when memory ran
// out.
char *print_text(const cJSON *node, int indent = 0)
{
    text_buffer out;
    return print_tree(out, node, layout(indent)) ? out.release() : nullptr;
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

// ---------------------------------------------------------------------------
// Numbers that read as an infinity
// ---------------------------------------------------------------------------

// Whether a number in the value at `value` of a checked text reads as an
// infinity, as cJSON reads it: strtod on the number's bytes, '.' standing
// for the locale's decimal point. Outside strings, a '-' or a digit can only
// open a number. A number of 64 bytes or more is copied to the heap; when
// memory runs out for it the value counts as holding one.
bool holds_infinity(const djson::json::text &t, size_t value)
{
    const size_t end = djson::json::skip_value(t, value);
    for (size_t i = value; i < end;) {
        const unsigned char c = t.bytes[i];
        if (c == '"') {
            i = djson::json::find_close(t, i + 1) + 1;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++i;
            continue;
        }
        const size_t length = djson::json::skip_value(t, i) - i;
        char on_stack[64];
        char *bytes = length < sizeof on_stack ? on_stack : static_cast<char *>(cJSON_malloc(length + 1));
        if (bytes == nullptr)
            return true;
        djson::json::number_bytes(t, i, length, bytes);
        const double number = std::strtod(bytes, nullptr);
        if (bytes != on_stack)
            cJSON_free(bytes);
        if (__builtin_isinf(number))
            return true;
        i += length;
    }
    return false;
}

// Whether `t` is the text of one value, as the setters of JSON text take it:
// it parses, only whitespace follows the value, and no number in it reads
// as an infinity. `value` receives the value's offset.
bool value_text(const djson::json::text &t, size_t &value)
{
    const djson::json::check_result checked = djson::json::check(t);
    if (!checked.parses || djson::json::skip_space(t, checked.stop) != t.size || holds_infinity(t, checked.root))
        return false;
    value = checked.root;
    return true;
}

// The document of the first `length` bytes of `text` (a zero byte ends
// them earlier), or NULL when they do not parse or memory ran out; `stop`,
// when not NULL, receives where reading stopped, as the codec's reader of a
// text of a given length says it (`length` for a text that is only
// unfinished).
const void *parse_document(const char *text, size_t length, size_t *stop)
{
    const djson::json::text t = djson::json::bounded_text(text, length);
    const djson::json::check_result checked = djson::json::check(t);
    if (stop != nullptr)
        *stop = !checked.parses && checked.unfinished && t.size == length ? length : checked.stop;
    if (text == nullptr || !checked.parses)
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

} // namespace

extern "C" {

DJSON_API const void *parsParseDoc(const char *doc)
{
    return parse_document(doc, SIZE_MAX, nullptr); // strnlen up to SIZE_MAX is strlen
}

DJSON_API const void *parsParseDocLen(const char *text, size_t length, size_t *stop)
{
    return parse_document(text, length, stop);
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

DJSON_API char *parsDoc2StringIndent(const void *h, int indent)
{
    const parserCtx *ctx = usable(h);
    return ctx != nullptr && indent >= -1 && indent <= 8 ? print_text(ctx->root, indent) : nullptr;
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
    size_t value = 0;
    if (ctx == nullptr || json == nullptr)
        return false;
    const djson::json::text t{reinterpret_cast<const unsigned char *>(json), std::strlen(json)};
    if (!value_text(t, value))
        return false;
    const int nesting = static_cast<int>(djson::json::value_nesting(t, value)); // at most 1000
    return set_member(ctx, path, pathlen, tag, nesting, [&t, value] { return djson::json::build_tree(t, value); });
}

DJSON_API bool parsSetTextAt(const void *h, const char *pointer, const char *json)
{
    parserCtx *ctx = usable(h);
    size_t value = 0;
    size_t tokens = 0;
    if (ctx == nullptr || json == nullptr)
        return false;
    const djson::json::text t{reinterpret_cast<const unsigned char *>(json), std::strlen(json)};
    if (!value_text(t, value) || !well_formed(pointer, tokens))
        return false;
    const int nesting = static_cast<int>(djson::json::value_nesting(t, value)); // at most 1000
    return set_at(ctx, pointer, tokens, nesting, [&t, value] { return djson::json::build_tree(t, value); });
}

DJSON_API int parsGetTypeAt(const void *h, const char *pointer)
{
    const parserCtx *ctx = usable(h);
    if (ctx == nullptr)
        return -1;
    const cJSON *node = pointer_target(ctx, pointer);
    return node != nullptr ? kind_number(node) : PARS_NONE;
}

DJSON_API int parsGetSizeAt(const void *h, const char *pointer)
{
    const parserCtx *ctx = usable(h);
    const cJSON *node = ctx != nullptr ? pointer_target(ctx, pointer) : nullptr;
    return holds_members(node) ? static_cast<int>(member_count(node)) : -1;
}

DJSON_API char *parsGetTextAt(const void *h, const char *pointer)
{
    const parserCtx *ctx = usable(h);
    const cJSON *node = ctx != nullptr ? pointer_target(ctx, pointer) : nullptr;
    return node != nullptr ? print_text(node) : nullptr;
}

DJSON_API bool parsDeleteAt(const void *h, const char *pointer)
{
    const parserCtx *ctx = usable(h);
    size_t tokens = 0;
    if (ctx == nullptr || !well_formed(pointer, tokens) || tokens == 0)
        return false;
    token last{};
    cJSON *parent = nullptr;
    cJSON *member = walk_pointer(ctx->root, pointer, &parent, &last);
    // A walk stands on the member or below it, or steps along its siblings.
    if (member == nullptr || marked(member, on_walk_path) || marked(parent, walked))
        return false;
    release_tree(cJSON_DetachItemViaPointer(parent, member));
    return true;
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
