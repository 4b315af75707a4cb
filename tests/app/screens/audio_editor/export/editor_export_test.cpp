/*
 * Runs the editor's export end to end against a fake engine, a scripted save dialog and a replaced
 * media tool, and checks the files on disk, the notices, the analytics events and the panel's
 * state. A run passes through a fixed path: progress to 0.24, the engine's render, a conversion
 * where the settings need one, the save dialog, then the copy to the chosen place. The tests stop
 * a run at one of these points by holding back an answer, change something, and let it go on. The
 * fixture's hooks feed shared logs that tests clear between cases, so the order of clearing,
 * starting and releasing matters. Two plain tests at the end check the label and rate rules
 * without an editor.
 */
#include "app/core/analytics/analytics_sink.h"
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/media/export_progress_ui.h"
#include "app/screens/audio_editor/editor_notice_host.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/export/export_settings_sheet.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/session/editor_process_wide.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "app/widgets/app_snack_bar_content.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/export/mix_render_fixture.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <deque>
#include <fstream>
#include <future>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// One notice as the tests compare it. The defaulted equality includes cutShort, so an expected
// entry written with a text and a time alone also demands that no later notice hid it.
struct Shown
{
    std::string text;
    int durationMs = 0;
    // Hidden by a later notice before its time was up (time stands still here).
    bool cutShort = false;
    bool operator==(const Shown&) const = default;
};

// GoogleTest prints values through this operator, so a failed comparison of notice lists shows
// texts and times instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Shown& shown)
{
    return out << "\"" << shown.text << "\" " << shown.durationMs << " ms" << (shown.cutShort ? " (cut short)" : "");
}

// Keeps every snack bar's text and time, as a messenger shows them: one at a
// time, the others waiting their turn, the current one gone once hidden.
class SnackBarLog final : public EditorNoticeHost
{
public:
    // Marks the notice at the current index as cut short and moves on to the next. With nothing
    // left to hide, the index equals the list's size and the call does nothing.
    void hideCurrentNotice() override
    {
        if (current < shown.size())
            shown[current++].cutShort = true;
    }
    void showNotice(ui::ScaffoldMessenger::SnackBar notice) override
    {
        // The notice owns its content and dies when this call returns, so the text is copied out
        // here. Content of another type is still logged, with an empty text, so an unexpected
        // notice still changes the count.
        const auto* content = dynamic_cast<const widgets::AppSnackBarContent*>(notice.content.get());
        shown.push_back({ content != nullptr ? content->getMessage().toStdString() : std::string(), notice.durationMs });
    }
    void clear()
    {
        shown.clear();
        // The index must go back with the list: left at its old value it would lie past the end,
        // and a later hide would go unrecorded.
        current = 0;
    }
    std::vector<Shown> shown;
    std::size_t current = 0;
};

// Stands in for the analytics sink and keeps events in the order they were tracked. Tests compare
// the names as a whole list, so an extra or repeated event fails them too.
class EventLog final : public AnalyticsSink
{
public:
    void track(const std::string& event, const Json& properties) override { events.emplace_back(event, properties); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> found;
        for (const auto& [name, properties] : events)
            found.push_back(name);
        return found;
    }
    std::vector<std::pair<std::string, Json>> events;
};

// Lists the files and folders below a folder as relative paths, a folder ahead of its own
// contents. A folder that does not exist gives an empty list, because the error goes to the error
// code. The order among siblings is unspecified, so callers that expect several of them have to
// sort.
std::vector<std::string> entriesOf(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        names.push_back(entry.path().lexically_relative(folder).string());
    return names;
}

// Holds the logs, switches and folders that the doubles read and write while a test runs, and puts
// the process-wide replacements back afterwards. The doubles themselves are wired up in the
// derived fixture's SetUp.
class EditorExportTest : public testing::MixRenderFixture
{
public:
    void TearDown() override
    {
        // The tool, the file system and the analytics sink are process-wide, so they have to be
        // put back or the next test would run with this one's. The file system double is a member
        // of this fixture, and a pointer left behind would outlive it.
        FFmpegKit::replaceToolForTesting({});
        FileSystem::setCurrent(nullptr);
        MixRenderFixture::TearDown();
        analytics::installSink(previousSink);
    }

    // Called on each refresh of the editor view. Progress is stored only when it differs from the
    // last stored value, so repeated refreshes don't lengthen the list while a step backwards
    // would still show up in it.
    void recordProgress()
    {
        const auto value = state->fields().exportPanel.containedExportProgress;
        if (progressSeen.empty() || progressSeen.back() != value)
            progressSeen.push_back(value);
        // The work folder is listed at the very refresh where the stage goes from exporting to
        // idle, because that is when a new export can start. A run that ends in success adds no
        // entry, as its stage does not go straight to idle.
        const auto stage = exporterStage();
        if (stage == ContainedExportStage::idle && stageSeen == ContainedExportStage::exporting)
            workLeftWhenIdle.push_back(entriesOf(workPath()));
        stageSeen = stage;
    }

    EditorExport& exporter() { return *state->objects().editorExport; }
    testing::ScriptedExportSaveChooser& chooser() { return *chooserDouble; }
    ContainedExportStage exporterStage() { return state->chrome().chromeFields().containedExportStage; }

    // Frames drawn and time moved until the condition holds.
    bool runExportUntil(const std::function<bool()>& condition)
    {
        // The condition is tried before a frame is drawn, so one that already holds returns at
        // once. After 400 rounds the method gives up with false, and a stuck export fails its test
        // instead of hanging it.
        for (int step = 0; step < 400; ++step)
        {
            if (runUntil(condition, milliseconds(40)))
                return true;
            frames.renderFrame();
        }
        return false;
    }

    // The default settings with just the rate changed. At 44100, the device rate that SetUp
    // answers, the engine can write the WAV itself; another rate brings in the media tool.
    static AudioExportSettings wav(int rate = 44100)
    {
        AudioExportSettings settings;
        settings.sampleRate = rate;
        return settings;
    }

    // Each run's private folders, and the user's folders the save writes to.
    struct Folders
    {
        // Has to be declared before the two paths: members are initialised in declaration order,
        // and both paths are built from this folder.
        testing::TemporaryFolder temporary;
        fs::path work = temporary.path() / "work";
        fs::path home = temporary.path() / "home";
        Folders()
        {
            fs::create_directories(work);
            fs::create_directories(home);
        }
    };
    Folders folders;
    const fs::path& workPath() const { return folders.work; }
    const fs::path& homePath() const { return folders.home; }
    std::shared_ptr<EventLog> events = std::make_shared<EventLog>();
    // The sink that was installed before the test, returned by installSink and handed back in
    // TearDown.
    std::shared_ptr<AnalyticsSink> previousSink;
    SnackBarLog snackBars;
    // Shared with the editor's services, so the test can see what was asked and answer it while
    // the export waits.
    std::shared_ptr<testing::ScriptedExportSaveChooser> chooserDouble;
    std::vector<double> progressSeen;
    // What the work folders held each time the panel went from exporting to idle.
    std::vector<std::vector<std::string>> workLeftWhenIdle;
    ContainedExportStage stageSeen = ContainedExportStage::idle;
    // Read at the moment a dialog is opened, so a test can switch between a dialog that throws and
    // one closed without a choice on the same editor.
    bool glassDialogsFail = false;
    std::vector<std::vector<std::string>> toolRuns;
    std::vector<milliseconds> toolTimeouts;
    // The log, return code and output size of the next tool run. They are read when the tool is
    // called, so a test may set them until then. With a return code other than 0 no output file is
    // written.
    std::vector<std::string> toolLogs;
    int toolReturnCode = 0;
    std::size_t toolOutputBytes = 5000;
    // Set as the current file system for the test. Its before hook sees an operation's name and
    // path ahead of the operation, and may throw to make it fail or block to hold it.
    testing::FaultInjectingFileSystem fileSystem;
};

