// The row menu (and the canvas's other deferred row actions) on the
// timeline's state, in a kit root whose navigator shows its sheet and
// dialogs, against a description whose row callbacks record what they hear.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/helpers/timeline/track_row_icons.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu_views.h"
#include "app/ui/kit_icon.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "embedding/async/completer.h"
#include "embedding/async/run_detached.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/counting_timeline_state_host.h"
#include "tests/support/debug_capture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using Rows = std::vector<std::int64_t>;

// Ids and positions are kept apart throughout: `rowId` names a row for good, while the menu and
// its callbacks speak of a row by its index in the list. With ids 10 to 14, the row named "Row 12"
// starts at index 2.
TimelineRow menuRow(std::int64_t id, std::string group = {})
{
    TimelineRow r;
    r.rowId = id;
    r.name = "Row " + std::to_string(id);
    r.groupId = std::move(group);
    return r;
}

// One callback heard, flattened so that a whole sequence of calls can be compared with a literal
// list. Order counts in the comparison, both between calls and between the rows of one call.
struct RowMenuCall
{
    std::string what;
    // Row indices as the callback received them, not row ids. They refer to the list as it stood
    // when the call was made.
    Rows rows;
    // The arguments that are not rows, turned into text: a name, an icon id, a colour in decimal
    // or a move distance. It stays empty when the callback has none.
    std::string text;
    bool operator==(const RowMenuCall&) const = default;
};

// GoogleTest finds this by argument-dependent lookup when an expectation fails, so it has to stay
// in the same namespace as `RowMenuCall`.
void PrintTo(const RowMenuCall& h, std::ostream* os)
{
    *os << h.what << " [";
    for (auto r : h.rows)
        *os << r << " ";
    *os << "] " << h.text;
}

