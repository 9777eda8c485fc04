// The number format of the PCBoard 12 drop file.
#pragma once

#include <cstdint>

// A Microsoft Binary Format single: 3 mantissa bytes (least significant
// first, sign in the top bit of the third, leading 1 implied) and an
// exponent byte with bias 129; exponent 0 is zero.
double mbf_single_value(const std::uint8_t* mbf);
