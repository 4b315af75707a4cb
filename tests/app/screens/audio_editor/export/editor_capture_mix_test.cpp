// The capture of the mix into a new row against a fake engine on the real
// channel: what the engine is asked to render and where, when nothing is
// asked, what counts as a render, and what the new row and clip hold.
#include "app/screens/audio_editor/clip_timing.h"
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/export/mix_render_fixture.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/support/debug_capture.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/juce_mutation_result.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <sstream>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

// Drives the mix capture against a fake engine whose replies each test scripts. Standing replies
// sit in `answers`, one-off replies in `queuedAnswers`, and a held render or reply stays pending
// until the test calls it. `makeEditor` builds the starting state of two rows, two clips and no
// project folder, and the table tests call it again for each case so that nothing carries over. A
// test then presses the capture and reads the outcome from the recorded engine calls, the
// project's rows and clips, the notices and the files left in the audio folder.
class EditorCaptureMixTest : public testing::MixRenderFixture
{
protected:
    void SetUp() override
    {
        testing::FakeEngineTest::SetUp();
        makeEditor();
    }

    // A fresh editor on two rows with a clip on each, over an empty project
    // folder, with the engine's earlier calls and queued answers forgotten.
    void makeEditor()
    {
        // The old editor goes before the records are cleared, so any call its destruction makes is
        // forgotten too and cannot be counted as the new editor's.
        state.reset();
        calls.clear();
        queuedAnswers.clear();
        // Takes the renders and planted files of the case before with it. The folder is not made
        // again here, so a test that needs something inside it creates the directories itself.
        fs::remove_all(folder.path() / "Song");
        answerBlank = false;
        holdRenders = false;
        heldRenders.clear();
        auto services = testing::editorServiceDoubles();
        // The clock stands still because its number ends up in the render's file name: `target()`
        // can then be known beforehand, and a name clash can be staged by planting that one file.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this]() -> EditorNoticeHost* { return &notices; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // Zero is the engine accepting the clip; the refused case queues `missingMedia` in its
        // place.
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(4.0));
        answers["renameRow"] = success(EncodableValue(true));
        // The new row's id follows the ids 1 and 2 of the rows applied below, so a row with id 3
        // can only have come from this reply.
        answers["addRow"] = success(reply::wireInteger(3));
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::applyRowsToEditorState(
                               *state, { testing::testRow(1), testing::testRow(2) }, false, true))
                        .succeeded());
        state->project().projectFolder = folder.path() / "Song";
        // The captured clip must record this as its source tempo, and the first test later moves
        // the project away from it.
        state->project().tempo = 96.0;
        addClip(0, 0);
        addClip(1, 500);
        // The default render is far longer than a WAV header, so a capture succeeds unless a case
        // replaces this.
        answerRendersWith(4096);
        // Cleared last, so that tests can compare the whole list of notices and not just look for
        // one.
        notices.texts.clear();
    }

    // Looked up on every use because `makeEditor` replaces the editor; a reference kept across
    // that call would dangle.
    EditorCaptureMix& capture() { return *state->objects().captureMix; }
    fs::path audioFolder() const { return folder.path() / "Song" / "audio"; }
    fs::path target() const { return audioFolder() / "capture_mix_1700000000000000.wav"; }

    // With the error code a missing folder gives an empty list instead of an exception, which the
    // failing captures rely on. Directory order is unspecified, so comparing the result with a
    // list is sound for no more than one file.
    std::vector<std::string> audioFiles() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(audioFolder(), error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    testing::TemporaryFolder folder;
    // Belongs to the fixture and not to the editor, so its texts can still be read after a test
    // has destroyed the editor.
    testing::RecordingNoticeHost notices;
};

