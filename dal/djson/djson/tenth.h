// SPDX-License-Identifier: MIT
// value / 10 as a multiplication, for the files built for size: the
// router's CPU has no divide instruction, and at -Os the compiler calls
// libgcc's division instead of multiplying by the reciprocal itself.
//
// Internal to the library (never installed).
#pragma once

#include <cstdint>

namespace djson
{

// The high half of value * ceil(2^35 / 10), shifted by 3: exact for every
// 32-bit value, one 32 x 32 -> 64 bit multiplication.
constexpr uint32_t tenth(uint32_t value)
{
    return static_cast<uint32_t>((uint64_t{value} * 0xCCCCCCCDu) >> 35);
}

// The high half of value * ceil(2^67 / 10), shifted by 3: exact for every
// 64-bit value, from four 32 x 32 -> 64 bit multiplications.
constexpr uint64_t tenth(uint64_t value)
{
    constexpr uint64_t reciprocal = 0xCCCCCCCCCCCCCCCD;
    constexpr uint64_t low_bits = 0xFFFFFFFF;
    const uint64_t low_low = (value & low_bits) * (reciprocal & low_bits);
    const uint64_t high_low = (value >> 32) * (reciprocal & low_bits);
    const uint64_t low_high = (value & low_bits) * (reciprocal >> 32);
    const uint64_t high_high = (value >> 32) * (reciprocal >> 32);
    const uint64_t middle = (low_low >> 32) + (high_low & low_bits) + (low_high & low_bits);
    return (high_high + (high_low >> 32) + (low_high >> 32) + (middle >> 32)) >> 3;
}

static_assert(tenth(UINT64_MAX) == UINT64_MAX / 10 && tenth(uint64_t{99}) == 9 && tenth(uint64_t{100}) == 10 &&
              tenth(uint64_t{10000000000000000009u}) == 1000000000000000000u);
static_assert(tenth(UINT32_MAX) == UINT32_MAX / 10 && tenth(uint32_t{99}) == 9 && tenth(uint32_t{100}) == 10 &&
              tenth(uint32_t{4294967289u}) == 429496728u);

} // namespace djson
