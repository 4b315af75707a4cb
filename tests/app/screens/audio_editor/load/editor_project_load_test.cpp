// The project load against an engine behind the real channel: header
// defaults, rows by identity and by count, clip admission and the preserved
// entries' reasons, the refused publication's rollback, and the project
// folder left untouched by every failing load.
#include "app/core/project_presence.h"
#include "app/core/sha.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/main/framework_error.h"
#include "app/models/clip_row_lookup.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clip_fades.h"
#include "embedding/async/cancellation_source.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/helpers/effect_chains/fake_effect_chain_engine.h"
#include "tests/app/screens/audio_editor/project_load_engine_double.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/file_hashes.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/clip_batch_records.h"

#include <gtest/gtest.h>

#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <map>
#include <regex>
#include <set>
#include <tuple>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;
using Engine = testing::ProjectLoadEngineDouble;
using embedding::EncodableValue;

// Hands back a fixed document, with a recovery message when given one.
class FixedPersistence final : public AudioProjectPersistence
{
public:
    FixedPersistence(Json document, std::optional<std::string> recovery)
        : document(std::move(document)), recovery(std::move(recovery))
    {
    }
    // A save asked of this persistence completes at once and stores nothing, so a test that uses
    // it can check what a load reads but not what a save would write to disk.
    async::Task<> saveProjectState(AudioProjectSaveMode, fs::path, Json) override { return async::Task<>::completed(); }
    async::Task<AudioProjectLoadResult> loadProjectState(fs::path) override
    {
        // Both members are copied into the result, not moved, so a second load through the same
        // object gets the same document and recovery message as the first.
        return async::Task<AudioProjectLoadResult>::completed(AudioProjectLoadResult { document, recovery });
    }

private:
    Json document;
    std::optional<std::string> recovery;
};

// Each test gets its own temporary project folder, engine double and editor. Tests that walk
// through a table of cases replace the engine and the editor themselves at the start of each
// round, because this setup runs once per test and not once per case.
class ProjectLoadTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        // The double is put on the channel before the editor is made, so whatever the editor asks
        // of the engine from its construction on meets the double and is recorded in its calls.
        engine.install(engineChannel());
        // writeAudio opens its files with a plain output stream, which creates no folders: without
        // this one the stream would fail to open without a word and every clip would count as
        // missing media.
        fs::create_directories(folder.path() / "audio");
        state = makeState();
    }

    void TearDown() override
    {
        // The editor goes before the base fixture takes its parts down. Left to the member
        // destructor it would outlive FakeEngineTest::TearDown and be destroyed against a fixture
        // that has already ended.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Makes an editor on the test's folder and on the engine double installed at that time.
    // Without a persistence it gets the JSON one, which reads what writeProject wrote; without a
    // probe it keeps the one from the service doubles. Calling it again gives a second,
    // independent editor for the same project, which is how tests get another load attempt.
    std::unique_ptr<AudioEditorScreenState2> makeState(std::shared_ptr<AudioProjectPersistence> persistence = {},
                                                       SampleDurationCache::Probe probe = {})
    {
        auto services = testing::editorServiceDoubles();
        if (probe)
            services.probeSampleDuration = std::move(probe);
        // The clock stands still at 1700000000000000 microseconds. A creation time taken from it
        // is therefore 1700000000000 ms, and ids made during one load cannot differ through the
        // time alone.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        // This callback and the next one read the fixture's flags when they are called, not when
        // the editor is made, so a test can change canChange or mounted on an editor that already
        // exists.
        services.canMutateProject = [this] { return canChange; };
        services.isMounted = [this] { return mounted; };
        auto made = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        made->bindProjectPersistence(persistence != nullptr ? std::move(persistence)
                                                            : std::make_shared<JsonAudioProjectPersistence>());
        made->project().projectFolder = folder.path();
        return made;
    }

    void writeProject(const Json& document)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // load that follows reads the whole document. A second call truncates the file and
        // replaces the document.
        std::ofstream(folder.path() / "project.json") << writeJsonText(document);
    }

    void writeAudio(const std::string& name)
    {
        // These four bytes are a file that exists but holds no audio to decode. That is enough for
        // a clip to be admitted, since the engine is a double; a test that waits for a waveform
        // has to accept a failed extraction as well.
        std::ofstream(folder.path() / "audio" / name) << "RIFF";
    }

    // Rows the editor holds before the load, as the session start reads them.
    void startWithEngineRows(std::initializer_list<std::int64_t> ids)
    {
        for (const auto id : ids)
            engine.addEngineRow(id, "Engine " + std::to_string(id));
        // The rows go into the double first and are then read by the editor, so both sides agree
        // before the load. The recorded calls are dropped afterwards, so that counts and orders
        // checked later cover the load alone.
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        engine.calls.clear();
    }

    // Runs the load to its end. A false answer covers a load that failed as well as one that ended
    // because the editor was closed; tests tell the two apart by the debug lines.
    bool load() { return valueOf(state->loadProjectIfAny()); }

    // A map from file to content hash. Comparing the map from before a load with the one from
    // after it shows a changed file, and an added or a removed one too.
    std::map<std::string, std::string> folderHashes() const { return testing::fileHashesUnder(folder.path()); }

    std::vector<std::int64_t> editorRowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : state->project().rows)
            ids.push_back(row.rowId);
        return ids;
    }

    // The newest summary line printed, or an empty string when there is none. Tests that load
    // several times leave several such lines behind, so the loop goes on after a match and keeps
    // the last.
    std::string summaryLine() const
    {
        std::string last;
        // Searching backwards from position 0 can match at the start of the line only, which makes
        // this a test for the prefix.
        for (const auto& line : debug.lines())
            if (line.rfind("[ProjectLoadSummary]", 0) == 0)
                last = line;
        return last;
    }

    // Matches a whole debug line and not a part of one. Tests that know just the beginning of a
    // message search debug.text() instead.
    bool printed(const std::string& text) const
    {
        for (const auto& line : debug.lines())
            if (line == text)
                return true;
        return false;
    }

    testing::TemporaryFolder folder;
    Engine engine;
    // Answers for the editor's canMutateProject and isMounted services. Both start as true, the
    // state of an open editor that may change its project.
    bool canChange = true;
    bool mounted = true;
    std::unique_ptr<AudioEditorScreenState2> state;
};

// An empty id or file name leaves the key out of the entry instead of saving an empty string, so
// clipEntry("", "") holds an offset and a row index and nothing else. A blank id such as " " is
// written as it stands. The row index is 0 in each entry made here; tests that need other rows
// write their own JSON.
Json clipEntry(const std::string& clipId, const std::string& fileName, double offset = 0.0)
{
    Json entry = Json::object();
    if (! clipId.empty())
        entry["clipId"] = clipId;
    if (! fileName.empty())
        entry["fileName"] = fileName;
    entry["offset"] = offset;
    entry["rowIndex"] = 0;
    return entry;
}

TEST_F(ProjectLoadTest, AnEmptyDocumentLoadsWithTheHeaderDefaults)
{
    writeProject(Json::object());
    ASSERT_TRUE(load());

    const auto& project = state->project();
    EXPECT_EQ(project.projectName, "Untitled Project");
    EXPECT_TRUE(project.requiresProjectNaming);
    // The document has no creation time, so the project takes it from the fixed clock:
    // 1700000000000000 microseconds divided by 1000.
    EXPECT_EQ(project.projectCreatedAtMs, 1700000000000);
    EXPECT_DOUBLE_EQ(project.tempo, 120.0);
    EXPECT_EQ(project.timeSignatureNumerator, 4);
    EXPECT_EQ(project.timeSignatureDenominator, 4);
    EXPECT_EQ(project.projectKey, "");
    EXPECT_DOUBLE_EQ(project.masterGain, 2.0);
    EXPECT_DOUBLE_EQ(project.masterPan, 0.5);
    EXPECT_EQ(project.settings.crossfadeMode, "equal_power");
    EXPECT_FALSE(project.settings.metronomeEnabled);
    EXPECT_DOUBLE_EQ(project.settings.metronomeVolume, 0.5);
    EXPECT_EQ(project.settings.sampleRate, 44100);
    EXPECT_EQ(project.settings.bufferSize, 512);
    EXPECT_FALSE(project.settings.loopEnabled);
    // The document has no id either, yet the project must end up with one. Its value is not fixed,
    // so the check stops at it being there.
    EXPECT_FALSE(project.projectId.empty());
    EXPECT_TRUE(state->projectLoadIssues().empty());
    // A project without rows and clips still opens with one row, although the engine double held
    // none before the load.
    ASSERT_EQ(project.rows.size(), 1u);
    EXPECT_EQ(project.rows[0].name, "Track 1");
    EXPECT_EQ(project.rows[0].iconId, 0);

    // A default has to reach the engine as well as the project. An engine left alone would keep
    // whatever gain and loop it had from before, while the editor shows the defaults.
    ASSERT_EQ(engine.callsOf("setMasterGain").size(), 1u);
    EXPECT_DOUBLE_EQ(Engine::argument(engine.callsOf("setMasterGain")[0], "gain").as<double>(), 2.0);
    const auto loop = engine.callsOf("setLoopRegion");
    ASSERT_EQ(loop.size(), 1u);
    EXPECT_FALSE(Engine::argument(loop[0], "enabled").as<bool>());
    EXPECT_EQ(engine.callsOf("beginProjectClipLoad").size(), 1u);
    EXPECT_EQ(engine.callsOf("endProjectClipLoadDetailed").size(), 1u);
    EXPECT_EQ(engine.openBrackets, 0);
    // The first 76 characters end in the middle of the next key, at "rowR". This pins the order
    // and values of the leading fields and leaves the values after them open, the native counters
    // excepted, which are searched for below.
    EXPECT_EQ(summaryLine().substr(0, 76),
              "[ProjectLoadSummary] success=true rows=1 activeClips=0 preservedClips=0 rowR");
    EXPECT_NE(summaryLine().find(" nativeTransactions=1 nativeDetailedFinalizations=1 nativeResult=success"),
              std::string::npos);
}