// A test may alter `description` first, then calls `start()` to hand it to the state, and drives
// the row menu or the Delete key. The description's callbacks append to `heard`, which the test
// compares with the calls it expects. Later changes of the editor go through
// `replaceDescription()`, never by editing a description the state already has.
class TimelineRowMenuTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // Ids 10 to 14 sit at indices 0 to 4, so no number is both an id and an index. An id
        // passed where an index belongs shows up in `heard` at once.
        description = makeDescription({ menuRow(10), menuRow(11), menuRow(12), menuRow(13), menuRow(14) });
    }

    void TearDown() override
    {
        // Routes close while the state still exists, because its row menu opened them and may have
        // tasks waiting for their results. The base fixture comes last, since the host was built
        // on its `home`.
        closeAllRoutes();
        state.dispose();
        KitTest::TearDown();
    }

    // Builds a description whose callbacks capture the fixture, so an old and a new description
    // record into the same `heard`. A test that needs an operation to be missing sets its callback
    // to null afterwards.
    std::unique_ptr<AudioCanvasTimeline> makeDescription(std::vector<TimelineRow> rows)
    {
        auto d = std::make_unique<AudioCanvasTimeline>();
        d->rows = std::move(rows);
        d->controller = &controller;
        auto& c = d->callbacks;
        // `gateOpen` is read at each call, so a test can make the project read-only without
        // replacing the description.
        c.canMutateProject = [this] { return gateOpen; };
        // Makes a recorder for callbacks that take a single row. It keeps the bare `what` pointer,
        // so callers have to pass string literals, which outlive the lambda.
        const auto one = [this](const char* what) { return [this, what](std::int64_t r) { heard.push_back({ what, { r }, {} }); }; };
        c.onInsertRowAbove = one("insert above");
        c.onInsertRowBelow = one("insert below");
        c.onAddAudioFileToRow = one("add audio");
        c.onInsertInstrumentLaneAbove = one("instrument above");
        c.onInsertInstrumentLaneBelow = one("instrument below");
        c.onChangeInstrumentLane = one("change instrument");
        c.onRemoveRowFromGroup = one("remove from group");
        c.onDeleteRow = [this](std::int64_t r) { return deletion({ "delete row", { r }, {} }); };
        c.onDeleteRows = [this](const Rows& rows) { return deletion({ "delete rows", rows, {} }); };
        // The distance goes into the text: one step down is recorded as "1".
        c.onMoveRows = [this](const Rows& rows, std::int64_t d) { heard.push_back({ "move rows", rows, std::to_string(d) }); };
        // Both numbers land in `rows`, source first and target second.
        c.onMoveRow = [this](std::int64_t from, std::int64_t to) { heard.push_back({ "move row", { from, to }, {} }); };
        c.onDuplicateRows = [this](const Rows& rows) { heard.push_back({ "duplicate", rows, {} }); };
        c.onRenameRow = [this](std::int64_t r, const std::string& name) { heard.push_back({ "rename row", { r }, name }); };
        c.onRenameRowGroup = [this](const std::string& id, const std::string& name) { heard.push_back({ "rename group", {}, id + ":" + name }); };
        c.onSetRowIcon = [this](std::int64_t r, const std::string& id) { heard.push_back({ "icon", { r }, id }); };
        c.onSetRowColor = [this](std::int64_t r, std::uint32_t colour) { heard.push_back({ "colour", { r }, std::to_string(colour) }); };
        // Records whether a colour came along but not which one. An unnamed group without a colour
        // therefore has the empty text.
        c.onCreateRowGroup = [this](const Rows& rows, const std::string& name, std::optional<std::uint32_t> colour) {
            heard.push_back({ "group", rows, name + (colour.has_value() ? "+colour" : "") });
        };
        c.onToggleRowGroupCollapsed = [this](const std::string& id) { heard.push_back({ "fold", {}, id }); };
        return d;
    }

    // Kept out of `SetUp()` so that a test can first add groups, clips or other row kinds to the
    // description that the state starts from.
    void start() { state.initState(*description); }

    // The editor's deletion: failing at once, held while heldDeletion is set, else done.
    async::Task<> deletion(RowMenuCall call)
    {
        // Recorded before the failure check, so a deletion that throws still counts as heard.
        heard.push_back(std::move(call));
        // This is no coroutine, so the exception leaves the callback itself at the call instead of
        // arriving in a returned task.
        if (failDeletion)
            throw std::runtime_error("engine gone");
        return heldDeletion.has_value() ? heldDeletion->task() : async::Task<>::completed();
    }

    // A new description of the editor, after the old one.
    void replaceDescription(std::unique_ptr<AudioCanvasTimeline> next)
    {
        // The update compares two descriptions, so the old one has to be alive during the call.
        state.update(*description, *next);
        // The replaced description lives on in `previous` until the next replacement, when the
        // state has already been moved past it.
        previous = std::exchange(description, std::move(next));
    }

    // When no menu is offered this marks the test as failed but still returns an empty model, so
    // the lines after it can run without reading an empty optional.
    TimelineRowMenuModel model(std::int64_t row)
    {
        auto m = state.rowMenu().menuModel(row);
        EXPECT_TRUE(m.has_value());
        return m.value_or(TimelineRowMenuModel {});
    }

    // The placeholder tells a line that is absent from one whose title is empty, and keeps a
    // failed comparison readable.
    static juce::String title(const TimelineRowMenuModel& m, const std::string& action)
    {
        const auto* line = m.line(action);
        return line == nullptr ? juce::String("<none>") : line->title;
    }

    // Starts the action and pumps until things settle, so `heard` can be read directly after the
    // call.
    void apply(const TimelineRowMenuModel& m, const std::string& action)
    {
        async::runDetached(state.rowMenu().applyRowAction(m, action));
        settle();
    }

    // Searches the topmost route alone. A null result means either that nothing is open or that
    // the open route has no such view.
    juce::Component* shown(const juce::String& id)
    {
        auto* route = navigator.currentRoute();
        return route == nullptr ? nullptr : testing::findViewWithId(*route, id);
    }

    // Members are destroyed in reverse order: the state goes before the host it was built on, and
    // both go before the descriptions and the controller those point to.
    AudioCanvasTimelineController controller;
    std::unique_ptr<AudioCanvasTimeline> description, previous;
    testing::MenuContextTimelineStateHost host { home };
    AudioCanvasTimelineState state { host };
    std::vector<RowMenuCall> heard;
    bool gateOpen = true;
    bool failDeletion = false;
    // While empty, deletions finish at once. Once a test emplaces it, deletions stay pending until
    // the test completes it.
    std::optional<async::Completer<>> heldDeletion;
};

// The selection applies only when the menu's row is part of it. Row 1 lies in { 0, 1, 2 } and acts
// for three rows; row 3 lies outside and acts for itself, though the selection is still there.
TEST_F(TimelineRowMenuTest, ASelectionHoldingTheRowCountsItsRowsAndOneThatDoesNotLeavesTheRowAlone)
{
    start();
    state.rowUi().selectedRows = { 0, 1, 2 };
    const auto holding = model(1);
    EXPECT_EQ(title(holding, "move_up"), "Move 3 Rows Up");
    EXPECT_EQ(title(holding, "move_down"), "Move 3 Rows Down");
    EXPECT_EQ(title(holding, "duplicate"), "Duplicate 3 Rows");
    EXPECT_EQ(title(holding, "delete"), "Delete 3 Rows");
    apply(holding, "duplicate");
    // The three rows move in one call with distance 1, not in three calls of one row each.
    apply(holding, "move_down");
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "duplicate", { 0, 1, 2 }, {} }, { "move rows", { 0, 1, 2 }, "1" } }));

    heard.clear();
    const auto alone = model(3);
    EXPECT_EQ(title(alone, "move_up"), "Move Up");
    EXPECT_EQ(title(alone, "duplicate"), "Duplicate Row");
    EXPECT_EQ(title(alone, "delete"), "Delete Row");
    apply(alone, "duplicate");
    // A single row goes through `onDeleteRow`, while several go through `onDeleteRows`; the
    // recorded labels tell the two apart.
    apply(alone, "delete");
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "duplicate", { 3 }, {} }, { "delete row", { 3 }, {} } }));
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "the menu deletes without asking";
}

