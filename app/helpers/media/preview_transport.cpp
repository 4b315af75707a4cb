#include "app/helpers/media/preview_transport.h"

#include "app/helpers/media/read_ahead_audio_source.h"
#include "embedding/common/non_finite_samples.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{

PreviewTransport::PreviewTransport()
{
    for (auto& channel : input)
        channel.resize(inputCapacity);
    for (auto& channel : heldInput)
        channel.resize(inputCapacity);
}

void PreviewTransport::setSource(ReadAheadAudioSource* newSource, double rate)
{
    if (source != nullptr && prepared)
        source->releaseResources();
    playing = false;
    finished = false;
    pendingFrame = -1;
    // Another source starts afresh: nothing of the old one is faded out.
    silent = true;
    source = newSource;
    sourceRate = rate > 0.0 ? rate : outputRate;
    if (source != nullptr)
    {
        source->setNextReadPosition(0);
        if (prepared)
            source->prepareToPlay(blockSize, outputRate);
    }
    moved = true;
}

void PreviewTransport::prepareToPlay(int samplesPerBlock, double rate)
{
    blockSize = samplesPerBlock;
    // At the same rate the resampler goes on as it was: a paused play
    // resumes on an output opened again without skipping what it held.
    if (rate != outputRate)
        moved = true;
    outputRate = rate;
    prepared = true;
    if (source != nullptr)
        source->prepareToPlay(samplesPerBlock, rate);
}

void PreviewTransport::releaseResources()
{
    prepared = false;
    // Nothing pulls blocks now: a move left for the fade to make is made here.
    movePending();
    silent = true;
    // The next output starts from silence: nothing it pulls before the play starts fades anything out.
    sounding = false;
    if (source != nullptr)
        source->releaseResources();
}

void PreviewTransport::start()
{
    movePending();
    playing = true;
}

void PreviewTransport::stopAt(double seconds)
{
    playing = false;
    if (source == nullptr)
        return;
    if (silent.load(std::memory_order_acquire))
    {
        setPosition(seconds);
        return;
    }
    pendingFrame.store(frameAt(seconds), std::memory_order_release);
}

void PreviewTransport::stopHere()
{
    // The audio side takes the place where the fade block starts: read here,
    // a block being pulled meanwhile would be played again. Left before the
    // stop, so the audio side never sees the stop without it; left where
    // nothing sounds, the next block, start or move drops it.
    auto expected = juce::int64 { -1 };
    pendingFrame.compare_exchange_strong(expected, pausedHere, std::memory_order_acq_rel);
    playing.store(false, std::memory_order_release);
}

void PreviewTransport::rest()
{
    if (source != nullptr)
        source->releaseResources();
}

void PreviewTransport::setPosition(double seconds)
{
    if (source == nullptr)
        return;
    pendingFrame.store(-1, std::memory_order_release);
    source->setNextReadPosition(frameAt(seconds));
    moved = true;
}

double PreviewTransport::getCurrentPosition() const
{
    if (source == nullptr)
        return 0.0;
    const auto pending = pendingFrame.load(std::memory_order_acquire);
    // Past the end the place runs on in silence until the timer stops the play.
    const auto frame = std::min(pending >= 0 ? pending : source->getNextReadPosition(), source->getTotalLength());
    return static_cast<double>(frame) / sourceRate;
}

bool PreviewTransport::hasStreamFinished() const noexcept
{
    return finished.load(std::memory_order_acquire) && source != nullptr && source->getNextReadPosition() >= source->getTotalLength();
}

void PreviewTransport::getNextAudioBlock(const juce::AudioSourceChannelInfo& info)
{
    // The device's thread starts with denormals supported: a quiet file's
    // fade and resampling would run on denormal arithmetic.
    const juce::ScopedNoDenormals noDenormals;
    fillBlock(info);
    // A float file can hold NaN or infinity, and resampling can overflow a
    // sample near the float limit: the device gets silence in their place.
    for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
        replaceNonFiniteSamples(info.buffer->getWritePointer(channel, info.startSample), info.numSamples);
}

