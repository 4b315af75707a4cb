#pragma once

#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/engine/routed_clip_source.h"

#include <atomic>

namespace tramelo_engine
{

// Head of a row bus: the engine adds the row's clips to whatever arrived at
// the node's input (monitored live input). Without a source (master and
// group inputs) it passes the summed input through.
class TrackInputProcessor : public EngineProcessorBase
{
public:
    TrackInputProcessor();
    ~TrackInputProcessor() override;

    const juce::String getName() const override { return "TrackInputProcessor"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    void setSource(RoutedClipSource* newSource, std::int32_t newRowId) noexcept;
    std::int32_t getRowId() const noexcept { return rowId.load(std::memory_order_relaxed); }

    // For an input leaving the engine. The graph's render sequence holds its
    // nodes until the device thread picks up the next one, so a removed input
    // can still run after its row has gone: detached, it adds nothing.
    void detach() noexcept
    {
        source.store(nullptr, std::memory_order_release);
        rowId.store(-1, std::memory_order_relaxed);
    }

    static constexpr int scratchSamples = 32768;

private:
    std::atomic<RoutedClipSource*> source { nullptr };
    std::atomic<std::int32_t> rowId { -1 };
    juce::AudioBuffer<float> scratch;
    int scratchWritten = 0; // samples of each channel written since it was sized
    juce::AudioBuffer<float> scratchView;
    juce::MidiBuffer scratchMidi;
    int scratchCapacity = 0;
};

} // namespace tramelo_engine
