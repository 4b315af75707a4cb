// A project folder with generated WAVs loaded into the real engine plug-in on
// the virtual device: the engine ends up with the saved rows in order and
// one clip per admitted entry, each sounding at its saved start; edited and
// autosaved, it opens in a new editor and engine session as it was left.
#include "app/helpers/audio_project_persistence.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <ostream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;
using Access = AudioEditorScreenState2TestAccess;

// Joins the real JSON persistence to the real engine: tests write WAVs and a project.json into a
// temporary "song" folder, load it, and judge the result by the engine's rows, durations and
// exported samples rather than by the editor's state alone.
class ProjectLoadOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so that whatever starts there already finds the cache folder
        // inside the temporary folder.
        environment.set("XDG_CACHE_HOME", (folder.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        state->project().projectFolder = folder.path() / "song";
        // Creates "song" and "song/audio" in one go. The tests write project.json into the first
        // and writeTone writes into the second, and neither creates its folder.
        fs::create_directories(folder.path() / "song" / "audio");
    }

    // Writes the same sine to both channels. Its peak is 0.5, so its RMS is about 0.354, well
    // above the 0.1 that the tests take as sounding and the 0.01 they take as silent.
    void writeTone(const std::string& name, double seconds, float frequency)
    {
        const auto file = folder.path() / "song" / "audio" / name;
        // Half a second gives 22050 frames. Fractions of a frame are cut off.
        const int frames = static_cast<int>(seconds * 44'100.0);
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, frames, 44'100.0,
                                                          [frequency](int, int frame) {
                                                              return 0.5f * std::sin(6.2831853f * frequency * static_cast<float>(frame) / 44'100.0f);
                                                          }));
    }

    // Pumps until no waveform overview work is pending. A timeout is recorded as a failure but
    // does not stop the caller, so teardown still runs to its end.
    void waitForWaveforms()
    {
        EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
    }

    void TearDown() override
    {
        // The editor can be missing here: reopenInANewEngineSession drops it first and returns
        // early if the engine fails to shut down or start.
        if (state != nullptr)
            waitForWaveforms();
        EditorOnTheEngineTest::TearDown();
    }

    // Asks the engine itself, so a row that exists only in the editor's own list does not show up
    // here.
    std::vector<embedding::EncodableMap> engineRows() { return finish(TrameloEngine::getRows()).value(); }

    // The engine's offline export of the whole project, as 32-bit float samples.
    juce::AudioBuffer<float> exportedMix(const std::string& name, double* rate = nullptr)
    {
        ExportMixRequest request;
        request.outPath = (folder.path() / name).string();
        request.sampleRate = 44100;
        // Float samples keep the later sample comparisons free of the rounding a 16-bit file would
        // add.
        request.wavBitDepth = 32;
        EXPECT_EQ(finish(TrameloEngine::exportMix(request)).value(), request.outPath);
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(request.outPath)));
        // An unreadable file gives an empty buffer and leaves the caller's rate untouched. Callers
        // therefore check the number of samples or channels before they use either.
        if (reader == nullptr)
        {
            ADD_FAILURE() << "no mix at " << request.outPath;
            return {};
        }
        juce::AudioBuffer<float> mix(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&mix, 0, mix.getNumSamples(), 0, true, true);
        if (rate != nullptr)
            *rate = reader->sampleRate;
        return mix;
    }

    // A new editor on the folder in a new engine session, as after leaving and opening it again.
    void reopenInANewEngineSession(const std::function<void(AudioEditorScreenState2&)>& startSession)
    {
        // The old editor's overview work has to finish while that editor still exists.
        waitForWaveforms();
        // The editor is destroyed before its engine session is shut down, and the new one is made
        // only after the engine has started again.
        state.reset();
        // A failed ASSERT here or in startSession ends only that function. Callers that go on to
        // use the editor check HasFatalFailure first.
        ASSERT_TRUE(finish(TrameloEngine::shutdown()).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::initialise()).value());
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        state->bindProjectPersistence(std::make_shared<JsonAudioProjectPersistence>());
        state->project().projectFolder = folder.path() / "song";
        // Runs last, on an editor already bound to its persistence and folder, and does the load
        // itself, so that each test can set hooks or register undo kinds beforehand.
        startSession(*state);
    }

    // Root mean square of the rendered mix between two times, over both channels.
    static double levelBetween(const juce::AudioBuffer<float>& mix, double rate, double fromSec, double toSec)
    {
        const int from = static_cast<int>(fromSec * rate);
        // The end is cut to the length of the mix. A span wholly past the end therefore counts no
        // samples and gives 0.0, which looks like silence, so a test that needs real silence must
        // also check the length.
        const int to = std::min(mix.getNumSamples(), static_cast<int>(toSec * rate));
        double sum = 0.0;
        int count = 0;
        for (int channel = 0; channel < mix.getNumChannels(); ++channel)
            for (int i = from; i < to; ++i, ++count)
                sum += static_cast<double>(mix.getSample(channel, i)) * mix.getSample(channel, i);
        return count > 0 ? std::sqrt(sum / count) : 0.0;
    }

    // Declared before the environment and so destroyed after it: the variable is restored before
    // the folder it points into is removed.
    testing::TemporaryFolder folder;
    // Holds the changed cache variable for as long as the fixture lives.
    testing::ScopedEnvironment environment;
};

