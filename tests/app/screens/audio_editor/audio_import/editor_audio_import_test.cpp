// The entry of outside audio files, the picker run and the sample audition,
// against a fake engine on the real channel, with the real media tool on
// generated files: what each refusal shows and leaves behind.
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/audio_import/audio_import_copy.h"
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/l10n/l10n_context.h"
#include "embedding/file_system_error.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/project_audio_reference.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "app/helpers/media/juce_sample_preview_player.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/media/recording_preview_output.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using testing::testRow;

// The media tool replaced by a copy of what it reads (the sources are 48 kHz
// WAVs already); the runs holdRun picks (by source and number, from 1) wait
// until the test releases them.
class CopyingMediaTool
{
public:
    explicit CopyingMediaTool(std::function<bool(const fs::path& source, int run)> holdRun)
    {
        FFmpegKit::replaceToolForTesting(
            [this, holdRun = std::move(holdRun)](const std::vector<std::string>& arguments, std::chrono::milliseconds, int descriptor) {
                const auto source = fs::read_symlink("/proc/self/fd/" + std::to_string(descriptor));
                if (holdRun(source, ++runs))
                {
                    holding = true;
                    mayEnd.wait();
                }
                fs::copy_file(source, arguments.back(), fs::copy_options::overwrite_existing);
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    ended.insert(source);
                }
                MediaSession session;
                session.returnCode = 0;
                return session;
            });
    }

    ~CopyingMediaTool()
    {
        release();
        FFmpegKit::replaceToolForTesting({});
    }

    void release()
    {
        std::call_once(released, [this] { letEnd.set_value(); });
    }

    bool endedFor(const fs::path& source) const
    {
        const std::lock_guard<std::mutex> guard(lock);
        return ended.count(source) != 0;
    }

    std::atomic<int> runs { 0 };
    std::atomic<bool> holding { false };

private:
    std::promise<void> letEnd;
    std::shared_future<void> mayEnd = letEnd.get_future().share();
    std::once_flag released;
    mutable std::mutex lock;
    std::set<fs::path> ended;
};

class EditorAudioImportTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this]() -> EditorNoticeHost* { return &host; };
        services.captureException = [this](std::exception_ptr) { ++crashReports; };
        services.refreshAudioEditorView = [this] {
            if (state != nullptr)
                busyAtRebuilds.push_back(state->chrome().chromeFields().audioImportBusy);
        };
        services.probeSampleDuration = [probe = SampleDurationCache::toolProbe(), this](const fs::path& file) {
            ++probeRuns;
            return probe(file);
        };
        services.previewPlayer = previewPlayer;
        services.filePicker = picker;
        services.revealTimelineRow = [this](std::int64_t row) { revealedRows.push_back(row); };
        services.canMutateProject = [this] { return canChange; };
        services.l10nContext = [this] { return L10nContext { Locale::parse(language), nullptr }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(0.5));
        answers["unloadClips"] = success(EncodableValue(1));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false, true)).succeeded());
        state->project().projectFolder = temporary.path() / "project";
    }

    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    bool insert(const fs::path& file, std::optional<std::int64_t> row = 0, bool enforceExtension = true)
    {
        EditorAudioImport::InsertOptions options;
        options.row = row;
        options.enforceKnownAudioExtension = enforceExtension;
        const auto& outcome = finish(state->clips().audioImport().insertAudioFileAtTimeline(file, options));
        EXPECT_TRUE(outcome.succeeded());
        return outcome.succeeded() && outcome.value();
    }

    std::size_t audioFolderEntries() const
    {
        std::error_code error;
        const fs::directory_iterator entries(state->project().projectFolder / "audio", error);
        return error ? 0 : static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
    }

    // The picker waits for the end of a frame: frames are drawn until the condition holds.
    bool drawFramesUntil(const std::function<bool()>& condition)
    {
        for (int frame = 0; frame < 4; ++frame)
        {
            if (! settle())
                return false;
            if (condition())
                return true;
            frames.renderFrame();
        }
        return settle() && condition();
    }

    // A held conversion holds a worker, so the loop is turned (and the fake
    // clock moved to its next timer) without waiting for the jobs.
    bool turnUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (! condition() && std::chrono::steady_clock::now() < deadline)
        {
            scheduler.runPending();
            drainMessageLoop();
            if (! scheduler.hasPendingTurns())
            {
                if (const auto due = scheduler.nextTimerDue())
                    scheduler.advance(*due - scheduler.now());
                scheduler.waitForWork(std::chrono::milliseconds(1));
            }
        }
        return condition();
    }

    std::size_t loadCalls() const
    {
        const auto methods = methodsCalled();
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), "loadClipDetailed"));
    }

    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "incoming" };
    testing::RecordingNoticeHost host;
    std::shared_ptr<testing::ScriptedPreviewPlayer> player = std::make_shared<testing::ScriptedPreviewPlayer>();
    // The editor's player: the scripted one unless a fixture sets another before SetUp.
    std::shared_ptr<SamplePreviewPlayer> previewPlayer = player;
    std::shared_ptr<testing::ScriptedFilePicker> picker = std::make_shared<testing::ScriptedFilePicker>();
    std::unique_ptr<AudioEditorScreenState2> state;
    std::vector<bool> busyAtRebuilds;
    std::vector<std::int64_t> revealedRows;
    int crashReports = 0;
    int probeRuns = 0;
    bool canChange = true;
    std::string language = "en";
};