// The fixture's editor with the services this file watches.
class EditorExportRunTest : public EditorExportTest
{
public:
    void SetUp() override
    {
        // Names FakeEngineTest's set-up directly, because this method builds the editor itself,
        // with services that point at this fixture's logs.
        testing::FakeEngineTest::SetUp();
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.noticeHost = [this]() -> EditorNoticeHost* { return &snackBars; };
        // The language is read again on each request, so a test changes it by assigning the member
        // and does not need a new editor.
        services.l10nContext = [this] { return L10nContext { Locale::parse(language), nullptr }; };
        services.refreshAudioEditorView = [this] { recordProgress(); };
        chooserDouble = std::make_shared<testing::ScriptedExportSaveChooser>();
        services.exportSaveChooser = chooserDouble;
        auto dialogs = testing::unansweredDialogs();
        dialogs.showGlassDialog = [this](std::unique_ptr<juce::Component>, std::optional<juce::Colour>) {
            // Throws straight from the call rather than through the returned task, which is how a
            // dialog that cannot be opened at all reaches the export.
            if (glassDialogsFail)
                throw std::runtime_error("no navigator");
            return async::Task<std::optional<std::string>>::completed(std::nullopt);
        };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), std::move(dialogs));
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(4.0));
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::applyRowsToEditorState(
                               *state, { testing::testRow(1), testing::testRow(2) }, false, true))
                        .succeeded());
        // Replaces the media tool. It records its arguments and time-out and writes a real file to
        // the last argument, the output path, since the export checks the size of what it finds on
        // disk.
        FFmpegKit::replaceToolForTesting([this](const std::vector<std::string>& arguments, milliseconds timeout, int) {
            toolRuns.push_back(arguments);
            toolTimeouts.push_back(timeout);
            MediaSession session;
            session.logs = toolLogs;
            session.returnCode = toolReturnCode;
            if (toolReturnCode == 0)
                std::ofstream(arguments.back(), std::ios::binary) << std::string(toolOutputBytes, 'x');
            return session;
        });
        previousSink = analytics::installSink(events);
        FileSystem::setCurrent(&fileSystem);
        state->bindAccessPolicy(DawProjectAccessPolicy::local());
        // The save dialog's suggested name comes from this: "Morning Sketch" is suggested as
        // "Morning Sketch.wav" or "Morning Sketch.flac".
        state->project().projectName = "Morning Sketch";
        // Puts the runs' private folders inside the test's own folder, so listing that folder
        // shows exactly what a run left behind.
        exporter().setWorkFolderParentForTesting(workPath());
        answers["getHostSampleRate"] = success(EncodableValue(44100.0));
        answers["getExportProgress"] = success(EncodableValue(1.0));
        // Queued answers go out before the standing one. The first progress read gets 0.5 and
        // later ones 1.0, which the bar shows as 0.56 and 0.88.
        queuedAnswers["getExportProgress"] = { success(EncodableValue(0.5)) };
        addClip(0, 0);
        answerRendersWith(4096);
        // The logs are cleared last, because building the editor and adding the clip may already
        // have refreshed the view or left entries that are not part of a test's export.
        snackBars.clear();
        events->events.clear();
        progressSeen.clear();
    }

    // Starts an export with the settings and runs it up to the save dialog (or its end).
    async::Task<> start(AudioExportSettings settings)
    {
        auto running = exporter().exportAndNavigate(settings);
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value. Callers check the pending dialog themselves, as a run that ended early also
        // meets this condition.
        EXPECT_TRUE(runExportUntil([&] { return running.isDone() || ! chooser().pending.empty(); }));
        return running;
    }

    std::vector<Shown> shown() const { return snackBars.shown; }
    // Answers the oldest render held back.
    void releaseHeldRender()
    {
        // A fatal assertion leaves just this helper and not the calling test. It is here to keep
        // front() from being called on an empty queue.
        ASSERT_FALSE(heldRenders.empty());
        heldRenders.front()();
        heldRenders.pop_front();
    }
    // The newest run's save dialog declined; the run leaves no work folder.
    void declineTheSaveOf(async::Task<>& running)
    {
        // Waits for the dialog first, since answering needs a pending request. The work folder is
        // checked after settling, so clean-up that finishes behind the run's own task is counted
        // too.
        ASSERT_TRUE(runExportUntil([&] { return ! chooser().pending.empty(); }));
        chooser().answer(std::nullopt);
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        EXPECT_TRUE(entriesOf(workPath()).empty()) << ::testing::PrintToString(entriesOf(workPath()));
    }
    // Leaves the project empty until a clip is added again, so a table of cases has to run this
    // one last.
    void clearClips() { state->project().clips.clear(); }
    std::string language = "en";
};

// The success view names the file as it was saved, not as it was suggested.
TEST_F(EditorExportRunTest, TheSuccessViewNamesTheFileAsTheUserSavedIt)
{
    auto running = start(wav());
    ASSERT_EQ(chooser().pending.size(), 1u);
    // Both the name and the folder differ from what was suggested. The Exports folder does not
    // exist yet, so the save has to create it.
    const auto destination = homePath() / "Exports" / "Take 2.wav";
    chooser().answer(destination);
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    ASSERT_EQ(exporterStage(), ContainedExportStage::success);
    EXPECT_EQ(state->fields().exportPanel.containedExportFileName, "Take 2.wav");
}

TEST_F(EditorExportRunTest, ADirectWavRendersAloneAndItsProgressOnlyGrows)
{
    auto running = start(wav());
    ASSERT_EQ(chooser().pending.size(), 1u);
    // The pair holds the dialog's title and the suggested file name.
    EXPECT_EQ(chooser().asked.back(), std::make_pair(std::string("Save export"), std::string("Morning Sketch.wav")));
    EXPECT_TRUE(toolRuns.empty()) << "the engine wrote the file itself";
    const auto renders = callsOf("exportMix");
    ASSERT_EQ(renders.size(), 1u);
    // Decodes the render request to check what the engine was told: the device's own rate, 16 bits
    // and dithering. With these no conversion is needed, and the file it writes is the export.
    const auto arguments = reply::stringKeyedMap(renders[0].arguments);
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "sampleRate"), 0), 44100);
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "wavBitDepth"), 0), 16);
    EXPECT_EQ(reply::entry(arguments, "wavDithering"), EncodableValue(true));
    const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(arguments, "clipSnapshotJson")));
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot[0]["alive"], true);
    // The bar's exact steps for a direct WAV. Up to 0.24 is preparation, and the render fills the
    // next 0.64: a read of 0.5 gives 0.24 + 0.64 × 0.5 = 0.56, and 1.0 gives 0.88. The last two
    // steps belong to finishing the file. The whole list is compared, so adding or dropping a step
    // in the export means changing it here.
    const std::vector<double> expected { 0.0, 0.02, 0.06, 0.08, 0.12, 0.14, 0.16, 0.24, 0.56, 0.88, 0.96, 1.0 };
    ASSERT_EQ(progressSeen.size(), expected.size()) << ::testing::PrintToString(progressSeen);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(progressSeen[i], expected[i], 1e-9) << i;

    const auto destination = homePath() / "Exports" / "Morning Sketch.wav";
    chooser().answer(destination);
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    // 4096 is the size the fake render was told to write, so this shows the copy is complete and
    // not merely present.
    EXPECT_EQ(fs::file_size(destination), 4096u);
    EXPECT_EQ(exporterStage(), ContainedExportStage::success);
    const auto& panel = state->fields().exportPanel;
    EXPECT_EQ(panel.containedExportSavedPath, destination.string());
    EXPECT_EQ(panel.containedExportFileName, "Morning Sketch.wav");
    // A finished run must let go of its settings and stop the timer that animates the dots,
    // otherwise the panel would go on redrawing after success.
    EXPECT_FALSE(panel.activeExportSettings.has_value());
    EXPECT_FALSE(exporter().ellipsisTimerRunning());
    EXPECT_EQ(events->names(), (std::vector<std::string> { "export_started", "export_completed" }));
    EXPECT_EQ(events->events[1].second["file_size"], 4096);

    // A new start deletes the last render, never the saved file.
    const auto rendered = *panel.containedExportRenderedPath;
    // The rendered file is still in the work folder after the save, beside the user's copy. Its
    // path was copied from the panel beforehand, because the next start changes the panel's
    // fields.
    ASSERT_TRUE(fs::exists(rendered));
    auto again = start(wav());
    settle();
    EXPECT_FALSE(fs::exists(rendered));
    EXPECT_TRUE(fs::exists(destination));
    // Cleared here so that the one entry expected below belongs to the second run.
    workLeftWhenIdle.clear();
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(again).succeeded());
    // A vector of one empty list: the panel went idle once, and at that moment the work folder
    // held nothing.
    EXPECT_EQ(workLeftWhenIdle, std::vector<std::vector<std::string>>(1)) << "the render went before the panel turned idle";
    settle();
    // The log was not cleared since set-up, so the single entry also shows that the successful
    // first export put up no notice.
    EXPECT_EQ(shown(), (std::vector<Shown> { { "Export canceled or failed.", 4000 } }));
    EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
    EXPECT_TRUE(entriesOf(workPath()).empty()) << "a cancelled save leaves no file behind";
}

