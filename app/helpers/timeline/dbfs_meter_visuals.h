#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <chrono>

namespace tramelo
{

// The dBFS scale every level meter of the editor shares: amplitude to dBFS,
// dBFS to a meter position, the scale's colour gradient, the peak tick
// colours and the peak-hold step. The lower half of a meter spans -60 to
// -15 dBFS and the upper half -15 to 0, so the levels that matter for mixing
// get half of the length.
struct DbfsMeterVisuals
{
    using Time = std::chrono::microseconds;

    // Amplitudes at or below it are silence (minus infinity).
    static constexpr double silenceAmplitude = 1e-6;
    static constexpr double floorDbfs = -60.0;
    static constexpr double kneeDbfs = -15.0;
    static constexpr Time peakHoldTime = std::chrono::milliseconds(900);
    static constexpr double peakFallDbPerSecond = 11.0;
    // Levels at or below it (or not finite) reset the peak hold.
    static constexpr double peakHoldSilenceDbfs = -120.0;

    static constexpr std::array<juce::uint32, 4> gradientColours { 0xFF2EC96D, 0xFFF5D24D, 0xFFF39A3A, 0xFFE55A5A };

    // The amplitude clamped to 0..1 in dBFS; minus infinity at or below the silence amplitude.
    static double ampToDbfs(double amplitude) noexcept;
    // The meter position 0..1; 0 for a level that is not a number.
    static double dbfsToUnit(double dbfs) noexcept;
    static double ampToUnit(double amplitude) noexcept { return dbfsToUnit(ampToDbfs(amplitude)); }

    // 0, the positions of -10 and -3 dBFS, 1.
    static std::array<double, 4> gradientStops() noexcept;
    // The scale colours at the given opacity from the area's left edge to its right edge.
    static juce::ColourGradient horizontalGradient(float opacity, juce::Rectangle<float> area);
    // The same from the area's bottom edge to its top edge.
    static juce::ColourGradient verticalGradient(float opacity, juce::Rectangle<float> area);

    // The colour of a peak tick at that level.
    static juce::Colour peakTickColour(double dbfs) noexcept;

    struct PeakHold
    {
        double heldDb = 0.0;
        Time freezeUntil {};

        bool operator==(const PeakHold&) const = default;
    };

    // One step of a held peak. A new peak is held for 900 ms; then the held
    // level falls by 11 dB per second from the later of the last update and
    // the end of the hold, never below the current level. Silence drops it.
    static PeakHold advancePeakHold(Time freezeUntil, Time lastUpdate, Time now, double levelDb, double heldDb) noexcept;
};

} // namespace tramelo
