#pragma once

#include <cstdint>
#include <optional>

namespace tramelo
{

// A gain read from a project document: missing or not finite gives 2.0
// (0 dB), then 0..3. Documents of version 1 or older stored 0 dB as 1.0 or
// 30/11, so values within 0.02 of those read as 2.0 there.
double normalizeLoadedGainUi(std::optional<double> value, std::int64_t documentVersion) noexcept;

} // namespace tramelo