TEST_F(EditorCaptureMixTest, TwoQuickPressesRenderTheWholeMixOnceOntoANewLastRow)
{
    // Keeps the first render pending, so the second press falls while the first capture is still
    // running.
    holdRenders = true;
    auto first = capture().handleCaptureMixToTimeline();
    auto second = capture().handleCaptureMixToTimeline();
    EXPECT_TRUE(second.isDone()) << "the second press starts nothing";
    ASSERT_TRUE(runUntil([&] { return heldRenders.size() == 1; }));
    EXPECT_TRUE(capture().isRunning());
    // Delivers the engine's answer; until then the first capture cannot finish.
    heldRenders.front()();
    ASSERT_TRUE(finish(first).succeeded());
    EXPECT_FALSE(capture().isRunning());

    const auto renders = callsOf("exportMix");
    ASSERT_EQ(renders.size(), 1u);
    const auto arguments = reply::stringKeyedMap(renders[0].arguments);
    EXPECT_EQ(reply::textOrEmpty(reply::entry(arguments, "outPath")), target().string());
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "sampleRate"), 0), 48000);
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "wavBitDepth"), 0), 24);
    EXPECT_EQ(reply::entry(arguments, "wavDithering"), EncodableValue(false));
    EXPECT_EQ(reply::entry(arguments, "dryClipRender"), EncodableValue(false));
    EXPECT_EQ(reply::entry(arguments, "bypassMasterProcessing"), EncodableValue(false));
    EXPECT_EQ(reply::entry(arguments, "timelineStartSeconds"), EncodableValue(0.0));
    // The key is left out altogether, not sent as an empty list: the request names no subset of
    // clips.
    EXPECT_EQ(arguments.count(EncodableValue("audibleClipIds")), 0u);
    // The snapshot travels as JSON text inside the arguments, so it is parsed before its clips are
    // counted.
    const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(arguments, "clipSnapshotJson")));
    ASSERT_EQ(snapshot.size(), 2u) << "every clip of the project";
    EXPECT_EQ(snapshot[0]["alive"], true);
    EXPECT_EQ(snapshot[1]["alive"], true);

    const auto& rows = state->project().rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.back().rowId, 3);
    EXPECT_EQ(rows.back().name, "Mix Capture");
    // The name has to reach the engine as well as the editor's own row.
    EXPECT_EQ(reply::textOrEmpty(argumentOf(callsOf("renameRow").back(), "name")), "Mix Capture");
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 2);
    ASSERT_EQ(state->project().clips.size(), 3u);
    const auto captured = state->project().clips.back();
    EXPECT_EQ(captured->file, target());
    EXPECT_EQ(captured->rowIndex, 2);
    EXPECT_EQ(captured->offset, 0.0);
    EXPECT_EQ(captured->label, "Mix Capture");
    EXPECT_EQ(captured->gain, 2.0);
    // The tempo is recorded but stretching is off. A stretch from 96 to 140 BPM would shorten 4 s
    // to about 2.7 s (4 × 96 / 140), and the mix would no longer line up with what was heard.
    EXPECT_EQ(captured->sourceTempoBpm, 96.0);
    EXPECT_FALSE(captured->stretchToProjectTempo);
    EXPECT_FALSE(captured->tempoStretchPreservePitch);
    // The exact list also shows that the ignored second press told the user nothing.
    EXPECT_EQ(notices.texts, (std::vector<std::string> { "Capturing mix...", "Captured mix to a new audio track." }));

    // A later tempo change leaves the captured mix as long as it was.
    const auto before = clipTimelineDurationSec(*captured, state->clips().clipTempoContext());
    state->project().tempo = 140.0;
    EXPECT_EQ(clipTimelineDurationSec(*captured, state->clips().clipTempoContext()), before);
}

// The render outlasts the editor: its late answer ends the capture without
// touching anything of the editor that has gone, and the file it wrote,
// which no clip will ever name, does not stay in the project.
TEST_F(EditorCaptureMixTest, AnEditorGoneDuringTheRenderEndsTheCapture)
{
    holdRenders = true;
    auto capturing = capture().handleCaptureMixToTimeline();
    // The editor may go only once the render has reached the engine; sooner, the capture would end
    // before the step under test.
    ASSERT_TRUE(runUntil([&] { return heldRenders.size() == 1; }));
    state.reset();
    // Lets the work queued by the editor's end run first, so the answer below really arrives late.
    ASSERT_TRUE(settle());
    heldRenders.front()();
    ASSERT_TRUE(settle());
    ASSERT_TRUE(capturing.isDone());
    EXPECT_TRUE(capturing.outcome().wasCancelled()) << "nothing runs on past the render";
    EXPECT_EQ(audioFiles(), std::vector<std::string> {});
}

