#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tramelo_engine
{

// The last two steps of every clip render, shared by the clip processors.

// The UI gain scale (0..3, 2 = 0 dB) as a linear factor, on the one gain law.
float gainUiToLinear(float gain) noexcept;

// Gain times the extra gain (0..64); a zero level clears the buffer. Pan -1..1
// is a balance on the first two channels: the far side is turned down.
void applyClipGainAndPan(juce::AudioBuffer<float>& buffer, float gain, float pan, float extraGain) noexcept;

// Where a run of a clip's mixed samples lies: in render pass `pass`, from
// output sample `outputStart` of the pass's `passLength`, playing the
// timeline from `firstSeconds` to `endSeconds`.
struct ClipMixRun
{
    std::uint64_t pass = 0;
    int outputStart = 0;
    int passLength = 0;
    double firstSeconds = 0.0;
    double endSeconds = 0.0;
};

// applyClipGainAndPan for a clip that plays live. A gain or pan moved while
// the clip plays is reached by a ramp across the next run that carries on
// from the last one, on the output and on the timeline, as a fader move is:
// stepped between two blocks it clicks. A run that starts afresh (the clip's
// start, a jump, after a mute) plays the setting from its first sample.
// Audio thread only.
class ClipLevelRamp
{
public:
    void apply(juce::AudioBuffer<float>& buffer, float gain, float pan, float extraGain, const ClipMixRun& run,
               double sampleRate) noexcept;

private:
    struct Levels
    {
        float gain = 0.0f;
        float pan = 0.0f;
        float extraGain = 0.0f;
        bool operator==(const Levels&) const = default;
    };
    // The factor channel `channel` of a buffer of `channels` is scaled by, as
    // applyClipGainAndPan scales it.
    static float channelFactor(const Levels& levels, int channel, int channels) noexcept;

    // Where the last run ended: its pass, the output sample after its last
    // (its pass's length when it ended the pass) and its timeline end.
    bool held = false;
    Levels last;
    std::uint64_t lastPass = 0;
    int lastEndSample = 0;
    int lastPassLength = 0;
    double lastEndSeconds = 0.0;
};

// Fades measured on the clip's own time: the buffer's first sample plays at
// firstSampleSeconds. Each fade is cut to the clip length; where both apply,
// the smaller gain wins. Curves: 0 linear, 1 sine, 2 S-curve.
void applyClipFades(juce::AudioBuffer<float>& buffer, double firstSampleSeconds, double sampleRate,
                    double clipStartSeconds, double clipLengthSeconds, double fadeInSeconds, double fadeOutSeconds,
                    std::int32_t curve) noexcept;

} // namespace tramelo_engine
