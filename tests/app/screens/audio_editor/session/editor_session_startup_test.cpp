// The editor's lifecycle and session start-up against an engine behind the
// real channel, on fake time: the ready, failed and closed ends with their
// summary lines, Retry, the wait for an earlier editor's engine shutdown,
// a start-up left halfway, dispose, and the initial export.
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/main/framework_error.h"
#include "embedding/async/completer.h"
#include "tests/app/screens/audio_editor/save/editor_cloud_autosave_test_access.h"
#include "tests/app/screens/audio_editor/fake_shared_copy.h"
#include "tests/app/screens/audio_editor/prepared_recording_readiness.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/support/file_hashes.h"
#include "tests/app/screens/audio_editor/recording_notice_host.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/platform_capabilities.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Engine = testing::ProjectLoadEngineDouble;
using namespace std::chrono_literals;

// The default notice of the failed-load table below; it is compared word for word with the text
// shown.
const std::string unsafeOpenNotice = "This project could not be opened safely. Reopen it to try again.";
const std::string newerVersionNotice = "This project was saved by a newer version of Tramelo. Update Tramelo to open it.";

// Runs editors against an engine double on the fake channel, with time moved by the test's
// scheduler. Editors made by open() belong to the fixture and live until editors is cleared, so a
// test can hold several. The references open() returns stay good while the vector grows, since
// growth moves the pointers and not the editors.
class EditorSessionTest : public testing::FakeEngineTest
{
protected:
    // Leaves an empty, readable project in the folder, so a test that arranges nothing can call
    // open() and reach a ready session. The base set-up runs first, before the double is installed
    // on its channel.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        engine.install(engineChannel());
        forgetEarlierEditors();
        fs::create_directories(folder.path() / "audio");
        writeProject(Json::object());
    }

    void TearDown() override
    {
        // Editors are destroyed before the process-wide values are reset, so a shutdown that a
        // closing editor registers there is forgotten too, and before the base tear-down, while
        // the channel they use still exists.
        editors.clear();
        forgetEarlierEditors();
        FakeEngineTest::TearDown();
    }

    // A case of a table: a fresh engine, no earlier editor, its own summary lines.
    void beginCase()
    {
        // Assigning a fresh double drops the recorded calls, fixed replies and held methods of the
        // case before. The debug log is not emptied; the mark moves to its end instead, so with 3
        // lines written so far summaries() starts at the fourth. Editors, notices, pops, mounted
        // and canChange keep their values, and a case that depends on them sets them itself.
        engine = Engine {};
        engine.install(engineChannel());
        forgetEarlierEditors();
        debugMark = debug.lines().size();
    }

    // These values belong to the process and not to an editor: a shutdown left here by one test
    // would make the next test's editor wait for it before starting its engine.
    static void forgetEarlierEditors()
    {
        auto& wide = AudioEditorScreenState2::processWide();
        wide.pendingEngineShutdown.reset();
        wide.pendingBackgroundLeave.reset();
    }

    // Binds the services to the fixture's fields through this, so changing mounted or canChange
    // later also reaches an editor that is already open; sharedEditor is captured by value and
    // stays fixed. Only initState is called, so the session does not start until a frame is
    // rendered.
    AudioEditorScreenState2& open(EditorOpening opening = {}, bool sharedEditor = false)
    {
        auto services = testing::editorServiceDoubles();
        // A fixed clock, so what the editor reads from it does not depend on when the test runs.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.isMounted = [this] { return mounted; };
        services.noticeHost = [this] { return &notices; };
        services.isSharedEditor = [sharedEditor] { return sharedEditor; };
        services.popEditorRoute = [this] { ++pops; };
        services.canMutateProject = [this] { return canChange; };
        auto& editor = *editors.emplace_back(std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs()));
        // Stands in for the export by recording the settings and completing at once. It is set
        // before initState, so an opening with an initial export finds it in place.
        editor.lifecycleHooks().exportAudio = [this](AudioExportSettings settings) {
            exports.push_back(settings);
            return async::Task<>::completed();
        };
        // An opening without a folder gets the fixture's own; one a test has chosen is kept.
        if (opening.projectDir.empty())
            opening.projectDir = folder.path();
        editor.initState(std::move(opening));
        return editor;
    }

    // The first frame starts the session; runs it to its end.
    void startAndFinish(AudioEditorScreenState2& editor)
    {
        // The completion is asked for after the frame, because the frame is what starts the
        // session. It succeeds even when the start-up fails or closes the editor, so callers must
        // read the startup fields for the outcome. A failed ASSERT in here leaves this helper only
        // and the calling test goes on.
        runFrame();
        ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    }

    // Opening the stream truncates the file, so each call replaces the whole document. The stream
    // is a temporary that closes at the end of the statement, which puts the text on disk before
    // an editor reads it.
    void writeProject(const Json& document) { std::ofstream(folder.path() / "project.json") << writeJsonText(document); }

    // Tests take this map before and after a start-up and compare the two to show that the project
    // folder was left as it was.
    std::map<std::string, std::string> folderHashes() const { return testing::fileHashesUnder(folder.path()); }

    // Keeps the lines from debugMark on that begin with the summary tag; rfind from position 0 can
    // match only at the start, so a line with the tag further in is left out. The min holds the
    // iterator inside the list should the log have fewer lines than when the mark was set.
    std::vector<std::string> summaries() const
    {
        std::vector<std::string> found;
        const auto lines = debug.lines();
        for (auto line = lines.begin() + static_cast<std::ptrdiff_t>(std::min(debugMark, lines.size())); line != lines.end(); ++line)
            if (line->rfind("[EditorStartupSummary]", 0) == 0)
                found.push_back(*line);
        return found;
    }

    // The condition is never true, so runUntil goes on for the whole duration, and its result
    // tells nothing and is dropped.
    void passTime(std::chrono::milliseconds duration) { static_cast<void>(runUntil([] { return false; }, duration)); }

    std::size_t engineCalls(const std::string& method) const { return engine.callsOf(method).size(); }

    // The whole line on the legacy route, whose route fields are all unknown.
    static std::string summaryPattern(const std::string& stage, int attempt, const std::string& code, bool loadBegan)
    {
        // The tag's brackets are escaped because the text is used as a regular expression, and
        // only the elapsed time is left open. For ready, 1, ok and a begun load it accepts
        // stage=ready attempt=1 elapsedMs=37 diagnosticCode=ok, then the fixed route fields, then
        // projectLoadBegan=true. The callers use regex_match, so extra text at either end fails.
        return "\\[EditorStartupSummary\\] stage=" + stage + " attempt=" + std::to_string(attempt)
               + " elapsedMs=\\d+ diagnosticCode=" + code
               + " routeConsistency=unknown sampleRateHz=unknown bufferFrames=unknown sessionRateHz=unknown"
                 " sessionBufferSeconds=unknown callbackAttached=unknown projectLoadBegan="
               + (loadBegan ? "true" : "false");
    }

    testing::TemporaryFolder folder;
    Engine engine;
    std::size_t debugMark = 0;   // summaries() reads the lines written after it
    // Read by the editor through its service at each call; setting it to false plays a screen that
    // is gone while its editor has not been disposed.
    bool mounted = true;
    bool canChange = true;
    testing::RecordingNoticeHost notices;
    int pops = 0;
    std::vector<AudioExportSettings> exports;
    // The recording side's hooks, for the editors that are given them.
    std::unique_ptr<RecordingReadinessController> readiness;
    // One entry for each stop asked for, holding whether the user asked for it.
    std::vector<bool> stops;
    // Declared after the fields that the editors' services and hooks point at, so those fields are
    // destroyed later than any editor still held here.
    std::vector<std::unique_ptr<AudioEditorScreenState2>> editors;
};

