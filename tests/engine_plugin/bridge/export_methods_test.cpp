/*
 * Drives audio exports and pitch edits through the method channel and reads the written files
 * back. The fixture starts the shared engine for each test and writes a one-second sine whose
 * formula the expected samples reuse. Exports answer later, while the message loop is pumped, so
 * the tests can poll progress, destroy the plug-in or shut the engine down in the middle of one.
 * Success is answered with the output's full path, and a request that cannot be carried out with
 * an empty text. The pitch tests add trims, ranges and segments, and the last test checks how
 * those arguments are cleaned up.
 */
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/pitch_lab_render.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/held_export_files.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/deadlock_watchdog.h"
#include "tests/support/temporary_folder.h"

#include <cmath>
#include <memory>
#include <optional>

namespace tramelo_engine::testing
{
namespace
{
using tramelo::embedding::MethodReply;

MethodReply okText(const std::string& text)
{
    return MethodReply::makeSuccess(EncodableValue(text));
}

// The engine is a single shared instance, so each test starts and stops it itself; otherwise rows
// and clips from one test could reach the next.
class ExportMethodsTest : public EngineChannelTest
{
protected:
    void SetUp() override
    {
        EngineChannelTest::SetUp();
        const EngineLogCapture quiet;
        JuceEngine::getInstance().initialiseEngine();
        // 48000 frames at 48000 Hz give exactly one second. The generator ignores the channel, so
        // both channels carry the same sine, and frame n holds 0.5 * sin(0.02 * n), which later
        // tests compute again as their expected value.
        ASSERT_TRUE(writeTestWav(tone, 2, 48000, 48000.0, [](int, int frame) { return 0.5f * std::sin(0.02f * frame); }));
    }

    void TearDown() override
    {
        {
            // The inner block ends the log capture before the base class tears down. The engine
            // goes first because the base fixture was set up before it.
            const EngineLogCapture quiet;
            JuceEngine::getInstance().shutdownEngine();
        }
        EngineChannelTest::TearDown();
    }

    std::string path(const char* name) const { return (folder / name).string(); }

    // Loads the tone as clip 0 on a new row, from start for length, both in seconds. The project
    // then ends at start + length, which sets the length of an export. A failed ASSERT in a helper
    // leaves just the helper, so the calling test would go on without a clip.
    void loadToneClip(double start, double length)
    {
        auto& engine = JuceEngine::getInstance();
        const int row = engine.addRow("A", 0);
        ASSERT_EQ(engine.clipSlots().loadClipFromFile(0, row, tone.getFullPathName(), start, length, 0.0), 0);
    }