TEST_F(ProjectLoadOnTheEngineTest, SavedRowsAndClipsReachTheEngineAndSoundAtTheirStarts)
{
    // Engine rows 1 and 2, as the session start reads them back.
    while (engineRows().size() < 2)
        ASSERT_GE(finish(TrameloEngine::addRow("Engine", 0)).value(), 0);
    // Gives the editor the engine's present rows before the load, which then has to replace them
    // with the saved ones.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());

    writeTone("low.wav", 0.5, 220.0f);
    writeTone("high.wav", 0.25, 880.0f);
    // The row ids have gaps and the middle row has no playable clip, since gone.wav is never
    // written. Ids, order and the empty row can then all be told apart from rows numbered afresh.
    const auto document = Json::parse(R"({
        "version": 6, "name": "Two tones",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "Empty", "iconId": 0, "kind": "audio"},
                 {"rowId": 12, "name": "High", "iconId": 4, "kind": "audio"}],
        "tracks": [{"clipId": "low", "fileName": "low.wav", "rowId": 5, "offset": 0.5},
                   {"clipId": "high", "fileName": "high.wav", "rowId": 12, "offset": 1.5},
                   {"clipId": "gone", "fileName": "gone.wav", "rowId": 9, "offset": 0.0}]})");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the load reads it.
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);

    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());

    // Exactly three rows: those the engine held before the load must be gone, not merely followed
    // by the saved ones.
    const auto rows = engineRows();
    ASSERT_EQ(rows.size(), 3u);
    const std::tuple<std::int64_t, const char*, std::int64_t> wanted[] = { { 5, "Low", 2 }, { 9, "Empty", 0 }, { 12, "High", 4 } };
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ(reply::integerOr(reply::entry(rows[i], "rowId"), -1), std::get<0>(wanted[i]));
        EXPECT_EQ(reply::textForm(reply::entry(rows[i], "name")), std::get<1>(wanted[i]));
        EXPECT_EQ(reply::integerOr(reply::entry(rows[i], "iconId"), -1), std::get<2>(wanted[i]));
    }

    const auto& clips = state->project().clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(clips[0]->engineClipId)).value(), 0.5);
    EXPECT_DOUBLE_EQ(finish(TrameloEngine::getTrackDuration(clips[1]->engineClipId)).value(), 0.25);
    // The clip without its file is not dropped. It is kept aside with the reason, while its row 9
    // still reaches the engine.
    ASSERT_EQ(state->project().preservedTracks.size(), 1u);
    EXPECT_EQ(state->project().preservedTracks.begin()->second.reason, JuceMutationResult::missingMedia);

    double rate = 0.0;
    const auto mix = exportedMix("mix.wav", &rate);
    ASSERT_GT(mix.getNumSamples(), 0);

    // The clips sound from 0.5 to 1.0 s and from 1.5 to 1.75 s. Each window stays 20 ms clear of
    // those edges, so a soft start or end does not upset the limits.
    EXPECT_LT(levelBetween(mix, rate, 0.0, 0.48), 0.01) << "silence before the first clip";
    EXPECT_GT(levelBetween(mix, rate, 0.52, 0.98), 0.1) << "the low tone from 0.5 s";
    EXPECT_LT(levelBetween(mix, rate, 1.02, 1.48), 0.01) << "silence between the clips";
    EXPECT_GT(levelBetween(mix, rate, 1.52, 1.73), 0.1) << "the high tone from 1.5 s";
}