// Settling the loop without a frame has to leave the engine alone; only then is the frame rendered
// and the session run to its end.
TEST_F(EditorSessionTest, StartsOneFrameAfterInitStateAndEndsReady)
{
    auto& editor = open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engineCalls("initialise"), 0u) << "the start-up waits for the first frame";
    EXPECT_TRUE(editor.fields().startup.editorLoading);

    startAndFinish(editor);

    const auto& startup = editor.fields().startup;
    EXPECT_TRUE(startup.editorSessionReady);
    EXPECT_TRUE(startup.loadedOnce);
    EXPECT_FALSE(startup.editorSessionStarting);
    EXPECT_FALSE(startup.editorLoading);
    EXPECT_FALSE(startup.editorStartupFailed);
    EXPECT_TRUE(editor.accessPolicy().canEdit()) << "a local project gets the owner's policy";

    // The engine runs before the rows are read and the project is loaded into it.
    std::vector<std::string> calls;
    for (const auto& call : engine.calls)
        calls.push_back(call.method);
    // Gives the index of a method's first call, or the number of calls when it was not made. With
    // initialise, getRows and beginProjectClipLoad called in that order the indexes rise, as the
    // comparisons below ask.
    const auto at = [&](const std::string& method) { return std::find(calls.begin(), calls.end(), method) - calls.begin(); };
    EXPECT_EQ(engineCalls("initialise"), 1u);
    EXPECT_LT(at("initialise"), at("getRows"));
    EXPECT_LT(at("getRows"), at("beginProjectClipLoad"));

    ASSERT_EQ(summaries().size(), 1u);
    EXPECT_TRUE(std::regex_match(summaries()[0], std::regex(summaryPattern("ready", 1, "ok", true)))) << summaries()[0];

    // A loaded session never starts again.
    editor.retryAudioEditorStartup();
    // Settling gives a second start-up the chance to reach the engine, so the unchanged count of 1
    // means Retry started none.
    ASSERT_TRUE(settle());
    EXPECT_EQ(engineCalls("initialise"), 1u);
}