    // Declared before tone, whose initialiser builds its path from this folder.
    tramelo::testing::TemporaryFolder folder;
    juce::File tone { juce::String((folder / "tone.wav").string()) };
};

TEST_F(ExportMethodsTest, EmptyOutPathAnswersEmptyAtOnce)
{
    // Missing, empty and relative paths are answered alike: a success holding an empty text, not
    // an error. Callers have to look at the text to learn that nothing was exported.
    EXPECT_EQ(call("exportMix"), okText(""));
    EXPECT_EQ(call("exportMix", args({ { "outPath", EncodableValue("") } })), okText(""));
    EXPECT_EQ(call("exportTrack", args({ { "track", EncodableValue(0) } })), okText(""));
    EXPECT_EQ(call("exportMix", args({ { "outPath", EncodableValue("relative.wav") } })), okText(""));
}

TEST_F(ExportMethodsTest, ProgressPolledThroughTheChannelRisesToOne)
{
    // A long, nearly silent project: the render takes long enough to be polled.
    loadToneClip(300.0, 1.0);
    const auto out = path("mix.wav");
    std::optional<MethodReply> reply;
    // Invoked directly and not through call, because the test has to go on polling before the
    // answer arrives. The callback writes to a local by reference, so the test must not leave
    // while the export is running.
    channel.invokeMethod("exportMix",
                         args({ { "outPath", EncodableValue(out) },
                                { "format", EncodableValue("") },
                                { "sampleRate", EncodableValue(8000) },
                                { "wavBitDepth", EncodableValue(24) },
                                { "wavDithering", EncodableValue(false) } }),
                         tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); }));
    std::vector<double> polled;
    const bool answered = pumpUntil(
        [&] {
            // The answer is looked at before progress is polled, so no value is recorded once the
            // answer has been seen, and the list describes the running export.
            if (reply.has_value())
                return true;
            const auto progress = call("getExportProgress");
            polled.push_back(progress.value.as<double>());
            return false;
        },
        60000);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*reply, okText(juce::File(out).getFullPathName().toStdString()));
    // The final value stays after the answer, which is why the next export can at first be polled
    // as 1.0.
    EXPECT_EQ(call("getExportProgress").value.as<double>(), 1.0);
    // Until the worker starts the export, the last export's final value stands.
    while (! polled.empty() && polled.front() == 1.0)
        polled.erase(polled.begin());
    // Dropping the leading 1.0 values could empty the list. The assertion comes before the checks
    // below because an empty list counts as sorted and would pass the first of them.
    ASSERT_FALSE(polled.empty()) << "the message loop stayed free during the export";
    // Equal neighbours are allowed, since two polls may fall within the same rendered block; what
    // must not happen is a step back.
    EXPECT_TRUE(std::is_sorted(polled.begin(), polled.end()));
    EXPECT_TRUE(std::any_of(polled.begin(), polled.end(), [](double p) { return p > 0.0 && p < 1.0; }))
        << "a poll saw the export under way";
    const auto back = readWav(juce::File(out));
    // The clip starts at 300 s and lasts 1 s, so the file covers 301 s: 8000 * 301 = 2408000
    // frames. The silence before the clip is part of the export.
    EXPECT_EQ(back.samples.getNumSamples(), 8000 * 301);
    EXPECT_EQ(back.bits, 24);
}

