// A row with effects of its own that becomes a track group's lead: its row
// calls reach the group's chain from then on, while its own chain keeps
// playing. Both chains stay where they are through effect steps on the
// group's chain, their undo, and saving and reopening more than once.
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

namespace tramelo
{
namespace
{
using Value = embedding::EncodableValue;
using testing::failureText;

const char* const bassAndPads = R"({
    "version": 6, "name": "Low end", "tempoBpm": 120,
    "rows": [{"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio"},
             {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio"}],
    "rowEffects": [
        {"row": 0, "rowId": 9, "effects": [
            {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -12.0}}]},
        {"row": 1, "rowId": 12, "effects": []}]})";

// Bass and Pads as above, with Keys below them and a Delay on Pads.
const char* const bassPadsAndKeys = R"({
    "version": 6, "name": "Low end", "tempoBpm": 120,
    "rows": [{"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio"},
             {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio"},
             {"rowId": 15, "name": "Keys", "iconId": 1, "kind": "audio"}],
    "rowEffects": [
        {"row": 0, "rowId": 9, "effects": [
            {"effectId": "Compressor", "bypassed": false, "params": {"Threshold": -12.0}}]},
        {"row": 1, "rowId": 12, "effects": [{"effectId": "Delay", "bypassed": false, "params": {}}]},
        {"row": 2, "rowId": 15, "effects": []}]})";

class GroupedLeadRowEffectsTest : public testing::EditorReopenTest
{
protected:
    EditorEffectChainEdits& edits() { return *state->objects().effectChainEdits; }

    // One chain as the engine holds it: each effect with the value of one parameter.
    std::string chainText(std::int64_t row, bool own, const std::string& parameter)
    {
        const auto names = finish(TrameloEngine::getTrackEffectsForRow(row, own));
        EXPECT_TRUE(names.succeeded()) << failureText(names);
        std::string text;
        for (std::size_t slot = 0; names.succeeded() && slot < names.value().size(); ++slot)
        {
            const auto described = finish(TrameloEngine::getTrackPluginParameters(row, static_cast<std::int64_t>(slot), own));
            std::string value = "?";
            for (const auto& description : described.succeeded() ? described.value() : std::vector<embedding::EncodableMap> {})
                if (juce::String(reply::textForm(reply::entry(description, "name"))).equalsIgnoreCase(juce::String(parameter)))
                    value = std::to_string(static_cast<int>(std::lround(reply::realOr(reply::entry(description, "value"), 0.0))));
            text += (text.empty() ? "" : ", ") + names.value()[slot] + " " + parameter + " " + value;
        }
        return text;
    }

    // Bass's own chain and its group's chain (reached through Bass, the lead).
    void expectChains(const std::string& when)
    {
        SCOPED_TRACE(when);
        EXPECT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -12") << "Bass's own chain";
        EXPECT_EQ(chainText(0, false, "Mix"), "Reverb Mix " + std::to_string(groupReverbMix)) << "the group's chain";
        EXPECT_EQ(chainText(1, true, "Threshold"), "") << "Pads' own chain";
    }

    // Writes the project and opens it, in this engine session or a new one.
    void openDocument(const char* document, bool inANewEngineSession)
    {
        std::ofstream(song() / "project.json") << document;
        if (inANewEngineSession)
            reopenInANewEngineSession();
        else
            startSession();
    }