// A device change the engine reports during a take stops it: the take's
// session, which the readiness controller gave up when the take began, is
// older than the engine's new generation. The same generation changes nothing.
TEST_F(EditorSessionTest, TheEnginesReadinessEventStopsATakeOfAnOlderSession)
{
    auto& editor = open();
    startAndFinish(editor);

    // As a take that began on a session prepared at generation 5 leaves them.
    auto prepared = testing::prepareRecordingReadiness("k", 5);
    // The session is read out first and then consumed from the controller, so the editor's field
    // holds a session the controller no longer offers, as it is during a take.
    const auto session = valueOf(prepared.preparing);
    ASSERT_TRUE(session.has_value());
    ASSERT_TRUE(prepared.controller->consume("k").has_value());
    // The hook below keeps a bare pointer, so the controller moves into the fixture, where it
    // outlives the editor.
    readiness = std::move(prepared.controller);
    auto& fields = editor.fields();
    // No take is really recorded: these two fields are what makes the editor believe one is
    // running on the session of generation 5.
    fields.recordingReadiness.preparedRecordingSession = session;
    fields.recording.isRecordingAudio = true;
    editor.sessionHooks().recordingReadiness = readiness.get();
    // Notes the request and completes at once, leaving isRecordingAudio as it is, so a second stop
    // would still have a running take to act on.
    editor.sessionHooks().stopAudioRecording = [this](bool userInitiated) {
        stops.push_back(userInitiated);
        return async::Task<>::completed();
    };

    // Sends the event from the platform's side, encoded as the engine's event stream encodes a
    // successful event.
    const auto sendReadiness = [this](std::int64_t generation) {
        link->platform().send("tramelo_engine/events",
                              embedding::StandardMethodCodec::getInstance().encodeSuccessEnvelope(
                                  EncodableMap { { "event", "recordingReadinessChanged" }, { "generation", generation } }));
    };
    // Generation 5 equals the session's and has to pass without a stop, while 6 is newer and asks
    // for one. Waiting for the first stop and then settling leaves room for a second to show up in
    // the list.
    sendReadiness(5);
    sendReadiness(6);
    ASSERT_TRUE(runUntil([&] { return ! stops.empty(); }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(stops, std::vector<bool> { false }) << "one stop, not the user's, for generation 6 alone";
    EXPECT_TRUE(fields.recordingReadiness.recordingReadinessStale);
}

// The session's engine may not be the one asked at launch: the editor asks it.
TEST_F(EditorSessionTest, TheSessionReadsItsEnginesCapabilities)
{
    engine.fixedReplies["getEngineCapabilities"] = embedding::MethodReply::makeSuccess(embedding::EncodableMap {
        { "externalPluginHosting", false }, { "nativePluginEditor", true }, { "supportedPluginFormats", embedding::EncodableList {} } });
    auto& editor = open();
    startAndFinish(editor);
    const auto& capabilities = editor.objects().platformCapabilities;
    EXPECT_FALSE(capabilities.externalPluginHosting);
    EXPECT_TRUE(capabilities.nativePluginEditor);
    EXPECT_TRUE(capabilities.supportedPluginFormats.empty());

    // The start cached them for the whole process: later tests' editors would take them.
    engine.fixedReplies.erase("getEngineCapabilities");
    // The fixed reply has to be erased before this refresh, or the same narrowed answer would be
    // cached again. The comparison proves the process is back on the desktop set.
    EXPECT_EQ(finish(PlatformCapabilities::refresh()).value(), PlatformCapabilities::desktop());
}

// The opening is reported once, when the session is ready, with the number
// of clips the document held.
TEST_F(EditorSessionTest, AReadySessionReportsItsOpeningOnce)
{
    // The clip's file is not on disk, so a track_count of 1 shows that the number comes from the
    // document and not from the clips that could be loaded.
    writeProject(Json { { "projectId", "p7" }, { "tracks", Json::array({ Json { { "clipId", "gone" }, { "fileName", "gone.wav" } } }) } });
    testing::ScopedAnalyticsRecording analytics;
    auto& editor = open();
    startAndFinish(editor);
    editor.retryAudioEditorStartup();
    ASSERT_TRUE(settle());

    std::vector<std::pair<std::string, Json>> opened;
    // Other events may be recorded as well, so only these two names are picked out; comparing the
    // whole list then catches a repeat, a gap or a swapped order.
    for (const auto& event : analytics->events)
        if (event.first == "screen_view" || event.first == "project_opened")
            opened.push_back(event);
    EXPECT_EQ(opened, (std::vector<std::pair<std::string, Json>> {
                          { "screen_view", Json { { "screen_name", "project_editor" }, { "project_id", "p7" } } },
                          { "project_opened", Json { { "project_id", "p7" }, { "track_count", 1 } } } }));
}

TEST_F(EditorSessionTest, AReadySessionShowsWhatTheLoadKeptAside)
{
    // A clip whose file is gone is kept in the document, and the opening says so once.
    writeProject(Json { { "tracks", Json::array({ Json { { "clipId", "gone" }, { "fileName", "gone.wav" } } }) } });
    auto& editor = open();
    startAndFinish(editor);
    ASSERT_TRUE(editor.fields().startup.editorSessionReady);
    ASSERT_EQ(editor.projectLoadIssues().size(), 1u);
    EXPECT_EQ(notices.shown, 1);
    EXPECT_EQ(notices.currentText().toStdString(),
              "Project opened: Some Clips Are Unavailable. See Project Settings for details.");

    // Nothing kept aside: nothing to say.
    notices.shown = 0;
    // The notice count was zeroed just above and the first editor goes here, so a notice counted
    // below can come only from the new opening.
    editors.clear();
    beginCase();
    writeProject(Json::object());
    auto& quiet = open();
    startAndFinish(quiet);
    EXPECT_TRUE(quiet.projectLoadIssues().empty());
    EXPECT_EQ(notices.shown, 0) << notices.currentText();
}

// Entering the editor of a project that may be changed reads the platform's
// microphone permission before the rows and the project load; a viewer's
// session asks nothing.
TEST_F(EditorSessionTest, AChangeableProjectsSessionReadsTheMicrophonePermissionBeforeTheLoad)
{
    struct Case
    {
        const char* name;
        bool canChange;
        bool allowed;
        // How many times the platform is expected to be asked.
        std::size_t asked;
        // The permission the editor's field is expected to hold after the start.
        MicrophonePermission kept;
    };
    // In the last row the platform would allow the microphone and the field still has to read
    // denied: a viewer's session asks nothing, so the answer must not reach it.
    const Case cases[] = {
        { "allowed", true, true, 1, MicrophonePermission::granted },
        { "a setting denies it", true, false, 1, MicrophonePermission::denied },
        { "a viewer", false, true, 0, MicrophonePermission::denied },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        beginCase();
        // Set before open(), because the session reads it through the service while it starts.
        canChange = c.canChange;
        engine.fixedReplies["isWindowsMicrophoneAccessAllowed"] = embedding::MethodReply::makeSuccess(embedding::EncodableValue(c.allowed));
        auto& editor = open();
        startAndFinish(editor);
        EXPECT_TRUE(editor.fields().startup.editorSessionReady);
        EXPECT_EQ(engineCalls("isWindowsMicrophoneAccessAllowed"), c.asked);
        EXPECT_EQ(editor.fields().microphone.microphonePermission, c.kept);
        // Without a permission call there is no order to check.
        if (c.asked == 0)
            continue;
        std::vector<std::string> calls;
        for (const auto& call : engine.calls)
            calls.push_back(call.method);
        const auto at = [&](const std::string& method) { return std::find(calls.begin(), calls.end(), method) - calls.begin(); };
        EXPECT_LT(at("initialise"), at("isWindowsMicrophoneAccessAllowed"));
        EXPECT_LT(at("isWindowsMicrophoneAccessAllowed"), at("getRows"));
    }
}

// Failures before the project load: the failure view with Retry, the engine
// shut down, nothing loaded or written, one summary line.
TEST_F(EditorSessionTest, FailuresBeforeTheProjectLoadShowTheFailureView)
{
    struct Case
    {
        const char* name;
        // Runs after the folder's hashes are taken and before the editor opens, so it can change
        // the engine's replies, the opening or the process-wide state.
        std::function<void(Engine&, EditorOpening&)> arrange;
        std::string stage;
        // The attempt number expected in the summary line; it stays 0 in the rows that fail before
        // the engine is asked to start.
        int attempts;
        std::string code;
        std::size_t engineStarts;
    };
    const Case cases[] = {
        { "the engine does not start",
          [](Engine& e, EditorOpening&) { e.fixedReplies["initialise"] = platformError(); },
          "engine_initialization", 1, "engine_initialization_failed", 1 },
        { "shared access is refused before opening",
          [](Engine&, EditorOpening& opening) { opening.sharedCache = true; },
          "session_resolution", 0, "unexpected_startup_error", 0 },
        { "the earlier editor's engine shutdown failed",
          [](Engine&, EditorOpening&) {
              // Puts the task in the process-wide place and then fails it, so the editor finds an
              // earlier shutdown that has already ended in an error. The completer itself is a
              // local that ends with this lambda; the task stays behind.
              async::Completer<> earlier;
              auto& wide = AudioEditorScreenState2::processWide();
              wide.pendingEngineShutdown = earlier.task();
              ++wide.pendingEngineShutdownSerial;
              earlier.fail(std::make_exception_ptr(std::runtime_error("device lost")));
          },
          "prior_shutdown", 0, "prior_shutdown_failed", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        beginCase();
        const auto before = folderHashes();

        EditorOpening opening;
        c.arrange(engine, opening);
        auto& editor = open(std::move(opening));
        startAndFinish(editor);

        const auto& startup = editor.fields().startup;
        EXPECT_TRUE(startup.editorStartupFailed);
        EXPECT_FALSE(startup.editorLoading);
        EXPECT_FALSE(startup.editorSessionStarting);
        EXPECT_FALSE(startup.editorSessionReady);
        EXPECT_FALSE(startup.projectLoadAttempted);
        EXPECT_EQ(startup.editorStartupDiagnosticCode, c.code);
        EXPECT_EQ(engineCalls("initialise"), c.engineStarts);
        // One shutdown is expected in the rows without an engine start too: a failed start-up
        // sends it whether or not initialise was called.
        EXPECT_EQ(engineCalls("shutdown"), 1u);
        EXPECT_EQ(engineCalls("beginProjectClipLoad"), 0u);
        EXPECT_EQ(pops, 0);
        ASSERT_EQ(summaries().size(), 1u);
        EXPECT_TRUE(std::regex_match(summaries()[0], std::regex(summaryPattern(c.stage, c.attempts, c.code, false))))
            << summaries()[0];
        EXPECT_EQ(folderHashes(), before);
    }
    // beginCase does not clear editors, so the three cases are still there in table order and
    // index 1 is the refused shared access.
    EXPECT_EQ(editors[1]->fields().access.accessBlockedMessage, "Project access is required.")
        << "the refusal's reason is kept for the failure view";
}

TEST_F(EditorSessionTest, AnUnexpectedStartUpErrorReachesTheFrameworksErrorReporter)
{
    std::vector<FrameworkErrorDetails> reported;
    // The handler holds a reference to a local and is shared by the process, so the earlier one is
    // put back as soon as the start-up has ended. Doing so before the assertions matters, since a
    // failed ASSERT returns from the test at once.
    const auto previous = setFrameworkErrorHandler([&reported](const FrameworkErrorDetails& details) { reported.push_back(details); });
    EditorOpening opening;
    opening.sharedCache = true; // refused before opening
    auto& editor = open(std::move(opening));
    startAndFinish(editor);
    setFrameworkErrorHandler(previous);
    EXPECT_EQ(editor.fields().startup.editorStartupDiagnosticCode, "unexpected_startup_error");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].library, "audio editor initialization");
    EXPECT_EQ(reported[0].context, "while initializing the audio editor");
}

TEST_F(EditorSessionTest, RetryAfterAFailedEngineStartRunsTheWholeStartUpAgain)
{
    engine.fixedReplies["initialise"] = platformError();
    auto& editor = open();
    startAndFinish(editor);
    ASSERT_TRUE(editor.fields().startup.editorStartupFailed);

    // Dropping the fixed replies lets the double start normally. The calls it has recorded stay,
    // which is why the count after Retry is 2.
    engine.fixedReplies.clear();
    // Retry begins the new run within the call and needs no further frame. The fields below are
    // read before the loop turns again, and finish then waits for the completion of the new run.
    editor.retryAudioEditorStartup();
    const auto lines = debug.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Retrying audio editor startup diagnosticCode=engine_initialization_failed"),
              lines.end());
    EXPECT_TRUE(editor.fields().startup.editorLoading) << "the loading view replaces the failure view at once";
    EXPECT_FALSE(editor.fields().startup.editorStartupFailed);
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());

    EXPECT_TRUE(editor.fields().startup.editorSessionReady);
    EXPECT_EQ(engineCalls("initialise"), 2u);
    // The log was not marked anew, so the failed run's line is still the first. The second says
    // attempt 1 again: the number starts over with each Retry.
    ASSERT_EQ(summaries().size(), 2u);
    EXPECT_TRUE(std::regex_match(summaries()[1], std::regex(summaryPattern("ready", 1, "ok", true)))) << summaries()[1];
}

