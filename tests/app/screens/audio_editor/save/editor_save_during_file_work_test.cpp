// A save while an operation still makes a clip's audio file, or brings back
// clips whose files nothing else names, against a fake engine on the real
// channel: the clean-up of the project's audio folder leaves those files to
// the operation.
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "embedding/installed_program.h"
#include "tests/app/screens/audio_editor/export/mix_render_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;
using SaveAccess = EditorSaveTestAccess;

// A real media tool whose import conversion can be stopped once its partial
// copy is written; the engine writes a render into a hidden sibling of its
// target and renames it there when it ends, as the real one does.
class EditorSaveDuringFileWorkTest : public testing::EditorClipsFixture
{
protected:
    void SetUp() override
    {
        EditorClipsFixture::SetUp();
        // The hook blocks whatever thread runs the conversion, while the test's own thread goes on
        // turning the loop and saving. The conversion therefore has to run off the loop's thread,
        // or the test would wait for itself.
        FFmpegKit::replaceToolForTesting([this](const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                                int descriptor) {
            const auto run = runChildProgram(installedProgramPath("ffmpeg"), arguments, static_cast<int>(timeout.count()),
                                             false, std::nullopt, descriptor);
            // Checked after the child program has ended, so the partial copy is already on disk
            // when the save comes. Runs of the tool whose last argument is another kind of path
            // pass through unheld.
            if (! arguments.empty() && arguments.back().ends_with(".partial") && stopConversion)
            {
                conversionStopped = true;
                // Returns at once if the release came first, so a resume that overtakes this line
                // is not lost.
                conversionReleased.wait(false);
            }
            MediaSession session;
            // A tool that did not start or ran out of time has no exit code of its own and counts
            // as failed with 1.
            session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
            return session;
        });
        makeEditor();
    }

    void TearDown() override
    {
        // Comes first because a test that ended at a failed assertion may have left the conversion
        // blocked, and nothing else would wake it.
        resumeConversion();
        // The replacement captures this fixture, so it must be gone before the fixture is.
        FFmpegKit::replaceToolForTesting({});
        EditorClipsFixture::TearDown();
    }