    // Opens Bass (with a Compressor of its own) and Pads, groups them under
    // Bass and adds a Reverb to the group's chain; answers the Reverb's Mix.
    int openGroupedWithAReverb(bool inANewEngineSession = false)
    {
        openDocument(bassAndPads, inANewEngineSession);
        if (HasFatalFailure())
            return 0;
        EXPECT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 }, std::string("Low end"))).succeeded());
        EXPECT_TRUE(finish(edits().insertRowEffect(0, "Reverb")).succeeded());
        return static_cast<int>(std::lround(std::stod(chainText(0, false, "Mix").substr(std::string("Reverb Mix ").size()))));
    }

    // The saved deletion step's snapshot in a history.
    static Json* deleteStepSnapshot(Json& history)
    {
        if (! history.is_object() || ! history["undo"].is_array())
            return nullptr;
        for (auto& record : history["undo"])
            if (record.is_object() && record["command"].is_object() && record["command"].value("type", "") == "deleteRow")
                return &record["command"]["snapshot"];
        return nullptr;
    }

    // The effects of the lead's own chain in the project's saved deletion step.
    Json deleteStepOwnEffects()
    {
        auto document = jsonFile(song() / "project.json");
        const auto* snapshot = deleteStepSnapshot(document["undoHistory"]);
        EXPECT_NE(snapshot, nullptr) << "no saved deletion step";
        return snapshot != nullptr ? snapshot->value("ownEffects", Json::array()) : Json::array();
    }

    // The saved step, in the project and in its history file, as a writer
    // that did not keep the lead's own chain left it.
    void dropDeleteStepOwnEffects()
    {
        for (const auto& path : { song() / "project.json", song() / ".tramelo_undo" / "history.json" })
        {
            auto document = jsonFile(path);
            auto* snapshot = deleteStepSnapshot(path.filename() == "project.json" ? document["undoHistory"] : document);
            ASSERT_NE(snapshot, nullptr) << path;
            snapshot->erase("ownEffects");
            std::ofstream(path) << writeJsonText(document);
        }
    }

    // A chain's effect names, as the engine plays it and as the project
    // (which a recovery draft writes) keeps it.
    static std::string namesOf(const std::vector<std::string>& names)
    {
        std::string text;
        for (const auto& name : names)
            text += name + ";";
        return text;
    }
    std::string engineNames(std::int64_t row, bool own)
    {
        const auto names = finish(TrameloEngine::getTrackEffectsForRow(row, own));
        EXPECT_TRUE(names.succeeded()) << failureText(names);
        return names.succeeded() ? namesOf(names.value()) : std::string("?");
    }
    static std::string projectNames(const Json& document, std::int64_t rowId, const char* key)
    {
        std::vector<std::string> names;
        for (const auto& entry : document.at("rowEffects"))
            if (entry.value("rowId", std::int64_t { -1 }) == rowId && entry.contains(key))
                for (const auto& effect : entry.at(key))
                    names.push_back(effect.value("effectId", std::string("?")));
        return namesOf(names);
    }

    // Every row's chains in the project equal the engine's: the one its calls
    // reach and, for a lead, its own.
    void expectProjectChainsAsPlayed(const std::string& when)
    {
        SCOPED_TRACE(when);
        const auto document = testing::projectDocumentOf(*state);
        for (std::size_t at = 0; at < state->project().rows.size(); ++at)
        {
            const auto row = static_cast<std::int64_t>(at);
            const auto rowId = state->project().rows[at].rowId;
            const bool leads = trackGroupLedBy(state->project().trackGroups, rowId) != nullptr;
            EXPECT_EQ(projectNames(document, rowId, "effects"), engineNames(row, false)) << "row " << rowId << "'s called chain";
            EXPECT_EQ(projectNames(document, rowId, "ownEffects"), leads ? engineNames(row, true) : std::string())
                << "row " << rowId << "'s own chain";
        }
    }

    // The last step undone and then redone, the project's chains as the
    // engine plays them after each.
    void expectUndoAndRedoKeepChainsAsPlayed()
    {
        auto& undo = *state->objects().undoCommands;
        ASSERT_TRUE(finish(undo.performEditorUndo()).succeeded());
        expectProjectChainsAsPlayed("undone");
        ASSERT_TRUE(finish(undo.performEditorRedo()).succeeded());
        expectProjectChainsAsPlayed("redone");
    }

    // Opens Bass, Pads and Keys, groups Bass and Pads under Bass and adds a
    // Reverb to the group's chain.
    void openThreeWithBassAndPadsGrouped()
    {
        std::ofstream(song() / "project.json") << bassPadsAndKeys;
        startSession();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 }, std::string("Low end"))).succeeded());
        ASSERT_TRUE(finish(edits().insertRowEffect(0, "Reverb")).succeeded());
        expectProjectChainsAsPlayed("Bass and Pads grouped, with a Reverb");
    }

    // A case after the first starts over in a project folder of its own.
    void emptySongFolder()
    {
        std::filesystem::remove_all(song());
        std::filesystem::create_directories(song() / "audio");
    }

    // The group's Reverb turned as in its own window, with no step.
    void turnGroupReverbMix(double mix)
    {
        ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Mix", Value(mix), false)).succeeded());
    }

    // Bass and Pads grouped with a Reverb (Keys below), its Mix turned to 30.
    void openThreeGroupedWithTheReverbAtThirty(bool inAFolderOfItsOwn)
    {
        if (inAFolderOfItsOwn)
            emptySongFolder();
        openThreeWithBassAndPadsGrouped();
        if (! HasFatalFailure())
            turnGroupReverbMix(30.0);
    }

    int groupReverbMix = 0;
};