// A project that may be half restored closes the editor: the notice, the
// route popped, no Retry, and nothing written however long it stays. A
// document of a newer version that this one cannot read says so: reopening
// it here would never help.
TEST_F(EditorSessionTest, AFailedProjectLoadClosesTheEditorAndWritesNothing)
{
    struct Case
    {
        const char* name;
        Json document;
        std::function<void(Engine&)> inject;
        std::string code;
        // Only the row whose newer document cannot be read replaces this default.
        std::string notice = unsafeOpenNotice;
    };
    // The rows show what decides the notice. Version 7 with an object for the clip's gain gets the
    // newer-version text; version 6 with an object there gets the general one; version 7 with a
    // readable clip and a refusing engine gets the general one as well. So neither the version
    // number nor the failure is enough alone: a newer document must itself be what could not be
    // read.
    const Case cases[] = {
        { "an unreadable clip list", Json::parse(R"({"tracks":["text"]})"), [](Engine&) {}, "project_restoration_failed" },
        { "the engine refuses the clips' publication",
          Json::parse(R"({"rows":[{"rowId":5,"kind":"audio","name":"Five"}],
                          "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5}]})"),
          [](Engine& e) { e.bracketEndAnswers = { JuceMutationResult::internalFailure }; }, "project_publication_failed_closed" },
        { "a newer version's clip gain this one cannot read",
          Json::parse(R"({"version":7,"rows":[{"rowId":5,"kind":"audio","name":"Five"}],
                          "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5,"gain":{"db":-3.0,"curve":"linear"}}]})"),
          [](Engine&) {}, "project_restoration_failed", newerVersionNotice },
        { "a version 6 document with the same clip", Json::parse(R"({"version":6,"rows":[{"rowId":5,"kind":"audio","name":"Five"}],
                          "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5,"gain":{"db":-3.0}}]})"),
          [](Engine&) {}, "project_restoration_failed" },
        // The document reads; the engine's refusal is what failed, and may not recur.
        { "a newer version's readable document the engine refuses",
          Json::parse(R"({"version":7,"rows":[{"rowId":5,"kind":"audio","name":"Five"}],
                          "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5}]})"),
          [](Engine& e) { e.fixedReplies["setMasterGain"] = embedding::MethodReply::makeNotImplemented(); },
          "project_restoration_failed" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        beginCase();
        // beginCase leaves the pops and the notices as they were, and the checks below want
        // exactly 1 of each for every row.
        pops = 0;
        notices.shown = 0;
        writeProject(c.document);
        std::ofstream(folder.path() / "audio" / "a.wav") << "RIFF";
        c.inject(engine);
        // Taken once the document and the audio file are written, so a difference later can come
        // only from the editor.
        const auto before = folderHashes();

        auto& editor = open();
        startAndFinish(editor);

        const auto& startup = editor.fields().startup;
        EXPECT_FALSE(startup.editorStartupFailed) << "no Retry is offered";
        EXPECT_FALSE(startup.editorSessionReady);
        EXPECT_FALSE(startup.loadedOnce);
        EXPECT_FALSE(startup.editorLoading);
        EXPECT_EQ(notices.shown, 1);
        EXPECT_EQ(notices.currentText().toStdString(), c.notice);
        EXPECT_EQ(pops, 1);
        EXPECT_EQ(engineCalls("shutdown"), 1u);
        ASSERT_EQ(summaries().size(), 1u);
        EXPECT_TRUE(std::regex_match(summaries()[0], std::regex(summaryPattern("project_load", 1, c.code, true))))
            << summaries()[0];

        // A Retry and ten minutes of fake time give a second start-up or a late autosave the
        // chance to show itself. The call count, the dirty flag and the folder's hashes then have
        // to be what they were.
        editor.retryAudioEditorStartup();
        passTime(10min);
        EXPECT_EQ(engineCalls("initialise"), 1u) << "an attempted load is never retried";
        EXPECT_FALSE(editor.projectAutosaveCoordinator().isDirty());
        EXPECT_EQ(folderHashes(), before);
    }
}

// Leaving while the start-up waits: it ends without a failure view, a notice
// or a summary line, loads nothing, and its completion completes.
TEST_F(EditorSessionTest, LeavingDuringTheStartUpEndsItQuietly)
{
    struct Case
    {
        const char* name;
        std::string heldMethod;
        // True closes the editor through dispose; false only makes isMounted answer false.
        bool byDispose;
    };
    const Case cases[] = {
        { "disposed while the engine starts", "initialise", true },
        { "unmounted while the engine starts", "initialise", false },
        { "disposed while the rows are read", "getRows", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        beginCase();
        // The row before may have left this false, and the new editor would then count as gone
        // from its first step.
        mounted = true;
        // A held method is recorded but gets no answer, which stops the start-up at exactly that
        // step.
        engine.held = { c.heldMethod };

        auto& editor = open();
        frames.renderFrame();
        ASSERT_TRUE(settle());
        ASSERT_EQ(engineCalls(c.heldMethod), 1u);
        // Taken before the editor is left, so the wait below is for the run that was interrupted.
        const auto completion = editor.editorSessionCompletion();
        if (c.byDispose)
            editor.dispose();
        else
            mounted = false;
        // Emptied before the release, so that a further call of the same method would be answered
        // and not held in its turn.
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(finish(completion).succeeded());

        // Disposed or unmounted, the editor object is still owned by editors, so its fields can be
        // read here.
        const auto& startup = editor.fields().startup;
        EXPECT_FALSE(startup.editorSessionStarting);
        EXPECT_FALSE(startup.editorStartupFailed);
        EXPECT_FALSE(startup.editorSessionReady);
        EXPECT_FALSE(startup.projectLoadAttempted);
        EXPECT_EQ(engineCalls("beginProjectClipLoad"), 0u);
        EXPECT_EQ(notices.shown, 0);
        EXPECT_EQ(pops, 0);
        EXPECT_TRUE(summaries().empty());
    }
}

// Closing the screen destroys its editor at once, while the project load
// waits on the engine. The engine's answer then comes to a load whose editor
// is gone: only the open bracket is closed. Restoring into the gone editor
// would reach freed memory, and its row calls would land in the engine the
// next editor starts.
TEST_F(EditorSessionTest, AnEditorClosedDuringTheProjectLoadSendsTheEngineNothingMore)
{
    struct Case
    {
        const char* name;
        std::string heldMethod;
        int heldCall;   // which of its calls waits for the answer
        // Makes the first bracket's end fail, so that the load opens a second bracket for its
        // rebuild; the row that waits on call 2 needs it.
        bool publicationRefused;
        // Exactly the calls, in order, that the late answer may bring about.
        std::vector<std::string> callsAfter;
    };
    // Where the held call opens a bracket, its successful answer leaves that bracket open on the
    // engine, and one end call has to follow although the editor is gone. While setMasterGain
    // waits no bracket is open, so nothing at all may follow.
    const Case cases[] = {
        { "the content's bracket opening", "beginProjectClipLoad", 1, false, { "endProjectClipLoadDetailed" } },
        { "the master's settings going out", "setMasterGain", 1, false, {} },
        { "the refused publication's rebuild opening", "beginProjectClipLoad", 2, true, { "endProjectClipLoadDetailed" } },
    };
    const auto document = Json::parse(R"({"version": 6, "name": "Song",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "Keys", "iconId": 0, "kind": "instrument"}]})");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The editor of the row before goes while its engine double is still as it knew it;
        // beginCase replaces the double's state only afterwards.
        editors.clear();
        beginCase();
        writeProject(document);
        if (c.publicationRefused)
            engine.bracketEndAnswers = { JuceMutationResult::internalFailure };
        int seen = 0;
        std::unique_ptr<embedding::MethodResult> waiting;
        // Returning true means the hook has taken the result over; false leaves the call to the
        // double. The second test runs only when the method matches, so seen counts calls of
        // heldMethod alone. With heldCall 2, the first beginProjectClipLoad makes seen 1 and
        // passes, and the second makes it 2 and is kept.
        engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
            if (call.method() != c.heldMethod || ++seen != c.heldCall)
                return false;
            waiting = std::move(result);
            return true;
        };

        open();
        frames.renderFrame();
        ASSERT_TRUE(settle());
        ASSERT_NE(waiting, nullptr);
        // Destroys the editor outright while its load still waits, with no dispose called by the
        // test beforehand.
        editors.clear();
        ASSERT_TRUE(settle());
        // Counted after the closing has settled, so calls that the closing itself sends are not
        // mistaken for ones the late answer brings.
        const auto before = engine.calls.size();
        waiting->reply(embedding::MethodReply::makeSuccess({}));
        ASSERT_TRUE(settle());

        std::vector<std::string> after;
        for (auto call = engine.calls.begin() + static_cast<std::ptrdiff_t>(before); call != engine.calls.end(); ++call)
            after.push_back(call->method);
        EXPECT_EQ(after, c.callsAfter);
        // The hook refers to c, seen and waiting, which end with this pass of the loop, so it is
        // removed before they do.
        engine.otherCalls = nullptr;
    }
}

