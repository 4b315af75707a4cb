/*
 * Renders one audio clip by mapping output samples to timeline times and those to positions in the
 * decoded source. The pitch and stretch setters make the shifters a setting needs before they
 * store it; processBlock then reads the placement once and hands the clock's spans to renderSpan.
 * There renderSource reads the source, the shifters run if the pitch moves, and level and fades
 * come last. Unshifted audio is written straight into the output, while shifted audio passes
 * through the work buffer. A span renders only after prepareToPlay has given that buffer a
 * capacity.
 */
#include "engine_plugin/clips/timeline_clip_processor.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/clip_mix.h"
#include "engine_plugin/engine/render_work_buffer.h"
#include "engine_plugin/engine/sample_grid.h"
#include "engine_plugin/effects/pitch_shift_audio_processor.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tramelo_engine
{
namespace
{
// Shifts smaller than a hundredth of a semitone bypass the shifters, so a residue of the tempo
// arithmetic does not send the clip through them.
constexpr float minimumShiftSemitones = 0.01f;

// Fits a cubic through the four frames around the position; length must be at least 1. Neighbours
// beyond either end repeat the edge frame, so nothing outside the source is read. At a whole
// position f is 0 and the frame itself is returned. For frames 0, 1, 2, 3 at position 1.5, c1 is 1
// and c2 and c3 are 0, which gives 0.5 + 1 = 1.5.
float catmullRom(const float* source, std::int64_t length, double position) noexcept
{
    const auto i0 = juce::jlimit<std::int64_t>(0, length - 1, static_cast<std::int64_t>(std::floor(position)));
    const auto f = static_cast<float>(position - static_cast<double>(i0));
    const float x0 = source[std::max<std::int64_t>(i0 - 1, 0)];
    const float x1 = source[i0];
    const float x2 = source[std::min<std::int64_t>(i0 + 1, length - 1)];
    const float x3 = source[std::min<std::int64_t>(i0 + 2, length - 1)];
    const float c1 = 0.5f * x2 - 0.5f * x0;
    const float c2 = x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3;
    const float c3 = 1.5f * x1 - 0.5f * x0 - 1.5f * x2 + 0.5f * x3;
    return ((c3 * f + c2) * f + c1) * f + x1;
}
} // namespace

TimelineClipProcessor::TimelineClipProcessor(std::shared_ptr<const DecodedClipAudioAsset> decoded,
                                             juce::String path, ClipEngineLinks engineLinks)
    : EngineProcessorBase(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      asset(std::move(decoded)),
      sourcePath(std::move(path)),
      links(engineLinks)
{
    // makeShiftersFor swallows exceptions, so the count is the one sign of failure. With no
    // shifter at all renderSpan would divide the shift by 0 passes, hence construction fails
    // instead.
    makeShiftersFor(1);
    if (shiftersReady.load(std::memory_order_relaxed) == 0)
        throw std::bad_alloc();
    // The member is tested, as the parameter has been moved from. A null asset is accepted:
    // processBlock then leaves its output silent.
    if (asset != nullptr)
    {
        sourceLength = std::max(asset->samples.getNumSamples(), 0);
        sourceSampleRate = asset->sampleRate > 0.0 ? asset->sampleRate : DecodedClipAudioAsset::fallbackSampleRate;
    }
}

// Defaulted here because the header only forward-declares PitchShiftAudioProcessor, and the
// unique_ptr array needs the complete type to delete its elements.
TimelineClipProcessor::~TimelineClipProcessor() = default;

void TimelineClipProcessor::makeShiftersFor(int passes) noexcept
{
    // Starts at the first missing pass, so shifters the audio thread may be using are left alone.
    // With 1 ready and 3 asked for, passes 1 and 2 are made and the count goes to 2, then 3.
    for (int pass = shiftersReady.load(std::memory_order_relaxed); pass < std::min(passes, maximumShiftPasses); ++pass)
    {
        try
        {
            auto shifter = std::make_unique<PitchShiftAudioProcessor>();
            const ShifterParameters parameters { shifter->rawParameter("mix"), shifter->rawParameter("semitones") };
            // A shifter made while the clip is released is left unprepared here; prepareToPlay
            // prepares it with the others.
            if (preparedBlockSize > 0)
            {
                shifter->prepareToPlay(preparedSampleRate, preparedBlockSize);
                if (parameters.mix != nullptr)
                    parameters.mix->store(100.0f);
            }
            pitchShifters[static_cast<size_t>(pass)] = std::move(shifter);
            shifterParameters[static_cast<size_t>(pass)] = parameters;
        }
        catch (...)
        {
            return; // the audio thread runs the passes there are
        }
        // Stored last, with release order: an audio thread that loads the new count with acquire
        // also sees the array entries and the preparation written before it.
        shiftersReady.store(pass + 1, std::memory_order_release);
    }
}

void TimelineClipProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    if (links.sampleRate != nullptr)
        links.sampleRate->store(sampleRate, std::memory_order_relaxed);
    // Every device change prepares all clips again while they render: at the
    // rate and block size they already have, nothing the render reads changes
    // (the work buffer and the shifters' histories stay).
    if (sampleRate == preparedSampleRate && blockSize == preparedBlockSize)
        return;
    preparedSampleRate = sampleRate;
    preparedBlockSize = blockSize;
    // A block of 512 still gets 32768 samples, and a block of 65536 gets 65536. renderSpan drops a
    // span that needs more than this.
    capacitySamples = std::max(blockSize, minimumCapacity);
    sizeRenderWorkBuffer(workStorage, 2, capacitySamples, blockSize, workStorageWritten);
    // The view holds raw channel pointers into workStorage, so it has to be set again after the
    // storage is sized.
    workView.setDataToReferTo(workStorage.getArrayOfWritePointers(), 2, capacitySamples);
    for (int pass = 0; pass < shiftersReady.load(std::memory_order_relaxed); ++pass)
    {
        pitchShifters[static_cast<size_t>(pass)]->prepareToPlay(sampleRate, blockSize);
        if (auto* mix = shifterParameters[static_cast<size_t>(pass)].mix)
            mix->store(100.0f);
    }
    setPlayConfigDetails(0, 2, sampleRate, blockSize);
}

void TimelineClipProcessor::releaseResources()
{
    // A block size of 0 makes the next prepareToPlay pass its early return even at the same rate
    // and size; otherwise the released shifters would stay unprepared.
    preparedBlockSize = 0;
    for (int pass = 0; pass < shiftersReady.load(std::memory_order_relaxed); ++pass)
        pitchShifters[static_cast<size_t>(pass)]->releaseResources();
}

void TimelineClipProcessor::reset()
{
    for (int pass = 0; pass < shiftersReady.load(std::memory_order_acquire); ++pass)
        pitchShifters[static_cast<size_t>(pass)]->reset();
}

void TimelineClipProcessor::setPitchSemitones(float semitones)
{
    // Clamped before the passes are counted, so the shifters made match the value that is stored.
    const float pitch = ClipMixSettings::clampedPitch(semitones);
    makeShiftersFor(shiftPassesFor(shiftSemitonesFor(pitch, mix.tempoRatio.load(std::memory_order_relaxed),
                                                     mix.preservePitch.load(std::memory_order_relaxed))));
    mix.setPitchSemitones(pitch);
}

void TimelineClipProcessor::setStretch(double tempoRatio, bool preservePitch)
{
    // The pass count comes from the new ratio with the stored pitch. At pitch 0 a preserved ratio
    // of 4 needs -24 semitones, so two shifters must exist before the ratio is visible to a block.
    makeShiftersFor(shiftPassesFor(shiftSemitonesFor(mix.pitchSemitones.load(std::memory_order_relaxed),
                                                     ClipMixSettings::clampedTempoRatio(tempoRatio), preservePitch)));
    mix.setStretch(tempoRatio, preservePitch);
}

void TimelineClipProcessor::setTimeline(double startSeconds, double lengthSeconds, double inFileOffsetSeconds)
{
    // The three values are published as one placement, so a block cannot pair a new start with an
    // old length.
    placement.set({ startSeconds, lengthSeconds, inFileOffsetSeconds }, links.retireEpochSource(ownBlocks));
}

void TimelineClipProcessor::setFades(double fadeIn, double fadeOut, std::int32_t curve)
{
    // Written as a test for greater than 0, so a NaN as well as a negative length becomes 0, no
    // fade.
    fadeInSeconds.store(fadeIn > 0.0 ? fadeIn : 0.0, std::memory_order_relaxed);
    fadeOutSeconds.store(fadeOut > 0.0 ? fadeOut : 0.0, std::memory_order_relaxed);
    fadeCurve.store(juce::jlimit(0, 2, static_cast<int>(curve)), std::memory_order_relaxed);
}

double TimelineClipProcessor::playbackSpeed() const noexcept
{
    return ClipMixSettings::clampedTempoRatio(mix.tempoRatio.load(std::memory_order_relaxed));
}

float TimelineClipProcessor::effectiveShiftSemitones() const noexcept
{
    return shiftSemitonesFor(mix.pitchSemitones.load(std::memory_order_relaxed),
                             mix.tempoRatio.load(std::memory_order_relaxed),
                             mix.preservePitch.load(std::memory_order_relaxed));
}

// Reading at ratio r moves the pitch by 12 * log2(r) semitones, which is taken off when pitch is
// preserved: pitch 3 at ratio 2 gives 3 - 12 = -9. The limit of 96 is eight octaves, just what
// maximumShiftPasses can carry at an octave each.
float TimelineClipProcessor::shiftSemitonesFor(float pitch, double tempoRatio, bool preservePitch) noexcept
{
    double shift = pitch;
    if (preservePitch)
        shift -= 12.0 * std::log2(ClipMixSettings::clampedTempoRatio(tempoRatio));
    return static_cast<float>(tramelo::finiteClamp(shift, -96.0, 96.0, 0.0));
}

// One pass per started octave: 12 semitones take 1, 12.5 take 2 and -30 take 3. The result is at
// least 1 even for no shift, so it can be divided by.
int TimelineClipProcessor::shiftPassesFor(float semitones) noexcept
{
    return juce::jlimit(1, maximumShiftPasses, static_cast<int>(std::ceil(std::abs(semitones) / 12.0f)));
}

void TimelineClipProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Cleared before the early returns, so a muted, stopped or unconnected clip outputs silence.
    // The block is also counted before them, so muting does not halt the count.
    buffer.clear();
    if (links.renderEpoch == nullptr)
        ownBlocks.fetch_add(1, std::memory_order_acq_rel);
    if (muted.load(std::memory_order_relaxed) || asset == nullptr || links.clock == nullptr
        || links.sampleRate == nullptr)
        return;
    if (links.playing != nullptr && ! links.playing->load(std::memory_order_relaxed))
        return;
    const double rate = links.sampleRate->load(std::memory_order_relaxed);
    if (! (rate > 0.0))
        return;
    // Read once, so all spans of the block use the same placement even if the clip is moved
    // meanwhile.
    const Timeline current = placement.read();
    links.clock->forEachSpan(buffer.getNumSamples(), [&](int offset, int length, double spanStart) {
        renderSpan(buffer, offset, length, spanStart, rate, current);
    });
}

