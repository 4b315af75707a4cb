// Row edits of the editor against the real engine plug-in on the virtual
// device: after every edit the engine lists the editor's rows in the
// editor's order.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"
#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"
#include "app/screens/audio_editor/undo_audio_file.h"
#include "app/screens/audio_editor/clip_timing.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;

// Base of the row tests below. It reads one fact from two sides: editorRowIds walks the project,
// engineRowIds asks the engine, and a test holds the two lists against each other after an edit.
// rowModel puts both sides into one text for whole-state comparisons, and exportedPeak tells by
// the rendered sound whether the engine really plays what the rows and groups say.
class EditorRowsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Restored clips start their overview decodes: into a cache of the test's own.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        // The base sets up after the cache variable is in place, so whatever it starts already
        // sees the test's own folder. The other way round, a path looked up during the base's
        // set-up would still point at the user's cache.
        EditorOnTheEngineTest::SetUp();
    }

    void TearDown() override
    {
        // A set-up that stopped early can leave no editor to wait for.
        if (state != nullptr)
        {
            // Waiting comes before the base's tear-down, while the editor and the temporary folder
            // both still exist. It is an EXPECT on purpose of flow: an ASSERT that failed here
            // would return at once and skip the base's tear-down.
            EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        }
        EditorOnTheEngineTest::TearDown();
    }

    // The loudest sample of the whole mix rendered offline; 0 when nothing rendered.
    float exportedPeak(const std::string& name)
    {
        // The mix goes through a real file: the engine renders a WAV into the temporary folder,
        // and the file is read back whole into memory. Since 0 stands for a failed export as well
        // as for silence, the tests that expect silence also export once with sound.
        ExportMixRequest request;
        request.outPath = (temporary.path() / name).string();
        request.sampleRate = 44'100;
        const auto exporting = TrameloEngine::exportMix(request);
        // The outcome is looked at only once the task is done; the short-circuit keeps a timed-out
        // export from being asked for its result. An empty result counts as nothing rendered.
        if (! pumpUntil([&] { return exporting.isDone(); }, 60'000) || exporting.outcome().value().empty())
            return 0.0f;
        juce::WavAudioFormat wav;
        // The reader takes over the file stream, and the true makes the format delete the stream
        // when it cannot open it, so neither path leaks. A file that is no readable WAV gives a
        // null reader.
        std::unique_ptr<juce::AudioFormatReader> reader(
            wav.createReaderFor(new juce::FileInputStream(juce::File(request.outPath)), true));
        if (reader == nullptr)
            return 0.0f;
        juce::AudioBuffer<float> samples(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
        reader->read(&samples, 0, samples.getNumSamples(), 0, true, true);
        // The magnitude is the largest absolute sample over all channels, so a sound on one side
        // alone still counts.
        return samples.getMagnitude(0, samples.getNumSamples());
    }

    // A clip of a one-second tone on the row, loaded by the engine.
    bool addToneClip(std::int64_t row, double startMs, const std::string& name = "tone.wav")
    {
        // The file is written on the first use of a name and shared by later clips with that name.
        // A name may hold subfolders, which must exist already, since nothing here creates them.
        // The tone swings between -0.5 and 0.5 on both channels, at about 350 Hz (0.05 radians a
        // frame, 44,100 frames a second).
        const auto file = temporary.path() / name;
        if (! std::filesystem::exists(file)
            && ! tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, 44'100, 44'100.0, [](int, int frame) {
                   return 0.5f * std::sin(static_cast<float>(frame) * 0.05f);
               }))
            return false;
        Access::AudioClipAdd add;
        add.file = file;
        add.rowIndex = row;
        add.startMs = startMs;
        add.startWaveform = false;
        return finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded();
    }

    std::vector<std::int64_t> engineRowIds()
    {
        // The ids keep the engine's order, so comparing this list with editorRowIds checks order
        // as well as content. An entry whose rowId is not an integer becomes -1 instead of being
        // left out, and so shows up as a mismatch.
        std::vector<std::int64_t> ids;
        const auto listing = TrameloEngine::getRows();
        for (const auto& entry : finish(listing).value())
            ids.push_back(reply::integerOr(reply::entry(entry, "rowId"), -1));
        return ids;
    }

    // Runs steps edits drawn with the seed from the named kinds (seededEdit),
    // each on a row and another drawn for it and followed by check; a failure
    // tells the edits that led to it.
    void runSeededEdits(unsigned seed, int steps, const std::vector<std::string>& kinds, const std::function<void()>& check)
    {
        // The seed fixes the generator's numbers, but the standard leaves it to each library how a
        // distribution turns them into a range. The same seed may therefore give other edits
        // elsewhere, which is why a failure prints the edits themselves.
        std::mt19937 random(seed);
        const auto anyRow = [&] {
            // The count is read anew for each draw because the edits change it. The floor of 1
            // keeps the range valid without rows: 0 to -1 would be undefined for the distribution.
            const auto count = std::max<std::int64_t>(1, static_cast<std::int64_t>(state->project().rows.size()));
            return std::uniform_int_distribution<std::int64_t>(0, count - 1)(random);
        };
        std::string story;
        for (int step = 0; step < steps; ++step)
        {
            const auto& kind = kinds[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, static_cast<int>(kinds.size()) - 1)(random))];
            // Both numbers are positions in the current list, not row ids, and they may be equal.
            // An edit on several rows can thus get the same row twice, such as { 2, 2 }, and must
            // still succeed.
            const auto row = anyRow();
            const auto other = anyRow();
            story += std::to_string(step) + ": " + kind + " " + std::to_string(row) + " " + std::to_string(other) + "\n";
            SCOPED_TRACE(story);
            // Success is demanded whatever the state is: an undo with an empty history, a group of
            // one row named twice or the removal of a row that is in no group must end without an
            // error, even if it changes nothing.
            ASSERT_TRUE(seededEdit(kind, row, other, step)) << kind;
            check();
            // A failed ASSERT inside check returns from that callable and no further. Without this
            // test the loop would go on editing a state already known to be wrong, and bury the
            // first failure under later ones.
            if (HasFatalFailure())
                return;
        }
    }

    // One edit of a seeded run; true when it succeeded.
    bool seededEdit(const std::string& kind, std::int64_t row, std::int64_t other, int step)
    {
        auto& commands = state->rowCommands();
        // Tasks of different types come in here; each is run to its end before the next edit
        // starts, so the edits of a run do not overlap.
        const auto done = [this](auto task) { return finish(std::move(task)).succeeded(); };
        if (kind == "add")
            return done(Access::addRowWithUndo(*state));
        if (kind == "insert above" || kind == "insert below")
            return done(kind == "insert above" ? Access::insertRowAboveWithUndo(*state, row) : Access::insertRowBelowWithUndo(*state, row));
        if (kind == "rename")
            return done(Access::renameRowWithUndo(*state, row, "R" + std::to_string(step)));
        if (kind == "mute" || kind == "unmute")
            return done(Access::setRowMutedFromUi(*state, row, kind == "mute"));
        if (kind == "solo" || kind == "unsolo")
            return done(Access::setRowSoloedFromUi(*state, row, kind == "solo"));
        if (kind == "group")
            return done(Access::createRowGroup(*state, { row, other }));
        if (kind == "ungroup")
            return done(Access::removeRowFromGroup(*state, row));
        if (kind == "delete")
            return done(Access::deleteRowWithUndo(*state, row));
        if (kind == "undo" || kind == "redo")
            return done(kind == "undo" ? state->undoManager().undo() : state->undoManager().redo());
        if (kind == "duplicate")
            return done(commands.duplicateRows({ row, other }));
        // The step's parity picks the direction: an even step moves the block one place down, an
        // odd one moves it one place up.
        if (kind == "move block")
            return done(commands.moveRows({ row, other }, step % 2 == 0 ? 1 : -1));
        if (kind == "delete many")
            return done(commands.deleteRows({ row, other }));
        // A misspelt kind in a test's list fails loudly here; otherwise the run would pass without
        // making that edit.
        ADD_FAILURE() << "no edit named " << kind;
        return false;
    }

    // Whether the engine mutes the row at the index, as it plays now.
    bool engineMutesRow(std::int64_t index)
    {
        // The engine is asked by position, not by row id. A mute that stayed at its old place
        // while its row moved therefore gives the wrong answer for both places, which is what the
        // flags test relies on.
        EngineCall call { "isRowMuted", ErrorPolicy::A, { { embedding::EncodableValue("row"), reply::wireInteger(index) } } };
        return finish(callEngine<bool>(std::move(call), reply::flagOrFalse, false)).value();
    }

    std::vector<std::int64_t> editorRowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : state->project().rows)
            ids.push_back(row.rowId);
        return ids;
    }

    // Everything a row edit and its undo touch, as text, so that a mismatch
    // shows which part differs: rows, groups, per-row mix, clips with their
    // files, saved chains, and the engine's rows.
    std::string rowModel()
    {
        const auto& project = state->project();
        // A list without entries leaves its key out, since the loops create a key at their first
        // entry. That holds on both sides of a comparison, so a missing key means the same before
        // an edit and after its undo.
        Json model = Json::object();
        for (const auto& row : project.rows)
            model["rows"].push_back(row.toJson());
        for (const auto& group : project.trackGroups)
            model["groups"].push_back(group.toJson());
        // The mix entries carry no row id. They belong to the rows by position, so a mix that
        // ended up on a neighbouring row changes this text.
        for (const auto& mix : project.rowStates)
            model["mix"].push_back(Json { mix.gain, mix.pan, mix.muted, mix.soloed });
        // Clips are compared without regard to their place in the project's list: each starts with
        // its clip id and the entries are sorted. The engine's clip id is left out, so a clip
        // loaded into the engine again may get a new one and still count as the same clip.
        std::vector<Json> clips;
        for (const auto& clip : project.clips)
            clips.push_back(Json { clip->clipId, clip->rowId, clip->rowIndex, clip->file.filename().string(), clip->offset });
        std::sort(clips.begin(), clips.end());
        model["clips"] = clips;
        // A saved empty chain and none are one: the project writes a chain for every row.
        for (const auto& [rowId, chain] : project.rowEffects)
            if (! chain.empty())
                model["chains"][std::to_string(rowId)] = effectChainToJson(chain);
        // The engine's rows stand in the engine's own order, with their names, so a rename that
        // reached just one side shows up too.
        const auto listing = TrameloEngine::getRows();
        for (const auto& entry : finish(listing).value())
            model["engine"].push_back(Json { reply::integerOr(reply::entry(entry, "rowId"), -1),
                                             reply::textOrEmpty(reply::entry(entry, "name")) });
        // Indented text puts each value on a line of its own, which lets a failed comparison of
        // two models point at the lines that differ.
        return model.dump(1);
    }

    // Members of this class are destroyed before those of its base, and in reverse order: first
    // the environment, then the folder. Anything of the base that still uses the folder must be
    // finished in TearDown.
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