// Each refusal of the engine shows its own notice; the converted copy goes,
// the engine id returns, the progress layer comes and goes, and nothing is
// left to undo.
TEST_F(EditorAudioImportTest, EngineRefusalsShowTheirNoticeAndLeaveNoCopy)
{
    const auto kick = make.toneWav("Kick.wav", 0.3);
    const std::pair<int, const char*> cases[] = {
        { 1, "This clip could not be added because its data is invalid." },
        { 2, "The clip media is unavailable. Nothing was added." },
        { 3, "This device could not add another clip right now. The project was not changed." },
        { 4, "The clip could not be added safely. The project was not changed." },
    };
    for (const auto& [code, notice] : cases)
    {
        SCOPED_TRACE(code);
        answers["loadClipDetailed"] = success(EncodableValue(code));
        busyAtRebuilds.clear();
        const auto loadsBefore = loadCalls();
        EXPECT_FALSE(insert(kick));
        EXPECT_EQ(loadCalls(), loadsBefore + 1);
        EXPECT_EQ(host.currentText().toStdString(), notice);
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_EQ(audioFolderEntries(), 0u);
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
        EXPECT_TRUE(state->fields().clips.reservedEngineClipIds.empty());
        EXPECT_NE(std::find(busyAtRebuilds.begin(), busyAtRebuilds.end(), true), busyAtRebuilds.end());
        EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);
    }
    EXPECT_EQ(crashReports, 0);
}

// A source name whose escapes decode to separators or parent steps still
// gives one file directly in the audio folder, which the stored reference
// names again on reopening; the clip keeps the decoded name as its label.
TEST_F(EditorAudioImportTest, ACopyStaysDirectlyInTheAudioFolderWhateverItsSourceIsCalled)
{
    const auto tone = make.toneWav("tone.wav", 0.3);
    auto outside = (temporary.path() / "outside").string();
    for (std::size_t at = 0; (at = outside.find('/', at)) != std::string::npos;)
        outside.replace(at, 1, "%2F");
    const std::pair<std::string, std::string> cases[] = {
        { "..%2F..%2Fescape.wav", "../../escape" },
        { outside + ".wav", (temporary.path() / "outside").string() },
        { "AC%2FDC.wav", "AC/DC" },
        { "AC%5CDC.wav", "AC\\DC" },
    };
    const auto audio = state->project().projectFolder / "audio";
    const auto filesOutsideAudio = [&] {
        std::set<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(temporary.path()))
            if (entry.is_regular_file() && ! entry.path().lexically_relative(audio).empty()
                && *entry.path().lexically_relative(audio).begin() == "..")
                files.insert(entry.path());
        return files;
    };
    for (const auto& [name, label] : cases)
    {
        SCOPED_TRACE(name);
        const auto source = temporary.path() / "incoming" / name;
        fs::copy_file(tone, source);
        const auto before = filesOutsideAudio();
        const auto clips = state->project().clips.size();
        EXPECT_TRUE(insert(source));
        ASSERT_EQ(state->project().clips.size(), clips + 1);
        const auto& clip = state->project().clips.back();
        EXPECT_EQ(clip->label, label);
        EXPECT_EQ(clip->file.parent_path(), audio);
        EXPECT_TRUE(fs::is_regular_file(clip->file));
        EXPECT_EQ(resolveAudioFile(state->project().projectFolder, persistedAudioFileName(clip->file, state->project().projectFolder)),
                  clip->file);
        EXPECT_EQ(filesOutsideAudio(), before);
    }
}

// Two imports of files of one name under way at once: the second picks its
// name while the first one's copy is still being written (under a hidden
// temporary name), and still gets a name of its own.
TEST_F(EditorAudioImportTest, OverlappingImportsOfOneNameGetCopiesOfTheirOwn)
{
    fs::create_directories(temporary.path() / "incoming" / "a");
    fs::create_directories(temporary.path() / "incoming" / "b");
    const auto shortKick = make.toneWav("a/Kick.wav", 1.0, 48000);
    const auto longKick = make.toneWav("b/Kick.wav", 3.0, 48000);
    CopyingMediaTool tool([&shortKick](const fs::path& source, int) { return source == shortKick; });

    EditorAudioImport::InsertOptions options;
    options.row = 0;
    auto first = state->clips().audioImport().insertAudioFileAtTimeline(shortKick, options);
    ASSERT_TRUE(turnUntil([&tool] { return tool.holding.load(); }));
    options.row = 1;
    auto second = state->clips().audioImport().insertAudioFileAtTimeline(longKick, options);
    ASSERT_TRUE(turnUntil([&] { return tool.endedFor(longKick); })) << "the second import did not convert while the first did";
    tool.release();
    EXPECT_TRUE(finish(first).value());
    EXPECT_TRUE(finish(second).value());

    ASSERT_EQ(state->project().clips.size(), 2u);
    std::map<std::int64_t, fs::path> copies;
    for (const auto& clip : state->project().clips)
        copies[clip->rowId] = clip->file;
    EXPECT_NE(copies[1], copies[2]);
    // The copies are the sources' bytes: 1 s and 3 s of audio.
    const auto sizeOf = [](const fs::path& file) {
        std::error_code error;
        return fs::file_size(file, error);
    };
    EXPECT_EQ(sizeOf(copies[1]), sizeOf(shortKick));
    EXPECT_EQ(sizeOf(copies[2]), sizeOf(longKick));
}