// The global bypass is a listening comparison, not the mix: the engine plays
// the project's mix for the render, and the bypass holds again after it.
TEST_F(EditorExportRunTest, AnExportUnderTheGlobalBypassRendersTheProjectsMix)
{
    // Values that differ from what the bypass sends, so the two states can be told apart in the
    // engine calls.
    state->project().rowStates[0].pan = 0.2;
    state->project().rowStates[0].gain = 1.3;
    auto& edits = *state->objects().effectChainEdits;
    ASSERT_TRUE(finish(edits.toggleGlobalFxBypass(true)).succeeded());
    // Drops the calls made by switching the bypass on. Any pan or gain found before the render
    // below was therefore sent by the export itself.
    calls.clear();
    auto running = start(wav());
    chooser().answer(homePath() / "Exports" / "Morning Sketch.wav");
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    EXPECT_TRUE(edits.globalFxBypassed());

    // Row 0's pan and gain as the engine was last told them before and after the render.
    const auto render = firstCallOf("exportMix");
    // The render's index splits the call list in two, so it has to be a real one before it is used
    // as a boundary.
    ASSERT_LT(render, calls.size());
    EXPECT_EQ(lastRowArgument("setRowPan", 0, "pan", 0, render), EncodableValue(0.2)) << "rendered as the mixer shows it";
    EXPECT_EQ(lastRowArgument("setRowGain", 0, "gain", 0, render), EncodableValue(1.3));
    // The last value sent after the render is the one the engine is left with. 0.5 and 2.0 are
    // what it gets under the bypass, against the project's 0.2 and 1.3, so leaving out the restore
    // would fail here.
    EXPECT_EQ(lastRowArgument("setRowPan", 0, "pan", render, calls.size()), EncodableValue(0.5)) << "the bypass holds again";
    EXPECT_EQ(lastRowArgument("setRowGain", 0, "gain", render, calls.size()), EncodableValue(2.0));
}

// The engine answers the last export's final 1.0 until its worker has begun
// the next one: the bar of a later export starts from the render's start.
TEST_F(EditorExportRunTest, ALaterExportsBarDoesNotStartFromTheLastExportsEnd)
{
    holdRenders = true;
    // The first answer plays the last export's leftover 1.0, the second is this render's real
    // progress, and later reads get the standing 1.0.
    queuedAnswers["getExportProgress"] = { success(EncodableValue(1.0)), success(EncodableValue(0.25)) };
    auto running = exporter().exportAndNavigate(wav());
    // Waiting for a third read makes sure that the first two answers have been dealt with while
    // the render is still held.
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1 && callsOf("getExportProgress").size() >= 3; }));
    ASSERT_FALSE(progressSeen.empty());
    // 0.24 + 0.64 × 0.25 = 0.40. Had the leftover 1.0 been counted, the bar would have jumped to
    // 0.88 and could not have gone back.
    EXPECT_NEAR(progressSeen.back(), 0.24 + 0.64 * 0.25, 1e-9) << ::testing::PrintToString(progressSeen);
    heldRenders.front()();
    heldRenders.pop_front();
    ASSERT_TRUE(runExportUntil([&] { return ! chooser().pending.empty(); }));
    EXPECT_NEAR(progressSeen.back(), 1.0, 1e-9) << "the render's own end still fills the bar";
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(running).succeeded());
}

TEST_F(EditorExportRunTest, AnotherRateRendersRawAtTheDeviceRateAndTheToolConverts)
{
    struct Case
    {
        const char* name;
        AudioExportSettings settings;
        std::string extension;
        std::vector<std::string> encode;
    };
    auto flac24 = wav(44100);
    // Another format needs the tool even at the device's rate, so the two cases reach the
    // conversion by different ways: one by its rate, the other by its format.
    flac24.format = ExportAudioFormat::flac;
    flac24.wavBitDepth = 24;
    const Case cases[] = {
        { "WAV 48000", wav(48000), "wav", { "-ar", "48000" } },
        { "FLAC after 24-bit WAV", flac24, "flac", { "-sample_fmt", "s32" } },
    };
    for (const auto& c : cases)
    {
        toolRuns.clear();
        // The call list grows over the cases, so this index marks where the current case's calls
        // begin.
        const auto first = calls.size();
        auto running = start(c.settings);
        ASSERT_EQ(chooser().pending.size(), 1u) << c.name << ::testing::PrintToString(shown());
        std::vector<Call> renders;
        for (auto i = first; i < calls.size(); ++i)
            if (calls[i].method == "exportMix")
                renders.push_back(calls[i]);
        ASSERT_EQ(renders.size(), 1u) << c.name;
        const auto arguments = reply::stringKeyedMap(renders[0].arguments);
        // The render ignores the chosen rate and depth: it runs at the device's 44100 Hz, in 32
        // bits and without dithering, and leaves both to the tool. In the FLAC case the settings
        // say 24 bits, yet the engine is asked for 32.
        EXPECT_EQ(reply::integerOr(reply::entry(arguments, "sampleRate"), 0), 44100) << c.name;
        EXPECT_EQ(reply::integerOr(reply::entry(arguments, "wavBitDepth"), 0), 32) << c.name;
        EXPECT_EQ(reply::entry(arguments, "wavDithering"), EncodableValue(false)) << c.name;
        EXPECT_NE(reply::textOrEmpty(reply::entry(arguments, "outPath")).find("audio_export_raw_"), std::string::npos);
        ASSERT_EQ(toolRuns.size(), 1u) << c.name;
        const auto& tool = toolRuns[0];
        // Looks for the flag and its value side by side and in order. Finding the two separately
        // would also accept a value that belongs to another flag.
        EXPECT_NE(std::search(tool.begin(), tool.end(), c.encode.begin(), c.encode.end()), tool.end())
            << c.name << ::testing::PrintToString(tool);
        EXPECT_EQ(chooser().asked.back().second, "Morning Sketch." + c.extension) << c.name;
        chooser().answer(std::nullopt);
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        EXPECT_TRUE(entriesOf(workPath()).empty()) << c.name << ": neither the raw render nor the export is left";
    }
}

// The media tool is stopped at its time-out: a long mix, slow to convert
// with its loudness normalised, has as long again as it plays.
TEST_F(EditorExportRunTest, ALongMixHasAsLongToConvertAsItPlays)
{
    using std::chrono::hours;
    struct Case
    {
        const char* name;
        std::size_t renderBytes;
        milliseconds atLeast;
        milliseconds below;
    };
    // 32-bit float stereo at the device's 44100 Hz: 352800 bytes a second.
    const std::size_t threeHours = 3u * 3600u * 352800u + 44u;
    // The time-out is the default plus the mix's playing time, which is worked out from the
    // render's size. The 4096-byte render plays for about 0.01 seconds, so it stays within the
    // second allowed above the default.
    const Case cases[] = {
        { "a few frames", 4096, FFmpegKit::defaultTimeout, FFmpegKit::defaultTimeout + 1s },
        { "three hours", threeHours, FFmpegKit::defaultTimeout + hours(3), FFmpegKit::defaultTimeout + hours(3) + 1s },
    };
    auto settings = wav(44100);
    // Makes the tool run. A plain WAV at 44100 Hz would be written by the engine alone, and there
    // would be no time-out to check.
    settings.normalize = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        answerRendersWith(c.renderBytes);
        toolTimeouts.clear();
        auto running = start(settings);
        ASSERT_EQ(chooser().pending.size(), 1u) << ::testing::PrintToString(shown());
        // Must be exactly one run, because the two checks below read the first entry.
        ASSERT_EQ(toolTimeouts.size(), 1u);
        EXPECT_GE(toolTimeouts[0], c.atLeast) << toolTimeouts[0].count() << " ms";
        EXPECT_LT(toolTimeouts[0], c.below) << toolTimeouts[0].count() << " ms";
        chooser().answer(std::nullopt);
        ASSERT_TRUE(finish(running).succeeded());
        settle();
    }
}