TEST_F(TimelineRowMenuTest, GroupsLeadsAndMembersOfferTheirOwnLinesAndColourTheirOwnRows)
{
    // Indices 0 to 2 form group "g", 3 stands alone, and 4 and 5 form group "h". Index 0 and index
    // 4 are the leads, the first rows of their groups.
    std::vector<TimelineRow> rows { menuRow(10, "g"), menuRow(11, "g"), menuRow(12, "g"), menuRow(13), menuRow(14, "h"), menuRow(15, "h") };
    description = makeDescription(rows);
    TrackGroup collapsed;
    collapsed.id = "g";
    collapsed.name = "Drums";
    collapsed.rowIds = { 10, 11, 12 };
    collapsed.collapsed = true;
    TrackGroup open;
    open.id = "h";
    open.name = "Keys";
    open.rowIds = { 14, 15 };
    description->trackGroups = { collapsed, open };
    start();

    const auto collapsedLead = model(0);
    EXPECT_EQ(title(collapsedLead, "delete"), "Delete 3 Rows") << "the hidden members go with their lead";
    EXPECT_EQ(title(collapsedLead, "toggle_group_fold"), "Expand Group");
    apply(collapsedLead, "delete");
    // The indices come highest first. Taking out row 2 leaves 1 and 0 pointing at the same rows,
    // whereas starting with 0 would shift the others down.
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "delete rows", { 2, 1, 0 }, {} } }));

    heard.clear();
    const auto lead = model(4);
    EXPECT_EQ(title(lead, "rename"), "Rename Group");
    EXPECT_EQ(title(lead, "toggle_group_fold"), "Collapse Group");
    EXPECT_EQ(lead.line("toggle_group_fold")->glyph, "assets/daw/row_chevron_up.svg");
    // The colour travels inside the action as decimal text, here "color:4285128832". On a group's
    // lead it reaches each row of the group through a call of its own, row 4 and then row 5.
    apply(lead, "color:" + std::to_string(0xFF69E080u));
    apply(lead, "toggle_group_fold");
    const auto green = std::to_string(0xFF69E080u);
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "colour", { 4 }, green }, { "colour", { 5 }, green }, { "fold", {}, "h" } }));

    heard.clear();
    const auto member = model(5);
    EXPECT_EQ(title(member, "rename"), "Rename Row");
    EXPECT_EQ(title(member, "remove_group"), "Remove From Group");
    EXPECT_EQ(title(member, "toggle_group_fold"), "Collapse Group");
    // The same action on a member colours that row alone, so one call for row 5 is expected and
    // none for its lead.
    apply(member, "color:" + green);
    // The digits before the "x" must not be taken as colour 12: text that is not a number
    // throughout is dropped whole, as is the empty text below.
    apply(member, "color:12x");
    apply(member, "color:");
    apply(member, "remove_group");
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "colour", { 5 }, green }, { "remove from group", { 5 }, {} } })) << "unreadable colours change nothing";

    const auto plain = model(3);
    EXPECT_EQ(plain.line("remove_group"), nullptr);
    EXPECT_EQ(plain.line("toggle_group_fold"), nullptr);
    EXPECT_EQ(plain.line("create_group"), nullptr) << "a single row without selected clips cannot be grouped";
}

// What a row's menu offers depends on three things checked in turn: the row's kind, whether the
// callback behind a line is set, and whether the project may be changed at that moment.
TEST_F(TimelineRowMenuTest, InstrumentAndAudioRowsOfferTheirOwnItemsAndTheEditorsMissingOperationsStayHidden)
{
    // A copy, because the same rows build two descriptions here and the second has to differ from
    // the first in its callbacks alone.
    auto rows = description->rows;
    rows[1].kind = TimelineRowKind::instrument;
    description = makeDescription(rows);
    start();
    const auto instrument = model(1);
    EXPECT_EQ(title(instrument, "change_instrument"), "Change Instrument");
    EXPECT_EQ(instrument.line("add_audio"), nullptr);
    const auto audio = model(0);
    EXPECT_EQ(title(audio, "add_audio"), "Add audio to this track");
    EXPECT_EQ(audio.line("change_instrument"), nullptr);
    std::vector<std::string> order;
    for (const auto& line : audio.lines)
        order.push_back(line.action);
    // The exact order of lines for an audio row that is in no group and has no clips selected.
    // Colours do not appear here although "color:" actions exist; the sheet shows them as separate
    // choices.
    EXPECT_EQ(order, (std::vector<std::string> { "insert_above", "insert_below", "add_audio", "insert_instrument_above", "insert_instrument_below",
                                                 "move_up", "move_down", "duplicate", "rename", "icon", "delete" }));
    EXPECT_TRUE(audio.line("delete")->warning);

    auto without = makeDescription(rows);
    // A null callback takes its line out of the menu, so no line is shown that would have nothing
    // to call.
    without->callbacks.onInsertInstrumentLaneAbove = nullptr;
    without->callbacks.onSetRowIcon = nullptr;
    replaceDescription(std::move(without));
    const auto reduced = model(0);
    EXPECT_EQ(reduced.line("insert_instrument_above"), nullptr);
    EXPECT_EQ(reduced.line("icon"), nullptr);

    // The description stays the same; closing the gate is enough, since the permission is asked
    // again at each use.
    gateOpen = false;
    EXPECT_FALSE(state.rowMenu().menuModel(0).has_value()) << "a read-only project opens no menu";
    // These two are called directly, without a menu model, so they have to ask for permission
    // themselves. `heard` was empty until here, as reading models calls no row callback.
    state.rowMenu().deleteRowsInOrder({ 0, 1 });
    state.rowMenu().setMixRowsColor({ 0 }, 0);
    EXPECT_TRUE(heard.empty());
}

