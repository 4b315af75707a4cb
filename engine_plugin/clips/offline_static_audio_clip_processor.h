#pragma once

#include "engine_plugin/clips/clip_engine_links.h"
#include "engine_plugin/clips/clip_mix_settings.h"
#include "engine_plugin/clips/clip_placement.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/decoded_clip_audio_asset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tramelo_engine
{

// The offline export's audio clip at natural speed and pitch: a lighter twin
// of TimelineClipProcessor with linear interpolation and no speed change,
// reverse or pitch shifter. Used only inside an export's own graph, whose
// render applies every setting before the first block, so the settings are
// plain fields. Past the source's end it plays silence, as live playback does.
class OfflineStaticAudioClipProcessor : public juce::AudioProcessor, public TimelineClipProcessorBase
{
public:
    OfflineStaticAudioClipProcessor(std::shared_ptr<const DecodedClipAudioAsset> asset, juce::String sourcePath,
                                    ClipEngineLinks links);
    ~OfflineStaticAudioClipProcessor() override;

    const juce::String getName() const override { return "OfflineStaticAudioClipProcessor"; }
    void prepareToPlay(double sampleRate, int blockSize) override;
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // TimelineClipProcessorBase; pitch, reverse and stretch do not apply here.
    void setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds) override;
    void setMuted(bool shouldMute) override { muted = shouldMute; }
    void setGain(float value) override { mix.setGain(value); }
    void setExtraGainLinear(float value) override { mix.setExtraGainLinear(value); }
    void setPan(float value) override { mix.setPan(value); }
    void setFades(double fadeInSeconds, double fadeOutSeconds, std::int32_t curve) override;
    void setPitchSemitones(float) override {}
    void setReversed(bool) override {}
    void setStretch(double, bool) override {}
    void resetPlayback() override {}
    void addPendingFlags(std::uint8_t) override {}

    const juce::String& getSourcePath() const noexcept { return sourcePath; }

private:
    juce::String sourcePath;
    std::shared_ptr<const DecodedClipAudioAsset> asset;
    juce::AudioBuffer<float> workStorage;
    std::int64_t sourceLength = 0;
    double sourceSampleRate = DecodedClipAudioAsset::fallbackSampleRate;
    ClipEngineLinks links;
    ClipPlacement placement;
    ClipMixSettings mix { false };
    double fadeInSeconds = 0.0;
    double fadeOutSeconds = 0.0;
    std::int32_t fadeCurve = 0;
    bool muted = false;
};

} // namespace tramelo_engine
