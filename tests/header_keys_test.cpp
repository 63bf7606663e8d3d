// SPDX-License-Identifier: MIT
// The keys that cjsonapi.h documents at each record field are the keys the
// codec reads and writes: every comment is held against the key maps, both
// ways, so the header and the maps cannot drift apart.
#include <djson/cjsonapi.h>
#include <djson/code_table.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace djson::codec;

// The comments at each member of one record type: a comment block right
// above the declaration and one at the end of its line.
std::map<std::string, std::string> member_docs(const std::string &header, const std::string &record)
{
    std::map<std::string, std::string> docs;
    const std::string open = "typedef struct DJSON_PACKED " + record + " {";
    const size_t begin = header.find(open);
    const size_t end = header.find("} " + record + ";", begin);
    if (begin == std::string::npos || end == std::string::npos)
        return docs;
    std::istringstream body(header.substr(begin + open.size(), end - begin - open.size()));
    std::string pending;
    std::string line;
    while (std::getline(body, line)) {
        // A declaration is "type name;" or "type name[N];", maybe with a
        // comment after it; any other line belongs to a comment above one.
        const size_t first = line.find_first_not_of(' ');
        const size_t semicolon = line.find(';');
        const size_t comment = line.find("/*");
        if (first == std::string::npos || line[first] == '/' || line[first] == '*' || semicolon == std::string::npos) {
            pending += " " + line;
            continue;
        }
        std::string declared = line.substr(0, line.find('[') < semicolon ? line.find('[') : semicolon);
        declared = declared.substr(declared.find_last_of(' ') + 1);
        std::string trailing;
        if (comment != std::string::npos)
            trailing = line.substr(comment + 2, line.rfind("*/") - comment - 2);
        docs[declared] = pending + " " + trailing;
        pending.clear();
    }
    return docs;
}