TEST_F(TimelineRowMenuTest, TheSheetGroupsTheRowsOfSelectedClipsAndItsClearChoiceSendsColourZero)
{
    std::vector<EditorClip> clips;
    // The clips lie on rows 2 and 4, and the menu opens on row 0, so the rows to group have to be
    // combined from both sources.
    for (const std::int64_t row : { 2, 4 })
    {
        AudioTrack clip;
        clip.rowIndex = row;
        clips.emplace_back(clip);
    }
    description->clips = clips;
    // These are positions in `clips`, not rows: clip 0 is on row 2 and clip 1 on row 4.
    description->selectedClipIndices = { 0, 1 };
    description->primarySelectedClipIndex = 0;
    start();
    ASSERT_EQ(state.clipGestures().selectedClipIndices.size(), 2u);

    async::runDetached(state.rowMenu().showRowMenu(0));
    settle();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    EXPECT_TRUE(state.clipGestures().selectedClipIndices.empty()) << "opening the menu clears the clip selection";
    auto* clear = dynamic_cast<TimelineRowColorChoice*>(shown("row_color_choice_0_clear"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isSelected()) << "colour 0 selects the no-colour choice";
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(dynamic_cast<TimelineRowColorChoice&>(*shown("row_color_choice_0_" + juce::String(i))).isSelected());
    ASSERT_NE(shown("timeline_row_menu_duplicate_0"), nullptr);
    auto* group = shown("timeline_row_menu_create_group_0");
    ASSERT_NE(group, nullptr);
    // Popping the sheet with an action's name as its result stands in for a tap on that line.
    ui::Route::popFrom(*group, std::string("create_group"));
    settle();
    // Row 0 comes from the menu and rows 2 and 4 from the clips. Reading the clip selection only
    // when the line is chosen would give row 0 alone, because opening the sheet has emptied it.
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "group", { 0, 2, 4 }, "" } })) << "the grouping rows were taken before the selection was cleared";

    heard.clear();
    async::runDetached(state.rowMenu().showRowMenu(0));
    settle();
    dynamic_cast<TimelineRowColorChoice&>(*shown("row_color_choice_0_clear")).tap();
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "colour", { 0 }, "0" } }));
}

TEST_F(TimelineRowMenuTest, IconsOutsideTheVocabularyDrawTheDefaultAndEmojiKeepTheirColours)
{
    // 0 is the default itself, -1 lies below the range and 42 lies just past 41, the highest id
    // checked below. All three have to give icon 0, and still take the tint.
    for (const std::int64_t id : { 0, -1, 42 })
    {
        auto icon = buildTrackRowIcon(id, juce::Colours::red, 22.0f);
        EXPECT_EQ(icon->getComponentID(), "track_row_icon_0") << id;
        EXPECT_EQ(dynamic_cast<widgets::EditorAssetIcon&>(*icon).getTint(), juce::Colours::red);
    }
    // Ids 25 and 26 lie on either side of the border between drawn icons, which are tinted, and
    // emoji, which come from a folder of their own and carry no tint.
    auto microphone = buildTrackRowIcon(26, juce::Colours::red, 30.0f);
    EXPECT_EQ(TrackRowIcons::assetPath(26), "assets/daw/row_emoji/1f3a4.svg");
    EXPECT_FALSE(dynamic_cast<widgets::EditorAssetIcon&>(*microphone).getTint().has_value()) << "the colour does not apply to emoji";
    EXPECT_EQ(TrackRowIcons::assetPath(41), "assets/daw/row_emoji/1f680.svg");
    EXPECT_EQ(TrackRowIcons::assetPath(25), "assets/daw/row_icon_25.svg");

    // The picker marks the current icon and closes with a cell's id.
    start();
    auto pick = state.rowMenu().showIconPicker(7);
    settle();
    ASSERT_NE(shown("timeline_icon_picker_41"), nullptr);
    ui::Route::popFrom(*shown("timeline_icon_picker_26"), std::int64_t { 26 });
    settle();
    // The outcome may be read only once the task is done, so the test stops here if the picker
    // never finishes.
    ASSERT_TRUE(pumpUntil([&] { return pick.isDone(); }));
    EXPECT_EQ(pick.outcome().value(), std::optional<std::int64_t>(26));
}

