/*
 * Builds export graphs from small in-memory models and checks their nodes, their error text and
 * the samples they render. The base fixture turns a model into a graph with build() and renders
 * one block with process(), which sets the block time, applies automation and then processes.
 * Derived fixtures add hosted plug-ins: one runs crashes in child processes that share the
 * parent's folders, another measures when and how loud MIDI notes sound. Some tests go through
 * renderOfflineExport() and read the written WAV file back. The last two drive the static clip
 * processor directly, with a clock and flags of their own.
 */
#include "engine_plugin/engine/offline_export_graph.h"

#include "embedding/common/gain_scale.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/offline_static_audio_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor.h"
#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/engine/simple_gain_processor.h"
#include "engine_plugin/effects/plugin_host_guard.h"
#include "engine_plugin/hosting/plugin_catalog.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/engine_plugin/hosting/plugin_test_paths.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace tramelo_engine::testing
{
namespace
{
// Expected positions are seconds times this rate, so 0.5 s is sample 24000. Files written at the
// same rate play sample for sample, without resampling.
constexpr double graphRate = 48000.0;
// One block lasts 512 / 48000 s, about 10.7 ms. Tests that need a clip to start on a block edge
// place it at a multiple of this.
constexpr int graphBlock = 512;

class OfflineExportGraphTest : public ::testing::Test
{
public:
    static void SetUpTestSuite() { initialiseJuceForProcess(); }

    // The tone holds 0.25 in every sample, so an output sample shows the gain of the path
    // directly. Its 4800 frames last 0.1 s, the length clipOn() gives a clip.
    OfflineExportGraphTest()
    {
        formats.registerBasicFormats();
        writeTestWav(wav, 2, 4800, graphRate, [](int, int) { return 0.25f; });
    }

    // Builds at the fixture's fixed rate and block size, with the plug-in list that plugins points
    // to at the time of the call. On failure the reason is left in error.
    bool build(const OfflineExportModel& model, OfflineExportGraph& graph, juce::String& error)
    {
        // Yields null when no reader can be made for the file. The source callback below holds
        // this lambda by reference, so the callback can be used during the build but not after it.
        const auto decode = [this](const juce::File& file) {
            const auto reader = createRegularFileReader(formats, file);
            return reader != nullptr ? makeDecodedClipAudioAsset(*reader) : nullptr;
        };
        const OfflineExportServices services { formats, pluginFormats, *plugins, [&](const juce::File& file) {
                                                  return readOfflineClipSource(formats, file, decode);
                                              } };
        return buildOfflineExportGraph(model, graphRate, graphBlock, services, graph, error);
    }

    // Processes one block at export time t, automation at t.
    juce::AudioBuffer<float> process(OfflineExportGraph& graph, double t)
    {
        // JUCE leaves the samples of a new buffer uninitialised, so it is cleared before the graph
        // sees it.
        juce::AudioBuffer<float> buffer(2, graphBlock);
        buffer.clear();
        juce::MidiBuffer midi;
        // The time and the rendering flag are set before the block is processed, because clips are
        // silent while the flag is false. Automation is applied next, so that this block already
        // plays with the values for t.
        graph.setBlockTime(t, true);
        graph.applyAutomationAt(t);
        graph.processBlock(buffer, midi);
        return buffer;
    }

    // A live audio clip of the whole tone on the given row. Tests change single fields afterwards;
    // clips sharing a model are given ids of their own through the second argument.
    OfflineExportClip clipOn(std::int32_t row, std::int32_t id = 1)
    {
        OfflineExportClip clip;
        clip.alive = true;
        clip.clipId = id;
        clip.rowId = row;
        clip.lengthSec = 0.1;
        clip.sourceFilePath = juce::String(wav.getFullPathName());
        return clip;
    }

    static OfflineExportRow row(std::int32_t id)
    {
        OfflineExportRow row;
        row.rowId = id;
        return row;
    }

    // Takes its strings and lists by value and moves them in. The order of rows and groups in a
    // model matters: a row listed by two groups goes to the first.
    static OfflineExportGroup group(juce::String id, juce::Array<std::int32_t> rows, bool muted = false,
                                    std::vector<OfflineExportEffect> effects = {})
    {
        OfflineExportGroup group;
        group.groupId = std::move(id);
        group.rowIds = std::move(rows);
        group.muted = muted;
        group.effects = std::move(effects);
        return group;
    }

    // Sets the name alone; parameters, state and bypass keep their defaults until a test fills
    // them in.
    static OfflineExportEffect effect(juce::String name)
    {
        OfflineExportEffect effect;
        effect.name = std::move(name);
        return effect;
    }

    // Declared before wav, whose initialiser reads it: members are initialised in declaration
    // order, and the folder is destroyed after everything below it.
    tramelo::testing::TemporaryFolder folder;
    juce::File wav { juce::String((folder / "tone.wav").string()) };
    juce::AudioFormatManager formats;
    juce::AudioPluginFormatManager pluginFormats;
    ScannedPluginList knownPlugins;
    // Points to the fixture's own list, empty unless a derived fixture scans into it. A test can
    // redirect it before build(); the list it names must outlive that call.
    const ScannedPluginList* plugins = &knownPlugins;
};

TEST_F(OfflineExportGraphTest, EmptyModelIsOutputAndMasterOnlyAndSilent)
{
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build({}, graph, error)) << error;
    EXPECT_EQ(graph.getNodes().size(), 4) << "output, master input, gain and pan";
    EXPECT_TRUE(graph.rowBuses.empty());
    EXPECT_TRUE(graph.groupBuses.empty());
    // Read before process(), which passes true to setBlockTime() and so starts rendering.
    EXPECT_FALSE(graph.isRendering());
    const auto out = process(graph, 0.0);
    EXPECT_EQ(out.getMagnitude(0, graphBlock), 0.0f);
}

// Each case edits a fresh model and builds it. The bus and clip counts are compared for successful
// builds alone, so the zeros in failing cases say nothing about the graph.
TEST_F(OfflineExportGraphTest, BuildCases)
{
    using Edit = void (*)(OfflineExportModel&, OfflineExportGraphTest&);
    struct Case
    {
        const char* name;
        // A plain function pointer, which lambdas without captures convert to. The fixture comes
        // in as an argument because clipOn() and wav need an instance; row(), group() and effect()
        // are static.
        Edit edit;
        bool ok;
        const char* error;
        std::size_t groups;
        std::size_t clips;
    };
    // In the first case one group has an id of spaces but a member row, and the other has a proper
    // id but no rows. Either lack alone is enough to leave a group without a bus.
    const Case cases[] = {
        { "blank group and memberless group get no bus",
          [](OfflineExportModel& m, OfflineExportGraphTest&) {
              m.rows = { row(1) };
              m.groups = { group("  ", { 1 }), group("G", {}) };
          },
          true, "", 0, 0 },
        { "unknown row fails even when the clip is muted",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              m.rows = { row(1) };
              // Row 7 is not in the model. Muting the clip does not excuse it: destinations are
              // resolved for muted clips too.
              m.clips = { t.clipOn(7) };
              m.clips[0].muted = true;
          },
          false, "Offline export clip could not resolve its destination row.", 0, 0 },
        { "dead clip ignored even with its row missing",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              m.rows = { row(1) };
              // The first clip names the same unknown row 7, but it is marked dead below. What
              // remains is clip 2 on row 1, so the build succeeds with one clip.
              m.clips = { t.clipOn(7), t.clipOn(1, 2) };
              m.clips[0].alive = false;
          },
          true, "", 0, 1 },
        { "missing source file",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              m.rows = { row(1) };
              m.clips = { t.clipOn(1) };
              m.clips[0].sourceFilePath = t.wav.getSiblingFile("absent.wav").getFullPathName();
          },
          false, "", 0, 0 },
        { "a FIFO in the source file's place",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              // Opening a FIFO for reading normally waits until something opens it for writing.
              // The build has to refuse it and return; a plain open here would hang the test.
              const auto fifo = t.wav.getSiblingFile("pipe.wav");
              // An ASSERT in a lambda leaves the lambda, not the test. Should mkfifo fail, the
              // model stays empty, and since an empty model builds, the case still fails on its
              // expected result.
              ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
              m.rows = { row(1) };
              m.clips = { t.clipOn(1) };
              m.clips[0].sourceFilePath = fifo.getFullPathName();
          },
          false, "", 0, 0 },
        { "unknown master effect",
          [](OfflineExportModel& m, OfflineExportGraphTest&) { m.masterEffects = { effect("No Such Effect") }; }, false,
          "", 0, 0 },
        { "group with an effect",
          [](OfflineExportModel& m, OfflineExportGraphTest&) {
              m.rows = { row(1) };
              // The group has a member and an effect, so it gets its one bus. No clip is needed
              // for that.
              m.groups = { group("G", { 1 }, false, { effect("EQ 3-Band") }) };
          },
          true, "", 1, 0 },
        { "MIDI clip plays through its instrument",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              m.rows = { row(1) };
              m.clips = { t.clipOn(1) };
              m.clips[0].isMidi = true;
              // One default note marks the clip as having notes to play, although its source path
              // still names the readable tone.
              m.clips[0].midiNotes.push_back({});
          },
          true, "", 0, 1 },
        { "MIDI clip whose rendered file does not open plays through its instrument",
          [](OfflineExportModel& m, OfflineExportGraphTest& t) {
              // The file exists but holds text, so no audio reader can open it. For an audio clip
              // that would be an error; a MIDI clip falls back to its instrument, and the build
              // succeeds.
              const auto rendered = t.wav.getSiblingFile("rendered.txt");
              ASSERT_TRUE(rendered.replaceWithText("not audio"));
              m.rows = { row(1) };
              m.clips = { t.clipOn(1) };
              m.clips[0].isMidi = true;
              m.clips[0].sourceFilePath = rendered.getFullPathName();
          },
          true, "", 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const EngineLogCapture quiet;
        OfflineExportModel model;
        c.edit(model, *this);
        OfflineExportGraph graph;
        juce::String error;
        EXPECT_EQ(build(model, graph, error), c.ok) << error;
        // A case with a text, and any successful case, must match the error exactly; success
        // therefore has to leave it empty. A failing case without a text, such as the missing
        // source file, needs just some message.
        if (*c.error != 0 || c.ok)
            EXPECT_EQ(error, juce::String(c.error));
        else
            EXPECT_TRUE(error.isNotEmpty());
        if (c.ok)
        {
            EXPECT_EQ(graph.groupBuses.size(), c.groups);
            EXPECT_EQ(graph.clips.size(), c.clips);
        }
    }
}

