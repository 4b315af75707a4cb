#include "engine_plugin/engine/decoded_clip_audio_asset.h"

#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/engine/asset_work_stop.h"
#include "embedding/readable_audio_length.h"

#include <algorithm>
#include <limits>

namespace tramelo_engine
{
namespace
{
constexpr int clipDecodeBlockFrames = 1 << 18;
} // namespace

std::shared_ptr<DecodedClipAudioAsset> makeDecodedClipAudioAsset(juce::AudioFormatReader& reader)
{
    const auto length = tramelo::readableLengthInSamples(reader);
    if (reader.numChannels == 0 || length < 1 || length > std::numeric_limits<int>::max())
        return nullptr;

    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = reader.sampleRate > 0.0 ? reader.sampleRate : DecodedClipAudioAsset::fallbackSampleRate;
    const int frames = static_cast<int>(length);
    asset->samples.setSize(2, frames);
    asset->samples.clear();
    const bool stereo = reader.numChannels > 1;
    // Read in blocks, looking between them whether a shutdown asked the job
    // to stop: a long file must not hold the message thread waiting for it.
    // A decode cut short is not an asset, so nothing half-read is cached.
    for (int start = 0; start < frames; start += clipDecodeBlockFrames)
    {
        if (assetWorkAskedToStop())
            return nullptr;
        const int count = std::min(clipDecodeBlockFrames, frames - start);
        if (! reader.read(&asset->samples, start, count, start, true, stereo))
            return nullptr;
    }
    if (! stereo)
        asset->samples.copyFrom(1, 0, asset->samples, 0, 0, frames);
    // A damaged float file may hold NaN, infinity or a value near the float
    // limit, which the clip's interpolation turns into infinity or NaN.
    // Cleaned here, once, as the built-in effects clean their input, none
    // reaches a stage that keeps it in its state: a hosted plug-in's filters
    // would otherwise give out NaN until it is loaded again.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = asset->samples.getWritePointer(channel);
        replaceNonFiniteSamples(samples, frames);
        limitToInputCeiling(samples, frames);
    }
    return asset;
}

} // namespace tramelo_engine