TEST_F(TimelineRowMenuTest, RenameTrimsTheNameHoldsThirtyTwoCharactersAndAnEmptyNameChangesNothing)
{
    start();
    async::runDetached(state.rowMenu().applyRowAction(model(2), "rename"));
    settle();
    auto* dialog = testing::findView<TimelineNameInputDialog>(*navigator.currentRoute());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field().getText(), "Row 12");
    EXPECT_EQ(dialog->field().getTextToShowWhenEmpty(), "Row name");
    // Selecting everything first makes the insertion replace the name. Otherwise the new text
    // would join "Row 12" and use up less room of its own.
    dialog->field().selectAll();
    // Three spaces, "Low End" and 40 times "x" make 50 characters, of which the field keeps 32.
    // Spaces count while typing; they are trimmed on saving.
    dialog->field().insertTextAtCaret("   Low End" + juce::String::repeatedString("x", 40));
    EXPECT_EQ(dialog->field().getText().length(), 32);
    // An emoji is one character of the 32.
    const auto guitar = juce::String::fromUTF8("\xF0\x9F\x8E\xB8");
    dialog->field().selectAll();
    // The guitar takes four bytes in UTF-8 and two units in UTF-16, so a limit counted in either
    // would keep fewer than 32 of them or cut one in half.
    dialog->field().insertTextAtCaret(juce::String::repeatedString(guitar, 40));
    EXPECT_EQ(dialog->field().getText(), juce::String::repeatedString(guitar, 32));
    dialog->field().selectAll();
    dialog->field().insertTextAtCaret("  Low End  ");
    dialog->save();
    // A second save before anything settles, as from a quick double press, must not send a second
    // rename: one call is expected below.
    dialog->save();
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "rename row", { 2 }, "Low End" } }));

    // Spaces of any kind trim away: ASCII, no-break, and the ideographic
    // space a Japanese input method types.
    struct Blank
    {
        const char* typed;
        // The calls this text should lead to; an empty list means the name is blank after trimming
        // and the row keeps its old one.
        std::vector<RowMenuCall> heard;
    };
    for (const auto& c : { Blank { "    ", {} },
                           Blank { "\xE3\x80\x80\xE3\x80\x80", {} },
                           Blank { "\xC2\xA0\t\xE3\x80\x80 ", {} },
                           Blank { "\xE3\x80\x80Low End\xE3\x80\x80", { { "rename row", { 2 }, "Low End" } } } })
    {
        SCOPED_TRACE(c.typed);
        heard.clear();
        async::runDetached(state.rowMenu().applyRowAction(model(2), "rename"));
        settle();
        dialog = testing::findView<TimelineNameInputDialog>(*navigator.currentRoute());
        ASSERT_NE(dialog, nullptr);
        dialog->field().setText(juce::String::fromUTF8(c.typed));
        dialog->save();
        settle();
        EXPECT_EQ(heard, c.heard);
    }
    heard.clear();

    // A longer name made elsewhere opens whole, and Save keeps it whole.
    auto rows = description->rows;
    // 42 characters, ten over the limit. The limit holds for what is typed, not for the name the
    // dialog opens with; cutting it there would shorten the name on a plain Save.
    const std::string longName = "Drum bus with parallel compression, take 3";
    rows[2].name = longName;
    replaceDescription(makeDescription(rows));
    async::runDetached(state.rowMenu().applyRowAction(model(2), "rename"));
    settle();
    dialog = testing::findView<TimelineNameInputDialog>(*navigator.currentRoute());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field().getText(), juce::String(longName));
    dialog->save();
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "rename row", { 2 }, longName } }));
}

