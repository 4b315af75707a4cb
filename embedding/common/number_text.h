#pragma once

#include <cstdint>
#include <string>

namespace tramelo
{

// Numbers as the application has always printed them in documents, digests and
// wire texts, and as the engine client quotes reply values: integers plain, reals in the shortest form that reads back
// exactly, always with a fraction ("2.0"), exponent form from 1e21 up and
// below 1e-6 ("1e+21", "1.5e-7"), and "NaN", "Infinity", "-Infinity".
std::string realText(double value);

std::string integerText(std::int64_t value);

// Fixed decimals (0..20) of the exact binary value, halves rounded away from
// zero; magnitudes of 1e21 and more fall back to realText.
std::string fixedDecimalsText(double value, int fractionDigits);

} // namespace tramelo
