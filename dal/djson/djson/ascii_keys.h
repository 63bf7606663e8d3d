// SPDX-License-Identifier: MIT
// The one rule by which keys match, in the decoder and the document API
// alike: ASCII letters without regard to case, every other byte only itself.
// Never the C library's tolower(), whose answer depends on LC_CTYPE (a
// Turkish locale folds 'I' to a dotless i, and 0xDD to 'i').
//
// Internal to the library (never installed).
#pragma once

namespace djson
{

// 'A'..'Z' as 'a'..'z'; every other byte, 0x80 and above included, as it is.
constexpr unsigned char ascii_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

constexpr char ascii_lower(char c)
{
    return static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
}

// Whether the byte `c` is `lower` (no uppercase ASCII letter) once folded.
constexpr bool folds_to(unsigned char c, char lower)
{
    return ascii_lower(c) == static_cast<unsigned char>(lower);
}

// Whether the zero-terminated keys `a` and `b` are equal with ASCII letters
// folded: whole keys, so neither may be a prefix of the other.
// Keys mostly match byte for byte or differ at once, so the bytes are
// folded only where they differ.
constexpr bool ascii_keys_equal(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (*a == *b) {
            if (*a == '\0')
                return true;
        } else if (ascii_lower(*a) != ascii_lower(*b)) {
            return false;
        }
    }
}

} // namespace djson