// The menu of row 12 (index 2) stays open while the row list changes under
// it: what it chooses then reaches row 12 where it stands now, or nothing
// when row 12 went.
TEST_F(TimelineRowMenuTest, AnActionChosenAfterTheRowsChangedFindsItsRowsAgainById)
{
    // Removes from the current description, so a second call within a case takes a row out of the
    // already shortened list.
    const auto withoutRow = [this](std::int64_t id) {
        auto rows = description->rows;
        std::erase_if(rows, [id](const TimelineRow& r) { return r.rowId == id; });
        replaceDescription(makeDescription(rows));
    };
    const auto chooseInSheet = [this](const std::string& action) {
        ui::Route::popFrom(navigator.currentRoute()->getContent(), action);
        settle();
    };
    const auto saveName = [this] {
        auto* dialog = testing::findView<TimelineNameInputDialog>(*navigator.currentRoute());
        // `ASSERT_NE` inside a lambda leaves the lambda and not the test; the case then goes on
        // and fails again at the comparison of `heard`.
        ASSERT_NE(dialog, nullptr);
        dialog->field().setText("Bass");
        dialog->save();
        settle();
    };
    const auto pickIcon = [this] {
        ASSERT_NE(shown("timeline_icon_picker_5"), nullptr);
        ui::Route::popFrom(*shown("timeline_icon_picker_5"), std::int64_t { 5 });
        settle();
    };
    struct Case
    {
        std::string action;
        // Indices in the full list of five rows, set before the menu opens.
        Rows selection;
        std::int64_t goneWithSheet;  // the row removed while the sheet is open
        std::int64_t goneWithDialog; // the row removed while the dialog that follows is open; -1 none
        // Completes the dialog that follows the sheet. It is empty for actions that act as soon as
        // they are chosen.
        std::function<void()> finish;
        // Indices in the list as it stands after the removals, which is why row 12 appears here as
        // 1 and not as 2.
        std::vector<RowMenuCall> expected;
    };
    // Take the second case: selection { 1, 2, 3 } means ids 11, 12 and 13. With row 10 gone they
    // stand at 0, 1 and 2 and are deleted from the highest down. In the third, row 11 itself goes,
    // so ids 12 and 13 remain, at 1 and 2 of 10, 12, 13, 14. When row 12 goes, nothing may be
    // heard, as its old index now belongs to row 13.
    const std::vector<Case> cases {
        { "delete", {}, 10, -1, {}, { { "delete row", { 1 }, {} } } },
        { "delete", { 1, 2, 3 }, 10, -1, {}, { { "delete rows", { 2, 1, 0 }, {} } } },
        { "duplicate", { 1, 2, 3 }, 11, -1, {}, { { "duplicate", { 1, 2 }, {} } } },
        { "insert_above", {}, 10, -1, {}, { { "insert above", { 1 }, {} } } },
        { "color:0", {}, 10, -1, {}, { { "colour", { 1 }, "0" } } },
        { "rename", {}, 10, -1, saveName, { { "rename row", { 1 }, "Bass" } } },
        { "rename", {}, 14, 10, saveName, { { "rename row", { 1 }, "Bass" } } },
        { "icon", {}, 14, 11, pickIcon, { { "icon", { 1 }, "5" } } },
        { "delete", {}, 12, -1, {}, {} },
        { "insert_below", {}, 12, -1, {}, {} },
        { "rename", {}, 10, 12, saveName, {} },
        { "icon", {}, 14, 12, pickIcon, {} },
    };
    start();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.action + " with row " + std::to_string(c.goneWithSheet) + " and " + std::to_string(c.goneWithDialog) + " gone");
        heard.clear();
        // The cases share one state, so each starts by putting the five rows back, which makes
        // index 2 row 12 again.
        replaceDescription(makeDescription({ menuRow(10), menuRow(11), menuRow(12), menuRow(13), menuRow(14) }));
        state.rowUi().selectedRows = { c.selection.begin(), c.selection.end() };
        async::runDetached(state.rowMenu().showRowMenu(2));
        settle();
        ASSERT_EQ(navigator.getNumRoutes(), 1);
        withoutRow(c.goneWithSheet);
        chooseInSheet(c.action);
        // This removal has to wait until the action was chosen, because the rename dialog or icon
        // picker does not exist before that.
        if (c.goneWithDialog >= 0)
            withoutRow(c.goneWithDialog);
        // With its row gone the dialog may already have closed, and there is then nothing to
        // complete. In either event the expected calls are compared.
        if (c.finish && navigator.getNumRoutes() > 0)
            c.finish();
        EXPECT_EQ(heard, c.expected);
        // Leaves no route behind, so the next case's count of one route means its own sheet.
        closeAllRoutes();
    }
}

