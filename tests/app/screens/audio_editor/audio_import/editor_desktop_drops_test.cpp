// Files dragged onto the editor from the desktop, against a fake engine on the
// real channel and the real media tool on generated files: the hover's
// preview and its end, where a drop's files land, what each refusal shows, and
// the drops that wait for the project to open.
#include "app/screens/audio_editor/audio_import/editor_desktop_drops.h"
#include "app/l10n/l10n_context.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using testing::testRow;

class EditorDesktopDropsTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        AudioCanvasTimelineController::Hooks hooks;
        hooks.updateExternalSampleDropPreview = [this](juce::Point<float>, const SampleDragData& data, bool) {
            previewed.push_back(data);
        };
        hooks.clearExternalSampleDropPreview = [this](bool) { ++previewClears; };
        hooks.placementForExternalSampleDrop = [this](juce::Point<float>, const SampleDragData& data, bool allowNewRow) {
            placedFor.push_back(data.path);
            EXPECT_FALSE(allowNewRow);
            return placement;
        };
        controller.bind(this, std::move(hooks));
        makeEditor();
    }

    void TearDown() override
    {
        state.reset();
        controller.unbind(this);
        FakeEngineTest::TearDown();
    }

    void makeEditor(bool ready = true)
    {
        state.reset();
        auto services = testing::editorServiceDoubles();
        services.noticeHost = [this]() -> EditorNoticeHost* { return &host; };
        services.timelineController = [this] { return &controller; };
        services.refreshAudioEditorView = [this] {
            if (state != nullptr)
                busyAtRebuilds.push_back(state->chrome().chromeFields().audioImportBusy);
        };
        services.canMutateProject = [this] { return canChange; };
        services.l10nContext = [this] { return L10nContext { Locale::parse(language), nullptr }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(0.5));
        answers["preparePlaybackRoute"] = success(EncodableValue(true));
        auto instrument = testRow(3);
        instrument.kind = TimelineRowKind::instrument;
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2), instrument }, false, true)).succeeded());
        state->project().projectFolder = temporary.path() / "project";
        setReady(ready);
    }

    void setReady(bool ready)
    {
        auto& startup = state->fields().startup;
        startup.loadedOnce = ready;
        startup.editorLoading = ! ready;
    }

    static DesktopFileDragEvent event(DesktopFileDragPhase phase, std::vector<std::string> paths,
                                      std::optional<juce::Point<float>> at = juce::Point<float>(700.0f, 300.0f))
    {
        return DesktopFileDragEvent { phase, DesktopFileIngressService::itemsForPaths(paths), at };
    }

    // Published as the window does, then the loop turned until the editor has it.
    bool publish(DesktopFileDragEvent dragEvent, const std::function<bool()>& until)
    {
        DesktopFileIngressService::publishDragEvent(std::move(dragEvent));
        return runUntil(until);
    }

    std::vector<std::pair<std::int64_t, double>> clipPlaces() const
    {
        std::vector<std::pair<std::int64_t, double>> places;
        for (const auto& clip : state->project().clips)
            places.emplace_back(clip->rowIndex, clip->offset);
        return places;
    }

    bool noticeShown(const std::string& text) const
    {
        return std::find(host.texts.begin(), host.texts.end(), text) != host.texts.end();
    }

    testing::TemporaryFolder temporary;
    testing::CraftedMediaFiles make { temporary.path() / "incoming" };
    testing::RecordingNoticeHost host;
    AudioCanvasTimelineController controller;
    std::optional<SampleDropPlacement> placement;
    std::vector<SampleDragData> previewed;
    std::vector<std::string> placedFor;
    int previewClears = 0;
    std::unique_ptr<AudioEditorScreenState2> state;
    std::vector<bool> busyAtRebuilds;
    bool canChange = true;
    std::string language = "en";
};