TEST_F(GroupedLeadRowEffectsTest, ALeadRowsOwnChainAndItsGroupsChainEachStayWhereTheyAreThroughStepsUndoAndReopening)
{
    const auto mixBefore = openGroupedWithAReverb();
    if (HasFailure())
        return;
    ASSERT_TRUE(finish(edits().rowEffectParamCommitted(0, 0, "Mix", Value(static_cast<double>(mixBefore)), Value(40.0))).succeeded());
    groupReverbMix = 40;
    expectChains("after a step on the group's chain");

    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    groupReverbMix = mixBefore;
    expectChains("after its undo");

    for (const auto* reopening : { "after saving and reopening", "after saving and reopening again" })
    {
        static_cast<void>(savedDocument());
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        expectChains(reopening);
    }
    const auto rowEffects = savedDocument().at("rowEffects");
    EXPECT_EQ(rowEffects.at(0).at("effects").size(), 1u) << "the lead's entry holds its group's chain";
    EXPECT_EQ(rowEffects.at(0).at("ownEffects").size(), 1u);
    EXPECT_FALSE(rowEffects.at(1).contains("ownEffects"));
}

// The engine drops a row's chains with the row: the deletion's undo brings
// back the lead's own chain beside its group's, playing and saved.
TEST_F(GroupedLeadRowEffectsTest, ALeadRowsDeletionUndoneBringsBackItsOwnChain)
{
    groupReverbMix = openGroupedWithAReverb();
    if (HasFailure())
        return;

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    ASSERT_EQ(state->project().rows.size(), 1u);
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_EQ(state->project().rows.size(), 2u);
    ASSERT_EQ(state->project().rows.at(0).rowId, 9);
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    expectChains("after the deletion's undo");
    const auto rowEffects = savedDocument().at("rowEffects");
    ASSERT_TRUE(rowEffects.at(0).contains("ownEffects")) << writeJsonText(rowEffects);
    EXPECT_EQ(rowEffects.at(0).at("ownEffects").at(0).at("effectId"), "Compressor");
}

// Grouping moves the row's chain to its own at once, as the engine plays it:
// the project (and so any draft or deletion step taken from it) holds it
// there before any save, and the grouping's undo gives it back to the row.
TEST_F(GroupedLeadRowEffectsTest, ARowGroupedInTheSessionHoldsItsChainAsItsOwnUntilTheGroupingIsUndone)
{
    std::ofstream(song() / "project.json") << bassAndPads;
    startSession();
    if (HasFatalFailure())
        return;
    const auto bassEntry = [this] { return testing::projectDocumentOf(*state).at("rowEffects").at(0); };
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 }, std::string("Low end"))).succeeded());
    EXPECT_EQ(bassEntry().at("effects"), Json::array()) << writeJsonText(bassEntry());
    EXPECT_EQ(bassEntry().value("ownEffects", Json::array()).size(), 1u) << writeJsonText(bassEntry());

    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_EQ(state->project().rows.at(0).rowId, 9);
    EXPECT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -12") << "Bass's own chain after the deletion's undo";

    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_TRUE(state->project().trackGroups.empty());
    EXPECT_EQ(bassEntry().at("effects").size(), 1u) << writeJsonText(bassEntry());
    EXPECT_FALSE(bassEntry().contains("ownEffects")) << writeJsonText(bassEntry());
}

