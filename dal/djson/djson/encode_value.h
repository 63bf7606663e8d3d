// SPDX-License-Identifier: MIT
// What an encode row makes of its record's field, decided in one place for
// both encoders: the member is omitted, or it is a text, a number or a
// boolean (or the row's array of entry objects). The tree encoder and the
// text encoder only render the decision.
//
// Internal to the library, never installed.
#pragma once

#include "codec_engines.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace djson::codec
{

// The rows a code or an entry kind names in the encode pool.
inline std::span<const stored_encode_row> pool_rows(row_range range)
{
    return {table.encode.rows + range.first, range.count};
}

inline int32_t load_int32(const byte *field)
{
    int32_t value;
    std::memcpy(&value, field, sizeof value);
    return value;
}

enum class value_kind : uint8_t {
    omitted, // no member at all
    text,    // the field's text, up to its first zero byte or all its width
    number,  // `number`
    boolean, // true when `number` is 1, false when it is 0
    entries, // an array of one object per entry of the field
};

struct encode_value {
    value_kind kind;
    int32_t number;
};

// The kind of value a row gives when it gives a member.
constexpr value_kind kind_of(encode_op op)
{
    switch (op) {
    case encode_op::string_omit_if_empty:
    case encode_op::string:
        return value_kind::text;
    case encode_op::one_if_nonzero:
    case encode_op::number_if_zero_or_one:
    case encode_op::number:
        return value_kind::number;
    case encode_op::true_if_nonzero:
    case encode_op::true_if_one:
        return value_kind::boolean;
    case encode_op::entries:
        return value_kind::entries;
    }
    return value_kind::omitted;
}

// The rule of each encode_op: whether the member is there, and its value.
inline encode_value decide(const stored_encode_row &row, const byte *field)
{
    switch (row.op) {
    case encode_op::string_omit_if_empty:
        return {field[0] == 0 ? value_kind::omitted : value_kind::text, 0};
    case encode_op::string:
        return {value_kind::text, 0};
    case encode_op::one_if_nonzero:
        return {value_kind::number, load_int32(field) != 0 ? 1 : 0};
    case encode_op::number_if_zero_or_one: {
        const int32_t flag = load_int32(field);
        return {static_cast<uint32_t>(flag) > 1 ? value_kind::omitted : value_kind::number, flag};
    }
    case encode_op::true_if_nonzero:
        return {value_kind::boolean, load_int32(field) != 0 ? 1 : 0};
    case encode_op::true_if_one:
        return {value_kind::boolean, load_int32(field) == 1 ? 1 : 0};
    case encode_op::number:
        return {value_kind::number, load_int32(field)};
    case encode_op::entries:
        return {value_kind::entries, 0};
    }
    return {value_kind::omitted, 0};
}

} // namespace djson::codec