void PreviewTransport::fillBlock(const juce::AudioSourceChannelInfo& info)
{
    const bool wanted = playing.load(std::memory_order_acquire);
    if (moved.exchange(false, std::memory_order_acq_rel))
    {
        // A move starts afresh: nothing of the old place is faded out or resampled on.
        buffered = 0;
        for (auto& interpolator : interpolators)
            interpolator.reset();
        sounding = wanted;
    }
    if (source == nullptr || (! wanted && ! sounding))
    {
        sounding = false;
        info.clearActiveBufferRegion();
        movePending();
        silent.store(true, std::memory_order_release);
        return;
    }
    const bool pausing = ! wanted && pendingFrame.load(std::memory_order_acquire) == pausedHere;
    juce::int64 pausedAt = 0;
    if (pausing)
    {
        pausedAt = source->getNextReadPosition();
        holdResampling();
    }
    render(info);
    if (! wanted)
    {
        // Just stopped: the last block fades out instead of clicking.
        for (int channel = 0; channel < info.buffer->getNumChannels(); ++channel)
            info.buffer->applyGainRamp(channel, info.startSample, std::min(playFadeFrames, info.numSamples), 1.0f, 0.0f);
        if (info.numSamples > playFadeFrames)
            info.buffer->clear(info.startSample + playFadeFrames, info.numSamples - playFadeFrames);
        sounding = false;
        // A pause goes on from where its fade began, with what the resampler
        // held then: reset there, it would skip the samples it had read
        // ahead and lose its place between two of them.
        auto expected = pausedHere;
        if (pausing && pendingFrame.compare_exchange_strong(expected, -1, std::memory_order_acq_rel))
        {
            takeBackResampling();
            source->setNextReadPosition(pausedAt);
        }
        movePending();
        silent.store(true, std::memory_order_release);
        return;
    }
    sounding = true;
    silent.store(false, std::memory_order_release);
    // Only told: the timer stops the play once it sees the end, and a
    // move before that plays on from the new place.
    if (source->getNextReadPosition() >= source->getTotalLength())
        finished.store(true, std::memory_order_release);
}

void PreviewTransport::movePending() noexcept
{
    // A pause not faded out yet stays where it is: nothing was read past it.
    const auto frame = pendingFrame.exchange(-1, std::memory_order_acq_rel);
    if (frame < 0 || source == nullptr)
        return;
    source->setNextReadPosition(frame);
    moved = true;
}

void PreviewTransport::render(const juce::AudioSourceChannelInfo& info)
{
    const double ratio = sourceRate / outputRate;
    if (ratio == 1.0)
    {
        source->getNextAudioBlock(info);
        return;
    }
    // Never more input at once than the buffers made up front hold.
    const int chunk = std::max(1, static_cast<int>((inputCapacity - 8) / ratio));
    for (int done = 0; done < info.numSamples;)
    {
        const int frames = std::min(info.numSamples - done, chunk);
        const int needed = std::min(inputCapacity, static_cast<int>(std::ceil(frames * ratio)) + 2);
        if (buffered < needed)
        {
            float* into[] = { input[0].data(), input[1].data() };
            juce::AudioBuffer<float> more(into, 2, buffered, needed - buffered);
            source->getNextAudioBlock(juce::AudioSourceChannelInfo(more));
            buffered = needed;
        }
        int used = 0;
        for (int channel = 0; channel < 2; ++channel)
        {
            if (channel < info.buffer->getNumChannels())
                used = interpolators[static_cast<std::size_t>(channel)].process(
                    ratio, input[static_cast<std::size_t>(channel)].data(),
                    info.buffer->getWritePointer(channel, info.startSample + done), frames, buffered, 0);
        }
        used = std::min(used, buffered);
        for (auto& channel : input)
            std::copy(channel.begin() + used, channel.begin() + buffered, channel.begin());
        buffered -= used;
        done += frames;
    }
    for (int channel = 2; channel < info.buffer->getNumChannels(); ++channel)
        info.buffer->clear(channel, info.startSample, info.numSamples);
}

// The interpolator can only be moved, and its state is plain values: a move copies it.
void PreviewTransport::holdResampling() noexcept
{
    for (std::size_t channel = 0; channel < input.size(); ++channel)
    {
        std::copy(input[channel].begin(), input[channel].begin() + buffered, heldInput[channel].begin());
        heldInterpolators[channel] = std::move(interpolators[channel]);
    }
    heldBuffered = buffered;
}

void PreviewTransport::takeBackResampling() noexcept
{
    for (std::size_t channel = 0; channel < input.size(); ++channel)
    {
        std::copy(heldInput[channel].begin(), heldInput[channel].begin() + heldBuffered, input[channel].begin());
        interpolators[channel] = std::move(heldInterpolators[channel]);
    }
    buffered = heldBuffered;
}

} // namespace tramelo
