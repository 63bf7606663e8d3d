// SPDX-License-Identifier: MIT
// The encoding engine: records into members of a cJSON tree, row by row.
#include "codec_engines.h"
#include "encode_value.h"

#include <cstdint>
#include <cstring>
#include <span>

namespace djson::codec
{
namespace
{

// A field that ends with a zero (as every text shorter than its field does
// once decoded) is passed as it is; any other is copied out and terminated,
// so that nothing past the field is read.
cJSON *create_text(const byte *field, size_t width)
{
    if (field[width - 1] == 0)
        return cJSON_CreateString(reinterpret_cast<const char *>(field));
    char terminated[max_encoded_text + 1];
    std::memcpy(terminated, field, width);
    terminated[width] = '\0';
    return cJSON_CreateString(terminated);
}

// Attach `item` under `key`, or release it: a node that could not be
// attached is never left to leak, and a NULL node is never attached.
[[nodiscard]] bool attach_member(cJSON *object, const char *key, cJSON *item)
{
    if (item == nullptr)
        return false;
    if (!cJSON_AddItemToObject(object, key, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

[[nodiscard]] bool attach_element(cJSON *array, cJSON *item)
{
    if (item == nullptr)
        return false;
    if (!cJSON_AddItemToArray(array, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

// Members of one record appended to `object` in row order. False when cJSON
// ran out of memory; what was attached before stays attached.
[[nodiscard]] bool encode_object(cJSON *object, std::span<const stored_encode_row> rows, const byte *record);

[[nodiscard]] bool encode_entries(cJSON *object, const stored_encode_row &row, const byte *record)
{
    cJSON *array = cJSON_CreateArray();
    if (!attach_member(object, key_of(row), array))
        return false;
    const size_t size = entry_size(row.entry);
    const std::span<const stored_encode_row> entry_rows = pool_rows(table.encode.entries[size_t(row.entry)]);
    for (size_t offset = 0; offset < row.field_width; offset += size) {
        cJSON *entry = cJSON_CreateObject();
        if (!attach_element(array, entry) || !encode_object(entry, entry_rows, record + row.offset + offset))
            return false;
    }
    return true;
}

bool encode_object(cJSON *object, std::span<const stored_encode_row> rows, const byte *record)
{
    for (const stored_encode_row &row : rows) {
        const byte *field = record + row.offset;
        const encode_value value = decide(row, field);
        if (value.kind == value_kind::omitted)
            continue;
        if (value.kind == value_kind::entries) {
            if (!encode_entries(object, row, record))
                return false;
            continue;
        }
        cJSON *item = value.kind == value_kind::text     ? create_text(field, row.field_width)
                      : value.kind == value_kind::number ? cJSON_CreateNumber(value.number)
                                                         : cJSON_CreateBool(value.number != 0);
        if (!attach_member(object, key_of(row), item))
            return false;
    }
    return true;
}

} // namespace

// A count of exactly 1 adds the record's members to `root` itself; a count
// of 2 or more appends one element object per record to `root`.
int encode(cJSON *root, const code_entry &code, const byte *records, int count)
{
    const std::span<const stored_encode_row> rows = pool_rows(code.encode);
    if (encodes_one_object(code.low_counts, count))
        return encode_object(root, rows, records) ? 0 : DJSON_ENCODE_NO_MEMORY;
    for (int i = 0; i < count; ++i) {
        cJSON *element = cJSON_CreateObject();
        if (element == nullptr)
            return DJSON_ENCODE_NO_MEMORY;
        if (!encode_object(element, rows, records + static_cast<size_t>(i) * code.record_size)) {
            cJSON_Delete(element);
            return DJSON_ENCODE_NO_MEMORY;
        }
        if (!attach_element(root, element))
            return DJSON_ENCODE_NO_MEMORY;
    }
    return 0;
}

} // namespace djson::codec