// The progress layer stands for every import that asked for it: one that ends
// while another still copies leaves it up, the last one takes it down.
TEST_F(EditorAudioImportTest, TheProgressLayerStaysWhileAnyImportRuns)
{
    fs::create_directories(temporary.path() / "incoming");
    const auto held = make.toneWav("Held.wav", 1.0, 48000);
    const auto quick = make.toneWav("Quick.wav", 0.5, 48000);
    CopyingMediaTool tool([&held](const fs::path& source, int) { return source == held; });

    EditorAudioImport::InsertOptions options;
    options.row = 0;
    auto slow = state->clips().audioImport().insertAudioFileAtTimeline(held, options);
    ASSERT_TRUE(turnUntil([&tool] { return tool.holding.load(); }));
    options.row = 1;
    auto fast = state->clips().audioImport().insertAudioFileAtTimeline(quick, options);
    ASSERT_TRUE(turnUntil([&] { return fast.isDone(); }));
    EXPECT_TRUE(fast.outcome().value());
    EXPECT_FALSE(slow.isDone());
    EXPECT_TRUE(state->chrome().chromeFields().audioImportBusy) << "the held import still copies";

    tool.release();
    EXPECT_TRUE(finish(slow).value());
    EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);
    EXPECT_EQ(state->project().clips.size(), 2u);
}

// A drop names its row by place; the rows may change while the file's copy
// is made (an undo, a deletion): the clip goes to that row where it stands
// then, or, when the row went, nowhere.
TEST_F(EditorAudioImportTest, AClipGoesToItsRowWhateverTheRowsDidWhileItsCopyWasMade)
{
    const auto kick = make.toneWav("Kick.wav", 1.0, 48000);
    struct Case
    {
        const char* name;
        std::vector<TimelineRow> rowsMeanwhile;
        std::optional<std::int64_t> landsAt;
    };
    for (const auto& [name, rowsMeanwhile, landsAt] : { Case { "a row added above it", { testRow(3), testRow(1), testRow(2) }, 2 },
                                                        Case { "it deleted", { testRow(1) }, std::nullopt } })
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false, true)).succeeded());
        const auto before = state->project().clips.size();
        CopyingMediaTool tool([](const fs::path&, int) { return true; });
        EditorAudioImport::InsertOptions options;
        options.row = 1;
        options.uploadMethod = "dragdrop";
        options.showLoadingOverlay = false;
        auto inserting = state->clips().audioImport().insertAudioFileAtTimeline(kick, options);
        ASSERT_TRUE(turnUntil([&tool] { return tool.holding.load(); }));
        const auto applying = Access::applyRowsToEditorState(*state, rowsMeanwhile, false, true);
        ASSERT_TRUE(turnUntil([&applying] { return applying.isDone(); }));
        ASSERT_TRUE(applying.outcome().succeeded());
        tool.release();
        const auto& outcome = finish(inserting);
        ASSERT_TRUE(outcome.succeeded());
        EXPECT_EQ(outcome.value(), landsAt.has_value());
        if (! landsAt.has_value())
        {
            EXPECT_EQ(state->project().clips.size(), before);
            EXPECT_EQ(host.currentText().toStdString(), "The clip could not be added safely. The project was not changed.");
            continue;
        }
        ASSERT_EQ(state->project().clips.size(), before + 1);
        const auto& clip = *state->project().clips.back();
        EXPECT_EQ(clip.rowId, 2);
        EXPECT_EQ(clip.rowIndex, *landsAt);
    }
}

// Two imports of one assistant's library file at once share its one copy:
// the second does not write it again while the first converts it, and the
// first one's refusal does not take the copy from the second one's clip.
TEST_F(EditorAudioImportTest, LibraryImportsOfOneFileKeepTheCopyTheOtherClipPlays)
{
    const auto loop = make.toneWav("Loop.wav", 1.0, 48000);
    CopyingMediaTool tool([](const fs::path&, int run) { return run == 1; });
    held.insert("loadClipDetailed");
    EditorAudioImport::InsertOptions options;
    options.uploadMethod = "ai_library";
    options.row = 0;
    auto first = state->clips().audioImport().insertAudioFileAtTimeline(loop, options);
    ASSERT_TRUE(turnUntil([&tool] { return tool.holding.load(); }));
    options.row = 1;
    auto second = state->clips().audioImport().insertAudioFileAtTimeline(loop, options);
    // As far as the second import goes while the first one's copy is written.
    ASSERT_TRUE(turnUntil([this] { return callsOf("preparePlaybackRoute").size() == 2 && ! scheduler.hasPendingTurns(); }));
    EXPECT_EQ(tool.runs, 1) << "the second import wrote the copy the first one was writing";
    tool.release();

    // The engine refuses the first import's clip (on row id 1) and takes the other.
    std::unique_ptr<embedding::MethodResult> firstLoad;
    ASSERT_TRUE(turnUntil([&] {
        const auto loads = callsOf("loadClipDetailed");
        for (std::size_t at = 0; at < loads.size() && at < heldResults.size(); ++at)
            if (argumentOf(loads[at], "rowId") == EncodableValue(1) && heldResults[at] != nullptr)
                firstLoad = std::move(heldResults[at]);
        return firstLoad != nullptr;
    }));
    std::erase(heldResults, nullptr);
    held.clear();
    firstLoad->reply(success(EncodableValue(2)));
    releaseHeld(success(EncodableValue(0)));
    EXPECT_FALSE(finish(first).value());
    EXPECT_TRUE(finish(second).value());

    ASSERT_EQ(state->project().clips.size(), 1u);
    const auto& clip = state->project().clips[0];
    EXPECT_EQ(clip->rowId, 2);
    EXPECT_EQ(clip->file, aiLibraryImportedAudioPath(state->project().projectFolder / "audio", loop));
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(bytesOf(clip->file) == bytesOf(loop)) << "the clip's copy is gone or not whole";
    EXPECT_EQ(audioFolderEntries(), 1u);
}