// Order is the main thing here: inserts, block moves and multi-row deletions shift positions on
// both sides, and one edit that places a row differently in the engine shows at the step that made
// it.
TEST_F(EditorRowsOnTheEngineTest, ASeededRunOfRowEditsKeepsEngineAndEditorRowsEqual)
{
    // The editor takes over the engine's rows first. Both sides then start from one list, and a
    // later difference must come from an edit.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_EQ(editorRowIds(), engineRowIds());
    runSeededEdits(32, 160,
                   { "add", "insert above", "insert below", "rename", "group", "ungroup", "delete", "undo", "redo",
                     "duplicate", "move block", "delete many" },
                   [this] {
                       ASSERT_EQ(editorRowIds(), engineRowIds());
                       // The project's mix and the local states are lists beside the rows, matched
                       // by position. An edit that adds or removes a row has to change all three,
                       // or later positions would read another row's state.
                       const auto count = state->project().rows.size();
                       ASSERT_EQ(state->project().rowStates.size(), count);
                       ASSERT_EQ(state->rows().localStates().size(), count);
                       // A group left with one row must dissolve: deleting or ungrouping one of
                       // two members has to take the group away too.
                       for (const auto& group : state->project().trackGroups)
                           ASSERT_GE(group.rowIds.size(), 2u);
                   });
}

