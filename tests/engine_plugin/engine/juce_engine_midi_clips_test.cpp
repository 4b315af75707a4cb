#include "engine_plugin/clips/timeline_midi_clip_processor.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/engine/offline_export_graph.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"
#include "tests/engine_plugin/engine/midi_clip_engine_test.h"
#include "tests/engine_plugin/engine/process_crash_test_support.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/deadlock_watchdog.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace tramelo_engine::testing
{
namespace
{
using JuceEngineMidiClipsTest = MidiClipEngineTest;

TEST(MidiClipLoadRules, DefaultLengthsFollowTheNotesTheReleaseAndTheOffset)
{
    const auto params = [](const juce::var& release) {
        juce::NamedValueSet set;
        if (! release.isVoid())
            set.set("releaseMs", release);
        return set;
    };
    const struct
    {
        const char* name;
        std::vector<MidiClipNote> notes;
        juce::var releaseMs;
        double bpm;
        double offset;
        double seconds;
    } cases[] = {
        { "no notes: four beats, 180 ms release, 0.12 s", {}, {}, 120.0, 0.0, 2.3 },
        { "the offset is taken off, at least 0.01 s remains", {}, {}, 120.0, 3.0, 0.01 },
        { "a release above 4000 ms counts as 4000", {}, 10000, 120.0, 0.0, 6.12 },
        { "a release given as text counts as 180", {}, "900", 120.0, 0.0, 2.3 },
        { "a negative release counts as 0", {}, -50.5, 120.0, 0.0, 2.12 },
        { "notes past four beats", { clipNote(60, 6.0, 2.0) }, 0, 120.0, 0.0, 4.12 },
        { "short at a high tempo: at least 1.2 s", {}, 0, 400.0, 0.0, 1.2 },
        { "a tempo below 1 counts as 1", {}, 0, 0.0, 0.0, 240.12 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(defaultMidiClipLengthSeconds(c.notes, params(c.releaseMs), c.bpm, c.offset), c.seconds, 1e-9)
            << c.name;
}

TEST(MidiClipLoadRules, BuiltInIdsAndCancelledRequests)
{
    for (const auto* id : { "tramelo.basic_synth", " SFZ.piano.grand", "sfz_asset:drums/kit.sfz" })
        EXPECT_TRUE(isBuiltInInstrumentId(id)) << id;
    for (const auto* id : { "", "basic_synth", "/usr/lib/vst3/Synth.vst3", "tramelo" })
        EXPECT_FALSE(isBuiltInInstrumentId(id)) << id;

    MidiLoadCancellations cancellations;
    EXPECT_FALSE(cancellations.cancel(2, 0)) << "id 0 cannot be cancelled";
    EXPECT_FALSE(cancellations.cancel(-1, 5));
    EXPECT_FALSE(cancellations.isCancelled(2, 1));
    EXPECT_TRUE(cancellations.cancel(2, 7));
    EXPECT_TRUE(cancellations.cancel(2, 3)) << "an older id never lowers the record";
    const struct
    {
        int clip;
        std::int64_t request;
        bool cancelled;
    } cases[] = { { 2, 7, true }, { 2, 6, true }, { 2, 8, false }, { 3, 7, false }, { 2, 0, false } };
    for (const auto& c : cases)
        EXPECT_EQ(cancellations.isCancelled(c.clip, c.request), c.cancelled) << c.clip << "/" << c.request;
    cancellations.forgetAll();
    EXPECT_FALSE(cancellations.isCancelled(2, 1));
    EXPECT_TRUE(cancellations.cancel(2, 1));
    EXPECT_TRUE(cancellations.isCancelled(2, 1));
}

TEST_F(JuceEngineMidiClipsTest, HostedClipsOfARowShareOneInstanceUntilAnotherPluginIsResolved)
{
    const int second = engine->addRow("B", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, second, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, second, instrumentFile())));
    ASSERT_NE(hosted(0), nullptr);
    EXPECT_TRUE(slot(0).isMidi && slot(0).installed && slot(0).preservePitch);
    EXPECT_EQ(slot(0).rowId, second);
    EXPECT_EQ(hosted(0)->getHostedInstrument(), hosted(1)->getHostedInstrument()) << "one instance per row";
    const auto owner = JuceEngineTestAccess::rowHostedInstrument(*engine, second);
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner.get(), hosted(0)) << "the row's owner is never installed in a slot";

    // An unknown row id puts the clip on the first row, with that row's own instance.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, 999, instrumentFile())));
    EXPECT_EQ(slot(2).rowId, firstRow);
    EXPECT_NE(hosted(2)->getHostedInstrument(), hosted(0)->getHostedInstrument());
}

TEST_F(JuceEngineMidiClipsTest, AFailedInstrumentLoadAnswersFalseAndKeepsTheSlotsClipPlaying)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    const auto playing = slot(0).loadProcessor();
    ASSERT_TRUE(writeQuarantineRecord(instrumentFile(), "previous-crash"));
    const juce::String failing[] = {
        "/nowhere/Missing.vst3",                           // not in the scanned list: never loaded from the path
        instrumentFile(),                                  // quarantined: no fall-back to a built-in instrument
        "sfz_asset:/nowhere/missing.sfz",                  // a sampled instrument without its definition
    };
    // The first row's instance is the quarantined plug-in's, loaded before the
    // record: a row without one must resolve anew.
    const int other = engine->addRow("B", 0);
    for (const auto& id : failing)
    {
        EXPECT_FALSE(engine->clipSlots().prepareMidiClipLoad(request(0, other, id))) << id;
        EXPECT_EQ(slot(0).loadProcessor(), playing) << id;
        EXPECT_TRUE(slot(0).active) << id;
    }
    EXPECT_FALSE(pendingLoadMarkerFile().exists());

    // A plug-in that loads but takes no MIDI is dropped, and the clip gets a synthesised voice.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, scannedTestPluginFile("Tramelo Test Gain"))));
    EXPECT_NE(dynamic_cast<TimelineMidiClipProcessor*>(slot(1).loadProcessor().get()), nullptr);
}

