// SPDX-License-Identifier: MIT
// Whether a text that cJSON refuses is only unfinished, asked of cJSON
// itself: the text is tried with the endings it may need, and cJSON decides
// each try. The tests and the differential fuzzer hold the library's
// DJSON_INCOMPLETE against it.
#pragma once

#include <cjson/cJSON.h>

#include <string>
#include <vector>

namespace djson_test
{

inline bool cjson_parses(const std::string &text)
{
    cJSON *tree = cJSON_Parse(text.c_str());
    cJSON_Delete(tree);
    return tree != nullptr;
}

// Whether some text that starts with `cut` (which holds no zero byte) is
// accepted by cJSON_Parse. The endings proposed: what closes a string cut
// anywhere in an escape (a surrogate pair's included), the rest of a
// literal or of a byte order mark, a number's digit, a value, a key and a
// colon; then the closers of every container left open. A wrong proposal
// only fails to parse, so the endings need not be chosen with care: each
// combination is tried.
inline bool cjson_accepts_a_longer_text(const std::string &cut)
{
    std::string closers; // innermost last
    bool in_string = false;
    for (size_t i = 0; i < cut.size(); ++i) {
        const char c = cut[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            closers.push_back(c == '[' ? ']' : '}');
        } else if ((c == ']' || c == '}') && !closers.empty()) {
            closers.pop_back();
        }
    }
    closers = std::string(closers.rbegin(), closers.rend());
    const std::vector<std::string> string_ends =
        in_string ? std::vector<std::string>{"\"",        "n\"",     "x\"",    "xx\"",  "xxx\"", "xxxx\"",
                                             "\\uDC00\"", "uDC00\"", "DC00\"", "C00\"", "00\"",  "0\""}
                  : std::vector<std::string>{""};
    // clang-format off
    const std::vector<std::string> value_ends = {
        "", "0", ":0", "\"\":0", "ue", "e", "rue", "lse", "se", "alse", "l", "ll", "ull",
        "\xBB\xBF" "0", "\xBF" "0",
    };
    // clang-format on
    for (const std::string &string_end : string_ends)
        for (const std::string &value_end : value_ends)
            if (cjson_parses(cut + string_end + value_end + closers))
                return true;
    return false;
}

} // namespace djson_test