// The engine is loaded with the trimmed span only; a clip's source length is
// the file's, or the trim could never reach past the span again and the next
// trim gesture would cut the clip short.
TEST_F(ProjectLoadOnTheEngineTest, TrimmedClipsKeepTheirFilesLengthOnLoadAndAfterUndo)
{
    writeTone("low.wav", 0.5, 220.0f);
    // Both clips use the same file of 500 ms. "both" plays from 100 to 300 ms, which is 0.2 s;
    // "start" has no saved end, so it runs to the file's end and plays 0.4 s.
    const auto document = Json::parse(R"({
        "version": 6, "name": "Trims",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"}],
        "tracks": [{"clipId": "both", "fileName": "low.wav", "rowId": 5, "offset": 0.0, "trimStartMs": 100, "trimEndMs": 300},
                   {"clipId": "start", "fileName": "low.wav", "rowId": 5, "offset": 1.0, "trimStartMs": 100}]})");
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());

    // A reference to the project's own list, so the checks after the undo see the clips as they
    // are then.
    const auto& clips = state->project().clips;
    ASSERT_EQ(clips.size(), 2u);
    struct Expected
    {
        const char* clipId;
        std::int64_t trimEndMs;
        double engineSeconds;
    };
    const Expected wanted[] = { { "both", 300, 0.2 }, { "start", 500, 0.4 } };
    for (const auto& w : wanted)
    {
        SCOPED_TRACE(w.clipId);
        // Looked up by id, so the test does not depend on the order in which the load adds the
        // clips.
        const auto found = std::find_if(clips.begin(), clips.end(), [&w](const EditorClip& c) { return c->clipId == w.clipId; });
        ASSERT_NE(found, clips.end());
        // The source length is 500 ms for both clips, although the engine holds only 200 or 400 ms
        // of them.
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>((*found)->sourceLength).count(), 500);
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>((*found)->trimEndRequested).count(), w.trimEndMs);
        EXPECT_NEAR(finish(TrameloEngine::getTrackDuration((*found)->engineClipId)).value(), w.engineSeconds, 1e-3);
    }

    // Undo has to bring the deleted clip back, and that path must restore the file's length as the
    // load did. All clips are checked afterwards, whichever place the restored one takes.
    ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 0)).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(clips.size(), 2u);
    for (const auto& clip : clips)
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(clip->sourceLength).count(), 500) << clip->clipId;
}

// A trim that starts at or past the end of its file (a shorter file under
// the saved name) has nothing to play: the clip is kept aside as saved,
// counted in the load's notice and written back, never shown at a negative
// length; the clips the file can hold open as before.
TEST_F(ProjectLoadOnTheEngineTest, ClipsTrimmedPastTheirFilesEndAreKeptAsSaved)
{
    writeTone("low.wav", 0.5, 220.0f);
    // The file lasts 500 ms. Starts at 800 and 600 ms lie past its end, and a start at exactly 500
    // ms leaves nothing either; 499 ms leaves one millisecond and is the only clip to open.
    const auto document = Json::parse(R"({
        "version": 6, "name": "Short file",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"}],
        "tracks": [{"clipId": "past", "fileName": "low.wav", "rowId": 5, "offset": 0.0, "trimStartMs": 800},
                   {"clipId": "pastWithEnd", "fileName": "low.wav", "rowId": 5, "offset": 1.0, "trimStartMs": 600, "trimEndMs": 900},
                   {"clipId": "atEnd", "fileName": "low.wav", "rowId": 5, "offset": 2.0, "trimStartMs": 500},
                   {"clipId": "inside", "fileName": "low.wav", "rowId": 5, "offset": 3.0, "trimStartMs": 499}]})");
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(document);
    // As the session start does: the editor knows the engine's row before the open replaces it.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(state->loadProjectIfAny()).value());

    const auto& project = state->project();
    ASSERT_EQ(project.clips.size(), 1u);
    EXPECT_EQ(project.clips[0]->clipId, "inside");
    EXPECT_NEAR(finish(TrameloEngine::getTrackDuration(project.clips[0]->engineClipId)).value(), 0.001, 1e-3);
    for (const auto* id : { "past", "pastWithEnd", "atEnd" })
    {
        SCOPED_TRACE(id);
        // Has to be fatal, because at() on the next line throws when the id is missing.
        ASSERT_TRUE(project.preservedTracks.contains(id));
        // The file is there, so the reason is invalidInput and not the missingMedia given for an
        // absent file.
        EXPECT_EQ(project.preservedTracks.at(id).reason, JuceMutationResult::invalidInput);
    }
    const auto& issues = state->projectLoadIssues();
    // The three clips share one notice that counts them, instead of one notice each.
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_NE(issues[0].detail.find("kept 3 unavailable clips"), std::string::npos) << issues[0].detail;

    const auto saved = testing::projectDocumentOf(*state);
    // The kept clips return to their saved places 0 to 2, ahead of the opened one, and must equal
    // the stored entries field by field.
    ASSERT_EQ(saved["tracks"].size(), 4u);
    for (const auto position : { 0, 1, 2 })
        EXPECT_EQ(saved["tracks"][position], document["tracks"][position]) << position;
}