TEST_F(JuceEngineMidiClipsTest, BuiltInLoadsPrepareOnAWorkerAndInstallOnTheMessageThread)
{
    auto builtIn = request(0, firstRow, "tramelo.basic_synth", 0, 1.0, {});
    builtIn.lengthSeconds = 0.0;
    auto prepared = std::async(std::launch::async, [&] { return engine->clipSlots().prepareBuiltInMidiClipLoad(builtIn); }).get();
    ASSERT_NE(prepared, nullptr);
    EXPECT_NEAR(prepared->request.lengthSeconds, 2.3, 1e-9) << "four beats at 120 bpm, 180 ms release, 0.12 s";
    ASSERT_TRUE(engine->clipSlots().installMidiClipLoad(prepared));
    const auto installed = slot(0).loadProcessor();
    EXPECT_NE(dynamic_cast<TimelineMidiClipProcessor*>(installed.get()), nullptr);
    EXPECT_EQ(slot(0).startSeconds, 1.0);

    // A failed reload answers false and the earlier clip keeps playing.
    auto missing = request(0, firstRow, "sfz_asset:/nowhere/missing.sfz", 0, 1.0, {});
    EXPECT_FALSE(engine->clipSlots().installMidiClipLoad(engine->clipSlots().prepareBuiltInMidiClipLoad(missing)));
    EXPECT_EQ(slot(0).loadProcessor(), installed);

    // Not a built-in id, or a cancelled request: rejected before any work.
    EXPECT_EQ(engine->clipSlots().prepareBuiltInMidiClipLoad(request(1, firstRow, instrumentFile())), nullptr);
    EXPECT_TRUE(logged("MidiLoad built-in prepare rejected clip=1 request=0"));
    auto cancelled = request(2, firstRow, "tramelo.basic_synth", 7);
    auto early = engine->clipSlots().prepareBuiltInMidiClipLoad(cancelled);
    ASSERT_NE(early, nullptr);
    ASSERT_TRUE(engine->clipSlots().cancelMidiClipLoad(2, 7));
    EXPECT_FALSE(engine->clipSlots().installMidiClipLoad(early));
    EXPECT_TRUE(logged("MidiLoad cancelled before install clip=2 request=7"));
    EXPECT_EQ(engine->clipSlots().prepareBuiltInMidiClipLoad(cancelled), nullptr);

    // A load prepared before a shutdown is refused, even by the engine started again.
    auto stale = engine->clipSlots().prepareBuiltInMidiClipLoad(request(3, firstRow, "tramelo.basic_synth", 8));
    ASSERT_NE(stale, nullptr);
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine();
    }
    initialiseQuietly();
    EXPECT_FALSE(engine->clipSlots().installMidiClipLoad(stale));
    EXPECT_TRUE(logged("MidiLoad cancelled before install clip=3 request=8"));
}