void TimelineClipProcessor::renderSpan(juce::AudioBuffer<float>& buffer, int offset, int length, double t0,
                                       double rate, const Timeline& placement) noexcept
{
    const double start = placement.startSeconds;
    const double end = start + placement.lengthSeconds;
    // The clip covers its start but not its end: a span that begins exactly at the end renders
    // nothing.
    if (start >= t0 + length / rate || t0 >= end)
        return;
    // Turns a timeline time into a sample index within the span. At 48000 Hz with t0 = 1.0 and a
    // length of 480, a start of 1.005 gives 240, and an end beyond the span gives 480. Start and
    // end go through the same rounding, so clips that meet at one time neither overlap nor leave a
    // gap.
    const auto sampleAt = [&](double seconds) {
        const double index = firstSampleAtOrAfter(seconds, t0, rate);
        return static_cast<int>(tramelo::finiteClamp(index, 0.0, static_cast<double>(length), 0.0));
    };
    const int first = sampleAt(start);
    const int count = sampleAt(end) - first;
    if (count <= 0 || count > capacitySamples)
        return;
    const double firstSeconds = first / rate + t0;

    const float shift = effectiveShiftSemitones();
    const bool shifting = std::abs(shift) >= minimumShiftSemitones;
    const int channels = std::min(buffer.getNumChannels(), 2);
    juce::AudioBuffer<float>* target = &workView;
    if (shifting)
    {
        // Narrowed to this span's count, as the shifters process the whole buffer they are given.
        // It has two channels whatever the output has.
        workView.setDataToReferTo(workStorage.getArrayOfWritePointers(), 2, count);
    }
    else
    {
        if (channels == 0)
            return;
        // A view of the output itself: unshifted audio is rendered in place.
        float* pointers[2] { buffer.getWritePointer(0) + offset + first,
                             channels > 1 ? buffer.getWritePointer(1) + offset + first : nullptr };
        outputView.setDataToReferTo(pointers, channels, count);
        target = &outputView;
    }
    target->clear();
    if (! renderSource(*target, count, rate, firstSeconds, start, end, placement.inFileOffsetSeconds,
                       reversed.load(std::memory_order_relaxed)))
        return;

    if (shifting)
    {
        // The difference is 0 for a second span of the same pass and 1 for the pass before, and
        // both count as unbroken. After a longer break the histories survive only if playback
        // resumes within half a sample of where it stopped: stopped at 2.0 s, a return at 2.0 s
        // keeps them and one at 5.0 s clears them.
        const std::uint64_t renderPass = links.retireEpochOr(ownBlocks);
        const bool ranLastPass = renderPass - shiftersRanInPass <= 1;
        const bool continues = std::abs(firstSeconds - shiftersRanUntilSeconds) < 0.5 / rate;
        if (shiftersRan && ! ranLastPass && ! continues)
            reset(); // clears each shifter's delay lines in place: nothing allocated
        shiftersRan = true;
        shiftersRanInPass = renderPass;
        shiftersRanUntilSeconds = firstSeconds + count / rate;

        // A block that reads the pitch and the stretch from either side of an
        // edit may ask for more passes than the edits made ready: it runs the
        // ones there are, each at most an octave.
        const int passes = std::min(shiftPassesFor(shift), shiftersReady.load(std::memory_order_acquire));
        // A shift of 30 over three passes is 10 each. If only two are ready the share would be 15
        // and is held to 12, so that block is shifted by 24.
        const float perPass = juce::jlimit(-12.0f, 12.0f, shift / static_cast<float>(passes));
        // The passes run in place one after another, so their shifts add up.
        for (int pass = 0; pass < passes; ++pass)
        {
            auto& shifter = *pitchShifters[static_cast<size_t>(pass)];
            const auto& parameters = shifterParameters[static_cast<size_t>(pass)];
            parameters.mix->store(100.0f, std::memory_order_relaxed);
            parameters.semitones->store(perPass, std::memory_order_relaxed);
            shiftMidi.clear();
            shifter.processBlock(*target, shiftMidi);
        }
    }

    const ClipMixRun run { links.retireEpochOr(ownBlocks), offset + first, buffer.getNumSamples(), firstSeconds,
                           firstSeconds + count / rate };
    levelRamp.apply(*target, mix.gain.load(std::memory_order_relaxed), mix.pan.load(std::memory_order_relaxed),
                    mix.extraGainLinear.load(std::memory_order_relaxed), run, rate);
    // Fades follow the shifters and are timed from the clip's start, so they shape the shifted
    // sound and carry on evenly from span to span.
    applyClipFades(*target, firstSeconds, rate, start, placement.lengthSeconds,
                   fadeInSeconds.load(std::memory_order_relaxed), fadeOutSeconds.load(std::memory_order_relaxed),
                   fadeCurve.load(std::memory_order_relaxed));

    if (! shifting)
        return;
    // Only shifted audio needs copying back. Copying may replace what is there, since processBlock
    // cleared the buffer.
    for (int channel = 0; channel < channels; ++channel)
    {
        if (target->hasBeenCleared())
            buffer.clear(channel, offset + first, count);
        else
            buffer.copyFrom(channel, offset + first, *target, channel, 0, count);
    }
}

