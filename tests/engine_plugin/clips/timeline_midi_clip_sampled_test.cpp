#include "tests/engine_plugin/clips/midi_clip_test_support.h"
#include "tests/engine_plugin/instruments/instrument_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

namespace tramelo_engine::testing
{
namespace
{
constexpr const char* kitId = "sfz_asset:assets/instruments/Kit/kit.sfz";

// A small sampled instrument in a temporary asset root: a tone over keys
// 48..72 (0.2 s) and a short hit on key 38 (0.05 s).
class SampledClipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto samples = folder / "assets/instruments/Kit/Samples";
        writeLevelWav(samples / "hit.wav", 2400, 0.4f);
        writeTestWav(juce::File(juce::String((samples / "tone.wav").string())), 1, 9600, midiRate,
                     [](int, int i) { return 0.5f * static_cast<float>(std::sin(i * 0.0575)); });
        writeTextFile(folder / "assets/instruments/Kit/kit.sfz",
                      "<region> sample=Samples/tone.wav lokey=48 hikey=72 pitch_keycenter=60 ampeg_release=0.05\n"
                      "<region> sample=Samples/hit.wav key=38 loop_mode=one_shot ampeg_release=0.01\n");
    }

    std::unique_ptr<TimelineMidiClipProcessor> makeClip(const std::vector<MidiClipNote>& notes,
                                                        const EncodableMap& params = {})
    {
        return rig.make(notes, params, kitId);
    }

    tramelo::testing::TemporaryFolder folder;
    ScopedInstrumentAssetRoot root { folder.path() };
    MidiClipRig rig;
};

TEST_F(SampledClipTest, ContentResolvesEveryNotesRegionOnceWhenItIsPublished)
{
    auto clip = makeClip({ midiNote(60, 0.0, 1.0), midiNote(38, 0.0, 0.1), midiNote(90, 0.0, 1.0),
                           midiNote(49, 0.0, 1.0) },
                         paramMap({ { "sampleLowKey", EncodableValue(40.0) } }));
    const auto state = clip->publishedState();
    ASSERT_TRUE(state->sampledMode);
    EXPECT_EQ(state->params.kind, InstrumentVoiceKind::sampled);
    EXPECT_EQ(state->params.outputGain, 0.72);
    struct Case
    {
        std::size_t note;
        bool playable;
    };
    // 38 lies below the key range, 90 has no region.
    const Case cases[] = { { 0, true }, { 1, false }, { 2, false }, { 3, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        const auto& plan = state->plans[c.note];
        EXPECT_EQ(plan.playable, c.playable);
        EXPECT_EQ(plan.window.decoded != nullptr, c.playable);
    }
}

TEST_F(SampledClipTest, SampledNotesSoundWithinTheirKeyRangeAndOneShotsPlayOut)
{
    struct Case
    {
        const char* name;
        MidiClipNote note;
        EncodableMap params;
        double soundsUntil; // 0: silent
    };
    // A held note sounds for its length plus the region's 50 ms release; a
    // one-shot plays its whole 50 ms sample however short the note.
    const std::vector<Case> cases = {
        { "held", midiNote(60, 0.0, 0.2), {}, 0.1 + 0.05 },
        { "above the key range", midiNote(60, 0.0, 0.2), paramMap({ { "sampleHighKey", EncodableValue(59.0) } }), 0.0 },
        { "no region", midiNote(100, 0.0, 0.2), {}, 0.0 },
        { "one-shot", midiNote(38, 0.0, 0.0625), paramMap({ { "samplePlayMode", EncodableValue(1.0) } }), 0.05 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto clip = makeClip({ c.note }, c.params);
        const auto out = rig.play(*clip, 0.0, 0.3);
        int last = -1;
        for (int i = 0; i < out.getNumSamples(); ++i)
            if (out.getSample(0, i) != 0.0f)
                last = i;
        if (c.soundsUntil == 0.0)
        {
            EXPECT_EQ(last, -1);
        }
        else
        {
            EXPECT_NEAR(last / midiRate, c.soundsUntil, 0.002);
        }
    }
}

TEST_F(SampledClipTest, PreviewTriggersCarryTheRegionAndOneShotsIgnoreTheirNoteOff)
{
    auto clip = makeClip({}, paramMap({ { "samplePlayMode", EncodableValue(1.0) } }));
    SampledVoiceTrigger trigger;
    ASSERT_TRUE(clip->buildSampledVoiceTrigger(38, 1.0, trigger));
    EXPECT_TRUE(trigger.hasSample);
    EXPECT_TRUE(trigger.oneShot);
    EXPECT_EQ(trigger.playPitch, 38);
    ASSERT_NE(trigger.sample, nullptr);
    EXPECT_EQ(trigger.sample->numFrames(), 2400u);
    SampledVoiceTrigger none;
    EXPECT_FALSE(clip->buildSampledVoiceTrigger(100, 1.0, none));
    EXPECT_FALSE(none.hasSample);

    // The one-shot plays its 50 ms to the end although released at once.
    ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1, 38, 1.0, trigger));
    ASSERT_TRUE(clip->pushSampledVoiceEvent(false, 1, 38, 0.0, {}));
    rig.playing = false;
    const auto out = rig.play(*clip, 0.0, 0.1);
    EXPECT_GT(rmsOf(out, 2000, 2300), 0.05);
    EXPECT_EQ(rmsOf(out, 2500, out.getNumSamples()), 0.0);
    EXPECT_EQ(clip->previewVoiceCount(), 0);

    // In sampled mode a note-on without a playable trigger starts no voice.
    clip->pushSampledVoiceEvent(true, 1, 60, 1.0, {});
    rig.render(*clip, 0.2, 64);
    EXPECT_EQ(clip->previewVoiceCount(), 0);

    // A synthesised instrument needs no sample: the trigger stays empty.
    auto synth = rig.make({});
    SampledVoiceTrigger empty;
    EXPECT_TRUE(synth->buildSampledVoiceTrigger(60, 1.0, empty));
    EXPECT_FALSE(empty.hasSample);
    // Without content nothing can be built.
    TimelineMidiClipProcessor bare(rig.links());
    EXPECT_FALSE(bare.buildSampledVoiceTrigger(60, 1.0, empty));
}