// The engine has no folder of its own: a relative source path names no file,
// even where the folder the program was started in holds one of that name.
TEST_F(OfflineExportGraphTest, ARelativeSourcePathNamesNoFile)
{
    // The working directory belongs to the whole process, so it is kept here and put back right
    // after the build, before any result is checked.
    const auto started = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE(wav.getParentDirectory().setAsCurrentWorkingDirectory());
    OfflineExportModel model;
    model.rows = { row(1) };
    model.clips = { clipOn(1) };
    // The bare name "tone.wav". With the working directory set to the tone's folder, resolving it
    // against that directory would find a real file and the build would succeed.
    model.clips[0].sourceFilePath = wav.getFileName();
    OfflineExportGraph graph;
    juce::String error;
    const bool built = build(model, graph, error);
    started.setAsCurrentWorkingDirectory();
    EXPECT_FALSE(built);
    EXPECT_EQ(error, "Offline export could not reopen clip source file: tone.wav");
}

// A clip that plays its source unchanged gets the static processor; stretching, pitch shifting or
// reversing calls for the timeline one. The cases change one setting at a time, so each is shown
// to be enough by itself.
TEST_F(OfflineExportGraphTest, ClipProcessorChoice)
{
    struct Case
    {
        const char* name;
        double ratio;
        float pitch;
        bool reversed;
        bool isStatic;
    };
    // The tolerance is tested from both sides: 1.0000005 is 5e-7 away from 1 and counts as
    // natural, while 1.00001 is 1e-5 away and does not.
    const Case cases[] = {
        { "natural", 1.0, 0.0f, false, true },
        { "ratio within 1e-6", 1.0000005, 0.0f, false, true },
        { "ratio 1.00001", 1.00001, 0.0f, false, false },
        { "ratio 1.01", 1.01, 0.0f, false, false },
        { "pitch 0.5", 1.0, 0.5f, false, false },
        { "reversed", 1.0, 0.0f, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OfflineExportModel model;
        model.rows = { row(1) };
        model.clips = { clipOn(1) };
        model.clips[0].tempoRatio = c.ratio;
        model.clips[0].pitchSemitones = c.pitch;
        model.clips[0].reversed = c.reversed;
        OfflineExportGraph graph;
        juce::String error;
        ASSERT_TRUE(build(model, graph, error)) << error;
        ASSERT_EQ(graph.clips.size(), 1u);
        auto* processor = graph.clips[0].node->getProcessor();
        // Both casts are checked, so a processor of some third type would fail as well.
        EXPECT_EQ(dynamic_cast<OfflineStaticAudioClipProcessor*>(processor) != nullptr, c.isStatic);
        EXPECT_EQ(dynamic_cast<TimelineClipProcessor*>(processor) != nullptr, ! c.isStatic);
    }
}

// Sends the constant tone along each route and reads a sample from the middle of the first block.
// Unmuted stages at their defaults pass 0.25 unchanged, and one muted stage on the route gives 0.
TEST_F(OfflineExportGraphTest, ClipsPlayThroughRowGroupAndMaster)
{
    struct Case
    {
        const char* name;
        std::vector<OfflineExportGroup> groups;
        bool rowMuted;
        float expected;
    };
    const Case cases[] = {
        { "row to master", {}, false, 0.25f },
        { "muted row", {}, true, 0.0f },
        { "through a muted group", { group("G", { 1 }, true) }, false, 0.0f },
        // A row two groups list plays through the first, as live playback does.
        { "first listing group wins", { group("A", { 1 }), group("B", { 1 }, true) }, false, 0.25f },
        { "first listing group is muted", { group("A", { 1 }, true), group("B", { 1 }) }, false, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OfflineExportModel model;
        model.rows = { row(1) };
        model.rows[0].muted = c.rowMuted;
        model.groups = c.groups;
        model.clips = { clipOn(1) };
        OfflineExportGraph graph;
        juce::String error;
        ASSERT_TRUE(build(model, graph, error)) << error;
        const auto out = process(graph, 0.0);
        // Sample 100 is about 2 ms into the clip, well inside both the clip and the block. Both
        // channels are read, so a pan that is off centre would show.
        EXPECT_NEAR(out.getSample(0, 100), c.expected, 1e-4f);
        EXPECT_NEAR(out.getSample(1, 100), c.expected, 1e-4f);
    }
}

TEST_F(OfflineExportGraphTest, ClipsSilentUntilRendering)
{
    OfflineExportModel model;
    model.rows = { row(1) };
    model.clips = { clipOn(1) };
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    juce::AudioBuffer<float> buffer(2, graphBlock);
    juce::MidiBuffer midi;
    // The same clip at the same time gives 0.25 when this flag is true, so the silence comes from
    // the flag and not from the clip's position.
    graph.setBlockTime(0.0, false);
    graph.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, graphBlock), 0.0f);
}