// A loaded project opens with the right panel collapsed and the master rack hidden.
TEST_F(ProjectLoadTest, TheLoadCollapsesTheRightPanelAndHidesTheMasterRack)
{
    // The three values are set to the opposite of what the load has to leave behind, so the checks
    // cannot pass on values that nobody touched.
    state->meters().setMasterMeterExpandedState(true);
    auto& panel = state->fields().rightPanel;
    panel.tabletRightPanelCollapsed = false;
    panel.tabletRightPanelHandleDragging = true;
    writeProject(Json::object());
    ASSERT_TRUE(load());
    EXPECT_FALSE(state->meters().masterMeterExpanded());
    EXPECT_TRUE(panel.tabletRightPanelCollapsed);
    EXPECT_FALSE(panel.tabletRightPanelHandleDragging);
}

// A file is measured once per project load: the load forgets what the
// editor measured before it.
TEST_F(ProjectLoadTest, TheLoadForgetsMeasuredLengths)
{
    int probes = 0;
    // Stands in for the tool that measures a file: it counts its calls and answers 1.5 seconds as
    // text with a line end, which the cache has to turn into 1500 ms.
    state = makeState({}, [&probes](const fs::path&) {
        ++probes;
        MediaSession session;
        session.returnCode = 0;
        session.output = "1.5\n";
        return async::Task<MediaSession>::completed(std::move(session));
    });
    // The reference is taken before the load and used again after it, so the test relies on the
    // load emptying this cache in place and not putting another one there.
    auto& durations = state->clips().sampleDurations();
    EXPECT_EQ(valueOf(durations.resolveSampleDuration("/samples/a.wav")), std::chrono::milliseconds(1500));
    // The second question for the same path is answered from the cache, so the probe count stays
    // at 1. After the load the same question measures again and the count becomes 2.
    EXPECT_EQ(valueOf(durations.resolveSampleDuration("/samples/a.wav")), std::chrono::milliseconds(1500));
    EXPECT_EQ(probes, 1);
    writeProject(Json::object());
    ASSERT_TRUE(load());
    EXPECT_EQ(valueOf(durations.resolveSampleDuration("/samples/a.wav")), std::chrono::milliseconds(1500));
    EXPECT_EQ(probes, 2);
}

// The loaded project can play at once: the load readies the playback route
// for it once the transport is back at its start.
TEST_F(ProjectLoadTest, TheLoadReadiesThePlaybackRouteAfterTheTransportIsAtItsStart)
{
    writeProject(Json::object());
    ASSERT_TRUE(load());
    // Collects the transport moves and the route preparations in the order the engine saw them,
    // each preparation with its reason. Counting the calls would not show a route readied too
    // early; the last entry of this list does.
    std::vector<std::string> order;
    for (const auto& call : engine.calls)
    {
        if (call.method == "setMetronomeTransportMs")
            order.push_back(call.method);
        else if (call.method == "preparePlaybackRoute" || call.method == "preparePlaybackGraph")
        {
            // The question mark stays when the call has no arguments, no reason or a reason that
            // is not text, so such a call fails the check of the reason with a readable message.
            std::string reason = "?";
            if (const auto* arguments = call.arguments.getIf<embedding::EncodableMap>())
                if (const auto found = arguments->find(embedding::EncodableValue("reason")); found != arguments->end())
                    if (const auto* text = found->second.getIf<std::string>())
                        reason = *text;
            order.push_back(call.method + " " + reason);
        }
    }
    ASSERT_FALSE(order.empty());
    // The prefix covers preparePlaybackRoute and preparePlaybackGraph alike, as either may come
    // last. The transport may move more than once during a load, so what counts is that nothing in
    // this list follows the preparation.
    EXPECT_EQ(order.back().rfind("preparePlayback", 0), 0u) << "the route is readied after the transport moved";
    EXPECT_NE(order.back().find(" projectLoad"), std::string::npos) << order.back();
}

TEST_F(ProjectLoadTest, ASecondCallAnswersAtOnceWithTheFirstOutcome)
{
    writeProject(Json::object());
    ASSERT_TRUE(load());
    // The number of recorded calls proves that the second answer comes from the first attempt: a
    // load that ran again would at least open another bracket in the engine.
    const auto callsAfterFirst = engine.calls.size();
    EXPECT_TRUE(load());
    EXPECT_EQ(engine.calls.size(), callsAfterFirst);

    // The same rule for a failure, on an editor of its own because the first one has used its
    // attempt. The text entry in the track list makes the load fail, and the valid document
    // written afterwards must not change the answer.
    auto failing = makeState();
    writeProject(Json { { "tracks", Json::array({ "text" }) } });
    EXPECT_FALSE(valueOf(failing->loadProjectIfAny()));
    writeProject(Json::object());
    EXPECT_FALSE(valueOf(failing->loadProjectIfAny())) << "an editor never retries a failed load";
}

// Another running copy's save keeps the audio of a project this copy has
// open: the load marks it open (a shared lock another descriptor cannot
// take exclusively) until the editor goes.
TEST_F(ProjectLoadTest, TheLoadMarksTheProjectOpenForOtherRunningCopiesUntilTheEditorGoes)
{
    // The locks go into a cache folder of the test's own, so copies running on the same machine
    // are not counted. The folder is declared before the environment and so outlives it.
    testing::TemporaryFolder cache;
    testing::ScopedEnvironment environment;
    environment.set("XDG_CACHE_HOME", cache.path().string());
    // Counts the lock files that somebody holds. A flock lock belongs to the open file
    // description, so opening the file again conflicts with the editor's lock even inside this one
    // process.
    const auto marked = [] {
        int held = 0;
        for (const auto& entry : fs::directory_iterator(ProjectPresence::locksFolder()))
        {
            const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            // The non-blocking attempt fails at once where a shared lock is held, instead of
            // waiting for it. Where it succeeds, the close below gives the lock up again, so
            // counting leaves no mark behind.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
                ++held;
            ::close(fd);
        }
        return held;
    };
    writeProject(Json::object());
    ASSERT_TRUE(load());
    EXPECT_EQ(marked(), 1);
    state.reset();
    EXPECT_EQ(marked(), 0);
}

TEST_F(ProjectLoadTest, AnEditorClosedDuringTheLoadEndsItWithoutAFailureReport)
{
    writeProject(Json::object());
    // The editor counts as closed from the start. The load then answers false and clears its
    // loading flag, and its summary says success=false, but no failure is printed, because closing
    // an editor is not an error of the project.
    mounted = false;
    EXPECT_FALSE(load());
    EXPECT_FALSE(state->fields().startup.loadedOnce);
    EXPECT_FALSE(state->fields().startup.isProjectLoading);
    EXPECT_EQ(debug.text().find("Project load failed"), std::string::npos);
    EXPECT_EQ(summaryLine().rfind("[ProjectLoadSummary] success=false", 0), 0u);
    // Opening the editor again does not bring the attempt back: the second call answers with the
    // first outcome, as it does after any other load.
    mounted = true;
    EXPECT_FALSE(load()) << "the attempt was used";
}

