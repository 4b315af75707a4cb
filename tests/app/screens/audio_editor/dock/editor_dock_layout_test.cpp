// The dock's pure rules: the row's gaps and boxes, the undo/redo pill's
// gestures, the grouping badge and the add button's steps.
#include "app/screens/audio_editor/dock/editor_dock_layout.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Every expected box comes from the smaller of two limits, floored at 0. One is the rail width
// less 28, so 272 gives 244 and 169.5 gives 141.5. The other is what the row has left once its
// middle group, spacer and a further 24 are taken off, as the fourth row spells out. At a row of
// 200 that leaves 200 - 254 - 24 = -78, which becomes 0.
TEST(EditorDockLayoutTest, TheRowNarrowsBelow860AndTheLeftBoxFollowsTheRail)
{
    struct Case
    {
        double maxWidth, window, leftPanel;
        // The chat limit is 0.58 of the window until it reaches 760: 859 gives 498.22 and 860
        // gives 498.8, while 1440 would give 835.2 and is held at 760.
        double gap, spacer, leftBox, chatMax;
    };
    const Case cases[] = {
        { 827, 859, 169.5, 8, 14, 141.5, 498.22 },  // narrow
        { 828, 860, 170, 10, 22, 142, 498.8 },      // wide from 860
        { 1408, 1440, 272, 10, 22, 244, 760 },      // the rail bounds the box
        { 300, 1440, 272, 10, 22, 22, 760 },        // the row bounds it: 300 - (40 + 192 + 22) - 24
        { 200, 1440, 272, 10, 22, 0, 760 },         // never below 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.window);
        const auto g = editorDockRowGeometry(c.maxWidth, c.window, c.leftPanel);
        // The switch reads the window's width and not the row's: the second case has a row of only
        // 828 and is still wide because its window is 860.
        EXPECT_EQ(g.narrow, c.window < 860);
        EXPECT_DOUBLE_EQ(g.gap, c.gap);
        EXPECT_DOUBLE_EQ(g.spacer, c.spacer);
        // These two are products and differences of fractions, so they are compared with a
        // tolerance. The gap and spacer are picked from fixed values and can be compared exactly.
        EXPECT_NEAR(g.leftBoxWidth, c.leftBox, 1e-9);
        EXPECT_NEAR(g.chatMaxWidth, c.chatMax, 1e-9);
        // The group's width moves with the gap, so a narrow row gives 96 + 8 + 148 = 252 and a
        // wide one 254.
        EXPECT_DOUBLE_EQ(g.leftGroupWidth(), 96 + c.gap + 148);
    }
}

// A pending tempo change overrides the recorded history in both directions. It makes undo
// available with nothing recorded, and it blocks redo even though a redo step exists. Each
// expected pair is whether the segment can be pressed, then whether it offers the history.
TEST(EditorDockLayoutTest, UndoAndRedoFollowTheHistoryThePendingTempoAndThePolicy)
{
    struct Case
    {
        const char* label;
        bool canUndo, canRedo, pending, readsHistory;
        EditorUndoRedoSegmentState undo, redo;
    };
    // History is offered only on a segment that can be pressed and only to someone who reads the
    // history. The third case keeps both segments pressable with no history, and the last reads
    // the history but has no step to offer it on.
    const Case cases[] = {
        { "pending tempo, empty history, a redo step", false, true, true, true, { true, true }, { false, false } },
        { "both steps", true, true, false, true, { true, true }, { true, true } },
        { "a viewer without the history", true, true, false, false, { true, false }, { true, false } },
        { "nothing to step: no history either", false, false, false, true, { false, false }, { false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto s = editorUndoRedoState(c.canUndo, c.canRedo, c.pending, c.readsHistory, true);
        EXPECT_EQ(s.undo, c.undo);
        EXPECT_EQ(s.redo, c.redo);
        // Without the history sheets no segment offers one.
        const auto without = editorUndoRedoState(c.canUndo, c.canRedo, c.pending, c.readsHistory, false);
        EXPECT_FALSE(without.undo.offersHistory || without.redo.offersHistory);
        // Taking the sheets away must not disable the step itself, so the pressable flag is
        // compared with the same expectation as before.
        EXPECT_EQ(without.undo.enabled, c.undo.enabled);
    }
}

TEST(EditorDockLayoutTest, TheBadgeShowsOnlyInGroupingModeWithRows)
{
    // Both conditions are tried alone first: the mode with no rows, then three rows outside the
    // mode. Either one missing gives the hidden look, whose last value is 0.72, and only both
    // together give the full one. The last argument stands for animations being off, where the
    // hidden badge stays at 1.0.
    EXPECT_EQ(editorGroupingBadgeLook(true, 0, false), (EditorGroupingBadgeLook { false, 0.0f, 0.72f }));
    EXPECT_EQ(editorGroupingBadgeLook(false, 3, false), (EditorGroupingBadgeLook { false, 0.0f, 0.72f }));
    EXPECT_EQ(editorGroupingBadgeLook(true, 3, false), (EditorGroupingBadgeLook { true, 1.0f, 1.0f }));
    EXPECT_EQ(editorGroupingBadgeLook(true, 0, true), (EditorGroupingBadgeLook { false, 0.0f, 1.0f })) << "no shrinking without animations";
}

// One tap does one thing, in a fixed order: chat, sample browser, panel. With all three open only
// the chat collapses, so it takes further taps to reach the others.
TEST(EditorDockLayoutTest, TheAddButtonClosesWhatIsOpenBeforeItOpensThePanel)
{
    struct Case
    {
        bool mayMutate, chat, browser, panel;
        EditorAddButtonStep step;
        bool value;
    };
    // The value is true only when nothing is open, which is the tap that would open the panel. It
    // takes no account of the right to change the project, so the first case does nothing and
    // still has the value true.
    const Case cases[] = {
        { false, false, false, false, EditorAddButtonStep::nothing, true },
        { true, true, true, true, EditorAddButtonStep::collapseChat, false },
        { true, false, true, true, EditorAddButtonStep::closeSampleBrowser, false },
        { true, false, true, false, EditorAddButtonStep::closeSampleBrowser, false },
        { true, false, false, true, EditorAddButtonStep::closePanel, false },
        { true, false, false, false, EditorAddButtonStep::openPanel, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.step));
        EXPECT_EQ(editorAddButtonStep(c.mayMutate, c.chat, c.browser, c.panel), c.step);
        EXPECT_EQ(editorAddButtonTapValue(c.chat, c.browser, c.panel), c.value);
    }
    // An eighth of a turn is 45 degrees. Either flag alone is enough to turn the icon.
    EXPECT_DOUBLE_EQ(editorAddIconTurns(false, true), 0.125);
    EXPECT_DOUBLE_EQ(editorAddIconTurns(true, false), 0.125);
    EXPECT_DOUBLE_EQ(editorAddIconTurns(false, false), 0.0);
}

} // namespace
} // namespace tramelo

