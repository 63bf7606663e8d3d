// SPDX-License-Identifier: MIT
// cJSON trees for the document API, built from the library's own reader and
// released, both without recursion: no text's depth reaches the call stack.
//
// Internal to the library (never installed).
#pragma once

#include "json_reader.h"

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstring>

namespace djson::json
{

// The nodes of open arrays and objects, innermost last: a few on the stack,
// more on cJSON's allocator, so that depth costs heap, never stack.
template <typename Node> class node_stack
{
  public:
    node_stack() = default;
    ~node_stack()
    {
        if (nodes_ != inline_nodes_)
            cJSON_free(nodes_);
    }
    node_stack(const node_stack &) = delete;
    node_stack &operator=(const node_stack &) = delete;

    // False, with nothing pushed, when memory ran out.
    [[nodiscard]] bool push(Node *node)
    {
        if (size_ == capacity_ && !grow())
            return false;
        nodes_[size_++] = node;
        return true;
    }
    Node *pop() { return nodes_[--size_]; }
    Node *top() const { return nodes_[size_ - 1]; }
    size_t size() const { return size_; }

  private:
    bool grow()
    {
        const size_t capacity = capacity_ * 2;
        auto **grown = static_cast<Node **>(cJSON_malloc(capacity * sizeof(Node *)));
        if (grown == nullptr)
            return false;
        std::memcpy(grown, nodes_, size_ * sizeof(Node *));
        if (nodes_ != inline_nodes_)
            cJSON_free(nodes_);
        nodes_ = grown;
        capacity_ = capacity;
        return true;
    }

    static constexpr size_t inline_capacity = 16;
    Node *inline_nodes_[inline_capacity];
    Node **nodes_ = inline_nodes_;
    size_t size_ = 0;
    size_t capacity_ = inline_capacity;
};

// The tree cJSON_Parse builds from the value at `value` of a text check()
// accepted: the same kinds, valueint and valuedouble, keys and strings byte
// for byte as cJSON decodes them, members in order, with cJSON's links (a
// first member's prev on the last one). Nodes and texts come from cJSON's
// allocator, so cJSON_Delete or release_tree releases them. A member's key,
// and its text when it is a string, live in the member's own block, flagged
// cJSON_StringIsConst and cJSON_IsReference as cJSON's ownership flags say:
// read kinds through `type & 0xFF`, and never hand such a node to
// cJSON_Duplicate, whose copy would point into the original. NULL when
// memory ran out; nothing stays allocated then. The root's block holds
// `room` bytes more, from sizeof(cJSON) on (aligned as the node is), which
// the caller may use and which go with the root.
cJSON *build_tree(const text &t, size_t value, size_t room = 0);

// How deep arrays and objects nest in the value at `value` of a checked
// text: 0 for a string, number, boolean or null, 1 for [] or [1], 2 for
// [[]].
size_t value_nesting(const text &t, size_t value);

// cJSON_Delete without recursion: `node`, everything beneath it and its
// later siblings, released with cJSON's deallocator and by cJSON's
// ownership flags. A fixed few bytes of stack, however deep the tree.
void release_tree(cJSON *node);

} // namespace djson::json
