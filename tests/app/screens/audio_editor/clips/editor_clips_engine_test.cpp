// Clip deletion and glue against the real engine plug-in on the virtual
// device, with clips from generated WAV files: a deleted clip leaves the
// engine, and its undo brings it back at its index under its own clip id; a
// glued clip holds the engine's render of the clips it replaces.
#include "app/models/audio_track.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

// Starts each test with five stereo one-second clips in a row on row 0: clip i comes from
// clip<i>.wav, stands at index i and plays from i to i + 1 seconds. The tests name clips by these
// indices and times, so a change to the layout changes what they check.
class EditorClipsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    // The cache variable is set before the base set-up, after which the editor state exists. The
    // rows are then read from the engine, because the clips added below need a row 0 to go on.
    void SetUp() override
    {
        // Restored clips start their overview decodes: into a cache of the test's own.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        for (int i = 0; i < 5; ++i)
        {
            const auto file = temporary.path() / ("clip" + std::to_string(i) + ".wav");
            // 44,100 frames at 44.1 kHz make one second. Each file has its own pitch, from about
            // 70 Hz for clip 0 to about 351 Hz for clip 4, so a wrong clip in a render shows up in
            // the samples.
            ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, 44'100, 44'100.0,
                                                              [i](int, int frame) {
                                                                  return 0.25f * std::sin(static_cast<float>(frame) * 0.01f * static_cast<float>(i + 1));
                                                              }));
            Access::AudioClipAdd add;
            add.file = file;
            add.rowIndex = 0;
            // Clip 2 starts at 2000 ms and ends at 3000 ms, just where clip 3 starts: neighbours
            // touch but do not overlap.
            add.startMs = i * 1000.0;
            add.startWaveform = false;
            ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
        }
        ASSERT_EQ(state->project().clips.size(), 5u);
    }

    // Takes a duration above zero as proof that the engine has the clip. It asks by engine id, so
    // a test has to note the id before it deletes the clip.
    bool engineHolds(std::int64_t engineClipId)
    {
        return finish(TrameloEngine::getTrackDuration(engineClipId)).value() > 0.0;
    }

    // Lists the persistent ids in list order, so one comparison after an undo checks that no clip
    // is lost, doubled or out of place. Engine ids would not do, as a restored clip may get
    // another one.
    std::vector<std::string> clipIds() const
    {
        std::vector<std::string> ids;
        for (const auto& clip : state->project().clips)
            ids.push_back(clip->clipId);
        return ids;
    }

    // The state is null when the set-up failed early. The wait comes before the base tear-down
    // because it asks the state, and it is an EXPECT so that a timeout still lets the base clean
    // up.
    void TearDown() override
    {
        // The waveform decodes still running are let finish; on a loaded
        // machine five of them can take a while.
        if (state != nullptr)
        {
            EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        }
        EditorOnTheEngineTest::TearDown();
    }

    // Members are destroyed in reverse order, so the folder outlives the environment setting that
    // points into it, and the clips' files stay in place through TearDown.
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorClipsOnTheEngineTest, DeletedClipsLeaveTheEngineAndComeBackOnUndo)
{
    const auto before = clipIds();
    for (const auto& clip : state->project().clips)
        ASSERT_TRUE(engineHolds(clip->engineClipId));

    // Noted before the deletion, since index 2 names another clip afterwards.
    const auto deletedId = state->project().clips[2]->engineClipId;
    // The repeated 2 counts once, and 7 and -1 lie outside the five clips, so one clip goes. The
    // singular step name and the count of four below show it.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 2, 2, 7, -1 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete audio clip");
    EXPECT_EQ(state->project().clips.size(), 4u);
    EXPECT_FALSE(engineHolds(deletedId));

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    // The engine id is read again from the restored clip, because the undo promises the same clip
    // id and not the same engine id.
    EXPECT_TRUE(engineHolds(state->project().clips[2]->engineClipId));

    const auto first = state->project().clips[1]->engineClipId;
    const auto second = state->project().clips[3]->engineClipId;
    // Two valid indices make one step under the plural name, so the single undo below has to bring
    // both clips back, each at its old index.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1, 3 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete clips");
    EXPECT_FALSE(engineHolds(first));
    EXPECT_FALSE(engineHolds(second));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_TRUE(engineHolds(state->project().clips[1]->engineClipId));
    EXPECT_TRUE(engineHolds(state->project().clips[3]->engineClipId));
}