bool TimelineClipProcessor::renderSource(juce::AudioBuffer<float>& destination, int count, double rate,
                                         double firstSampleSeconds, double clipStart, double clipEnd,
                                         double inFileOffset, bool reverse) const noexcept
{
    if (asset == nullptr || ! (rate > 0.0) || count < 1)
        return false;
    const auto& source = asset->samples;
    const std::int64_t length = source.getNumSamples();
    const int sourceChannels = source.getNumChannels();
    if (length < 1 || sourceChannels < 1)
        return false;
    const double speed = playbackSpeed();
    const double sourceRate = sourceSampleRate;
    const int channels = std::min(destination.getNumChannels(), 2);
    for (int channel = 0; channel < channels; ++channel)
    {
        float* out = destination.getWritePointer(channel);
        // A mono source feeds both output channels, as the second channel falls back to index 0.
        const float* in = source.getReadPointer(std::min(channel, sourceChannels - 1));
        for (int j = 0; j < count; ++j)
        {
            // Worked out from the index and not by adding steps, so rounding errors do not build
            // up along the block.
            const double t = j / rate + firstSampleSeconds;
            // Reversed playback reads the same stretch of source from its end. For a clip from 0
            // to 2 s at speed 1, offset 0 and 48000 Hz, time 0 reads frame 95999 and the last
            // sample reads frame 0. Forwards, one second into the clip at speed 2 with offset 0.5
            // and 44100 Hz gives 2.5 * 44100 = 110250.
            const double position = reverse ? (std::max(clipEnd - t, 0.0) * speed + inFileOffset) * sourceRate - 1.0
                                            : (std::max(t - clipStart, 0.0) * speed + inFileOffset) * sourceRate;
            if (in == nullptr)
                out[j] = 0.0f;
            else if (length == 1)
                out[j] = in[0];
            // Source frame k lasts from k to k + 1: a position inside the last
            // frame (or, reversed, just before the first) still reads it.
            else if (! (position > -1.0 && position < static_cast<double>(length)))
                out[j] = 0.0f;
            else
                out[j] = catmullRom(in, length, juce::jlimit(0.0, static_cast<double>(length - 1), position));
        }
    }
    // True means the samples were written, even if all positions lay outside the source and gave
    // silence.
    return true;
}

} // namespace tramelo_engine
