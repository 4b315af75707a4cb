#include "tests/engine_plugin/clips/midi_clip_test_support.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{

std::vector<MidiClipNote> busyNotes(int count, int lowest)
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(midiNote(lowest + i % 24, (i % 32) * 0.25, 0.5 + (i % 4) * 0.5, 0.4 + 0.01 * (i % 50)));
    return notes;
}

// Steady playback of one clip with preview notes coming and going, voices
// stolen, loop wraps, stops, pending flags and mutes: the audio thread's
// side must neither allocate nor free, through operator new or malloc.
long allocationsWhilePlaying(TimelineMidiClipProcessor& clip, MidiClipRig& rig, const SampledVoiceTrigger& trigger)
{
    // One block first: the state is adopted and the voice list warmed.
    rig.render(clip, 0.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    tramelo::testing::resetCountedAllocations();
    {
        tramelo::testing::ScopedAllocationCount counting;
        for (int b = 1; b < 200; ++b)
        {
            const double t0 = b * 512 / midiRate;
            rig.clock = RenderClock::startingAt(std::fmod(t0, 3.0));
            if (b % 50 == 0)
            {
                rig.clock.spans[1] = { 256, 0.25 };
                rig.clock.spanCount = 2;
            }
            for (int v = 0; v < 3; ++v)
                clip.pushSampledVoiceEvent((b + v) % 4 != 0, 1 + v, 40 + (b * 7 + v) % 40, 0.8, trigger);
            // More held notes than the 256 voices: the oldest are stolen.
            if (b == 120)
                for (int v = 0; v < 300; ++v)
                    clip.pushSampledVoiceEvent(true, 1 + v % 16, v % 128, 0.8, trigger);
            if (b % 97 == 0)
                clip.addPendingFlags(b % 2 == 0 ? 3 : 1);
            // A muted block drops the voices and the queued notes.
            clip.setMuted(b % 40 == 20);
            // The transport stops for a few blocks, and starts again.
            rig.playing = b % 70 < 64;
            clip.processBlock(block, midi);
        }
    }
    return tramelo::testing::countedAllocations() + tramelo::testing::countedFrees();
}

TEST(MidiClipAllocationTest, SteadyRenderingOfSynthAndSampledClipsAllocatesNothing)
{
    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
    writeLevelWav(folder / "assets/instruments/Kit/Samples/tone.wav", 48000, 0.3f);
    writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                  "<region> sample=Samples/tone.wav lokey=0 hikey=127 pitch_keycenter=60\n");

    struct Case
    {
        const char* name;
        const char* instrumentId;
        EncodableMap params;
    };
    const std::vector<Case> cases = {
        { "basic", "tramelo.basic_synth", {} },
        { "bass", "tramelo.bass_mono", {} },
        { "pad", "tramelo.soft_pad", {} },
        { "lead", "tramelo.super_saw", {} },
        { "pluck", "tramelo.gentle_pluck", {} },
        { "keys", "tramelo.warm_keys", {} },
        { "brass", "tramelo.analog_brass", {} },
        { "wavetable", "tramelo.zorbit_wavetable", {} },
        { "harmonic", "tramelo.fm_keys", {} },
        { "drums", "tramelo.drum_808_starter", {} },
        { "sampled", "sfz_asset:assets/instruments/Kit/kit.sfz", {} },
        { "granular", "sfz_asset:assets/instruments/Kit/kit.sfz", paramMap({ { "granularMode", EncodableValue(1.0) } }) },
        { "granular one-shot", "sfz_asset:assets/instruments/Kit/kit.sfz",
          paramMap({ { "granularMode", EncodableValue(1.0) }, { "samplePlayMode", EncodableValue(1.0) } }) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MidiClipRig rig;
        auto clip = rig.make(busyNotes(128, 36), c.params, c.instrumentId);
        SampledVoiceTrigger trigger;
        ASSERT_TRUE(clip->buildSampledVoiceTrigger(60, 0.8, trigger));
        EXPECT_EQ(allocationsWhilePlaying(*clip, rig, trigger), 0);
        EXPECT_EQ(clip->publishedState()->sampledMode, trigger.hasSample);
    }

    // The counter sees the audio thread's work when it does allocate: a
    // voice list grown past its reserve is the fault this guards against.
    tramelo::testing::resetCountedAllocations();
    {
        tramelo::testing::ScopedAllocationCount counting;
        std::vector<MidiClipNote> grown;
        grown.push_back(midiNote(60, 0.0, 1.0));
    }
    EXPECT_GT(tramelo::testing::countedAllocations(), 0);
}

} // namespace
} // namespace tramelo_engine::testing