    // A fresh ready editor on two rows, with two clips on files of the
    // project's audio folder, over an empty project folder.
    void makeEditor()
    {
        // The table test calls this again for each case, so the old editor goes before the
        // replies, the stopped render and the folder it was using.
        state.reset();
        held.clear();
        heldResults.clear();
        stoppedRender = nullptr;
        stopRender = false;
        fs::remove_all(folder());
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(1.0));
        // The reply counts the clips that left the engine: 1 lets a deletion go on, and the
        // failing glue below queues a 0 to stop it.
        answers["unloadClips"] = success(EncodableValue(1));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        answers["renameRow"] = success(EncodableValue(true));
        answers["addRow"] = success(reply::wireInteger(3));
        engineChannel().setMethodCallHandler([this](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result) {
            calls.push_back({ call.method(), call.arguments() });
            // Renders are taken out before the held methods are looked at, so they are stopped by
            // stopRender and not by naming exportMix in held.
            if (call.method() == "exportMix")
                return render(call, std::move(result));
            if (held.count(call.method()) != 0)
                return heldResults.push_back(std::move(result));
            result->reply(answerFor(call.method()));
        });
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testing::testRow(1), testing::testRow(2) }, false, true))
                        .succeeded());
        state->project().projectFolder = folder();
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        // A version snapshot that names a clip's file keeps it through the clean-up by itself,
        // which would hide whether the operation protects it.
        state->saveHooks().versionHistoryEnabled = [] { return false; };
        auto& startup = state->fields().startup;
        startup.loadedOnce = true;
        // An explicit save is refused while the session is not ready, and then no clean-up would
        // run at all.
        startup.editorSessionReady = true;
        fs::create_directories(audio());
        testing::writeWav(audio() / "a.wav", 4096);
        testing::writeWav(audio() / "b.wav", 4096);
        addClip(0, 0, std::chrono::milliseconds(0), std::chrono::milliseconds(1000), audio() / "a.wav");
        addClip(0, 1000, std::chrono::milliseconds(0), std::chrono::milliseconds(1000), audio() / "b.wav");
    }

    void render(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result)
    {
        const fs::path out = reply::textOrEmpty(reply::entry(reply::stringKeyedMap(call.arguments()), "outPath"));
        // For an outPath of audio/Take.wav this gives audio/.Take.wav.0123456789ab.part, in the
        // same folder, so the clean-up meets it there while the render is stopped.
        const auto part = out.parent_path() / ("." + out.filename().string() + ".0123456789ab.part");
        testing::writeWav(part, 4096);
        // The result is moved into a shared pointer because std::function needs a callable it can
        // copy, and a unique_ptr capture would prevent that.
        auto finishRender = [out, part, shared = std::shared_ptr<embedding::MethodResult>(std::move(result))] {
            std::error_code error;
            fs::rename(part, out, error);
            // If the save had removed the part, the rename fails and the engine answers with an
            // empty path instead of the target, so the loss reaches the operation.
            shared->reply(MethodReply::makeSuccess(EncodableValue(error ? std::string() : out.string())));
        };
        if (stopRender)
            stoppedRender = std::move(finishRender);
        else
            finishRender();
    }

    void resumeConversion()
    {
        // The store has to come before the notify: a waiter that wakes and still reads false goes
        // back to sleep.
        conversionReleased = true;
        conversionReleased.notify_all();
    }

    void saveWhileStopped()
    {
        // Without propagateFailure a failed save only prints its error, and the check on the
        // outcome below would pass for a save that cleaned nothing up.
        const auto saving = SaveAccess::saveProject(*state, { .propagateFailure = true });
        // Nothing held is released here, so a save that waited for the operation to end would fail
        // at this line.
        ASSERT_TRUE(turnLoopUntil([&] { return saving.isDone(); }));
        ASSERT_TRUE(saving.outcome().succeeded()) << async::describeError(saving.outcome().error());
    }

    fs::path folder() const { return temporary.path() / "Song"; }
    fs::path audio() const { return folder() / "audio"; }

    testing::TemporaryFolder temporary;
    bool stopRender = false;
    std::function<void()> stoppedRender;
    // These three flags are atomic because the thread running the media tool and the test's thread
    // both use them.
    std::atomic<bool> stopConversion { false };
    std::atomic<bool> conversionStopped { false };
    std::atomic<bool> conversionReleased { false };
};