TEST_F(JuceEngineMidiClipsTest, BuiltInLoadsRenderAtTheOpenDevicesRateNotTheConfiguredOne)
{
    // A rate the device does not offer stays configured while the device keeps its own.
    ASSERT_TRUE(engine->devices().configureAudioDevice(12000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_EQ(engine->devices().getConfiguredSampleRate(), 12000.0);
    ASSERT_EQ(device()->getCurrentSampleRate(), 48000.0);

    auto builtIn = request(0, firstRow, "tramelo.basic_synth");
    auto prepared = std::async(std::launch::async, [&] { return engine->clipSlots().prepareBuiltInMidiClipLoad(builtIn); }).get();
    ASSERT_NE(prepared, nullptr);
    ASSERT_TRUE(engine->clipSlots().installMidiClipLoad(prepared));
    EXPECT_EQ(engine->getRenderSampleRate(), 48000.0);
    EXPECT_EQ(slot(0).loadProcessor()->getSampleRate(), 48000.0);

    ASSERT_TRUE(engine->play());
    render(1);
    const double before = engine->getTransportSeconds();
    render(10);
    EXPECT_NEAR(engine->getTransportSeconds() - before, 10 * 512 / 48000.0, 1e-9);
}

// The device reopened at one rate after another while a built-in instrument
// holds A4, a hosted one plays beside it, a hosted effect sits in a chain and
// a row is armed for live notes: each is prepared again for the new rate,
// and the built-in instrument keeps its pitch.
TEST_F(JuceEngineMidiClipsTest, InstrumentsArePreparedAgainAndKeepTheirPitchWhenTheRateChanges)
{
    const int hostedRow = engine->addRow("Hosted", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(
        request(0, firstRow, "tramelo.basic_synth", 0, 0.0, { clipNote(69, 0.0, 64.0) })));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, hostedRow, instrumentFile())));
    engine->muteRow(1, true); // by index: only the built-in one is heard
    const int armedRow = engine->addRow("Armed", 0);
    ASSERT_TRUE(engine->liveMidi().armLiveMidiInstrumentRow(armedRow, "tramelo.basic_synth", "Instrument", {}, ""));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(1, "Tramelo Test Gain", true));
    drainMessages();
    const auto hostedEffect = [&]() -> juce::AudioProcessor* {
        for (const auto id : rows()[1].chainNodeIds)
            if (auto* node = JuceEngineTestAccess::graph(*engine).getNodeForId(id))
                if (auto* effect = dynamic_cast<HostedEffectProcessor*>(node->getProcessor()))
                    return &effect->getInstance();
        return nullptr;
    };
    ASSERT_NE(hostedEffect(), nullptr);
    ASSERT_TRUE(engine->play());
    // The fundamental of the left channel over a fifth of a second, after a
    // tenth for the attack: the shortest lag between 100 Hz and 1 kHz whose
    // autocorrelation comes near the strongest, refined between its neighbours.
    const auto measuredHz = [&] {
        const double rate = device()->getCurrentSampleRate();
        const int block = device()->getCurrentBufferSizeSamples();
        render(static_cast<int>(std::ceil(0.1 * rate / block)));
        const auto out = render(static_cast<int>(std::ceil(0.2 * rate / block)));
        const float* x = out.getReadPointer(0);
        const int n = out.getNumSamples() / 2;
        const int shortest = static_cast<int>(rate / 1000.0);
        const int longest = static_cast<int>(rate / 100.0);
        std::vector<double> r(static_cast<size_t>(longest + 2), 0.0);
        for (int lag = shortest - 1; lag <= longest + 1; ++lag)
            for (int i = 0; i < n; ++i)
                r[static_cast<size_t>(lag)] += static_cast<double>(x[i]) * x[i + lag];
        const double strongest = *std::max_element(r.begin() + shortest, r.begin() + longest + 1);
        for (int lag = shortest; lag <= longest; ++lag)
        {
            const double a = r[static_cast<size_t>(lag - 1)], b = r[static_cast<size_t>(lag)],
                         c = r[static_cast<size_t>(lag + 1)];
            if (b >= 0.9 * strongest && b >= a && b >= c)
                return rate / (lag + 0.5 * (a - c) / (a - 2.0 * b + c));
        }
        return 0.0;
    };
    // The voice's own fundamental (its lowest partial may sit below A4).
    const double tuned = measuredHz();
    ASSERT_GT(tuned, 100.0);
    for (const auto setting : deviceRateChanges)
    {
        SCOPED_TRACE(setting.rate);
        ASSERT_TRUE(reopenDeviceAt(setting.rate, setting.block));
        EXPECT_EQ(slot(0).loadProcessor()->getSampleRate(), setting.rate);
        ASSERT_NE(hosted(1), nullptr);
        EXPECT_EQ(hosted(1)->getSampleRate(), setting.rate);
        EXPECT_EQ(hosted(1)->getHostedInstrument()->getInstance()->getSampleRate(), setting.rate);
        EXPECT_EQ(hostedEffect()->getSampleRate(), setting.rate);
        const auto live = std::atomic_load(&rows()[2].liveInstrument);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->getSampleRate(), setting.rate);
        EXPECT_NEAR(measuredHz(), tuned, 0.005 * tuned);
    }
}