// A redone deletion keeps the lead's own chain as it plays then, as it keeps
// the group's: a value turned without a step (in a plug-in's own window) is
// not lost by the next undo.
// So does the step rebuilt from a saved history.
TEST_F(GroupedLeadRowEffectsTest, ARedoneLeadRowDeletionKeepsItsOwnChainAsItPlays)
{
    for (const bool rebuilt : { false, true })
    {
        SCOPED_TRACE(rebuilt ? "the step rebuilt after reopening" : "the step made in the session");
        if (rebuilt)
            emptySongFolder();
        groupReverbMix = openGroupedWithAReverb(rebuilt);
        if (HasFailure())
            return;
        ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
        if (rebuilt)
        {
            static_cast<void>(savedDocument());
            reopenInANewEngineSession();
            if (HasFatalFailure())
                return;
        }
        auto& undo = *state->objects().undoCommands;
        ASSERT_TRUE(finish(undo.performEditorUndo()).succeeded());
        ASSERT_EQ(state->project().rows.at(0).rowId, 9);
        ASSERT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -12");
        ASSERT_TRUE(finish(TrameloEngine::setTrackEffect(0, 0, "Threshold", Value(-30.0), true)).succeeded());
        ASSERT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -30");
        ASSERT_TRUE(finish(undo.performEditorRedo()).succeeded());
        ASSERT_TRUE(finish(undo.performEditorUndo()).succeeded());
        ASSERT_EQ(state->project().rows.at(0).rowId, 9);
        EXPECT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -30") << "Bass's own chain";
        EXPECT_EQ(chainText(0, false, "Mix"), "Reverb Mix " + std::to_string(groupReverbMix)) << "the group's chain";
    }
}

// The deletion's step in the saved history keeps the lead's own chain: the
// undo after reopening brings it back. A history written before the step kept
// it still reads, the lead coming back with its group's chain only.
TEST_F(GroupedLeadRowEffectsTest, ALeadRowsDeletionUndoneAfterReopeningBringsBackItsOwnChain)
{
    for (const bool historyKeepsIt : { true, false })
    {
        SCOPED_TRACE(historyKeepsIt ? "a history that keeps the lead's own chain" : "a history written before it did");
        // The second case starts over in a project folder of its own.
        const bool again = ! historyKeepsIt;
        if (again)
            emptySongFolder();
        groupReverbMix = openGroupedWithAReverb(again);
        if (HasFailure())
            return;
        ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
        static_cast<void>(savedDocument());
        ASSERT_EQ(deleteStepOwnEffects().size(), 1u) << "the saved step keeps the lead's own chain";
        if (! historyKeepsIt)
            dropDeleteStepOwnEffects();
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;

        static_cast<void>(savedDocument());
        EXPECT_EQ(deleteStepOwnEffects().size(), historyKeepsIt ? 1u : 0u) << "saved again as it was read";
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        ASSERT_EQ(state->project().rows.size(), 2u);
        ASSERT_EQ(state->project().rows.at(0).rowId, 9);
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        EXPECT_EQ(chainText(0, true, "Threshold"), historyKeepsIt ? "Compressor Threshold -12" : "") << "Bass's own chain";
        EXPECT_EQ(chainText(0, false, "Mix"), "Reverb Mix " + std::to_string(groupReverbMix)) << "the group's chain";
        const auto lead = savedDocument().at("rowEffects").at(0);
        EXPECT_EQ(lead.at("effects").size(), 1u) << writeJsonText(lead);
        EXPECT_EQ(lead.contains("ownEffects"), historyKeepsIt) << writeJsonText(lead);
    }
}

// A lead that leads another group after the same change: its first group
// went with its chain, the new one starts with none, and its own chain stays.
TEST_F(GroupedLeadRowEffectsTest, ARowThatLeadsAnotherGroupTakesTheNewGroupsChainAndKeepsItsOwn)
{
    openThreeWithBassAndPadsGrouped();
    if (HasFatalFailure())
        return;
    // Pads left alone in its group, the group goes; Bass leads the new one.
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 2 }, std::string("Bass and keys"))).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    ASSERT_EQ(state->project().trackGroups.at(0).rowIds.front(), 9);
    EXPECT_EQ(engineNames(0, false), "") << "the new group's chain";
    EXPECT_EQ(engineNames(0, true), "Compressor;") << "Bass's own chain";
    expectProjectChainsAsPlayed("Bass leads the new group");
    expectUndoAndRedoKeepChainsAsPlayed();
}