// Each case spoils a fresh editor in one way and expects no render, no new row and no running flag
// left behind. The press still completes without an error, and only the project without clips
// gives the user a notice; the other three refusals are silent.
TEST_F(EditorCaptureMixTest, NothingIsRenderedWhileACaptureMayNotRun)
{
    struct Case
    {
        const char* what;
        std::function<void(AudioEditorScreenState2&)> arrange;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        { "an audio recording runs", [](auto& s) { s.fields().recording.isRecordingAudio = true; }, {} },
        { "a MIDI recording runs", [](auto& s) { s.fields().midiRecording.isRecordingMidi = true; }, {} },
        { "the project may not be changed", [](auto& s) { s.setCanMutateProject(false); }, {} },
        { "the project has no clips", [](auto& s) { s.project().clips.clear(); }, { "Nothing to capture yet." } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        c.arrange(*state);
        ASSERT_TRUE(finish(capture().handleCaptureMixToTimeline()).succeeded());
        EXPECT_TRUE(callsOf("exportMix").empty());
        EXPECT_TRUE(callsOf("addRow").empty());
        EXPECT_EQ(notices.texts, c.notices);
        EXPECT_FALSE(capture().isRunning());
    }
}

// The engine's answer and the file decide; whatever no clip names is removed.
TEST_F(EditorCaptureMixTest, OnlyARenderLongerThanAWavHeaderBecomesAClip)
{
    // The engine's result travels as a plain integer, hence the cast.
    const auto refused = success(EncodableValue(static_cast<int>(JuceMutationResult::missingMedia)));
    struct Case
    {
        const char* what;
        // No value means the engine writes no file at all.
        std::optional<std::size_t> bytes;
        bool blankAnswer;
        std::function<void()> arrange;
        bool captured;
        // Last and defaulted, so the cases without the longer header can leave it out.
        std::uint32_t junkBytes = 0;
    };
    // Size alone does not decide: 45 bytes pass while 104 fail. A bare header takes 44 bytes. A
    // junk chunk of 52 bytes adds those and its own 8-byte chunk header, so 44 + 8 + 52 = 104
    // leaves no room for audio, and 112 leaves 8 bytes of it. The last two cases write a good file
    // and fail afterwards, at the row or at the clip.
    const Case cases[] = {
        { "a blank answer: the chosen path", 4096, true, {}, true },
        { "45 bytes", 45, false, {}, true },
        { "44 bytes: a bare header", 44, false, {}, false },
        { "the engine's longer header and no frame", 104, false, {}, false, 52 },
        { "the engine's longer header and one frame", 112, false, {}, true, 52 },
        { "nothing written", std::nullopt, true, {}, false },
        { "no row could be added", 4096, false,
          [this] { queuedAnswers["addRow"].push_back(success(reply::wireInteger(-1))); }, false },
        { "the engine refused the clip", 4096, false,
          [this, refused] { queuedAnswers["loadClipDetailed"].push_back(refused); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        // These follow `makeEditor`, which puts back the blank-answer flag, the 4096-byte render
        // and an empty queue. It does not touch `renderJunkBytes`, so every case sets that, zero
        // included.
        answerBlank = c.blankAnswer;
        renderJunkBytes = c.junkBytes;
        answerRendersWith(c.bytes);
        // Most cases arrange nothing, and calling an empty `std::function` throws.
        if (c.arrange)
            c.arrange();
        ASSERT_TRUE(finish(capture().handleCaptureMixToTimeline()).succeeded());
        EXPECT_FALSE(capture().isRunning());
        // A failed capture is not tried again by itself.
        ASSERT_EQ(callsOf("exportMix").size(), 1u);
        if (c.captured)
        {
            EXPECT_EQ(notices.texts.back(), "Captured mix to a new audio track.");
            ASSERT_EQ(state->project().clips.size(), 3u);
            EXPECT_EQ(state->project().clips.back()->file, target());
            EXPECT_EQ(audioFiles(), (std::vector<std::string> { target().filename().string() }));
        }
        else
        {
            EXPECT_EQ(notices.texts.back(), "Could not capture the mix.");
            EXPECT_EQ(state->project().clips.size(), 2u);
            // Where the row or the clip was refused, the 4096 bytes had already been written, so
            // an empty folder shows that the capture removed them.
            EXPECT_TRUE(audioFiles().empty()) << "no render is left that no clip names";
        }
    }
}

// The captured clip deleted while the capture still waits on the engine
// after the clip joined: the deletion's undo plays it, so its render stays.
TEST_F(EditorCaptureMixTest, ACapturedClipDeletedBeforeTheCaptureEndsKeepsItsRender)
{
    // The deletion below asks the engine to unload the clip and needs a reply.
    answers["unloadClips"] = success(EncodableValue(1));
    // The first call once the captured clip is in the project waits.
    bool held = false;
    // Three clips means the two of the set-up and the captured one. The flag limits the hold to a
    // single reply: the deletion's own calls must be answered, and the undo brings the count back
    // to three, where a second hold would leave it waiting for good.
    holdAnswer = [&](const std::string&) {
        if (held || state->project().clips.size() != 3)
            return false;
        held = true;
        return true;
    };
    auto capturing = capture().handleCaptureMixToTimeline();
    ASSERT_TRUE(runUntil([&] { return heldAnswers.size() == 1; }));
    ASSERT_EQ(state->project().clips.back()->file, target());

    const auto deleted = finish(state->clips().handleDeleteClip(2));
    ASSERT_TRUE(deleted.succeeded()) << async::describeError(deleted.error());
    ASSERT_EQ(state->project().clips.size(), 2u);
    // The capture resumes with its clip gone from the project, the moment at which its file might
    // look like one that nobody names.
    heldAnswers.front()();
    ASSERT_TRUE(finish(capturing).succeeded());
    EXPECT_TRUE(fs::exists(target())) << "the deletion's undo names it";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), 3u);
    EXPECT_EQ(state->project().clips.back()->file, target());
}

// The clock names the render, and it can give one name twice or be set back
// onto the stamp of a file that is there: the render takes the next free
// name, and neither it nor a failed render's removal touches what the name
// already meant.
TEST_F(EditorCaptureMixTest, ARenderTakesTheNextNameThatNothingOfTheProjectMeans)
{
    const auto second = audioFolder() / "capture_mix_1700000000000000_1.wav";
    const auto third = audioFolder() / "capture_mix_1700000000000000_2.wav";
    // Makes the audio folder too, as `makeEditor` removed it. The stream is a temporary that
    // closes at the end of the statement, so the text is on disk before the capture starts.
    const auto earlierTake = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "an earlier take";
    };
    struct Case
    {
        const char* what;
        std::function<void(ProjectAudioFileHolds::Hold&)> arrange;
        std::vector<fs::path> keptFiles;   // written by arrange, unchanged after
        bool renders;
        fs::path captured;
    };
    // A name is taken if a file has it, if a clip names it though the file is missing, if a track
    // kept aside names it, or if another render holds it. With the first name taken the render
    // gets `_1`; with both taken it gets `_2`.
    const Case cases[] = {
        { "a file there (an undo step's clip)", [&](auto&) { earlierTake(target()); }, { target() }, true, second },
        { "a file there, and the render fails", [&](auto&) { earlierTake(target()); }, { target() }, false, {} },
        { "the first two names' files there", [&](auto&) { earlierTake(target()); earlierTake(second); },
          { target(), second }, true, third },
        { "a clip whose file is missing", [&](auto&) { addClip(1, 0, {}, std::chrono::milliseconds(1000), target()); }, {},
          true, second },
        { "a clip kept aside, in other case",
          [&](auto&) {
              // Only the letter case differs from the clock's name, and it still counts as taken:
              // on a file system that ignores case the two would be one file.
              preserveRejectedProjectTrack(state->project(),
                                           Json { { "clipId", "k" }, { "fileName", "CAPTURE_MIX_1700000000000000.WAV" } }, 2,
                                           JuceMutationResult::missingMedia);
          },
          {}, true, second },
        { "another render under way", [&](auto& hold) { hold.add(target()); }, {}, true, second },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        answerRendersWith(c.renders ? std::optional<std::size_t>(4096) : std::nullopt);
        // Comes from this case's editor and lives to the end of the loop body, so a name added to
        // it stays held for the whole capture.
        auto hold = state->objects().projectAudioFileHolds->hold();
        c.arrange(hold);
        // Counted after the arrangement, since one case adds a clip of its own.
        const auto clipsBefore = state->project().clips.size();
        ASSERT_TRUE(finish(capture().handleCaptureMixToTimeline()).succeeded());
        for (const auto& kept : c.keptFiles)
        {
            std::ifstream in(kept, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            EXPECT_TRUE(bytes.str() == "an earlier take") << kept.filename() << " was written over or removed";
        }
        if (! c.renders)
        {
            EXPECT_EQ(notices.texts.back(), "Could not capture the mix.");
            EXPECT_EQ(state->project().clips.size(), clipsBefore);
            continue;
        }
        const auto renders = callsOf("exportMix");
        ASSERT_EQ(renders.size(), 1u);
        // The free name is settled before the render, so the engine itself is asked to write
        // there.
        EXPECT_EQ(reply::textOrEmpty(argumentOf(renders[0], "outPath")), c.captured.string());
        ASSERT_EQ(state->project().clips.size(), clipsBefore + 1);
        EXPECT_EQ(state->project().clips.back()->file, c.captured);
        EXPECT_EQ(notices.texts.back(), "Captured mix to a new audio track.");
    }
}

// When no folder or free name can be made for the capture, the user who saw
// "Capturing mix..." is told it ended, and the deck is free for the next press.
TEST_F(EditorCaptureMixTest, ACaptureWhoseFileCannotBeMadeOrNamedSaysSoAndTheNextPressRunsAgain)
{
    const auto song = folder.path() / "Song";
    const auto versions = song / ".tramelo_versions" / "snapshots";
    testing::FaultInjectingFileSystem fileSystem;
    // The replacement is process-wide, so the capture's own file work goes through it.
    FileSystem::setCurrent(&fileSystem);
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    // The two faults strike at different steps, making the folder and choosing the name, and must
    // look the same to the user.
    const Case cases[] = {
        { "the audio folder cannot be made: the project folder is a file",
          [&] { std::ofstream(song) << "not a folder"; }, [&] { fs::remove(song); } },
        { "the project's versions, which the new name keeps clear of, cannot be read",
          [&] {
              // The folder has to exist for its listing to be reached; the hook then fails that
              // one operation on that one path and lets all others through.
              fs::create_directories(versions);
              fileSystem.before = [versions](const std::string& operation, const fs::path& path) {
                  if (operation == "list" && path == versions)
                      throw FileSystemError("Could not list: Input/output error", path, EIO);
              };
          },
          [&] { fileSystem.before = nullptr; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        makeEditor();
        const testing::DebugCapture logged;
        // Must follow `makeEditor`: that call leaves no project folder, which is what lets the
        // first case put a plain file in its place.
        c.arrange();
        ASSERT_TRUE(finish(capture().handleCaptureMixToTimeline()).succeeded()) << "nothing escapes into the deck's button";
        EXPECT_FALSE(capture().isRunning());
        EXPECT_TRUE(callsOf("exportMix").empty());
        EXPECT_EQ(notices.texts, (std::vector<std::string> { "Capturing mix...", "Could not capture the mix." }));
        const auto lines = logged.lines();
        // `rfind` from position 0 matches only at the start of a line, so this is a prefix test.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("Capture mix failed: ", 0) == 0;
        })) << ::testing::PrintToString(lines);

        // The same editor is pressed again with the fault gone, which would start nothing if the
        // failed capture had left itself marked as running.
        c.undo();
        ASSERT_TRUE(finish(capture().handleCaptureMixToTimeline()).succeeded());
        // The calls were not cleared between the presses, so one render in all means that the
        // failed press sent none.
        EXPECT_EQ(callsOf("exportMix").size(), 1u);
        EXPECT_EQ(notices.texts.back(), "Captured mix to a new audio track.");
    }
    FileSystem::setCurrent(nullptr);
}

