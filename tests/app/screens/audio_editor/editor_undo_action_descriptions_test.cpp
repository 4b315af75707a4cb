// The history names of the small row and metadata steps, their change
// flags, and the identity rule of a created row.
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/phone_mic_cleanup_metadata_action.h"
#include "app/screens/audio_editor/row_create_undo_action.h"
#include "app/screens/audio_editor/row_flag_undo_actions.h"
#include "app/screens/audio_editor/row_role_override_undo_action.h"
#include "app/screens/audio_editor/row_selection_undo_action.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Already finished when it returns, so an action built on it can complete inside the same call,
// with no event loop to turn.
async::Task<> nothing() { return async::Task<>::completed(); }

// A member for the compound cases, where only its change flag matters.
std::shared_ptr<testing::ScriptedUndoAction> step(bool changes)
{
    auto scripted = std::make_shared<testing::ScriptedUndoAction>("step");
    scripted->changes = changes;
    return scripted;
}

TEST(EditorUndoActionDescriptionsTest, EachStepNamesItselfAndSaysWhetherItChangedAnything)
{
    // The loop below asks each action only for its description and its change flag, so these
    // callbacks are here to satisfy the constructors and stay free of expectations.
    const auto flag = [](std::int64_t, bool, const std::string&, std::optional<bool>, RowFlagUndoAction::LeadValue) {
        return nothing();
    };
    const auto role = [](std::int64_t, std::string) { return nothing(); };
    struct Case
    {
        const char* what;
        EditorUndoActionPtr action;
        const char* description;
        bool didChange;
    };
    // The names follow the value a step goes to, not the one it leaves: false to true is "Mute
    // row", true to false is "Unmute row". For the role override an empty new value means
    // clearing, so "" to "bass" is a set and "bass" to "" a clear. A compound reports a change as
    // soon as one member does.
    const Case cases[] = {
        { "mute on", std::make_shared<RowMuteUndoAction>(1, false, true, "", std::nullopt, std::nullopt, flag), "Mute row", true },
        { "mute off", std::make_shared<RowMuteUndoAction>(1, true, false, "g", true, false, flag), "Unmute row", true },
        { "solo on", std::make_shared<RowSoloUndoAction>(1, false, true, "", std::nullopt, std::nullopt, flag), "Solo row", true },
        { "solo off", std::make_shared<RowSoloUndoAction>(1, true, false, "", std::nullopt, std::nullopt, flag), "Unsolo row", true },
        { "create", std::make_shared<RowCreateUndoAction>(std::nullopt, Json::object(), RowCreateUndoAction::Steps {}), "Create row", true },
        { "select", std::make_shared<RowSelectionUndoAction>(std::nullopt, 3, [](std::optional<std::int64_t>) { return nothing(); }), "Select row", true },
        { "role set", std::make_shared<RowRoleOverrideUndoAction>(1, "", "bass", role), "Set row role override", true },
        { "role cleared", std::make_shared<RowRoleOverrideUndoAction>(1, "bass", "", role), "Clear row role override", true },
        { "phone cleanup",
          std::make_shared<PhoneMicCleanupMetadataAction>(PhoneMicCleanupMetadataAction::Presets {}, "voice",
                                                          [](PhoneMicCleanupMetadataAction::Presets) { return nothing(); }),
          "Set phone-recording cleanup metadata", true },
        { "compound, one member changed", std::make_shared<CompoundUndoAction>("Both", std::vector<EditorUndoActionPtr> { step(false), step(true) }), "Both", true },
        { "compound, none changed", std::make_shared<CompoundUndoAction>("Neither", std::vector<EditorUndoActionPtr> { step(false), step(false) }), "Neither", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.action->description(), c.description);
        EXPECT_EQ(c.action->didChange(), c.didChange);
    }
}

TEST(EditorUndoActionDescriptionsTest, PhoneCleanupAppliesThePresetToEveryCleanedClipInOrder)
{
    // The two clips start with different presets so that undo has to restore each clip's own
    // value: redo gives both "voice", undo gives b its empty preset and a its "room" back.
    std::vector<PhoneMicCleanupMetadataAction::Presets> applied;
    PhoneMicCleanupMetadataAction action({ { "b", "" }, { "a", "room" } }, "voice",
                                         [&applied](PhoneMicCleanupMetadataAction::Presets presets) {
                                             applied.push_back(std::move(presets));
                                             return nothing();
                                         });
    // The outcome is read straight after the call. That works only because the callback returns a
    // completed task; one that finished later would need the loop to run first.
    ASSERT_TRUE(action.redo().outcome().succeeded());
    ASSERT_TRUE(action.undo().outcome().succeeded());
    using Presets = PhoneMicCleanupMetadataAction::Presets;
    EXPECT_EQ(applied, (std::vector<Presets> { { { "b", "voice" }, { "a", "voice" } }, { { "b", "" }, { "a", "room" } } }));
}