// A group made again by an undo, with no lead known to the session, takes
// back the chain it played when the ungroup dropped it, not the one the
// file kept in the group's own entry.
TEST_F(GroupedLeadRowEffectsTest, AGroupMadeAgainByAnUndoTakesBackTheChainItPlayed)
{
    std::ofstream(song() / "project.json") << R"({
        "version": 6, "name": "Low end", "tempoBpm": 120,
        "rows": [{"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio", "groupId": "g1"},
                 {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio", "groupId": "g1"}],
        "trackGroups": [{"id": "g1", "name": "Low end", "rowIds": [9, 12],
                         "effects": [{"effectId": "Delay", "bypassed": false, "params": {}}]}],
        "rowEffects": [
            {"row": 0, "rowId": 9, "effects": [{"effectId": "Reverb", "bypassed": false, "params": {}}],
             "ownEffects": [{"effectId": "Compressor", "bypassed": false, "params": {}}]},
            {"row": 1, "rowId": 12, "effects": []}]})";
    startSession();
    if (HasFatalFailure())
        return;
    expectProjectChainsAsPlayed("opened");
    ASSERT_TRUE(finish(Access::removeRowFromGroup(*state, 1)).succeeded());
    ASSERT_TRUE(state->project().trackGroups.empty());
    expectProjectChainsAsPlayed("ungrouped");
    ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 1u);
    EXPECT_EQ(engineNames(0, false), "Reverb;") << "the group's chain";
    expectProjectChainsAsPlayed("ungrouping undone");
}

// Every step that drops a group (an ungroup, a regrouping that leaves one row
// behind, the deletion of a member, alone or with other rows) keeps the group's chain as it plays: its
// undo gives the chain back, with a value turned since without a step.
TEST_F(GroupedLeadRowEffectsTest, AGroupDroppedByAStepComesBackByItsUndoWithTheChainItPlayed)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>(AudioEditorScreenState2&)> drop;
    };
    const std::vector<Case> cases {
        { "the ungroup", [](AudioEditorScreenState2& s) { return Access::removeRowFromGroup(s, 1); } },
        { "a regrouping that leaves Bass alone",
          [](AudioEditorScreenState2& s) { return Access::createRowGroup(s, { 1, 2 }, std::string("Pads and keys")); } },
        { "the deletion of Pads", [](AudioEditorScreenState2& s) { return Access::deleteRowWithUndo(s, 1); } },
        { "the deletion of Pads and Keys together",
          [](AudioEditorScreenState2& s) { return s.rowCommands().deleteRows({ 1, 2 }); } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        openThreeGroupedWithTheReverbAtThirty(&each != &cases.front());
        if (HasFatalFailure())
            return;
        auto& undo = *state->objects().undoCommands;
        const auto expectGroupBack = [this](const std::string& when, int mix) {
            SCOPED_TRACE(when);
            ASSERT_EQ(state->project().trackGroups.size(), 1u);
            ASSERT_EQ(state->project().trackGroups.at(0).rowIds, (std::vector<std::int64_t> { 9, 12 }));
            EXPECT_EQ(chainText(0, false, "Mix"), "Reverb Mix " + std::to_string(mix)) << "the group's chain";
            EXPECT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -12") << "Bass's own chain";
            expectProjectChainsAsPlayed(when);
        };
        ASSERT_TRUE(finish(each.drop(*state)).succeeded());
        ASSERT_EQ(trackGroupLedBy(state->project().trackGroups, 9), nullptr) << "Bass leads no group";
        expectProjectChainsAsPlayed("dropped");
        ASSERT_TRUE(finish(undo.performEditorUndo()).succeeded());
        expectGroupBack("undone", 30);
        turnGroupReverbMix(45.0);
        ASSERT_TRUE(finish(undo.performEditorRedo()).succeeded());
        ASSERT_EQ(trackGroupLedBy(state->project().trackGroups, 9), nullptr) << "Bass leads no group";
        expectProjectChainsAsPlayed("redone");
        ASSERT_TRUE(finish(undo.performEditorUndo()).succeeded());
        expectGroupBack("undone again", 45);
    }
}

