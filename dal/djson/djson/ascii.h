// SPDX-License-Identifier: MIT
// ASCII letter folding, the one the library matches keys with: cJSON's key
// comparison folds only the letters A to Z, whatever the locale.
//
// Internal to the library (never installed).
#pragma once

namespace djson
{

constexpr unsigned char ascii_lower(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Whether the byte `c` is `lower` (no uppercase ASCII letter) once folded.
constexpr bool folds_to(unsigned char c, char lower)
{
    return ascii_lower(c) == static_cast<unsigned char>(lower);
}

// The comparison cJSON_GetObjectItem makes of two whole zero-terminated
// keys: equal with ASCII letters folded.
constexpr bool keys_equal_folded(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        if (ascii_lower(static_cast<unsigned char>(*a)) != ascii_lower(static_cast<unsigned char>(*b)))
            return false;
        if (*a == '\0')
            return true;
    }
}

} // namespace djson