// The mute each row was last sent travels with its row by id: after every
// row edit, flag, undo and redo the engine mutes exactly the rows the flags
// silence (under a solo every row not soloed).
TEST_F(EditorRowsOnTheEngineTest, ASeededRunOfFlagsAndRowEditsKeepsTheEnginesMutesOnTheirRows)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    // Inserts, deletions and moves are mixed in among the flags because they shift positions. A
    // mute kept by position alone would then sit on the wrong row.
    runSeededEdits(1, 300,
                   { "add", "insert above", "mute", "unmute", "solo", "unsolo", "group", "ungroup", "delete", "undo",
                     "redo", "move block" },
                   [this] {
                       const auto& flags = state->project().rowStates;
                       ASSERT_EQ(flags.size(), state->project().rows.size());
                       // One solo changes what is expected of all rows. With row 0 muted, row 1
                       // soloed and row 2 plain, the engine must mute rows 0 and 2; without the
                       // solo, only row 0. A row that is both muted and soloed is expected to
                       // play.
                       const bool soloActive = std::any_of(flags.begin(), flags.end(), [](const RowMixState& mix) { return mix.soloed; });
                       for (std::size_t i = 0; i < flags.size(); ++i)
                           ASSERT_EQ(engineMutesRow(static_cast<std::int64_t>(i)), soloActive ? ! flags[i].soloed : flags[i].muted)
                               << "row " << i << " (" << state->project().rows[i].name << ")";
                   });
}

TEST_F(EditorRowsOnTheEngineTest, ADeletedRowsClipsPlayAgainAfterUndo)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 1)).value());
    // The two one-second clips overlap between 500 and 1000 ms and share one file, so the restore
    // has to keep them apart by clip id and not by file.
    for (const double startMs : { 0.0, 500.0 })
        ASSERT_TRUE(addToneClip(1, startMs));
    std::vector<std::string> clipIds;
    for (const auto& clip : state->project().clips)
        clipIds.push_back(clip->clipId);
    ASSERT_EQ(clipIds.size(), 2u);
    // The tone peaks at 0.5, so 0.2 leaves room for gain and pan and still lies far above the 1e-4
    // taken as silence below.
    ASSERT_GT(exportedPeak("before.wav"), 0.2f);

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
    EXPECT_TRUE(state->project().clips.empty());
    EXPECT_LT(exportedPeak("deleted.wav"), 1e-4f) << "the engine dropped the row's clips";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(editorRowIds(), engineRowIds());
    std::vector<std::string> restoredIds;
    for (const auto& clip : state->project().clips)
    {
        restoredIds.push_back(clip->clipId);
        EXPECT_EQ(clip->rowIndex, 1);
        // A positive length shows that the engine knows the clip under the id the editor now
        // holds, which the restored clip object alone would not prove.
        EXPECT_GT(finish(TrameloEngine::getTrackDuration(clip->engineClipId)).value(), 0.0);
    }
    // The ids are compared as unsorted lists, so the undo must also bring the clips back in their
    // old order.
    EXPECT_EQ(restoredIds, clipIds);
    EXPECT_GT(exportedPeak("restored.wav"), 0.2f) << "the clips play again";
    // The later clip starts at 500 ms and lasts one second, so the project ends at 1500 ms again.
    EXPECT_EQ(state->project().projectDuration, std::chrono::milliseconds(1500));
}

// The only row, deleted (reset), then a row added with no step of its own, as
// a mix capture adds its row and clip: the deletion's undo gives the first row
// back its name and clip and leaves the added row and its clip as they were,
// in the editor and in the engine; the redo resets nothing else.
TEST_F(EditorRowsOnTheEngineTest, UndoingTheOnlyRowsDeletionKeepsARowAddedSince)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_EQ(editorRowIds().size(), 1u);
    // The first row is followed by its id from here on, since its position says nothing once rows
    // come and go.
    const auto first = editorRowIds().front();
    ASSERT_TRUE(finish(Access::renameRow(*state, 0, "Drums")).value());
    ASSERT_TRUE(addToneClip(0, 0.0));

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    ASSERT_TRUE(state->project().clips.empty());
    // This add leaves no step, so the deletion stays the last thing in the history and is what the
    // undo below takes back. After the reset there is still one row at position 0, hence the new
    // clip goes to position 1.
    ASSERT_TRUE(finish(Access::addRow(*state)).value());
    ASSERT_TRUE(addToneClip(1, 2000.0, "capture.wav"));
    const auto added = editorRowIds().back();

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(editorRowIds(), (std::vector<std::int64_t> { first, added }));
    EXPECT_EQ(engineRowIds(), editorRowIds());
    EXPECT_EQ(state->project().rows[0].name, "Drums");
    std::vector<std::pair<std::int64_t, std::string>> clips;
    for (const auto& clip : state->project().clips)
        clips.emplace_back(clip->rowId, clip->file.filename().string());
    // Sorting by row id makes the check independent of the clip list's order. The expected list
    // names the first row before the added one, which relies on the later row having the larger
    // id.
    std::sort(clips.begin(), clips.end());
    EXPECT_EQ(clips, (std::vector<std::pair<std::int64_t, std::string>> { { first, "tone.wav" }, { added, "capture.wav" } }));
    // The length counts the added clip as well: it starts at 2000 ms and lasts one second, while
    // the restored one ends at 1000 ms.
    EXPECT_EQ(state->project().projectDuration, std::chrono::milliseconds(3000));

    // Two rows exist now, so the redo can remove the first one instead of resetting it, and the
    // added row moves up from position 1 to 0.
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(editorRowIds(), (std::vector<std::int64_t> { added }));
    EXPECT_EQ(engineRowIds(), editorRowIds());
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips[0]->rowIndex, 0);
    EXPECT_GT(exportedPeak("after_redo.wav"), 0.2f) << "the added row's clip still plays";

    // The redo removed the first row outright: undone again, it comes back
    // beside the added row, which keeps the name it was given since.
    ASSERT_TRUE(finish(Access::renameRow(*state, 0, "Capture")).value());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(editorRowIds(), (std::vector<std::int64_t> { first, added }));
    EXPECT_EQ(engineRowIds(), editorRowIds());
    std::vector<std::string> names;
    for (const auto& row : state->project().rows)
        names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string> { "Drums", "Capture" }));
    clips.clear();
    for (const auto& clip : state->project().clips)
        clips.emplace_back(clip->rowId, clip->file.filename().string());
    std::sort(clips.begin(), clips.end());
    EXPECT_EQ(clips, (std::vector<std::pair<std::int64_t, std::string>> { { first, "tone.wav" }, { added, "capture.wav" } }));
}

