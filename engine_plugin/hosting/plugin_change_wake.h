#pragma once

// Wakes a resting engine when a hosted plug-in reports a change of its own: a
// knob turned in its editor, a preset chosen there, state it marked as
// changed. Such changes never pass through the engine, which would otherwise
// rest through them. JUCE reports them on whatever thread the plug-in made
// them on, the audio thread included, so the wake is an atomic count alone,
// and the tail the change may have lengthened is measured again on the
// message thread.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

class EngineRest;

// The most latency a hosted plug-in is taken at (about 2.7 s at 48 kHz). A
// plug-in may report any 32-bit count; the graph's compensation allocates a
// delay line of that many samples for every path beside it, so a report of
// hours would fail the graph's build.
inline constexpr int maximumHostedLatencySamples = 1 << 17;

// The latency the plug-in reports, held to 0..maximumHostedLatencySamples.
int hostedLatencySamples(const juce::AudioProcessor& plugin) noexcept;

class PluginChangeWake final : private juce::AudioProcessorListener
{
public:
    // Listens to plugin while it lives; rest null: nothing rests (an export).
    // The follower, when given, takes the plug-in's latency whenever it
    // changes, and the engine rebuilds its graph's delay compensation.
    PluginChangeWake(juce::AudioProcessor& plugin, EngineRest* rest, juce::AudioProcessor* latencyFollower = nullptr);
    ~PluginChangeWake() override;

    PluginChangeWake(const PluginChangeWake&) = delete;
    PluginChangeWake& operator=(const PluginChangeWake&) = delete;

private:
    void changed() noexcept;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override;

    juce::AudioProcessor& plugin;
    EngineRest* rest;
    juce::AudioProcessor* latencyFollower;
};

} // namespace tramelo_engine