TEST_F(EditorClipsOnTheEngineTest, AGluedClipHoldsTheMixOfTheClipsItReplaces)
{
    // Sources: sample f of clip file i is 0.25 sin(0.01 (i + 1) f) at 44.1 kHz.
    const auto source = [](int file, double seconds) {
        // Turns seconds into a source sample position, which may fall between two samples: the
        // render runs at 48 kHz, so its frames seldom meet a 44.1 kHz sample.
        return 0.25 * std::sin(seconds * 44'100.0 * 0.01 * (file + 1));
    };
    // The glue writes its render into the audio folder below this path.
    state->project().projectFolder = temporary.path() / "project";
    state->project().settings.crossfadeMode = "off";   // overlapping clips simply add up
    Access::AudioClipAdd add;
    add.file = temporary.path() / "clip2.wav";
    add.rowIndex = 0;
    // This sixth clip gets index 5. It overlaps clip 1 by half a second and plays the file of clip
    // 2, but as a clip of its own.
    add.startMs = 1500.0;
    add.startWaveform = false;
    ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    // Taken after the sixth clip joined, so the undo at the end has to give back six ids.
    const auto before = clipIds();

    // Clip 1 plays 1..2 s and clip 5 1.5..2.5 s; clip 2 (2..3 s), which is
    // not glued, plays inside that span too and must not be heard.
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 5, 1 })).succeeded());
    ASSERT_EQ(state->undoManager().lastAction()->description(), "Glue clips");
    // Six clips less the two glued ones plus the new one make five, with the new one last in the
    // list.
    ASSERT_EQ(state->project().clips.size(), 5u);
    const auto glued = state->project().clips.back();
    EXPECT_EQ(glued->file, state->project().projectFolder / "audio" / "glued_1700000000000000.wav");
    // The span runs from clip 1's start at 1 s to clip 5's end at 2.5 s, which is 1500 ms.
    EXPECT_EQ(glued->trimEndRequested, std::chrono::milliseconds(1500));
    EXPECT_TRUE(engineHolds(glued->engineClipId));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(glued->file.string())));
    ASSERT_NE(reader, nullptr);
    // The render has its own rate and depth, whatever the sources have: 1.5 s at 48 kHz are 72,000
    // frames. The file may be longer, so the length is only checked from below.
    EXPECT_EQ(reader->sampleRate, 48'000.0);
    EXPECT_EQ(reader->bitsPerSample, 24u);
    ASSERT_GE(reader->lengthInSamples, 72'000);
    juce::AudioBuffer<float> rendered(static_cast<int>(reader->numChannels), 72'000);
    ASSERT_TRUE(reader->read(&rendered, 0, 72'000, 0, true, true));
    double worst = 0.0;
    // Frame 47,999 falls at source position 47,999 / 48,000 × 44,100 = 44,099.08, just past the
    // last index 44,099. Frame 71,999 does the same for the clip that starts half a second in.
    for (int frame = 0; frame < 72'000; ++frame)
    {
        // The last output frame of each clip lies past its source's last
        // sample at 44.1 kHz, where the engine's interpolated read ends.
        if (frame == 47'999 || frame == 71'999)
            continue;
        const double t = frame / 48'000.0;
        // Time counts from the start of the span. Clip 1 sounds up to 1.0 s and clip 5 from 0.5 s,
        // so between the two the sources add up; at frame 24,000 the second one enters at its
        // first sample.
        const double expected = (t < 1.0 ? source(1, t) : 0.0) + (t >= 0.5 ? source(2, t - 0.5) : 0.0);
        for (int channel = 0; channel < rendered.getNumChannels(); ++channel)
            worst = std::max(worst, std::abs(rendered.getSample(channel, frame) - expected));
    }
    // The sources peak at 0.25, so a clip that is missing, shifted or wrongly let in goes far
    // beyond this bound.
    EXPECT_LT(worst, 1e-3);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    for (const auto& clip : state->project().clips)
        EXPECT_TRUE(engineHolds(clip->engineClipId));
}


// Each case's clips go on a row of their own; the mix with only them heard
// and the mix with only their glued clip heard must be the same samples.
TEST_F(EditorClipsOnTheEngineTest, AGluedClipPlaysWhatItsPartsPlayed)
{
    state->project().projectFolder = temporary.path() / "project";
    // What the engine plays of the given clips, as it holds them (no
    // snapshot of the editor's), rendered from the timeline's start.
    const auto renderHeard = [this](const std::filesystem::path& out, std::vector<std::int64_t> heard) {
        // A failed export or an unreadable file gives an empty buffer. ASSERT cannot be used in a
        // function that returns a value, so the caller checks the sample count.
        ExportMixRequest request;
        request.outPath = out.string();
        // Clips of earlier cases stay in the project, so each render names the engine ids it wants
        // to hear.
        request.audibleClipIds = std::move(heard);
        const auto written = finish(TrameloEngine::exportMix(request));
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(out.string())));
        juce::AudioBuffer<float> samples;
        if (! written.succeeded() || reader == nullptr)
            return samples;
        samples.setSize(2, static_cast<int>(reader->lengthInSamples));
        reader->read(&samples, 0, samples.getNumSamples(), 0, true, true);
        return samples;
    };
    // A mono 48 kHz source beside the stereo 44.1 kHz ones makes one glue bring together two rates
    // and two channel counts.
    const auto other = temporary.path() / "mono48.wav";
    ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(other.string()), 1, 48'000, 48'000.0, [](int, int frame) {
        return 0.3f * std::sin(static_cast<float>(frame) * 0.05f);
    }));
    // A clip to add: where it starts, what is changed on a default AudioTrack, and which
    // milliseconds of its source it plays. Without a trim none is passed on.
    struct Part
    {
        std::filesystem::path file;
        double startMs;
        std::function<void(AudioTrack&)> set;
        std::optional<std::pair<int, int>> trimMs;
    };
    struct Case
    {
        const char* name;
        std::vector<Part> parts;
    };
    const auto clip = [this](int i) { return temporary.path() / ("clip" + std::to_string(i) + ".wav"); };
    const auto plain = [](AudioTrack&) {};
    // In the first case clip 0 plays 500 to 1300 ms and clip 1 starts at 1000 ms, so they overlap
    // by 300 ms. In the second the trimmed clip ends at 1050 ms and the next starts at 2000 ms, so
    // the glue has to keep the silence between them.
    const std::vector<Case> cases {
        { "crossfaded overlap with gains and trims",
          { { clip(0), 500.0, [](AudioTrack& t) { t.gain = 1.2; }, std::pair { 100, 900 } },
            { clip(1), 1000.0, [](AudioTrack& t) { t.gain = 2.6; }, std::nullopt } } },
        { "reversed and pitched over a gap",
          { { clip(2), 250.0, [](AudioTrack& t) { t.isReversed = true; }, std::pair { 200, 1000 } },
            { clip(3), 2000.0, [](AudioTrack& t) { t.pitchSemitones = 3.0; }, std::nullopt } } },
        { "tempo-followed beside another rate and channel count",
          { { clip(4), 0.0, [](AudioTrack& t) {
                 t.sourceTempoBpm = 100.0;
                 t.stretchToProjectTempo = true;
                 t.tempoStretchPreservePitch = true;
             }, std::nullopt },
            { other, 600.0, plain, std::nullopt } } },
        { "normalised beside a stretch without pitch",
          { { clip(1), 300.0, [](AudioTrack& t) {
                 t.normalizeVolume = true;
                 t.normalizeGain = 1.5;
             }, std::nullopt },
            { clip(2), 1500.0, [](AudioTrack& t) {
                 t.sourceTempoBpm = 150.0;
                 t.stretchToProjectTempo = true;
             }, std::nullopt } } },
    };
    int render = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The new row is the last one, which is why its index is the row count less one. Clips of
        // earlier cases stand on other rows and cannot overlap these.
        ASSERT_TRUE(finish(Access::addRow(*state)).value());
        const auto row = static_cast<std::int64_t>(state->project().rows.size()) - 1;
        // The glue takes places in the clip list and the export takes engine ids, so both are
        // gathered as each clip joins the end of the list.
        std::vector<std::int64_t> indices;
        std::vector<std::int64_t> heard;
        for (const auto& part : c.parts)
        {
            Access::AudioClipAdd add;
            add.file = part.file;
            add.rowIndex = row;
            add.startMs = part.startMs;
            add.startWaveform = false;
            AudioTrack settings;
            part.set(settings);
            add.settings = settings;
            if (part.trimMs)
            {
                add.trimStart = std::chrono::milliseconds(part.trimMs->first);
                add.trimEnd = std::chrono::milliseconds(part.trimMs->second);
            }
            ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
            indices.push_back(static_cast<std::int64_t>(state->project().clips.size()) - 1);
            heard.push_back(state->project().clips.back()->engineClipId);
        }
        // Rendered before the glue, which takes the parts out of the engine.
        const auto parts = renderHeard(temporary.path() / ("before" + std::to_string(render) + ".wav"), heard);
        ASSERT_TRUE(finish(Access::handleGlueClips(*state, indices)).succeeded());
        const auto glued = state->project().clips.back();
        // A glue can end without an error and without a glued clip; the last clip would then be
        // one of the parts, compared with the mix of them all. The label rules that out.
        ASSERT_EQ(glued->label, "Glued Clip");
        const auto whole = renderHeard(temporary.path() / ("after" + std::to_string(render++) + ".wav"),
                                       { glued->engineClipId });
        ASSERT_GT(parts.getNumSamples(), 0);
        ASSERT_GT(whole.getNumSamples(), 0);
        const int spanEnd = static_cast<int>(std::llround((glued->offset * 1000.0 + static_cast<double>(glued->trimEndRequested.count())) * 48.0));
        const int frames = std::min({ parts.getNumSamples(), whole.getNumSamples(), spanEnd });
        ASSERT_GT(frames, 48'000);
        // Two silent renders would match perfectly, so the parts have to be audible for the
        // comparison to mean anything.
        ASSERT_GT(parts.getMagnitude(0, frames), 0.1) << "the parts are heard";
        double worst = 0.0;
        int worstFrame = 0;
        // Keeps the largest difference and its frame, so a failure reports one place to look at
        // and not thousands of samples.
        for (int channel = 0; channel < 2; ++channel)
            for (int frame = 0; frame < frames; ++frame)
                if (const double d = std::abs(parts.getSample(channel, frame) - whole.getSample(channel, frame)); d > worst)
                {
                    worst = d;
                    worstFrame = frame;
                }
        EXPECT_LT(worst, 1e-4) << "at frame " << worstFrame << " of " << frames;
    }
}


// The clock names a glue's render, and two glues can read it alike (or a
// clock set back can): the second takes the next free name, so the first
// glued clip, and the undo steps that bring it back, keep their audio.
TEST_F(EditorClipsOnTheEngineTest, ASecondGlueOnTheSameStampLeavesTheFirstRenderAlone)
{
    // A file that cannot be opened reads as an empty string, which the size check on the first
    // render catches; two missing files would otherwise compare equal.
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto audio = temporary.path() / "project" / "audio";
    state->project().projectFolder = temporary.path() / "project";
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 0, 1 })).succeeded());
    const auto first = state->project().clips.back();
    ASSERT_EQ(first->file, audio / "glued_1700000000000000.wav");
    // Read before the second glue, so the later comparison notices any byte that glue changes in
    // the first file.
    const auto firstRender = bytesOf(first->file);
    ASSERT_GT(firstRender.size(), 44u);

    // Clips 2, 3 and 4 are now at indices 0, 1 and 2.
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 0, 1, 2 })).succeeded());
    const auto second = state->project().clips.back();
    EXPECT_EQ(second->file, audio / "glued_1700000000000000_1.wav");
    // Compared inside EXPECT_TRUE, so a mismatch does not print whole audio files.
    EXPECT_TRUE(bytesOf(first->file) == firstRender) << "the first glued clip's audio was written over";
    EXPECT_TRUE(engineHolds(second->engineClipId));
}