// Whatever the editor was waiting for when it closed, every bracket the load
// opened in the engine is closed: one left open keeps the engine's audio
// callback detached for good.
TEST_F(ProjectLoadTest, AnEditorClosedWhileAClipLoadBracketIsOpenStillClosesIt)
{
    struct Case
    {
        const char* name;
        // The engine call whose answer is kept back. The editor is closed while the load waits for
        // it, so this chooses the point at which the load is cut off.
        const char* heldMethod;
        Json document;
        // The number of brackets the load has sent by then, and so the number of ends expected.
        // The refused publication has two, the load's own and the rollback's.
        std::size_t brackets;
        std::size_t clipLoads = 0;
        bool editorHoldsARow = false;   // the saved row is the editor's: the first row asked of the engine is new
    };
    const Json oneClip = Json::parse(R"({"tracks":[{"clipId":"a","fileName":"a.wav","rowIndex":0}]})");
    const Case cases[] = {
        { "the load's bracket opening", "beginProjectClipLoad", Json::object(), 1 },
        // The master chain's restore checks the editor's lifetime once its batch has ended.
        { "inside the load's bracket", "endGraphMutationBatch", Json::object(), 1 },
        { "inside the refused publication's rollback", "unloadClips", oneClip, 2, 1 },
        // No clip is admitted into the closed editor, not even one on a row it had.
        { "making the rows for clips past the saved ones", "addRow",
          Json::parse(R"({"rows":[{"rowId":1,"kind":"audio"}],
              "tracks":[{"clipId":"a","fileName":"a.wav","rowIndex":0},{"clipId":"b","fileName":"a.wav","rowIndex":2}]})"),
          1, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh double drops the calls, rows and prepared answers of the case before. It is
        // installed again so that the new editor talks to it in this state.
        engine = Engine {};
        engine.install(engineChannel());
        // Refuses the end of the load's bracket, which sends the load into its rollback. The case
        // that holds unloadClips depends on this; its one clip has been admitted by then, hence
        // its one clip load.
        engine.bracketEndAnswers = { JuceMutationResult::internalFailure };
        state = makeState();
        // With row 1 already in the engine and in the editor, the saved row 1 needs no addRow. The
        // first addRow is then the one for the clip at row index 2, which is the call this case
        // wants to hold.
        if (c.editorHoldsARow)
            startWithEngineRows({ 1 });
        writeAudio("a.wav");
        writeProject(c.document);
        // Calls are held back only from here on, so the rows read in startWithEngineRows are
        // answered as usual.
        engine.held = { c.heldMethod };
        auto loading = state->loadProjectIfAny();
        // The load runs until it waits on the held call. Closing the editor before that point
        // would test an earlier stage than the case names.
        ASSERT_TRUE(runUntil([&] { return ! engine.callsOf(c.heldMethod).empty(); }));

        Access::endLifetime(*state);
        // The hold is lifted before the waiting answer is released. Otherwise a further call of
        // the same method, made while the load cleans up, would be held in its turn and the load
        // would never finish.
        engine.held.clear();
        engine.releaseHeld();
        ASSERT_TRUE(runUntil([&] { return loading.isDone(); }));
        // An editor whose lifetime has ended cancels the load, so the task ends with Cancelled and
        // not with a false answer as it does for an editor that is merely not mounted.
        EXPECT_THROW(loading.outcome().rethrowIfFailed(), async::Cancelled);
        EXPECT_EQ(engine.callsOf("beginProjectClipLoad").size(), c.brackets);
        EXPECT_EQ(engine.callsOf("endProjectClipLoadDetailed").size(), c.brackets) << "every bracket sent is closed";
        EXPECT_EQ(engine.callsOf("loadClipDetailed").size(), c.clipLoads);
    }
}

TEST_F(ProjectLoadTest, SavedRowIdentitiesReplaceTheEngineRowsInOrder)
{
    startWithEngineRows({ 1, 2 });
    writeProject(Json::parse(R"({"rows":[{"rowId":5,"name":"Drums","iconId":3,"kind":"audio"},
                                          {"rowId":9,"name":"Bass","kind":"audio"},
                                          {"rowId":12,"kind":"audio","iconId":2}]})"));
    ASSERT_TRUE(load());

    std::vector<std::string> rowCalls;
    // Additions and removals go into one list so that their interleaving is checked. An addRow is
    // shown with the id it asks for, or -1 if it asks for none. From rows 1 and 2, row 2 goes
    // first, and row 1 stays until row 5 has taken its place.
    for (const auto& call : engine.calls)
        if (call.method == "addRow" || call.method == "removeRow")
            rowCalls.push_back(call.method + ":"
                               + std::to_string(reply::integerOr(
                                   Engine::argument(call, call.method == "addRow" ? "preferredRowId" : "rowId"), -1)));
    // Row 5 exists before row 1 goes: the engine never holds no row.
    EXPECT_EQ(rowCalls, (std::vector<std::string> { "removeRow:2", "addRow:5", "removeRow:1", "addRow:9", "addRow:12" }));
    EXPECT_EQ(engine.rowIds(), (std::vector<std::int64_t> { 5, 9, 12 }));
    EXPECT_EQ(editorRowIds(), (std::vector<std::int64_t> { 5, 9, 12 }));
    const auto& rows = state->project().rows;
    EXPECT_EQ(rows[0].name, "Drums");
    EXPECT_EQ(rows[0].iconId, 3);
    EXPECT_EQ(rows[2].name, "Track 3") << "a row without a name keeps the engine's";
    EXPECT_EQ(rows[1].iconId, 0);
}

TEST_F(ProjectLoadTest, TheFirstRowStaysSelectedWhereTheProjectReusesTheStartingRowsIdFurtherDown)
{
    // The engine's starting row 1 goes and the project's own row 1 comes back
    // second: the selection must not follow an id that only repeats.
    startWithEngineRows({ 1 });
    // The selection starts on the engine's row 1, which gives the load an id it could wrongly
    // follow.
    ASSERT_EQ(state->fields().selection.selectedRowIndex, 0);
    writeProject(Json::parse(R"({"rows":[{"rowId":2,"kind":"audio"},{"rowId":1,"kind":"audio"},{"rowId":3,"kind":"audio"}]})"));
    ASSERT_TRUE(load());

    ASSERT_EQ(editorRowIds(), (std::vector<std::int64_t> { 2, 1, 3 }));
    // Row id 1 now sits at index 1. A selection carried over by id would land there, on a row that
    // has nothing to do with the one selected before.
    EXPECT_EQ(state->fields().selection.selectedRowIndex, 0);
}