// Audio files over the timeline preview the first of them, with its length
// once it is measured; a hover without audio, the drag leaving and a drop
// all take the preview away, and the timeline hears the drag's end.
TEST_F(EditorDesktopDropsTest, AHoverPreviewsTheFirstAudioFileUntilTheDragLeaves)
{
    const auto kick = make.toneWav("Kick.wav", 0.3).string();
    const auto notes = (temporary.path() / "notes.txt").string();
    const auto& dragging = state->desktopDrops().sampleDragNotifier();
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::entered, { notes, kick }), [&] { return ! previewed.empty(); }));
    EXPECT_TRUE(dragging.value());
    EXPECT_TRUE(state->fields().sampleBrowser.sampleDragActive);
    EXPECT_EQ(previewed.back().path, kick);
    EXPECT_EQ(previewed.back().name, "Kick.wav");
    ASSERT_TRUE(runUntil([&] { return state->desktopDrops().desktopDragData()->durationMs > 0.0; }));
    EXPECT_NEAR(state->desktopDrops().desktopDragData()->durationMs, 300.0, 1.0);
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::moved, { notes, kick }), [&] { return previewed.size() == 2; }));
    EXPECT_NEAR(previewed.back().durationMs, 300.0, 1.0) << "the moves carry the measured length";

    struct Case
    {
        const char* what;
        DesktopFileDragEvent end;
    };
    const Case ends[] = {
        { "a hover without audio", event(DesktopFileDragPhase::moved, { notes }) },
        { "the drag leaving", event(DesktopFileDragPhase::exited, { kick }, std::nullopt) },
    };
    for (const auto& [what, end] : ends)
    {
        SCOPED_TRACE(what);
        const auto hovers = previewed.size();
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::moved, { kick }), [&] { return previewed.size() == hovers + 1; }));
        ASSERT_TRUE(dragging.value());
        const int clears = previewClears;
        ASSERT_TRUE(publish(end, [&] { return previewClears > clears; }));
        EXPECT_FALSE(dragging.value());
        EXPECT_FALSE(state->fields().sampleBrowser.sampleDragActive);
        EXPECT_FALSE(state->desktopDrops().desktopDragData().has_value());
    }
    EXPECT_TRUE(state->project().clips.empty());
}

// A preview shown while the project could change goes when edits stop being
// allowed before the drag ends (rights lost, an exit begun): whether the
// drag then moves on, leaves or drops, nothing stays on the timeline and
// nothing goes in.
TEST_F(EditorDesktopDropsTest, APreviewShownBeforeEditsStoppedEndsWithTheDrag)
{
    const auto kick = make.toneWav("Kick.wav", 0.3).string();
    const auto& dragging = state->desktopDrops().sampleDragNotifier();
    struct Case
    {
        const char* what;
        DesktopFileDragEvent end;
    };
    const Case ends[] = {
        { "a move", event(DesktopFileDragPhase::moved, { kick }) },
        { "the drag leaving", event(DesktopFileDragPhase::exited, { kick }, std::nullopt) },
        { "a drop", event(DesktopFileDragPhase::dropped, { kick }) },
    };
    for (const auto& [what, end] : ends)
    {
        SCOPED_TRACE(what);
        canChange = true;
        const auto hovers = previewed.size();
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::moved, { kick }), [&] { return previewed.size() == hovers + 1; }));
        ASSERT_TRUE(dragging.value());
        canChange = false;
        const int clears = previewClears;
        EXPECT_TRUE(publish(end, [&] { return previewClears > clears; }));
        EXPECT_FALSE(dragging.value());
        EXPECT_FALSE(state->fields().sampleBrowser.sampleDragActive);
        EXPECT_FALSE(state->desktopDrops().desktopDragData().has_value());
        EXPECT_EQ(previewed.size(), hovers + 1) << "no preview while edits are closed";
    }
    EXPECT_TRUE(state->project().clips.empty());
}