TEST_F(ExportMethodsTest, DestroyingThePluginStopsARunningExport)
{
    // Twenty minutes at 48 kHz: far longer than the wait for its first blocks.
    loadToneClip(1200.0, 1.0);
    const auto out = path("long.wav");
    // The callback shares ownership of the reply, so an answer that arrives while the plug-in is
    // being destroyed, or later, still has valid memory to write to.
    auto reply = std::make_shared<std::optional<MethodReply>>();
    channel.invokeMethod("exportMix",
                         args({ { "outPath", EncodableValue(out) },
                                { "format", EncodableValue("") },
                                { "sampleRate", EncodableValue(48000) },
                                { "wavBitDepth", EncodableValue(16) },
                                { "wavDithering", EncodableValue(false) } }),
                         tramelo::embedding::MethodResultFunctions::forReply([reply](MethodReply r) { *reply = std::move(r); }));
    // Progress must lie strictly between the ends: 0 may mean that nothing has begun, and 1 may be
    // left over from an earlier export.
    ASSERT_TRUE(pumpUntil([&] {
        const double progress = call("getExportProgress").value.as<double>();
        return progress > 0.0 && progress < 1.0;
    }, 60000)) << "the export is under way";
    // Capturing starts once the export is under way, so the lines checked below come from stopping
    // it.
    const EngineLogCapture log;
    {
        // The watchdog covers the destruction alone. Destroying the plug-in has to wait for its
        // export, and a wait that never ended would otherwise hang the whole test run.
        const tramelo::testing::DeadlockWatchdog watchdog("the plug-in waiting for its export");
        registrar.reset();
    }
    EXPECT_TRUE(log.containsPrefix("[JUCE] Shutdown cancelled the running export")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(log.containsPrefix("[JUCE] Offline export cancelled"));
    // This line would mean that the wait was given up while the export was still running, so its
    // absence shows that the worker really stopped.
    EXPECT_FALSE(log.containsPrefix("[JUCE] Shutdown: the export did not stop"));
    EXPECT_FALSE(juce::File(out).exists()) << "a cancelled export leaves no file";
}

TEST_F(ExportMethodsTest, AudibleClipListsAndTrackExportThroughTheChannel)
{
    loadToneClip(0.0, 0.5);
    // Returns a fresh map for each call, so a key added for one case does not leak into another.
    const auto common = [&](const char* name) {
        EncodableMap map { { EncodableValue("outPath"), EncodableValue(path(name)) },
                           { EncodableValue("sampleRate"), EncodableValue(8000) },
                           { EncodableValue("wavBitDepth"), EncodableValue(32) } };
        return map;
    };
    auto restricted = common("none.wav");
    // An empty list and a missing key mean different things: the empty list lets no clip be heard,
    // while the missing key leaves them all audible, as the next case shows.
    restricted[EncodableValue("audibleClipIds")] = EncodableValue(EncodableList {});
    auto open = common("all.wav");
    auto listed = common("listed.wav");
    // Clip 0 is the one loadToneClip loads. The id is sent as a 64-bit integer, while the track
    // number below is a plain int, so both widths pass through the channel.
    listed[EncodableValue("audibleClipIds")] = EncodableValue(EncodableList { EncodableValue(std::int64_t { 0 }) });
    struct Case
    {
        const char* method;
        EncodableMap arguments;
        const char* file;
        bool silent;
    };
    auto track = common("track.wav");
    track[EncodableValue("track")] = EncodableValue(0);
    const Case cases[] = {
        { "exportMix", restricted, "none.wav", true },
        { "exportMix", open, "all.wav", false },
        { "exportMix", listed, "listed.wav", false },
        { "exportTrack", track, "track.wav", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        const auto file = juce::File(juce::String(path(c.file)));
        EXPECT_EQ(callQuietly(c.method, EncodableValue(c.arguments)), okText(file.getFullPathName().toStdString()));
        const auto back = readWav(file);
        // 0.5 s at 8000 Hz is 4000 frames, for the silent export too: leaving clips out changes
        // what is heard, not how long the file is. The assertion also protects the range read in
        // the next line.
        ASSERT_EQ(back.samples.getNumSamples(), 4000);
        // The comparison with zero is exact: the silent export must hold nothing but zeros, and
        // the others at least one sample that is not zero.
        EXPECT_EQ(back.samples.getMagnitude(0, 4000) == 0.0f, c.silent);
    }
}

// A "shutdown" ends the session the exports under way were asked for: they
// are answered cancelled, the running one stops and the queued ones never run
// (they would render the next session), and no file at their paths changes,
// even when the running one had rendered its last block and was closing its file.
TEST_F(ExportMethodsTest, AShutdownStopsTheExportsUnderWayAndTheirPathsKeepTheirFiles)
{
    using Step = HeldExportFiles::Step;
    // Two moments are crossed with two projects. Holding at create stops the export before it
    // renders, and holding at finish stops it when all is rendered and the file is about to be
    // closed, the last point where a cancel could come too late.
    const struct
    {
        const char* name;
        bool clip;
        Step heldAt;
    } cases[] = {
        { "a project with a clip, before its render", true, Step::create },
        { "an empty project, before its render", false, Step::create },
        { "a project with a clip, closing its file", true, Step::finish },
        { "an empty project, closing its file", false, Step::finish },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            const EngineLogCapture quiet;
            // The previous round ended with a shutdown, so the engine has to be started again
            // before a clip can be loaded.
            JuceEngine::getInstance().initialiseEngine();
        }
        if (c.clip)
            loadToneClip(0.0, 0.5);
        const auto runningPath = path("running.wav");
        const auto queuedPath = path("queued.wav");
        // Known text at both paths makes any touch visible: a deleted, truncated or replaced file
        // no longer reads back the same.
        for (const auto& p : { runningPath, queuedPath })
            ASSERT_TRUE(juce::File(juce::String(p)).replaceWithText("the user's earlier file"));
        HeldExportFiles held(c.heldAt);
        auto& exporter = JuceEngine::getInstance().exporter();
        exporter.setExportFileLayer(&held);
        const auto invoke = [this](const std::string& out, std::optional<MethodReply>& reply) {
            channel.invokeMethod("exportMix", args({ { "outPath", EncodableValue(out) }, { "sampleRate", EncodableValue(8000) } }),
                                 tramelo::embedding::MethodResultFunctions::forReply(
                                     [&reply](MethodReply r) { reply = std::move(r); }));
        };
        std::optional<MethodReply> running;
        std::optional<MethodReply> queued;
        invoke(runningPath, running);
        // A wait of 0 asks without blocking, so the message loop keeps turning. The outcome is
        // stored and asserted later: returning here would destroy held while the exporter still
        // pointed to it and the export was still stopped.
        const bool reached = pumpUntil([&] { return held.reached.wait(0); });
        // Sent after the first export has been given its chance to reach the hold, so it queues
        // behind a job that cannot finish.
        invoke(queuedPath, queued);
        // The shutdown has to answer while the running export is still held, because release is
        // signalled after this line.
        EXPECT_EQ(callQuietly("shutdown"), MethodReply::makeSuccess({}));
        held.release.signal();
        // Each answer comes after its job's work: once both are in, no export uses the layer.
        const bool answered = pumpUntil([&] { return running.has_value() && queued.has_value(); }, 60000);
        // The layer is a local of this loop, so the exporter must let go of it before the round
        // ends, and before the assertions below, which can leave the test early.
        exporter.setExportFileLayer(nullptr);
        ASSERT_TRUE(reached);
        ASSERT_TRUE(answered);
        // Both answers are errors carrying the cancelled code, so a caller can tell an ended
        // session from a finished export.
        EXPECT_EQ(running->errorCode, AssetJob::cancelledCode);
        EXPECT_EQ(queued->errorCode, AssetJob::cancelledCode);
        for (const auto& p : { runningPath, queuedPath })
            EXPECT_EQ(juce::File(juce::String(p)).loadFileAsString(), "the user's earlier file") << p;
    }
}

class PitchLabRenderTest : public ExportMethodsTest
{
protected:
    // Starts from a valid source and output path and then lays extra over them, so a case can
    // replace either one, as the unreadable source does, or add keys of its own.
    MethodReply render(EncodableMap extra)
    {
        EncodableMap arguments { { EncodableValue("sourcePath"), EncodableValue(tone.getFullPathName().toStdString()) },
                                 { EncodableValue("outPath"), EncodableValue(path("pitch.wav")) } };
        for (auto& [key, value] : extra)
            arguments[key] = value;
        return call("renderPitchLabAudio", EncodableValue(arguments));
    }
    static EncodableMap numbers(std::initializer_list<std::pair<const char*, double>> entries)
    {
        EncodableMap map;
        for (const auto& [key, value] : entries)
            map[EncodableValue(key)] = EncodableValue(value);
        return map;
    }
    // Can use path in its initialiser because the base class, with its folder, is fully built
    // before the members of this class.
    juce::File output { juce::String(path("pitch.wav")) };
};

TEST_F(PitchLabRenderTest, UneditedSourceIsReRenderedOntoTheTimeline)
{
    // No ranges, no segments: the trimmed source resampled onto the timeline, soft-clipped.
    const auto reply = render(numbers({ { "trimStartMs", 100.0 }, { "trimEndMs", 600.0 },
                                        { "sourceTimelineDurationMs", 500.0 }, { "outputDurationMs", 500.0 } }));
    EXPECT_EQ(reply, okText(output.getFullPathName().toStdString()));
    const auto back = readWav(output);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.rate, 48000.0);
    EXPECT_EQ(back.bits, 24);
    EXPECT_EQ(back.samples.getNumSamples(), 24000);
    // Output frame i comes from source frame 4800 + i, because source and timeline have the same
    // length. The expected value is the tone's formula scaled by 0.98 and passed through tanh, the
    // soft clip.
    for (const int i : { 100, 5000, 20000 })
        EXPECT_NEAR(back.samples.getSample(0, i), std::tanh(0.98f * 0.5f * std::sin(0.02f * (4800 + i))), 2e-4f) << i;
}