TEST_F(JuceEngineMidiClipsTest, ALoadIntoAnEngineWithoutRowsMakesRowOne)
{
    {
        const EngineLogCapture quiet;
        engine->shutdownEngine(); // a started engine always has a row
    }
    ASSERT_TRUE(rows().empty());
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, 77, "tramelo.basic_synth")));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].name, "Row 1");
    EXPECT_EQ(slot(0).rowId, rows()[0].rowId);
}

TEST_F(JuceEngineMidiClipsTest, CancellationStopsItsRequestAndEveryEarlierOneOfTheClip)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, instrumentFile(), 8)));
    EXPECT_TRUE(engine->clipSlots().cancelMidiClipLoad(2, 7));
    EXPECT_TRUE(slot(2).active) << "cancelling 7 leaves the installed request 8 alone";
    EXPECT_TRUE(logged("MidiLoad cancel requested clip=2 request=7"));
    EXPECT_FALSE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, instrumentFile(), 6))) << "an older request";
    EXPECT_TRUE(logged("MidiLoad cancelled before prepare clip=2 request=6"));
    EXPECT_TRUE(slot(2).active);
    EXPECT_TRUE(engine->clipSlots().cancelMidiClipLoad(2, 8));
    EXPECT_FALSE(slot(2).active) << "cancelling the installed request unloads the clip";
    EXPECT_FALSE(engine->clipSlots().cancelMidiClipLoad(2, 0));
    EXPECT_FALSE(engine->clipSlots().cancelMidiClipLoad(-1, 9));
    EXPECT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, instrumentFile(), 9)));
}

TEST_F(JuceEngineMidiClipsTest, UpdatesKeepTheirInstrumentKind)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    auto* processor = hosted(0);
    EXPECT_TRUE(engine->clipSlots().updateMidiClipEvents(0, instrumentFile(), "Instrument", { clipNote(64, 1.0, 1.0), clipNote(67, 2.0, 1.0) },
                                             {}, 90.0));
    EXPECT_EQ(hosted(0), processor) << "a hosted clip's notes change in place";
    EXPECT_EQ(processor->getPublishedState()->notes.size(), 2u);
    EXPECT_EQ(processor->getPublishedState()->sourceTempoBpm, 90.0);
    EXPECT_EQ(slot(0).notes.size(), 2u);

    EXPECT_FALSE(engine->clipSlots().updateMidiClipEvents(0, "tramelo.basic_synth", "Basic Synth", {}, {}, 120.0))
        << "a hosted clip cannot switch to a built-in instrument here";
    EXPECT_FALSE(engine->clipSlots().updateMidiClipEvents(0, "/nowhere/Other.vst3", "Other", {}, {}, 120.0));
    EXPECT_FALSE(engine->clipSlots().updateMidiClipEvents(5, instrumentFile(), "Instrument", {}, {}, 120.0));
    EXPECT_EQ(hosted(0), processor);
    EXPECT_EQ(slot(0).notes.size(), 2u);
}

TEST_F(JuceEngineMidiClipsTest, BuiltInUpdatesReplaceTheProcessorAndKeepTheClipsSettings)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, "tramelo.basic_synth", 0, 2.0)));
    engine->clipSlots().setClipGain(0, 1.5f);
    engine->clipSlots().setClipPan(0, -0.25f);
    const std::weak_ptr<juce::AudioProcessor> before = slot(0).loadProcessor();
    ASSERT_TRUE(engine->clipSlots().updateMidiClipEvents(0, "tramelo.basic_synth", "Basic Synth", { clipNote(72, 0.0, 1.0) }, {},
                                             100.0));
    auto* after = dynamic_cast<TimelineMidiClipProcessor*>(slot(0).loadProcessor().get());
    ASSERT_NE(after, nullptr);
    EXPECT_NE(slot(0).loadProcessor(), before.lock());
    EXPECT_FALSE(before.expired()) << "retired, not freed";
    EXPECT_EQ(after->getGain(), 1.5f);
    EXPECT_EQ(after->getPan(), -0.25f);
    EXPECT_EQ(after->getTimeline().startSeconds, 2.0);
    EXPECT_EQ(slot(0).sourceTempoBpm, 100.0);
    EXPECT_FALSE(engine->clipSlots().updateMidiClipEvents(0, instrumentFile(), "Instrument", {}, {}, 120.0))
        << "a built-in clip cannot switch to a plug-in here";
    EXPECT_FALSE(engine->clipSlots().updateMidiClipEvents(0, "sfz_asset:/nowhere/missing.sfz", "Missing", {}, {}, 120.0));
    EXPECT_EQ(slot(0).sourceTempoBpm, 100.0);
}