// The last row holds the clip; a row inserted above the first is the one an
// undo takes away.
TEST_F(EditorRowsOnTheEngineTest, AnUndoneInsertTakesAwayTheInsertedRowAndTheLastRowKeepsPlaying)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 1)).value());
    ASSERT_TRUE(addToneClip(1, 0.0));
    // Both passes use this one list, so the first undo must give back the exact ids before the
    // second insert starts.
    const auto before = editorRowIds();
    const auto lastRow = before.back();

    for (const bool above : { true, false })
    {
        SCOPED_TRACE(above ? "above the first row" : "below the first row");
        // With rows A and B, inserting N above A gives N, A, B. An undo that simply dropped the
        // last row would leave N, A, the right count but the wrong rows, and B's clip would be
        // gone. Hence the checks on ids, on the clip's row and on the sound.
        ASSERT_TRUE(finish(above ? Access::insertRowAboveWithUndo(*state, 0) : Access::insertRowBelowWithUndo(*state, 0)).succeeded());
        ASSERT_EQ(editorRowIds().size(), before.size() + 1);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(editorRowIds(), before) << "the inserted row went, not the last";
        EXPECT_EQ(engineRowIds(), before);
        ASSERT_EQ(state->project().clips.size(), 1u);
        EXPECT_EQ(state->project().clips[0]->rowId, lastRow);
        EXPECT_GT(exportedPeak(std::string("after_undo_") + (above ? "above" : "below") + ".wav"), 0.2f) << "the last row's clip still plays";
    }
}

// After a row edit, its undo and its redo the selection names a row the user
// knows: a row carried by a move stays selected through the move's undo and
// redo, as through the move itself, and a row pushed down by an insert or a
// copy above it stays selected wherever it went.
TEST_F(EditorRowsOnTheEngineTest, TheSelectedRowAfterARowEditItsUndoAndItsRedo)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 3)).value());
    // The four original ids serve as a ruler: a place in this list keeps naming the same row
    // wherever the edits move it.
    const auto base = editorRowIds();
    ASSERT_EQ(base.size(), 4u);
    constexpr std::int64_t made = -1; // a row the edit made
    auto& commands = state->rowCommands();
    struct Case
    {
        const char* what;
        std::int64_t picked; // the selected row, by its place among the rows before the edit
        std::function<async::Task<>()> edit;
        std::int64_t afterEdit, afterUndo, afterRedo; // the selected row, by the same places
        bool readBack = false; // the step is undone as read back from the saved history
    };
    // The numbers name rows, not current positions. Inserting above the selected row 1 pushes it
    // to position 2, yet the table still says 1. Deleting row 1 leaves rows 0, 2 and 3, and the
    // selection goes to row 2, which slid into the gap; deleting 1 and 2 together gives row 3.
    // Adding a row selects the new one, but its redo is expected to leave the selection on row 3.
    const Case cases[] = {
        { "move the selected row down", 1, [&] { return commands.moveRow(1, 3); }, 1, 1, 1 },
        { "move another row past the selected one", 2, [&] { return commands.moveRow(0, 3); }, 2, 2, 2 },
        { "move a block holding the selected row up", 2, [&] { return commands.moveRows({ 1, 2 }, -1); }, 2, 2, 2 },
        { "group the selected row with the first", 2, [&] { return Access::createRowGroup(*state, { 0, 2 }); }, 2, 2, 2 },
        { "insert above the selected row", 1, [&] { return commands.insertRowAbove(1); }, 1, 1, 1 },
        { "insert above the first row from its menu", 3, [&] { return commands.insertRowAbove(0); }, 3, 3, 3 },
        { "insert below the first row from its menu", 2, [&] { return commands.insertRowBelow(0); }, 2, 2, 2 },
        { "add a row", 3, [&] { return commands.addRow(); }, made, 3, 3 },
        { "duplicate the selected row", 1, [&] { return commands.duplicateRows({ 1 }); }, 1, 1, 1 },
        { "duplicate the first row", 3, [&] { return commands.duplicateRows({ 0 }); }, 3, 3, 3 },
        { "duplicate two rows above the selected one", 3, [&] { return commands.duplicateRows({ 0, 1 }); }, 3, 3, 3 },
        { "delete the selected row", 1, [&] { return commands.deleteRows({ 1 }); }, 2, 1, 2 },
        { "delete the selected row and the one below it", 1, [&] { return commands.deleteRows({ 1, 2 }); }, 3, 1, 3 },
        { "delete a row above the selected one, read back", 3, [&] { return commands.deleteRows({ 1 }); }, 3, 3, 3, true },
    };
    // The selected position is turned into a row id and then into the row's place in base; a row
    // not found there was made by the edit. The range check cannot be an ASSERT in a callable that
    // returns a value, so at() guards the access by throwing.
    const auto selectedRow = [&] {
        const auto index = state->fields().selection.selectedRowIndex;
        EXPECT_TRUE(index >= 0 && index < static_cast<std::int64_t>(state->project().rows.size())) << index;
        const auto id = state->project().rows.at(static_cast<std::size_t>(index)).rowId;
        const auto found = std::find(base.begin(), base.end(), id);
        return found == base.end() ? made : static_cast<std::int64_t>(found - base.begin());
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The cases share one editor. Each has to end with the rows it began with, or the places
        // in the table would mean other rows for the next case.
        ASSERT_EQ(editorRowIds(), base);
        state->fields().selection.selectedRowIndex = c.picked;
        ASSERT_TRUE(finish(c.edit()).succeeded());
        EXPECT_EQ(selectedRow(), c.afterEdit) << "after the edit";
        if (c.readBack)
        {
            // The saved form of the step carries no selection.
            const auto saved = state->undoManager().lastAction()->toPersistedUndoCommand();
            ASSERT_TRUE(saved.has_value());
            auto read = state->undo().actionFromPersistedCommand(*saved, "restored");
            ASSERT_NE(read, nullptr);
            // The read step takes the place of the one just made. The history is emptied first,
            // and the step goes in without being executed, because its deletion has already
            // happened; running it again would delete another row.
            state->undoManager().clear();
            ASSERT_TRUE(finish(state->undoManager().addWithoutExecute(std::move(read))).succeeded());
        }
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(selectedRow(), c.afterUndo) << "after its undo";
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(selectedRow(), c.afterRedo) << "after its redo";
        // The redo left the edit in force, so one more undo returns to the four original rows, and
        // the cleared history keeps this case's steps away from the next.
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        state->undoManager().clear();
    }
}

