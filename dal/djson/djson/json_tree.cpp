// SPDX-License-Identifier: MIT
// cJSON trees from the library's reader, and their release, without
// recursion.

#include "json_tree.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace djson::json
{

namespace
{

bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// A node of no kind yet, every member zero, as cJSON's own parser makes it,
// in a block of `room` more bytes. Inline at both its calls, which -Os
// would otherwise make through a call of their own for every node.
[[gnu::always_inline]] inline cJSON *new_node(size_t room = 0)
{
    cJSON *node = static_cast<cJSON *>(cJSON_malloc(sizeof(cJSON) + room));
    if (node != nullptr)
        std::memset(node, 0, sizeof(cJSON));
    return node;
}

// Appends `member` to the members of `container`, keeping the first
// member's prev on the last one, where cJSON keeps it.
void append(cJSON *container, cJSON *member)
{
    cJSON *first = container->child;
    if (first == nullptr) {
        container->child = member;
        member->prev = member;
        return;
    }
    cJSON *last = first->prev;
    last->next = member;
    member->prev = last;
    first->prev = member;
}

// Writes the decoded text of the string whose quotes are at `open` and
// `close` to `out` (close - open bytes), zero terminated. A `plain` string
// holds no escape: its bytes are copied as they stand.
void write_text(const text &t, size_t open, size_t close, bool plain, char *out)
{
    size_t length = close - open - 1;
    if (plain)
        std::memcpy(out, t.bytes + open + 1, length);
    else
        length = decode_into(t, open + 1, close, out);
    out[length] = '\0';
}

// The decoded text of the string whose quotes are at `open` and `close`,
// zero terminated, on cJSON's allocator; NULL when memory ran out.
char *read_text(const text &t, size_t open, size_t close, bool plain)
{
    char *out = static_cast<char *>(cJSON_malloc(close - open));
    if (out != nullptr)
        write_text(t, open, close, plain, out);
    return out;
}

// Bytes cJSON copies as part of a number before strtod reads it.
bool is_number_byte(unsigned char c)
{
    return is_digit(c) || c == '+' || c == '-' || c == 'e' || c == 'E' || c == '.';
}

// Numbers up to this many bytes are handed to strtod from the stack.
constexpr size_t short_number = 64;

// The powers of ten that are exact doubles and divide a fraction of at most
// 15 digits.
constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr size_t exact_digits = 15;

// The number at `value` as cJSON's valuedouble; `end` receives where it
// ends. False when memory ran out (only a number of short_number bytes or
// more needs any).
bool read_number(const text &t, size_t value, double &number, size_t &end)
{
    // Digits, and a fraction after them, of at most 15 digits in all: their
    // integer is an exact double, and so is the power of ten it is divided
    // by, so the one rounding of the quotient gives the double strtod gives
    // (an integer is its own quotient).
    size_t i = value;
    const bool negative = t.bytes[i] == '-';
    if (negative)
        ++i;
    const size_t digits_start = i;
    const size_t digits_limit = t.size - digits_start > exact_digits ? digits_start + exact_digits : t.size;
    uint64_t magnitude = 0;
    for (; i < digits_limit && is_digit(t.bytes[i]); ++i)
        magnitude = magnitude * 10 + (t.bytes[i] - '0');
    size_t fraction = 0;
    if (i > digits_start && t.at(i) == '.' && decimal_point_works()) {
        // strtod reads the '.' as the locale's decimal point (number_bytes).
        const size_t fraction_start = i + 1;
        const size_t fraction_limit = fraction_start + (exact_digits - (i - digits_start));
        size_t k = fraction_start;
        for (; k < fraction_limit && is_digit(t.at(k)); ++k)
            magnitude = magnitude * 10 + (t.bytes[k] - '0');
        fraction = k - fraction_start;
        if (fraction > 0)
            i = k;
    }
    const unsigned char after = t.at(i);
    if (i > digits_start && !is_digit(after) && after != '.' && after != 'e' && after != 'E') {
        end = i;
        // The integer from its two 32-bit halves, each converted exactly by
        // the FPU: a 64-bit conversion is a libgcc call on the router, which
        // links its software double arithmetic into the library.
        const double whole = static_cast<double>(static_cast<uint32_t>(magnitude >> 32)) * 4294967296.0 +
                             static_cast<double>(static_cast<uint32_t>(magnitude));
        const double quotient = whole / powers_of_ten[fraction];
        number = negative ? -quotient : quotient;
        return true;
    }
    // As cJSON reads any other number: the run of bytes that may belong to
    // one, handed to strtod, which tells where the number ends.
    size_t run = i;
    while (run < t.size && is_number_byte(t.bytes[run]))
        ++run;
    const size_t length = run - value;
    char on_stack[short_number];
    char *bytes = length < short_number ? on_stack : static_cast<char *>(cJSON_malloc(length + 1));
    if (bytes == nullptr)
        return false;
    number_bytes(t, value, length, bytes);
    char *stop = bytes;
    number = std::strtod(bytes, &stop);
    end = value + static_cast<size_t>(stop - bytes);
    if (bytes != on_stack)
        cJSON_free(bytes);
    return true;
}

// valueint as cJSON derives it from valuedouble.
int saturated(double number)
{
    if (number >= INT_MAX)
        return INT_MAX;
    if (number <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(number);
}

// Reads the scalar at `value` into `node`; a container only gets its kind
// (added to the flags `node` holds).
// `end` receives where the scalar ends. False when memory ran out.
bool read_value(const text &t, size_t value, cJSON *node, size_t &end)
{
    switch (t.bytes[value]) {
    case '"': {
        const size_t special = find_special(t, value + 1);
        const bool plain = t.bytes[special] == '"';
        const size_t close = plain ? special : find_close(t, special);
        node->valuestring = read_text(t, value, close, plain);
        node->type |= cJSON_String;
        end = close + 1;
        return node->valuestring != nullptr;
    }
    case 't':
        node->type |= cJSON_True;
        node->valueint = 1;
        end = value + 4;
        return true;
    case 'f':
        node->type |= cJSON_False;
        end = value + 5;
        return true;
    case 'n':
        node->type |= cJSON_NULL;
        end = value + 4;
        return true;
    case '[':
        node->type |= cJSON_Array;
        return true;
    case '{':
        node->type |= cJSON_Object;
        return true;
    default: {
        double number = 0;
        if (!read_number(t, value, number, end))
            return false;
        node->type |= cJSON_Number;
        node->valuedouble = number;
        node->valueint = saturated(number);
        return true;
    }
    }
}

// A new member of `container` for the child `c`; NULL when memory ran out
// (the member, if made, is in the tree). Its key and, when its value is a
// string, that string are decoded into the member's own block, behind the
// node: one allocation per member, where cJSON makes up to three. The flags
// cJSON_StringIsConst (the key) and cJSON_IsReference (the string) tell
// cJSON_Delete and release_tree that they go with the node. Such a node must
// never be given to cJSON_Duplicate, whose copy would share the key. A
// string read here has its kind set and `end` just past it; any other value
// is left to read_value.
cJSON *add_member(const text &t, cJSON *container, const child &c, size_t &end)
{
    const bool keyed = c.key != none;
    size_t room = keyed ? c.key_close - c.key : 0;
    const bool string = t.bytes[c.value] == '"';
    bool plain = false;
    size_t close = 0;
    if (string) {
        const size_t special = find_special(t, c.value + 1);
        plain = t.bytes[special] == '"';
        close = plain ? special : find_close(t, special);
        room += close - c.value;
    }
    cJSON *member = new_node(room);
    if (member == nullptr)
        return nullptr;
    append(container, member);
    char *bytes = reinterpret_cast<char *>(member + 1);
    if (keyed) {
        write_text(t, c.key, c.key_close, c.plain_key, bytes);
        member->string = bytes;
        member->type = cJSON_StringIsConst;
        bytes += c.key_close - c.key;
    }
    if (string) {
        write_text(t, c.value, close, plain, bytes);
        member->valuestring = bytes;
        member->type |= cJSON_String | cJSON_IsReference;
        end = close + 1;
    }
    return member;
}

} // namespace

cJSON *build_tree(const text &t, size_t value, size_t room)
{
    cJSON *root = new_node(room);
    if (root == nullptr)
        return nullptr;
    node_stack<cJSON> open; // the containers whose members are being read
    cJSON *node = root;
    size_t pos = value;
    size_t end = 0;
    for (;;) {
        // `node` takes the value at `pos`, unless add_member read it (a
        // string, and `end` is just past it).
        if ((node->type & cJSON_String) == 0 && !read_value(t, pos, node, end))
            break;
        if ((node->type & 0xFF) == cJSON_Array || (node->type & 0xFF) == cJSON_Object) {
            const child first = first_child(t, pos);
            if (first.value != none) {
                if (!open.push(node))
                    break;
                node = add_member(t, node, first, end);
                if (node == nullptr)
                    break;
                pos = first.value;
                continue;
            }
            end = first.end;
        }
        // The value ended just before `end`: on to the next member of the
        // innermost open container, closing those that have no more.
        pos = end;
        cJSON *next = nullptr;
        bool failed = false;
        while (next == nullptr && open.size() > 0) {
            cJSON *container = open.top();
            const child c = next_child(t, pos, (container->type & 0xFF) == cJSON_Object);
            if (c.value == none) {
                pos = c.end;
                open.pop();
                continue;
            }
            next = add_member(t, container, c, end);
            failed = next == nullptr;
            if (failed)
                break;
            pos = c.value;
        }
        if (failed)
            break;
        if (next == nullptr)
            return root;
        node = next;
    }
    release_tree(root);
    return nullptr;
}

size_t value_nesting(const text &t, size_t value)
{
    const unsigned char first = t.bytes[value];
    size_t deepest = 0;
    if (first == '[' || first == '{')
        container_end(t, value, deepest);
    return deepest;
}

void release_tree(cJSON *node)
{
    while (node != nullptr) {
        cJSON *next = node->next;
        const bool reference = (node->type & cJSON_IsReference) != 0;
        if (!reference && node->child != nullptr) {
            // The members go before the next sibling. cJSON keeps the last
            // one on the first member's prev; a list without that link is
            // walked to its end.
            cJSON *last = node->child->prev;
            if (last == nullptr || last->next != nullptr)
                for (last = node->child; last->next != nullptr;)
                    last = last->next;
            last->next = next;
            next = node->child;
        }
        if (!reference && node->valuestring != nullptr)
            cJSON_free(node->valuestring);
        if ((node->type & cJSON_StringIsConst) == 0 && node->string != nullptr)
            cJSON_free(node->string);
        cJSON_free(node);
        node = next;
    }
}

} // namespace djson::json