// A one-shot played as grains plays its window through whatever its note-off
// says, and then ends, as a straight one does (above), though grains that
// loop over the window or hold their place never run out of sample.
TEST_F(SampledClipTest, AOneShotPreviewPlaysItsWindowThroughAndThenEnds)
{
    struct Case
    {
        const char* name;
        double loop;
        double holdPosition;
    };
    const Case cases[] = {
        { "looping grains", 1.0, 0.0 },
        { "grains holding their place", 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto clip = makeClip({}, paramMap({ { "samplePlayMode", EncodableValue(1.0) },
                                            { "granularMode", EncodableValue(1.0) },
                                            { "grainLoop", EncodableValue(c.loop) },
                                            { "grainPositionHold", EncodableValue(c.holdPosition) } }));
        SampledVoiceTrigger trigger;
        // The 50 ms hit, released at once.
        ASSERT_TRUE(clip->buildSampledVoiceTrigger(38, 1.0, trigger));
        ASSERT_TRUE(trigger.oneShot);
        ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1, 38, 1.0, trigger));
        ASSERT_TRUE(clip->pushSampledVoiceEvent(false, 1, 38, 0.0, {}));
        rig.playing = false;
        const auto out = rig.play(*clip, 0.0, 1.0);
        // Sounding past the 10 ms release of a note-off taken at once.
        EXPECT_GT(rmsOf(out, 1200, 2300), 0.01);
        EXPECT_EQ(rmsOf(out, 2400 + 480 + 512, out.getNumSamples()), 0.0);
        EXPECT_EQ(clip->previewVoiceCount(), 0);
    }
}

TEST_F(SampledClipTest, SampledAndGranularRendersAreDeterministic)
{
    std::vector<MidiClipNote> notes;
    for (int i = 0; i < 16; ++i)
        notes.push_back(midiNote(i % 2 == 0 ? 38 : 50 + i, i * 0.125, 0.25, 0.4 + 0.03 * i));
    for (const double granular : { 0.0, 1.0 })
    {
        SCOPED_TRACE(granular);
        const auto params = paramMap({ { "granularMode", EncodableValue(granular) },
                                       { "grainRandomPct", EncodableValue(60.0) } });
        auto renderOnce = [&] {
            MidiClipRig fresh;
            auto clip = fresh.make(notes, params, kitId);
            SampledVoiceTrigger trigger;
            clip->buildSampledVoiceTrigger(64, 0.8, trigger);
            clip->pushSampledVoiceEvent(true, 2, 64, 0.8, trigger);
            return fresh.play(*clip, 0.0, 1.2);
        };
        const auto first = renderOnce();
        const auto second = renderOnce();
        ASSERT_GT(rmsOf(first, 0, first.getNumSamples()), 0.001);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < first.getNumSamples(); ++i)
                ASSERT_EQ(first.getSample(channel, i), second.getSample(channel, i)) << i;
    }
}