// Two files dropped on the first row at 4 s land on it and the row under it,
// both at 4 s, inside one deferred engine load; a file that is no audio is
// passed over and a bundle is pointed to Home (here in Korean).
TEST_F(EditorDesktopDropsTest, SeveralFilesGoDownwardFromTheRowUnderThePointerAtItsTime)
{
    language = "ko";
    state->fields().selection.selectedRowIndex = 0;
    placement = SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 4000.0, 4300.0, true };
    const auto a = make.toneWav("A.wav", 0.3).string();
    const auto b = make.toneWav("B.wav", 0.3).string();
    const auto bundle = (temporary.path() / "Song.tramelo").string();
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::entered, { a, b }), [&] { return ! previewed.empty(); }));
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { a, (temporary.path() / "cover.png").string(), b, bundle }),
                        [&] { return noticeShown("프로젝트 번들은 홈에서 가져올 수 있습니다."); }));
    EXPECT_EQ(placedFor, (std::vector<std::string> { a }));
    EXPECT_EQ(clipPlaces(), (std::vector<std::pair<std::int64_t, double>> { { 0, 4.0 }, { 1, 4.0 } }));
    EXPECT_TRUE(noticeShown("끌어다 놓은 오디오 파일 2개를 가져왔습니다."));
    EXPECT_FALSE(state->desktopDrops().sampleDragNotifier().value());

    const auto methods = methodsCalled();
    const auto begin = std::find(methods.begin(), methods.end(), "beginProjectClipLoad");
    const auto end = std::find(methods.begin(), methods.end(), "endProjectClipLoad");
    ASSERT_NE(begin, methods.end());
    ASSERT_NE(end, methods.end());
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "beginProjectClipLoad"), 1);
    EXPECT_EQ(std::count(begin, end, "loadClipDetailed"), 2) << "both loads inside the one bracket";
    EXPECT_EQ(std::count(end, methods.end(), "loadClipDetailed"), 0);

    // Each file is its own step, and the history names the copies.
    EXPECT_EQ(state->undoManager().undoDepth(), 2);
    EXPECT_EQ(state->undoManager().restorableAudioFileNames(), (std::set<std::string> { "A.wav", "B.wav" }));
}

// A row added above while the first file loads moves the dropped-on row
// down: the next file still goes to the row under it, not onto it again.
TEST_F(EditorDesktopDropsTest, TheNextFileGoesUnderTheRowTheLastOneWentToWhenTheRowsChangeMeanwhile)
{
    placement = SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 4000.0, 4300.0, true };
    const auto a = make.toneWav("A.wav", 0.3).string();
    const auto b = make.toneWav("B.wav", 0.3).string();
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::entered, { a, b }), [&] { return ! previewed.empty(); }));
    held.insert("loadClipDetailed");
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { a, b }), [&] { return heldResults.size() == 1; }));
    auto instrument = testRow(3);
    instrument.kind = TimelineRowKind::instrument;
    const auto applying = Access::applyRowsToEditorState(*state, { testRow(4), testRow(1), testRow(2), instrument }, false, true);
    ASSERT_TRUE(runUntil([&applying] { return applying.isDone(); }));
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(runUntil([&] { return state->project().clips.size() == 2 && state->undoManager().undoDepth() == 2; }));
    std::vector<std::int64_t> rowIds;
    for (const auto& clip : state->project().clips)
        rowIds.push_back(clip->rowId);
    EXPECT_EQ(rowIds, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(clipPlaces(), (std::vector<std::pair<std::int64_t, double>> { { 1, 4.0 }, { 2, 4.0 } }));
}

// A drop's copies are named against the versions and recovery copies as read
// once for the whole drop, not once per file: each still passes over the name
// a version gives, and a refused clip's copy, removed, leaves its name free.
TEST_F(EditorDesktopDropsTest, ADropReadsTheVersionsOnceAndNamesEachFileApart)
{
    placement = SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 0.0, 300.0, true };
    const auto version = state->project().projectFolder / ".tramelo_versions" / "snapshots" / "v1.json";
    fs::create_directories(version.parent_path());
    std::ofstream(version) << R"({"tracks":[{"fileName":"Kick.wav"}]})";
    std::vector<std::string> kicks;
    for (const char* folder : { "a/", "b/", "c/" })
        kicks.push_back(make.toneWav(std::string(folder) + "Kick.wav", 0.3).string());
    std::atomic<int> versionReads = 0;
    testing::FaultInjectingFileSystem fileSystem;
    fileSystem.before = [&version, &versionReads](const std::string& operation, const fs::path& path) {
        if (operation == "readRegularFile" && path == version)
            ++versionReads;
    };
    FileSystem::setCurrent(&fileSystem);
    const struct RealFileSystem
    {
        ~RealFileSystem() { FileSystem::setCurrent(nullptr); }
    } realFileSystemAfter;
    queuedAnswers["loadClipDetailed"].push_back(success(EncodableValue(2)));

    ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, kicks), [&] { return noticeShown("Imported 2 dropped audio files."); }));
    EXPECT_EQ(versionReads.load(), 1);
    const auto audio = state->project().projectFolder / "audio";
    std::vector<fs::path> files;
    for (const auto& clip : state->project().clips)
        files.push_back(clip->file);
    EXPECT_EQ(files, (std::vector<fs::path> { audio / "Kick #1.wav", audio / "Kick #2.wav" }));
    EXPECT_FALSE(fs::exists(audio / "Kick.wav")) << "the name the version gives stays free";
    EXPECT_FALSE(fs::exists(audio / "Kick #3.wav")) << "the refused clip's copy is gone";
}