// The undo names the file that is gone and still brings back the row with
// every clip whose file is there, its mix and the project length: the step as
// made, and the step read back from the saved history after a reopen.
TEST_F(EditorRowsOnTheEngineTest, UndoingARowDeletionWhoseClipFileIsGoneNamesItAndRestoresTheRest)
{
    for (const bool saved : { false, true })
    {
        SCOPED_TRACE(saved ? "the step read back from the saved history" : "the step as made");
        // A fresh editor on the same engine, once the last one's restored clips are decoded.
        ASSERT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        // Each pass has a folder of its own, so the second does not find the tone files the first
        // left behind or removed.
        const auto folder = temporary.path() / (saved ? "saved" : "made");
        std::filesystem::create_directories(folder / "audio");
        // The saved form of a deletion finds its clips' files through the project folder, so this
        // has to be set before the clips are added and deleted.
        state->project().projectFolder = folder;
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 1)).value());
        const auto rowsBefore = editorRowIds();
        // This is the same audio folder written relative to the temporary one, since addToneClip
        // puts the temporary path in front itself.
        const auto audio = std::filesystem::path(saved ? "saved" : "made") / "audio";
        // The clip that will lose its file is added first and placed last in time. A restore in
        // that order that stopped at the missing file would leave tone.wav out, and a length still
        // counting the lost clip would read 3000 ms, not 1000.
        ASSERT_TRUE(addToneClip(1, 2000.0, (audio / "gone.wav").string()));
        ASSERT_TRUE(addToneClip(1, 0.0, (audio / "tone.wav").string()));
        ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 1, true)).succeeded());
        ASSERT_EQ(state->project().projectDuration, std::chrono::milliseconds(3000));

        ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
        ASSERT_EQ(state->project().projectDuration, std::chrono::milliseconds(0));
        // The file goes after the deletion and before the undo, so the step was recorded while
        // both files were there.
        std::filesystem::remove(folder / "audio" / "gone.wav");
        auto step = state->undoManager().lastAction();
        if (saved)
            step = state->undo().actionFromPersistedCommand(*step->toPersistedUndoCommand(), "restored");
        ASSERT_NE(step, nullptr);

        // The undo is called on the step itself, not through the undo manager, because the step
        // read back in the second pass was not put into the manager's history.
        const auto undoing = finish(step->undo());
        ASSERT_FALSE(undoing.succeeded()) << "a clip that could not come back is not passed over";
        try
        {
            // The failure arrives as a stored exception. Throwing it again is the way to tell its
            // type, so that any other error fails the test with its description instead of passing
            // as the expected one.
            std::rethrow_exception(undoing.error());
        }
        catch (const MissingUndoAudioFileError& missing)
        {
            EXPECT_EQ(missing.fileName(), "gone.wav");
        }
        catch (...)
        {
            ADD_FAILURE() << "not the missing file: " << async::describeError(undoing.error());
        }
        EXPECT_EQ(editorRowIds(), rowsBefore);
        EXPECT_EQ(engineRowIds(), rowsBefore);
        ASSERT_EQ(state->project().clips.size(), 1u);
        EXPECT_EQ(state->project().clips[0]->file.filename(), "tone.wav");
        EXPECT_EQ(state->project().clips[0]->rowIndex, 1);
        // Position 1 is the restored row again; its mute must return even though the undo as a
        // whole reports a failure.
        EXPECT_TRUE(state->project().rowStates[1].muted) << "the row's state came back";
        EXPECT_EQ(state->project().projectDuration, std::chrono::milliseconds(1000));
        ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded()) << "the next run starts on one row";
    }
}