// A trigger's sample belongs to the content it was built from. Triggers
// built while nothing else holds their samples, queued and dropped by the
// thousand with no other thread calling in: the audio thread frees nothing.
TEST_F(SampledClipTest, DroppedAndEndedVoicesFreeNothingOnTheAudioThread)
{
    auto clip = makeClip({});
    rig.render(*clip, 0.0, 512);
    std::vector<SampledVoiceTrigger> triggers(1100);
    for (auto& trigger : triggers)
    {
        SampledAssetCache::instance().clear();
        ASSERT_TRUE(clip->buildSampledVoiceTrigger(60, 1.0, trigger));
    }
    SampledAssetCache::instance().clear();
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    tramelo::testing::resetCountedAllocations();
    {
        tramelo::testing::ScopedAllocationCount counting;
        for (std::size_t first = 0; first < triggers.size(); first += 500)
        {
            for (std::size_t i = first; i < std::min(first + 500, triggers.size()); ++i)
                ASSERT_TRUE(clip->pushSampledVoiceEvent(i % 3 == 0, 1, 60, 1.0, std::move(triggers[i])));
            clip->processBlock(block, midi);
        }
        for (int b = 0; b < 40; ++b)
            clip->processBlock(block, midi);
    }
    EXPECT_EQ(tramelo::testing::countedFrees(), 0);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
}

// Replaced content stays while a preview voice still plays its sample, and
// goes once the voice has ended.
TEST_F(SampledClipTest, ReplacedContentLivesAsLongAsAVoicePlaysItsSample)
{
    auto clip = makeClip({});
    SampledVoiceTrigger trigger;
    ASSERT_TRUE(clip->buildSampledVoiceTrigger(60, 1.0, trigger));
    ASSERT_TRUE(clip->pushSampledVoiceEvent(true, 1, 60, 1.0, trigger));
    rig.playing = false;
    rig.play(*clip, 0.0, 0.02);
    ASSERT_EQ(clip->previewVoiceCount(), 1);
    const std::weak_ptr<const TimelineMidiClipProcessor::PendingState> first = clip->publishedState();

    clip->setClipContent({}, kitId, "Kit", paramMap({ { "gain", EncodableValue(0.5) } }), 120.0);
    SampledAssetCache::instance().clear();
    // Small blocks: far more than the 16 blocks after which replaced content may go.
    rig.play(*clip, 0.02, 0.1, 64);
    ASSERT_EQ(clip->previewVoiceCount(), 1) << "the held note plays on";
    clip->setClipContent({}, kitId, "Kit", {}, 120.0);
    EXPECT_FALSE(first.expired()) << "its voice still plays the first content's sample";

    ASSERT_TRUE(clip->pushSampledVoiceEvent(false, 1, 60, 0.0, {}));
    rig.play(*clip, 0.12, 0.3);
    ASSERT_EQ(clip->previewVoiceCount(), 0);
    clip->setClipContent({}, kitId, "Kit", {}, 120.0);
    EXPECT_TRUE(first.expired());
}

// Queued live notes find their processor by address, so a processor built
// where a freed one stood can receive a trigger into that one's freed
// content: no content of a later processor shares a generation with it.
TEST_F(SampledClipTest, ATriggerOfAnotherProcessorsContentStartsNoVoice)
{
    auto earlier = makeClip({});
    SampledVoiceTrigger stale;
    ASSERT_TRUE(earlier->buildSampledVoiceTrigger(60, 1.0, stale));
    auto later = makeClip({});
    SampledVoiceTrigger own;
    ASSERT_TRUE(later->buildSampledVoiceTrigger(60, 1.0, own));
    rig.playing = false;
    struct Case
    {
        const char* name;
        const SampledVoiceTrigger& trigger;
        int voices;
    };
    for (const Case& c : { Case { "the earlier processor's", stale, 0 }, Case { "its own", own, 1 } })
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(later->pushSampledVoiceEvent(true, 1, 60, 1.0, c.trigger));
        rig.render(*later, 0.0, 64);
        EXPECT_EQ(later->previewVoiceCount(), c.voices);
    }
}

} // namespace
} // namespace tramelo_engine::testing