// A failed start-up shuts the engine down, then reports into its editor and
// its run. An editor closed while that shutdown runs is gone when it
// finishes: nothing more is reported, shown or popped for it.
TEST_F(EditorSessionTest, AnEditorClosedWhileItsFailedStartShutsTheEngineDownReportsNothingMore)
{
    const struct
    {
        const char* name;
        // The call whose refusal makes the start-up fail: initialise before the load,
        // setMasterGain during it.
        std::string refusedMethod;
        embedding::MethodReply refusal;
    } cases[] = {
        { "the engine does not start", "initialise", embedding::MethodReply::makeError("ENGINE", std::string("refused")) },
        { "the project's load fails", "setMasterGain", embedding::MethodReply::makeNotImplemented() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        editors.clear();
        beginCase();
        notices.shown = 0;
        pops = 0;
        engine.fixedReplies[c.refusedMethod] = c.refusal;
        engine.held = { "shutdown" };
        open();
        runFrame();
        ASSERT_TRUE(settle());
        ASSERT_EQ(engineCalls("shutdown"), 1u) << "the failure's shutdown waits";
        ASSERT_TRUE(engine.callsOf("beginProjectClipLoad").empty()) << "no rollback of the load's bracket";
        // A failing load may already have shown its notice by now, so the count is kept and
        // compared later, not assumed to be 0.
        const auto shown = notices.shown;

        editors.clear();
        // Moves the mark to the end of the log, so a summary found below was written after the
        // editor went.
        debugMark = debug.lines().size();
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(settle());
        EXPECT_TRUE(summaries().empty());
        EXPECT_EQ(notices.shown, shown);
        EXPECT_EQ(pops, 0);
    }
}

// An open completer plays an earlier shutdown of unknown length. Five seconds of fake time pass
// without the new editor giving up or starting its engine beside it, and completing the shutdown
// is all it takes for the same start-up to go on to ready.
TEST_F(EditorSessionTest, ANewEditorWaitsForTheEarlierEditorsEngineShutdown)
{
    async::Completer<> earlier;
    auto& wide = AudioEditorScreenState2::processWide();
    wide.pendingEngineShutdown = earlier.task();
    ++wide.pendingEngineShutdownSerial;

    auto& editor = open();
    frames.renderFrame();
    passTime(5s);
    EXPECT_EQ(engineCalls("initialise"), 0u);
    EXPECT_TRUE(editor.fields().startup.editorSessionStarting);

    earlier.complete();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    EXPECT_EQ(engineCalls("initialise"), 1u);
    EXPECT_TRUE(editor.fields().startup.editorSessionReady);
}

// dispose shuts the engine down unless an exit already did, and the shutdown
// it starts is the one the next editor's start-up waits for.
TEST_F(EditorSessionTest, DisposeShutsTheEngineDownOnceAndRegistersTheShutdown)
{
    struct Case
    {
        const char* name;
        bool shutDownByExit;
        bool engineReleased;
        // Shutdown calls expected from the two dispose calls together.
        std::size_t shutdowns;
    };
    const Case cases[] = {
        { "an ordinary close", false, false, 1 },
        { "after an exit's shutdown", true, false, 0 },
        { "after the engine was released in the background", false, true, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        beginCase();
        auto& editor = open();
        startAndFinish(editor);
        // Set by hand after an ordinary start, in place of a real exit or a release in the
        // background.
        editor.fields().cloud.audioShutdownDoneByExit = c.shutDownByExit;
        editor.fields().cloud.editorEngineReleased = c.engineReleased;
        // An unanswered shutdown stays registered for the process, so the entry can be seen before
        // the release; once the engine has answered, the entry has to be gone.
        engine.held = { "shutdown" };

        editor.dispose();
        // The second dispose must change nothing; were it to shut down again, the first row would
        // count 2.
        editor.dispose();
        ASSERT_TRUE(settle());
        EXPECT_EQ(engineCalls("shutdown"), c.shutdowns);
        EXPECT_EQ(AudioEditorScreenState2::processWide().pendingEngineShutdown.has_value(), c.shutdowns > 0);
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(settle());
        EXPECT_FALSE(AudioEditorScreenState2::processWide().pendingEngineShutdown.has_value());
    }
}

TEST_F(EditorSessionTest, DisposeStopsTheAudioHoldResumeWatch)
{
    auto& editor = open();
    startAndFinish(editor);
    // Together with the reason below, the state of an editor whose playback is put off because
    // another app holds the audio, which gives the watch something to wait for.
    editor.fields().audioHold.audioPlaybackDeferred = true;
    editor.fields().audioHold.audioHoldReason = AudioHoldReason::otherApp;
    editor.transport().playbackRoute().startCallAudioResumeWatch();
    editor.dispose();
    // Three seconds of fake time in which a watch that still ran could ask the engine for the hold
    // reason; the count of 0 shows that none did.
    scheduler.advance(3000ms);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(editor.transport().playbackRoute().callAudioResumeWatchRunning());
    EXPECT_EQ(engineCalls("currentAudioHoldReason"), 0u);
}

// A watch left from an earlier run never outlives a failed start-up or a new one.
TEST_F(EditorSessionTest, AFailedStartUpAndANewOneStopTheAudioHoldResumeWatch)
{
    engine.fixedReplies["initialise"] = platformError();
    auto& editor = open();
    auto& route = editor.transport().playbackRoute();
    // Started before the first frame, so the start-up finds a watch already running when it fails.
    route.startCallAudioResumeWatch();
    startAndFinish(editor);
    ASSERT_TRUE(editor.fields().startup.editorStartupFailed);
    EXPECT_FALSE(route.callAudioResumeWatchRunning());

    // The failed run stopped the first watch, so a second is started for Retry to find. It is
    // checked right after the call, before the loop turns, and once more when the session is
    // ready.
    route.startCallAudioResumeWatch();
    engine.fixedReplies.clear();
    editor.retryAudioEditorStartup();
    EXPECT_FALSE(route.callAudioResumeWatchRunning()) << "the new start-up stops it first";
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    EXPECT_TRUE(editor.fields().startup.editorSessionReady);
    EXPECT_FALSE(route.callAudioResumeWatchRunning()) << "a start-up that is not deferred starts none";
}

TEST_F(EditorSessionTest, AnInitialMp3ExportRunsOnce120MillisecondsAfterReady)
{
    EditorOpening opening;
    opening.initialAction = AudioEditorInitialAction::exportMp3;
    auto& editor = open(std::move(opening));
    frames.renderFrame();
    // The limit of 0 ms brings the session to ready without moving the clock, so the export's
    // delay still has its full 120 ms to run: 119 ms later nothing is exported, and one more
    // brings it.
    ASSERT_TRUE(runUntil([&] { return editor.fields().startup.editorSessionReady; }, 0ms));
    EXPECT_EQ(editor.fields().exportPanel.audioExportSettings.format, ExportAudioFormat::mp3) << "the dialog shows the format first";

    scheduler.advance(119ms);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(exports.empty());
    scheduler.advance(1ms);
    ASSERT_TRUE(settle());
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].format, ExportAudioFormat::mp3);
    EXPECT_EQ(exports[0].sampleRate, 44100) << "the other settings are kept";

    // Neither a Retry on a ready session nor ten more seconds may bring a second export.
    editor.retryAudioEditorStartup();
    passTime(10s);
    EXPECT_EQ(exports.size(), 1u);
}