TEST_F(EditorExportRunTest, EveryFailureIsShownAndLeavesThePanelIdle)
{
    struct Case
    {
        const char* name;
        std::function<void(EditorExportRunTest&)> arrange;
        AudioExportSettings settings;
        std::vector<Shown> shown;
    };
    std::vector<std::string> twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.push_back(i % 5 == 0 ? "   " : "line " + std::to_string(i) + "\n");
    auto flac = wav();
    flac.format = ExportAudioFormat::flac;
    // Each case arranges one failure and lists the notices it should give, in order: first the
    // cause, then the general one. As neither may be cut short, the second has to wait its turn
    // and not hide the first, or the user would miss the cause.
    const Case cases[] = {
        { "nothing written", [](EditorExportRunTest& t) { t.renderBytes.reset(); }, wav(),
          { { "Export failed", 4000 }, { "Export canceled or failed.", 4000 } } },
        { "999 bytes", [](EditorExportRunTest& t) { t.renderBytes = 999; }, wav(),
          { { "Export failed: Output file missing or too small.", 4000 }, { "Export canceled or failed.", 4000 } } },
        { "a failure thrown while rendering",
          [](EditorExportRunTest& t) { t.exporter().setWorkFolderParentForTesting(t.workPath() / "gone"); }, wav(),
          { { "Export error: The folder could not be created.", 5000 }, { "Export canceled or failed.", 4000 } } },
        { "a tool with twenty log lines", [twenty](EditorExportRunTest& t) { t.toolReturnCode = 2; t.toolLogs = twenty; },
          flac,
          { { "line 13\nline 14\nline 16\nline 17\nline 18\nline 19", 8000 }, { "Export canceled or failed.", 4000 } } },
        { "a silent tool", [](EditorExportRunTest& t) { t.toolReturnCode = 1; t.toolLogs.clear(); }, flac,
          { { "Export failed (RC: 1)", 8000 }, { "Export canceled or failed.", 4000 } } },
        { "a converted file of 999 bytes", [](EditorExportRunTest& t) { t.toolOutputBytes = 999; }, flac,
          { { "Export failed: Output file missing or too small.", 4000 }, { "Export canceled or failed.", 4000 } } },
        // A cause the user can act on is named in their language, not in the system's.
        { "a work folder whose name is too long",
          [](EditorExportRunTest& t) { t.exporter().setWorkFolderParentForTesting(t.workPath() / std::string(300, 'x')); }, wav(),
          { { "Export error: The file name is too long.", 5000 }, { "Export canceled or failed.", 4000 } } },
        // As ffmpeg 5.1 meets a full disk: the error in its log, what fit kept, and 0.
        { "a tool that found the disk full",
          [](EditorExportRunTest& t) {
              t.language = "ko";
              // The tool still returns 0 and writes its 5000 bytes, so the log line is the one
              // sign of failure. An export that trusted the return code and the size would hand
              // over a truncated file.
              t.toolLogs = { "Error writing trailer of audio_export.flac.part: No space left on device\n" };
          },
          flac, { { "내보내기 오류: 디스크 공간이 부족합니다.", 4000 }, { "내보내기가 취소되었거나 실패했습니다.", 4000 } } },
        { "a converted copy that cannot take its name",
          [](EditorExportRunTest& t) {
              t.language = "ja";
              t.fileSystem.before = [](const std::string& operation, const fs::path& path) {
                  // The conversion writes to a name ending in .part and renames it when done.
                  // Failing just that rename leaves the other file operations alone. The notice is
                  // worded from the error number EROFS and not from the English message.
                  if (operation == "rename" && path.extension() == ".part")
                      throw FileSystemError("Could not rename: Read-only file system", path, EROFS);
              };
          },
          flac, { { "書き出しエラー: ディスクは読み取り専用です。", 4000 }, { "書き出しがキャンセルされたか失敗しました。", 4000 } } },
        { "no clips", [](EditorExportRunTest& t) { t.clearClips(); }, wav(),
          { { "No audio tracks selected", 4000 }, { "Export canceled or failed.", 4000 } } },
    };
    for (const auto& c : cases)
    {
        // Undoes what the previous case arranged, and has to come before arrange, which then
        // changes only what its own case needs.
        renderBytes = 4096;
        toolReturnCode = 0;
        toolOutputBytes = 5000;
        toolLogs.clear();
        language = "en";
        fileSystem.before = nullptr;
        snackBars.clear();
        events->events.clear();
        workLeftWhenIdle.clear();
        c.arrange(*this);
        // The call list is not cleared between cases, so the case without clips compares counts
        // before and after.
        const auto rendersBefore = callsOf("exportMix").size();
        auto running = start(c.settings);
        ASSERT_TRUE(finish(running).succeeded()) << c.name;
        // Its files are gone by the time the panel lets a new export start.
        EXPECT_EQ(workLeftWhenIdle, std::vector<std::vector<std::string>>(1)) << c.name;
        settle();
        // Two cases point the exporter at another parent folder. It is put back here so the next
        // case starts from the usual one.
        exporter().setWorkFolderParentForTesting(workPath());
        // A copy, because the first text may be shortened below to the expected beginning before
        // the lists are compared.
        auto seen = shown();
        // A thrown error shows its first line only.
        if (! seen.empty() && seen[0].text.starts_with(c.shown[0].text))
            seen[0].text = c.shown[0].text;
        EXPECT_EQ(seen, c.shown) << c.name;
        EXPECT_TRUE(chooser().pending.empty()) << c.name;
        EXPECT_EQ(exporterStage(), ContainedExportStage::idle) << c.name;
        EXPECT_EQ(state->fields().exportPanel.containedExportProgress, 0.0) << c.name;
        // The failure is reported once, however many notices the user was shown.
        EXPECT_EQ(events->names(), (std::vector<std::string> { "export_started", "export_failed" })) << c.name;
        EXPECT_TRUE(entriesOf(workPath()).empty()) << c.name;
        if (std::string(c.name) == "no clips")
            EXPECT_EQ(callsOf("exportMix").size(), rendersBefore) << "a project without clips never reaches the engine";
    }
    // 1,000 bytes pass.
    renderBytes = 1000;
    // The case above shows 999 bytes refused, so this run fixes the limit at exactly 1,000. It
    // needs a clip added again, since the last case cleared them.
    snackBars.clear();
    addClip(0, 0);
    auto passing = start(wav());
    EXPECT_EQ(chooser().pending.size(), 1u);
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(passing).succeeded());
}