class RowCreateUndoActionTest : public testing::FakeEngineTest
{
protected:
    // The callbacks capture the fixture, not copies of its fields, so a test can change nextId or
    // failSelection after the action is built and the next run sees it. Each call is logged before
    // its result is decided, so a failing selection still shows up in the log.
    RowCreateUndoAction::Steps steps()
    {
        RowCreateUndoAction::Steps made;
        made.createRow = [this](std::optional<std::int64_t> expected) {
            log.push_back("create " + (expected ? std::to_string(*expected) : std::string("any")));
            // The answer ignores the id asked for. That lets a test play an engine that hands out
            // a different row than the one expected.
            return async::Task<std::int64_t>::completed(nextId);
        };
        made.deleteRow = [this](std::int64_t id) {
            log.push_back("delete " + std::to_string(id));
            return nothing();
        };
        made.select = [this](std::optional<std::int64_t> id) {
            log.push_back("select " + (id ? std::to_string(*id) : std::string("none")));
            if (failSelection)
                return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("selection failed")));
            return nothing();
        };
        return made;
    }

    // Waits for the task to end and returns the message of its failure, or an empty string when it
    // succeeded, so success and failure can be compared in one expression.
    template <typename T>
    std::string failureOf(const async::Task<T>& task)
    {
        EXPECT_TRUE(runUntil([&] { return task.isDone(); }));
        try
        {
            task.outcome().rethrowIfFailed();
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "";
    }

    std::vector<std::string> log;
    std::int64_t nextId = 7;
    bool failSelection = false;
};

TEST_F(RowCreateUndoActionTest, RedoAsksForTheSameRowIdAgainAndRefusesAnother)
{
    // The 2 is the row selected before the creation, which is why each successful undo ends with
    // "select 2" in the log.
    RowCreateUndoAction action(2, Json::object(), steps());
    // An undo before the first redo has no row to delete. It fails without calling any step, as
    // the log starting at "create any" confirms.
    EXPECT_EQ(failureOf(action.undo()), "row_create_not_applied");
    EXPECT_THROW(action.currentRowId(), EditorStateError);

    EXPECT_EQ(failureOf(action.redo()), "");
    EXPECT_EQ(action.currentRowId(), 7);
    EXPECT_EQ(failureOf(action.undo()), "");
    EXPECT_EQ(action.currentRowId(), 7) << "kept for the next redo";
    EXPECT_EQ(failureOf(action.redo()), "");

    // From here the engine answers 9. The undo still deletes 7, the row that exists; the redo then
    // asks for 7, gets 9, deletes that stray row again and fails. No selection is attempted for
    // it, so the log ends with "delete 9".
    nextId = 9;
    EXPECT_EQ(failureOf(action.undo()), "");
    EXPECT_EQ(failureOf(action.redo()), "row_create_identity_mismatch");
    EXPECT_EQ(log, (std::vector<std::string> { "create any", "select 7", "delete 7", "select 2", "create 7", "select 7",
                                               "delete 7", "select 2", "create 7", "delete 9" }));
}

TEST_F(RowCreateUndoActionTest, AFailedSelectionTakesTheNewRowAway)
{
    // Row 7 is created before the selection fails, so the action has to delete it itself: a step
    // that failed must not leave a row behind that no undo would remove.
    failSelection = true;
    RowCreateUndoAction action(std::nullopt, Json::object(), steps());
    EXPECT_EQ(failureOf(action.redo()), "selection failed");
    EXPECT_THROW(action.currentRowId(), EditorStateError) << "the first run made no row after all";
    // Nothing follows the delete: the failed redo does not try to restore the earlier selection.
    EXPECT_EQ(log, (std::vector<std::string> { "create any", "select 7", "delete 7" }));
}

// The history sheet shows the steps' names in the user's language.
TEST(EditorUndoActionDescriptionsTest, EveryStepNameAndTheGroupBusHaveKoreanAndJapanese)
{
    // These are the lookup keys themselves, so each must match the text a step returns letter for
    // letter, including the unfilled "{count}" placeholder. A step name that is not listed here is
    // not checked, so a new step needs its name added.
    const char* names[] = {
        "Add row", "Insert row above", "Insert row below", "Rename row", "Change row color", "Create row group",
        "Fold row group", "Remove row from group", "Create row", "Insert output row", "Delete row", "Select row", "Mute row", "Unmute row",
        "Solo row", "Unsolo row", "Set row role override", "Clear row role override",
        "Set phone-recording cleanup metadata", "Add audio clip", "Paste audio clip", "Paste instrument clip",
        "Delete audio clip", "Delete instrument clip", "Delete clips", "Trim audio clip", "Cut clip", "Glue clips",
        "Stretch clip", "Set clip source tempo", "Change clip tempo mode", "Change stretch mode", "Change tempo settings",
        "Change project key", "Group Bus", "Rename row group", "Change row icon", "Duplicate row", "Duplicate rows", "Move row",
        "Move rows", "Delete {count} rows", "Change track gain", "Change track pan",
        "Change clip gain", "Change clip pitch", "Reverse clip", "Normalize clip volume", "Change master gain",
        "Change master pan", "Insert track effect", "Remove track effect", "Remove track effect instance",
        "Reorder track effect", "Reorder track effects", "Remove unavailable track effect", "Paste track effects",
        "Clear track effects", "Insert master effect", "Remove master effect", "Reorder master effect",
        "Reorder master effects", "Bypass master effect", "Remove unavailable master effect", "Paste master effects",
        "Clear master effects",
    };
    for (const auto* name : names)
        for (const auto* language : { "ko", "ja" })
        {
            const auto translated = L10n::translate(L10nContext { Locale::parse(language), nullptr }, name);
            // A result equal to the key counts as missing, since the English text would then be
            // shown to a Korean or Japanese user.
            EXPECT_FALSE(translated.empty() || translated == name) << name << " in " << language;
        }
}

} // namespace
} // namespace tramelo
