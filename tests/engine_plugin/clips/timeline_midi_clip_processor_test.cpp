#include "tests/engine_plugin/clips/midi_clip_test_support.h"
#include "tests/support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
// A note's first sample is silent (the attack starts from 0).
constexpr int onsetSlack = 2;

int firstSoundingSample(const juce::AudioBuffer<float>& buffer)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (buffer.getSample(0, i) != 0.0f || buffer.getSample(1, i) != 0.0f)
            return i;
    return -1;
}

bool isSilent(const juce::AudioBuffer<float>& buffer)
{
    return firstSoundingSample(buffer) < 0;
}

TEST(TimelineMidiClipProcessorTest, ANoteSoundsOnlyWhenPlaybackReachesItsStart)
{
    struct Case
    {
        const char* name;
        MidiClipNote note;
        double playFrom;
        bool sounds;
    };
    // 120 bpm: a beat is 0.5 s.
    const Case cases[] = {
        { "starts exactly at the play position", midiNote(69, 2.0, 1.0), 1.0, true },
        { "started a beat earlier", midiNote(69, 0.0, 4.0), 0.5, false },
        { "starts later in the pass", midiNote(69, 2.5, 1.0), 1.0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        auto clip = rig.make({ c.note });
        const auto out = rig.play(*clip, c.playFrom, 1.5);
        EXPECT_EQ(! isSilent(out), c.sounds);
        if (c.sounds)
        {
            EXPECT_NEAR(firstSoundingSample(out), (c.note.startBeat * 0.5 - c.playFrom) * midiRate, onsetSlack);
        }
    }
}

TEST(TimelineMidiClipProcessorTest, ANoteWithoutAttackStartsAtItsExactSampleWhateverTheBlockSize)
{
    // A saw voice without attack is loud at its first sample, so the onset
    // shows to the sample; long runs of blocks must not let rounding in the
    // processor's clock move it.
    const auto params = paramMap({ { "oscillator", EncodableValue(1) }, { "attackMs", EncodableValue(0.0) },
                                   { "noise", EncodableValue(0.0) }, { "drive", EncodableValue(0.0) } });
    for (const double rate : { 48000.0, 44100.0 })
        for (const int block : { 100, 441, 512, 1024 })
            for (const double beat : { 1.0, 3.0, 7.25, 33.0 })
            {
                SCOPED_TRACE(::testing::Message() << "rate " << rate << " block " << block << " beat " << beat);
                MidiClipRig rig;
                rig.rate = rate;
                auto clip = rig.make({ midiNote(69, beat, 1.0) }, params, "tramelo.basic_synth", 120.0, 0.0, 1000.0,
                                     block);
                const auto out = rig.play(*clip, 0.0, beat * 0.5 + 0.05, block);
                EXPECT_EQ(firstSoundingSample(out), static_cast<int>(std::ceil(beat * 0.5 * rate)));
            }
}

// A note at the clip's start sounds from the clip's first sample, wherever
// playback began: 10 ms is sample 432 from 1 ms on, though 0.001 + 432 / 48000
// comes out a hair before 0.010 in binary.
TEST(TimelineMidiClipProcessorTest, ANoteAtTheClipsStartSoundsFromItsFirstSampleWherePlaybackBegan)
{
    const auto params = paramMap({ { "oscillator", EncodableValue(1) }, { "attackMs", EncodableValue(0.0) },
                                   { "noise", EncodableValue(0.0) }, { "drive", EncodableValue(0.0) } });
    const struct
    {
        double playFrom;
        double clipStart;
        int first;
    } cases[] = { { 0.001, 0.010, 432 }, { 0.015, 0.021, 288 }, { 512 / midiRate, 0.012, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "from " << c.playFrom << " s, clip at " << c.clipStart << " s");
        MidiClipRig rig;
        auto clip = rig.make({ midiNote(69, 0.0, 1.0) }, params, "tramelo.basic_synth", 120.0, c.clipStart, 1.0,
                             1024);
        EXPECT_EQ(firstSoundingSample(rig.render(*clip, c.playFrom, 1024)), c.first);
    }
}

// A note inside a clip sounds from the first sample at or after its time on
// the timeline, as the clip itself does. The on-sample cases are ones where
// binary puts the note's clip time a hair past that sample's, or, when
// playback starts on the note, past the start of playback.
TEST(TimelineMidiClipProcessorTest, ANoteSoundsFromTheFirstSampleAtOrAfterItsTime)
{
    const auto params = paramMap({ { "oscillator", EncodableValue(1) }, { "attackMs", EncodableValue(0.0) },
                                   { "noise", EncodableValue(0.0) }, { "drive", EncodableValue(0.0) } });
    const struct
    {
        const char* name;
        double rate;
        double bpm;
        double clipStart;
        double beat;
        int fromSample; // where playback starts
        int onset;      // counted from there
    } cases[] = {
        { "on sample 19110", 44100.0, 90.0, 0.1, 0.5, 19010, 100 },
        { "on sample 20800", 48000.0, 90.0, 0.1, 0.5, 19800, 1000 },
        { "on sample 41600", 96000.0, 90.0, 0.1, 0.5, 40900, 700 },
        { "on sample 36750, where playback starts", 44100.0, 90.0, 0.0, 1.25, 36750, 0 },
        { "on sample 100000, where playback starts", 48000.0, 90.0, 0.25, 2.75, 100000, 0 },
        { "a quarter sample after sample 1000", 48000.0, 120.0, 0.0, 2.0 * 1000.25 / 48000.0, 0, 1001 },
        { "a quarter sample before sample 1000", 48000.0, 120.0, 0.0, 2.0 * 999.75 / 48000.0, 0, 1000 },
        { "a quarter sample after sample 882", 44100.0, 120.0, 0.0, 2.0 * 882.25 / 44100.0, 0, 883 },
        { "a quarter sample before sample 1920", 96000.0, 120.0, 0.0, 2.0 * 1919.75 / 96000.0, 0, 1920 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        rig.rate = c.rate;
        auto clip = rig.make({ midiNote(69, c.beat, 1.0) }, params, "tramelo.basic_synth", c.bpm, c.clipStart, 100.0,
                             2048);
        EXPECT_EQ(firstSoundingSample(rig.render(*clip, c.fromSample / c.rate, 2048)), c.onset);
    }
}

TEST(TimelineMidiClipProcessorTest, NotesAreCutAtTheClipsEndAndNeverStartAfterIt)
{
    MidiClipRig rig;
    auto clip = rig.make({ midiNote(60, 0.0, 4.0), midiNote(72, 2.0, 1.0) }, pureSineParams(), "tramelo.basic_synth",
                         120.0, 0.0, 0.5);
    const auto out = rig.play(*clip, 0.0, 1.5);
    const int end = static_cast<int>(0.5 * midiRate);
    EXPECT_GT(rmsOf(out, end - 2000, end), 0.01);
    // No release tail past the end (the sample at the end's ceiling may
    // still play), and the note at 1.0 s lies outside the clip.
    EXPECT_EQ(rmsOf(out, end + 1, out.getNumSamples()), 0.0);
}

TEST(TimelineMidiClipProcessorTest, LoopingBackCutsSoundingNotesAndRetriggersLaterOnes)
{
    MidiClipRig rig;
    // One long note starting at 0.5 s.
    auto clip = rig.make({ midiNote(72, 1.0, 8.0) });
    EXPECT_GT(rmsOf(rig.play(*clip, 0.5, 0.5), 0, 24000), 0.01);
    // The transport jumps back to 0: the note is cut at once, not released...
    EXPECT_TRUE(isSilent(rig.play(*clip, 0.0, 0.45)));
    // ...and starts again when playback reaches its start.
    const auto again = rig.play(*clip, 0.45, 0.3);
    EXPECT_NEAR(firstSoundingSample(again), 0.05 * midiRate, onsetSlack);

    // A wrap inside one render pass cuts the note at the wrap's sample.
    MidiClipRig wrapped;
    auto looped = wrapped.make({ midiNote(72, 1.0, 8.0) });
    wrapped.play(*looped, 0.5, 0.5);
    wrapped.clock = RenderClock::startingAt(1.0);
    wrapped.clock.spans[1] = { 200, 0.2 };
    wrapped.clock.spanCount = 2;
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    looped->processBlock(block, midi);
    EXPECT_GT(rmsOf(block, 0, 200), 0.01);
    EXPECT_EQ(rmsOf(block, 200, 512), 0.0);
}

TEST(TimelineMidiClipProcessorTest, OnlyAJumpBeyondTheClockToleranceOrAPauseCutsSoundingNotes)
{
    struct Case
    {
        const char* name;
        double jumpSeconds;
        int pausedBlocks;
        bool keepsSounding;
    };
    // The tolerance is max(2 ms, 4 samples): 2 ms at 48 kHz.
    const Case cases[] = {
        { "continuous", 0.0, 0, true },
        { "1.9 ms of jitter", 0.0019, 0, true },
        { "2.1 ms jump forward", 0.0021, 0, false },
        { "2.1 ms jump back", -0.0021, 0, false },
        { "paused and resumed in place", 0.0, 3, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        auto clip = rig.make({ midiNote(60, 0.0, 16.0) });
        rig.play(*clip, 0.0, 512 * 10 / midiRate);
        const double next = 512 * 10 / midiRate;
        rig.playing = false;
        for (int b = 0; b < c.pausedBlocks; ++b)
            EXPECT_TRUE(isSilent(rig.render(*clip, next, 512)));
        rig.playing = true;
        const auto block = rig.render(*clip, next + c.jumpSeconds, 512);
        EXPECT_EQ(! isSilent(block), c.keepsSounding);
    }
}

TEST(TimelineMidiClipProcessorTest, ATempoRatioOfTwoPlaysAnOctaveUpUnlessPitchIsPreserved)
{
    struct Case
    {
        double ratio;
        bool preserve;
        double expectedHz;
    };
    const Case cases[] = { { 1.0, false, 440.0 }, { 2.0, false, 880.0 }, { 2.0, true, 440.0 }, { 0.5, false, 220.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " preserve " << c.preserve);
        MidiClipRig rig;
        auto clip = rig.make({ midiNote(69, 0.0, 16.0) });
        clip->setStretch(c.ratio, c.preserve);
        const auto out = rig.play(*clip, 0.0, 0.5);
        EXPECT_NEAR(peakFrequency(out, 4000, midiRate), c.expectedHz, 6.0);
    }
    // Twice as fast: a note of one beat lasts 0.25 s plus its release.
    MidiClipRig rig;
    auto fast = rig.make({ midiNote(69, 1.0, 1.0) });
    fast->setStretch(2.0, true);
    const auto out = rig.play(*fast, 0.0, 1.0);
    EXPECT_NEAR(firstSoundingSample(out), 0.25 * midiRate, onsetSlack);
}

TEST(TimelineMidiClipProcessorTest, SourceTempoAndInFileOffsetPlaceTheNotes)
{
    struct Case
    {
        const char* name;
        double tempo;
        double offset;
        double playFrom;
        double expectedOnset;
        double storedTempo;
    };
    // A note at beat 4 (pitch 81) after one at beat 0 that lasts past it.
    const Case cases[] = {
        { "120 bpm", 120.0, 0.0, 1.9, 2.0, 120.0 },
        { "1000 bpm behaves as 400", 1000.0, 0.0, 0.5, 0.6, 400.0 },
        { "0 bpm behaves as 1", 0.0, 0.0, 239.9, 240.0, 1.0 },
        { "offset 2 s: beat 4 plays first", 120.0, 2.0, 0.0, 0.0, 120.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        auto clip = std::make_unique<TimelineMidiClipProcessor>(rig.links());
        clip->setClipContent({ midiNote(57, 0.0, 3.9), midiNote(81, 4.0, 8.0) }, "tramelo.basic_synth", "Synth",
                             pureSineParams(), c.tempo);
        clip->setTimeline(0.0, 100000.0, c.offset);
        clip->prepareToPlay(midiRate, 512);
        EXPECT_EQ(clip->publishedState()->sourceTempoBpm, c.storedTempo);
        const auto out = rig.play(*clip, c.playFrom, 0.5);
        const int onset = static_cast<int>(std::lround((c.expectedOnset - c.playFrom) * midiRate));
        EXPECT_NEAR(firstSoundingSample(out), onset, onsetSlack);
        EXPECT_NEAR(peakFrequency(out, onset + 2000, midiRate), 880.0, 6.0);
    }
}

TEST(TimelineMidiClipProcessorTest, PreviewVoicesStealTheOldestAndReleaseTheNewestOfAPitch)
{
    MidiClipRig rig;
    const auto params = paramMap({ { "releaseMs", EncodableValue(0.0) } });
    auto clip = rig.make({}, params);
    for (int i = 0; i < 257; ++i)
        ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1 + i / 128, i % 128, 0.5, {}));
    rig.render(*clip, 0.0, 64);
    EXPECT_EQ(clip->previewVoiceCount(), 256);
    // The first voice (channel 1, pitch 0) was stolen: its note-off finds nothing.
    clip->pushSampledVoiceEvent(false, 1, 0, 0.0, {});
    rig.render(*clip, 0.0, 64);
    EXPECT_EQ(clip->previewVoiceCount(), 256);
    clip->pushSampledVoiceEvent(false, 1, 1, 0.0, {});
    rig.render(*clip, 0.0, 64);
    EXPECT_EQ(clip->previewVoiceCount(), 255);

    // A pitch held twice: the note-off ends the newer (quiet) voice, so the
    // rest sounds exactly like the loud voice alone.
    MidiClipRig twiceRig;
    auto twice = twiceRig.make({}, params);
    twice->pushSampledVoiceEvent(true, 2, 64, 1.0, {});
    twice->pushSampledVoiceEvent(true, 2, 64, 0.2, {});
    twice->pushSampledVoiceEvent(false, 2, 64, 0.0, {});
    MidiClipRig aloneRig;
    auto alone = aloneRig.make({}, params);
    alone->pushSampledVoiceEvent(true, 2, 64, 1.0, {});
    // Both note-ons and the note-off land in the same block: the newer
    // voice is released before it renders.
    const auto a = twiceRig.render(*twice, 0.0, 512);
    const auto b = aloneRig.render(*alone, 0.0, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(a.getSample(0, i), b.getSample(0, i)) << i;
    EXPECT_EQ(twice->previewVoiceCount(), 1);
}

// A live note's release goes on from where its held sound had got to: a
// pluck, a drum or a bell that died away while its key was held does not
// strike again when the key is let go.
TEST(TimelineMidiClipProcessorTest, ReleasingAHeldPreviewNoteDoesNotStrikeItAgain)
{
    struct Case
    {
        const char* instrumentId;
        int key;
    };
    const Case cases[] = {
        { "tramelo.gentle_pluck", 60 },
        { "tramelo.drum_808_starter", 38 },
        { "tramelo.drum_808_starter", 57 },
        { "tramelo.fm_keys", 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.instrumentId);
        MidiClipRig rig;
        auto clip = rig.make({}, {}, c.instrumentId);
        clip->pushSampledVoiceEvent(true, 1, c.key, 1.0, {});
        const auto held = rig.play(*clip, 0.0, 0.6);
        clip->pushSampledVoiceEvent(false, 1, c.key, 0.0, {});
        const auto released = rig.play(*clip, 0.6, 0.03);
        const int window = static_cast<int>(0.03 * midiRate);
        const double before = rmsOf(held, held.getNumSamples() - window, held.getNumSamples());
        const double after = rmsOf(released, 0, window);
        EXPECT_LE(after, before * 1.05 + 1.0e-4) << "before " << before << " after " << after;
    }
}

TEST(TimelineMidiClipProcessorTest, FlagOneSilencesPreviewsAndFlagThreeAlsoCutsClipNotes)
{
    MidiClipRig rig;
    auto clip = rig.make({ midiNote(60, 0.0, 16.0) });
    rig.play(*clip, 0.0, 0.1);
    clip->pushSampledVoiceEvent(true, 1, 80, 1.0, {});
    rig.render(*clip, 4800 / midiRate, 512);
    EXPECT_EQ(clip->previewVoiceCount(), 1);

    clip->addPendingFlags(TimelineMidiClipProcessor::PendingFlagSilencePreviews);
    const auto afterOne = rig.play(*clip, 5312 / midiRate, 0.05);
    EXPECT_EQ(clip->previewVoiceCount(), 0);
    EXPECT_GT(rmsOf(afterOne, 0, afterOne.getNumSamples()), 0.01);

    clip->addPendingFlags(3);
    clip->pushSampledVoiceEvent(true, 1, 80, 1.0, {});
    const auto afterThree = rig.play(*clip, 5312 / midiRate + 0.05, 0.2);
    EXPECT_TRUE(isSilent(afterThree));
    EXPECT_EQ(clip->previewVoiceCount(), 0);
}

TEST(TimelineMidiClipProcessorTest, MuteAndZeroGainSilenceEverythingIncludingPreviews)
{
    struct Case
    {
        const char* name;
        bool muted;
        float gain;
        bool silent;
    };
    const Case cases[] = {
        { "audible", false, 2.0f, false },
        { "muted", true, 2.0f, true },
        { "gain 0", false, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        rig.playing = false;
        auto clip = rig.make({ midiNote(60, 0.0, 16.0) });
        clip->setMuted(c.muted);
        clip->setGain(c.gain);
        clip->pushSampledVoiceEvent(true, 1, 70, 1.0, {});
        // Stopped: only the preview note could sound.
        EXPECT_EQ(isSilent(rig.play(*clip, 0.0, 0.1)), c.silent);
    }
}

// A gain moved while a note sounds is reached across the next block, as a
// fader move is: the note's level does not step between two blocks (a click).
TEST(TimelineMidiClipProcessorTest, AGainMovedWhileANoteSoundsRampsAcrossTheNextBlock)
{
    constexpr int n = 512;
    MidiClipRig rig;
    auto held = rig.make({ midiNote(60, 0.0, 16.0) });
    auto moved = rig.make({ midiNote(60, 0.0, 16.0) });
    rig.render(*held, 0.0, n);
    rig.render(*moved, 0.0, n);
    moved->setGain(1.0f);
    const auto reference = rig.render(*held, n / midiRate, n);
    const auto next = rig.render(*moved, n / midiRate, n);
    const auto after = rig.render(*moved, 2 * n / midiRate, n);
    const auto afterReference = rig.render(*held, 2 * n / midiRate, n);
    const float lowered = gainUiToLinear(1.0f);
    // The moved clip's level against the unmoved one's, at a sample where the note is well clear of zero.
    const auto levelNear = [](const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& ref, int from,
                              int step) {
        for (int i = from; i >= 0 && i < n; i += step)
            if (std::abs(ref.getSample(0, i)) > 0.01f)
                return block.getSample(0, i) / ref.getSample(0, i);
        return std::numeric_limits<float>::quiet_NaN();
    };
    EXPECT_NEAR(levelNear(next, reference, 0, 1), 1.0f, 0.05f) << "carries on from the last block's level";
    EXPECT_NEAR(levelNear(next, reference, n - 1, -1), lowered, 0.05f);
    EXPECT_NEAR(levelNear(after, afterReference, 0, 1), lowered, 1.0e-4f);
}

// Keys played on a muted clip stay unheard: unmuting it sounds none of them,
// neither those released meanwhile nor one still held, but the next key.
TEST(TimelineMidiClipProcessorTest, KeysPlayedWhileMutedStayUnheardOnceUnmuted)
{
    MidiClipRig rig;
    rig.playing = false;
    auto clip = rig.make({});
    clip->setMuted(true);
    for (int pitch = 60; pitch < 72; ++pitch)
    {
        clip->pushSampledVoiceEvent(true, 1, pitch, 1.0, {});
        clip->pushSampledVoiceEvent(false, 1, pitch, 0.0, {});
    }
    clip->pushSampledVoiceEvent(true, 1, 48, 1.0, {});
    EXPECT_TRUE(isSilent(rig.play(*clip, 0.0, 0.1)));
    clip->setMuted(false);
    EXPECT_TRUE(isSilent(rig.play(*clip, 0.1, 0.1)));
    EXPECT_EQ(clip->previewVoiceCount(), 0);
    clip->pushSampledVoiceEvent(true, 1, 50, 1.0, {});
    EXPECT_FALSE(isSilent(rig.play(*clip, 0.2, 0.1)));

    // A key held as the clip is muted does not come back when it is unmuted.
    MidiClipRig heldRig;
    heldRig.playing = false;
    auto held = heldRig.make({});
    held->pushSampledVoiceEvent(true, 1, 60, 1.0, {});
    EXPECT_FALSE(isSilent(heldRig.play(*held, 0.0, 0.1)));
    held->setMuted(true);
    EXPECT_TRUE(isSilent(heldRig.play(*held, 0.1, 0.1)));
    held->setMuted(false);
    EXPECT_TRUE(isSilent(heldRig.play(*held, 0.2, 0.1)));
    EXPECT_EQ(held->previewVoiceCount(), 0);
}

TEST(TimelineMidiClipProcessorTest, AOneChannelBufferGetsTheMeanOfLeftAndRight)
{
    const auto params = paramMap({ { "stereoWidth", EncodableValue(0.9) } });
    const std::vector<MidiClipNote> notes { midiNote(50, 0.0, 2.0), midiNote(67, 0.0, 2.0), midiNote(71, 0.5, 1.0) };
    MidiClipRig stereoRig;
    MidiClipRig monoRig;
    auto stereo = stereoRig.make(notes, params);
    auto mono = monoRig.make(notes, params);
    for (int b = 0; b < 8; ++b)
    {
        const double t0 = b * 512 / midiRate;
        stereo->pushSampledVoiceEvent(b == 2, 3, 62, 0.9, {});
        mono->pushSampledVoiceEvent(b == 2, 3, 62, 0.9, {});
        const auto s = stereoRig.render(*stereo, t0, 512, 2);
        const auto m = monoRig.render(*mono, t0, 512, 1);
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR(m.getSample(0, i), (s.getSample(0, i) + s.getSample(1, i)) * 0.5f, 1e-6f) << b << ":" << i;
        if (b == 4)
        {
            EXPECT_NE(s.getSample(0, 100), s.getSample(1, 100));
        }
    }
}

TEST(TimelineMidiClipProcessorTest, RendersAreDeterministicAndResetReplaysThePublishedContent)
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 24; ++i)
        notes.push_back(midiNote(30 + i * 3, i * 0.25, 0.5 + (i % 3), 0.3 + 0.02 * i));
    const auto params = paramMap({ { "noise", EncodableValue(0.4) }, { "drive", EncodableValue(0.5) } });
    const auto renderOnce = [&](const juce::String& id) {
        MidiClipRig rig;
        auto clip = rig.make(notes, params, id);
        clip->pushSampledVoiceEvent(true, 5, 77, 0.7, {});
        return rig.play(*clip, 0.0, 2.0);
    };
    for (const auto* id : { "tramelo.basic_synth", "tramelo.drum_808_starter", "tramelo.super_saw" })
    {
        SCOPED_TRACE(id);
        const auto first = renderOnce(id);
        const auto second = renderOnce(id);
        ASSERT_GT(rmsOf(first, 0, first.getNumSamples()), 0.001);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < first.getNumSamples(); ++i)
                ASSERT_EQ(first.getSample(channel, i), second.getSample(channel, i)) << i;
    }

    MidiClipRig rig;
    auto clip = rig.make({ midiNote(60, 0.0, 4.0) });
    const auto before = rig.render(*clip, 0.0, 512);
    clip->reset();
    const auto after = rig.render(*clip, 0.0, 512);
    EXPECT_FALSE(isSilent(after));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(before.getSample(0, i), after.getSample(0, i));
}

TEST(TimelineMidiClipProcessorTest, ReplacedContentIsAdoptedAtTheNextBlockAndCutsSoundingNotes)
{
    MidiClipRig rig;
    auto clip = rig.make({ midiNote(60, 0.0, 16.0) });
    EXPECT_FALSE(isSilent(rig.play(*clip, 0.0, 0.1)));
    const auto first = clip->publishedState();
    // The same note again: adoption forgets which notes started, so it stays silent.
    clip->setClipContent({ midiNote(60, 0.0, 16.0) }, "tramelo.basic_synth", "Synth", pureSineParams(), 120.0);
    EXPECT_NE(clip->publishedState(), first);
    EXPECT_TRUE(isSilent(rig.play(*clip, 0.1, 0.1)));
    // Notes are kept as received, and normalised up to the first 16,384.
    std::vector<MidiClipNote> many(16390, midiNote(200, -1.0, 0.0, 3.0));
    clip->setClipContent(many, "tramelo.basic_synth", "Synth", {}, 120.0);
    const auto state = clip->publishedState();
    EXPECT_EQ(state->rawNotes.size(), 16390u);
    ASSERT_EQ(state->notes.size(), 16384u);
    EXPECT_EQ(state->notes[0].pitch, 127);
    EXPECT_EQ(state->notes[0].startBeat, 0.0);
    EXPECT_EQ(state->notes[0].lengthBeats, 0.03125);
    EXPECT_EQ(state->notes[0].velocity, 1.0);
}

TEST(TimelineMidiClipProcessorTest, BlockSizeAndRateDoNotChangeWhatIsPlayed)
{
    const std::vector<MidiClipNote> notes { midiNote(48, 0.0, 1.0), midiNote(64, 0.5, 2.0), midiNote(71, 1.25, 0.5),
                                            midiNote(36, 2.0, 0.25) };
    // Noise and hard waveform edges would turn rounding in the sample clock
    // into different samples; a sine voice shows the timing alone.
    const auto params = pureSineParams();
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE(sampleRate);
        const int total = static_cast<int>(1.6 * sampleRate);
        // The whole passage in one block is the reference.
        MidiClipRig whole;
        whole.rate = sampleRate;
        auto reference = whole.make(notes, params);
        const auto expected = whole.render(*reference, 0.0, total);
        ASSERT_GT(rmsOf(expected, 0, total), 0.01);

        juce::Random random(7);
        for (const int block : { 64, 511, 512, 0 })
        {
            SCOPED_TRACE(block);
            MidiClipRig rig;
            rig.rate = sampleRate;
            auto clip = rig.make(notes, params);
            for (int done = 0; done < total;)
            {
                // Block 0 stands for random sizes.
                const int n = std::min(block > 0 ? block : 1 + random.nextInt(700), total - done);
                const auto part = rig.render(*clip, done / sampleRate, n);
                for (int i = 0; i < n; ++i)
                    ASSERT_NEAR(part.getSample(0, i), expected.getSample(0, done + i), 1e-6f) << done + i;
                done += n;
            }
        }
    }
}