TEST_F(ProjectLoadTest, RowsWithoutUsableIdentitiesKeepTheEngineIdsAndMatchTheCount)
{
    // One unusable id makes the load give up all the saved ids, not just the bad one: the ids 0, 3
    // and 4 become 1, 2 and 3. What is kept from the saved rows is their number. Without a row
    // list the highest row index of a clip decides, so index 3 makes four rows.
    struct Case
    {
        const char* name;
        const char* document;
        std::vector<std::int64_t> wantedIds;
    };
    const Case cases[] = {
        { "an id of 0", R"({"rows":[{"rowId":0,"kind":"audio"},{"rowId":3,"kind":"audio"},{"rowId":4,"kind":"audio"}]})",
          { 1, 2, 3 } },
        { "a duplicate id", R"({"rows":[{"rowId":4,"kind":"audio"},{"rowId":4,"kind":"audio"}]})", { 1, 2 } },
        { "a missing id", R"({"rows":[{"name":"A","kind":"audio"}]})", { 1 } },
        { "clips only", R"({"tracks":[{"fileName":"a.wav","rowIndex":3},{"fileName":"b.wav","rowIndex":1}]})",
          { 1, 2, 3, 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine = Engine {};
        engine.install(engineChannel());
        state = makeState();
        // The engine starts with two rows, so the table covers a load that has to add rows, one
        // that finds the right number and one that has to take a row away.
        startWithEngineRows({ 1, 2 });
        writeAudio("a.wav");
        writeAudio("b.wav");
        writeProject(Json::parse(c.document));
        ASSERT_TRUE(load());
        EXPECT_EQ(editorRowIds(), c.wantedIds);
        // Rows added to reach the count must leave the choice of the id to the engine. Where the
        // number already fits or is too large, no addRow is needed and there is nothing to check.
        EXPECT_TRUE(engine.callsOf("addRow").empty() || ! reply::isNumber(Engine::argument(engine.callsOf("addRow")[0], "preferredRowId")));
    }
}

// Clips on rows past the saved ones: the load makes every row up to the
// highest a clip needs, named for its position, and each clip reaches the
// engine on its own row. A clip past the rows a document may make is kept
// aside and makes none; a MIDI clip, kept as saved, still makes its row.
// When the engine refuses a row, the clips before the first one past the
// rows made are loaded in list order and the load fails there, without
// asking the engine for that row again.
TEST_F(ProjectLoadTest, ClipsPastTheSavedRowsGetEveryRowUpToTheHighestOnTheirOwnRows)
{
    using RowSeen = std::tuple<std::int64_t, std::string, std::int64_t>;   // id, name, colour
    // The expected calls for rows made because a clip needs them. They carry the name of their
    // position and no "#id" part, since such a row has no saved identity to ask for. Both ends are
    // included, so 3 to 7 gives five calls.
    const auto madeRows = [](std::int64_t from, std::int64_t to) {
        std::vector<std::string> calls;
        for (auto n = from; n <= to; ++n)
            calls.push_back("addRow:Track " + std::to_string(n));
        return calls;
    };
    const auto join = [](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // The rows of a document filled up to its limit: ids counted from 1, default names and no
    // colour. They are built in a loop from the constant, so the table follows when the limit
    // changes.
    std::vector<RowSeen> limitRows;
    for (std::int64_t id = 1; id <= maxRowsMadeForSavedClips; ++id)
        limitRows.emplace_back(id, "Track " + std::to_string(id), 0);

    struct Case
    {
        const char* name;
        const char* document;
        int refusedAddRow;   // > 0: the engine refuses this addRow call of the load, counted from 1
        std::vector<std::string> rowCalls;   // the row changes asked of the engine inside the load's bracket
        std::vector<std::int64_t> clipLoadRows;   // the row id of each clip load, in order
        std::vector<RowSeen> rows;   // the editor's and the engine's rows after a load that succeeded
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> clips;   // clip id, row index, row id
        std::map<std::string, JuceMutationResult> keptAside;
    };
    // In the first case the highest row index is 6, so seven rows are needed. Two are saved with
    // the ids 5 and 9; the engine gives the other five the ids 10 to 14. Clip a at index 4
    // therefore loads on row id 12, while clip b names row id 9 and lands at index 1. Clip e
    // shares the row of clip a and must not cause another one.
    const Case cases[] = {
        { "saved rows, clips past them with rows between left empty",
          R"({"rows":[{"rowId":5,"name":"Five","kind":"audio","color":3},{"rowId":9,"kind":"audio"}],
              "tracks":[{"clipId":"a","fileName":"a.wav","rowIndex":4},{"clipId":"b","fileName":"a.wav","rowId":9},
                        {"clipId":"c","fileName":"a.wav","rowIndex":2},{"clipId":"d","fileName":"a.wav","rowIndex":6},
                        {"clipId":"e","fileName":"a.wav","rowIndex":4,"offset":3}]})",
          0,
          join({ "addRow:Five#5", "addRow:Track 2#9", "renameRow:5:Five" }, madeRows(3, 7)),
          { 12, 9, 10, 14, 12 },
          { { 5, "Five", 3 }, { 9, "Track 2", 0 }, { 10, "Track 3", 0 }, { 11, "Track 4", 0 }, { 12, "Track 5", 0 },
            { 13, "Track 6", 0 }, { 14, "Track 7", 0 } },
          { { "a", 4, 12 }, { "b", 1, 9 }, { "c", 2, 10 }, { "d", 6, 14 }, { "e", 4, 12 } },
          {} },
        { "a clip on the last row a document may make, one past it kept aside",
          R"({"rows":[{"rowId":1,"kind":"audio"}],
              "tracks":[{"clipId":"far","fileName":"a.wav","rowIndex":4095},{"clipId":"past","fileName":"a.wav","rowIndex":4096},
                        {"clipId":"near","fileName":"a.wav","rowIndex":1}]})",
          0,
          join({ "addRow:Track 1#1" }, madeRows(2, maxRowsMadeForSavedClips)),
          { maxRowsMadeForSavedClips, 2 },
          limitRows,
          { { "far", 4095, maxRowsMadeForSavedClips }, { "near", 1, 2 } },
          { { "past", JuceMutationResult::invalidInput } } },
        { "a MIDI clip kept as saved still makes its row",
          R"({"rows":[{"rowId":1,"kind":"audio"}],
              "tracks":[{"clipId":"m","clipType":"midi","fileName":"m.mid","rowIndex":3},
                        {"clipId":"a","fileName":"a.wav","rowIndex":1}]})",
          0,
          join({ "addRow:Track 1#1" }, madeRows(2, 4)),
          { 2 },
          { { 1, "Track 1", 0 }, { 2, "Track 2", 0 }, { 3, "Track 3", 0 }, { 4, "Track 4", 0 } },
          { { "a", 1, 2 } },
          { { "m", JuceMutationResult::internalFailure } } },
        { "the engine refuses a row part way",
          R"({"rows":[{"rowId":1,"kind":"audio"}],
              "tracks":[{"clipId":"a","fileName":"a.wav","rowIndex":1},{"clipId":"b","fileName":"a.wav","rowIndex":3},
                        {"clipId":"c","fileName":"a.wav","rowIndex":0}]})",
          4,
          join({ "addRow:Track 1#1" }, madeRows(2, 4)),
          { 2 },
          {},
          {},
          {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine = Engine {};
        engine.install(engineChannel());
        int addRows = 0;
        // Returning false leaves the call to the double, returning true says it was answered here.
        // The counter starts at 1 with the first addRow, so a case with 0 refuses none. In the
        // refusing case the fourth addRow gets -1: three rows exist, clip a at index 1 loads on
        // row id 2, clip b at index 3 has no row, and clip c behind it is not loaded although its
        // row exists.
        engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
            if (call.method() != "addRow" || ++addRows != c.refusedAddRow)
                return false;
            result->reply(embedding::MethodReply::makeSuccess(reply::wireInteger(-1)));
            return true;
        };
        state = makeState();
        writeAudio("a.wav");
        writeProject(Json::parse(c.document));
        const bool succeeds = c.refusedAddRow == 0;
        EXPECT_EQ(load(), succeeds);

        std::vector<std::string> rowCalls;
        std::vector<std::int64_t> clipLoadRows;
        // Only calls between the first begin and the first end are compared. Stopping at that end
        // keeps the rollback's bracket out of the lists, where the rows it puts back would look
        // like rows of the load.
        bool inBracket = false;
        for (const auto& call : engine.calls)
        {
            if (call.method == "beginProjectClipLoad")
                inBracket = true;
            if (call.method == "endProjectClipLoadDetailed")
                break;
            if (! inBracket)
                continue;
            const auto text = [&](const char* key) { return reply::textForm(Engine::argument(call, key)); };
            const auto id = [&](const char* key) { return std::to_string(reply::integerOr(Engine::argument(call, key), -1)); };
            // The "#id" part appears only when the call asks for a certain id, which is how the
            // list tells a restored saved row from one made for a clip.
            if (call.method == "addRow")
                rowCalls.push_back("addRow:" + text("name")
                                   + (reply::isNumber(Engine::argument(call, "preferredRowId")) ? "#" + id("preferredRowId") : ""));
            else if (call.method == "removeRow")
                rowCalls.push_back("removeRow:" + id("rowId"));
            else if (call.method == "renameRow")
                rowCalls.push_back("renameRow:" + id("rowId") + ":" + text("name"));
            else if (call.method == "loadClipDetailed")
                clipLoadRows.push_back(reply::integerOr(Engine::argument(call, "rowId"), -1));
        }
        EXPECT_EQ(rowCalls, c.rowCalls);
        EXPECT_EQ(clipLoadRows, c.clipLoadRows);
        // After a failed load the rollback has already run, so there are no loaded rows or clips
        // to compare, and the empty lists in that case are never looked at.
        if (! succeeds)
        {
            EXPECT_TRUE(printed("Project load failed: project_row_restore_failed")) << debug.text();
            continue;
        }

        std::vector<RowSeen> rows;
        for (const auto& row : state->project().rows)
            rows.emplace_back(row.rowId, row.name, row.color);
        EXPECT_EQ(rows, c.rows);
        std::vector<RowSeen> engineRows;
        for (const auto& row : engine.rows)
            engineRows.emplace_back(row.id, row.name, 0);
        // The rows read from the double are written with colour 0 above, so the colours are taken
        // out of the expected rows too. Ids, names and their order must still agree between the
        // editor and the engine.
        std::vector<RowSeen> rowsWithoutColours;
        for (const auto& [id, name, colour] : c.rows)
            rowsWithoutColours.emplace_back(id, name, 0);
        EXPECT_EQ(engineRows, rowsWithoutColours);
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> clips;
        for (const auto& clip : state->project().clips)
            clips.emplace_back(clip->clipId, clip->rowIndex, clip->rowId);
        EXPECT_EQ(clips, c.clips);
        // The entries are found by key, which for these clips is the saved clip id. The map also
        // shows an entry that was set aside although it should have been loaded.
        std::map<std::string, JuceMutationResult> keptAside;
        for (const auto& [key, kept] : state->project().preservedTracks)
            keptAside[key] = kept.reason;
        EXPECT_EQ(keptAside, c.keptAside);
    }
}

TEST_F(ProjectLoadTest, SavedGainsFollowTheRuleOfTheirDocumentVersion)
{
    struct Case
    {
        std::int64_t version;
        double saved;
        double loaded;
    };
    // Under version 1 a saved 1.0 loads as 2.0, 2.71 loads as 2.0 as well, and 2.70 is kept. Under
    // version 6 the 1.0 stays 1.0. Each round saves the same number for the master and for the
    // row, so both have to follow the same rule.
    for (const auto& c : { Case { 1, 1.0, 2.0 }, Case { 6, 1.0, 1.0 }, Case { 1, 2.71, 2.0 }, Case { 1, 2.70, 2.70 } })
    {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.saved));
        engine = Engine {};
        engine.install(engineChannel());
        state = makeState();
        writeProject(Json { { "version", c.version },
                            { "master", { { "gain", c.saved } } },
                            { "rows", Json::array({ { { "rowId", 7 }, { "kind", "audio" } } }) },
                            { "rowStates", Json::array({ { { "row", 0 }, { "rowId", 7 }, { "gain", c.saved }, { "pan", 0.25 } } }) } });
        ASSERT_TRUE(load());
        EXPECT_DOUBLE_EQ(state->project().masterGain, c.loaded);
        EXPECT_DOUBLE_EQ(state->project().rowStates.at(0).gain, c.loaded);
        const auto gains = engine.callsOf("setRowGain");
        ASSERT_EQ(gains.size(), 1u);
        EXPECT_DOUBLE_EQ(Engine::argument(gains[0], "gain").as<double>(), c.loaded);
        // The pan goes through unchanged under either version; only the gain is converted.
        EXPECT_DOUBLE_EQ(Engine::argument(engine.callsOf("setRowPan").at(0), "pan").as<double>(), 0.25);
    }
}