// The canvas's popups on an empty cell hold their row in the same way: a
// paste or a new region chosen after the row list changed lands on the row
// the popup was opened on, and a popup whose row went closes.
TEST_F(TimelineRowMenuTest, ThePasteAndRegionPopupsFollowTheirRowAndCloseWhenItGoes)
{
    const auto withCanvasCalls = [this](std::vector<TimelineRow> rows) {
        auto d = makeDescription(std::move(rows));
        d->hasCopiedClips = true;
        // Lets a paste go to any row, so when nothing is pasted the cause lies in the popup and
        // not in the row's kind.
        d->callbacks.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
        d->callbacks.onPasteClipAt = [this](std::int64_t r, double ms) {
            heard.push_back({ "paste", { r }, std::to_string(static_cast<int>(ms)) });
            return async::Task<bool>::completed(true);
        };
        d->callbacks.onCreateMidiClipInInstrumentLane = [this](std::int64_t r, double ms, std::int64_t, bool) {
            heard.push_back({ "region", { r }, std::to_string(static_cast<int>(ms)) });
            return async::Task<>::completed();
        };
        return d;
    };
    const std::vector<TimelineRow> all { menuRow(10), menuRow(11), menuRow(12), menuRow(13), menuRow(14) };
    description = withCanvasCalls(all);
    start();
    auto& g = state.clipGestures();
    // Opens both popups by setting their fields, without pointer gestures. The full list has to
    // come back first, so that index 2 means row 12 when it is stored.
    const auto openOnRow2 = [&] {
        replaceDescription(withCanvasCalls(all));
        g.pastePopupVisible = true;
        g.pastePopupRow = g.pasteTargetRow = 2;
        g.pastePopupMs = 1000.0;
        g.regionPopupVisible = true;
        g.regionPopupRow = 2;
        g.regionPopupMs = 2000.0;
        g.regionPopupLocalPosition = TimelineClipGestures::Point(300.0, 40.0);
    };
    // Starts from the full list each time, unlike a removal from the current rows.
    const auto without = [&](std::int64_t id) {
        auto rows = all;
        std::erase_if(rows, [id](const TimelineRow& r) { return r.rowId == id; });
        replaceDescription(withCanvasCalls(rows));
    };

    openOnRow2();
    // Row 10 leaves from above, so row 12 moves from index 2 to 1. Both popups follow it and keep
    // their times, 1000 and 2000.
    without(10);
    EXPECT_EQ(g.pasteTargetRow, 1) << "the highlighted cell goes with its row";
    g.placeCloneFromPastePopup();
    async::runDetached(g.createMidiRegionFromInstrumentLanePopup());
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "paste", { 1 }, "1000" }, { "region", { 1 }, "2000" } }));

    heard.clear();
    openOnRow2();
    without(12);
    EXPECT_FALSE(g.pastePopupVisible);
    EXPECT_FALSE(g.pasteTargetRow.has_value());
    EXPECT_FALSE(g.regionPopupOpen());
    // Called although the popups are closed, as a late tap might do. Index 2 now holds row 13, so
    // a stale index would paste there.
    g.placeCloneFromPastePopup();
    async::runDetached(g.createMidiRegionFromInstrumentLanePopup());
    settle();
    EXPECT_TRUE(heard.empty()) << "nothing lands on the row that took the place of the one that went";
}

TEST_F(TimelineRowMenuTest, TheKeyboardDeletionAsksOnceAndDeletesTheRowsFoundAgainById)
{
    start();
    auto& menu = state.rowMenu();
    async::runDetached(menu.confirmKeyboardRowDeletion({ 3, 1 }));
    // The second request comes before anything has settled, so the first has to claim the flag
    // before its dialog is on screen.
    async::runDetached(menu.confirmKeyboardRowDeletion({ 3, 1 }));
    settle();
    EXPECT_EQ(navigator.getNumRoutes(), 1) << "two quick Deletes show one confirmation";
    EXPECT_TRUE(menu.keyboardRowDeletionActive());
    auto* badge = testing::findView<ui::KitIconView>(*navigator.currentRoute());
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->getIcon(), ui::KitIcon::deleteOutline);
    // Row 11 moves to the end while the dialog is open.
    auto rows = description->rows;
    // The ids become 10, 12, 13, 14, 11. The rows asked about, 13 and 11, now stand at 2 and 4,
    // which gives { 4, 2 } with the highest first.
    std::rotate(rows.begin() + 1, rows.begin() + 2, rows.end());
    replaceDescription(makeDescription(rows));
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "delete rows", { 4, 2 }, {} } }));
    EXPECT_FALSE(menu.keyboardRowDeletionActive());

    heard.clear();
    async::runDetached(menu.confirmKeyboardRowDeletion({ 0 }));
    settle();
    // Going back closes the dialog without a result of true, which counts as a refusal and also
    // has to lower the flag.
    navigator.back();
    settle();
    EXPECT_TRUE(heard.empty()) << "cancelled";
    EXPECT_FALSE(menu.keyboardRowDeletionActive());
}

// A group collapsed over the focused row leaves it focused but out of
// sight: Delete acts on what the user can see, as it does for clips.
TEST_F(TimelineRowMenuTest, DeleteAsksNothingForAFocusedRowACollapsedGroupHides)
{
    description = makeDescription({ menuRow(10, "g"), menuRow(11, "g"), menuRow(12, "g"), menuRow(13) });
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 10, 11, 12 };
    group.collapsed = true;
    description->trackGroups = { group };
    start();
    const auto pressDelete = [this] { return state.handleTimelineKeyEvent({ TimelineKeyEvent::Phase::down, juce::KeyPress::deleteKey }); };

    state.rowUi().selectSingle(1);
    // False means the key was not consumed. Row 1 is a hidden member of the collapsed group, and
    // having the focus and the selection is not enough for Delete to act on it.
    EXPECT_FALSE(pressDelete());
    settle();
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "no confirmation for a row out of sight";

    // The collapsed group's lead still takes its hidden members with it.
    state.rowUi().selectSingle(0);
    EXPECT_TRUE(pressDelete());
    settle();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "delete rows", { 2, 1, 0 }, {} } }));
}