// A lane whose value has not changed since it was last applied must not be sent to its processor
// again. This is made visible by switching the automation off directly and seeing which processor
// gets switched on again.
TEST_F(OfflineExportGraphTest, FlatLanePushesOnceAndMovingLanePushesAgain)
{
    OfflineExportModel model;
    model.rows = { row(1) };
    // Points hold milliseconds while applyAutomationAt() takes seconds. This lane stays at 0.5 for
    // 10 s, and the pan lane below goes from 0 to 1 in its first second.
    model.rows[0].gainAutomation = { { 0.0, 0.5f }, { 10000.0, 0.5f } };
    model.masterPanAutomation = { { 0.0, 0.0f }, { 1000.0, 1.0f } };
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    auto& bus = graph.rowBuses[0];

    // The first call sends every lane's value, flat or not. The row's lane value 0.5 arrives as a
    // gain of 1.5 on the user interface's scale, converted to linear.
    graph.applyAutomationAt(0.0);
    EXPECT_TRUE(bus.gainStage->isAutomationOn());
    EXPECT_FLOAT_EQ(bus.gainStage->currentLinearGain(), tramelo::gainUiToLinear(1.5f));
    // Switched off behind the graph's back: a push would switch them on again.
    bus.gainStage->setAutomationGain(false, 0.0f);
    graph.masterBus.panProcessor->switchOffAutomation();
    // The flat lane reads 0.5 at all three times, so nothing is sent. The pan lane has left its
    // starting value 0 and is sent again.
    for (double t : { 0.5, 1.0, 5.0 })
        graph.applyAutomationAt(t);
    EXPECT_FALSE(bus.gainStage->isAutomationOn()) << "the flat lane pushed again";
    EXPECT_TRUE(graph.masterBus.panProcessor->isAutomationOn()) << "the moving lane followed";
}

TEST_F(OfflineExportGraphTest, VolumeAutomationReadsTimelineTime)
{
    // Volume silent before 10 s on the timeline, full after; the export starts at 10 s.
    OfflineExportModel model;
    model.rows = { row(1) };
    model.rows[0].volumeAutomation = { { 9999.0, 0.0f }, { 10000.0, 1.0f } };
    model.clips = { clipOn(1) };
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    juce::AudioBuffer<float> buffer(2, graphBlock);
    juce::MidiBuffer midi;
    buffer.clear();
    // Two clocks are in play: clips and blocks follow export time, automation follows timeline
    // time. Here they differ by 10 s.
    graph.setBlockTime(0.0, true);
    graph.applyAutomationAt(10.0); // export time 0 is timeline time 10
    graph.processBlock(buffer, midi);
    // At full volume the tone gives 0.25. If the lane were read at export time 0, its first point
    // would hold it at 0 and these ten samples would be silent.
    EXPECT_GT(buffer.getMagnitude(0, 100, 10), 0.1f);
}

// A lane holds a Delay's BPM Sync on for the first second, then off; an
// impulse after 2 s repeats after the last synced time (a quarter at 120 BPM),
// as in live playback, where the message thread writes that time back into
// Delay Time. The export renders without ever running the message loop.
TEST_F(OfflineExportGraphTest, ADelaySyncALaneSwitchesOffKeepsTheSyncedTime)
{
    const auto impulse = wav.getSiblingFile("impulse.wav");
    // A single sample of 0.5 followed by silence, so the dry sound and its repeat are each one
    // clear peak.
    writeTestWav(impulse, 2, 4800, graphRate, [](int, int frame) { return frame == 0 ? 0.5f : 0.0f; });
    OfflineExportModel model;
    model.rows = { row(1) };
    auto delay = effect("Delay");
    // Without feedback there is exactly one repeat, and the half mix keeps both the dry impulse
    // and the repeat audible.
    delay.parameters = { { "feedback", 0.0f }, { "mix", 0.5f } };
    model.rows[0].effects = { delay };
    EffectParameterLane sync;
    sync.parameterId = "bpmSync";
    // On up to 999 ms and off from 1000 ms, so the switch falls long before the impulse arrives.
    sync.points = { { 0.0, 1.0f }, { 999.0, 1.0f }, { 1000.0, 0.0f } };
    model.rows[0].effectLanes = { sync };
    model.clips = { clipOn(1) };
    model.clips[0].sourceFilePath = impulse.getFullPathName();
    // On a block edge, so that the clip's first sample is the impulse.
    const int dryAt = 192 * graphBlock;
    // 192 blocks of 512 are 98304 samples, or 2.048 s: a second after the lane has switched the
    // sync off.
    model.clips[0].startSec = dryAt / graphRate;
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;

    // 144000 / 512 rounds down to 281 blocks, or 143872 samples. The repeat is due at 98304 +
    // 24000 = 122304, well before the end.
    const int blocks = static_cast<int>(3.0 * graphRate) / graphBlock;
    juce::AudioBuffer<float> out(1, blocks * graphBlock);
    // Blocks are rendered in order and without gaps, since the delay carries its contents and its
    // time from one block to the next.
    for (int b = 0; b < blocks; ++b)
        out.copyFrom(0, b * graphBlock, process(graph, b * graphBlock / graphRate), 0, 0, graphBlock);
    ASSERT_GT(std::abs(out.getSample(0, dryAt)), 0.1f);
    // Starts 16 samples after the dry impulse, so that the loudest sample found is the repeat and
    // not the impulse itself.
    int repeatAt = dryAt + 16;
    for (int i = repeatAt; i < out.getNumSamples(); ++i)
        if (std::abs(out.getSample(0, i)) > std::abs(out.getSample(0, repeatAt)))
            repeatAt = i;
    // A quarter at 120 BPM is 0.5 s, or 24000 samples. Falling back to the delay's own saved time
    // would put the repeat somewhere else.
    EXPECT_NEAR(repeatAt - dryAt, static_cast<int>(0.5 * graphRate), 1);
}

