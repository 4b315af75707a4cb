#include "engine_plugin/engine/decoded_clip_audio_asset.h"

#include "engine_plugin/engine/readable_audio_length.h"
#include "embedding/common/non_finite_samples.h"

#include <limits>

namespace tramelo_engine
{

std::shared_ptr<DecodedClipAudioAsset> makeDecodedClipAudioAsset(juce::AudioFormatReader& reader)
{
    const auto length = readableLengthInSamples(reader);
    if (reader.numChannels == 0 || length < 1 || length > std::numeric_limits<int>::max())
        return nullptr;

    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = reader.sampleRate > 0.0 ? reader.sampleRate : DecodedClipAudioAsset::fallbackSampleRate;
    const int frames = static_cast<int>(length);
    asset->samples.setSize(2, frames);
    asset->samples.clear();
    const bool stereo = reader.numChannels > 1;
    if (! reader.read(&asset->samples, 0, frames, 0, true, stereo))
        return nullptr;
    if (! stereo)
        asset->samples.copyFrom(1, 0, asset->samples, 0, 0, frames);
    // A damaged float file may hold NaN or infinity. Zeroed here, once, they
    // never reach a stage that keeps them in its state: a hosted plug-in's
    // filters would otherwise give out NaN until it is loaded again.
    for (int channel = 0; channel < 2; ++channel)
        tramelo::replaceNonFiniteSamples(asset->samples.getWritePointer(channel), frames);
    return asset;
}

} // namespace tramelo_engine
