// Deferred hosted instruments of MIDI clips, instantiated near the end of a
// project load: which ones are attempted, how their restore entries end,
// the notice of a failure, and a walk that stops when the editor or the
// clip goes away while an instrument loads, and what dispose forgets.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/hosted_plugin_restore.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using Status = HostedPluginRestoreStatus;

// Second line of the detail of each issue checked below, after the line that names the instrument
// and its id.
constexpr const char* keptSentence = "The MIDI clip and saved plugin state were kept, but the live instrument could not be restored.";

// Runs the deferred restore against a double of the instrument load. The double reads the
// fixture's fields when it is called, so a test may change instrumentLoads, mounted or duringLoad
// after makeState and still steer the next attempt.
class HostedInstrumentRestoreTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        makeState();
    }

    void TearDown() override
    {
        // The editor goes first, while the fake engine of the base fixture is still set up.
        state.reset();
        FakeEngineTest::TearDown();
    }

    // A fresh editor, hosting on, with a scanned catalogue listing one synth.
    void makeState()
    {
        // The old editor is destroyed before the fields its callbacks write to are reset. A test
        // that loops over cases calls this again for each case, so no attempts, flags or hooks
        // carry over from the case before.
        state.reset();
        attempts.clear();
        instrumentLoads = true;
        mounted = true;
        settingsRefreshes = 0;
        duringLoad = nullptr;
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        services.isMounted = [this] { return mounted; };
        // Stands in for the instrument load. It records the clip and the notice, then runs
        // duringLoad, and only then hands back the result, so whatever the hook changes has
        // already happened when the walk continues.
        services.clipEditors.refreshMidiClipEngineNow = [this](EditorClip clip, std::string failureNotice) {
            attempts.push_back({ clip->clipId, std::move(failureNotice) });
            if (duringLoad)
                duringLoad();
            return async::Task<bool>::completed(instrumentLoads);
        };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        state->chrome().chromeFields().projectSettingsPopupSetState = [this] { ++settingsRefreshes; };
        state->fields().startup.isProjectLoading = true;
        state->objects().platformCapabilities.externalPluginHosting = true;
        auto& plugins = state->fields().desktopPlugins;
        plugins.desktopPluginsScanned = true;
        // The listed id is written "VST3:Synth" while most clips below say "vst3:Synth", so an
        // attempt also shows that ids match whatever their case.
        plugins.desktopPlugins = { Json { { "id", "VST3:Synth" }, { "name", "Synth" } } };
    }

    // A MIDI clip whose instrument waits for the load's end, with its pending entry.
    EditorClip addDeferredClip(const std::string& clipId, std::int64_t engineId, const std::string& instrumentId,
                               const std::string& instrumentName)
    {
        AudioTrack track;
        track.clipKind = ClipKind::midi;
        track.clipId = clipId;
        track.engineClipId = engineId;
        track.instrumentId = instrumentId;
        track.instrumentName = instrumentName;
        EditorClip clip(std::move(track));
        state->project().clips.push_back(clip);
        // The deferred set holds engine clip ids, not clip ids, so each clip of a test needs its
        // own engineId.
        state->fields().startup.deferredHostedInstrumentClips.insert(engineId);
        HostedPluginRestoreEntry entry;
        // The key is built from the clip itself, the same way entryOf builds it. For clip "m1"
        // with "vst3:Synth" it is "midiInstrument|clipId:m1|vst3:Synth".
        entry.key = hostedMidiInstrumentRestoreKey(*clip);
        entry.title = "Instrument: " + instrumentName;
        entry.message = "Waiting to restore this plugin from the saved project.";
        entry.clip = engineId;
        entry.pluginId = instrumentId;
        // The status is left at its default, which the tests read back as pending on entries the
        // walk never reached.
        Access::setHostedPluginRestoreEntry(*state, entry);
        return clip;
    }

    // A missing entry is recorded as a test failure, and an empty static entry is returned so that
    // the caller's comparison can go on without a null pointer.
    const HostedPluginRestoreEntry& entryOf(const EditorClip& clip) const
    {
        const auto* entry = state->projectLoad().hostedPluginRestoreEntries().find(hostedMidiInstrumentRestoreKey(*clip));
        EXPECT_NE(entry, nullptr);
        static const HostedPluginRestoreEntry none;
        return entry != nullptr ? *entry : none;
    }

    // Runs the whole walk to its end. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void restore() { ASSERT_TRUE(finish(Access::restoreDeferredHostedInstrumentLoadsDuringProjectLoad(*state)).succeeded()); }

