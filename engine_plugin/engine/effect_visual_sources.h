#pragma once

#include <array>
#include <vector>

namespace tramelo_engine
{

// What built-in effects expose for the editor's live pictures. An effect
// implements the readouts it has; the engine finds the effect in a chain and
// asks by interface, so a processor of any other kind answers the neutral
// value. Every reader runs on the message thread while the audio thread keeps
// writing, so a copy may mix two neighbouring blocks.

// Input RMS left/right, gain reduction, output RMS left/right.
using CompressorMeter = std::array<float, 5>;

class CompressorMeterSource
{
public:
    virtual ~CompressorMeterSource() = default;
    // A compressor fills all five; a limiter or clipper only the reduction.
    virtual CompressorMeter getCompressorMeter() const noexcept = 0;
};

class RecentWaveformSource
{
public:
    virtual ~RecentWaveformSource() = default;
    // The last samples of the mono output ring, oldest first.
    virtual std::vector<float> getRecentWaveform(int count) const = 0;
};

class StereoScopeSource
{
public:
    virtual ~StereoScopeSource() = default;
    // The last left/right pairs, oldest first, interleaved.
    virtual std::vector<float> getScopePoints(int count) const = 0;
};

class ShaperPreviewSource
{
public:
    virtual ~ShaperPreviewSource() = default;
    // count + 1 points of the current shape.
    virtual std::vector<float> getShaperPreview(int count) const = 0;
};

class TransientVisualSource
{
public:
    virtual ~TransientVisualSource() = default;
    static constexpr int valuesPerFrame = 6;
    // The last frames of six values, oldest first.
    virtual std::vector<float> getVisualFrames(int count) const = 0;
};

class BandAnalysisSource
{
public:
    virtual ~BandAnalysisSource() = default;
    static constexpr int bandCount = 48;
    using BandValues = std::array<float, bandCount>;
    // The two per-band analysis arrays, lowest band first.
    virtual void copyBandAnalysis(BandValues& first, BandValues& second) const noexcept = 0;
};

// 48 band centres from 24 Hz to 20 kHz, evenly spaced on a log scale.
const BandAnalysisSource::BandValues& logBandFrequencies() noexcept;

} // namespace tramelo_engine