// A copy that cannot be written names the file the user chose, never the
// hidden file it writes first, and says why in the user's language where the
// reason is one the user can act on.
TEST_F(EditorExportRunTest, ASaveThatCannotBeWrittenNamesTheChosenFileInTheLanguage)
{
    // 304 characters, beyond the 255-byte limit for a name that is usual on Linux file systems,
    // while the folder itself can be written to.
    const auto longName = homePath() / (std::string(300, 'x') + ".wav");
    struct Case
    {
        const char* language;
        fs::path target;
        std::string shown;
    };
    // The targets fail at different steps of the save: making the file, renaming it, or creating
    // its folder. A reason is added to the notice just for the name that is too long; the others
    // name the file alone.
    const Case cases[] = {
        // No file can be made in that folder.
        { "en", "/proc/Mix.wav", "Export failed: Could not save “/proc/Mix.wav”." },
        { "ko", "/proc/Mix.wav", "내보내기 실패: “/proc/Mix.wav”을(를) 저장할 수 없습니다." },
        { "ja", "/proc/Mix.wav", "書き出しに失敗しました: 「/proc/Mix.wav」を保存できませんでした。" },
        // The copy is written, and its rename to the chosen name fails.
        { "en", longName, "Export failed: Could not save “" + longName.string() + "”. The file name is too long." },
        { "ko", longName, "내보내기 실패: “" + longName.string() + "”을(를) 저장할 수 없습니다. 파일 이름이 너무 깁니다." },
        { "ja", longName, "書き出しに失敗しました: 「" + longName.string() + "」を保存できませんでした。ファイル名が長すぎます。" },
        // A folder holds the name: it stays as it was.
        { "en", homePath() / "Taken.wav", "Export failed: Could not save “" + (homePath() / "Taken.wav").string() + "”." },
        // A file stands where the folder would be.
        { "ko", homePath() / "Plain" / "Mix.wav", "내보내기 실패: “" + (homePath() / "Plain" / "Mix.wav").string() + "”을(를) 저장할 수 없습니다." },
    };
    // Sets up the obstacles before the listing below is taken: a folder under the name of a
    // target, with a file in it, and a plain file where a folder would be needed.
    fs::create_directories(homePath() / "Taken.wav");
    std::ofstream(homePath() / "Taken.wav" / "inside.txt") << "kept";
    std::ofstream(homePath() / "Plain") << "plain";
    // Directory order is unspecified, so the listings are sorted before they are compared from one
    // case to the next.
    const auto sortedEntries = [this] {
        auto names = entriesOf(homePath());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto before = sortedEntries();
    for (const auto& c : cases)
    {
        // Twelve characters of the name are enough to tell the cases apart and keep the
        // 300-character one out of the messages.
        SCOPED_TRACE(std::string(c.language) + " " + c.target.filename().string().substr(0, 12));
        language = c.language;
        snackBars.clear();
        auto running = start(wav());
        ASSERT_EQ(chooser().pending.size(), 1u);
        chooser().answer(c.target);
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        // A single notice of 5000 ms. Unlike a failure during the render, a failed save is not
        // followed by the general notice.
        EXPECT_EQ(shown(), (std::vector<Shown> { { c.shown, 5000 } }));
        EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
        EXPECT_EQ(sortedEntries(), before) << "no copy's sibling is left";
    }
    // The listing shows that the file inside the folder is still there; this shows that its
    // contents were not touched.
    std::ifstream kept(homePath() / "Taken.wav" / "inside.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

// A mix chosen to go over a clip's own audio is refused, naming the file, in
// the user's language; the clip's file keeps its bytes.
TEST_F(EditorExportRunTest, ASaveOverAClipsAudioIsRefusedInTheLanguage)
{
    const auto take = homePath() / "Take.wav";
    std::ofstream(take) << "take";
    // Makes the file a clip's source in the project, which is the reason the save has to refuse it
    // as a target.
    addClip(1, 0, 0ms, 1000ms, take);
    const std::pair<const char*, std::string> cases[] = {
        { "en", "Export failed: “" + take.string() + "” is a file this project uses. Choose another name." },
        { "ko", "내보내기 실패: “" + take.string() + "”은(는) 이 프로젝트가 사용하는 파일입니다. 다른 이름을 선택하세요." },
        { "ja", "書き出しに失敗しました: 「" + take.string() + "」はこのプロジェクトが使用しているファイルです。別の名前を選んでください。" },
    };
    for (const auto& [shownLanguage, text] : cases)
    {
        SCOPED_TRACE(shownLanguage);
        language = shownLanguage;
        snackBars.clear();
        auto running = start(wav());
        ASSERT_EQ(chooser().pending.size(), 1u);
        chooser().answer(take);
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        EXPECT_EQ(shown(), (std::vector<Shown> { { text, 5000 } }));
        EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
        // Read again in each round, so a refusal that came after the file had already been opened
        // for writing would be noticed.
        std::ifstream kept(take);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "take");
    }
}

// A save that fails otherwise than in writing the chosen file reads in the
// user's language too, never in the chooser's or the system's English.
TEST_F(EditorExportRunTest, ASaveThatFailsBeforeWritingReadsInTheLanguage)
{
    struct Case
    {
        const char* what;
        const char* language;
        std::function<void()> fail;
        std::string shown;
    };
    // Runs while the save dialog is open: moves the finished render away and leaves a link to it
    // under its old path. The bytes can still be reached through the link, yet the save has to
    // refuse it, as it accepts a plain file at that path.
    const auto renderBecomesALink = [this] {
        const fs::path out = reply::textOrEmpty(reply::entry(reply::stringKeyedMap(callsOf("exportMix").back().arguments), "outPath"));
        const auto elsewhere = workPath() / "elsewhere.wav";
        fs::rename(out, elsewhere);
        fs::create_symlink(elsewhere, out);
        chooser().answer(homePath() / "Mix.wav");
    };
    const auto chooserFails = [this] {
        auto next = chooser().pending.front();
        // The request is taken out of the queue before it fails, so the next case again finds
        // exactly one pending.
        chooser().pending.pop_front();
        next.fail(std::make_exception_ptr(std::runtime_error("Failed to open portal: /run/user/0/bus: No such file")));
    };
    // None of the expected texts holds the chooser's own message or its path: the user reads a
    // general sentence in the chosen language.
    const Case cases[] = {
        { "a render swapped for a link", "ko", renderBecomesALink, "내보내기 실패: 렌더링된 믹스를 읽을 수 없습니다." },
        { "a chooser that fails", "ja", chooserFails, "書き出しに失敗しました: 書き出したファイルを保存できませんでした。" },
        { "a chooser that fails, English", "en", chooserFails, "Export failed: The export could not be saved." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        language = c.language;
        snackBars.clear();
        auto running = start(wav());
        ASSERT_EQ(chooser().pending.size(), 1u);
        // Has to run after the dialog is pending, because both actions work on the waiting request
        // or on the render behind it.
        c.fail();
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        EXPECT_EQ(shown(), (std::vector<Shown> { { c.shown, 5000 } }));
        EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
        EXPECT_TRUE(entriesOf(homePath()).empty());
        // The chooser cases don't make this file. With an error code the removal does not throw,
        // whatever it finds.
        std::error_code ignored;
        fs::remove(workPath() / "elsewhere.wav", ignored);
    }
}

// A render the conversion cannot open (the engine's path turned out a link)
// is named in the user's language too.
TEST_F(EditorExportRunTest, ARenderTheConversionCannotReadIsNamedInTheLanguage)
{
    language = "ko";
    holdRenders = true;
    auto flac = wav();
    flac.format = ExportAudioFormat::flac;
    auto running = exporter().exportAndNavigate(flac);
    // The render has been asked for but not answered, so its output path is known and can be taken
    // by a link before the export looks at it.
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    const fs::path out = reply::textOrEmpty(reply::entry(reply::stringKeyedMap(callsOf("exportMix").back().arguments), "outPath"));
    fs::create_symlink(out.parent_path() / "elsewhere.wav", out);
    heldRenders.front()();
    heldRenders.pop_front();
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    // Two notices, as for other failures before the save dialog, where the same cause met during
    // the save gives one of 5000 ms. The render is checked before the tool starts, so the tool is
    // not run at all.
    EXPECT_EQ(shown(), (std::vector<Shown> { { "내보내기 오류: 렌더링된 믹스를 읽을 수 없습니다.", 4000 },
                                             { "내보내기가 취소되었거나 실패했습니다.", 4000 } }));
    EXPECT_TRUE(toolRuns.empty());
}

TEST_F(EditorExportRunTest, ACancelReturnsToTheSettingsAtOnceAndTheRenderLeavesNothing)
{
    holdRenders = true;
    auto running = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    EXPECT_EQ(exporterStage(), ContainedExportStage::exporting);
    exporter().cancelContainedExportProgress();
    // Checked while the render is still held: the panel must not wait for the engine before it
    // goes back to the settings.
    EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
    EXPECT_EQ(state->fields().exportPanel.containedExportProgress, 0.0);
    EXPECT_FALSE(exporter().ellipsisTimerRunning());
    heldRenders.front()();
    heldRenders.pop_front();
    // The run's task ends only after the render has answered, since its folder can't be removed
    // while the engine may still write there.
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    EXPECT_EQ(state->fields().exportPanel.containedExportProgress, 0.0) << "late progress moves nothing";
    EXPECT_TRUE(chooser().asked.empty());
    // A cancel was the user's own choice, so neither the cancelled run nor its late render puts up
    // a notice.
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(entriesOf(workPath()).empty());
}

// The engine plays nothing live while a render holds its output: a start
// then would look pressed, stay silent and play by itself once the render
// answers. Play and the clip loop preview are refused with the reason until
// the render has answered, also after its run was cancelled.
TEST_F(EditorExportRunTest, NothingStartsToPlayWhileARenderHoldsTheOutput)
{
    answers["preparePlaybackRoute"] = success(EncodableValue(true));
    answers["play"] = success(EncodableValue(true));
    const std::pair<std::string, std::string> languages[] = {
        { "en", "Audio is being rendered. Play when it has finished." },
        { "ko", "오디오를 렌더링하는 중입니다. 끝난 뒤에 재생하세요." },
        { "ja", "オーディオをレンダリングしています。終わってから再生してください。" },
    };
    for (const auto& [code, refusal] : languages)
    {
        SCOPED_TRACE(code);
        language = code;
        holdRenders = true;
        auto running = exporter().exportAndNavigate(wav());
        ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
        snackBars.clear();
        const auto playsBefore = callsOf("play").size();
        // Play and pause share one control, so the same call is the refused start, the later start
        // and the final stop. The assertion inside leaves just the lambda.
        const auto pressPlay = [this] { ASSERT_TRUE(finish(state->transport().togglePlayPause()).succeeded()); };

        pressPlay();
        EXPECT_FALSE(state->fields().transport.isPlaying);
        // The wish to play has to be dropped as well as the playing state. If it stayed, playback
        // could begin by itself once the render answers.
        EXPECT_FALSE(state->fields().transport.transportWantsPlaying);
        ASSERT_TRUE(finish(state->timelineCallbacks().onStartClipLoopPreview(0, 0.0)).succeeded());
        EXPECT_FALSE(state->fields().transport.isPlaying);
        // The cancelled run's render goes on, and holds the output as long.
        exporter().cancelContainedExportProgress();
        pressPlay();
        EXPECT_FALSE(state->fields().transport.isPlaying);
        EXPECT_EQ(callsOf("play").size(), playsBefore);
        std::vector<std::string> told;
        for (const auto& notice : shown())
            told.push_back(notice.text);
        // Three refusals: play, the clip loop preview, and play again after the cancel. The last
        // shows that the check follows the engine's render and not the panel's stage, which is
        // idle by then.
        EXPECT_EQ(told, std::vector<std::string>(3, refusal));

        releaseHeldRender();
        ASSERT_TRUE(finish(running).succeeded());
        settle();
        pressPlay();
        EXPECT_TRUE(state->fields().transport.isPlaying) << "plays once the render has answered";
        EXPECT_EQ(callsOf("play").size(), playsBefore + 1);
        // Stops playback again so the next language starts from a stopped transport.
        pressPlay();
        ASSERT_FALSE(state->fields().transport.isPlaying);
    }
}

// A press-and-hold on a clip that was refused leaves the timeline's gesture
// going: dragging it asks for a seek, and a seek with no preview running
// starts one. That start is refused as well while the render holds the output,
// and the refusal is told once a gesture, not at every step of the drag.
TEST_F(EditorExportRunTest, ALoopPreviewSeekDuringARenderStartsNothing)
{
    answers["preparePlaybackRoute"] = success(EncodableValue(true));
    answers["play"] = success(EncodableValue(true));
    holdRenders = true;
    auto running = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    const auto playsBefore = callsOf("play").size();
    snackBars.clear();
    // Kept for the whole test, the way a timeline holds on to its callbacks while a gesture goes
    // on.
    const auto timeline = state->timelineCallbacks();

    for (int gesture = 0; gesture < 2; ++gesture)
    {
        SCOPED_TRACE(gesture);
        ASSERT_TRUE(finish(timeline.onStartClipLoopPreview(0, 0.0)).succeeded());
        // No preview runs after the refused start, so each of these seeks would try to start one.
        // Both are refused silently.
        timeline.onSeekClipLoopPreview(0, 500.0);
        timeline.onSeekClipLoopPreview(0, 700.0);
        settle();
        EXPECT_FALSE(state->fields().transport.isPlaying);
        EXPECT_FALSE(state->clips().loopPreview().running());
        EXPECT_EQ(callsOf("play").size(), playsBefore);
        // One notice more for each gesture: one after the first, two after the second. If the
        // seeks spoke up as well, the first gesture alone would give three.
        EXPECT_EQ(shown().size(), static_cast<std::size_t>(gesture + 1));
        timeline.onStopClipLoopPreview();
        settle();
    }

    // Held on past the render's answer, the gesture's next seek starts it.
    ASSERT_TRUE(finish(timeline.onStartClipLoopPreview(0, 0.0)).succeeded());
    // Cancelling first lets the run end when its render answers, without opening a save dialog
    // that this test does not answer.
    exporter().cancelContainedExportProgress();
    releaseHeldRender();
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    timeline.onSeekClipLoopPreview(0, 500.0);
    settle();
    EXPECT_TRUE(state->clips().loopPreview().running());
    EXPECT_EQ(callsOf("play").size(), playsBefore + 1);
    // Still three, one for each gesture: the seek that works adds no notice.
    EXPECT_EQ(shown().size(), 3u);
    timeline.onStopClipLoopPreview();
    settle();
}

// The engine renders on after the editor is closed: nothing reaches into
// the closed editor meanwhile, and its progress reads stop.
TEST_F(EditorExportRunTest, ClosingTheEditorDuringTheRenderStopsItsProgressReads)
{
    holdRenders = true;
    // Nine values below 1.0 keep the render looking unfinished, so reads that went on after the
    // editor closed would still have something to fetch and would be counted.
    for (double fraction : { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9 })
        queuedAnswers["getExportProgress"].push_back(success(EncodableValue(fraction)));
    auto running = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    ASSERT_NE(EditorProcessWide::shared().cancelSignal, nullptr);
    // The token has to be taken before the editor goes. Closing cancels this signal and leaves a
    // fresh one in the shared place, so asking afterwards would give the next editor's token.
    const auto runsToken = EditorProcessWide::shared().cancelSignal->token();
    state.reset();
    settle();
    EXPECT_TRUE(runsToken.isCancelled()) << "the run's media tool is told to stop";
    EXPECT_FALSE(EditorProcessWide::shared().cancelSignal->token().isCancelled()) << "the next editor's exports are not";
    const auto readsWhenClosed = callsOf("getExportProgress").size();
    // Moves the scheduler on by a second, enough for a timer that was still running to read
    // progress again and fail the comparison below.
    scheduler.advance(1s);
    settle();
    EXPECT_EQ(callsOf("getExportProgress").size(), readsWhenClosed);
    // The engine's answer arrives with no editor left. The run has to end here without touching
    // the editor's objects.
    heldRenders.front()();
    heldRenders.pop_front();
    settle();
    EXPECT_TRUE(running.isDone());
}

TEST_F(EditorExportRunTest, ACancelDuringTheSaveKeepsWhatTheDestinationHad)
{
    const auto destination = homePath() / "Mix.wav";
    // A file that is already there, so a copy that began in spite of the cancel would show in its
    // contents.
    std::ofstream(destination) << "older";
    auto running = start(wav());
    ASSERT_EQ(chooser().pending.size(), 1u);
    // The cancel comes before the dialog's answer. The chosen path still arrives and has to be
    // ignored.
    exporter().cancelContainedExportProgress();
    chooser().answer(destination);
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    std::ifstream in(destination);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");
    EXPECT_EQ(exporterStage(), ContainedExportStage::idle);
    EXPECT_TRUE(shown().empty()) << "a cancelled export ends without a word";
    EXPECT_FALSE(state->fields().exportPanel.containedExportSavedPath.has_value());
    EXPECT_TRUE(entriesOf(workPath()).empty()) << ::testing::PrintToString(entriesOf(workPath()));
    EXPECT_EQ(entriesOf(homePath()), (std::vector<std::string> { "Mix.wav" })) << "no copy's sibling is left";
}

// An export asked for while an undo still brings a deleted clip back into the
// engine renders once that step has ended: the file holds what the project shows.
TEST_F(EditorExportRunTest, AnExportAskedForWhileAnUndoBringsAClipBackRendersWithTheClip)
{
    answers["unloadClips"] = success(EncodableValue(1));
    addClip(1, 2000);
    ASSERT_TRUE(finish(state->clips().handleDeleteClip(1)).succeeded());
    ASSERT_TRUE(settle());
    ASSERT_EQ(state->project().clips.size(), 1u);
    // Holds back the engine's answer to loading a clip, which keeps the undo half done: the clip
    // is on its way back but not yet in the engine.
    holdAnswer = [](const std::string& method) { return method == "loadClipDetailed"; };
    auto undoing = state->objects().undoCommands->performEditorUndo();
    ASSERT_TRUE(runExportUntil([&] { return ! heldAnswers.empty(); }));
    auto running = exporter().exportAndNavigate(wav());
    // 0.08 is one of the steps before the render begins. The export gets that far and then waits
    // for the undo to end.
    ASSERT_TRUE(runExportUntil([&] { return state->fields().exportPanel.containedExportProgress >= 0.08; }));
    EXPECT_TRUE(callsOf("exportMix").empty()) << "the render waits for the clip coming back";

    // Stopped before the held answers are let go, so a load that follows from them is answered at
    // once and the loop below can empty the queue.
    holdAnswer = nullptr;
    while (! heldAnswers.empty())
    {
        heldAnswers.front()();
        heldAnswers.pop_front();
    }
    ASSERT_TRUE(finish(undoing).succeeded());
    ASSERT_TRUE(runExportUntil([&] { return running.isDone() || ! chooser().pending.empty(); }));
    ASSERT_EQ(state->project().clips.size(), 2u);
    const auto renders = callsOf("exportMix");
    ASSERT_EQ(renders.size(), 1u);
    const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(reply::stringKeyedMap(renders[0].arguments), "clipSnapshotJson")));
    // Two clips in the snapshot show that it was taken after the undo. Had it been taken when the
    // export was asked for, it would hold one.
    EXPECT_EQ(snapshot.size(), 2u) << snapshot.dump();
    declineTheSaveOf(running);
}

// The user has chosen where the export goes and leaves the editor (or quits)
// while a long file is still being copied there: the copy is theirs now and
// ends whole, and the run's folder goes once it has been read.
TEST_F(EditorExportRunTest, AnEditorGoneWhileTheSaveCopiesStillSavesTheWholeExport)
{
    const auto destination = homePath() / "Exports" / "Mix.wav";
    auto running = start(wav());
    ASSERT_EQ(chooser().pending.size(), 1u);
    // Atomic because the hook runs on another thread than the test: it blocks there while the test
    // goes on turning the loop.
    std::atomic<bool> copyHeld { false };
    std::promise<void> release;
    const auto released = release.get_future().share();
    fileSystem.before = [&](const std::string& operation, const fs::path& path) {
        // Blocks just at the creation of the destination's folder, which comes before any of the
        // file is written, so the editor is gone for the whole of the copying.
        if (operation != "createDirectories" || path != destination.parent_path())
            return;
        copyHeld = true;
        released.wait();
    };
    chooser().answer(destination);
    ASSERT_TRUE(turnLoopUntil([&] { return copyHeld.load(); }));
    // The order carries the test: the copy is known to be held, then the editor is destroyed, and
    // then the copy is released. Releasing it earlier could let it finish while the editor still
    // exists.
    state.reset();
    release.set_value();
    ASSERT_TRUE(settle());
    // The hook refers to local variables by reference, so it is taken out before they go out of
    // scope.
    fileSystem.before = nullptr;
    ASSERT_TRUE(fs::exists(destination)) << ::testing::PrintToString(entriesOf(homePath()));
    EXPECT_EQ(fs::file_size(destination), 4096u) << "the whole render";
    EXPECT_EQ(entriesOf(homePath()), (std::vector<std::string> { "Exports", "Exports/Mix.wav" }));
    EXPECT_TRUE(entriesOf(workPath()).empty()) << ::testing::PrintToString(entriesOf(workPath()));
    EXPECT_TRUE(running.isDone());
}

// A run's folder can hold gigabytes of renders. A crash, a kill or a power
// loss leaves it where the editor would have removed it: the next export
// sweeps such a folder once it has lain untouched for a day, and keeps a
// recent one, which a run may still be making.
TEST_F(EditorExportRunTest, AFolderThatAnEndedRunLeftIsSweptByTheNextExport)
{
    const auto leftOver = [this](const std::string& name, std::chrono::hours age) {
        const auto folder = workPath() / name;
        fs::create_directories(folder);
        std::ofstream(folder / "audio_export_raw_1.wav", std::ios::binary) << std::string(4096, 'x');
        // The age is set last, because creating a file inside a folder updates the folder's own
        // modification time and would make it look fresh.
        fs::last_write_time(folder, fs::file_time_type::clock::now() - age);
        return folder;
    };
    // 48 hours and 1 hour lie on either side of the one-day limit, so one folder has to go and the
    // other has to stay.
    const auto ended = leftOver("audio_export_ended", std::chrono::hours(48));
    const auto recent = leftOver("audio_export_recent", std::chrono::hours(1));
    auto running = start(wav());
    ASSERT_EQ(chooser().pending.size(), 1u);
    EXPECT_FALSE(fs::exists(ended)) << "the ended run's folder stays for good";
    EXPECT_TRUE(fs::exists(recent / "audio_export_raw_1.wav"));
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(running).succeeded());
    settle();
    EXPECT_EQ(entriesOf(workPath()),
              (std::vector<std::string> { "audio_export_recent", "audio_export_recent/audio_export_raw_1.wav" }));
}

