#pragma once

#include <array>
#include <cstddef>

namespace tramelo
{

// One bus of the meter display: four levels (0..1, clamped by the display)
// and a clip indicator. All zeros without a clip is the start and reset value.
struct MeterFrame
{
    // In the engine's order: peak left, peak right, RMS left, RMS right.
    std::array<double, 4> levels {};
    bool clipped = false;

    constexpr double peakLeft() const noexcept { return levels[0]; }
    constexpr double peakRight() const noexcept { return levels[1]; }
    constexpr double rmsLeft() const noexcept { return levels[2]; }
    constexpr double rmsRight() const noexcept { return levels[3]; }

    static constexpr double decayFactor = 0.82;
    static constexpr double silenceFloor = 0.001;

    // One step of the fall after metering stops: each level times 0.82, a
    // product below 0.001 becomes 0 (NaN stays NaN), and the clip clears.
    constexpr MeterFrame decayed() const noexcept
    {
        MeterFrame next;
        for (std::size_t i = 0; i < levels.size(); ++i)
        {
            const double product = levels[i] * decayFactor;
            next.levels[i] = product < silenceFloor ? 0.0 : product;
        }
        return next;
    }

    bool isSilent() const noexcept { return levels == std::array<double, 4> {} && ! clipped; }

    friend bool operator==(const MeterFrame&, const MeterFrame&) = default;
};

} // namespace tramelo