TEST_F(ProjectLoadTest, KeyboardMidiStaysOffWithoutTheRightToChangeTheProject)
{
    // A project that may not be changed still has to load. The saved setting is true, so the false
    // below comes from the missing right, and it must be sent to the engine, which may still
    // forward keys from before.
    canChange = false;
    writeProject(Json { { "ui", { { "desktopKeyboardMidiEnabled", true } } } });
    ASSERT_TRUE(load());
    EXPECT_FALSE(state->project().settings.desktopKeyboardMidiEnabled);
    const auto sent = engine.callsOf("setDesktopKeyboardMidiForwardingEnabled");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(Engine::argument(sent[0], "enabled").as<bool>());
}

TEST_F(ProjectLoadTest, AdmissionSendsTheClipsPlacementAndTrimsToTheEngine)
{
    writeAudio("a.wav");
    // Times in the document are in milliseconds for the trims and in seconds for the offset, while
    // the engine gets seconds throughout: a trim from 250 to 1250 becomes an offset into the file
    // of 0.25 and a length of 1.0.
    Json trimmed = clipEntry("t", "a.wav", 1.5);
    trimmed["trimStartMs"] = 250;
    trimmed["trimEndMs"] = 1250;
    Json open = clipEntry("o", "a.wav", 0.5);
    writeProject(Json { { "tracks", Json::array({ trimmed, open }) } });
    ASSERT_TRUE(load());

    const auto loads = engine.callsOf("loadClipDetailed");
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_DOUBLE_EQ(Engine::argument(loads[0], "startSec").as<double>(), 1.5);
    EXPECT_DOUBLE_EQ(Engine::argument(loads[0], "inFileOffsetSec").as<double>(), 0.25);
    EXPECT_DOUBLE_EQ(Engine::argument(loads[0], "lengthSec").as<double>(), 1.0);
    EXPECT_DOUBLE_EQ(Engine::argument(loads[1], "lengthSec").as<double>(), 0.0) << "no trim end: the whole file";
    // Timeline and mix go in one batch after the admissions, not per clip.
    EXPECT_TRUE(engine.callsOf("setClipTime").empty());
    ASSERT_EQ(engine.callsOf("updateClipTimelineBatch").size(), 1u);
    ASSERT_EQ(state->project().clips.size(), 2u);
    EXPECT_EQ(state->project().clips[0]->clipId, "t");
    // The trimmed clip decides the project's length: it starts at 1.5 s and lasts 1.0 s, so it
    // ends at 2500 ms. The open clip starts at 0.5 s and must not end later than that.
    EXPECT_EQ(state->project().projectDuration, std::chrono::milliseconds(2500));
}

// Stretched clips reopen playing as they were saved: the one batch after the
// admissions gives each its length, ratio, pitch keeping and direction at
// the saved tempo, the ratios at their limits included.
TEST_F(ProjectLoadTest, StretchedClipsReachTheEngineWithTheirSavedLengthsAndRatios)
{
    writeAudio("a.wav");
    // Each of these clips uses the source from 500 to 2500 ms, two seconds before any stretching,
    // so the lengths expected below can be worked out from the ratio alone.
    const auto stretched = [](const std::string& id, double sourceTempo, bool preservePitch) {
        Json entry = clipEntry(id, "a.wav");
        entry["trimStartMs"] = 500;
        entry["trimEndMs"] = 2500;
        entry["sourceTempoBpm"] = sourceTempo;
        entry["stretchToProjectTempo"] = true;
        entry["tempoStretchPreservePitch"] = preservePitch;
        entry["tempoWarpMode"] = preservePitch ? "complex" : "repitch";
        return entry;
    };
    auto reversed = stretched("reversed", 180.0, false);
    reversed["isReversed"] = true;
    // This clip has a source tempo too but does not ask to follow the project. Its ratio must stay
    // 1, which shows that the source tempo by itself stretches nothing.
    auto plain = clipEntry("plain", "a.wav", 3.0);
    plain["trimEndMs"] = 1000;
    plain["sourceTempoBpm"] = 60.0;
    // The ratio is the project tempo divided by the source tempo, and the length is the trimmed
    // length divided by the ratio. For 180 bpm that is 30 / 180 = 1/6, so 2 s last 12 s. For 999
    // bpm the ratio would be about 0.03; held at 0.05 it gives 40 s. The order is that of the
    // saved tracks, because the loop below pairs them by position.
    const struct
    {
        const char* id;
        double lengthSec, tempoRatio;
        bool preservePitch, reversed;
    } expected[] = {
        { "half", 4.0, 0.5, true, false },        // 2 s at 60 bpm in a 30 bpm project
        { "reversed", 12.0, 1.0 / 6.0, false, true },
        { "slowest", 40.0, 0.05, true, false },   // 999 bpm would be 66.6 s: held at a twentieth
        { "no tempo", 2.0, 1.0, true, false },    // no source tempo: its own length
        { "plain", 1.0, 1.0, false, false },      // not following
    };
    writeProject(Json { { "tempoBpm", 30 },
                        { "tempoStretchEnabled", true },
                        { "tracks", Json::array({ stretched("half", 60.0, true), reversed, stretched("slowest", 999.0, true),
                                                  stretched("no tempo", 0.0, true), plain }) } });
    ASSERT_TRUE(load());
    // Every expected ratio is worked out for 30 bpm, so another tempo would make all the numbers
    // below meaningless.
    ASSERT_DOUBLE_EQ(state->project().tempo, 30.0);

    const auto batches = engine.callsOf("updateClipTimelineBatch");
    ASSERT_EQ(batches.size(), 1u);
    const auto updates = testing::clipBatchRecords(batches[0].arguments);
    ASSERT_EQ(updates.size(), std::size(expected));
    ASSERT_EQ(state->project().clips.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i)
    {
        const auto& want = expected[i];
        SCOPED_TRACE(want.id);
        const auto& clip = *state->project().clips[i];
        ASSERT_EQ(clip.clipId, want.id);
        const auto update = reply::stringKeyedMap(updates[i]);
        // The fallback of -1 is no value expected here, so a field that is missing from the record
        // or has the wrong type fails the comparison.
        EXPECT_EQ(reply::integerOr(reply::entry(update, "clip"), -1), clip.engineClipId);
        EXPECT_NEAR(reply::realOr(reply::entry(update, "lengthSec"), -1), want.lengthSec, 1e-9);
        EXPECT_NEAR(reply::realOr(reply::entry(update, "tempoRatio"), -1), want.tempoRatio, 1e-9);
        // All clips but the last are trimmed at 500 ms and start half a second into the file. The
        // last one, "plain", has no trim start and begins at 0.
        EXPECT_NEAR(reply::realOr(reply::entry(update, "inFileOffsetSec"), -1), i + 1 < std::size(expected) ? 0.5 : 0.0, 1e-9);
        EXPECT_EQ(reply::isExactlyTrue(reply::entry(update, "preservePitch")), want.preservePitch);
        EXPECT_EQ(reply::isExactlyTrue(reply::entry(update, "reversed")), want.reversed);
    }
}