// A Delay saved to ring for no more than 0.1 s after the clip; lanes make
// its one repeat come later. The export runs on until the repeat has sounded.
TEST_F(OfflineExportGraphTest, AnExportRunsOnForTheRepeatTheLanesGiveADelay)
{
    const auto impulse = wav.getSiblingFile("impulse.wav");
    writeTestWav(impulse, 2, 4800, graphRate, [](int, int frame) { return frame == 0 ? 0.5f : 0.0f; });
    // The points are fractions of max. For example 0.75 with a max of 2000 stands for 1500 ms, the
    // 1.5 s its case expects.
    const auto lane = [](juce::String id, float max, std::vector<AutomationPoint> points) {
        EffectParameterLane made;
        made.parameterId = std::move(id);
        made.max = max;
        made.points = std::move(points);
        return made;
    };
    constexpr float halfMix = 0.5f;
    // Saved parameters are normalised over the range 1 to 2000 ms: 1 + 99 / 1999 * 1999 = 100 ms.
    constexpr float oneHundredMs = 99.0f / 1999.0f;
    struct Case
    {
        const char* what;
        float mix;
        EffectParameterLane lane;
        double repeatSeconds;
    };
    // Each lane changes one property that decides when or whether the repeat sounds. Judged by the
    // saved values alone, the first case would need no tail at all and the others just 0.1 s.
    const Case cases[] = {
        { "a lane raises the mix", 0.0f, lane("mix", 100.0f, { { 0.0, 0.5f } }), 0.1 },
        { "a lane lengthens the time", halfMix, lane("delayTime", 2000.0f, { { 0.0, 0.75f } }), 1.5 },
        { "a lane switches the sync on", halfMix, lane("bpmSync", 1.0f, { { 0.0, 1.0f } }), 1.0 },
        { "a lane switches the sync off: the synced time is held", halfMix,
          lane("bpmSync", 1.0f, { { 0.0, 1.0f }, { 999.0, 1.0f }, { 1000.0, 0.0f } }), 1.0 },
    };
    // On a block edge, so that the clip's first sample is the impulse.
    const int dryAt = 192 * graphBlock;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        OfflineExportModel model;
        model.tempoBpm = 60.0; // a synced quarter lasts 1 s
        model.rows = { row(1) };
        auto delay = effect("Delay");
        delay.parameters = { { "delayTime", oneHundredMs }, { "feedback", 0.0f }, { "mix", c.mix } };
        model.rows[0].effects = { delay };
        model.rows[0].effectLanes = { c.lane };
        model.clips = { clipOn(1) };
        model.clips[0].sourceFilePath = impulse.getFullPathName();
        model.clips[0].startSec = dryAt / graphRate;
        // The clip ends at 2.048 + 0.1 = 2.148 s. This is the end handed to the renderer; whatever
        // follows in the file is tail.
        const double end = model.clips[0].startSec + model.clips[0].lengthSec;

        const juce::File output(juce::String((folder / "mix.wav").string()));
        OfflineExportOptions options;
        options.sampleRate = graphRate;
        options.wavBitDepth = 32;
        // Dither would add noise to samples that are compared for loudness below.
        options.wavDithering = false;
        const OfflineRenderRequest request { output, options, graphBlock, end, {} };
        // Success is reported by returning the output's path. The callback ignores the rate and
        // block size it is given, because build() uses the fixture's constants; the options and
        // the request must therefore carry the same two values.
        ASSERT_EQ(renderOfflineExport(request, model,
                                      [&](OfflineExportGraph& graph, double, int, juce::String& error) {
                                          return build(model, graph, error);
                                      }),
                  output.getFullPathName());

        const auto back = readWav(output);
        ASSERT_TRUE(back.opened);
        // For the first case 98304 + 4800 = 103104.
        const int repeatAt = dryAt + static_cast<int>(std::lround(c.repeatSeconds * graphRate));
        // The tail is as long as the delay time, counted from the clip's end: for the first case
        // 2.148 + 0.1 = 2.248 s, or 107904 samples.
        EXPECT_NEAR(back.samples.getNumSamples(), std::ceil((end + c.repeatSeconds) * graphRate), 1.0);
        // Samples past the end of the file must not be read, so a short file is reported here and
        // the loop goes on with the next case.
        if (back.samples.getNumSamples() <= repeatAt + 1)
        {
            ADD_FAILURE() << "the repeat is cut off";
            continue;
        }
        const auto& left = back.samples;
        int loudest = dryAt + 16;
        for (int i = loudest; i < left.getNumSamples(); ++i)
            if (std::abs(left.getSample(0, i)) > std::abs(left.getSample(0, loudest)))
                loudest = i;
        // The position shows that the time the lane gives is used, and the level below shows that
        // it is a real repeat and not a remnant of rounding.
        EXPECT_NEAR(loudest, repeatAt, 1);
        EXPECT_GT(std::abs(left.getSample(0, loudest)), 0.1f);
    }
}

TEST_F(OfflineExportGraphTest, EffectStateSurvivesPreparation)
{
    OfflineExportModel model;
    auto gain = effect("Gain");
    gain.bypassed = true;
    model.masterEffects = { gain };
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    // Building also prepares the graph's processors. The bypass flag set in the model has to be
    // found on the node afterwards.
    ASSERT_EQ(graph.masterBus.effectNodeIds.size(), 1);
    EXPECT_TRUE(graph.getNodeForId(graph.masterBus.effectNodeIds[0])->isBypassed());
}

// A hosted effect that ends the process while an export creates it or
// restores its state is quarantined at the next start, as live loads are; a
// quarantined one fails the export without being touched. The crashes run in
// children started afresh (a forked child can inherit a lock another thread
// held at the fork, and hang); they run the test from its start, so they work
// in the parent's folders and leave its marker and quarantine alone.
class OfflineExportHostedEffectCrashTest : public OfflineExportGraphTest
{
public:
    static constexpr const char* parentFolderVariable = "TRAMELO_TEST_PARENT_EXPORT_FOLDER";

    // The variables are set before the death tests start their children, which inherit them. A
    // child's constructor therefore finds the parent's folder and sets the same values again, and
    // both sides use the same data directory.
    OfflineExportHostedEffectCrashTest()
    {
        environment.set(parentFolderVariable, base.string());
        environment.set("XDG_DATA_HOME", (base / "data").string());
        environment.set("XDG_CACHE_HOME", (base / "cache").string());
        environment.set("HOME", (base / "home").string());
        // The format manager takes ownership of the format.
        pluginFormats.addFormat(new juce::VST3PluginFormat());
        // The folder lies under base, so parent and child know the crasher by the same identifier.
        // A quarantine entry written by the parent then matches in the child.
        const juce::File plugs(juce::String((base / "plugs").string()));
        copyTestPlugins(plugs, { "Tramelo Test Crasher" });
        const EngineLogCapture quiet;
        PluginCatalog catalog(knownPlugins, pluginScannerProgram(), 10000);
        // If the scan does not yield exactly one plug-in, crasher stays empty and the test's first
        // assertion reports it.
        if (const auto found = catalog.rescanPlugins({ plugs.getFullPathName() }); found.size() == 1)
            crasher = found[0];
    }

    // The crasher's state in the plug-in format's own wrapping, with content
    // of its own (restoring it is where the crasher crashes by default).
    juce::MemoryBlock crasherState()
    {
        // Safe to call in the parent as well, since the variable that makes the crasher crash is
        // set inside the children. Without an instance the returned block is empty.
        juce::String error;
        auto instance = pluginFormats.createPluginInstance(crasher, graphRate, graphBlock, error);
        juce::MemoryBlock state;
        if (instance != nullptr)
            instance->getStateInformation(state);
        return state;
    }

    // Initialised before the constructor's body sets the variable, so it is false in the parent.
    // It also has to come before base, which reads it.
    const bool inChild = std::getenv(parentFolderVariable) != nullptr;
    const std::filesystem::path base = inChild ? std::filesystem::path(std::getenv(parentFolderVariable)) : folder.path();
    tramelo::testing::ScopedEnvironment environment;
    juce::PluginDescription crasher;
};