// The editor closing while the engine opens a drop's bracket still ends the
// bracket: left open, the engine would keep its audio callback held.
TEST_F(EditorDesktopDropsTest, AnEditorClosedAsTheBracketOpensStillEndsIt)
{
    placement = SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 0.0, 300.0, true };
    const auto a = make.toneWav("A.wav", 0.3).string();
    const auto b = make.toneWav("B.wav", 0.3).string();
    held.insert("beginProjectClipLoad");
    ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { a, b }), [&] {
        const auto methods = methodsCalled();
        return std::count(methods.begin(), methods.end(), "beginProjectClipLoad") == 1;
    }));

    Access::endLifetime(*state);
    held.clear();
    releaseHeld();
    EXPECT_TRUE(runUntil([&] {
        const auto methods = methodsCalled();
        return std::count(methods.begin(), methods.end(), "endProjectClipLoad") == 1;
    }));
    const auto methods = methodsCalled();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 0) << "nothing is imported for a closed editor";
}

// Rows added while the engine opens a drop's bracket move the row under the
// pointer: the files go to it and the rows under it, where they stand then.
// Once that row is deleted, its place names a row the files were never
// dropped on: nothing goes in, and the drop says so.
TEST_F(EditorDesktopDropsTest, FilesGoToTheRowUnderThePointerWhateverTheRowsDidAsTheBracketOpened)
{
    struct Case
    {
        const char* what;
        std::function<async::Task<>()> meanwhile;
        std::vector<std::int64_t> clipRowIds;
        std::string notice;
    };
    const Case cases[] = {
        { "a row inserted above", [this] {
             queuedAnswers["insertRowAbove"].push_back(success(reply::wireInteger(4)));
             return Access::insertRowAboveWithUndo(*state, 0);
         }, { 1, 2 }, "Imported 2 dropped audio files." },
        { "the row deleted", [this] {
             answers["removeRow"] = success(EncodableValue(true));
             return Access::deleteRowWithUndo(*state, 0);
         }, {},
          "The clip could not be added safely. The project was not changed." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        host.texts.clear();
        placement = SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 0.0, 300.0, true };
        const auto a = make.toneWav("A.wav", 0.3).string();
        const auto b = make.toneWav("B.wav", 0.3).string();
        held.insert("beginProjectClipLoad");
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { a, b }), [&] { return ! heldResults.empty(); }));
        ASSERT_TRUE(finish(c.meanwhile()).succeeded());
        held.clear();
        releaseHeld();
        // Shown once the bracket has closed.
        ASSERT_TRUE(runUntil([&] { return noticeShown(c.notice); }));
        std::vector<std::int64_t> rowIds;
        for (const auto& clip : state->project().clips)
            rowIds.push_back(clip->rowId);
        EXPECT_EQ(rowIds, c.clipRowIds);
    }
}

// The timeline places a drop by the rows it draws; a row change installs its
// rows before the view is built again. Files dropped on the second row shown
// (row 2, first once row 1 left) go to row 2; on the first (row 1) nowhere.
TEST_F(EditorDesktopDropsTest, FilesGoToTheRowTheViewShowedUnderThePointer)
{
    struct Case
    {
        const char* what;
        std::int64_t shownRow;
        std::vector<std::int64_t> clipRowIds;
        std::string notice;
    };
    const Case cases[] = {
        { "a row that moved up", 1, { 2 }, "Imported 1 dropped audio file." },
        { "a row that left", 0, {}, "The clip could not be added safely. The project was not changed." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        host.texts.clear();
        static_cast<void>(state->timelineCallbacks()); // the view drawn over rows 1, 2 and 3
        auto instrument = testRow(3);
        instrument.kind = TimelineRowKind::instrument;
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(2), instrument }, false, true)).succeeded());
        placement = SampleDropPlacement { SampleDropTargetKind::existingRow, c.shownRow, 0.0, 300.0, true };
        const auto a = make.toneWav("A.wav", 0.3).string();
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { a }), [&] { return noticeShown(c.notice); }));
        ASSERT_TRUE(settle());
        std::vector<std::int64_t> rowIds;
        for (const auto& clip : state->project().clips)
            rowIds.push_back(clip->rowId);
        EXPECT_EQ(rowIds, c.clipRowIds);
        EXPECT_EQ(state->undoManager().undoDepth(), static_cast<int>(c.clipRowIds.size()));
    }
}