// A large project's clips go to the engine in messages of a bounded size
// (one long message would hold the message thread); every clip is in exactly
// one of them, and clips of a message the engine did not apply are sent one
// by one. Outside a load a change to every clip stays one message.
TEST_F(ProjectLoadTest, ALargeProjectsClipsReachTheEngineInBoundedBatchesEachOnce)
{
    // Two full batches and three clips more: this needs at least three messages, and the last one
    // is only partly filled, which is where a clip is most easily lost or sent twice.
    constexpr std::size_t clipCount = 2 * engineClipBatchSize + 3;
    for (const bool engineAppliesBatches : { true, false })
    {
        SCOPED_TRACE(engineAppliesBatches ? "applied" : "not applied");
        engine = Engine {};
        engine.install(engineChannel());
        // An answer of 0 means that no clip of the message was applied. Only the timeline batch
        // gets this answer; the fades batch is answered by the double as before.
        if (! engineAppliesBatches)
            engine.fixedReplies["updateClipTimelineBatch"] = embedding::MethodReply::makeSuccess(reply::wireInteger(0));
        state = makeState();
        writeAudio("a.wav");
        Json tracks = Json::array();
        for (std::size_t i = 0; i < clipCount; ++i)
            tracks.push_back(clipEntry("c" + std::to_string(i), "a.wav", static_cast<double>(i)));
        writeProject(Json { { "tracks", tracks } });
        ASSERT_TRUE(load());

        // A multiset keeps duplicates, so comparing it with the clips sent fails for a clip that
        // was left out and also for one that was sent twice.
        std::multiset<std::int64_t> loaded;
        for (const auto& clip : state->project().clips)
            loaded.insert(clip->engineClipId);
        ASSERT_EQ(loaded.size(), clipCount);
        for (const auto* method : { "updateClipTimelineBatch", "updateClipFadesBatch" })
        {
            SCOPED_TRACE(method);
            std::multiset<std::int64_t> sent;
            for (const auto& call : engine.callsOf(method))
            {
                const auto updates = testing::clipBatchRecords(call.arguments);
                EXPECT_LE(updates.size(), engineClipBatchSize);
                for (const auto& update : updates)
                    sent.insert(reply::integerOr(reply::entry(update.as<embedding::EncodableMap>(), "clip"), -1));
            }
            EXPECT_EQ(sent, loaded);
        }
        std::multiset<std::int64_t> oneByOne;
        for (const auto& call : engine.callsOf("setClipTime"))
            oneByOne.insert(reply::integerOr(Engine::argument(call, "clip"), -1));
        // The single calls are the way out for a batch that was not applied. With working batches
        // there must be none of them, otherwise every clip would be sent two times over.
        EXPECT_EQ(oneByOne, engineAppliesBatches ? std::multiset<std::int64_t> {} : loaded);
        if (! engineAppliesBatches)
            continue;

        // After the load, without its bracket, a change to every clip stays one message.
        engine.calls.clear();
        // The calls of the load are dropped first, so what is counted next belongs to this change.
        // It has to reach every clip, and it goes out as one message that is longer than a batch
        // of the load may be.
        ASSERT_EQ(valueOf(Access::enableTempoFollowForProjectAudio(*state, true)), static_cast<std::int64_t>(clipCount));
        for (const auto* method : { "updateClipTimelineBatch", "updateClipFadesBatch" })
        {
            const auto sent = engine.callsOf(method);
            ASSERT_EQ(sent.size(), 1u) << method;
            EXPECT_EQ(testing::clipBatchRecordCount(sent[0].arguments), clipCount) << method;
        }
    }
}

TEST_F(ProjectLoadTest, GeneratedClipIdsDifferWithinOneMicrosecond)
{
    writeAudio("a.wav");
    // One entry has no id and the other a blank one; both count as having none. The clock stands
    // still during the load, so the two new ids must differ by something other than the time.
    writeProject(Json { { "tracks", Json::array({ clipEntry("", "a.wav"), clipEntry(" ", "a.wav") }) } });
    ASSERT_TRUE(load());
    const auto& clips = state->project().clips;
    ASSERT_EQ(clips.size(), 2u);
    const std::regex form("clip_\\d+_\\d+");
    EXPECT_TRUE(std::regex_match(clips[0]->clipId, form)) << clips[0]->clipId;
    EXPECT_TRUE(std::regex_match(clips[1]->clipId, form)) << clips[1]->clipId;
    EXPECT_NE(clips[0]->clipId, clips[1]->clipId);
}

TEST_F(ProjectLoadTest, UnadmittedEntriesAreCountedByReasonAndSavedBackUnchangedAtTheirPlaces)
{
    writeAudio("a.wav");
    writeAudio("c.wav");
    // Six entries, two admitted and four kept aside: three for missing media and one for the
    // missing file name. The entries to keep lie between the admitted ones, so a save that put
    // them at the end of the list would be noticed.
    const Json tracks = Json::array({
        clipEntry("d1", "a.wav"),          // admitted
        clipEntry("d1", "gone1.wav", 1),   // same id as a live clip, media missing
        clipEntry("d2", "gone2.wav", 2),   // two missing entries sharing an id
        clipEntry("d2", "gone3.wav", 3),
        clipEntry("", ""),                 // no file name
        clipEntry("c", "c.wav", 4),        // admitted
    });
    writeProject(Json { { "tracks", tracks } });
    ASSERT_TRUE(load());

    // Counts the kept entries by reason. Three of them have ids that occur more than once, d1 with
    // a live clip and d2 twice. Had one replaced the other under a shared id, the count for
    // missing media would be less than 3.
    std::map<JuceMutationResult, int> reasons;
    for (const auto& [key, kept] : state->project().preservedTracks)
        ++reasons[kept.reason];
    EXPECT_EQ(reasons[JuceMutationResult::missingMedia], 3);
    for (const auto* gone : { "gone1.wav", "gone2.wav", "gone3.wav" })
        EXPECT_TRUE(printed("Missing audio file: " + (folder.path() / "audio" / gone).string())) << gone;
    EXPECT_EQ(reasons[JuceMutationResult::invalidInput], 1);
    // The four entries share one notice, which gives their number and splits it by reason, instead
    // of a notice for each clip.
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    const auto& notice = state->projectLoadIssues()[0];
    EXPECT_EQ(notice.type, ProjectLoadIssueType::missingAudio);
    EXPECT_EQ(notice.title, "Some Clips Are Unavailable");
    EXPECT_EQ(notice.detail, "Tramelo kept 4 unavailable clips in the saved project (3 missing-media, 1 other). "
                             "They will be retried the next time the project opens.");

    const auto saved = testing::projectDocumentOf(*state)["tracks"];
    ASSERT_EQ(saved.size(), tracks.size());
    // The kept entries must come back exactly as they were read. The admitted clips at 0 and 5 are
    // written anew from the live clip, so only their file name and their place are compared.
    for (const std::size_t position : { 1u, 2u, 3u, 4u })
        EXPECT_EQ(saved[position], tracks[position]) << position;
    EXPECT_EQ(saved[0]["fileName"], "a.wav");
    EXPECT_EQ(saved[5]["fileName"], "c.wav");
}

TEST_F(ProjectLoadTest, TheRecoveryNoticeComesFirst)
{
    writeAudio("a.wav");
    // The document comes straight from the persistence, so no project.json is written here. The
    // spaces around the recovery message are there to be trimmed: the notice below holds the text
    // without them.
    state = makeState(std::make_shared<FixedPersistence>(
        Json { { "tracks", Json::array({ clipEntry("x", "missing.wav") }) } }, "  Recovered from the newest autosave.  "));
    ASSERT_TRUE(load());
    const auto& issues = state->projectLoadIssues();
    ASSERT_EQ(issues.size(), 2u);
    EXPECT_EQ(issues[0], (ProjectLoadIssue { ProjectLoadIssueType::recoveredFromBackup, "Recovered Project Backup",
                                             "Recovered from the newest autosave." }));
    EXPECT_EQ(issues[1].title, "Some Clips Are Unavailable");
}

TEST_F(ProjectLoadTest, TheCommentDigestIsTheSameForTwoOpeningsOfOneFile)
{
    writeProject(Json { { "name", "Song" }, { "tempoBpm", 96 } });
    ASSERT_TRUE(load());
    auto second = makeState();
    ASSERT_TRUE(valueOf(second->loadProjectIfAny()));
    const auto& first = state->fields().provenance.commentMusicDigest;
    // A SHA-256 digest written in hexadecimal has 64 characters.
    EXPECT_EQ(first.size(), 64u);
    EXPECT_EQ(first, second->fields().provenance.commentMusicDigest);
    // The digest is that of the document as it was saved, with its two fields only. Nothing the
    // load fills in, such as an id or the creation time, may enter it, or two openings of the same
    // file could get different digests.
    EXPECT_EQ(first, sha256Hex(writeJsonText(Json { { "name", "Song" }, { "tempoBpm", 96 } })));
}

// What the load restores reaches the engine: each row's saved curves (so the
// mix plays as it was saved) and, a frame after the load, the waveforms of
// the clips it admitted.
TEST_F(ProjectLoadTest, SavedAutomationAndRestoredWaveformsReachTheEngine)
{
    writeAudio("a.wav");
    writeProject(Json::parse(R"({"rows":[{"rowId":5,"kind":"audio"},{"rowId":9,"kind":"audio"}],
        "rowStates":[{"row":1,"rowId":9,"volumeAutomation":[{"x":0,"volume":0.5},{"x":1000,"volume":0.25}]}],
        "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5}]})"));
    ASSERT_TRUE(load());

    // The calls name the row by its index, not by its id. Row 0 has no saved curve and is sent all
    // the same, so that a curve the engine may still hold for it does not go on playing.
    std::vector<EncodableValue> curveRows;
    for (const auto& call : engine.callsOf("setTrackAutomationPoints"))
        curveRows.push_back(call.arguments.as<embedding::EncodableMap>().at(EncodableValue("row")));
    EXPECT_EQ(curveRows, (std::vector<EncodableValue> { 0, 1 })) << "every row's curve is sent once";

    // Row effect views built before the chains were restored read them again, a frame after the load.
    std::vector<std::int64_t> refreshedRows;
    async::CancellationSource panel;
    // The listener is registered after the load has returned and still has to hear of both rows,
    // because the refresh waits for the next frame.
    state->objects().fxPanelRegistrations->rowFxRefresh.set([&](std::int64_t row) { refreshedRows.push_back(row); },
                                                            panel.token());
    auto& waveforms = Access::waveforms(*state);
    EXPECT_TRUE(waveforms.failures().empty() && waveforms.cache().empty()) << "nothing before the first frame";
    EXPECT_TRUE(refreshedRows.empty());
    frames.renderFrame();
    // The audio file cannot be decoded, so a recorded failure is as good as a cached waveform:
    // either one proves that the extraction was started.
    EXPECT_TRUE(runUntil([&] { return ! waveforms.failures().empty() || ! waveforms.cache().empty(); }))
        << "the admitted clip's waveform was never extracted";
    EXPECT_EQ(refreshedRows, (std::vector<std::int64_t> { 0, 1 }));
}