// A glue renders its clips dry, whatever keeps their row from being heard:
// its own mute, another row's solo, or its group's mute. Otherwise the glued
// clip would hold silence in place of the clips it replaces.
TEST_F(EditorClipsOnTheEngineTest, AGluedClipHoldsItsClipsWhileTheirRowIsSilenced)
{
    state->project().projectFolder = temporary.path() / "project";
    // The second row is there to be soloed and to join the group. The history is then cleared, so
    // that undoing everything at the end of a case leaves this row in place.
    ASSERT_TRUE(finish(Access::addRow(*state)).value());
    state->undoManager().clear();
    struct Case
    {
        const char* name;
        // Held as a function, so that each row is silenced in its own case and not while the table
        // is built.
        std::function<async::Task<>()> silence;
    };
    const Case cases[] = {
        { "its row muted", [&] { return Access::setRowMutedFromUi(*state, 0, true); } },
        { "another row soloed", [&] { return Access::setRowSoloedFromUi(*state, 1, true); } },
        { "its group muted", [&]() -> async::Task<> {
             // This lambda is a coroutine and reaches its captures through the closure, which the
             // table keeps alive until the task has finished.
             co_await Access::createRowGroup(*state, { 0, 1 }, std::string("Band"));
             state->fields().selection.selectedRowIndex = 0;
             co_await state->rowCommands().toggleSelectedRowMuteFromShortcut();
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(finish(c.silence()).succeeded());
        ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 0, 1 })).succeeded());
        const auto glued = state->project().clips.back();
        ASSERT_EQ(glued->label, "Glued Clip");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        // Reads the file itself and not a mix of the project, so the silenced row has no say in
        // what is measured.
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(glued->file.string())));
        ASSERT_NE(reader, nullptr);
        juce::AudioBuffer<float> rendered(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        ASSERT_TRUE(reader->read(&rendered, 0, rendered.getNumSamples(), 0, true, true));
        // The sources peak at 0.25, so a dry render passes 0.2 with some room.
        EXPECT_GT(rendered.getMagnitude(0, rendered.getNumSamples()), 0.2f) << "the glued clip is silent";
        // Takes back the glue and whatever steps the silencing recorded, so the next case starts
        // from five clips on a row that is heard. The clear after it drops the redo steps this
        // leaves.
        while (state->undoManager().undoDepth() > 0)
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_EQ(state->project().clips.size(), 5u);
        state->undoManager().clear();
    }
}

} // namespace
} // namespace tramelo