// A reload keeps the clip's mute, in its record and in what its new
// processor plays, so a later edit that copies the record changes nothing
// audible.
TEST_F(JuceEngineMidiClipsTest, AReloadedMutedClipStaysMutedInItsRecordAndItsProcessor)
{
    auto& clips = engine->clipSlots();
    ASSERT_TRUE(clips.prepareMidiClipLoad(request(0, firstRow, "tramelo.basic_synth")));
    clips.muteClip(0, true);
    ASSERT_TRUE(clips.prepareMidiClipLoad(request(0, firstRow, "tramelo.basic_synth")));
    const auto* reloaded = dynamic_cast<TimelineMidiClipProcessor*>(slot(0).loadProcessor().get());
    ASSERT_NE(reloaded, nullptr);
    EXPECT_TRUE(slot(0).muted);
    EXPECT_TRUE(reloaded->isMuted());

    ASSERT_TRUE(clips.updateMidiClipEvents(0, "tramelo.basic_synth", "Basic Synth", { clipNote(72, 0.0, 1.0) }, {}, 120.0));
    const auto* updated = dynamic_cast<TimelineMidiClipProcessor*>(slot(0).loadProcessor().get());
    ASSERT_NE(updated, nullptr);
    EXPECT_TRUE(updated->isMuted());
}

TEST_F(JuceEngineMidiClipsTest, HostedClipsSoundAtTheirTimeAndTheRowRendersItsInstanceOncePerBlock)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile(), 0, 0.05)));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile(), 0, 0.2)));
    const auto instrument = hosted(0)->getHostedInstrument();
    ASSERT_TRUE(engine->play());
    const auto before = instrument->getProcessedBlocks();
    const auto out = render(20);
    EXPECT_EQ(instrument->getProcessedBlocks() - before, 20);
    int first = -1;
    for (int i = 0; i < out.getNumSamples() && first < 0; ++i)
        if (out.getSample(0, i) != 0.0f)
            first = i;
    // 0.05 s is sample 2400 itself, 352 into the block that starts at 2048.
    EXPECT_EQ(first, 2400);
    EXPECT_EQ(instrument->getNoteOnsReceived(), 2);

    // Steady rendering of hosted and synthesised clips, with live notes
    // arriving, allocates nothing on the audio thread.
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, "tramelo.basic_synth", 0, 0.0)));
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(0));
    render(4);
    tramelo::testing::setAllocationCountCondition(&VirtualAudioIODevice::isInsideDeviceCallback);
    tramelo::testing::resetCountedAllocations();
    for (int pitch = 60; pitch < 64; ++pitch)
        ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, pitch, 0.7));
    render(16);
    ASSERT_TRUE(engine->liveMidi().setLiveMidiInputTargetClip(2));
    for (int pitch = 60; pitch < 64; ++pitch)
        ASSERT_TRUE(engine->liveMidi().sendLiveMidiInputEvent(true, 1, pitch, 0.7));
    render(16);
    tramelo::testing::setAllocationCountCondition(nullptr);
    EXPECT_EQ(tramelo::testing::countedAllocations(), 0);
}

// A row that resolves another plug-in keeps the clips it had on their own
// instance; each instance must play its own clips' notes.
TEST_F(JuceEngineMidiClipsTest, ARowWithClipsOnTwoInstancesRendersEachWithItsOwnNotes)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile(), 0, 0.0, {})));
    engine->clipSlots().rowHostedInstruments().erase(firstRow); // as when the row resolved another plug-in
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile(), 0, 0.01)));
    const auto silent = hosted(0)->getHostedInstrument();
    const auto playing = hosted(1)->getHostedInstrument();
    ASSERT_NE(silent, playing);
    ASSERT_TRUE(engine->play());
    render(4);
    EXPECT_EQ(playing->getNoteOnsReceived(), 1);
    EXPECT_EQ(silent->getNoteOnsReceived(), 0);
    EXPECT_EQ(playing->getProcessedBlocks(), silent->getProcessedBlocks()) << "each instance renders once per block";
}

// A clip whose row id names no row lands on the first row: its instance must
// be that row's, or the row would play two instances and a row made later
// under that id would share the first row's instance.
TEST_F(JuceEngineMidiClipsTest, AHostedClipOfAMissingRowPlaysOnTheInstanceOfTheRowItLandsOn)
{
    ASSERT_TRUE(engine->devices().configureAudioDevice(48000.0, 512, 0, "test"));
    drainMessages();
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, 999, instrumentFile())));
    ASSERT_EQ(slot(0).rowId, firstRow);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, firstRow, instrumentFile())));
    EXPECT_EQ(hosted(1)->getHostedInstrument(), hosted(0)->getHostedInstrument()) << "one instance per row";
    EXPECT_EQ(engine->clipSlots().rowHostedInstruments().count(999), 0u);

    const int late = engine->addRow("Late", 0, 999);
    ASSERT_EQ(late, 999);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, late, instrumentFile())));
    const auto lateInstance = hosted(2)->getHostedInstrument();
    const auto firstInstance = hosted(0)->getHostedInstrument();
    ASSERT_NE(lateInstance, firstInstance) << "each row its own instance";
    ASSERT_TRUE(engine->play());
    const auto before = firstInstance->getProcessedBlocks();
    render(8);
    EXPECT_EQ(firstInstance->getProcessedBlocks() - before, 8) << "rendered once per block";
}

