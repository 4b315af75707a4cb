/*
 * Two free functions are checked here without a timeline: one sorts the clips under a point into
 * the order in which they are tried, the other builds the text key that identifies a clip in the
 * visual stack.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_hit_order.h"

#include <gtest/gtest.h>

#include <map>

namespace tramelo
{
namespace
{

TEST(TimelineClipHitOrder, SelectedClipsComeFirstThePrimaryBeforeThemAndThenTheLaterInTheList)
{
    // Selected 2 and 5 (5 the primary, numbered last); 1, 3 and 4 unselected.
    const std::map<int, int> stackNumbers { { 2, 1 }, { 5, 2 } };
    // Zero stands for an unselected clip. Higher numbers are tried first, and equal numbers fall
    // back to the larger index: 2, 5 and 3 carry 1, 2 and 0, which gives 5, 2, 3.
    const auto numberOf = [&](int index) {
        const auto found = stackNumbers.find(index);
        return found == stackNumbers.end() ? 0 : found->second;
    };
    struct Case
    {
        const char* what;
        std::vector<int> candidates;
        std::vector<int> order;
    };
    const Case cases[] = {
        { "two unselected: the later is on top", { 1, 3 }, { 3, 1 } },
        { "a selected clip under an unselected one", { 4, 2 }, { 2, 4 } },
        { "the primary before the other selected", { 2, 5, 3 }, { 5, 2, 3 } },
        { "repeats are tested once", { 3, 1, 3, 5, 5 }, { 5, 3, 1 } },
        { "nothing under the point", {}, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(timelineClipHitTestOrder(c.candidates, numberOf), c.order) << c.what;
}

TEST(TimelineClipHitOrder, StackKeysPreferTheClipsIdThenItsEngineIdThenItsPosition)
{
    EXPECT_EQ(timelineClipVisualStackKey("  kick-1 ", 7, 3), "clip:kick-1");
    // Ids are trimmed, so a blank one counts as missing. An engine id of 0 is valid; only a
    // negative one falls through to the position.
    EXPECT_EQ(timelineClipVisualStackKey(" \t", 7, 3), "engine:7");
    EXPECT_EQ(timelineClipVisualStackKey("", 0, 3), "engine:0");
    EXPECT_EQ(timelineClipVisualStackKey("", -1, 3), "index:3");
}

} // namespace
} // namespace tramelo