TEST_F(EditorExportRunTest, ASecondExportSupersedesTheFirstAndRendersAfterIt)
{
    holdRenders = true;
    auto first = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    auto second = exporter().exportAndNavigate(wav());
    // 0.24 is the last step before the render's share of the bar. A run that has reached it is
    // waiting for the engine, which still works on the first render.
    ASSERT_TRUE(runExportUntil([&] { return state->fields().exportPanel.containedExportProgress >= 0.24; }));
    EXPECT_EQ(exporterStage(), ContainedExportStage::exporting);
    EXPECT_EQ(callsOf("exportMix").size(), 1u) << "the second render waits for the first";
    // Switched off before the first render is released, so the second one, which starts right
    // after it, is answered without being held.
    holdRenders = false;
    heldRenders.front()();
    heldRenders.pop_front();
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(runExportUntil([&] { return ! chooser().pending.empty(); }));
    EXPECT_EQ(callsOf("exportMix").size(), 2u);
    EXPECT_EQ(chooser().asked.size(), 1u) << "only the newer export reaches the save dialog";
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(second).succeeded());
    settle();
    EXPECT_TRUE(entriesOf(workPath()).empty());
}

// The engine renders on after a cancel, or after a newer export took the
// panel: what it hands back then is not converted (the tool would run for as
// long as the mix plays, beside the newer run), nor is its failure shown.
TEST_F(EditorExportRunTest, ARenderEndingAfterItsRunWasCancelledOrSupersededIsLeftAlone)
{
    // The first run ends in three ways while a second one waits behind it. An empty size makes its
    // render write no file, which would count as a failure in a run still wanted.
    struct Case
    {
        const char* name;
        bool cancelFirst;
        std::optional<std::size_t> firstRenderBytes;
    };
    const Case cases[] = {
        { "cancelled, then another export", true, 4096 },
        { "superseded by another export", false, 4096 },
        { "cancelled, its render failing", true, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        toolRuns.clear();
        snackBars.clear();
        renderBytes = c.firstRenderBytes;
        holdRenders = true;
        // 48000 Hz needs a conversion, so a run that wrongly carried on after its render would
        // show up as a second tool run.
        auto first = exporter().exportAndNavigate(wav(48000));
        ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
        if (c.cancelFirst)
            exporter().cancelContainedExportProgress();
        auto second = exporter().exportAndNavigate(wav(48000));
        ASSERT_TRUE(runExportUntil([&] { return state->fields().exportPanel.containedExportProgress >= 0.24; }));
        releaseHeldRender();
        ASSERT_TRUE(runExportUntil([&] { return first.isDone(); }));
        ASSERT_TRUE(finish(first).succeeded());
        // The first run has ended, so the size can go back to a passing one for the second run's
        // render.
        renderBytes = 4096;
        ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
        holdRenders = false;
        releaseHeldRender();
        ASSERT_TRUE(runExportUntil([&] { return ! chooser().pending.empty(); }));
        // The tool list was cleared at the top of the loop, so this counts both runs: the first
        // stopped after its render, the second went on.
        EXPECT_EQ(toolRuns.size(), 1u) << "only the newer run converts";
        EXPECT_TRUE(shown().empty()) << ::testing::PrintToString(shown());
        declineTheSaveOf(second);
    }
}

// A run cancelled while it waits for an older render asks the engine for
// nothing: the next export waits only for the render that runs.
TEST_F(EditorExportRunTest, ARunCancelledWhileItWaitsForAnOlderRenderNeverRenders)
{
    holdRenders = true;
    auto first = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return heldRenders.size() == 1; }));
    exporter().cancelContainedExportProgress();
    auto second = exporter().exportAndNavigate(wav());
    ASSERT_TRUE(runExportUntil([&] { return state->fields().exportPanel.containedExportProgress >= 0.24; }));
    // The second run is cancelled at the point where it waits for the first render and has not yet
    // asked the engine for anything.
    exporter().cancelContainedExportProgress();
    auto third = exporter().exportAndNavigate(wav());
    // The cancel put the progress back to 0.0, so reaching 0.24 again is the third run's doing.
    ASSERT_TRUE(runExportUntil([&] { return state->fields().exportPanel.containedExportProgress >= 0.24; }));
    releaseHeldRender();
    ASSERT_TRUE(runExportUntil([&] { return first.isDone() && heldRenders.size() == 1; }));
    EXPECT_TRUE(second.isDone()) << "the cancelled second run is rendering";
    // Three exports, two renders: the first and the third. The second gives up its turn when the
    // first render ends and doesn't hold up the third.
    EXPECT_EQ(callsOf("exportMix").size(), 2u);
    holdRenders = false;
    releaseHeldRender();
    declineTheSaveOf(third);
}