TEST_F(EditorSessionTest, ASharedCopyThatOpensWithChangesTheCloudHasNotGotIsDueForACloudSave)
{
    struct Case
    {
        const char* label;
        bool sharedEditor;
        bool deviceDraftDirty;
        bool cloudSaveIntentPending;
        // Whether the opening is expected to report one change to the schedule and arm the cloud
        // save's timer.
        bool due;
    };
    // The last row sets both flags on a project that is not shared: the flags alone must not bring
    // a cloud save.
    const std::vector<Case> cases {
        { "changes on the device", true, true, false, true },
        { "a cloud save waiting for confirmation", true, false, true, true },
        { "nothing new", true, false, false, false },
        { "a local project", false, true, true, false },
    };
    for (const auto& c : cases)
    {
        beginCase();
        auto& editor = open({}, c.sharedEditor);
        auto schedule = std::make_shared<testing::FakeCloudAutoSaveSchedule>();
        // The objects, the hook and the flags are put in place between initState and the first
        // frame, because the session acts on them on its way to ready.
        editor.objects().editorCloudAutoSave = schedule;
        editor.objects().sharedCacheRecord = std::make_shared<testing::FakeSharedCopyRecord>();
        editor.saveHooks().areCloudProjectsEnabled = [] { return true; };
        editor.fields().cloud.editorDeviceDraftDirty = c.deviceDraftDirty;
        editor.fields().cloud.pendingCloudSaveIntent = c.cloudSaveIntentPending;
        startAndFinish(editor);
        ASSERT_TRUE(editor.fields().startup.editorSessionReady) << c.label;
        EXPECT_EQ(schedule->changes, c.due ? 1 : 0) << c.label;
        EXPECT_EQ(EditorCloudAutoSaveTestAccess::cloudAutoSaveTimerArmed(editor), c.due) << c.label;
        // The row's editor goes here, together with the timer it may have armed, before the next
        // row opens its own.
        editors.clear();
    }
}