// The saved history keeps a dropped group's chain with the step, as the group
// played it at the step's latest run: its undo after reopening gives it back,
// and so does a redo after reopening and its undo. A history written before
// the step kept it reads as it did, the group coming back with an empty chain.
TEST_F(GroupedLeadRowEffectsTest, AGroupDroppedByASavedStepComesBackAfterReopeningWithTheChainItPlayed)
{
    enum class Drop
    {
        ungroup,
        regrouping,
        deletion
    };
    enum class Runs
    {
        once,
        // Undone, the Reverb turned to 45 without a step, redone, then saved.
        redoneBeforeSaving,
        // Undone, the Reverb turned to 45 without a step, saved, then redone after reopening.
        redoneAfterReopening,
        // As above, the Reverb turned to 60 before the redo, then saved and reopened again.
        redoneAfterReopeningAndSaved
    };
    struct Case
    {
        const char* name;
        Drop drop;
        Runs runs;
        bool historyKeepsIt;
        int mix;
    };
    const Case cases[] = {
        { "the ungroup", Drop::ungroup, Runs::once, true, 30 },
        { "the deletion of Pads", Drop::deletion, Runs::once, true, 30 },
        { "the ungroup redone before saving", Drop::ungroup, Runs::redoneBeforeSaving, true, 45 },
        { "the regrouping redone before saving", Drop::regrouping, Runs::redoneBeforeSaving, true, 45 },
        { "the deletion redone before saving", Drop::deletion, Runs::redoneBeforeSaving, true, 45 },
        { "the ungroup redone after reopening", Drop::ungroup, Runs::redoneAfterReopening, true, 45 },
        { "the deletion redone after reopening", Drop::deletion, Runs::redoneAfterReopening, true, 45 },
        { "the ungroup redone after reopening, saved", Drop::ungroup, Runs::redoneAfterReopeningAndSaved, true, 60 },
        { "the regrouping redone after reopening, saved", Drop::regrouping, Runs::redoneAfterReopeningAndSaved, true, 60 },
        { "the deletion redone after reopening, saved", Drop::deletion, Runs::redoneAfterReopeningAndSaved, true, 60 },
        { "the ungroup in a history written before", Drop::ungroup, Runs::once, false, 0 },
        { "the deletion in a history written before", Drop::deletion, Runs::once, false, 0 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        openThreeGroupedWithTheReverbAtThirty(&each != &cases[0]);
        if (HasFatalFailure())
            return;
        const auto dropping = [&each](AudioEditorScreenState2& s) {
            switch (each.drop)
            {
            case Drop::ungroup: return Access::removeRowFromGroup(s, 1);
            case Drop::regrouping: return Access::createRowGroup(s, { 1, 2 }, std::string("Pads and keys"));
            case Drop::deletion: break;
            }
            return Access::deleteRowWithUndo(s, 1);
        };
        ASSERT_TRUE(finish(dropping(*state)).succeeded());
        if (each.runs != Runs::once)
        {
            ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
            turnGroupReverbMix(45.0);
        }
        if (each.runs == Runs::redoneBeforeSaving)
            ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
        static_cast<void>(savedDocument());
        if (! each.historyKeepsIt)
            for (const auto& path : { song() / "project.json", song() / ".tramelo_undo" / "history.json" })
            {
                // The key written beside the step's snapshot, anywhere in the document.
                auto text = writeJsonText(jsonFile(path));
                ASSERT_NE(text.find("groupEffects"), std::string::npos) << path;
                auto document = jsonFile(path);
                const std::function<void(Json&)> drop = [&drop](Json& value) {
                    if (value.is_object())
                        value.erase("groupEffects");
                    if (value.is_object() || value.is_array())
                        for (auto& item : value)
                            drop(item);
                };
                drop(document);
                std::ofstream(path) << writeJsonText(document);
            }
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        if (each.runs == Runs::redoneAfterReopeningAndSaved)
            turnGroupReverbMix(60.0);
        if (each.runs == Runs::redoneAfterReopening || each.runs == Runs::redoneAfterReopeningAndSaved)
        {
            ASSERT_TRUE(finish(state->objects().undoCommands->performEditorRedo()).succeeded());
            ASSERT_EQ(trackGroupLedBy(state->project().trackGroups, 9), nullptr) << "Bass leads no group";
        }
        if (each.runs == Runs::redoneAfterReopeningAndSaved)
        {
            static_cast<void>(savedDocument());
            reopenInANewEngineSession();
            if (HasFatalFailure())
                return;
        }
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        ASSERT_EQ(state->project().trackGroups.at(0).rowIds, (std::vector<std::int64_t> { 9, 12 }));
        EXPECT_EQ(chainText(0, false, "Mix"), each.historyKeepsIt ? "Reverb Mix " + std::to_string(each.mix) : "")
            << "the group's chain";
        EXPECT_EQ(chainText(0, true, "Threshold"), "Compressor Threshold -12") << "Bass's own chain";
        expectProjectChainsAsPlayed("undone after reopening");
    }
}

// A group's lead changes by a move inside the group, or by the lead's
// deletion in a group that keeps two rows: the new lead's calls reach the
// chain its former lead's reached, and each row's own chain stays its own.
TEST_F(GroupedLeadRowEffectsTest, ALeadChangedByAMoveOrADeletionKeepsEveryChainAsPlayed)
{
    for (const bool byDeletion : { false, true })
    {
        SCOPED_TRACE(byDeletion ? "the lead deleted" : "a row moved above the lead");
        if (byDeletion)
            emptySongFolder();
        openDocument(bassPadsAndKeys, byDeletion);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(finish(Access::createRowGroup(*state, byDeletion ? std::vector<std::int64_t> { 0, 1, 2 }
                                                                     : std::vector<std::int64_t> { 0, 1 },
                                                  std::string("Low end")))
                        .succeeded());
        ASSERT_TRUE(finish(edits().insertRowEffect(0, "Reverb")).succeeded());
        expectProjectChainsAsPlayed("grouped with a Reverb");
        if (byDeletion)
            ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 0)).succeeded());
        else
            ASSERT_TRUE(finish(state->rowCommands().moveRow(1, 0)).succeeded());
        ASSERT_EQ(state->project().trackGroups.size(), 1u);
        ASSERT_EQ(state->project().trackGroups.at(0).rowIds.front(), 12) << "Pads leads";
        EXPECT_EQ(engineNames(0, false), "Reverb;") << "the group's chain, through Pads";
        EXPECT_EQ(engineNames(0, true), "Delay;") << "Pads' own chain";
        expectProjectChainsAsPlayed("Pads leads");
        expectUndoAndRedoKeepChainsAsPlayed();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(finish(state->objects().undoCommands->performEditorUndo()).succeeded());
        expectProjectChainsAsPlayed("undone again");
        EXPECT_EQ(engineNames(0, true), "Compressor;") << "Bass's own chain";
    }
}