// Each failing load leaves the editor as it was before it, keeps every
// saved entry for the next save, and writes nothing into the folder.
TEST_F(ProjectLoadTest, FailingLoadsRollBackAndLeaveEveryFileAsItWas)
{
    // The last two flags separate failures found while reading the document, which never touch the
    // engine, from those inside the bracket, which have to be rolled back.
    struct Case
    {
        const char* name;
        std::function<void(Engine&)> inject;
        Json document;
        std::string failure;        // the debug line after "Project load failed: "
        bool bracketOpened;
        bool rolledBack;
    };
    const Json rowsAndClips = Json::parse(R"({"rows":[{"rowId":5,"kind":"audio","name":"Five"},{"rowId":9,"kind":"audio"}],
        "rowStates":[{"row":0,"rowId":5,"gain":1.5}],
        "tracks":[{"clipId":"a","fileName":"a.wav","rowId":5},{"clipId":"b","fileName":"gone.wav","rowId":9}]})");
    // In the identity case the engine answers the wish for row 5 with row 77, and the load must
    // not go on with another id than the one saved. In the clip case index 3 needs four rows while
    // the engine holds two. The last two documents are refused before a bracket is opened, so
    // nothing is injected.
    const Case cases[] = {
        { "the bracket's end refuses", [](Engine& e) { e.bracketEndAnswers = { JuceMutationResult::internalFailure }; },
          rowsAndClips, "native_project_load_publication_failed:internalFailure", true, true },
        { "a row identity is refused inside the bracket", [](Engine& e) { e.grantedInsteadOfPreferred = 77; },
          rowsAndClips, "project_row_identity_restore_failed", true, true },
        { "a row for a clip cannot be made", [](Engine& e) { e.refuseNewRows = 2; },
          Json::parse(R"({"tracks":[{"fileName":"a.wav","rowIndex":3}]})"), "project_row_restore_failed", true, true },
        // The engine call absorbs the error reply and answers no rows: the
        // load must not open an editor without them, to be saved over the file.
        { "the engine's rows cannot be read back", [](Engine& e) { e.failRowReads = 1; },
          rowsAndClips, "project_row_restore_failed", true, true },
        { "a text entry in the clip list", [](Engine&) {}, Json::parse(R"({"tracks":["text"]})"), "", false, false },
        { "a clip list that is no list, without rows", [](Engine&) {}, Json::parse(R"({"tracks":{"a":1}})"), "", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        engine = Engine {};
        engine.install(engineChannel());
        state = makeState();
        startWithEngineRows({ 1, 2 });
        // These values differ from the defaults and from those in the documents. After the
        // rollback they show that the old state was put back, and not merely reset or left as the
        // refused project had it.
        state->project().rowStates[0].gain = 0.75;
        state->project().masterGain = 1.25;
        state->project().trackGroups = { TrackGroup::fromJson(Json::parse(R"({"id":"g","rowIds":[1,2]})")) };
        writeAudio("a.wav");
        writeProject(c.document);
        // Taken after the project and the audio are written and before the load, so the load is
        // the only thing that can make a difference.
        const auto before = folderHashes();

        // The engine is made to fail only now. Done earlier, the rows read in startWithEngineRows
        // would meet the prepared failure instead of the load.
        c.inject(engine);
        std::vector<FrameworkErrorDetails> reported;
        // The handler is set for the whole process and writes into a local list, so the one before
        // it is put back right after the load, while that list still exists.
        const auto previous = setFrameworkErrorHandler([&reported](const FrameworkErrorDetails& details) { reported.push_back(details); });
        asyncErrors.clear();
        EXPECT_FALSE(load());
        setFrameworkErrorHandler(previous);
        ASSERT_EQ(reported.size(), 1u) << "the failure goes to the error reporter once";
        EXPECT_EQ(reported[0].library, "audio editor project loading");
        EXPECT_EQ(reported[0].context, "while restoring an audio project");
        ASSERT_EQ(asyncErrors.size(), 1u) << "and to crash reporting";
        // Both reports carry the same exception, so they can be recognised as one failure.
        EXPECT_EQ(asyncErrors[0].error, reported[0].exception);

        EXPECT_EQ(folderHashes(), before);
        EXPECT_EQ(engine.openBrackets, 0) << "every bracket opened is closed";
        EXPECT_EQ(engine.callsOf("endProjectClipLoadDetailed").size(), engine.callsOf("beginProjectClipLoad").size())
            << "and closed once";
        const auto line = summaryLine();
        if (c.bracketOpened)
        {
            EXPECT_TRUE(printed("Project load failed: " + c.failure)) << debug.text();
            EXPECT_NE(line.find("success=false"), std::string::npos) << line;
            EXPECT_NE(line.find("nativeTransactions=1 nativeDetailedFinalizations=1"), std::string::npos) << line;
        }
        else
        {
            // The exact message is not fixed for a document that cannot be read, only that a
            // failure is printed. The engine was never asked for anything, so the summary shows no
            // transaction, and its nativeResult stays at success although the load failed.
            EXPECT_NE(debug.text().find("Project load failed: "), std::string::npos);
            EXPECT_EQ(engine.callsOf("beginProjectClipLoad").size(), 0u);
            EXPECT_NE(line.find("nativeTransactions=0 nativeDetailedFinalizations=0 nativeResult=success"),
                      std::string::npos) << line;
        }
        EXPECT_EQ(state->projectLoad().projectPublicationFailed(), c.rolledBack);
        if (! c.rolledBack)
            continue;
        // One bracket for the load and one for the rollback. The summary checked above still says
        // nativeTransactions=1, as it does not count the rollback's.
        EXPECT_EQ(engine.callsOf("beginProjectClipLoad").size(), 2u) << "the rollback is a bracket of its own";
        EXPECT_EQ(engine.rowIds(), (std::vector<std::int64_t> { 1, 2 }));
        EXPECT_EQ(editorRowIds(), (std::vector<std::int64_t> { 1, 2 }));
        EXPECT_DOUBLE_EQ(state->project().rowStates[0].gain, 0.75);
        EXPECT_DOUBLE_EQ(state->project().masterGain, 1.25);
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        EXPECT_EQ(state->project().trackGroups[0].id, "g");
        EXPECT_TRUE(state->project().clips.empty());
        EXPECT_TRUE(engine.clipLengths.empty()) << "no admitted clip stays in the engine";
        // Every saved entry is now a kept one, including clip a, which was already in the engine
        // when the load failed. Nothing stands in the clip list, so an entry missing here would be
        // lost with the next save.
        EXPECT_EQ(state->project().preservedTracks.size(), c.document["tracks"].size());
        const auto saved = testing::projectDocumentOf(*state)["tracks"];
        EXPECT_EQ(saved, c.document["tracks"]);
    }
}

// Rows saved without an id (older files) all read as -1: each still gets the
// chain saved for its own row, not one chain for all.
TEST_F(ProjectLoadTest, RowsSavedWithoutIdsKeepTheirOwnChains)
{
    testing::FakeEffectChainEngine chains;
    testing::FakeEffectChainEngine::HeldCalls hanging;
    engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
        return chains.handle(call, result, hanging);
    };
    // Three chains that differ, the middle one empty, so that a chain given to the wrong row
    // shows. If the chains were looked up by the common id of -1, all three rows would get the
    // same one.
    writeProject(Json::parse(R"({"rows":[{"kind":"audio","name":"A"},{"kind":"audio","name":"B"},{"kind":"audio","name":"C"}],
        "rowEffects":[{"row":0,"effects":[{"effectId":"Reverb","bypassed":false,"params":{}}]},
                      {"row":1,"effects":[]},
                      {"row":2,"effects":[{"effectId":"Delay","bypassed":false,"params":{}}]}]})"));
    ASSERT_TRUE(load());
    ASSERT_EQ(state->project().rows.size(), 3u);
    EXPECT_EQ(chains.namesOf(chains.rows[0]), (std::vector<std::string> { "Reverb" }));
    EXPECT_EQ(chains.namesOf(chains.rows[1]), std::vector<std::string> {});
    EXPECT_EQ(chains.namesOf(chains.rows[2]), (std::vector<std::string> { "Delay" }));
    const auto saved = testing::projectDocumentOf(*state)["rowEffects"];
    ASSERT_TRUE(saved.is_array());
    std::vector<std::string> savedFirstEffects;
    for (const auto& entry : saved)
        savedFirstEffects.push_back(entry["effects"].empty() ? "" : entry["effects"][0]["effectId"].get<std::string>());
    // An empty chain is shown as an empty string and keeps its place in the list, so the rows
    // after it cannot move up without being noticed.
    EXPECT_EQ(savedFirstEffects, (std::vector<std::string> { "Reverb", "", "Delay" })) << "and the next save writes them back";
}