// An editor closed while the capture's file is being named is told nothing
// of a naming that then fails: the capture ends cancelled, without a notice.
TEST_F(EditorCaptureMixTest, ANamingThatFailsAfterTheEditorWentEndsTheCaptureUntold)
{
    const auto versions = folder.path() / "Song" / ".tramelo_versions" / "snapshots";
    // Guards `naming` and `released`, which the test's thread and the thread listing the folder
    // share.
    std::mutex gate;
    std::condition_variable opened;
    bool naming = false, released = false;
    // Counts the threads inside the hook, so `release` knows when none of them uses this test's
    // locals any more.
    std::atomic<int> inHook = 0;
    // The inner scope frees the lock before the wait: a thread in the hook needs the gate to wake
    // and leave, so spinning with it held would never end. Calling this twice does no harm, as the
    // second call finds the hook empty.
    const auto release = [&] {
        {
            const std::lock_guard lock(gate);
            released = true;
        }
        opened.notify_all();
        while (inHook.load() > 0)
            std::this_thread::yield();
    };
    testing::FaultInjectingFileSystem fileSystem;
    FileSystem::setCurrent(&fileSystem);
    // Lets the worker go and waits for the jobs in flight, then puts the
    // real file layer back, on every way out.
    const struct Restore
    {
        std::function<void()> release, awaitJobs;
        ~Restore()
        {
            release();
            awaitJobs();
            FileSystem::setCurrent(nullptr);
        }
    } restore { release, [this] { settle(); } };
    makeEditor();
    // After `makeEditor`, which would have removed the folder again.
    fs::create_directories(versions);
    fileSystem.before = [&, versions](const std::string& operation, const fs::path& path) {
        if (operation != "list" || path != versions)
            return;
        ++inHook;
        // The hook leaves by throwing, so the count falls in a destructor. Declared before the
        // lock, it is destroyed after it, and the count reaches zero only once the gate is
        // released.
        const struct Leaving
        {
            std::atomic<int>& count;
            ~Leaving() { --count; }
        } leaving { inHook };
        std::unique_lock lock(gate);
        naming = true;
        // Bounded, so that a listing moved onto the message thread fails the
        // test instead of hanging it.
        if (! opened.wait_for(lock, std::chrono::seconds(30), [&] { return released; }))
            naming = false;
        throw FileSystemError("Could not list: Input/output error", path, EIO);
    };

    auto capturing = capture().handleCaptureMixToTimeline();
    // The worker gives up the gate while it waits for `released`, so this check can take it and
    // see `naming` set.
    ASSERT_TRUE(turnLoopUntil([&] {
        const std::lock_guard lock(gate);
        return naming;
    })) << "the capture never named its file";
    // The editor goes while the listing is parked; only then is the listing allowed to fail, so
    // the error comes back to a capture without an editor.
    state.reset();
    release();
    ASSERT_TRUE(runUntil([&] { return capturing.isDone(); }));
    EXPECT_TRUE(capturing.outcome().wasCancelled());
    // The opening notice was given while the editor was there; no failure notice follows it.
    EXPECT_EQ(notices.texts, (std::vector<std::string> { "Capturing mix..." }));
}

} // namespace
} // namespace tramelo