#include "app/screens/audio_editor/dock/editor_top_control_pill_rules.h"

namespace tramelo
{
namespace
{

// Two thresholds act separately: the compact layout ends at 236, while the quantize segment stays
// at 48 up to 247 and becomes 58 from 248.
TEST(EditorTopControlPillRulesTest, SegmentWidthsFollowThePillsWidth)
{
    const auto at235 = editorTopControlPillWidths(235);
    EXPECT_TRUE(at235.compact);
    EXPECT_DOUBLE_EQ(at235.quantize, 48);
    EXPECT_FALSE(editorTopControlPillWidths(236).compact);
    EXPECT_DOUBLE_EQ(editorTopControlPillWidths(247).quantize, 48);
    const auto at248 = editorTopControlPillWidths(248);
    EXPECT_DOUBLE_EQ(at248.quantize, 58);
    // Snap takes 16% of the width less 4, here 39.04. The tool segment takes what remains: 248 - 2
    // - 58 - 39.04 = 148.96.
    EXPECT_DOUBLE_EQ(at248.snap, 244 * 0.16);
    EXPECT_DOUBLE_EQ(at248.snap + at248.tool + at248.quantize + 2, 248);
    // A width of 1 less 4 is negative, so the share is held at 0 and no segment gets a negative
    // width.
    EXPECT_DOUBLE_EQ(editorTopControlPillWidths(1).snap, 0);
}

TEST(EditorTopControlPillRulesTest, QuantizeTextAndCaptionComeFromTheGridLabel)
{
    struct Case
    {
        const char* label;
        TimelineGridMode mode;
        const char* text;
        EditorTopQuantizeCaption caption;
    };
    // The word "beat" is dropped in any case and with any spacing, but only as a word of its own,
    // so "Upbeat" stays whole. The caption follows the remaining text and not the dropped word:
    // "1/4T" never said beat and still gets that caption. An adaptive grid gets the automatic
    // caption whatever its fraction.
    const Case cases[] = {
        { " 1/8 beat ", TimelineGridMode::fixed, "1/8", EditorTopQuantizeCaption::beat },
        { "1/8  BEAT", TimelineGridMode::fixed, "1/8", EditorTopQuantizeCaption::beat },
        { "1/4T", TimelineGridMode::fixed, "1/4T", EditorTopQuantizeCaption::beat },
        { "Bar", TimelineGridMode::fixed, "Bar", EditorTopQuantizeCaption::none },
        { "Upbeat", TimelineGridMode::fixed, "Upbeat", EditorTopQuantizeCaption::none },
        { "1/16", TimelineGridMode::adaptive, "1/16", EditorTopQuantizeCaption::autoGrid },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        TimelineTopControlsState s;
        s.gridLabel = c.label;
        s.gridMode = c.mode;
        // The steps are chained as label, then text, then caption. The caption is given the
        // shortened text, so a change to the shortening can change the caption as well.
        const auto text = editorTopQuantizeText(editorTopGridLabel(s, false, std::nullopt));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(editorTopQuantizeCaption(c.mode, text), c.caption);
    }

    // Three things must hold together before a resolution of 16 replaces the label with "1/16": an
    // adaptive grid, an open piano roll and a resolution to show. Each later line takes one of
    // them away and gets "1/4" back. The state's default grid mode is relied on to be adaptive.
    TimelineTopControlsState adaptive;
    adaptive.gridLabel = "1/4";
    EXPECT_EQ(editorTopGridLabel(adaptive, true, 16), "1/16") << "the open piano roll's grid";
    EXPECT_EQ(editorTopGridLabel(adaptive, false, 16), "1/4");
    EXPECT_EQ(editorTopGridLabel(adaptive, true, std::nullopt), "1/4");
    adaptive.gridMode = TimelineGridMode::fixed;
    EXPECT_EQ(editorTopGridLabel(adaptive, true, 16), "1/4") << "a fixed grid stays";
}

} // namespace
} // namespace tramelo
