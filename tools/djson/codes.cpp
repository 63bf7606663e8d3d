// SPDX-License-Identifier: MIT
// Structure codes by number, enumerator or record name, and the tables that
// `djson codes` and `djson layout` print, all read from record_layout.h.
#include "tool.h"

#include <cerrno>
#include <cstdlib>

namespace djson_tool
{

namespace layout = djson::layout;
namespace codec = djson::codec;

// Turns the word a user gives for a structure code into an entry of codec::codes, and prints that
// table and the field layout of one record. A word goes through parse_code, which tries it as a
// number, then as an enumerator, then as a record name. The predicates over a code_def share one
// signature, so codes_where can take them and put the matching codes into words. print_layout
// joins a record's members to the decode and encode rows by byte offset. Nothing here changes the
// tables.
const char code_help[] =
    "CODE is a structure code: its number (2), its enumerator (CJSON_DEVICE_DISCOVERY) or its record name "
    "(device_discovery), in any letter case. A record name that several codes share names the code that decodes "
    "one record: device_discovery is 2, not 12; device_list_updated 5, device_online_status 8, "
    "device_list_ondemand 9. `djson codes` lists them all.";

namespace
{

// Folds only ASCII letters, whatever the locale; other bytes must match exactly. The size test
// comes first, so b[i] stays in range.
bool same_ignoring_case(view a, view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// One optional sign, then at least one digit: "+2" passes, while "", "-" and "0x2" do not and are
// then looked up as names.
bool looks_like_number(view text)
{
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

const char *kind_name(layout::member_kind kind)
{
    switch (kind) {
    case layout::member_kind::text:
        return "text";
    case layout::member_kind::int32:
        return "int32";
    case layout::member_kind::entries:
        return "entries";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

} // namespace

structure_code parse_code(view text)
{
    if (looks_like_number(text)) {
        // Any 32-bit value, given signed or unsigned: the library is the one
        // that refuses a code outside its table, and prints it as signed.
        const str digits(text);
        // strtoll sets errno on overflow but never clears it, so a stale error would otherwise
        // reject a good number.
        errno = 0;
        char *end = nullptr;
        const long long value = std::strtoll(digits.c_str(), &end, 10);
        if (errno == 0 && *end == '\0' && value >= -2147483648LL && value <= 4294967295LL) {
            // The cast wraps negatives modulo 2^32, so "-1" and "4294967295" give the same code.
            const auto number = static_cast<unsigned int>(value);
            return {number, codec::find_code(number)};
        }
        fail(exit_usage, "structure code '" + digits + "' is out of the 32-bit range");
    }
    // Enumerators are searched through the whole table before any record name, so a word that
    // matches both is taken as the enumerator.
    for (const codec::code_def &info : codec::codes)
        if (same_ignoring_case(text, info.enumerator))
            return {info.code, &info};
    const codec::code_def *shared = nullptr;
    for (const codec::code_def &info : codec::codes) {
        if (!same_ignoring_case(text, info.record))
            continue;
        // A code that decodes one record wins at once, wherever it stands in the table. List codes
        // are only remembered, the first of them in `shared`, and used when the name has no
        // single-record code.
        if (!info.list())
            return {info.code, &info};
        if (shared == nullptr)
            shared = &info;
    }
    if (shared != nullptr)
        return {shared->code, shared};
    fail(exit_usage,
         "unknown structure code '" + str(text) + "': give a number, an enumerator or a record name (see djson codes)");
}

// The code itself when it encodes, otherwise the first code in the table that encodes the same
// record; null when there is none. The view makes == compare characters, not pointers.
const codec::code_def *encoding_code(const codec::code_def &info)
{
    if (info.encodes())
        return &info;
    for (const codec::code_def &other : codec::codes)
        if (other.encodes() && view(other.record) == info.record)
            return &other;
    return nullptr;
}

// Joins runs of picked codes: with 2, 5, 7, 8 and 9 picked from a table running 1 to 9, the spans
// are "2", "5" and "7 to 9", and the result "2, 5 and 7 to 9". Runs follow neighbouring table
// entries, not the numbers, so a range reads correctly only while the table is in code order
// without gaps. Empty when nothing is picked.
str codes_where(bool (*pick)(const codec::code_def &))
{
    vec<str> spans;
    const size_t count = std::size(codec::codes);
    for (size_t first = 0; first < count; ++first) {
        if (!pick(codec::codes[first]))
            continue;
        size_t last = first;
        while (last + 1 < count && pick(codec::codes[last + 1]))
            ++last;
        spans.push_back(to_string(codec::codes[first].code));
        if (last != first)
            spans.back() += " to " + to_string(codec::codes[last].code);
        // Resumes after the run; without this its later codes would start spans of their own.
        first = last;
    }
    str words;
    for (size_t i = 0; i < spans.size(); ++i)
        words += (i == 0 ? "" : i + 1 == spans.size() ? " and " : ", ") + spans[i];
    return words;
}

bool encodes(const codec::code_def &info)
{
    return info.encodes();
}

// Wider than encodes(): also true for a code that only decodes, if another code encodes its
// record.
bool translates(const codec::code_def &info)
{
    return encoding_code(info) != nullptr;
}

bool encodes_first_below_one(const codec::code_def &info)
{
    return info.encodes() && info.low_counts == djson::codec::below_one::first_record;
}

const codec::code_def *first_translated_list()
{
    for (const codec::code_def &info : codec::codes)
        if (info.list() && translates(info))
            return &info;
    return nullptr;
}

void print_codes(std::FILE *out)
{
    // The column widths here and in the row format below must change together.
    std::fprintf(out, "%4s  %-34s %-30s %5s  %-7s %s\n", "code", "enumerator", "record", "bytes", "decode", "encode");
    for (const codec::code_def &info : codec::codes)
        std::fprintf(out, "%4u  %-34s %-30s %5u  %-7s %s\n", info.code, info.enumerator, info.record,
                     static_cast<unsigned>(info.record_size), info.list() ? "list" : "record",
                     info.encodes() ? "yes" : "no");
}

namespace
{

bool copies_text(codec::decode_op op)
{
    return op == codec::decode_op::text || op == codec::decode_op::text_terminated ||
           op == codec::decode_op::element_text;
}

// The decoder's key of the field at `offset`, with the bytes it copies for a
// text; "(element)" where a list's string is the text itself; "-" where no
// member fills the field.
str decode_key(std::span<const codec::decode_row> rows, size_t offset)
{
    for (const codec::decode_row &row : rows) {
        // A count field is found through the row of the array it counts, by count_offset, so this
        // test must come before the one on the row's own offset.
        if (row.op == codec::decode_op::entries_counted && row.count_offset == offset)
            return str("(count of ") + row.key + ")";
        if (row.offset != offset)
            continue;
        str key = row.op == codec::decode_op::element_text ? "(element)" : row.key;
        // A text row with key "name" and copy_width 32 shows as "name (32)".
        if (copies_text(row.op))
            key += " (" + to_string(row.copy_width) + ")";
        return key;
    }
    return "-";
}

str encode_key(std::span<const codec::encode_row> rows, size_t offset)
{
    for (const codec::encode_row &row : rows)
        if (row.offset == offset)
            return row.key;
    return "-";
}

template <typename Row> bool has_row(std::span<const Row> rows, size_t offset)
{
    for (const Row &row : rows)
        if (row.offset == offset)
            return true;
    return false;
}

} // namespace

void print_layout(std::FILE *out, const codec::code_def &info)
{
    str codes;
    for (const codec::code_def &other : codec::codes)
        if (view(other.record) == info.record)
            codes += (codes.empty() ? "" : ", ") + to_string(other.code);
    // A comma in the list means several codes: "2, 12" gives "structure codes".
    std::fprintf(out, "%s: %u bytes, packed (structure code%s %s); the keys of code %u\n", info.record,
                 static_cast<unsigned>(info.record_size), codes.find(',') == str::npos ? "" : "s", codes.c_str(),
                 info.code);
    std::fprintf(out, "%6s  %-7s %5s  %-24s %-26s %s\n", "offset", "kind", "width", "member", "decode key (copy)",
                 "encode key");
    for (const layout::member &m : info.members) {
        const str decoded = decode_key(info.decode, m.offset);
        const str encoded = encode_key(info.encode, m.offset);
        if (m.kind != layout::member_kind::entries) {
            std::fprintf(out, "%6u  %-7s %5u  %-24s %-26s %s\n", static_cast<unsigned>(m.offset), kind_name(m.kind),
                         static_cast<unsigned>(m.width), m.name, decoded.c_str(), encoded.c_str());
            continue;
        }
        const size_t entry_size = layout::entry_size(m.entry);
        const view entry = layout::entry_name(m.entry);
        // The array's length is its width over the entry size: 640 bytes of 64-byte entries print
        // as [10].
        std::fprintf(out, "%6u  %-7s %5u  %-24s %-26s %s\n", static_cast<unsigned>(m.offset), kind_name(m.kind),
                     static_cast<unsigned>(m.width),
                     (str(m.name) + "[" + to_string(m.width / entry_size) + "]").c_str(), decoded.c_str(),
                     encoded.c_str());
        // A view need not end in a zero, so its length is passed as the precision, which printf
        // takes as an int.
        std::fprintf(out, "%6s  %.*s entries of %zu bytes:\n", "", static_cast<int>(entry.size()), entry.data(),
                     entry_size);
        // An entry's fields are read and written only where the record's
        // array is.
        const bool entries_decoded = has_row(info.decode, m.offset);
        const bool entries_encoded = has_row(info.encode, m.offset);
        for (const layout::member &e : layout::entry_members(m.entry)) {
            // Entry offsets count from the start of one entry, hence the "+" in the first column,
            // and are looked up in the entry's own map, not the record's.
            const str entry_decoded = entries_decoded ? decode_key(codec::entry_decode_map(m.entry), e.offset) : "-";
            const str entry_encoded = entries_encoded ? encode_key(codec::entry_encode_map(m.entry), e.offset) : "-";
            str offset = "+";
            offset += to_string(e.offset);
            str member_name = "  ";
            member_name.append(m.name).append("[i].").append(e.name);
            std::fprintf(out, "%6s  %-7s %5u  %-24s %-26s %s\n", offset.c_str(), kind_name(e.kind),
                         static_cast<unsigned>(e.width), member_name.c_str(), entry_decoded.c_str(),
                         entry_encoded.c_str());
        }
    }
}

} // namespace djson_tool