std::string header_text()
{
    std::ifstream in(DJSON_HEADER_DIR "/cjsonapi.h");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string member_at(std::span<const djson::layout::member> members, uint16_t offset)
{
    for (const djson::layout::member &m : members)
        if (m.offset == offset)
            return m.name;
    return "?";
}

bool is_text(decode_op op)
{
    return op == decode_op::text || op == decode_op::text_terminated || op == decode_op::element_text;
}

// What the maps say of one record's members, gathered over every code (and
// entry map) that uses the record.
struct expected_docs {
    std::map<std::string, std::set<std::string>> keys;         // decode keys by member
    std::map<std::string, std::set<std::string>> encoded_as;   // encode keys that differ
    std::map<std::string, std::map<unsigned, uint16_t>> width; // copy width by code (0: entry map)
    std::map<std::string, std::set<unsigned>> element_text;    // codes whose element is the text
};

void gather(expected_docs &e, std::span<const djson::layout::member> members, unsigned code,
            std::span<const decode_row> decode, std::span<const encode_row> encode)
{
    for (const decode_row &row : decode) {
        const std::string member = member_at(members, row.offset);
        if (row.key[0] != '\0')
            e.keys[member].insert(row.key);
        if (row.op == decode_op::element_text)
            e.element_text[member].insert(code);
        if (is_text(row.op))
            e.width[member][code] = row.copy_width;
    }
    for (const encode_row &row : encode) {
        const std::string member = member_at(members, row.offset);
        bool same = false;
        for (const decode_row &d : decode)
            same = same || (d.offset == row.offset && std::string(d.key) == row.key);
        if (!same)
            e.encoded_as[member].insert(row.key);
    }
}

void check_record(const std::string &header, const std::string &record, const expected_docs &e)
{
    const std::map<std::string, std::string> docs = member_docs(header, record);
    ASSERT_FALSE(docs.empty()) << record << " not found in cjsonapi.h";
    for (const auto &[member, doc] : docs) {
        const std::string where = record + "::" + member + ": \"" + doc + "\"";
        // Every key the comment names is one the maps use on this member.
        for (const char *label : {"key \"", "encoded as \""}) {
            const auto &known = label[0] == 'k' ? e.keys : e.encoded_as;
            for (size_t at = doc.find(label); at != std::string::npos; at = doc.find(label, at + 1)) {
                const size_t from = at + std::strlen(label);
                const std::string key = doc.substr(from, doc.find('"', from) - from);
                const auto found = known.find(member);
                EXPECT_TRUE(found != known.end() && found->second.count(key) == 1)
                    << where << " names " << label << key << "\", which no map has there";
            }
        }
    }
    for (const auto &[member, keys] : e.keys)
        for (const std::string &key : keys)
            EXPECT_NE(docs.at(member).find("key \"" + key + "\""), std::string::npos)
                << record << "::" << member << " does not name its key \"" << key << "\"";
    for (const auto &[member, keys] : e.encoded_as)
        for (const std::string &key : keys)
            EXPECT_NE(docs.at(member).find("encoded as \"" + key + "\""), std::string::npos)
                << record << "::" << member << " does not name its encoder key \"" << key << "\"";
    for (const auto &[member, widths] : e.width) {
        // The first code's width is "copy W"; another code's differing one
        // is "code C: W".
        const uint16_t first = widths.begin()->second;
        const std::string &doc = docs.at(member);
        EXPECT_NE(doc.find("copy " + std::to_string(first)), std::string::npos)
            << record << "::" << member << " does not give its copy width " << first;
        for (const auto &[code, width] : widths) {
            if (width != first) {
                EXPECT_NE(doc.find("code " + std::to_string(code) + ": " + std::to_string(width)), std::string::npos)
                    << record << "::" << member << " does not give code " << code << "'s width " << width;
            }
        }
    }
    for (const auto &[member, codes_here] : e.element_text)
        for (unsigned code : codes_here)
            EXPECT_NE(docs.at(member).find("code " + std::to_string(code) + ": the list's string itself"),
                      std::string::npos)
                << record << "::" << member << " does not say that code " << code << " copies the string itself";
}

TEST(header_keys, every_field_names_the_keys_and_widths_of_the_maps)
{
    const std::string header = header_text();
    ASSERT_FALSE(header.empty()) << "cannot read " DJSON_HEADER_DIR "/cjsonapi.h";
    std::map<std::string, expected_docs> by_record;
    for (const code_def &code : codes)
        gather(by_record[code.record], code.members, code.code, code.decode, code.encode);
    gather(by_record["interface_info"], djson::layout::entry_members(entry_kind::interface_entry), 0,
           entry_decode_map(entry_kind::interface_entry), entry_encode_map(entry_kind::interface_entry));
    gather(by_record["device_mac_info"], djson::layout::entry_members(entry_kind::mac_entry), 0,
           entry_decode_map(entry_kind::mac_entry), entry_encode_map(entry_kind::mac_entry));
    for (const auto &[record, expected] : by_record)
        check_record(header, record, expected);
}

// The ranges of codes a line names: "code(s) A..B" or "codes A to B" (also
// after "not"), maybe followed by ", C" for more single codes.
struct code_range {
    std::string text;
    std::set<unsigned int> codes;
};
std::vector<code_range> code_ranges(const std::string &line)
{
    std::vector<code_range> found;
    const auto number_at = [&](size_t &at, unsigned int &value) {
        const size_t from = at;
        value = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
            value = value * 10 + static_cast<unsigned int>(line[at++] - '0');
        return at > from;
    };
    for (const char *word : {"code ", "codes ", "Codes ", "not "}) {
        for (size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + 1)) {
            if (at > 0 && std::isalpha(static_cast<unsigned char>(line[at - 1])))
                continue;
            size_t i = at + std::strlen(word);
            unsigned int first = 0;
            unsigned int last = 0;
            if (!number_at(i, first))
                continue;
            if (line.compare(i, 2, "..") == 0)
                i += 2;
            else if (line.compare(i, 4, " to ") == 0)
                i += 4;
            else
                continue;
            if (!number_at(i, last))
                continue;
            code_range r;
            for (unsigned int c = first; c <= last; ++c)
                r.codes.insert(c);
            for (unsigned int more = 0; line.compare(i, 2, ", ") == 0;) {
                size_t j = i + 2;
                if (!number_at(j, more))
                    break;
                r.codes.insert(more);
                i = j;
            }
            r.text = line.substr(at, i - at);
            found.push_back(r);
        }
    }
    return found;
}

// Every range of structure codes the documentation names ("code 1..16",
// "codes 11..14, 16", "codes 1 to 10") is a set of codes the table defines:
// all of them, the one-record or the list codes, those that are record
// arrays, those encoded, or those encoded that add nothing below a count of
// one. A code added to the table fails here until the text says so again.
TEST(header_code_ranges, each_is_a_set_of_codes_from_the_table)
{
    using code_set = std::set<unsigned int>;
    std::map<std::string, code_set> sets;
    for (const code_def &code : codes) {
        sets["all codes"].insert(code.code);
        sets[code.list() ? "the list codes" : "the one-record codes"].insert(code.code);
        if (code.form == code_form::record_array)
            sets["the record arrays"].insert(code.code);
        if (code.encodes())
            sets["the encoded codes"].insert(code.code);
        if (code.encodes() && code.low_counts == below_one::nothing)
            sets["the encoded codes adding nothing below one"].insert(code.code);
    }
    const std::string source = DJSON_EXAMPLES_DIR "/..";
    int ranges = 0;
    // The tool's help and manual page name the codes from the table itself.
    for (const char *file : {"/dal/djson/djson/cjsonapi.h", "/README.md", "/examples/quick_start.c"}) {
        std::ifstream in(source + file);
        ASSERT_TRUE(in) << "cannot read " << source + file;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            for (const code_range &r : code_ranges(line)) {
                const bool known =
                    std::any_of(sets.begin(), sets.end(), [&](const auto &s) { return s.second == r.codes; });
                EXPECT_TRUE(known) << file << ":" << number << ": \"" << r.text
                                   << "\" is no set of codes the table defines";
                ++ranges;
            }
        }
    }
    EXPECT_GT(ranges, 0) << "no range of codes found: the pattern no longer matches the texts";
}

} // namespace
