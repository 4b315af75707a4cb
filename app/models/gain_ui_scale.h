#pragma once

#include "embedding/common/checked_clamp.h"

#include <cstdint>
#include <optional>

namespace tramelo
{

// A row's or group's gain (0..3, 2.0 is 0 dB) and pan (0..1, 0.5 is the
// centre) as the editor keeps them; a value that is not a number is the
// control's resting value.
inline double clampedGainUi(double gain) noexcept { return finiteClamp(gain, 0.0, 3.0, 2.0); }
inline double clampedPanUi(double pan) noexcept { return finiteClamp(pan, 0.0, 1.0, 0.5); }

// A gain read from a project document: missing or not finite gives 2.0
// (0 dB), then 0..3. Documents of version 1 or older stored 0 dB as 1.0 or
// 30/11, so values within 0.02 of those read as 2.0 there.
double normalizeLoadedGainUi(std::optional<double> value, std::int64_t documentVersion) noexcept;

} // namespace tramelo
