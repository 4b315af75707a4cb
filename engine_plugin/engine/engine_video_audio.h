#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tramelo_engine
{

class JuceEngine;
class SimpleGainProcessor;

// The audio of one video file, played beside the rows into the master bus:
// a file player and its gain stage in the playback graph. Message thread,
// under the engine mutex for the graph edits; the gain and the seek reach
// the audio thread through the processors' own atomics.
class EngineVideoAudio
{
public:
    explicit EngineVideoAudio(JuceEngine& owner) noexcept : engine(owner) {}
    EngineVideoAudio(const EngineVideoAudio&) = delete;
    EngineVideoAudio& operator=(const EngineVideoAudio&) = delete;

    void loadVideoAudio(const juce::File& file);
    void unloadVideoAudio();
    void setVideoAudioGain(float gainUi);
    void seekVideoAudio(double seconds);
    bool isVideoAudioLoaded() const noexcept { return loaded; }
    // The graph was cleared: the nodes are gone already.
    void forget() noexcept;

private:
    void removeNodes();

    JuceEngine& engine;
    juce::AudioProcessorGraph::Node::Ptr playerNode;
    SimpleGainProcessor* gain = nullptr; // owned by its graph node
    bool loaded = false;
};

} // namespace tramelo_engine