// A user's file that happens to carry a library copy's name is copied under
// another name: the library import that comes later would otherwise take it
// for its own copy and play it, or write its own copy over it.
TEST_F(EditorAudioImportTest, AFileNamedLikeALibraryCopyKeepsItsOwnCopy)
{
    CopyingMediaTool tool([](const fs::path&, int) { return false; });
    fs::create_directories(temporary.path() / "incoming" / "library");
    fs::create_directories(temporary.path() / "incoming" / "mine");
    const auto loop = make.toneWav("library/Loop.wav", 2.0, 48000);
    const auto audio = temporary.path() / "project" / "audio";
    const auto mine = make.toneWav("mine/" + aiLibraryImportedAudioPath(audio, loop).filename().string(), 0.5, 48000);

    ASSERT_TRUE(insert(mine));
    EditorAudioImport::InsertOptions options;
    options.uploadMethod = "ai_library";
    options.row = 1;
    const auto& library = finish(state->clips().audioImport().insertAudioFileAtTimeline(loop, options));
    ASSERT_TRUE(library.succeeded() && library.value());

    ASSERT_EQ(state->project().clips.size(), 2u);
    std::map<std::int64_t, fs::path> copies;
    for (const auto& clip : state->project().clips)
        copies[clip->rowId] = clip->file;
    EXPECT_NE(copies[1], copies[2]);
    EXPECT_EQ(copies[2], aiLibraryImportedAudioPath(audio, loop));
    const auto bytesOf = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(bytesOf(copies[1]) == bytesOf(mine)) << "the user's file lost its copy";
    EXPECT_TRUE(bytesOf(copies[2]) == bytesOf(loop)) << "the library clip plays another file";
}

// A copy name that comes free again (its clip undone, its file cleaned up)
// and is taken by another file is measured anew, not answered from before.
TEST_F(EditorAudioImportTest, ACopyNameTakenAgainIsMeasuredAndDrawnAgain)
{
    fs::create_directories(temporary.path() / "incoming" / "old");
    fs::create_directories(temporary.path() / "incoming" / "new");
    const auto longVocals = make.toneWav("old/Vocals.wav", 2.0, 48000);
    const auto shortVocals = make.toneWav("new/Vocals.wav", 0.5, 48000);
    // The overview the timeline draws for the first clip, once decoded.
    const auto overview = [this]() -> const ClipWaveformExtractor::ClipWaveform* {
        const auto* waveform = state->clipWaveforms().waveformOf(*state->project().clips.at(0));
        return waveform != nullptr && waveform->ready ? waveform : nullptr;
    };
    ASSERT_TRUE(insert(longVocals));
    const auto copy = state->project().clips.at(0)->file;
    EXPECT_EQ(state->project().clips[0]->trimEndRequested, std::chrono::seconds(2));
    ASSERT_TRUE(turnUntil([&] { return overview() != nullptr; }));
    EXPECT_EQ(overview()->values().size(), 300u) << "150 points a second";
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_TRUE(state->project().clips.empty());
    // A later edit drops the redo step that names the copy (while it does,
    // the name stays its own); the save's clean-up then removes the copy.
    state->undoManager().clear();
    fs::remove(copy);
    const auto runs = probeRuns;

    ASSERT_TRUE(insert(shortVocals));
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips[0]->file, copy) << "the freed name is taken again";
    EXPECT_EQ(state->project().clips[0]->trimEndRequested, std::chrono::milliseconds(500));
    EXPECT_EQ(state->project().clips[0]->sourceLength, std::chrono::milliseconds(500));
    EXPECT_EQ(probeRuns, runs + 1);
    ASSERT_TRUE(turnUntil([&] { return overview() != nullptr; }));
    EXPECT_EQ(overview()->values().size(), std::size_t { waveform_decoding::minOverviewPoints })
        << "the new file's overview, not the one drawn for the file the name held before";
}

// What is refused before any work is done: no conversion, no engine call.
TEST_F(EditorAudioImportTest, RefusalsBeforeTheImportTouchNothing)
{
    fs::create_directories(temporary.path() / "incoming");
    const auto notes = temporary.path() / "incoming" / "notes.txt";
    std::ofstream(notes) << "not audio";
    const auto kick = make.toneWav("Kick.wav", 0.3);

    EXPECT_FALSE(insert(notes));
    EXPECT_EQ(host.shown, 0) << "an unknown extension shows nothing";

    EXPECT_FALSE(insert(temporary.path() / "incoming" / "gone.wav"));
    EXPECT_EQ(host.currentText(), "File is unavailable.");

    // No engine clip id left: the import's own notice, and the tool never runs.
    state->fields().clips.nextEngineClipId = ClipOperationIndex::maxEngineClipId + 1;
    EXPECT_FALSE(insert(kick));
    EXPECT_EQ(host.currentText(), "This device could not add another clip right now. Nothing was changed.");
    EXPECT_EQ(audioFolderEntries(), 0u);
    EXPECT_EQ(loadCalls(), 0u);
    EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);

    // An instrument row takes no audio.
    state->fields().clips.nextEngineClipId = 0;
    state->project().rows[1].kind = TimelineRowKind::instrument;
    EXPECT_FALSE(insert(kick, 1));
    EXPECT_EQ(host.currentText(), "Audio clips cannot be placed on instrument lanes.");
    EXPECT_EQ(loadCalls(), 0u);
    EXPECT_EQ(crashReports, 0);
}