// The global bypass silences the lead's own chain with its group's, and gives
// each its flag back; a save meanwhile keeps the flags the user set.
TEST_F(GroupedLeadRowEffectsTest, TheGlobalBypassSilencesALeadRowsOwnChainAndGivesItsFlagBack)
{
    for (const bool ownOff : { false, true })
    {
        SCOPED_TRACE(ownOff ? "the own Compressor bypassed" : "the own Compressor on");
        // The second case starts over in a new engine session.
        emptySongFolder();
        static_cast<void>(openGroupedWithAReverb(ownOff));
        if (HasFatalFailure())
            return;
        if (ownOff)
            ASSERT_TRUE(finish(TrameloEngine::bypassRowEffect(0, 0, true, true)).succeeded());
        const auto offText = [this](bool own) {
            const auto reading = finish(TrameloEngine::getRowEffectBypassState(0, 0, own));
            EXPECT_TRUE(reading.succeeded()) << failureText(reading);
            return std::string(reading.succeeded() && reading.value() ? "off" : "on");
        };
        const std::string ownBefore = ownOff ? "off" : "on";

        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
        EXPECT_EQ(offText(true), "off") << "Bass's own Compressor, the bypass on";
        EXPECT_EQ(offText(false), "off") << "the group's Reverb, the bypass on";
        const auto rowEffects = savedDocument().at("rowEffects");
        EXPECT_EQ(rowEffects.at(0).at("ownEffects").at(0).value("bypassed", ! ownOff), ownOff) << writeJsonText(rowEffects);
        EXPECT_EQ(rowEffects.at(0).at("effects").at(0).value("bypassed", true), false) << writeJsonText(rowEffects);

        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());
        EXPECT_EQ(offText(true), ownBefore) << "Bass's own Compressor, the bypass off";
        EXPECT_EQ(offText(false), "on") << "the group's Reverb, the bypass off";
    }
}