// The file is made (the import's conversion, the engine's render), then its
// clip loads: a save at either point must leave the file its clip will name.
TEST_F(EditorSaveDuringFileWorkTest, AFileInTheMakingOutlastsASaveAndBecomesItsClipsFile)
{
    enum class Operation { import, glue, capture };
    enum class Stop { whileWritten, whileItsClipLoads };
    const struct
    {
        const char* name;
        Operation operation;
        Stop stop;
        const char* label;
    } cases[] = {
        { "import converting", Operation::import, Stop::whileWritten, "Kick" },
        { "import loading", Operation::import, Stop::whileItsClipLoads, "Kick" },
        { "glue rendering", Operation::glue, Stop::whileWritten, "Glued Clip" },
        { "glue loading", Operation::glue, Stop::whileItsClipLoads, "Glued Clip" },
        { "capture rendering", Operation::capture, Stop::whileWritten, "Mix Capture" },
        { "capture loading", Operation::capture, Stop::whileItsClipLoads, "Mix Capture" },
    };
    // Lies outside the project folder, so the import has to make a copy, and makeEditor's emptying
    // of that folder between cases leaves the source in place.
    const auto kick = temporary.path() / "incoming" / "Kick.wav";
    fs::create_directories(kick.parent_path());
    testing::writeWav(kick, 8192);
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        makeEditor();
        conversionStopped = false;
        conversionReleased = false;
        // At most one stop is armed per case. "glue rendering" sets only stopRender; "import
        // loading" sets neither flag and holds loadClipDetailed instead.
        stopConversion = each.operation == Operation::import && each.stop == Stop::whileWritten;
        stopRender = each.operation != Operation::import && each.stop == Stop::whileWritten;
        // Set after makeEditor, which clears held.
        if (each.stop == Stop::whileItsClipLoads)
            held = { "loadClipDetailed" };

        async::Task<> running;
        switch (each.operation)
        {
            case Operation::import:
            {
                EditorAudioImport::InsertOptions options;
                options.row = 1;
                // The coroutine takes everything as parameters, which live in its frame. Captures
                // would belong to the temporary lambda, gone after this statement, and options
                // ends with its block while the import still runs.
                running = [](EditorAudioImport& import, fs::path file, EditorAudioImport::InsertOptions o) -> async::Task<> {
                    EXPECT_TRUE(co_await import.insertAudioFileAtTimeline(file, o));
                }(state->clips().audioImport(), kick, options);
                break;
            }
            case Operation::glue:
                running = Access::handleGlueClips(*state, { 0, 1 });
                break;
            case Operation::capture:
                running = state->objects().captureMix->handleCaptureMixToTimeline();
                break;
        }
        // Waits for whichever stop this case armed; saving earlier could miss the moment when the
        // file exists but no clip names it yet.
        ASSERT_TRUE(turnLoopUntil([&] { return conversionStopped.load() || stoppedRender != nullptr || ! heldResults.empty(); }));

        saveWhileStopped();

        // Cleared before the parked replies are released, so that any further load is answered at
        // once instead of being parked with nobody to release it.
        held.clear();
        releaseHeld(success(EncodableValue(0)));
        if (stoppedRender != nullptr)
            std::exchange(stoppedRender, nullptr)();
        // Needed only by the stopped import; in the other cases no thread is waiting and it does
        // nothing.
        resumeConversion();
        ASSERT_TRUE(finish(running).succeeded());
        const auto& clips = state->project().clips;
        ASSERT_FALSE(clips.empty());
        // The new clip is the last in the list, so its label tells that the operation's own clip
        // joined and not one of the two made at the start.
        EXPECT_EQ(clips.back()->label, each.label);
        EXPECT_EQ(clips.back()->file.parent_path(), audio());
        // The decisive check: the clip could join under the right name and still point at a file
        // the save had deleted.
        EXPECT_TRUE(fs::is_regular_file(clips.back()->file));
    }
}

// A glue that fails part way brings back the clips it had already deleted.
// Its step was not recorded and no longer runs, so nothing else names their
// files while they load again.
TEST_F(EditorSaveDuringFileWorkTest, ASaveWhileAFailedGlueBringsItsClipsBackLeavesThemTheirFiles)
{
    const auto before = clipIds();
    // The first clip leaves the engine, the second stays: the step fails there.
    queuedAnswers["unloadClips"] = { success(EncodableValue(1)), success(EncodableValue(0)) };
    // The render is not stopped, so the glue runs on to its deletions by itself, and the load that
    // is parked is the first clip's return.
    held = { "loadClipDetailed" };
    const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
    ASSERT_TRUE(turnLoopUntil([&] { return ! heldResults.empty(); }));
    ASSERT_EQ(state->project().clips.size(), 1u) << "the first clip is being brought back";

    saveWhileStopped();

    held.clear();
    releaseHeld(success(EncodableValue(0)));
    // Bringing the clips back does not turn the glue into a success: its task still ends with the
    // failure.
    EXPECT_FALSE(finish(gluing).succeeded());
    // Compares the ids as a list, so the returned clip must also be back in its old place before
    // the second one.
    EXPECT_EQ(clipIds(), before);
    for (const auto& clip : state->project().clips)
        EXPECT_TRUE(fs::is_regular_file(clip->file)) << clip->file;
}

} // namespace
} // namespace tramelo