public:
    struct Attempt
    {
        std::string clipId;
        std::string failureNotice;
    };
    // These members are public because the case lambdas reach them through a
    // HostedInstrumentRestoreTest reference, which a derived test class may not do with protected
    // members.
    std::unique_ptr<AudioEditorScreenState2> state;
    std::vector<Attempt> attempts;
    bool instrumentLoads = true;
    bool mounted = true;
    int settingsRefreshes = 0;
    // Runs inside an attempt, after it is recorded and before its result is returned. Empty means
    // nothing happens in between.
    std::function<void()> duringLoad;
};

// The defaults of Case describe the instrument that loads, and each case names only what differs
// from it. An instrument that is never attempted must end just like one that was attempted and
// failed.
TEST_F(HostedInstrumentRestoreTest, EachDeferredInstrumentEndsLoadedOrFailedWithItsNotice)
{
    testing::TemporaryFolder folder;
    const auto libraryPath = (folder.path() / "Named.vst3").string();
    // The temporary stream closes at the end of this statement, so the library exists on disk
    // before the first case. Existing is not enough for an attempt, since the catalogue does not
    // list its path.
    std::ofstream(libraryPath) << "a library only the project names";

    struct Case
    {
        const char* name;
        std::string instrumentId = "vst3:Synth";
        // The spaces around the name are deliberate: the notice and the issue must show "Synth". A
        // name of spaces only is shown as "this instrument".
        std::string instrumentName = " Synth ";
        std::function<void(HostedInstrumentRestoreTest&)> arrange = [](HostedInstrumentRestoreTest&) {};
        bool attempted = true;
        bool loads = true;
        std::string displayName = "Synth";
    };
    const Case cases[] = {
        { .name = "a known id that loads" },
        { .name = "a known id whose instrument fails", .loads = false },
        { .name = "an id found unavailable before",
          .arrange = [](HostedInstrumentRestoreTest& t) { t.state->fields().startup.unavailablePluginIds.insert("vst3:Synth"); },
          .attempted = false },
        { .name = "plug-in hosting off",
          .arrange = [](HostedInstrumentRestoreTest& t) { t.state->objects().platformCapabilities.externalPluginHosting = false; },
          .attempted = false },
        { .name = "the catalogue not scanned yet",
          .arrange = [](HostedInstrumentRestoreTest& t) { t.state->fields().desktopPlugins.desktopPluginsScanned = false; },
          .attempted = false },
        { .name = "an existing library path the catalogue does not list", .instrumentId = libraryPath, .attempted = false },
        { .name = "a blank instrument name", .instrumentName = "  ", .loads = false, .displayName = "this instrument" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeState();
        c.arrange(*this);
        // Set after makeState, which puts it back to true.
        instrumentLoads = c.loads;
        const auto clip = addDeferredClip("m1", 7, c.instrumentId, c.instrumentName);

        restore();

        // Has to be fatal, as attempts[0] is read next.
        ASSERT_EQ(attempts.size(), c.attempted ? 1u : 0u);
        if (c.attempted)
        {
            EXPECT_EQ(attempts[0].failureNotice, "Could not load " + c.displayName + " for live MIDI playback.");
        }
        // With hosting off, for example, loads is still true but attempted is false, so the entry
        // must be failed.
        const bool restored = c.attempted && c.loads;
        EXPECT_EQ(entryOf(clip).status, restored ? Status::loaded : Status::failed);
        EXPECT_EQ(entryOf(clip).message, restored ? "Restored successfully."
                                                  : "The instrument plugin could not be instantiated on this computer.");
        const auto& issues = state->projectLoadIssues();
        if (restored)
        {
            EXPECT_TRUE(issues.empty());
            continue;
        }
        ASSERT_EQ(issues.size(), 1u);
        // For the failing known id the detail is "Synth (vst3:Synth)", a line break and the kept
        // sentence. The id appears as the clip stores it, not as the catalogue writes it.
        EXPECT_EQ(issues[0], (ProjectLoadIssue { ProjectLoadIssueType::missingPlugin, "Instrument Plugin Missing",
                                                 c.displayName + " (" + c.instrumentId + ")\n" + keptSentence }));
        EXPECT_EQ(settingsRefreshes, 1);
        EXPECT_EQ(state->project().clips.size(), 1u) << "the clip stays in the project";
        EXPECT_TRUE(state->fields().startup.deferredHostedInstrumentClips.empty());
    }
}

TEST_F(HostedInstrumentRestoreTest, OnlyDeferredMidiClipsWithAHostedInstrumentAreAttemptedInClipOrder)
{
    AudioTrack audio;
    audio.clipId = "audio";
    audio.engineClipId = 1;
    // This clip is in the deferred set but is not a MIDI clip, so being deferred alone must not
    // lead to an attempt.
    state->project().clips.push_back(EditorClip(audio));
    state->fields().startup.deferredHostedInstrumentClips.insert(1);
    const auto builtIn = addDeferredClip("keys", 2, "tramelo.warm_keys", "Warm Keys");
    // Engine id 4 is added before engine id 3, so the expected order "second", "first" can only
    // come from the clip list and not from sorted ids.
    addDeferredClip("second", 4, "vst3:Synth", "Synth");
    addDeferredClip("first", 3, "VST3:SYNTH", "Synth");
    // A MIDI clip with a known hosted instrument that was never put in the deferred set, so the
    // walk must pass it by.
    AudioTrack notDeferred;
    notDeferred.clipKind = ClipKind::midi;
    notDeferred.clipId = "later";
    notDeferred.engineClipId = 5;
    notDeferred.instrumentId = "vst3:Synth";
    state->project().clips.push_back(EditorClip(notDeferred));

    restore();

    std::vector<std::string> attempted;
    for (const auto& attempt : attempts)
        attempted.push_back(attempt.clipId);
    EXPECT_EQ(attempted, (std::vector<std::string> { "second", "first" }));
    EXPECT_EQ(entryOf(builtIn).status, Status::pending) << "a built-in instrument is not the restore's";
    EXPECT_TRUE(state->projectLoadIssues().empty());

    // Cleared so that the second walk is judged alone: with the set used up it has nothing to
    // attempt.
    attempts.clear();
    restore();
    EXPECT_TRUE(attempts.empty()) << "the deferred set was used up";
}

TEST_F(HostedInstrumentRestoreTest, TheWalkStopsWhenTheEditorOrTheClipGoesAwayWhileAnInstrumentLoads)
{
    struct Case
    {
        const char* name;
        std::function<void(HostedInstrumentRestoreTest&)> duringLoad;
    };
    const Case cases[] = {
        { "the editor is closed", [](HostedInstrumentRestoreTest& t) { t.mounted = false; } },
        { "the clip is removed", [](HostedInstrumentRestoreTest& t) { t.state->project().clips.erase(t.state->project().clips.begin()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeState();
        const auto first = addDeferredClip("a", 1, "vst3:Synth", "Synth");
        const auto second = addDeferredClip("b", 2, "vst3:Synth", "Synth");
        // The hook refers to the case of this pass. The next makeState drops it before another
        // case begins.
        duringLoad = [this, &c] { c.duringLoad(*this); };
        // A failing load makes the stop visible: a walk that went on would mark the first entry
        // failed and add an issue, and both are checked below.
        instrumentLoads = false;

        restore();

        EXPECT_EQ(attempts.size(), 1u);
        // The entry was set to loading before the attempt and must stay so, because after the stop
        // nobody may write its outcome.
        EXPECT_EQ(entryOf(first).status, Status::loading);
        EXPECT_EQ(entryOf(first).message, "Restoring instrument from saved project state.");
        EXPECT_EQ(entryOf(second).status, Status::pending);
        EXPECT_TRUE(state->projectLoadIssues().empty());
    }
}

TEST_F(HostedInstrumentRestoreTest, DisposeForgetsTheRestoresAndTheMidiRefreshState)
{
    struct Case
    {
        const char* name;
        bool whileAnInstrumentLoads;
    };
    const Case cases[] = { { "before the walk", false }, { "while an instrument loads", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeState();
        addDeferredClip("a", 1, "vst3:Synth", "Synth");
        addDeferredClip("b", 2, "vst3:Synth", "Synth");
        state->fields().liveMidi.midiClipEngineRefreshGeneration[1] = 3;
        state->fields().cloud.editorEngineReleased = true;
        if (c.whileAnInstrumentLoads)
        {
            // Dispose runs in the middle of the walk, so the walk continues on an editor whose
            // entries and deferred set are already cleared. It must neither write its entry back
            // nor go on to clip "b".
            duringLoad = [this] { state->dispose(); };
            restore();
            EXPECT_EQ(attempts.size(), 1u);
        }
        else
        {
            state->dispose();
        }

        EXPECT_TRUE(state->projectLoad().hostedPluginRestoreEntries().all().empty());
        EXPECT_EQ(state->projectLoad().activePluginRestoreNoticeCount(), 0);
        EXPECT_TRUE(state->fields().startup.deferredHostedInstrumentClips.empty());
        EXPECT_TRUE(state->fields().liveMidi.midiClipEngineRefreshGeneration.empty());
        restore();
        // One bound serves both cases: no attempt when dispose came before the walk, and the
        // single earlier one when it came during a load.
        EXPECT_LE(attempts.size(), 1u) << "a disposed editor restores nothing more";
        EXPECT_TRUE(state->projectLoad().hostedPluginRestoreEntries().all().empty());
    }
}

TEST(HostedPluginRestoreRules, KnownIdsComeOnlyFromTheScannedCatalogue)
{
    // Only the first item can match, once its spaces and case are ignored. The others hold a
    // number as id, no object at all, and no id, and must be passed over without an error.
    const std::vector<Json> catalogue = { Json { { "id", " Maker:Reverb " } }, Json { { "id", 12 } }, Json("text"),
                                          Json { { "name", "no id" } } };
    EXPECT_TRUE(isKnownDesktopPluginId("maker:reverb", catalogue));
    EXPECT_TRUE(isKnownDesktopPluginId("  MAKER:REVERB", catalogue));
    EXPECT_FALSE(isKnownDesktopPluginId("maker:delay", catalogue));
    EXPECT_FALSE(isKnownDesktopPluginId("12", catalogue)) << "an id that is not text matches nothing";
    EXPECT_FALSE(isKnownDesktopPluginId("", catalogue));
    EXPECT_FALSE(isKnownDesktopPluginId("/usr/lib/vst3/Reverb.vst3", catalogue));
}

// Without an origin the form of the id decides: a format prefix, a library suffix or a plug-in
// folder. An origin of "tramelo" overrules the form, so "vst3:Maker Synth" is then not third
// party.
TEST(HostedPluginRestoreRules, ThirdPartyIdsByOriginAndByForm)
{
    struct Case
    {
        const char* id;
        std::optional<std::string_view> origin;
        bool thirdParty;
    };
    const Case cases[] = {
        { "tramelo.warm_keys", std::nullopt, false },
        { "vst3:Maker Synth", std::nullopt, true },
        { " AU:Synth", std::nullopt, true },
        { "AudioUnit.Synth", std::nullopt, true },
        { "/opt/Synth.VST3", std::nullopt, true },
        { "/Library/Audio/Plug-Ins/Components/Synth", std::nullopt, true },
        { "C:\\Plugins\\Synth.dll", std::nullopt, true },
        { "tramelo.warm_keys", " Third_Party ", true },
        { "vst3:Maker Synth", "tramelo", false },
        { "vst3:Maker Synth", "other", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isThirdPartyPluginId(c.id, c.origin), c.thirdParty) << c.id;
}

TEST(HostedPluginRestoreRules, TheRestoreKeyUsesTheClipIdElseTheEngineId)
{
    AudioTrack clip;
    clip.clipId = " c1 ";
    clip.engineClipId = 9;
    clip.instrumentId = " vst3:Synth ";
    EXPECT_EQ(hostedMidiInstrumentRestoreKey(clip), "midiInstrument|clipId:c1|vst3:Synth");
    // A clip id of spaces counts as none, so the key falls back to the engine id, under a
    // different prefix that keeps the two kinds of key apart.
    clip.clipId = "  ";
    EXPECT_EQ(hostedMidiInstrumentRestoreKey(clip), "midiInstrument|engine:9|vst3:Synth");
}

} // namespace
} // namespace tramelo