// Hostile values a document can hold for where a clip goes, how a row pans
// and which pitches a MIDI clip plays. Whatever they hold, the project opens
// at once, the engine gets no more rows than the document can make, the
// output stays a panned copy of the tone, and what was not admitted is
// written back as it was stored.
TEST_F(ProjectLoadOnTheEngineTest, HostileRowIndexesPansAndPitchesOpenSafely)
{
    writeTone("low.wav", 0.5, 220.0f);
    // Which output channels must carry the first tone. An extreme pan leaves the other channel
    // below the 0.1 limit.
    enum class Heard { both, leftOnly, rightOnly };
    struct Case
    {
        const char* what;
        const char* row;         // the one saved row, or empty for none
        const char* rowState;    // its saved mix state, or empty
        const char* extraClip;   // a second clip, at 1 s
        // Rows the engine may hold after the load, so an absurd index cannot make it create rows
        // without bound.
        std::size_t engineRows;
        std::optional<JuceMutationResult> keptAside;   // none: the second clip is admitted and sounds
        Heard heard;
    };
    // The two rows differ only in "kind". Without it the row stands for a document that stores no
    // row kinds, where the same indexes must be refused too.
    const char* const audioRow = R"({"rowId": 5, "name": "Low", "kind": "audio"})";
    const char* const legacyRow = R"({"rowId": 5, "name": "Low"})";
    // Index 3 beside a single saved row is still admitted and needs rows 0 to 3, hence 4 engine
    // rows. Index -1 is refused alone or with the unknown id 77, but accepted beside row id 5,
    // because the id finds the row. None of the pitches lies within MIDI's 0 to 127, so that clip
    // is kept aside.
    const Case cases[] = {
        { "a row index past the saved rows", audioRow, "", R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 3, "offset": 1.0})",
          4, std::nullopt, Heard::both },
        { "a billion as row index", audioRow, "", R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 1000000000, "offset": 1.0})",
          1, JuceMutationResult::invalidInput, Heard::both },
        { "the largest integer as row index", audioRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 9223372036854775807, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a huge real as row index", audioRow, "", R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 1e300, "offset": 1.0})",
          1, JuceMutationResult::invalidInput, Heard::both },
        { "a negative row index", audioRow, "", R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -1, "offset": 1.0})",
          1, JuceMutationResult::invalidInput, Heard::both },
        { "the lowest integer as row index", audioRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -9223372036854775808, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a huge negative real as row index", audioRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -1e300, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a negative row index with an unknown row id", audioRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -1, "rowId": 77, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a negative row index beside the row's id", audioRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -1, "rowId": 5, "offset": 1.0})", 1, std::nullopt,
          Heard::both },
        { "a negative row index in a document without row kinds", legacyRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": -1, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a billion as row index in a document without row kinds", legacyRow, "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 1000000000, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "a billion as row index in a document without rows", "", "",
          R"({"clipId": "extra", "fileName": "low.wav", "rowIndex": 1000000000, "offset": 1.0})", 1,
          JuceMutationResult::invalidInput, Heard::both },
        { "pan 5", audioRow, R"({"row": 0, "rowId": 5, "pan": 5})", R"({"clipId": "extra", "fileName": "low.wav", "rowId": 5, "offset": 1.0})",
          1, std::nullopt, Heard::rightOnly },
        { "pan -5", audioRow, R"({"row": 0, "rowId": 5, "pan": -5})", R"({"clipId": "extra", "fileName": "low.wav", "rowId": 5, "offset": 1.0})",
          1, std::nullopt, Heard::leftOnly },
        { "pan beyond the largest real", audioRow, R"({"row": 0, "rowId": 5, "pan": 1e999})",
          R"({"clipId": "extra", "fileName": "low.wav", "rowId": 5, "offset": 1.0})", 1, std::nullopt, Heard::rightOnly },
        { "pan below the lowest real", audioRow, R"({"row": 0, "rowId": 5, "pan": -1e999})",
          R"({"clipId": "extra", "fileName": "low.wav", "rowId": 5, "offset": 1.0})", 1, std::nullopt, Heard::leftOnly },
        { "MIDI pitches out of range", audioRow, "",
          R"({"clipId": "extra", "clipType": "midi", "fileName": "notes.wav", "rowId": 5, "offset": 1.0, "instrumentId": "piano",)"
          R"( "midiNotes": [{"id": "a", "pitch": -1}, {"id": "b", "pitch": 128}, {"id": "c", "pitch": 1000000000},)"
          R"( {"id": "d", "pitch": 1e300}, {"id": "e", "pitch": -1e300}]})",
          1, JuceMutationResult::internalFailure, Heard::both },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The document is put together as text, so that numbers such as 1e999 reach the loader
        // exactly as written. An empty row gives an empty list of rows, and an empty mix state
        // leaves "rowStates" out altogether.
        const std::string text = std::string(R"({"version": 6, "name": "Hostile", "rows": [)") + c.row + "], "
                                 + (*c.rowState != '\0' ? std::string(R"("rowStates": [)") + c.rowState + "], " : std::string())
                                 + R"("tracks": [{"clipId": "low", "fileName": "low.wav", "rowId": 5, "offset": 0.0}, )" + c.extraClip
                                 + "]}";
        std::ofstream(folder.path() / "song" / "project.json", std::ios::trunc) << text;
        // Each case gets a new engine session, so rows and clips of the case before cannot count
        // towards this one.
        reopenInANewEngineSession([this](AudioEditorScreenState2& editor) {
            editor.saveHooks().versionHistoryEnabled = [] { return false; };
            ASSERT_TRUE(finish(Access::reloadRowsFromEngine(editor, false)).succeeded());
            ASSERT_TRUE(finish(editor.loadProjectIfAny()).value());
        });
        // The ASSERTs inside the lambda and the helper do not end this test, so a failed reopen is
        // caught here before the editor is used.
        if (HasFatalFailure())
            return;

        EXPECT_EQ(engineRows().size(), c.engineRows);
        const auto& project = state->project();
        const bool admitted = std::any_of(project.clips.begin(), project.clips.end(),
                                          [](const EditorClip& clip) { return clip->clipId == "extra"; });
        EXPECT_EQ(admitted, ! c.keptAside.has_value());
        if (c.keptAside.has_value())
        {
            // Fatal, as the entry is read by at() right after.
            ASSERT_TRUE(project.preservedTracks.contains("extra"));
            EXPECT_EQ(project.preservedTracks.at("extra").reason, *c.keptAside);
        }

        double rate = 0.0;
        const auto mix = exportedMix("hostile.wav", &rate);
        // Also stops the test when the mix could not be read: an empty buffer has no channels, and
        // the rate would still be zero.
        ASSERT_EQ(mix.getNumChannels(), 2);
        // Has to come before the level checks. A NaN level fails every comparison, so "above 0.1"
        // would be false and a broken channel would pass as a silent one.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < mix.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(mix.getSample(channel, i))) << "channel " << channel << " at " << i / rate << " s";
        // Copies one channel into a buffer of its own, because levelBetween averages over all
        // channels and would blur a tone that sounds on one side only.
        const auto channelLevel = [&mix, rate](int channel, double from, double to) {
            juce::AudioBuffer<float> one(1, mix.getNumSamples());
            one.copyFrom(0, 0, mix, channel, 0, mix.getNumSamples());
            return levelBetween(one, rate, from, to);
        };
        const bool leftHeard = c.heard != Heard::rightOnly;
        const bool rightHeard = c.heard != Heard::leftOnly;
        // The window from 0.05 to 0.45 s lies inside the first clip, which ends at 0.5 s. The
        // first clip is thus checked in every case, also where only the second one is hostile.
        EXPECT_EQ(channelLevel(0, 0.05, 0.45) > 0.1, leftHeard) << channelLevel(0, 0.05, 0.45);
        EXPECT_EQ(channelLevel(1, 0.05, 0.45) > 0.1, rightHeard) << channelLevel(1, 0.05, 0.45);
        // The tone's RMS is about 0.354, so a pan of 5 taken as a gain would go far beyond this
        // limit.
        EXPECT_LT(std::max(channelLevel(0, 0.05, 0.45), channelLevel(1, 0.05, 0.45)), 0.5) << "never louder than the tone";
        // An admitted clip is looked for on a channel that should be heard, so a pan to one side
        // does not count against it. For a clip kept aside the mix may end with the first clip,
        // and silence is measured only if the export reaches the window.
        if (! c.keptAside.has_value())
            EXPECT_GT(channelLevel(leftHeard ? 0 : 1, 1.05, 1.45), 0.1) << "the second clip sounds at its start";
        else if (mix.getNumSamples() > static_cast<int>(1.05 * rate))
            EXPECT_LT(levelBetween(mix, rate, 1.05, 1.45), 0.01) << "the clip kept aside is silent";

        // Parsed from the very text that was written, so both sides of the comparison read extreme
        // numbers in the same way.
        const auto stored = parseJsonText(text).value();
        const auto saved = testing::projectDocumentOf(*state);
        if (c.keptAside.has_value())
        {
            ASSERT_EQ(saved["tracks"].size(), 2u);
            // Place 1 is where the second clip was stored, and the whole entry must come back,
            // hostile value included.
            EXPECT_EQ(saved["tracks"][1], stored["tracks"][1]);
        }
        // The engine's output stays within range, but the document keeps the stored value: a pan
        // of 5 is written back as 5 and not as the limit it was played at.
        if (*c.rowState != '\0')
            EXPECT_EQ(saved["rowStates"][0]["pan"], stored["rowStates"][0]["pan"]);
    }
}

