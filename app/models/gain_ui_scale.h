#pragma once

#include <cstdint>
#include <optional>

namespace tramelo
{

// Gain-UI scale 0..3: 0..2 is -60..0 dB, 2..3 is 0..+6 dB; -59.999 dB or
// less is silence. Returns the linear factor.
double gainUiToLinearValue(double gainUi) noexcept;

// A gain read from a project document: missing or not finite gives 2.0
// (0 dB), then 0..3. Documents of version 1 or older stored 0 dB as 1.0 or
// 30/11, so values within 0.02 of those read as 2.0 there.
double normalizeLoadedGainUi(std::optional<double> value, std::int64_t documentVersion) noexcept;

} // namespace tramelo