// A row that stops leading while the bypass is on plays its own chain as its
// row's again: turning the bypass off gives those effects their flags back.
TEST_F(GroupedLeadRowEffectsTest, ALeadThatStopsLeadingWhileTheBypassIsOnGetsItsOwnEffectsBack)
{
    const std::vector<std::pair<const char*, std::function<async::Task<>(AudioEditorScreenState2&)>>> changes {
        { "Bass taken out of the group", [](AudioEditorScreenState2& s) { return Access::removeRowFromGroup(s, 0); } },
        { "Pads moved above Bass", [](AudioEditorScreenState2& s) { return s.rowCommands().moveRow(1, 0); } },
    };
    bool first = true;
    for (const auto& [change, apply] : changes)
    {
        SCOPED_TRACE(change);
        emptySongFolder();
        openDocument(bassAndPads, ! first);
        first = false;
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 }, std::string("Low end"))).succeeded());
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(true)).succeeded());
        ASSERT_TRUE(finish(apply(*state)).succeeded());
        ASSERT_TRUE(finish(edits().toggleGlobalFxBypass(false)).succeeded());

        const auto bass = Access::rowIndexForId(*state, 9);
        ASSERT_GE(bass, 0);
        EXPECT_EQ(engineNames(bass, false), "Compressor;") << "Bass's row chain";
        const auto reading = finish(TrameloEngine::getRowEffectBypassState(bass, 0, false));
        ASSERT_TRUE(reading.succeeded()) << failureText(reading);
        EXPECT_FALSE(reading.value()) << "Bass's Compressor stayed bypassed";
    }
}

// A project saved before lead rows kept their own chain: the lead's saved
// chain is its group's, and the project opens and saves as it did.
TEST_F(GroupedLeadRowEffectsTest, AProjectWhoseLeadHoldsOnlyItsGroupsChainOpensAndSavesAsBefore)
{
    std::ofstream(song() / "project.json") << R"({
        "version": 6, "name": "Low end", "tempoBpm": 120,
        "rows": [{"rowId": 9, "name": "Bass", "iconId": 4, "kind": "audio", "groupId": "g1"},
                 {"rowId": 12, "name": "Pads", "iconId": 1, "kind": "audio", "groupId": "g1"}],
        "trackGroups": [{"id": "g1", "name": "Low end", "rowIds": [9, 12], "effects": []}],
        "rowEffects": [
            {"row": 0, "rowId": 9, "effects": [{"effectId": "Reverb", "bypassed": false, "params": {"Mix": 25.0}}]},
            {"row": 1, "rowId": 12, "effects": []}]})";
    startSession();
    if (HasFatalFailure())
        return;

    EXPECT_EQ(chainText(0, false, "Mix"), "Reverb Mix 25") << "the group's chain";
    EXPECT_EQ(chainText(0, true, "Mix"), "") << "Bass's own chain";
    const auto rowEffects = savedDocument().at("rowEffects");
    ASSERT_EQ(rowEffects.size(), 2u);
    EXPECT_EQ(rowEffects.at(0).at("effects").size(), 1u);
    for (const auto& entry : rowEffects)
        EXPECT_FALSE(entry.contains("ownEffects")) << writeJsonText(entry);
}

} // namespace
} // namespace tramelo