// Builds an automation lane whose label is simply its target id.
AutomationTargetLane mixLane(std::string targetId, AutomationPoints points)
{
    AutomationTargetLane target;
    target.lane.targetId = std::move(targetId);
    // Read from the lane and not from the parameter, which has been moved from by now.
    target.lane.label = target.lane.targetId;
    target.lane.points = std::move(points);
    return target;
}

// Row and master automation edited and a row muted, saved and opened again
// in a new engine session: the engine's export of the reopened project is the
// export of the edited one, sample by sample.
TEST_F(ProjectLoadOnTheEngineTest, AReopenedProjectExportsTheMixItWasSavedWith)
{
    // Low plays from 0 to 2.0 s, high from 0.25 to 1.75 s and the muted tone from 2.2 to 3.0 s.
    // The muted one therefore has a stretch to itself, where any sound could only be its own.
    writeTone("low.wav", 2.0, 220.0f);
    writeTone("high.wav", 1.5, 660.0f);
    writeTone("muted.wav", 0.8, 440.0f);
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(Json::parse(R"({
        "version": 6, "name": "Automated",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "High", "iconId": 4, "kind": "audio"},
                 {"rowId": 12, "name": "Muted", "iconId": 1, "kind": "audio"}],
        "tracks": [{"clipId": "low", "fileName": "low.wav", "rowId": 5, "offset": 0.0},
                   {"clipId": "high", "fileName": "high.wav", "rowId": 9, "offset": 0.25},
                   {"clipId": "muted", "fileName": "muted.wav", "rowId": 12, "offset": 2.2}]})"));
    // Used for the first open and for the reopen, so the two exports come from sessions started in
    // the same way.
    const auto startSession = [this](AudioEditorScreenState2& editor) {
        editor.saveHooks().versionHistoryEnabled = [] { return false; };
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(editor, false)).succeeded());
        ASSERT_TRUE(finish(editor.loadProjectIfAny()).value());
        editor.fields().startup.editorSessionReady = true;
    };
    startSession(*state);
    // The document saves no row states, yet each row must have one after the load. Fatal, because
    // the states are taken by index below.
    ASSERT_EQ(state->project().rowStates.size(), 3u);

    // The curves as the automation editor leaves them: each row's volume,
    // gain and pan; the master's gain and pan, kept with the first row.
    auto& low = state->project().rowStates[0];
    // The curves keep falling or rising for most of the clips, so a lost or shifted point would
    // show in many samples of the comparison.
    low.volumeAutomation = { { 0.0, 1.0 }, { 1800.0, 0.2 } };
    low.targetLanes = { mixLane("mix:pan", { { 0.0, 0.1 }, { 2000.0, 0.9 } }),
                        mixLane("master:gain", { { 0.0, 1.0 }, { 500.0, 0.6 }, { 2000.0, 0.3 } }),
                        mixLane("master:pan", { { 0.0, 0.5 }, { 1500.0, 0.25 } }) };
    auto& high = state->project().rowStates[1];
    high.volumeAutomation = { { 250.0, 0.1 }, { 1000.0, 0.8 } };
    high.targetLanes = { mixLane("mix:gain", { { 0.0, 0.9 }, { 1750.0, 0.35 } }) };
    // The curves were written straight into the row states, so they have to be handed to the
    // engine row by row. Row 2 has none; it is only muted.
    for (std::int64_t row = 0; row < 2; ++row)
        ASSERT_TRUE(finish(Access::syncNativeAutomationForRow(*state, row)).succeeded());
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 2, true)).succeeded());

    double rate = 0.0;
    const auto edited = exportedMix("edited.wav", &rate);
    // The muted clip ends at 3.0 s and the mix must still reach that far. In a shorter mix the
    // silence checked below would lie past the end, where levelBetween returns zero by itself.
    ASSERT_GT(edited.getNumSamples(), static_cast<int>(2.9 * rate));
    // Early on only the low tone plays, near the top of its curves; later both tones play but are
    // turned down. Without this check two exports that both ignored the automation would be equal
    // and pass.
    EXPECT_LT(levelBetween(edited, rate, 1.55, 1.7), 0.5 * levelBetween(edited, rate, 0.05, 0.2))
        << "the curves shape the edited mix";
    EXPECT_LT(levelBetween(edited, rate, 2.25, 2.95), 1.0e-4) << "the muted row is silent";

    // Asks for a failed save to be reported, so that it stops the test here rather than showing up
    // later as a difference in the mixes.
    ASSERT_TRUE(finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true })).succeeded());
    reopenInANewEngineSession(startSession);
    if (HasFatalFailure())
        return;
    const auto reopened = exportedMix("reopened.wav");

    // Both sizes are compared first and fatally, since the loop below reads the two buffers with
    // the same indexes.
    ASSERT_EQ(reopened.getNumChannels(), edited.getNumChannels());
    ASSERT_EQ(reopened.getNumSamples(), edited.getNumSamples());
    for (int channel = 0; channel < edited.getNumChannels(); ++channel)
    {
        // Differences are counted and only the first place is remembered, so a mismatch gives one
        // readable message per channel instead of one for every sample. Samples may differ by up
        // to a millionth.
        int differing = 0;
        int first = -1;
        for (int i = 0; i < edited.getNumSamples(); ++i)
            if (std::abs(reopened.getSample(channel, i) - edited.getSample(channel, i)) > 1.0e-6f)
                if (differing++ == 0)
                    first = i;
        EXPECT_EQ(differing, 0) << "channel " << channel << ": " << differing << " samples differ, the first at "
                                << first / rate << " s";
    }
}

