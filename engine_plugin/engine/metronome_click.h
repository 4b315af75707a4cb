#pragma once

namespace tramelo_engine
{

// One metronome click, synthesised sample by sample: a decaying resonator
// struck by a single impulse plus a decaying sine tone. Audio thread only.
class MetronomeClick
{
public:
    static constexpr int impulseLength = 130;

    // Starts a click for an accented (first of the bar) or a normal beat.
    void start(bool accented, double sampleRate) noexcept;

    // The click's next sample at a volume; 0 once both parts have decayed.
    float nextSample(float volume) noexcept;

    bool isSounding() const noexcept { return clickSample < impulseLength || toneEnvelope > toneFloor; }

private:
    static constexpr double toneFloor = 0.0001;

    int clickSample = impulseLength;
    double impulseEnvelope = 0.0;
    double impulseDecay = 0.0;
    double tonePhase = 0.0;
    double tonePhaseIncrement = 0.0;
    double toneEnvelope = 0.0;
    double toneDecay = 0.0;
    double y1 = 0.0;
    double y2 = 0.0;
    double b0 = 0.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

} // namespace tramelo_engine