TEST_F(JuceEngineMidiClipsTest, MovingAHostedClipRebuildsItOnTheTargetRowsInstrument)
{
    const int second = engine->addRow("B", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, second, instrumentFile())));
    engine->clipSlots().setClipGain(0, 1.5f);
    std::weak_ptr<juce::AudioProcessor> old = slot(0).loadProcessor();
    ASSERT_TRUE(engine->clipSlots().moveClipToRow(0, second));
    EXPECT_EQ(slot(0).rowId, second);
    EXPECT_NE(slot(0).loadProcessor(), old.lock());
    EXPECT_EQ(hosted(0)->getHostedInstrument(), hosted(1)->getHostedInstrument());
    EXPECT_FALSE(old.expired()) << "retired, not freed";
}

// A timeline drag moves clips to another row through the batch; a hosted clip
// moved that way must play on the target row's instance like a single move,
// with the batch's other settings on its new processor.
TEST_F(JuceEngineMidiClipsTest, ABatchMovingAHostedClipRebuildsItOnTheTargetRowsInstrument)
{
    const int second = engine->addRow("B", 0);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(1, second, instrumentFile())));
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(2, firstRow, "tramelo.basic_synth")));
    const auto builtIn = slot(2).loadProcessor();
    std::weak_ptr<juce::AudioProcessor> old = slot(0).loadProcessor();
    const auto update = [](int clip, int row, double start) {
        auto* set = new juce::DynamicObject();
        set->setProperty("clip", clip);
        set->setProperty("rowId", row);
        set->setProperty("startSec", start);
        set->setProperty("gain", 1.5);
        return juce::var(set);
    };
    const juce::Array<juce::var> updates { update(0, second, 0.5), update(2, second, 0.25) };
    EXPECT_EQ(engine->clipSlots().updateClipTimelineBatch(updates), 2);

    EXPECT_EQ(slot(0).rowId, second);
    ASSERT_NE(hosted(0), nullptr);
    EXPECT_NE(slot(0).loadProcessor(), old.lock());
    EXPECT_EQ(hosted(0)->getHostedInstrument(), hosted(1)->getHostedInstrument());
    EXPECT_FALSE(old.expired()) << "retired, not freed";
    EXPECT_DOUBLE_EQ(slot(0).startSeconds, 0.5);
    EXPECT_FLOAT_EQ(slot(0).gain, 1.5f);
    EXPECT_EQ(slot(2).rowId, second);
    EXPECT_EQ(slot(2).loadProcessor(), builtIn) << "a built-in instrument keeps its processor";
}

// State restores (message thread) take the plug-in guard lock before the
// engine mutex; row instruments created meanwhile by a loading thread must
// not load under the engine mutex, nor hold the guard lock while the message
// thread makes their instance.
TEST_F(JuceEngineMidiClipsTest, StateRestoresAndRowInstrumentLoadsOnAnotherThreadRunTogether)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    ASSERT_TRUE(engine->effectChains().insertTrackEffect(0, scannedTestPluginFile("Tramelo Test Gain"), true));
    drainMessages();
    const auto clipState = engine->instrumentEditing().getMidiClipPluginState(0);
    const auto effectState = engine->effectChains().getTrackEffectState(0, 0, true);
    ASSERT_TRUE(clipState.isNotEmpty() && effectState.isNotEmpty());
    std::vector<int> loadRows;
    for (int i = 0; i < 6; ++i)
        loadRows.push_back(engine->addRow("Load " + juce::String(i), 0));

    std::atomic<int> loaded { 0 };
    std::atomic<bool> loading { true };
    {
        const tramelo::testing::DeadlockWatchdog watchdog("state restores against row instrument loads");
        std::thread loader([&] {
            for (std::size_t i = 0; i < loadRows.size(); ++i)
                if (engine->clipSlots().prepareMidiClipLoad(request(10 + static_cast<int>(i), loadRows[i], instrumentFile())))
                    ++loaded;
            loading = false;
        });
        while (loading)
        {
            EXPECT_TRUE(engine->clipSlots().setMidiClipPluginState(0, clipState));
            EXPECT_TRUE(engine->effectChains().setTrackEffectState(0, 0, effectState, true));
            // The loader's instances are made here, on the message thread.
            runPostedMessages();
        }
        loader.join();
    }
    EXPECT_EQ(loaded.load(), static_cast<int>(loadRows.size()));
    for (std::size_t i = 0; i < loadRows.size(); ++i)
        EXPECT_NE(hosted(10 + static_cast<int>(i)), nullptr) << i;
}