// The device's rate changes while the transport runs on: the notes sounding
// go on at the new rate from where they were, as if the passage had been
// played at that rate all along, and none that has ended sounds again.
TEST(TimelineMidiClipProcessorTest, ARateChangeWhileNotesSoundNeitherCutsNorMovesThem)
{
    // A long note, and a short one that ends before the change at 0.5 s.
    const std::vector<MidiClipNote> notes { midiNote(57, 0.0, 4.0), midiNote(76, 0.5, 0.1) };
    const auto params = pureSineParams();
    constexpr double changeAt = 0.5;
    constexpr int block = 512;
    for (const double newRate : { 96000.0, 44100.0, 22050.0 })
    {
        SCOPED_TRACE(newRate);
        const int total = static_cast<int>(1.0 * newRate);
        const int from = static_cast<int>(changeAt * newRate);
        MidiClipRig whole;
        whole.rate = newRate;
        auto reference = whole.make(notes, params);
        const auto expected = whole.render(*reference, 0.0, total);

        MidiClipRig rig;
        auto clip = rig.make(notes, params);
        rig.play(*clip, 0.0, changeAt, block);
        rig.rate = newRate;
        clip->prepareToPlay(newRate, block);
        for (int done = from; done < total; done += block)
        {
            const int n = std::min(block, total - done);
            const auto part = rig.render(*clip, done / newRate, n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(part.getSample(0, i), expected.getSample(0, done + i), 1e-5f) << done + i;
        }
        ASSERT_GT(rmsOf(expected, from, total), 0.01);
    }
}

TEST(TimelineMidiClipProcessorTest, ThePreviewQueueTakesConcurrentProducersUpToItsCapacity)
{
    MidiClipRig rig;
    auto clip = rig.make({});
    const auto pushFromFourThreads = [&](int each) {
        std::atomic<int> accepted { 0 };
        std::vector<std::thread> producers;
        for (int p = 0; p < 4; ++p)
            producers.emplace_back([&, p] {
                // Note-ons: a full queue refuses them (it keeps releases, below).
                for (int i = 0; i < each; ++i)
                    if (clip->pushSampledVoiceEvent(true, 1 + p, i % 128, 0.5, {}))
                        ++accepted;
            });
        for (auto& producer : producers)
            producer.join();
        return accepted.load();
    };
    EXPECT_EQ(pushFromFourThreads(100), 400);
    // Full at 512: the rest is refused, not lost silently.
    EXPECT_EQ(pushFromFourThreads(100), 112);
    // One block empties the queue.
    rig.render(*clip, 0.0, 64);
    EXPECT_EQ(pushFromFourThreads(128), 512);
}

// A preview's release that meets a full queue still ends its voice, after
// what was queued before it: a note-on queued ahead of it sounds first. A key
// held twice (a device and the computer keyboard) ends both its voices.
TEST(TimelineMidiClipProcessorTest, AReleaseAFullPreviewQueueRefusesStillEndsItsVoice)
{
    for (const int heldBeforeTheQueueFills : { 1, 0, 2 })
    {
        SCOPED_TRACE(heldBeforeTheQueueFills == 1   ? "a held voice"
                     : heldBeforeTheQueueFills == 0 ? "a note-on queued last"
                                                    : "a key held twice");
        MidiClipRig rig;
        auto clip = rig.make({}, paramMap({ { "releaseMs", EncodableValue(0.0) } }));
        double at = 0.0;
        const auto block = [&] {
            auto out = rig.render(*clip, at, 512);
            at += 512 / midiRate;
            return out;
        };
        if (heldBeforeTheQueueFills > 0)
        {
            for (int i = 0; i < heldBeforeTheQueueFills; ++i)
                ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1, 70, 1.0, {}));
            block();
            ASSERT_EQ(clip->previewVoiceCount(), heldBeforeTheQueueFills);
        }
        const int fill = heldBeforeTheQueueFills > 0 ? TimelineMidiClipProcessor::previewQueueCapacity
                                                     : TimelineMidiClipProcessor::previewQueueCapacity - 1;
        for (int i = 0; i < fill; ++i)
            ASSERT_TRUE(clip->pushSampledVoiceEvent(false, 2, i % 128, 0.0, {}));
        if (heldBeforeTheQueueFills == 0)
            ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1, 70, 1.0, {}));
        EXPECT_FALSE(clip->pushSampledVoiceEvent(true, 3, 60, 1.0, {})) << "the queue is full";
        for (int i = 0; i < std::max(heldBeforeTheQueueFills, 1); ++i)
            EXPECT_TRUE(clip->pushSampledVoiceEvent(false, 1, 70, 0.0, {}));

        juce::AudioBuffer<float> out(2, 512);
        juce::MidiBuffer midi;
        rig.clock = RenderClock::startingAt(at);
        tramelo::testing::resetCountedAllocations();
        {
            const tramelo::testing::ScopedAllocationCount counting;
            out.clear();
            clip->processBlock(out, midi);
        }
        EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
        EXPECT_EQ(tramelo::testing::countedFrees(), 0);
        at += 512 / midiRate;
        EXPECT_EQ(clip->previewVoiceCount(), 0) << "the voice ended";
        EXPECT_TRUE(isSilent(block()));
    }
}

} // namespace
} // namespace tramelo_engine::testing