TEST_F(PitchLabRenderTest, EdgeCases)
{
    struct Case
    {
        const char* name;
        EncodableMap arguments;
        bool written;
        int frames;
    };
    // Replaces the default source with a file that does not exist; the duration is valid, so the
    // source is the one reason to fail.
    auto unreadable = numbers({ { "outputDurationMs", 100.0 } });
    unreadable[EncodableValue("sourcePath")] = EncodableValue(path("absent.wav"));
    // A trim from 0 to 0 selects the whole second, hence 48000 frames. A duration of zero is
    // raised to one frame, so the file is never empty.
    const Case cases[] = {
        { "trim end not above start: the whole file",
          numbers({ { "trimStartMs", 0.0 }, { "trimEndMs", 0.0 }, { "sourceTimelineDurationMs", 1000.0 },
                    { "outputDurationMs", 1000.0 } }),
          true, 48000 },
        { "zero output duration: one frame", numbers({ { "outputDurationMs", 0.0 } }), true, 1 },
        { "unreadable source", unreadable, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The output exists before each case, so the test sees both outcomes: a successful render
        // replaces the old file, and a failed one leaves it as it was.
        ASSERT_TRUE(output.replaceWithText("earlier"));
        const auto reply = render(c.arguments);
        if (! c.written)
        {
            EXPECT_EQ(reply, okText(""));
            EXPECT_EQ(output.loadFileAsString(), "earlier") << "the older file stays";
            continue;
        }
        EXPECT_EQ(reply, okText(output.getFullPathName().toStdString()));
        EXPECT_EQ(readWav(output).samples.getNumSamples(), c.frames);
    }
    // The two files are the tone and the output. A temporary file left by any of the cases would
    // raise the count.
    EXPECT_EQ(juce::File(juce::String(folder.path().string())).getNumberOfChildFiles(juce::File::findFiles), 2)
        << "no temporary file is left";
}

TEST_F(PitchLabRenderTest, ShiftedSegmentKeepsItsLengthAndAnUnshiftedOneMatchesTheSource)
{
    EncodableMap arguments = numbers({ { "trimStartMs", 0.0 }, { "trimEndMs", 1000.0 },
                                       { "sourceTimelineDurationMs", 1000.0 }, { "outputDurationMs", 1000.0 } });
    // The range runs from 600 back to 200 and is read as 200 to 600, exactly the stretch that the
    // two segments fill.
    arguments[EncodableValue("suppressedRanges")] = EncodableValue(EncodableList { EncodableValue(numbers(
        { { "startMs", 600.0 }, { "endMs", 200.0 } })) }); // end first: swapped
    // Both segments keep their place and length. The first is shifted by next to nothing, so it
    // can be compared with the source sample by sample; the second rises by 7 semitones, so its
    // samples have no simple expected value.
    arguments[EncodableValue("segments")] = EncodableValue(EncodableList {
        EncodableValue(numbers({ { "originalStartMs", 200.0 }, { "originalEndMs", 400.0 }, { "targetStartMs", 200.0 },
                                 { "targetEndMs", 400.0 }, { "semitones", 0.001 } })),
        EncodableValue(numbers({ { "originalStartMs", 400.0 }, { "originalEndMs", 600.0 }, { "targetStartMs", 400.0 },
                                 { "targetEndMs", 600.0 }, { "semitones", 7.0 } })) });
    ASSERT_EQ(render(arguments), okText(output.getFullPathName().toStdString()));
    const auto back = readWav(output);
    ASSERT_EQ(back.samples.getNumSamples(), 48000);
    // The near-zero shift is interpolation alone: the source, soft-clipped.
    EXPECT_NEAR(back.samples.getSample(0, 12000), std::tanh(0.98f * 0.5f * std::sin(0.02f * 12000)), 2e-4f);
    // Frames 20000 to 27999 are about 417 to 583 ms, well inside the second segment, so neither of
    // its edges can supply the sound.
    EXPECT_GT(back.samples.getMagnitude(0, 20000, 8000), 0.05f) << "the shifted note sounds";
}

// An edited note replaces the untouched audio over its range: where the two
// meet between two output samples, the sample there is the source once, not
// both renders of it added up (a click at every seam).
TEST_F(PitchLabRenderTest, ASegmentMeetsTheUntouchedAudioAroundItWithoutADoubledSample)
{
    EncodableMap arguments = numbers({ { "trimStartMs", 0.0 }, { "trimEndMs", 1000.0 },
                                       { "sourceTimelineDurationMs", 1000.0 }, { "outputDurationMs", 1000.0 } });
    // 200.51 ms and 400.51 ms lie between samples 9624 and 9625, 19224 and 19225.
    arguments[EncodableValue("suppressedRanges")] =
        EncodableValue(EncodableList { EncodableValue(numbers({ { "startMs", 200.51 }, { "endMs", 400.51 } })) });
    arguments[EncodableValue("segments")] = EncodableValue(EncodableList { EncodableValue(
        numbers({ { "originalStartMs", 200.51 }, { "originalEndMs", 400.51 }, { "targetStartMs", 200.51 },
                  { "targetEndMs", 400.51 }, { "semitones", 0.001 } })) });
    ASSERT_EQ(render(arguments), okText(output.getFullPathName().toStdString()));
    const auto back = readWav(output);
    ASSERT_EQ(back.samples.getNumSamples(), 48000);
    // Three frames on either side cover the end of one render and the start of the other. Near
    // frame 9624 the expected value is about -0.35, so a doubled or missing sample there would
    // miss by far more than the tolerance.
    for (const int seam : { 9624, 19224 })
        for (int i = seam - 3; i <= seam + 3; ++i)
            EXPECT_NEAR(back.samples.getSample(0, i), std::tanh(0.98f * 0.5f * std::sin(0.02f * static_cast<float>(i))), 2e-4f)
                << "frame " << i;
}

TEST(PitchLabArguments, RangesAndSegmentsNormalise)
{
    // The reversed range is turned round, the one of 1 ms is dropped and the one of 1.5 ms is
    // kept. The result stays in input order and is not sorted: 100 comes before 20.
    const auto ranges = normaliseSuppressedRanges({ { 500.0, 100.0 }, { 10.0, 11.0 }, { 20.0, 21.5 } });
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].startMs, 100.0);
    EXPECT_EQ(ranges[0].endMs, 500.0);
    EXPECT_EQ(ranges[1].startMs, 20.0);
    // The fields are original start and end, target start and end, then semitones. A segment of 1
    // ms is dropped whether its original or its target is that short. The two that remain have
    // their shifts limited to 48 either way: 60 becomes 48 and -50 becomes -48.
    const auto segments = normalisePitchLabSegments(
        { { 0, 100, 0, 100, 60.0 }, { 0, 1, 0, 100, 0.0 }, { 0, 100, 50, 51, 0.0 }, { 0, 100, 0, 100, -50.0 } });
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].semitones, 48.0);
    EXPECT_EQ(segments[1].semitones, -48.0);

    // Numeric text and integers are converted to double. A boolean, NaN, other text and a missing
    // key all read as 0, so a bad value cannot be told from a real zero.
    tramelo::embedding::EncodableMap map { { EncodableValue("a"), EncodableValue("12.5") },
                                          { EncodableValue("b"), EncodableValue(std::int64_t { 7 }) },
                                          { EncodableValue("c"), EncodableValue(true) },
                                          { EncodableValue("d"), EncodableValue(std::nan("")) },
                                          { EncodableValue("e"), EncodableValue("x") } };
    EXPECT_EQ(readPitchLabNumber(&map, "a"), 12.5);
    EXPECT_EQ(readPitchLabNumber(&map, "b"), 7.0);
    EXPECT_EQ(readPitchLabNumber(&map, "c"), 0.0);
    EXPECT_EQ(readPitchLabNumber(&map, "d"), 0.0);
    EXPECT_EQ(readPitchLabNumber(&map, "e"), 0.0);
    EXPECT_EQ(readPitchLabNumber(&map, "absent"), 0.0);
}

} // namespace
} // namespace tramelo_engine::testing