// A failure inside the step reaches crash reporting and the user, who
// picked a file and would otherwise see nothing happen; the entry answers
// false and the import's guard still clears the layer and the reservation.
TEST_F(EditorAudioImportTest, AFailureInsideTheImportIsReportedAndCleanedUp)
{
    const auto kick = make.toneWav("Kick.wav", 0.3);
    const std::pair<const char*, std::function<void()>> cases[] = {
        // A file where the audio folder should be: the copy cannot be made.
        { "audio folder replaced by a file", [this] {
             fs::create_directories(state->project().projectFolder);
             std::ofstream(state->project().projectFolder / "audio") << "not a folder";
         } },
        // The folder is read inside the guard and throws.
        { "no project folder", [this] { state->project().projectFolder.clear(); } },
    };
    int reports = 0;
    for (const auto& [name, breakIt] : cases)
    {
        SCOPED_TRACE(name);
        breakIt();
        EXPECT_FALSE(insert(kick));
        EXPECT_EQ(crashReports, ++reports);
        EXPECT_NE(debug.text().find("Failed to insert audio file at timeline: "), std::string::npos) << debug.text();
        EXPECT_EQ(host.currentText().toStdString(), "The clip could not be added safely. The project was not changed.");
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);
        EXPECT_TRUE(state->fields().clips.reservedEngineClipIds.empty());
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
    }
}

// A disk that cannot take the copy says so, in the user's language, rather
// than leaving a cut copy for the engine or naming the media unavailable.
// The tool acts as ffmpeg 5.1 does on a full disk: it names the error in its
// log, keeps what fit and answers 0.
TEST_F(EditorAudioImportTest, ADiskThatCannotTakeTheCopySaysWhy)
{
    const auto kick = make.toneWav("Kick.wav", 0.3);
    struct Case
    {
        const char* language;
        const char* reported;
        std::string shown;
    };
    const Case cases[] = {
        { "en", "No space left on device", "The audio could not be copied into the project. There is not enough space on the disk." },
        { "ko", "No space left on device", "오디오를 프로젝트에 복사할 수 없습니다. 디스크 공간이 부족합니다." },
        { "ja", "No space left on device", "オーディオをプロジェクトにコピーできませんでした。ディスクの空き容量が足りません。" },
        { "en", "Read-only file system", "The audio could not be copied into the project. The disk is read-only." },
        { "en", "Permission denied", "The audio could not be copied into the project. You don't have permission to write to this folder." },
    };
    const struct RealTool
    {
        ~RealTool() { FFmpegKit::replaceToolForTesting({}); }
    } realToolAfter;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + ", " + c.reported);
        FFmpegKit::replaceToolForTesting([&c](const std::vector<std::string>& arguments, std::chrono::milliseconds, int) {
            std::ofstream(arguments.back(), std::ios::binary) << std::string(65536, 'x');
            MediaSession session;
            session.logs = { "Error writing trailer of " + arguments.back() + ": " + c.reported + "\n" };
            session.returnCode = 0;
            return session;
        });
        language = c.language;
        const auto loadsBefore = loadCalls();
        EXPECT_FALSE(insert(kick));
        EXPECT_EQ(host.currentText().toStdString(), c.shown);
        EXPECT_EQ(loadCalls(), loadsBefore) << "no cut copy reaches the engine";
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_EQ(audioFolderEntries(), 0u);
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
        EXPECT_TRUE(state->fields().clips.reservedEngineClipIds.empty());
        EXPECT_FALSE(state->chrome().chromeFields().audioImportBusy);
    }
}

// Naming the copy reads the versions, which it keeps clear of: a refusal
// there is no write's, so the user is not told of a folder they may not write
// to. Tests run as root, so the refusals are injected as the real calls give
// them: marked as reads.
TEST_F(EditorAudioImportTest, AVersionsFolderThatRefusesALookIsNoWriteRefusal)
{
    const auto kick = make.toneWav("Kick.wav", 0.3);
    const auto versions = state->project().projectFolder / ".tramelo_versions" / "snapshots";
    fs::create_directories(versions);
    const struct
    {
        const char* operation;
        const char* what;
    } cases[] = {
        { "exists", "Could not inspect" },
        { "list", "Could not list" },
    };
    testing::FaultInjectingFileSystem fileSystem;
    FileSystem::setCurrent(&fileSystem);
    const struct RealFileSystem
    {
        ~RealFileSystem() { FileSystem::setCurrent(nullptr); }
    } realFileSystemAfter;
    int reports = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.operation);
        fileSystem.before = [&c, &versions](const std::string& operation, const fs::path& path) {
            if (operation == c.operation && path == versions)
                throw FileSystemError::readFailure(c.what, path, EACCES);
        };
        EXPECT_FALSE(insert(kick));
        EXPECT_EQ(crashReports, ++reports);
        EXPECT_EQ(host.currentText().toStdString(), "The clip could not be added safely. The project was not changed.");
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_EQ(audioFolderEntries(), 0u);
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
    }
}