// A hosted instrument that crashes in its first process call ends the
// process; the next start quarantines it, as after a crashed load, instead of
// crashing again at every play. So does one that crashes when a device that
// changed rate prepares it again, which gives the plug-in back the state it
// had. The crash runs in a child started afresh (a forked one would share the
// message loop's wake-up socket); it works in the parent's data folder, so
// both name the plug-in by the same file.
TEST_F(JuceEngineMidiClipsTest, AnInstrumentCrashingWhileItProcessesOrIsPreparedIsQuarantinedAtTheNextStart)
{
    const CrashChildHome crashHome(dataHome.folder);
    const bool inChild = crashHome.inChild();
    const auto& home = crashHome.folder();
    const auto id = knowCrashingPlugin(*engine, home.getChildFile("plugs"), "Tramelo Test Crashing Instrument");
    ASSERT_TRUE(id.isNotEmpty());
    struct Case
    {
        const char* crashAt;
        std::function<bool()> crash;
        int signal = SIGSEGV;
    };
    const auto play = [&] {
        engine->play();
        render(2);
        return true;
    };
    const Case cases[] = {
        { "process", play },
        // An exception out of its process call ends the program there.
        { "throw-process", play, SIGABRT },
        { "restore",
          [&] {
              // Read once, so the instrument keeps a state to give back.
              const bool read = engine->instrumentEditing().getMidiClipPluginState(0).isNotEmpty();
              auto setup = engine->getDeviceManager().getAudioDeviceSetup();
              setup.sampleRate = setup.sampleRate == 44100.0 ? 48000.0 : 44100.0;
              engine->getDeviceManager().setAudioDeviceSetup(setup, true);
              drainMessages();
              return read;
          } },
    };

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.crashAt);
        EXPECT_EXIT(
            {
                ::setenv("XDG_DATA_HOME", home.getFullPathName().toRawUTF8(), 1);
                ::setenv("TRAMELO_TEST_CRASH_AT", c.crashAt, 1);
                const bool loaded = engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, id));
                const bool reached = c.crash();
                std::_Exit(loaded && reached ? 0 : 3);
            },
            ::testing::KilledBySignal(c.signal), "");
        if (inChild)
            continue;
        expectQuarantinedByTheNextStart(*engine, id, "MIDI instrument plugin process");
        EXPECT_FALSE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, id))) << "refused without being loaded";
        engine->pluginHost().clearAllPluginQuarantines();
    }
}

TEST_F(JuceEngineMidiClipsTest, PluginStateRestoresAndDiagnostics)
{
    // The last export's reports are process-wide: an export test run before
    // this one in the same process leaves its own.
    clearLastExportInstrumentReports();
    auto diagnostics = engine->clipSlots().getWindowsHostedMidiDiagnostics(-1);
    EXPECT_TRUE(diagnostics.contains("lastExport"));
    EXPECT_FALSE(diagnostics.contains("live"));
    EXPECT_EQ(diagnostics["lastExport"].size(), 0);

    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    auto* instance = hosted(0)->getHostedInstrument()->getInstance();
    auto* gain = instance->getParameters()[0];
    gain->setValueNotifyingHost(0.25f);
    juce::MemoryBlock saved;
    instance->getStateInformation(saved);
    gain->setValueNotifyingHost(0.75f);

    EXPECT_FALSE(engine->clipSlots().setMidiClipPluginState(0, "@@not base64@@"));
    EXPECT_FALSE(engine->clipSlots().setMidiClipPluginState(7, saved.toBase64Encoding()));
    EXPECT_TRUE(engine->clipSlots().setMidiClipPluginState(0, saved.toBase64Encoding()));
    EXPECT_FLOAT_EQ(gain->getValue(), 0.25f);
    EXPECT_EQ(slot(0).hostedInstrumentState, saved);
    gain->setValueNotifyingHost(0.75f);
    EXPECT_TRUE(engine->clipSlots().setMidiClipPluginState(0, "  "));
    EXPECT_FLOAT_EQ(gain->getValue(), 0.75f) << "an empty state leaves the plug-in alone";
    EXPECT_EQ(slot(0).hostedInstrumentState.getSize(), 0u);
    EXPECT_FALSE(pendingLoadMarkerFile().exists());

    ASSERT_TRUE(writeQuarantineRecord(instrumentFile(), "previous-crash"));
    EXPECT_FALSE(engine->clipSlots().setMidiClipPluginState(0, saved.toBase64Encoding()));

    diagnostics = engine->clipSlots().getWindowsHostedMidiDiagnostics(0);
    ASSERT_TRUE(diagnostics.contains("live"));
    EXPECT_EQ(diagnostics["live"]["name"].toString(), "Tramelo Test Instrument");
    EXPECT_EQ(static_cast<int>(diagnostics["live"]["notes"]), 1);
}

