/*
 * Renders one decoded audio clip into the blocks of an export. For each block, processBlock works
 * out which samples the clip covers, fills a work buffer from the source by copying or
 * interpolating, applies gain, pan and fades there, and copies the result to the output. Time and
 * rate are read through the shared links, and prepareToPlay stores that rate, so it has to run
 * before the first block.
 */
#include "engine_plugin/clips/offline_static_audio_clip_processor.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/engine/sample_grid.h"

#include <algorithm>
#include <cmath>

namespace tramelo_engine
{

OfflineStaticAudioClipProcessor::OfflineStaticAudioClipProcessor(std::shared_ptr<const DecodedClipAudioAsset> decoded,
                                                                 juce::String path, ClipEngineLinks engineLinks)
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      sourcePath(std::move(path)),
      asset(std::move(decoded)),
      links(engineLinks)
{
    // Without an asset sourceLength stays 0 and the clip renders silence. An asset with no
    // positive rate is read at the fallback rate.
    if (asset != nullptr)
    {
        sourceLength = std::max(asset->samples.getNumSamples(), 0);
        sourceSampleRate = asset->sampleRate > 0.0 ? asset->sampleRate : DecodedClipAudioAsset::fallbackSampleRate;
    }
}

OfflineStaticAudioClipProcessor::~OfflineStaticAudioClipProcessor() = default;

void OfflineStaticAudioClipProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    // This is the rate processBlock reads back, and it is shared with whatever else uses the same
    // links.
    if (links.sampleRate != nullptr)
        links.sampleRate->store(sampleRate, std::memory_order_relaxed);
    setPlayConfigDetails(0, 2, sampleRate, blockSize);
    // Room for a whole block now: the first block the clip sounds in would
    // otherwise make it in the render loop.
    workStorage.setSize(2, std::max(blockSize, 1), false, false, true);
}

bool OfflineStaticAudioClipProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    if (layouts.outputBuses.isEmpty())
        return false;
    const auto main = layouts.getMainOutputChannelSet();
    return main == juce::AudioChannelSet::mono() || main == juce::AudioChannelSet::stereo();
}

void OfflineStaticAudioClipProcessor::setTimeline(double start, double length, double offset)
{
    placement = { start, length, offset };
}

void OfflineStaticAudioClipProcessor::setFades(double fadeIn, double fadeOut, std::int32_t curve)
{
    // Written as a test for greater than zero, so a NaN ends up as 0 just as a negative length
    // does.
    fadeInSeconds = fadeIn > 0.0 ? fadeIn : 0.0;
    fadeOutSeconds = fadeOut > 0.0 ? fadeOut : 0.0;
    fadeCurve = juce::jlimit(0, 2, static_cast<int>(curve));
}

void OfflineStaticAudioClipProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Cleared first, so that each early return below leaves silence.
    buffer.clear();
    if (muted || asset == nullptr || links.clock == nullptr || links.sampleRate == nullptr)
        return;
    if (links.playing != nullptr && ! links.playing->load(std::memory_order_relaxed))
        return;
    const double rate = links.sampleRate->load(std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    // The negated test also turns away a NaN rate. Past this point the rate can be divided by.
    if (! (rate > 0.0) || sourceSampleRate <= 0.0 || sourceLength <= 0 || n <= 0)
        return;

    const double t0 = links.clock->blockStartSeconds();
    const double start = placement.startSeconds;
    const double end = start + placement.lengthSeconds;
    // Both spans leave out their end. At 48000 Hz a block of 12000 samples from 2.0 s reaches 2.25
    // s: a clip starting at 2.25 s is skipped, and so is one ending at 2.0 s.
    if (start >= t0 + n / rate || t0 >= end)
        return;
    // Turns a time into a sample index within the block, kept to 0..n. In that same block, a clip
    // running from 2.125 s to 3.0 s gives first 6000 and count 6000. Start and end use the same
    // rule, so clips that adjoin neither overlap nor leave a gap.
    const auto sampleAt = [&](double seconds) {
        return static_cast<int>(tramelo::finiteClamp(firstSampleAtOrAfter(seconds, t0, rate), 0.0, double(n), 0.0));
    };
    const int first = sampleAt(start);
    const int count = sampleAt(end) - first;
    if (count <= 0)
        return;

    // Grows once to the largest part asked for; a block never shrinks it.
    if (workStorage.getNumChannels() < 2 || workStorage.getNumSamples() < count)
        workStorage.setSize(2, count, false, false, true);
    // A view onto workStorage that is exactly count samples long; it allocates no sample memory.
    juce::AudioBuffer<float> work(workStorage.getArrayOfWritePointers(), 2, count);
    work.clear();

    const auto& source = asset->samples;
    const int sourceChannels = source.getNumChannels();
    const double firstSeconds = first / rate + t0;
    const auto last = static_cast<double>(sourceLength - 1);
    // Source positions advance by a fixed step from the first one; at the
    // source's own rate and on its sample grid they are the samples themselves.
    const double step = sourceSampleRate / rate;
    // The source position of the first sample, in source frames and possibly fractional. With an
    // in-file offset of 0.5 s at 44100 Hz, a clip that starts right on this sample begins at
    // 22050. The max keeps a rounding error from reading ahead of the offset.
    const double p0 = (std::max(firstSeconds - start, 0.0) + placement.inFileOffsetSeconds) * sourceSampleRate;
    const double nearest = std::round(p0);
    // Past the source's end the per-sample read below gives silence; a place
    // that far would not fit a sample index.
    const bool onGrid = step == 1.0 && std::abs(p0 - nearest) < 1.0e-6 && nearest >= 0.0
                     && nearest < static_cast<double>(sourceLength);
    for (int channel = 0; channel < 2 && sourceChannels > 0; ++channel)
    {
        // A mono source feeds both channels; from a source with more than two, the first two are
        // used.
        const float* in = source.getReadPointer(std::min(channel, sourceChannels - 1));
        float* out = work.getWritePointer(channel);
        if (sourceLength == 1)
        {
            juce::FloatVectorOperations::fill(out, in[0], count);
            continue;
        }
        if (onGrid)
        {
            // Beyond the source's end the clip is silent, as in live playback.
            const auto from = static_cast<std::int64_t>(nearest);
            // With 1000 source samples, from at 900 and count at 256, 100 samples are copied and
            // the other 156 stay at zero from the clear above.
            const auto available = static_cast<int>(juce::jlimit<std::int64_t>(0, count, sourceLength - from));
            if (available > 0)
                juce::FloatVectorOperations::copy(out, in + from, available);
            continue;
        }
        // Each position is worked out from p0 rather than added up, so rounding errors do not
        // build up along the block.
        for (int j = 0; j < count; ++j)
        {
            // Inside the last source frame the last sample holds; past it, silence.
            const double p = std::min(p0 + j * step, last);
            // With 1000 source samples, position 999.5 still plays sample 999 and position 1000 is
            // silent. Positions before the source's start are skipped as well.
            if (! (p >= 0.0 && p0 + j * step < last + 1.0))
                continue;
            const auto i0 = static_cast<std::int64_t>(p);
            const auto i1 = std::min<std::int64_t>(i0 + 1, sourceLength - 1);
            const auto f = static_cast<float>(p - static_cast<double>(i0));
            // A position of 10.25 mixes three quarters of sample 10 with one quarter of sample 11.
            out[j] = (in[i1] - in[i0]) * f + in[i0];
        }
    }

    applyClipGainAndPan(work, mix.gain.load(std::memory_order_relaxed), mix.pan.load(std::memory_order_relaxed),
                        mix.extraGainLinear.load(std::memory_order_relaxed));
    // Fades are placed by timeline seconds, not by block, so one that spans several blocks carries
    // on smoothly.
    applyClipFades(work, firstSeconds, rate, start, placement.lengthSeconds, fadeInSeconds, fadeOutSeconds, fadeCurve);

    // A mono output receives only the first work channel.
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
    {
        if (work.hasBeenCleared())
            buffer.clear(channel, first, count);
        else
            buffer.copyFrom(channel, first, work, channel, 0, count);
    }
}

} // namespace tramelo_engine