TEST_F(EditorExportRunTest, ASheetThatCannotOpenTwiceSaysSoAndResetsTheSettings)
{
    glassDialogsFail = true;
    // A format other than the default, so the check below can tell settings that were reset from
    // settings left alone.
    state->fields().exportPanel.audioExportSettings.format = ExportAudioFormat::mp3;
    // Called without settings, the export first opens the sheet to ask for them. Its dialog throws
    // here, and the run must still end normally with one notice.
    auto running = exporter().exportAndNavigate();
    ASSERT_TRUE(finish(running).succeeded());
    EXPECT_EQ(shown(), (std::vector<Shown> { { "Could not open export options.", 4000 } }));
    EXPECT_EQ(state->fields().exportPanel.audioExportSettings, AudioExportSettings {});
    EXPECT_FALSE(state->fields().exportPanel.exportSettingsSheetOpen);
    EXPECT_TRUE(callsOf("exportMix").empty());

    // A sheet closed with nothing ends the export silently.
    glassDialogsFail = false;
    snackBars.clear();
    ASSERT_TRUE(finish(exporter().exportAndNavigate()).succeeded());
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(callsOf("exportMix").empty());
}

// The engine's offline render holds the device callback that feeds a take.
TEST_F(EditorExportRunTest, AnExportWaitsForTheRecordingToStop)
{
    struct Case
    {
        const char* name;
        bool audio;
        bool midi;
        std::string language;
        std::string shown;
    };
    const Case cases[] = {
        { "audio take", true, false, "en", "Stop recording before exporting." },
        { "MIDI take", false, true, "ko", "내보내기 전에 녹음을 중지하세요." },
        { "audio take, Japanese", true, false, "ja", "書き出す前に録音を停止してください。" },
    };
    for (const auto& c : cases)
    {
        language = c.language;
        snackBars.clear();
        events->events.clear();
        // Both flags are written in each case, so the one set by the case before does not carry
        // over.
        state->fields().recording.isRecordingAudio = c.audio;
        state->fields().midiRecording.isRecordingMidi = c.midi;
        // The check has to stand on both ways in, starting from the panel with settings and
        // opening the sheet without them.
        for (const bool fromPanel : { true, false })
        {
            snackBars.clear();
            auto running = fromPanel ? exporter().exportAndNavigate(wav()) : exporter().exportAndNavigate();
            ASSERT_TRUE(finish(running).succeeded()) << c.name;
            EXPECT_EQ(shown(), (std::vector<Shown> { { c.shown, 4000 } })) << c.name << (fromPanel ? " panel" : " sheet");
        }
        EXPECT_TRUE(callsOf("exportMix").empty()) << c.name;
        // The refusal comes before the run is counted as started, so neither a start nor a failure
        // is tracked.
        EXPECT_TRUE(events->names().empty()) << c.name;
        EXPECT_EQ(exporterStage(), ContainedExportStage::idle) << c.name;
    }
    // With both flags off the same call goes through. This shows that the refusals came from the
    // recording and not from something else in the set-up.
    state->fields().recording.isRecordingAudio = false;
    state->fields().midiRecording.isRecordingMidi = false;
    language = "en";
    snackBars.clear();
    auto running = start(wav());
    EXPECT_EQ(callsOf("exportMix").size(), 1u) << "the take over, the export runs";
    EXPECT_EQ(chooser().pending.size(), 1u);
    chooser().answer(std::nullopt);
    ASSERT_TRUE(finish(running).succeeded());
}