TEST_F(OfflineExportHostedEffectCrashTest, ACrashWhileCreatingRestoringOrProcessingAnEffectQuarantinesIt)
{
    ASSERT_TRUE(crasher.fileOrIdentifier.isNotEmpty()) << "the crasher passes the scan";
    const auto id = crasher.fileOrIdentifier;
    struct Case
    {
        const char* crashAt;
        bool master;
        const char* context;
    };
    // Each crash point is tried on a row and on the master bus. The context is the text expected
    // in the marker the crash leaves; loading and restoring name the bus, processing does not.
    const Case cases[] = {
        { "create", false, "Row effect plugin instance load" },
        { "create", true, "Master effect plugin instance load" },
        { "restore", false, "Row effect plugin state restore" },
        { "restore", true, "Master effect plugin state restore" },
        { "process", false, "Effect plugin process" },
        { "process", true, "Effect plugin process" },
    };
    // In this style the child is a new run of the test program and not a mere fork. It runs the
    // test from its start up to the death test it was started for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.crashAt) + (c.master ? " master" : " row"));
        auto hostedEffect = effect(id);
        // The state is given for this crash point alone, so that the build has something to
        // restore once the instance exists.
        if (std::string(c.crashAt) == "restore")
            hostedEffect.state = crasherState();
        OfflineExportModel model;
        if (c.master)
            model.masterEffects = { hostedEffect };
        else
        {
            model.rows = { row(1) };
            model.rows[0].effects = { hostedEffect };
        }
        // Runs in a child. Exit code 0 means that the build failed with the quarantine message;
        // any other outcome that reaches the end gives 1. Setting the crash point here leaves the
        // parent's environment as it was.
        const auto exportIn = [&](const char* crashAt) {
            ::setenv("TRAMELO_TEST_CRASH_AT", crashAt, 1);
            OfflineExportGraph graph;
            juce::String error;
            const bool built = build(model, graph, error);
            std::fprintf(stderr, "built=%d error=%s\n", built ? 1 : 0, error.toRawUTF8());
            // Gets this far for the crash point "process", where creating the effect succeeds and
            // the first rendered block brings the process down.
            if (built)
                process(graph, 0.0);
            // Ends at once, without running destructors or exit handlers, so the child leaves no
            // further traces in the folders it shares.
            std::_Exit(! built && error.endsWith(": plugin is quarantined after a previous crash during load") ? 0 : 1);
        };
        EXPECT_EXIT(exportIn(c.crashAt), ::testing::KilledBySignal(SIGSEGV), "");

        // A child started for a later case passes through here on its way. It must leave the
        // marker and the quarantine to the parent, which is working with the same files.
        if (! inChild)
        {
            // The marker outlives the crashed child. Its first line is the plug-in's identifier
            // and its second the step that was under way, both ended by CR LF.
            const auto marker = pendingLoadMarkerFile().loadFileAsString();
            EXPECT_TRUE(marker.startsWith(id + "\r\n" + c.context + "\r\n")) << marker;
            // Does in the parent what the next start would do: it turns the leftover marker into a
            // quarantine entry and returns the identifiers concerned.
            EXPECT_EQ(quarantinePendingLoad(), juce::StringArray(id));
        }
        // The crash point is still set, so touching the plug-in would end the child with SIGSEGV
        // again. Exit code 0 thus proves that it was refused beforehand.
        EXPECT_EXIT(exportIn(c.crashAt), ::testing::ExitedWithCode(0), "");
        // The next case uses the same plug-in and has to be able to crash it once more.
        if (! inChild)
            clearAllPluginQuarantines();
    }
}

// MIDI clips through built-in and hosted instruments, the test instrument
// being a square wave while any note is held.
class OfflineExportMidiClipTest : public OfflineExportGraphTest
{
public:
    // Replaces the fixture's empty list with the scanned test plug-ins, so that build() can
    // resolve the hosted instrument. The data directory is moved into the test's own folder.
    OfflineExportMidiClipTest()
    {
        environment.set("XDG_DATA_HOME", (folder / "data").string());
        pluginFormats.addFormat(new juce::VST3PluginFormat());
        plugins = &scannedTestPlugins();
    }

    // A MIDI clip from 0 s with one short note at each beat given (120 bpm).
    OfflineExportClip midiClip(std::int32_t id, const juce::String& instrument, std::vector<double> beats)
    {
        auto clip = clipOn(1, id);
        clip.isMidi = true;
        // No rendered file is named, so the clip has nothing to play but its notes.
        clip.sourceFilePath = {};
        clip.lengthSec = 2.0;
        clip.midiInstrumentId = instrument;
        clip.midiInstrumentName = instrument;
        // Without a release the built-in synth stops when its note ends, which leaves measurable
        // silence between notes.
        clip.midiParams.set("releaseMs", 0);
        // Each note lasts a quarter of a beat, 0.125 s at 120 bpm.
        for (const auto beat : beats)
            clip.midiNotes.push_back({ {}, 69, beat, 0.25, 0.8 });
        return clip;
    }

    // The left channel of the first seconds of the export.
    std::vector<float> renderLeft(OfflineExportGraph& graph, double seconds)
    {
        std::vector<float> left;
        // Renders whole blocks from 0 s until the time asked for is covered. For 1.2 s that is 113
        // blocks, or 57856 samples, slightly more than the 57600 needed.
        for (int b = 0; b * graphBlock < seconds * graphRate; ++b)
        {
            const auto out = process(graph, b * graphBlock / graphRate);
            left.insert(left.end(), out.getReadPointer(0), out.getReadPointer(0) + graphBlock);
        }
        return left;
    }

    // The first sample at or after from that is not silent; -1 for none.
    static int firstSoundFrom(const std::vector<float>& samples, double fromSeconds)
    {
        // Levels up to 0.0001 count as silence. Callers start the search inside a known gap to
        // find the note after it.
        for (auto i = static_cast<std::size_t>(fromSeconds * graphRate); i < samples.size(); ++i)
            if (std::abs(samples[i]) > 1.0e-4f)
                return static_cast<int>(i);
        return -1;
    }

    // Null for a clip with a built-in instrument, so it serves both to tell the kinds apart and to
    // reach the hosted one.
    static ExternalMidiPluginClipProcessor* hosted(const OfflineGraphClip& clip)
    {
        return dynamic_cast<ExternalMidiPluginClipProcessor*>(clip.node->getProcessor());
    }

    tramelo::testing::ScopedEnvironment environment;
    const juce::String instrument = scannedTestPluginFile("Tramelo Test Instrument");
};