// After every clip and row edit, undo and redo, the clip indexes answer what
// a walk over the clip list answers, and the engine holds every clip.
TEST_F(EditorRowsOnTheEngineTest, ASeededRunOfClipAndRowEditsKeepsTheClipIndexesTrue)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 2)).value());
    // This is a reference into the live editor, so the counts and checks below see the state after
    // the latest edit, not a copy from the start.
    const auto& project = state->project();
    auto& index = Access::clipIndex(*state);
    std::mt19937 random(7);
    // An empty list gives 0, a position that names nothing, so the edits that need a clip check
    // the clip count before using it.
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::int64_t>(0, static_cast<std::int64_t>(std::max<std::size_t>(count, 1)) - 1)(random);
    };
    // An entry's place here is its case number in the switch below, with the last one, "trim end",
    // handled by default. Adding or moving a name means changing the cases too, or the story would
    // tell of an edit that was not made.
    const char* const names[] = { "add clip", "delete clip", "move clip", "cut clip", "delete row", "undo", "redo",
                                  "insert row", "duplicate rows", "delete rows", "move row", "paste", "delete two clips",
                                  "trim end" };
    std::string story;
    for (int step = 0; step < 150; ++step)
    {
        // All the draws are made at each step, also those the chosen edit does not use.
        const auto op = static_cast<int>(pick(std::size(names)));
        const auto row = pick(project.rows.size());
        const auto other = pick(project.rows.size());
        const auto clip = pick(project.clips.size());
        const auto clips = static_cast<std::int64_t>(project.clips.size());
        // Four draws times 250 give 0, 250, 500 or 750 ms, coarse enough for clips to share starts
        // and overlap often.
        const auto ms = static_cast<double>(pick(4) * 250);
        story += std::to_string(step) + ": " + names[op] + ", rows " + std::to_string(row) + " " + std::to_string(other)
                 + ", clip " + std::to_string(clip) + ", at " + std::to_string(static_cast<int>(ms)) + " ms\n";
        SCOPED_TRACE(story);
        bool ok = true;
        switch (op)
        {
            case 0: ok = addToneClip(row, ms); break;
            // With no clip there is nothing to delete, and the step counts as done. The other clip
            // edits are guarded in the same way.
            case 1: ok = clips == 0 || finish(Access::handleDeleteClip(*state, clip)).succeeded(); break;
            case 2: ok = clips == 0 || finish(Access::handleMoveClips(*state, { { clip, ms, other } })).succeeded(); break;
            case 3:
                // The clip's offset is in seconds and the cut is given in milliseconds: a clip at
                // 0.5 s is cut at 900 ms. A clip trimmed to 300 ms ends before that point, and the
                // edit must still end without an error.
                ok = clips == 0 || finish(Access::handleCutClipAt(*state, clip, project.clips[clip]->offset * 1000.0 + 400.0)).succeeded();
                break;
            case 4: ok = finish(Access::deleteRowWithUndo(*state, row)).succeeded(); break;
            case 5: ok = finish(state->undoManager().undo()).succeeded(); break;
            case 6: ok = finish(state->undoManager().redo()).succeeded(); break;
            case 7: ok = finish(Access::insertRowBelowWithUndo(*state, row)).succeeded(); break;
            case 8: ok = finish(state->rowCommands().duplicateRows({ row, other })).succeeded(); break;
            case 9: ok = finish(state->rowCommands().deleteRows({ row, other })).succeeded(); break;
            case 10: ok = finish(state->rowCommands().moveRows({ row }, step % 2 == 0 ? 1 : -1)).succeeded(); break;
            case 11:
                if (clips > 0)
                {
                    // The copy comes right before the paste, so what is pasted does not depend on
                    // earlier steps. It lands between 1500 and 2250 ms, on a row drawn separately
                    // from the clip's own.
                    Access::handleCopyClip(*state, clip);
                    ok = finish(Access::handlePasteClipAt(*state, other, ms + 1500.0)).succeeded();
                }
                break;
            // With at least two clips the next position is a different clip, wrapping at the end:
            // of five clips, 4 is paired with 0.
            case 12: ok = clips < 2 || finish(Access::handleDeleteClips(*state, { clip, (clip + 1) % clips })).succeeded(); break;
            // The last argument is 300, 550, 800 or 1050 ms; the largest exceeds the tone's one
            // second, so a trim past the end of the sound is tried as well.
            default: ok = clips == 0 || finish(Access::commitTimelineClipTrim(*state, clip, 0.0, 300.0 + ms)).succeeded(); break;
        }
        ASSERT_TRUE(ok);

        // A clip's end depends on the tempo when stretching is on, so the walk uses the project's
        // current settings to work out the ends.
        const ClipTempoContext tempo { project.tempo, project.tempoStretchEnabled };
        // Starting at 0 makes the empty project a case of its own: with no clips, the index and
        // the project length must both say 0.
        std::int64_t lastEnd = 0;
        for (const auto& each : project.clips)
        {
            lastEnd = std::max(lastEnd, clipEndMs(*each, tempo));
            // A clip names its row twice, by position and by id. Any edit that shifts rows has to
            // bring the position up to date, and the id shows whether it did.
            ASSERT_TRUE(each->rowIndex >= 0 && each->rowIndex < static_cast<std::int64_t>(project.rows.size()));
            ASSERT_EQ(project.rows[static_cast<std::size_t>(each->rowIndex)].rowId, each->rowId);
            ASSERT_GE(each->engineClipId, 0);
            // The index must hand back the very object on the clip list. An equal copy, or an
            // object kept from before an undo, would let later edits through the index miss the
            // project's clip.
            const auto filed = index.clipForEngineId(each->engineClipId);
            ASSERT_TRUE(filed.has_value() && filed->isSameObject(each)) << "engine clip id " << each->engineClipId;
            ASSERT_GT(finish(TrameloEngine::getTrackDuration(each->engineClipId)).value(), 0.0)
                << "the engine holds clip " << each->engineClipId;
        }
        for (const auto& each : project.rows)
        {
            // Pointers in sets compare which clips are filed under a row and ignore the order the
            // index keeps them in. A clip that moved but stayed filed under its old row shows up
            // in both rows' sets.
            std::set<const AudioTrack*> walked;
            std::set<const AudioTrack*> filed;
            for (const auto& clipOnList : project.clips)
                if (clipRowIdForFadeSync(*clipOnList, project.rows) == each.rowId)
                    walked.insert(clipOnList.get());
            for (const auto& clipOnRow : index.clipsOnRow(each.rowId))
                filed.insert(clipOnRow.get());
            ASSERT_EQ(filed, walked) << "row " << each.rowId;
        }
        // The index keeps its own latest end. Shortening, moving or deleting the last clip must
        // bring it down, not just raise it for later clips, and the project length has to follow.
        ASSERT_EQ(index.lastClipEndMs(), lastEnd);
        ASSERT_EQ(project.projectDuration, std::chrono::milliseconds(lastEnd));
        ASSERT_EQ(editorRowIds(), engineRowIds());
    }
}
} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{

// Row and group edits at their edges, on four rows (a clip on rows 1 and 3,
// rows 1 and 2 grouped): each does what it should or records nothing, and
// its undo, redo and undo again give back exactly the rows, groups, mix,
// clips and engine rows that were there, also when the step is read back
// from the saved history.
TEST_F(EditorRowsOnTheEngineTest, RowAndGroupEditsAtTheirEdgesUndoToExactlyWhatWasThere)
{
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 3)).value());
    const char* const names[] = { "Drums", "Bass", "Keys", "Vox" };
    // Four distinct names make a row that came back in the wrong place or with another's name
    // visible in the model text.
    for (std::int64_t i = 0; i < 4; ++i)
        ASSERT_TRUE(finish(Access::renameRow(*state, i, names[i])).value());
    // A saved deletion brings its clips back from the project's audio folder.
    std::filesystem::create_directories(temporary.path() / "edges" / "audio");
    state->project().projectFolder = temporary.path() / "edges";
    ASSERT_TRUE(addToneClip(1, 0.0, "edges/audio/bass.wav"));
    ASSERT_TRUE(addToneClip(3, 0.0, "edges/audio/vox.wav"));
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 1, 2 }, std::string("Band"))).succeeded());
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    // The set-up's own steps leave the history, so that a count of 1 later means the edit alone.
    state->undoManager().clear();
    const auto& project = state->project();
    // The table below writes its expected orders with these ids, so ids[2] stays the Keys row
    // wherever it is moved.
    const auto ids = editorRowIds();
    const auto groupId = project.trackGroups.at(0).id;
    auto& commands = state->rowCommands();

    // Groups are compared by their member ids in order, because the lead's place in the list
    // matters as well as who belongs to the group.
    const auto groupsOf = [&] {
        std::vector<std::vector<std::int64_t>> groups;
        for (const auto& group : project.trackGroups)
            groups.push_back(group.rowIds);
        return groups;
    };
    using Groups = std::vector<std::vector<std::int64_t>>;
    using Ids = std::vector<std::int64_t>;
    // The call toggles, so the same callable folds the group before a case and unfolds it
    // afterwards.
    const auto fold = [&] { return Access::toggleRowGroupCollapsed(*state, groupId); };
    // The inner callable outlives this call, so it must hold its own copy of the parameter; a
    // reference to it would dangle by the time the case runs.
    const auto solo = [&](bool on) { return [&, on] { return Access::setRowSoloedFromUi(*state, 3, on); }; };
    const std::string longName(200, 'x');
    // An edit with recorded false must succeed, change nothing and leave the history empty. The
    // expected rows and groups describe the state right after the edit.
    struct Case
    {
        const char* what;
        std::function<async::Task<>()> edit;
        bool recorded;
        Ids rowsAfter;
        Groups groupsAfter;
        std::function<async::Task<>()> prepare {}, unprepare {};   // outside the step
        bool audible = false;   // the remaining rows play after the edit
    };
    // A group that falls to one member dissolves, so deleting row 1 or 2 leaves no group, and
    // grouping row 0 with row 1 leaves only the new pair. A folded lead carries its hidden row:
    // moving 1 to the top gives 1, 2, 0, 3. Row 0 moved to place 2 lands after the group, not
    // between its members. Moving row 2 to place 3 changes nothing, so no step is recorded.
    const Case cases[] = {
        { "delete the last row", [&] { return commands.deleteRows({ 3 }); }, true, { ids[0], ids[1], ids[2] }, { { ids[1], ids[2] } } },
        { "delete the group's lead", [&] { return commands.deleteRows({ 1 }); }, true, { ids[0], ids[2], ids[3] }, {} },
        { "delete the group's other row", [&] { return commands.deleteRows({ 2 }); }, true, { ids[0], ids[1], ids[3] }, {} },
        { "delete the soloed row", [&] { return commands.deleteRows({ 3 }); }, true, { ids[0], ids[1], ids[2] },
          { { ids[1], ids[2] } }, solo(true), solo(false), true },
        { "group one row", [&] { return Access::createRowGroup(*state, { 0 }); }, false, ids, { { ids[1], ids[2] } } },
        { "group a row with one of another group", [&] { return Access::createRowGroup(*state, { 0, 1 }); }, true, ids,
          { { ids[0], ids[1] } } },
        { "group every row", [&] { return Access::createRowGroup(*state, { 0, 1, 2, 3 }); }, true, ids,
          { { ids[0], ids[1], ids[2], ids[3] } } },
        { "take the last but one row out of its group", [&] { return Access::removeRowFromGroup(*state, 2); }, true, ids, {} },
        { "folded: delete the lead with its hidden row", [&] { return commands.deleteRows({ 2, 1 }); }, true,
          { ids[0], ids[3] }, {}, fold, fold },
        { "folded: move the lead to the top", [&] { return commands.moveRow(1, 0); }, true,
          { ids[1], ids[2], ids[0], ids[3] }, { { ids[1], ids[2] } }, fold, fold },
        { "folded: solo the lead", [&] { return Access::setRowSoloedFromUi(*state, 1, true); }, true, ids,
          { { ids[1], ids[2] } }, fold, fold },
        { "move the last row first", [&] { return commands.moveRow(3, 0); }, true, { ids[3], ids[0], ids[1], ids[2] },
          { { ids[1], ids[2] } } },
        { "move the first row last", [&] { return commands.moveRow(0, 3); }, true, { ids[1], ids[2], ids[3], ids[0] },
          { { ids[1], ids[2] } } },
        { "move a row onto itself", [&] { return commands.moveRow(1, 1); }, false, ids, { { ids[1], ids[2] } } },
        { "move a row into the group", [&] { return commands.moveRow(0, 2); }, true, { ids[1], ids[2], ids[0], ids[3] },
          { { ids[1], ids[2] } } },
        { "move the group's other row out: it stays in its group", [&] { return commands.moveRow(2, 3); }, false, ids,
          { { ids[1], ids[2] } } },
        { "rename to nothing", [&] { return Access::renameRowWithUndo(*state, 0, ""); }, true, ids, { { ids[1], ids[2] } } },
        { "rename to blanks", [&] { return Access::renameRowWithUndo(*state, 0, "   "); }, true, ids, { { ids[1], ids[2] } } },
        { "rename to a long name", [&] { return Access::renameRowWithUndo(*state, 0, longName); }, true, ids, { { ids[1], ids[2] } } },
        { "rename in Korean", [&] { return Access::renameRowWithUndo(*state, 0, "드럼 트랙"); }, true, ids, { { ids[1], ids[2] } } },
        { "rename in Japanese", [&] { return Access::renameRowWithUndo(*state, 0, "ドラムトラック"); }, true, ids, { { ids[1], ids[2] } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(editorRowIds(), ids);
        // Folding or soloing is part of the starting state, not of the edit. It runs before the
        // history is cleared and before the model is taken, so the undo has to return to the
        // folded or soloed state.
        if (c.prepare)
            ASSERT_TRUE(finish(c.prepare()).succeeded());
        state->undoManager().clear();
        const auto before = rowModel();
        ASSERT_TRUE(finish(c.edit()).succeeded());
        const auto after = rowModel();
        EXPECT_EQ(editorRowIds(), c.rowsAfter);
        EXPECT_EQ(engineRowIds(), c.rowsAfter);
        EXPECT_EQ(groupsOf(), c.groupsAfter);
        // Bass on row 1 is still there when the soloed Vox row is deleted. If the solo outlived
        // its row, Bass would stay silent.
        if (c.audible)
            EXPECT_GT(exportedPeak("audible.wav"), 0.2f) << "no solo left silences the rows still there";
        if (! c.recorded)
        {
            EXPECT_EQ(state->undoManager().undoDepth(), 0);
            EXPECT_EQ(after, before);
        }
        else
        {
            // One step for one edit, also when several rows go at once: the single undo below has
            // to bring everything back.
            ASSERT_EQ(state->undoManager().undoDepth(), 1);
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
            EXPECT_EQ(rowModel(), before) << "after its undo";
            ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
            EXPECT_EQ(rowModel(), after) << "after its redo";
            // The step as a reopened project's history gives it back.
            ASSERT_TRUE(replaceLastStepByItsSavedForm());
            const auto undoing = finish(state->undoManager().undo());
            ASSERT_TRUE(undoing.succeeded()) << async::describeError(undoing.error());
            EXPECT_EQ(rowModel(), before) << "after its undo again";
        }
        state->undoManager().clear();
        // The last undo returned to the prepared state, so the group or the soloed row exists
        // again and can be put back as it was. The clearing that follows keeps this from being a
        // step in the next case.
        if (c.unprepare)
            ASSERT_TRUE(finish(c.unprepare()).succeeded());
        state->undoManager().clear();
    }
}

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{

// The engine's mix follows the groups: a member's clip under a muted group
// bus is silent, plays once deleting the lead dissolves the group, and is
// silent again when the undo brings the group back (the saved step too).
TEST_F(EditorRowsOnTheEngineTest, AMutedGroupsBusComesBackWithTheUndoOfItsLeadsDeletion)
{
    std::filesystem::create_directories(temporary.path() / "bus" / "audio");
    // The deletion read back in the second pass finds the member's file through this folder.
    state->project().projectFolder = temporary.path() / "bus";
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    ASSERT_TRUE(finish(Access::ensureRowIndexExists(*state, 2)).value());
    // The only clip is on row 1, the member, so anything heard in the exports below comes through
    // the group's bus or from the member alone.
    ASSERT_TRUE(addToneClip(1, 0.0, "bus/audio/member.wav"));
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 })).succeeded());
    // Row 0 leads the group, and muting the lead mutes the group itself, as the next check shows.
    // The member is not muted by a flag of its own.
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    ASSERT_TRUE(state->project().trackGroups.at(0).muted);
    ASSERT_LT(exportedPeak("muted.wav"), 1e-4f) << "the member plays through the muted bus";

    for (const bool readBack : { false, true })
    {
        SCOPED_TRACE(readBack ? "the deletion read back from the saved history" : "the deletion as made");
        // The second pass starts from what the first undo restored, so it also shows that the
        // restored group can be dissolved again. With row 0 gone the group has one member left and
        // ends.
        ASSERT_TRUE(finish(state->rowCommands().deleteRows({ 0 })).succeeded());
        EXPECT_TRUE(state->project().trackGroups.empty());
        EXPECT_GT(exportedPeak("dissolved.wav"), 0.2f) << "no bus left to mute the member";
        if (readBack)
            ASSERT_TRUE(replaceLastStepByItsSavedForm());
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        EXPECT_TRUE(state->project().trackGroups[0].muted);
        EXPECT_EQ(editorRowIds(), engineRowIds());
        // The flag on the project's group would be true even if the engine had not built the muted
        // bus again; the rendered silence shows that the engine has it too.
        EXPECT_LT(exportedPeak("restored.wav"), 1e-4f) << "the group's bus is muted again";
    }
}

} // namespace
} // namespace tramelo