TEST_F(EditorExportRunTest, TheExportControlLightsForTheSheetButNotForARunInACollapsedPanel)
{
    auto& panel = state->fields().rightPanel;
    auto& own = state->fields().exportPanel;
    struct Case
    {
        const char* name;
        bool sheetOpen;
        bool collapsed;
        std::string tab;
        ContainedExportStage stage;
        bool active;
    };
    // An open sheet lights the control even over a collapsed panel. Without the sheet, a collapsed
    // panel keeps it dark, run or no run. In an open panel either the export tab or a running
    // export is enough.
    const Case cases[] = {
        { "the sheet over a collapsed panel", true, true, "fx", ContainedExportStage::idle, true },
        { "a run in a collapsed panel", false, true, "export", ContainedExportStage::exporting, false },
        { "the export tab", false, false, "export", ContainedExportStage::idle, true },
        { "a run under another tab", false, false, "mixer", ContainedExportStage::exporting, true },
        { "another tab", false, false, "fx", ContainedExportStage::idle, false },
    };
    for (const auto& c : cases)
    {
        own.exportSettingsSheetOpen = c.sheetOpen;
        panel.tabletRightPanelCollapsed = c.collapsed;
        panel.tabletRightPanelTab = c.tab;
        state->chrome().chromeFields().containedExportStage = c.stage;
        EXPECT_EQ(exporter().isTabletExportControlActive(), c.active) << c.name;
    }
    // The button: open the idle tab, collapse it, keep a success.
    own.exportSettingsSheetOpen = false;
    // Starts from another tab in a collapsed panel, so the first tap has two things to change: the
    // tab and the collapse. The success stage has to survive it, as the saved file's view is what
    // the user wants to see. The second tap finds the export tab open and collapses the panel.
    panel.tabletRightPanelTab = "fx";
    panel.tabletRightPanelCollapsed = true;
    state->chrome().chromeFields().containedExportStage = ContainedExportStage::success;
    exporter().exportButtonTapped();
    EXPECT_EQ(panel.tabletRightPanelTab, "export");
    EXPECT_FALSE(panel.tabletRightPanelCollapsed);
    EXPECT_EQ(exporterStage(), ContainedExportStage::success);
    exporter().exportButtonTapped();
    EXPECT_TRUE(panel.tabletRightPanelCollapsed);
}

TEST_F(EditorExportRunTest, ThePanelsSettingsNormaliseTheRateAndTheCeiling)
{
    // The callback writes raw values, and applySettings corrects them once it has returned. 22050
    // becomes 44100 for MP3, and a target of -5 dB becomes -2, so the stored settings hold values
    // the export accepts.
    exporter().applySettings([](AudioExportSettings& s) {
        s.format = ExportAudioFormat::mp3;
        s.sampleRate = 22050;
        s.normalizeTargetDb = -5.0;
    });
    const auto& settings = state->fields().exportPanel.audioExportSettings;
    EXPECT_EQ(settings.format, ExportAudioFormat::mp3);
    EXPECT_EQ(settings.sampleRate, 44100);
    EXPECT_DOUBLE_EQ(settings.normalizeTargetDb, -2.0);
}

TEST(ExportProgressUiTest, LabelsFollowTheirRules)
{
    // The fraction is limited to 0 to 1 and rounded to the nearest whole percent: 0.424 gives 42,
    // and 0.005, which is exactly half a percent, goes up to 1.
    EXPECT_EQ(ExportProgressUi::progressPercentLabel(0.424), "42%");
    EXPECT_EQ(ExportProgressUi::progressPercentLabel(1.7), "100%");
    EXPECT_EQ(ExportProgressUi::progressPercentLabel(-0.3), "0%");
    EXPECT_EQ(ExportProgressUi::progressPercentLabel(0.005), "1%");
    // The phase wraps round by three and also works below zero: 4 acts like 1 and gives two dots,
    // -1 acts like 2 and gives three. A plain remainder would stay negative for -1.
    const std::pair<int, const char*> dots[] = { { 0, "." }, { 1, ".." }, { 2, "..." }, { -1, "..." }, { 4, ".." } };
    for (const auto& [phase, expected] : dots)
        EXPECT_EQ(ExportProgressUi::animatedDots(phase), expected) << phase;
    // Trailing dots, the single ellipsis character and spaces are taken off so the animated dots
    // can follow the label. A label with nothing left, such as "..." or an empty one, falls back
    // to "Exporting".
    const std::pair<const char*, const char*> labels[] = {
        { "Exporting...", "Exporting" },     { "Exporting \xE2\x80\xA6", "Exporting" }, { "...", "Exporting" },
        { "내보내는 중...", "내보내는 중" }, { "書き出し中…  ", "書き出し中" },          { "", "Exporting" },
    };
    for (const auto& [label, expected] : labels)
        EXPECT_EQ(ExportProgressUi::normalizedExportingLabel(label), expected) << label;
}

TEST(ExportRulesTest, TheRenderRateAndTheSheetsCopies)
{
    // The device's rate comes first, rounded to a whole number. A rate of 0 or not-a-number falls
    // back to the requested one, and the result is held between 8000 and 192000: the 500 requested
    // in the third line becomes 8000, and 384000 becomes 192000.
    EXPECT_EQ(resolveRawRenderSampleRate(44100.4, 48000), 44100);
    EXPECT_EQ(resolveRawRenderSampleRate(0.0, 48000), 48000);
    EXPECT_EQ(resolveRawRenderSampleRate(std::nan(""), 500), 8000);
    EXPECT_EQ(resolveRawRenderSampleRate(384000.0, 384000), 192000);

    AudioExportSettings stored;
    // The stored values include some the sheet does not offer as they stand. The copies turn 160
    // into 128, quality 3 into 0 and -5 dB into -2, while the stored settings are passed in as
    // they are.
    stored.mp3BitrateKbps = 160;
    stored.mp3VbrQuality = 3;
    stored.normalizeTargetDb = -5.0;
    const auto copies = exportSheetCopies(stored);
    EXPECT_EQ(copies.mp3BitrateKbps, 128);
    EXPECT_EQ(copies.mp3VbrQuality, 0);
    EXPECT_DOUBLE_EQ(copies.normalizeTargetDb, -2.0);
    // WAV at 48000 switched to MP3 keeps 48000.
    EXPECT_EQ(normalizeExportSampleRateForFormat(ExportAudioFormat::mp3, 48000), 48000);
}

} // namespace
} // namespace tramelo