TEST_F(OfflineExportMidiClipTest, ClipNotesSoundAtTheirTimesThroughEitherInstrumentKind)
{
    struct Case
    {
        const char* name;
        bool hostedInstrument;
        double startSec;
    };
    // A start of 0.25 s is sample 12000, which is not a multiple of 512. The later clips therefore
    // begin in the middle of a block.
    const Case cases[] = { { "built-in synth", false, 0.0 }, { "built-in synth, later clip", false, 0.25 },
                           { "hosted instrument", true, 0.0 }, { "hosted instrument, later clip", true, 0.25 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OfflineExportModel model;
        model.rows = { row(1) };
        // Beats 1 and 2 at 120 bpm: 0.5 s and 1 s into the clip.
        model.clips = { midiClip(1, c.hostedInstrument ? instrument : juce::String("tramelo.basic_synth"), { 1.0, 2.0 }) };
        model.clips[0].startSec = c.startSec;
        OfflineExportGraph graph;
        juce::String error;
        ASSERT_TRUE(build(model, graph, error)) << error;
        ASSERT_EQ(graph.clips.size(), 1u);
        EXPECT_EQ(hosted(graph.clips[0]) != nullptr, c.hostedInstrument);
        // A hosted instrument gets a node on the row's bus; a built-in one is played by the clip's
        // own processor, and the row has none.
        EXPECT_EQ(graph.rowBuses[0].instrumentNode != nullptr, c.hostedInstrument);

        const auto left = renderLeft(graph, c.startSec + 1.2);
        // For the later clips the first note is due at 0.75 s, sample 36000. Eight samples are
        // allowed for the instrument's onset.
        EXPECT_NEAR(firstSoundFrom(left, 0.0), (c.startSec + 0.5) * graphRate, 8);
        // The first note is 0.125 s long; the gap after it stays silent until the second.
        EXPECT_NEAR(firstSoundFrom(left, c.startSec + 0.8), (c.startSec + 1.0) * graphRate, 8);
    }
}

TEST_F(OfflineExportMidiClipTest, ClipsNamingTheRowPluginShareOneInstanceAndOthersKeepTheirOwn)
{
    OfflineExportModel model;
    model.rows = { row(1) };
    model.clips = { midiClip(1, instrument, { 0.0 }), midiClip(2, instrument, { 2.0 }),
                    midiClip(3, "tramelo.basic_synth", { 4.0 }) };
    // Its note at beat 4 sounds at 2 s, which is where a clip of the default 2 s would already
    // have ended.
    model.clips[2].lengthSec = 3.0;
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    ASSERT_EQ(graph.clips.size(), 3u);
    ASSERT_NE(graph.rowBuses[0].instrumentNode, nullptr);
    const auto* host = dynamic_cast<ExternalMidiPluginClipProcessor*>(graph.rowBuses[0].instrumentNode->getProcessor());
    ASSERT_NE(host, nullptr);
    // The row's node makes the sound while its clips just send it their notes. Were the clips to
    // render too, the shared instance would be run more than once per block.
    EXPECT_EQ(host->getRenderMode(), ExternalMidiPluginClipProcessor::instrumentRenderer);
    for (int i : { 0, 1 })
    {
        SCOPED_TRACE(i);
        ASSERT_NE(hosted(graph.clips[i]), nullptr);
        // Compares addresses: the same instance, not an equal one.
        EXPECT_EQ(hosted(graph.clips[i])->getHostedInstrument(), host->getHostedInstrument());
        EXPECT_EQ(hosted(graph.clips[i])->getRenderMode(), ExternalMidiPluginClipProcessor::midiOnly);
    }
    // A built-in clip on the row plays its own instrument, not the row's plug-in.
    EXPECT_EQ(hosted(graph.clips[2]), nullptr);

    // Notes at 0 s, 1 s and 2 s; the plug-in hears only the two that name it.
    const auto left = renderLeft(graph, 2.5);
    EXPECT_NEAR(firstSoundFrom(left, 0.0), 0, 8);
    // The search starts at 0.2 s, after the first note has ended at 0.125 s, so what it finds is
    // the second clip's note.
    EXPECT_NEAR(firstSoundFrom(left, 0.2), graphRate, 8);
    EXPECT_NEAR(firstSoundFrom(left, 1.2), 2 * graphRate, 8);
    EXPECT_EQ(host->getHostedInstrument()->getNoteOnsReceived(), 2);
}

// The row's hosted instrument renders as a node of the export graph: its
// instance reads the export's play head, as hosted effects do.
TEST_F(OfflineExportMidiClipTest, TheRowsHostedInstrumentReadsTheExportsPlayHead)
{
    OfflineExportModel model;
    model.rows = { row(1) };
    model.clips = { midiClip(1, instrument, { 0.0 }) };
    OfflineExportGraph graph;
    juce::String error;
    ASSERT_TRUE(build(model, graph, error)) << error;
    ASSERT_NE(graph.rowBuses[0].instrumentNode, nullptr);
    const auto* host = dynamic_cast<ExternalMidiPluginClipProcessor*>(graph.rowBuses[0].instrumentNode->getProcessor());
    ASSERT_NE(host, nullptr);
    // One block is rendered before the play head is looked at.
    process(graph, 0.0);
    EXPECT_EQ(host->getHostedInstrument()->getInstance()->getPlayHead(), &graph.playHead);
}

// A clip naming another plug-in than the row's plays through an instance of
// its own, with the settings saved for it.
TEST_F(OfflineExportMidiClipTest, AClipOfAnotherPluginOnTheRowPlaysWithItsSavedState)
{
    // The same instrument under a second identifier: another plug-in to the row.
    const auto copies = copyTestPlugins(juce::File(juce::String((folder / "second").string())), { "Tramelo Test Instrument" });
    ASSERT_EQ(copies.size(), 1);
    // Holds every scanned type plus a second description of the instrument that differs only in
    // its file. This local list has to live until the last build() of the test.
    ScannedPluginList both;
    for (const auto& type : scannedTestPlugins().getTypes())
    {
        both.addType(type);
        if (type.fileOrIdentifier == instrument)
        {
            auto second = type;
            second.fileOrIdentifier = copies[0];
            both.addType(second);
        }
    }
    plugins = &both;

    // The second plug-in's saved state: its "Gain" at half, so its square wave peaks at 0.125.
    juce::String error;
    juce::PluginDescription description;
    ASSERT_TRUE(findPluginDescription(both.getTypes(), copies[0], description));
    auto instance = pluginFormats.createPluginInstance(description, graphRate, graphBlock, error);
    ASSERT_NE(instance, nullptr) << error;
    // The parameter runs from 0 to 2, so the normalised 0.25 is a gain of 0.5, and the square
    // wave's 0.25 becomes 0.125.
    instance->getParameters()[0]->setValueNotifyingHost(0.25f);
    juce::MemoryBlock halfGain;
    instance->getStateInformation(halfGain);
    // The instance that made the state is gone before the graph is built, so the lower gain can
    // reach the clip through the saved state alone.
    instance.reset();

    OfflineExportModel model;
    model.rows = { row(1) };
    // Beat 0 and beat 2 are 0 s and 1 s, so the two plug-ins sound one after the other and their
    // peaks can be measured apart.
    model.clips = { midiClip(1, instrument, { 0.0 }), midiClip(2, copies[0], { 2.0 }) };
    model.clips[1].hostedInstrumentState = halfGain;
    OfflineExportGraph graph;
    ASSERT_TRUE(build(model, graph, error)) << error;
    ASSERT_EQ(graph.clips.size(), 2u);
    ASSERT_NE(hosted(graph.clips[1]), nullptr);
    EXPECT_NE(hosted(graph.clips[1])->getHostedInstrument(), hosted(graph.clips[0])->getHostedInstrument());

    const auto left = renderLeft(graph, 1.2);
    // The range is cut at the end of the rendered samples. Both windows used below are 0.1 s long
    // and lie within a note of 0.125 s.
    const auto peakBetween = [&left](double from, double to) {
        float peak = 0.0f;
        for (auto i = static_cast<std::size_t>(from * graphRate); i < static_cast<std::size_t>(to * graphRate) && i < left.size(); ++i)
            peak = std::max(peak, std::abs(left[i]));
        return peak;
    };
    EXPECT_NEAR(peakBetween(0.0, 0.1), 0.25f, 1.0e-3f) << "the row's plug-in at its defaults";
    EXPECT_NEAR(peakBetween(1.0, 1.1), 0.125f, 1.0e-3f) << "the other plug-in with its saved gain";
}

TEST_F(OfflineExportMidiClipTest, AHostedClipsPluginLanesSetTheInstrumentsParameter)
{
    // The test instrument's square wave is 0.25 times its "Gain" (0..2, 1 by
    // default); the lane's 0.25 is that parameter's normalised value: gain 0.5.
    // A hosted parameter's id is the plug-in's own (VST3 ids are numbers).
    enum class Key
    {
        none,
        pluginId,
        name,
        unknown
    };
    const struct
    {
        const char* name;
        Key key;
        float expectedPeak;
    } cases[] = { { "no lane", Key::none, 0.25f },
                  { "lane by the plug-in's id", Key::pluginId, 0.125f },
                  { "lane by name", Key::name, 0.125f },
                  { "unknown parameter", Key::unknown, 0.25f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OfflineExportModel model;
        model.rows = { row(1) };
        model.clips = { midiClip(1, instrument, { 1.0 }) };
        if (c.key != Key::none)
        {
            EffectParameterLane lane;
            lane.effectIndex = 1;
            // The test plug-in's "Gain" has the id 3165055.
            lane.parameterId = c.key == Key::pluginId ? juce::String("3165055")
                             : c.key == Key::name     ? juce::String("Gain")
                                                      : juce::String("nothing");
            // The two equal points hold the value over the first 2 s, the clip's whole length, so
            // the note at 0.5 s plays at the lane's value from its start.
            lane.points = { { 0.0, 0.25f }, { 2000.0, 0.25f } };
            model.clips[0].pluginLanes = { lane };
        }
        OfflineExportGraph graph;
        juce::String error;
        ASSERT_TRUE(build(model, graph, error)) << error;
        ASSERT_NE(hosted(graph.clips[0]), nullptr);
        auto* plugin = hosted(graph.clips[0])->getHostedInstrument()->getInstance();
        ASSERT_NE(plugin, nullptr);
        const auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*>(plugin->getParameters()[0]);
        ASSERT_NE(gain, nullptr);
        // Makes sure the number used above really is the id of the first parameter. Otherwise that
        // case would turn into a second test of an unknown parameter.
        ASSERT_EQ(gain->getParameterID(), "3165055");
        const auto left = renderLeft(graph, 0.6);
        float peak = 0.0f;
        for (const auto sample : left)
            peak = std::max(peak, std::abs(sample));
        // 0.25 * 0.5 = 0.125 where the lane finds its parameter, by id or by name. A lane with an
        // unknown name leaves the default of 0.25 and does not fail the build.
        EXPECT_NEAR(peak, c.expectedPeak, 1.0e-3f);
    }
}

TEST_F(OfflineExportMidiClipTest, UnresolvableInstrumentFailsTheBuild)
{
    OfflineExportModel model;
    model.rows = { row(1) };
    model.clips = { midiClip(7, "sfz_asset:/nowhere/missing.sfz", { 0.0 }) };
    OfflineExportGraph graph;
    juce::String error;
    EXPECT_FALSE(build(model, graph, error));
    // The message names the clip by its id, 7 here, and ends with a reason. The comparison stops
    // before that reason.
    EXPECT_TRUE(error.startsWith("Offline export could not resolve MIDI instrument for clip 7: ")) << error;
}

TEST_F(OfflineExportMidiClipTest, AnExportKeepsTheReportsOfItsRowInstrumentsOnly)
{
    const juce::File output(juce::String((folder / "mix.wav").string()));
    OfflineExportOptions options;
    options.sampleRate = graphRate;
    // Exports the first 0.5 s of a model to the same file each time. The build callback leaves
    // rate and block unused, as the fixture's constants have the same values.
    const auto exportOf = [&](const OfflineExportModel& model) {
        const OfflineRenderRequest request { output, normaliseExportOptions(options), graphBlock, 0.5, {} };
        return renderOfflineExport(request, model,
                                   [&](OfflineExportGraph& graph, double rate, int block, juce::String& error) {
                                       return build(model, graph, error);
                                   });
    };
    OfflineExportModel hostedRows;
    hostedRows.rows = { row(1), row(2), row(3) };
    hostedRows.clips = { midiClip(1, instrument, { 0.0 }), midiClip(2, instrument, { 0.5 }),
                         midiClip(3, "tramelo.basic_synth", { 0.0 }), midiClip(4, instrument, { 0.0 }) };
    // midiClip() puts clips on row 1. After these changes row 1 has two hosted clips, row 2 a
    // built-in one and row 3 one hosted clip.
    hostedRows.clips[2].rowId = 2;
    hostedRows.clips[3].rowId = 3;
    OfflineExportModel builtInOnly;
    builtInOnly.rows = { row(1) };
    builtInOnly.clips = { midiClip(1, "tramelo.basic_synth", { 0.0 }) };

    ASSERT_EQ(exportOf(hostedRows), output.getFullPathName());
    const auto reports = lastExportInstrumentReports();
    ASSERT_EQ(reports.size(), 2) << "one per row with a hosted instrument";
    // Row 1's instance hears the notes of both its clips, the second at 0.25 s, and row 3's hears
    // one. Reports come in row order, and row 2 adds none.
    for (const auto& [report, noteOns] : { std::pair { reports[0], 2 }, std::pair { reports[1], 1 } })
    {
        EXPECT_EQ(report["name"].toString(), "Tramelo Test Instrument");
        EXPECT_EQ(static_cast<int>(report["renderMode"]), ExternalMidiPluginClipProcessor::instrumentRenderer);
        EXPECT_EQ(static_cast<int>(report["noteOnsReceived"]), noteOns);
        EXPECT_GT(static_cast<double>(report["maximumOutput"]), 0.0);
    }

    // This export has no hosted instrument, so a list that is merely added to would still show the
    // two reports from before.
    ASSERT_EQ(exportOf(builtInOnly), output.getFullPathName());
    EXPECT_TRUE(lastExportInstrumentReports().isEmpty()) << "the next export replaces the list";
}

// JUCE's VST3 host passes an instance at most 2,048 events of a block. Clips
// of a row that end many notes in one block together must still end them all
// in the exported file, however many each clip sends.
TEST_F(OfflineExportMidiClipTest, NoteOffsOfClipsEndingTogetherPastTheInstancesEventBoundAllArrive)
{
    // Each clip stays below 2,048 events by itself, but together they send 2,200 and 3,000
    // note-offs in one block.
    const struct
    {
        const char* name;
        int clips;
        int notesPerClip;
    } cases[] = { { "two clips of 1,100 notes", 2, 1100 }, { "three clips of 1,000 notes", 3, 1000 } };
    const juce::File output(juce::String((folder / "ends.wav").string()));
    OfflineExportOptions options;
    options.sampleRate = graphRate;
    // With dither off, silence in the file is exactly 0, which the last comparison relies on.
    options.wavDithering = false;
    constexpr double endSeconds = 1.25; // beat 2.5 at 120 bpm
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        OfflineExportModel model;
        model.rows = { row(1) };
        for (int k = 0; k < c.clips; ++k)
        {
            // Starts spread over the first second, a few per block; every note ends at beat 2.5.
            auto clip = midiClip(k + 1, instrument, {});
            // With 1,100 notes the starts lie 2 / 1100 beats apart, about 12 notes per block from
            // each clip. A note's length is whatever remains until beat 2.5, so all the note-offs
            // fall together.
            for (int j = 0; j < c.notesPerClip; ++j)
            {
                const double start = j * 2.0 / c.notesPerClip;
                clip.midiNotes.push_back({ {}, j % 128, start, 2.5 - start, 0.8 });
            }
            model.clips.push_back(clip);
        }
        const OfflineRenderRequest request { output, normaliseExportOptions(options), graphBlock, 1.6, {} };
        ASSERT_EQ(renderOfflineExport(request, model,
                                      [&](OfflineExportGraph& graph, double, int, juce::String& error) {
                                          return build(model, graph, error);
                                      }),
                  output.getFullPathName());
        const auto reports = lastExportInstrumentReports();
        ASSERT_EQ(reports.size(), 1);
        // All the note-ons have arrived, so a silent end cannot be explained by notes that did not
        // start.
        EXPECT_EQ(static_cast<int>(reports[0]["noteOnsReceived"]), c.clips * c.notesPerClip);

        const auto wav = testing::readWav(output);
        ASSERT_TRUE(wav.opened);
        // The range is limited to the samples in the file, because getMagnitude() must not be
        // asked for more.
        const auto peakBetween = [&wav](double from, double to) {
            const int first = static_cast<int>(from * graphRate);
            const int last = std::min(static_cast<int>(to * graphRate), wav.samples.getNumSamples());
            return last > first ? wav.samples.getMagnitude(0, first, last - first) : 0.0f;
        };
        EXPECT_GT(peakBetween(endSeconds - 0.1, endSeconds - 0.01), 0.1f) << "the notes sound until they end";
        // The owed note-offs reach the instance within two blocks of the notes' end.
        EXPECT_EQ(peakBetween(endSeconds + 3.0 * graphBlock / graphRate, 1.6), 0.0f) << "no note sticks";
    }
}

// The source has ten samples at 1000 Hz, rising from 0.1 to 1.0. At an output rate of 2000 Hz each
// output sample moves half a source sample, so every expected value can be worked out by hand.
TEST(StaticClipProcessor, HoldsNothingPastTheSourceEnd)
{
    initialiseJuceForProcess();
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    asset->sampleRate = 1000.0;
    asset->samples.setSize(2, 10);
    for (int i = 0; i < 10; ++i)
        for (int channel = 0; channel < 2; ++channel)
            asset->samples.setSample(channel, i, 0.1f * static_cast<float>(i + 1));
    // The processor is given pointers to the clock and the flags, so they must outlive it, and
    // later changes to them take effect without another call.
    RenderClock clock = RenderClock::startingAt(0.0);
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<bool> playing { true };
    OfflineStaticAudioClipProcessor processor(asset, "x", { &clock, &sampleRate, &playing, nullptr });
    processor.prepareToPlay(2000.0, 64);
    // Preparing the processor stores the output rate in the shared variable.
    EXPECT_EQ(sampleRate.load(), 2000.0);
    processor.setTimeline(0.005, 0.02, 0.0); // 5 ms to 25 ms; the source lasts 10 ms
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 9), 0.0f) << "before the clip";
    // The clip starts at 5 ms, output sample 10, which plays source sample 0. Sample 11 lies
    // halfway to the next one: (0.1 + 0.2) / 2 = 0.15.
    EXPECT_FLOAT_EQ(buffer.getSample(0, 10), 0.1f);
    EXPECT_FLOAT_EQ(buffer.getSample(0, 11), 0.15f) << "linear between two samples";
    // (28 - 10) / 2 = 9, the tenth and last source sample. Output sample 30 would need source
    // sample 10, which does not exist, although the clip itself lasts until sample 50.
    EXPECT_FLOAT_EQ(buffer.getSample(1, 28), 1.0f) << "the last source sample";
    EXPECT_EQ(buffer.getSample(0, 30), 0.0f) << "past the source's end: silence, as live";
    EXPECT_EQ(buffer.getSample(0, 49), 0.0f);
    EXPECT_EQ(buffer.getSample(0, 50), 0.0f) << "after the clip";

    processor.setMuted(true);
    // The buffer still holds the previous rendering, so a muted processor has to overwrite it with
    // silence and not just return.
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
    processor.setMuted(false);
    // Unmuted again, so this silence is owed to the playing flag alone.
    playing = false;
    processor.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getMagnitude(0, 64), 0.0f);
}

