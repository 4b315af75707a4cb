// The add menu's entries for each selection, and its width in a window.
#include "app/helpers/daw_add_menu_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

TEST(DawAddMenuConfig, TheGroupingEntryFollowsTheSelectionAndTheModeTheOthersStay)
{
    // In the mode, one row still asks for more and two rows allow grouping. The mode changes the
    // subtitle only while the title is still "Select & Group Rows", and the count shows from one
    // row on.
    const struct
    {
        const char* name;
        bool rowSelectionMode;
        int selected;
        const char* title;
        const char* subtitle;
        bool showCount;
    } cases[] = {
        { "nothing selected", false, 0, "Select & Group Rows", "Choose rows to group", false },
        { "one row", false, 1, "Select & Group Rows", "Choose rows to group", true },
        { "three rows", false, 3, "Group Rows", "Apply changes and effects together", true },
        { "row selection mode, nothing yet", true, 0, "Select & Group Rows", "Tap row headers to select rows", false },
        { "row selection mode, one row", true, 1, "Select & Group Rows", "Tap row headers to select rows", true },
        { "row selection mode, two rows", true, 2, "Group Rows", "Apply changes and effects together", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto actions = buildDawAddMenuActions(c.rowSelectionMode, c.selected);
        // This must be an ASSERT: the lines below index four entries and would read past the end
        // of a shorter list.
        ASSERT_EQ(actions.size(), 4u);
        EXPECT_EQ(actions[0], (DawAddMenuActionConfig { "audio", "Add Audio File", std::nullopt, false }));
        EXPECT_EQ(actions[1], (DawAddMenuActionConfig { "instrument", "Add Instrument Lane", std::nullopt, false }));
        EXPECT_EQ(actions[2], (DawAddMenuActionConfig { "group_rows", c.title, juce::String(c.subtitle), c.showCount }));
        EXPECT_EQ(actions[3], (DawAddMenuActionConfig { "sample_browser", "File Browser", juce::String("Audition folders and drag and drop"), false }));
    }
}

TEST(DawAddMenuConfig, WidthIs288OrTheRoomNeverBelowZero)
{
    // The width is the room, held between 0 and 288: 250 - 20 leaves 230, and -30 gives 0. NaN
    // needs its own row because comparisons with it are false, so the outcome of a plain minimum
    // and maximum would depend on the order of the operands.
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float available, width;
    } cases[] = {
        { 250.0f - 20.0f, 230.0f }, { 1440.0f - 20.0f, 288.0f }, { 288.0f, 288.0f }, { 0.0f, 0.0f },
        { -30.0f, 0.0f },           { inf, 288.0f },             { std::nanf(""), 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.available);
        // Exact comparison of floats is fine here, since the result is either the input unchanged
        // or one of the two bounds.
        EXPECT_EQ(resolveDawAddMenuWidth(c.available), c.width);
    }
}

} // namespace
} // namespace tramelo