// One picker at a time: a second request meanwhile gets none at once; a
// platform refusal is retried once after a frame, a second refusal is dropped.
TEST_F(EditorAudioImportTest, PickerRequestsRunOneAtATime)
{
    auto& importer = state->clips().audioImport();
    const auto request = [this] { return picker->pickFile("Add Audio File"); };
    auto first = importer.runFilePickerRequest<fs::path>(request);
    auto second = importer.runFilePickerRequest<fs::path>(request);
    EXPECT_FALSE(finish(second).value().has_value());
    ASSERT_TRUE(drawFramesUntil([this] { return picker->opened == 1; }));
    picker->answer(fs::path("/music/take.wav"));
    EXPECT_EQ(finish(first).value(), fs::path("/music/take.wav"));
    EXPECT_EQ(picker->opened, 1);

    picker->refusals.push_back(std::make_exception_ptr(FilePickerAlreadyOpen()));
    auto retried = importer.runFilePickerRequest<fs::path>(request);
    ASSERT_TRUE(drawFramesUntil([this] { return picker->opened == 3; }));
    picker->answer(std::nullopt);
    EXPECT_TRUE(finish(retried).succeeded());

    picker->refusals.push_back(std::make_exception_ptr(FilePickerAlreadyOpen()));
    picker->refusals.push_back(std::make_exception_ptr(FilePickerAlreadyOpen()));
    auto dropping = importer.runFilePickerRequest<fs::path>(request);
    ASSERT_TRUE(drawFramesUntil([&dropping] { return dropping.isDone(); }));
    const auto& dropped = dropping.outcome();
    ASSERT_TRUE(dropped.succeeded());
    EXPECT_FALSE(dropped.value().has_value());
    EXPECT_EQ(picker->opened, 5);
    EXPECT_NE(debug.text().find("duplicate picker call is dropped"), std::string::npos);

    // Another failure is the caller's, and the next request opens again.
    picker->refusals.push_back(std::make_exception_ptr(std::runtime_error("no display")));
    auto failing = importer.runFilePickerRequest<fs::path>(request);
    ASSERT_TRUE(drawFramesUntil([&failing] { return failing.isDone(); }));
    EXPECT_FALSE(failing.outcome().succeeded());
    auto again = importer.runFilePickerRequest<fs::path>(request);
    ASSERT_TRUE(drawFramesUntil([this] { return picker->opened == 7; }));
    picker->answer(std::nullopt);
    EXPECT_TRUE(finish(again).succeeded());
}

// The picked file goes onto the row the menu named, whatever its name, and
// the confirmation selects that row.
TEST_F(EditorAudioImportTest, APickedFileIsImportedOntoTheNamedRow)
{
    const auto take = make.tone("take.flac", {}, 0.3);
    const auto renamed = temporary.path() / "incoming" / "take.data";
    fs::rename(take, renamed);
    auto picking = state->clips().audioImport().pickAndInsertAudioTrack(1);
    ASSERT_TRUE(drawFramesUntil([this] { return picker->opened == 1; }));
    picker->answer(renamed);
    ASSERT_TRUE(finish(picking).succeeded());
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips[0]->rowId, 2);
    EXPECT_EQ(state->project().clips[0]->label, "take");
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 1);
    EXPECT_EQ(host.currentText(), "Added to Row 2");
    // The timeline shows the row once the rebuilt frame is drawn.
    EXPECT_TRUE(revealedRows.empty());
    ASSERT_TRUE(drawFramesUntil([this] { return ! revealedRows.empty(); }));
    EXPECT_EQ(revealedRows, (std::vector<std::int64_t> { 1 }));
}