// What an editor sees of its project: rows, clips and the undo depth, in the
// editor and in the engine.
struct ReopenedView
{
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> rows;   // id, name, icon
    std::vector<std::tuple<std::string, std::string, std::int64_t, double>> clips;   // id, file, row, start
    // Kept apart from the editor's rows, so a reopen that restores only one of the two lists is
    // noticed.
    std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> engineRows;
    std::vector<std::string> undoSteps;   // the history a save keeps, oldest first
    // Compares all four lists, including their order.
    bool operator==(const ReopenedView&) const = default;
};

// GoogleTest finds this by the type's namespace and prints both views in words when they differ,
// instead of their raw bytes.
void PrintTo(const ReopenedView& view, std::ostream* out)
{
    *out << "rows";
    for (const auto& [id, name, icon] : view.rows)
        *out << " " << id << ":" << name << ":" << icon;
    *out << "; clips";
    for (const auto& [id, file, row, start] : view.clips)
        *out << " " << id << ":" << file << "@" << row << ":" << start;
    *out << "; engine rows";
    for (const auto& [id, name, icon] : view.engineRows)
        *out << " " << id << ":" << name << ":" << icon;
    *out << "; undo";
    for (const auto& step : view.undoSteps)
        *out << " [" << step << "]";
}

TEST_F(ProjectLoadOnTheEngineTest, AnAutosavedProjectReopensWithTheSameRowsClipsAndUndoHistory)
{
    writeTone("low.wav", 0.5, 220.0f);
    writeTone("mid.wav", 0.5, 440.0f);
    writeTone("high.wav", 0.25, 880.0f);
    writeTone("added.wav", 0.5, 330.0f);
    std::ofstream(folder.path() / "song" / "project.json") << writeJsonText(Json::parse(R"({
        "version": 6, "name": "Reopened",
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "High", "iconId": 4, "kind": "audio"}],
        "tracks": [{"clipId": "low", "fileName": "low.wav", "rowId": 5, "offset": 0.5},
                   {"clipId": "mid", "fileName": "mid.wav", "rowId": 5, "offset": 2.0},
                   {"clipId": "high", "fileName": "high.wav", "rowId": 9, "offset": 1.5}]})"));

    // Takes one picture of the editor and the engine together. It is called before and after the
    // reopen, and everything in it must survive saving and loading.
    const auto view = [this](AudioEditorScreenState2& editor) {
        ReopenedView seen;
        for (const auto& row : editor.project().rows)
            seen.rows.emplace_back(row.rowId, row.name, row.iconId);
        // Starts are rounded to whole milliseconds, because the views are compared exactly and a
        // tiny change in a stored real should not count.
        for (const auto& clip : editor.project().clips)
            seen.clips.emplace_back(clip->clipId, clip->file.filename().string(), clip->rowId,
                                    std::round(clip->offset * 1000.0) / 1000.0);
        for (const auto& row : engineRows())
            seen.engineRows.emplace_back(reply::integerOr(reply::entry(row, "rowId"), -1),
                                         reply::textForm(reply::entry(row, "name")),
                                         reply::integerOr(reply::entry(row, "iconId"), -1));
        // Each step is represented by its saved command as text. A step without a command gives
        // the text of an empty Json value, so it still takes its place in the order.
        for (const auto& record : editor.undoManager().persistableUndoRecords())
            seen.undoSteps.push_back(writeJsonText(record->command.value_or(Json())));
        return seen;
    };
    // Shared by the steps run here and those rebuilt on reopening, and kept alive by whichever of
    // them still holds it.
    const auto log = std::make_shared<std::vector<std::string>>();
    // Steps whose persisted commands the reopened editor rebuilds.
    const auto registerSteps = [log](AudioEditorScreenState2& editor) {
        editor.undo().commands().registerKind(
            "testStep", [log](const Json& command, const std::string& fallbackDescription) -> EditorUndoActionPtr {
                auto step = std::make_shared<testing::ScriptedUndoAction>(fallbackDescription, log);
                // The command is put back into the rebuilt step. Without it the step would appear
                // in the second view with an empty command and differ from the first.
                step->command = command;
                return step;
            });
    };
    const auto startSession = [this, &registerSteps](AudioEditorScreenState2& editor) {
        // Registered before the load, which is when the saved history is read and its "testStep"
        // commands need a builder.
        registerSteps(editor);
        editor.saveHooks().versionHistoryEnabled = [] { return false; };
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(editor, false)).succeeded());
        ASSERT_TRUE(finish(editor.loadProjectIfAny()).value());
        editor.fields().startup.editorSessionReady = true;
    };
    const auto reopen = [&] { reopenInANewEngineSession(startSession); };

    startSession(*state);
    ASSERT_EQ(state->project().clips.size(), 3u);
    ASSERT_TRUE(finish(Access::renameRowWithUndo(*state, 0, "Bass")).succeeded());
    ASSERT_TRUE(finish(Access::addRowWithUndo(*state)).succeeded());
    Access::AudioClipAdd add;
    add.file = folder.path() / "song" / "audio" / "added.wav";
    // Index 2 is the row just added, after the two saved ones, so the clip depends on that row
    // being saved as well.
    add.rowIndex = 2;
    add.startMs = 3000.0;
    ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    // Index 1 is the "mid" clip. Three loaded clips, plus the added one, less this one make the
    // three expected below.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1 })).succeeded());
    for (int n = 1; n <= 2; ++n)
    {
        auto step = std::make_shared<testing::ScriptedUndoAction>("step " + std::to_string(n), log);
        // The command makes the step one that can be saved, and "n" tells the two apart, so a
        // swapped order would show in the view.
        step->command = Json { { "type", "testStep" }, { "n", n } };
        ASSERT_TRUE(finish(state->undoManager().execute(step)).succeeded());
    }
    EditorSaveTestAccess::scheduleProjectAutosave(*state);
    // Flushing writes the scheduled autosave now, so the folder is complete before the session is
    // closed.
    ASSERT_TRUE(finish(state->projectAutosaveCoordinator().flush()).succeeded());
    const auto edited = view(*state);
    // The fixed counts make sure that the edits really took place; otherwise two equally poor
    // views would compare as equal.
    ASSERT_EQ(edited.rows.size(), 3u);
    ASSERT_EQ(edited.clips.size(), 3u);
    // The rename, the added row, the clip deletion and the two test steps.
    ASSERT_EQ(edited.undoSteps.size(), 5u);

    reopen();
    EXPECT_EQ(view(*state), edited);
    // The view lists the steps that can be saved, while this checks that all five are back on the
    // undo stack.
    EXPECT_EQ(state->undoManager().undoDepth(), 5);
    // The view does not cover media, so each clip is also checked for a real length in the new
    // engine.
    for (const auto& clip : state->project().clips)
        EXPECT_GT(finish(TrameloEngine::getTrackDuration(clip->engineClipId)).value(), 0.0) << clip->clipId;
}
} // namespace
} // namespace tramelo