// An effect that does not come back marks the project as one this device
// cannot fully host, whatever kind of effect it is.
TEST_F(ProjectLoadTest, AnEffectThatDoesNotComeBackMarksTheSourceAsNeedingUnhostedPlugins)
{
    testing::FakeEffectChainEngine chains;
    // The engine refuses one of the two effects. The project still loads, with a snapshot of the
    // refused effect kept aside.
    chains.refusedInserts = { "Delay" };
    testing::FakeEffectChainEngine::HeldCalls hanging;
    engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
        return chains.handle(call, result, hanging);
    };
    writeProject(Json::parse(R"({"rows":[{"kind":"audio","name":"A","rowId":1}],
        "rowEffects":[{"row":0,"rowId":1,"effects":[{"effectId":"Reverb","bypassed":false,"params":{}},
                                                    {"effectId":"Delay","bypassed":false,"params":{}}]}]})"));
    ASSERT_TRUE(load());
    EXPECT_FALSE(state->objects().unavailableEffectSnapshots.empty());
    // The list of missing plug-ins stays empty, because the refused effect is not one of them. The
    // mark below must therefore come from the kept effect itself and not from this list.
    EXPECT_TRUE(state->fields().startup.unavailablePluginIds.empty());
    EXPECT_TRUE(state->fields().provenance.sourceRequiresUnhostedPlugins);
}

// A refused publication leaves the refused project's chains in the engine
// until the rollback puts the chains saved before the load back.
TEST_F(ProjectLoadTest, ARefusedPublicationPutsTheChainsSavedBeforeTheLoadBackInTheEngine)
{
    testing::FakeEffectChainEngine chains;
    testing::FakeEffectChainEngine::HeldCalls hanging;
    engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
        return chains.handle(call, result, hanging);
    };
    startWithEngineRows({ 1, 2 });
    // The engine's chains and the editor's record of them are set up to agree, as they would
    // before a load. The double counts its rows from 0, while rowEffects is keyed by row id, so
    // rows[0] and rowEffects[1] are the same row.
    chains.rows[0] = { { "Reverb", "Reverb", "r1" } };
    chains.master = { { "Limiter", "Limiter", "m1" } };
    state->project().rowEffects[1] = { EffectSnapshot::make("Reverb", false, Json::object()) };
    // Row 2 is recorded with an empty chain. The rollback has to take the refused project's Chorus
    // out of it, and not pass over a row that has nothing to put back.
    state->project().rowEffects[2] = {};
    state->project().masterEffects = { EffectSnapshot::make("Limiter", false, Json::object()) };

    engine.bracketEndAnswers = { JuceMutationResult::internalFailure };
    // The document uses the same row ids as the editor, so the rows themselves need no change and
    // the chains are what the rollback has to restore.
    writeProject(Json::parse(R"({"rows":[{"rowId":1,"kind":"audio"},{"rowId":2,"kind":"audio"}],
        "rowEffects":[{"row":0,"rowId":1,"effects":[{"effectId":"Delay","bypassed":false,"params":{}}]},
                      {"row":1,"rowId":2,"effects":[{"effectId":"Chorus","bypassed":false,"params":{}}]}],
        "master":{"effects":{"effects":[{"effectId":"Compressor","bypassed":false,"params":{}}]}}})"));
    const auto previous = setFrameworkErrorHandler([](const FrameworkErrorDetails&) {});
    EXPECT_FALSE(load());
    setFrameworkErrorHandler(previous);

    ASSERT_TRUE(state->projectLoad().projectPublicationFailed());
    EXPECT_EQ(chains.namesOf(chains.rows[0]), (std::vector<std::string> { "Reverb" }));
    EXPECT_EQ(chains.namesOf(chains.rows[1]), std::vector<std::string> {});
    EXPECT_EQ(chains.namesOf(chains.master), (std::vector<std::string> { "Limiter" }));
    ASSERT_EQ(state->project().rowEffects.at(1).size(), 1u);
    EXPECT_EQ(state->project().rowEffects.at(1)[0].effectId, "Reverb");
    ASSERT_EQ(state->project().masterEffects.size(), 1u);
    EXPECT_EQ(state->project().masterEffects[0].effectId, "Limiter");

    // And each row's saved curves are sent again inside the rollback's bracket.
    std::size_t rollbackStart = 0;
    // Goes through all calls and keeps the last begin, which is the rollback's. Curves sent by the
    // load itself come before it and are not counted, so the two found below are one for each
    // restored row.
    for (std::size_t i = 0; i < engine.calls.size(); ++i)
        if (engine.calls[i].method == "beginProjectClipLoad")
            rollbackStart = i;
    std::size_t curves = 0;
    for (std::size_t i = rollbackStart; i < engine.calls.size(); ++i)
        curves += engine.calls[i].method == "setTrackAutomationPoints" ? 1 : 0;
    EXPECT_EQ(curves, 2u);
}


// What this build cannot play is kept as saved: an effect of a kind it does
// not have, a plug-in that is not installed (with its state) and a clip of an
// instrument it does not know, with or without its rendered audio, all come
// back unchanged from the next save.
class UnplayableProjectLoadTest : public ProjectLoadTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(UnplayableProjectLoadTest, WhatThisBuildCannotPlaySurvivesAnOpenAndASave)
{
    const Json unknownKind = Json::parse(R"({"effectId":"Quantum Reverb","pluginOrigin":"tramelo","bypassed":false,"params":{"mix":0.3},"stateBase64":"QUJD"})");
    const Json missingPlugin = Json::parse(R"({"effectId":"vst3:Missing","pluginOrigin":"third_party","bypassed":true,"params":{},"stateBase64":"WFla"})");
    const Json unknownInstrumentClip = Json::parse(R"({"clipId":"m1","fileName":"m.wav","rowId":2,"rowIndex":1,"clipType":"midi",
        "instrumentId":"future.synth","midiNotes":[{"note":60,"velocity":100,"startMs":0,"durationMs":100}]})");
    // A place in the saved document and what it must hold.
    const std::pair<const char*, Json> kept[] = {
        { "/rowEffects/0/effects", Json::array({ unknownKind, missingPlugin }) },
        { "/master/effects/effects", Json::array({ unknownKind }) },
        { "/trackGroups/0/effects", Json::array({ unknownKind }) },
        { "/tracks", Json::array({ unknownInstrumentClip }) },
    };

    testing::FakeEffectChainEngine chains;
    chains.refusedInserts = { "Quantum Reverb" };
    testing::FakeEffectChainEngine::HeldCalls hanging;
    engine.otherCalls = [&](const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult>& result) {
        return chains.handle(call, result, hanging);
    };
    // The parameter decides whether the clip's rendered audio is there. With the file or without
    // it, the saved entry has to come back the same.
    if (GetParam())
        writeAudio("m.wav");
    // Rows 1 and 3 belong to group g, and the rows, their states and the group added below all say
    // so. The group's own effect chain can thus be checked on a group that is whole.
    Json document = Json::parse(R"({"rows":[{"rowId":1,"kind":"audio","groupId":"g"},
        {"rowId":2,"kind":"instrument","instrumentId":"future.synth"},{"rowId":3,"kind":"audio","groupId":"g"}],
        "rowStates":[{"row":0,"rowId":1,"groupId":"g"},{"row":2,"rowId":3,"groupId":"g"}]})");
    document["trackGroups"] = Json::array({ Json { { "id", "g" }, { "rowIds", { 1, 3 } }, { "effects", { unknownKind } } } });
    document["tracks"] = Json::array({ unknownInstrumentClip });
    document["rowEffects"] = Json::array({ Json { { "row", 0 }, { "rowId", 1 }, { "effects", { unknownKind, missingPlugin } } } });
    document["master"] = Json { { "effects", { { "effects", { unknownKind } } } } };
    writeProject(document);
    ASSERT_TRUE(load());

    const auto saved = testing::projectDocumentOf(*state);
    for (const auto& [pointer, expected] : kept)
    {
        const Json::json_pointer at(pointer);
        // The place is looked for before it is read, because reading a missing place from a
        // constant document is an error in itself. When it is missing, the whole saved document is
        // printed to show what was written instead.
        ASSERT_TRUE(saved.contains(at)) << pointer << "\n" << writeJsonText(saved);
        EXPECT_EQ(saved[at], expected) << pointer;
    }
}

// Runs the test once without the rendered audio file and once with it.
INSTANTIATE_TEST_SUITE_P(RenderedAudio, UnplayableProjectLoadTest, ::testing::Bool());

} // namespace
} // namespace tramelo