// A drop onto an instrument lane imports nothing; a file gone before the drop
// says so, in the editor's language; a project that may not change takes
// nothing; each leaves no clip and no step.
TEST_F(EditorDesktopDropsTest, DropsThatCannotGoInSayWhyOrChangeNothing)
{
    const auto kick = make.toneWav("Kick.wav", 0.3).string();
    const auto gone = (temporary.path() / "Gone.wav").string();
    struct Case
    {
        const char* what;
        std::optional<SampleDropPlacement> placement;
        std::string file;
        bool canChange;
        std::string language;
        std::string notice; // empty: none
    };
    const Case cases[] = {
        { "instrument lane", SampleDropPlacement { SampleDropTargetKind::existingRow, 2, 0.0, 300.0, false }, kick, true, "en", "" },
        { "file gone, ja", SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 0.0, 300.0, true }, gone, true, "ja",
          "ファイルを利用できません。" },
        { "file gone, ko", std::nullopt, gone, true, "ko", "파일을 사용할 수 없습니다." },
        { "view only", SampleDropPlacement { SampleDropTargetKind::existingRow, 0, 0.0, 300.0, true }, kick, false, "en", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        placement = c.placement;
        canChange = c.canChange;
        language = c.language;
        host.texts.clear();
        auto dropping = state->desktopDrops().handleDesktopFinderDragEvent(event(DesktopFileDragPhase::dropped, { c.file }));
        ASSERT_TRUE(finish(dropping).succeeded());
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
        EXPECT_EQ(host.texts, c.notice.empty() ? std::vector<std::string> {} : std::vector<std::string> { c.notice });
    }
}

// A drop made while the project still opens waits, and the hover of that
// time leaves no preview; once the editor is ready the drops go in, in order,
// on the selected row at the playhead, each with the progress layer and its
// own notice. A drop made where no editor was open (the projects screen)
// lands in no project opened after it.
TEST_F(EditorDesktopDropsTest, DropsMadeWhileTheProjectOpensGoInOnceTheEditorIsReady)
{
    state.reset();
    const auto before = make.toneWav("Before.wav", 0.3).string();
    const auto first = make.toneWav("First.wav", 0.3).string();
    const auto second = make.toneWav("Second.wav", 0.3).string();
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::dropped, { before }, std::nullopt));
    ASSERT_TRUE(settle());
    makeEditor(false);
    for (const auto& file : { first, second })
    {
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::entered, { file }), [] { return true; }));
        ASSERT_TRUE(publish(event(DesktopFileDragPhase::dropped, { file }, std::nullopt), [] { return true; }));
    }
    ASSERT_TRUE(settle());
    EXPECT_TRUE(previewed.empty());
    EXPECT_TRUE(state->project().clips.empty());

    state->fields().selection.selectedRowIndex = 1;
    state->fields().transport.transportPosition = std::chrono::milliseconds(2500);
    setReady(true);
    busyAtRebuilds.clear();
    ASSERT_TRUE(finish(state->desktopDrops().flushPendingDesktopFinderDrops()).succeeded());
    EXPECT_EQ(clipPlaces(), (std::vector<std::pair<std::int64_t, double>> { { 1, 2.5 }, { 1, 2.5 } }));
    ASSERT_EQ(state->project().clips.size(), 2u);
    EXPECT_EQ(state->project().clips[0]->label, "First");
    EXPECT_EQ(state->project().clips[1]->label, "Second");
    EXPECT_EQ(host.texts, (std::vector<std::string> { "Imported 1 dropped audio file.", "Imported 1 dropped audio file." }));
    EXPECT_NE(std::find(busyAtRebuilds.begin(), busyAtRebuilds.end(), true), busyAtRebuilds.end());
    const auto methods = methodsCalled();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "beginProjectClipLoad"), 0);
    EXPECT_TRUE(finish(state->desktopDrops().flushPendingDesktopFinderDrops()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 2u) << "replayed once";
}

} // namespace
} // namespace tramelo
