#pragma once

#include <cstdint>

namespace tramelo_engine
{

// How the engine places and mixes any clip processor without knowing its
// kind. The setters run on the message thread under the engine mutex; each
// stores its clamped value where the audio thread reads it without a lock.
class TimelineClipProcessorBase
{
public:
    virtual ~TimelineClipProcessorBase() = default;
    virtual void setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds) = 0;
    virtual void setMuted(bool muted) = 0;
    // The UI gain scale 0..3 (2 is 0 dB).
    virtual void setGain(float gain) = 0;
    virtual void setExtraGainLinear(float gain) = 0;
    virtual void setPan(float pan) = 0;
    virtual void setFades(double fadeInSeconds, double fadeOutSeconds, std::int32_t curve) = 0;
    virtual void setPitchSemitones(float semitones) = 0;
    virtual void setReversed(bool reversed) = 0;
    virtual void setStretch(double tempoRatio, bool preservePitch) = 0;
    virtual void resetPlayback() = 0;
    // Pending-flag bits for processors that play notes; audio clips ignore them.
    virtual void addPendingFlags(std::uint8_t flags) = 0;
};

} // namespace tramelo_engine