// A row menu answered, or an add panel left open, after the rights went or
// while the editor is being left (it saves on screen) reaches the import's
// picker: it does not open, and nothing is said, also when the exit begins
// while playback pauses for it. A picker opened during the exit would stay up
// above the page the editor leaves to.
TEST_F(EditorAudioImportTest, ThePickerDoesNotOpenForAProjectThatMayNotChangeOrIsBeingLeft)
{
    const struct
    {
        const char* name;
        bool mayChange, leaving, leftWhilePausing;
    } cases[] = { { "may not change", false, false, false },
                  { "being left", true, true, false },
                  { "left while playback pauses", true, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        canChange = c.mayChange;
        state->fields().cloud.editorExitInProgress = c.leaving;
        state->fields().transport.isPlaying = c.leftWhilePausing;
        if (c.leftWhilePausing)
            held.insert("pause");
        auto picking = state->clips().audioImport().pickAndInsertAudioTrack(1);
        if (c.leftWhilePausing)
        {
            ASSERT_TRUE(drawFramesUntil([this] { return ! heldResults.empty(); }));
            state->fields().cloud.editorExitInProgress = true;
            held.erase("pause");
            releaseHeld();
        }
        ASSERT_TRUE(drawFramesUntil([&picking] { return picking.isDone(); }));
        EXPECT_TRUE(picking.outcome().succeeded());
        EXPECT_EQ(picker->opened, 0);
        EXPECT_TRUE(host.texts.empty());
        // A picker that opened all the same is closed, so that the editor can go.
        picker->answer(std::nullopt);
    }
}

// The picker stays up above the editor: a file picked after the editor has
// gone imports nothing and touches nothing of it.
TEST_F(EditorAudioImportTest, AFilePickedAfterTheEditorWentImportsNothing)
{
    const auto take = make.toneWav("take.wav", 0.3);
    auto picking = state->clips().audioImport().pickAndInsertAudioTrack(1);
    ASSERT_TRUE(drawFramesUntil([this] { return picker->opened == 1; }));
    state.reset();
    const auto jobsBefore = scheduler.startedJobLabels().size();
    picker->answer(take);
    ASSERT_TRUE(runUntil([&picking] { return picking.isDone(); }));
    EXPECT_EQ(scheduler.startedJobLabels().size(), jobsBefore) << "an import started";
    EXPECT_EQ(loadCalls(), 0u);
    EXPECT_FALSE(fs::exists(temporary.path() / "project" / "audio"));
}

class EditorSampleAuditionTest : public EditorAudioImportTest
{
protected:
    const EditorSampleBrowserFields& audition() const { return state->fields().sampleBrowser; }
};

// A second tap on the playing file stops it; a tap on another file switches;
// a file that plays out clears the mark.
TEST_F(EditorSampleAuditionTest, TappingStartsStopsAndSwitches)
{
    const auto a = make.toneWav("a.WAV", 0.2);
    const auto b = make.toneWav("b.wav", 0.2);
    auto& importer = state->clips().audioImport();
    auto first = importer.auditionSampleFile(a);
    ASSERT_TRUE(runUntil([this] { return player->state().value().playing; }));
    EXPECT_EQ(audition().auditionedSamplePath, a.string());
    EXPECT_TRUE(audition().sampleAuditionActive);
    EXPECT_EQ(player->calls, (std::vector<std::string> { "stop", "load a.WAV", "seek 0", "play" }));

    ASSERT_TRUE(finish(importer.auditionSampleFile(a)).succeeded());
    EXPECT_TRUE(finish(first).succeeded());
    EXPECT_FALSE(audition().auditionedSamplePath.has_value());
    EXPECT_FALSE(audition().sampleAuditionActive);

    auto second = importer.auditionSampleFile(a);
    ASSERT_TRUE(runUntil([this] { return player->state().value().playing; }));
    auto third = importer.auditionSampleFile(b);
    ASSERT_TRUE(runUntil([this, &b] { return player->loaded == fs::path(b); }));
    EXPECT_EQ(audition().auditionedSamplePath, b.string());
    player->finishPlaying();
    EXPECT_TRUE(finish(second).succeeded());
    EXPECT_TRUE(finish(third).succeeded());
    EXPECT_FALSE(audition().auditionedSamplePath.has_value());
    EXPECT_FALSE(audition().sampleAuditionActive);

    // Not audio, or not there: nothing is asked of the player.
    const auto calls = player->calls.size();
    fs::copy_file(a, temporary.path() / "incoming" / "a.wav.bak");
    EXPECT_TRUE(finish(importer.auditionSampleFile(temporary.path() / "incoming" / "a.wav.bak")).succeeded());
    EXPECT_TRUE(finish(importer.auditionSampleFile(temporary.path() / "incoming" / "gone.wav")).succeeded());
    EXPECT_EQ(player->calls.size(), calls);
}

// An audition pauses what plays, and the meters go with it, falling to zero
// (the transport's pause stops them so).
TEST_F(EditorSampleAuditionTest, AnAuditionWhilePlayingStopsTheMetersDecaying)
{
    const auto a = make.toneWav("a.wav", 0.2);
    state->fields().transport.isPlaying = true;
    state->meters().startMeterPolling();
    ASSERT_TRUE(state->meters().pollingActive());
    auto playing = state->clips().audioImport().auditionSampleFile(a);
    ASSERT_TRUE(runUntil([this] { return player->state().value().playing; }));
    EXPECT_FALSE(state->fields().transport.isPlaying);
    EXPECT_FALSE(state->meters().pollingActive());
    EXPECT_TRUE(state->meters().decaying()) << "stopped with the decay, not cut to zero";
    player->finishPlaying();
    EXPECT_TRUE(finish(playing).succeeded());
}

// Only the newest audition may report its failure.
TEST_F(EditorSampleAuditionTest, AnOlderFailureIsIgnored)
{
    const auto a = make.toneWav("a.wav", 0.2);
    const auto b = make.toneWav("b.wav", 0.2);
    player->holdLoads = true;
    auto& importer = state->clips().audioImport();
    auto older = importer.auditionSampleFile(a);
    ASSERT_TRUE(runUntil([this] { return player->heldLoads.size() == 1; }));
    auto newer = importer.auditionSampleFile(b);
    ASSERT_TRUE(runUntil([this] { return player->heldLoads.size() == 2; }));

    player->heldLoads[0].fail(std::make_exception_ptr(std::runtime_error("gone")));
    EXPECT_TRUE(finish(older).succeeded());
    EXPECT_EQ(host.shown, 0);
    EXPECT_EQ(audition().auditionedSamplePath, b.string());

    player->heldLoads[1].fail(std::make_exception_ptr(std::runtime_error("This file could not be decoded.")));
    EXPECT_TRUE(finish(newer).succeeded());
    EXPECT_EQ(host.currentText(), "Failed to preview sample: This file could not be decoded.");
    EXPECT_FALSE(audition().auditionedSamplePath.has_value());
    EXPECT_FALSE(audition().sampleAuditionActive);
}

// The player's failure reads in the user's language: its own reasons
// translated, and the English of the system or the audio framework, which
// names the device or the file, as one text of the tables (the log keeps it).
TEST_F(EditorSampleAuditionTest, AFailureReadsInTheUsersLanguage)
{
    const auto a = make.toneWav("a.wav", 0.2);
    struct Case
    {
        const char* language;
        std::exception_ptr failure;
        std::string shown;
        bool logged;
    };
    const auto deviceError = std::make_exception_ptr(std::runtime_error("Couldn't open the output device: hw:0,0 busy"));
    const auto diskError = std::make_exception_ptr(FileSystemError::readFailure("Could not read", a, EIO));
    const Case cases[] = {
        { "ko", std::make_exception_ptr(std::runtime_error("This file could not be decoded.")),
          "샘플을 미리 듣지 못했습니다: 이 파일을 디코딩할 수 없습니다.", false },
        { "ja", std::make_exception_ptr(std::runtime_error("No audio output device available")),
          "サンプルをプレビューできませんでした: 使用できるオーディオ出力デバイスがありません", false },
        { "en", deviceError, "Failed to preview sample: The sample could not be played.", true },
        { "ko", deviceError, "샘플을 미리 듣지 못했습니다: 샘플을 재생할 수 없습니다.", true },
        { "ja", diskError, "サンプルをプレビューできませんでした: ファイルを読み書きできませんでした。", true },
    };
    player->holdLoads = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown);
        language = c.language;
        const auto logBefore = debug.text().size();
        const auto loads = player->heldLoads.size();
        auto auditioning = state->clips().audioImport().auditionSampleFile(a);
        ASSERT_TRUE(runUntil([&] { return player->heldLoads.size() == loads + 1; }));
        player->heldLoads.back().fail(c.failure);
        EXPECT_TRUE(finish(auditioning).succeeded());
        EXPECT_EQ(host.currentText().toStdString(), c.shown);
        const auto logged = debug.text().substr(logBefore);
        EXPECT_EQ(logged.find("Failed to preview sample: ") != std::string::npos, c.logged) << logged;
    }
}

