/*
 * Turns a place on the timeline into the position record that hosted processors read, replacing
 * unusable input with defaults first so that every derived field is finite.
 */
#include "engine_plugin/engine/transport_play_head.h"

#include "engine_plugin/engine/shared_transport.h"

#include <cmath>

namespace tramelo_engine
{

double quarterNotesAt(double seconds, double bpm) noexcept
{
    return seconds * bpm / 60.0;
}

juce::AudioPlayHead::PositionInfo transportPosition(const TransportPlace& place) noexcept
{
    const double bpm = clampedTransportBpm(place.bpm);
    const double at = place.seconds > 0.0 && std::isfinite(place.seconds) ? place.seconds : 0.0;
    const double rate = place.sampleRate > 0.0 && std::isfinite(place.sampleRate) ? place.sampleRate : 44100.0;
    const double quarters = quarterNotesAt(at, bpm);
    const bool metreValid = place.metre.numerator > 0 && place.metre.denominator > 0;
    const auto metre = metreValid ? place.metre : juce::AudioPlayHead::TimeSignature {};
    // Bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3. At quarter 7.5 the last bar then
    // starts at floor(7.5 / 3) * 3 = 6.
    const double barQuarters = 4.0 * metre.numerator / metre.denominator;
    juce::AudioPlayHead::PositionInfo info;
    info.setTimeSignature(metre);
    info.setTimeInSeconds(at);
    // Rounded to the nearest sample, since truncating could land one sample early when the product
    // falls just below a whole number.
    info.setTimeInSamples(static_cast<juce::int64>(std::llround(at * rate)));
    info.setPpqPosition(quarters);
    info.setPpqPositionOfLastBarStart(std::floor(quarters / barQuarters) * barQuarters);
    info.setBpm(bpm);
    info.setIsPlaying(place.playing);
    return info;
}

} // namespace tramelo_engine