// Renders the same 0.1 s in one piece and in several block patterns. Position, resampling, gain,
// pan and fades must depend on the time of each sample and not on where a block begins.
TEST(StaticClipProcessor, AnyBlockSplitRendersTheSameSamples)
{
    initialiseJuceForProcess();
    auto asset = std::make_shared<DecodedClipAudioAsset>();
    // Differs from the output rate of 48000, so block edges fall between source samples and an
    // error in the starting position would be heard as a jump.
    asset->sampleRate = 44100.0;
    asset->samples.setSize(2, 5000);
    for (int i = 0; i < 5000; ++i)
        for (int channel = 0; channel < 2; ++channel)
            asset->samples.setSample(channel, i, std::sin(0.01f * static_cast<float>(i)) * (channel == 0 ? 1.0f : 0.5f));
    const auto renderWith = [&](const std::vector<int>& blocks) {
        RenderClock clock;
        std::atomic<double> sampleRate { 0.0 };
        std::atomic<bool> playing { true };
        OfflineStaticAudioClipProcessor processor(asset, "x", { &clock, &sampleRate, &playing, nullptr });
        processor.prepareToPlay(48000.0, 4096);
        // Starts at 10 ms, output sample 480, and lasts 90 ms, so the clip ends exactly with the
        // 4800 samples rendered.
        processor.setTimeline(0.01, 0.09, 0.002);
        processor.setGain(1.5f);
        processor.setPan(-0.3f);
        processor.setFades(0.01, 0.02, 1);
        juce::AudioBuffer<float> all(2, 4800);
        juce::MidiBuffer midi;
        int at = 0;
        for (std::size_t i = 0; at < 4800; ++i)
        {
            // Goes through the pattern again and again and shortens the last block. For { 1, 37,
            // 480, 4096 } the blocks are 1, 37, 480, 4096, 1, 37 and 148.
            const int n = std::min(blocks[i % blocks.size()], 4800 - at);
            // The clock does not advance by itself here. It is set to each block's first sample
            // before the processor reads it.
            clock = RenderClock::startingAt(at / 48000.0);
            juce::AudioBuffer<float> part(2, n);
            processor.processBlock(part, midi);
            for (int channel = 0; channel < 2; ++channel)
                all.copyFrom(channel, at, part, channel, 0, n);
            at += n;
        }
        return all;
    };
    const auto whole = renderWith({ 4800 });
    // Guards the comparison below, which two silent renderings would pass.
    EXPECT_GT(whole.getMagnitude(0, 4800), 0.1f);
    for (const auto& split : std::vector<std::vector<int>> { { 64 }, { 512 }, { 1, 37, 480, 4096 } })
    {
        const auto parts = renderWith(split);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 4800; ++i)
                ASSERT_NEAR(parts.getSample(channel, i), whole.getSample(channel, i), 1e-6f) << i;
    }
}

} // namespace
} // namespace tramelo_engine::testing