// Rows selected before their group folds are out of sight: Delete and the
// menu's row count take only the rows the user still sees selected.
TEST_F(TimelineRowMenuTest, RowsSelectedBeforeTheirGroupFoldsAreLeftOutOfDeleteAndTheMenusCounts)
{
    description = makeDescription({ menuRow(10), menuRow(11, "g"), menuRow(12, "g"), menuRow(13) });
    TrackGroup group;
    group.id = "g";
    group.rowIds = { 11, 12 };
    description->trackGroups = { group };
    start();
    state.rowUi().selectSingle(0);
    // Rows 2 and 3 are added while the group is still open and both can be seen, giving the
    // selection { 0, 2, 3 }. The focus then returns to row 0, which stays visible after the fold.
    state.rowUi().toggle(2, state.rowVisibility());
    state.rowUi().toggle(3, state.rowVisibility());
    state.rowUi().focus(0);

    auto folded = makeDescription(description->rows);
    // The first description holds its own copy of the group, so it still says open and the update
    // sees the fold as a change.
    group.collapsed = true;
    folded->trackGroups = { group };
    replaceDescription(std::move(folded));

    // The group's lead, row 1, was not selected, so it does not bring hidden row 2 along. Rows 0
    // and 3 remain, and the menu, the header action and Delete have to agree on them.
    EXPECT_EQ(title(model(0), "delete"), "Delete 2 Rows") << "row 12 is hidden under its folded lead";
    EXPECT_EQ(state.mixGesture().selectedRowsForHeaderAction(0), (Rows { 0, 3 })) << "a mute of the selection";
    EXPECT_TRUE(state.handleTimelineKeyEvent({ TimelineKeyEvent::Phase::down, juce::KeyPress::deleteKey }));
    settle();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    EXPECT_EQ(heard, (std::vector<RowMenuCall> { { "delete rows", { 3, 0 }, {} } }));
}

// The flag stays up until the confirmed deletion has finished: a Delete
// pressed while the editor still deletes the rows asks nothing.
TEST_F(TimelineRowMenuTest, ADeletePressedWhileTheConfirmedDeletionRunsAsksNothing)
{
    start();
    auto& menu = state.rowMenu();
    // Set before the request, so the deletion that follows the confirmation stays pending until
    // the test releases it.
    heldDeletion.emplace();
    // The task is kept instead of detached, because the test has to see that it is still
    // unfinished after the dialog has closed.
    auto first = menu.confirmKeyboardRowDeletion({ 3, 1 });
    settle();
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    ASSERT_EQ(heard, (std::vector<RowMenuCall> { { "delete rows", { 3, 1 }, {} } }));
    EXPECT_FALSE(first.isDone()) << "it waits for the editor's deletion";
    EXPECT_TRUE(menu.keyboardRowDeletionActive());

    async::runDetached(menu.confirmKeyboardRowDeletion({ 3, 1 }));
    settle();
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "no second confirmation for the same rows";

    heldDeletion->complete();
    settle();
    ASSERT_TRUE(first.isDone());
    EXPECT_TRUE(first.outcome().succeeded());
    EXPECT_FALSE(menu.keyboardRowDeletionActive());
    // The count is still one: the second Delete was dropped, not queued until the first had
    // finished.
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(TimelineRowMenuTest, AThrowingDeletionClearsTheFlagAndTheNextDeleteAsksAgain)
{
    start();
    failDeletion = true;
    // Capturing starts before any deletion fails, so the message looked for at the end is sure to
    // fall within it.
    testing::DebugCapture log;
    auto& menu = state.rowMenu();
    // Here the caller holds the task and so receives the failure itself. The key press further
    // down has no such caller, and its failure goes to the log instead.
    auto first = menu.confirmKeyboardRowDeletion({ 0 });
    settle();
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    ASSERT_TRUE(first.isDone());
    EXPECT_FALSE(first.outcome().succeeded()) << "the failure reaches the caller";
    EXPECT_FALSE(menu.keyboardRowDeletionActive());
    EXPECT_EQ(heard.size(), 1u);

    // The Delete key asks again, and reports the failure of its deletion.
    state.rowUi().focusedRow = 0;
    ASSERT_TRUE(state.handleTimelineKeyEvent({ TimelineKeyEvent::Phase::down, juce::KeyPress::deleteKey }));
    settle();
    EXPECT_EQ(navigator.getNumRoutes(), 1) << "asks again";
    ui::Route::popFrom(navigator.currentRoute()->getContent(), true);
    settle();
    // Two deletions were tried, and the one that failed first did not stop the second from being
    // confirmed and sent.
    EXPECT_EQ(heard.size(), 2u);
    EXPECT_FALSE(menu.keyboardRowDeletionActive());
    EXPECT_NE(log.text().find("keyboard row deletion failed: engine gone"), std::string::npos);
}

} // namespace
} // namespace tramelo