// An instrument that answers an error when asked for its state keeps the
// state last read: the clip's state does not become a block that restores
// nothing, which a save would keep in place of it.
TEST_F(JuceEngineMidiClipsTest, AnInstrumentFailingToGiveItsStateKeepsTheStateLastRead)
{
    const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile("plugs"), "Tramelo Test Crashing Instrument");
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "none", 1);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, id)));
    hosted(0)->getHostedInstrument()->getInstance()->getParameters()[0]->setValueNotifyingHost(0.25f);
    const auto read = engine->instrumentEditing().getMidiClipPluginState(0);
    ASSERT_TRUE(read.isNotEmpty());

    ::setenv("TRAMELO_TEST_CRASH_AT", "fail-get-state", 1);
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginState(0), read);
    // Prepared again (another device rate), it is given that state back.
    auto setup = engine->getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = setup.sampleRate == 44100.0 ? 48000.0 : 44100.0;
    engine->getDeviceManager().setAudioDeviceSetup(setup, true);
    drainMessages();
    EXPECT_EQ(engine->instrumentEditing().getMidiClipPluginState(0), read);
    EXPECT_FLOAT_EQ(hosted(0)->getHostedInstrument()->getInstance()->getParameters()[0]->getValue(), 0.25f);
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
}

// A value changed in the instrument's own editor after the state was last
// read stays through a re-prepare (another device rate) when the instrument
// gives no state: the state last read is older than what the instance holds.
TEST_F(JuceEngineMidiClipsTest, AnInstrumentFailingToGiveItsStateKeepsItsLaterEditsWhenPreparedAgain)
{
    const auto id = knowCrashingPlugin(*engine, dataHome.folder.getChildFile("plugs"), "Tramelo Test Crashing Instrument");
    ASSERT_TRUE(id.isNotEmpty());
    ::setenv("TRAMELO_TEST_CRASH_AT", "none", 1);
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, id)));
    auto& gain = *hosted(0)->getHostedInstrument()->getInstance()->getParameters()[0];
    gain.setValueNotifyingHost(0.25f);
    ASSERT_TRUE(engine->instrumentEditing().getMidiClipPluginState(0).isNotEmpty());

    ::setenv("TRAMELO_TEST_CRASH_AT", "fail-get-state", 1);
    gain.setValueNotifyingHost(0.75f);
    auto setup = engine->getDeviceManager().getAudioDeviceSetup();
    setup.sampleRate = setup.sampleRate == 44100.0 ? 48000.0 : 44100.0;
    engine->getDeviceManager().setAudioDeviceSetup(setup, true);
    drainMessages();
    EXPECT_FLOAT_EQ(hosted(0)->getHostedInstrument()->getInstance()->getParameters()[0]->getValue(), 0.75f);
    ::unsetenv("TRAMELO_TEST_CRASH_AT");
}


// A state's byte count is checked against its characters before anything is
// sized from it: a negative count answers false instead of throwing, a huge
// one allocates nothing near it. Clip states and the live row's state alike.
TEST_F(JuceEngineMidiClipsTest, MalformedPluginStateCountsAnswerFalseWithoutSizingFromThem)
{
    ASSERT_TRUE(engine->clipSlots().prepareMidiClipLoad(request(0, firstRow, instrumentFile())));
    auto* gain = hosted(0)->getHostedInstrument()->getInstance()->getParameters()[0];
    gain->setValueNotifyingHost(0.75f);
    const std::function<bool(const juce::String&)> setters[] = {
        [&](const juce::String& text) { return engine->clipSlots().setMidiClipPluginState(0, text); },
        [&](const juce::String& text) {
            return engine->liveMidi().armLiveMidiInstrumentRow(firstRow, instrumentFile(), "Instrument", {}, text);
        },
    };
    for (const auto& set : setters)
        for (const auto* text : { "-1.x", "2000000000.x", "2000000000.AAAA", "99999999999999.AA" })
        {
            SCOPED_TRACE(text);
            bool answer = true;
            tramelo::testing::resetCountedAllocations();
            {
                const tramelo::testing::ScopedAllocationCount counting;
                EXPECT_NO_THROW(answer = set(text));
            }
            EXPECT_FALSE(answer);
            EXPECT_LT(tramelo::testing::largestCountedAllocation(), 1 << 20);
        }
    EXPECT_FLOAT_EQ(gain->getValue(), 0.75f);
}

} // namespace
} // namespace tramelo_engine::testing