// The editor may close while an audition or an import waits on the player,
// the engine or a worker: the wait ends it Cancelled, and nothing more is
// asked of the player or shown. The player's case fails without the mend in
// any build (the frame goes on to seek and play through its own reference);
// the others read the freed editor there, which only a sanitizer build shows
// for certain.
struct WaitOutlivingTheEditor
{
    const char* name;
    bool audition;     // else an import of a file that is not there
    bool holdPlayerLoad;
    const char* heldEngineMethod;
};

class EditorImportOutlivingTheEditorTest : public EditorSampleAuditionTest,
                                           public ::testing::WithParamInterface<WaitOutlivingTheEditor>
{
};

TEST_P(EditorImportOutlivingTheEditorTest, TheWaitEndsItAndAsksNothingMore)
{
    const auto& wait = GetParam();
    const auto a = make.toneWav("a.wav", 0.2);
    player->holdLoads = wait.holdPlayerLoad;
    if (wait.heldEngineMethod != nullptr)
        held.insert(wait.heldEngineMethod);
    auto& importer = state->clips().audioImport();
    EditorAudioImport::InsertOptions options;
    options.row = 0;
    auto running = wait.audition ? importer.auditionSampleFile(a)
                                 : importer.insertAudioFileAtTimeline(temporary.path() / "gone.wav", options).then([](bool) {});
    if (wait.holdPlayerLoad)
        ASSERT_TRUE(runUntil([this] { return player->heldLoads.size() == 1; }));
    if (wait.heldEngineMethod != nullptr)
        ASSERT_TRUE(runUntil([this] { return heldResults.size() == 1; }));
    const auto callsBefore = player->calls;
    const auto shownBefore = host.shown;
    state.reset();
    if (wait.holdPlayerLoad)
        player->heldLoads[0].complete();
    releaseHeld(MethodReply::makeSuccess(EncodableValue(true)));
    ASSERT_TRUE(runUntil([&running] { return running.isDone(); }));
    EXPECT_TRUE(running.outcome().wasCancelled());
    EXPECT_EQ(player->calls, callsBefore);
    EXPECT_EQ(host.shown, shownBefore);
}

INSTANTIATE_TEST_SUITE_P(Waits, EditorImportOutlivingTheEditorTest,
                         ::testing::Values(WaitOutlivingTheEditor { "PlayerLoad", true, true, nullptr },
                                           WaitOutlivingTheEditor { "PlaybackRoute", true, false, "preparePlaybackRoute" },
                                           WaitOutlivingTheEditor { "FileCheck", false, false, nullptr }),
                         [](const auto& info) { return std::string(info.param.name); });

// The audition on the application's own player, its output recorded.
class EditorAuditionOnThePlayerTest : public EditorSampleAuditionTest
{
protected:
    EditorAuditionOnThePlayerTest() { previewPlayer = makeJuceSamplePreviewPlayer(std::make_unique<testing::RecordingPreviewOutput>(output)); }

    std::shared_ptr<testing::RecordingPreviewOutput::Record> output = std::make_shared<testing::RecordingPreviewOutput::Record>();
};

// Closing the editor while a sample plays lets its player go on the message
// thread: the output (on hardware, the device) closes on a worker.
TEST_F(EditorAuditionOnThePlayerTest, ClosingTheEditorWhileASamplePlaysClosesTheOutputOnAWorker)
{
    auto auditioning = state->clips().audioImport().auditionSampleFile(make.toneWav("long.wav", 5.0));
    ASSERT_TRUE(runUntil([this] { return output->read(&testing::RecordingPreviewOutput::Record::opens) == 1; }));
    previewPlayer.reset();
    state.reset();
    ASSERT_TRUE(runUntil([&] { return auditioning.isDone() && output->read(&testing::RecordingPreviewOutput::Record::closes) == 1; }))
        << "the output was left open";
    EXPECT_NE(output->read(&testing::RecordingPreviewOutput::Record::closedOn), std::this_thread::get_id())
        << "the output was closed on the message thread";
}

TEST(EditorAudioImportRules, KnownAudioExtensionsInAnyCase)
{
    for (const auto* name : { "a.wav", "a.WAVE", "a.Mp3", "a.flac", "a.aif", "a.AIFF", "a.m4a", "a.aac", "a.ogg", "a.opus",
                              "a.caf", "dir.wav/a.flac" })
        EXPECT_TRUE(EditorAudioImport::isSampleAudioFile(name)) << name;
    for (const auto* name : { "a.wav.bak", "a", "wav", "a.mid", "a.tramelo", ".wav.txt" })
        EXPECT_FALSE(EditorAudioImport::isSampleAudioFile(name)) << name;
}

} // namespace
} // namespace tramelo