TEST_F(EditorSessionTest, TheScreenStartsItsEditorAndClosingItShutsTheEngineDown)
{
    EditorOpening opening;
    opening.projectDir = folder.path();
    // The screen builds and owns its editor, so open() and editors take no part, and destroying
    // the screen alone has to bring the shutdown counted at the end.
    auto screen = std::make_unique<AudioEditorScreen>(std::move(opening), testing::editorServiceDoubles());
    EXPECT_TRUE(screen->getState().appLifecycle().foreground().appInForeground) << "a screen on no window yet counts as in front";
    // Hooks the screen's caller leaves unset keep the editor's own.
    EXPECT_TRUE(screen->getState().lifecycleHooks().exportAudio) << "an initial export has something to run";
    const auto& app = screen->getState().appLifecycleHooks();
    EXPECT_TRUE(app.releaseTransportTicker && app.tryResumeDeferredPlayback && app.refreshMicrophonePermission);
    runFrame();
    ASSERT_TRUE(finish(screen->getState().editorSessionCompletion()).succeeded());
    EXPECT_TRUE(screen->getState().fields().startup.editorSessionReady);
    EXPECT_EQ(engineCalls("shutdown"), 0u);

    screen.reset();
    ASSERT_TRUE(settle());
    EXPECT_EQ(engineCalls("shutdown"), 1u);
}

