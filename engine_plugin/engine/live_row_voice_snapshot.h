#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace tramelo_engine
{

// The live instrument voice of an armed row, published to the audio thread.
struct LiveRowVoiceSnapshot
{
    std::int32_t rowId = -1;
    std::shared_ptr<juce::AudioProcessor> processor;
};

} // namespace tramelo_engine