// The engine call listing the rows absorbs an error reply and answers none.
// Read so at the start, the load would keep the engine's own row beside the
// project's, move every saved name and clip one row down, and save that: the
// start-up fails instead, and Retry opens the project as it was saved.
TEST_F(EditorSessionTest, AStartUpThatCannotReadTheEnginesRowsFailsAndRetryOpensTheProjectAsSaved)
{
    // Makes a single read fail, so Retry's own read succeeds without the test changing the engine
    // in between.
    engine.failRowReads = 1;
    writeProject(Json::parse(R"({"rows":[{"rowId":5,"kind":"audio","name":"Five"},{"rowId":9,"kind":"audio","name":"Nine"}],
        "tracks":[{"clipId":"a","fileName":"a.wav","rowId":9}]})"));
    std::ofstream(folder.path() / "audio" / "a.wav") << "RIFF";
    // Taken after the document and the audio file are written; the failed start must leave both as
    // they are, or Retry would open something else than was saved.
    const auto before = folderHashes();

    auto& editor = open();
    startAndFinish(editor);
    EXPECT_TRUE(editor.fields().startup.editorStartupFailed);
    EXPECT_FALSE(editor.fields().startup.projectLoadAttempted);
    EXPECT_EQ(engineCalls("beginProjectClipLoad"), 0u);
    EXPECT_EQ(folderHashes(), before);

    editor.retryAudioEditorStartup();
    ASSERT_TRUE(finish(editor.editorSessionCompletion()).succeeded());
    ASSERT_TRUE(editor.fields().startup.editorSessionReady);
    // Exactly the project's two rows in the engine: a row of the engine's own kept beside them
    // would show as a third id.
    EXPECT_EQ(engine.rowIds(), (std::vector<std::int64_t> { 5, 9 }));
    std::vector<std::pair<std::int64_t, std::string>> rows;
    for (const auto& row : editor.project().rows)
        rows.emplace_back(row.rowId, row.name);
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::string>> { { 5, "Five" }, { 9, "Nine" } }));
    ASSERT_EQ(editor.project().clips.size(), 1u);
    // The clip was saved in row 9, the second of the two, so a shift by one row would show here.
    EXPECT_EQ(editor.project().clips[0]->rowId, 9);
}

} // namespace
} // namespace tramelo
