/*
 * Checks that a TimelineRowHeader cannot be built while any one of its callbacks is empty. Each
 * table entry pairs a callback's name with a function that clears it, the second argument supplies
 * a fully filled set, and the third tries to build a header from the result.
 */
#include "app/screens/audio_timeline_pro/timeline_row_header.h"

#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Every control of a header shows by its model, so each of its actions is
// needed: a header without one would carry a dead control (the gain slider
// without the wheel would also swallow it from the column).
TEST(TimelineRowHeaderActionsTest, AHeaderRefusesToBeBuiltWithoutAnyOfItsActions)
{
    using A = TimelineRowHeaderActions;
    // The name in each entry is a plain string that the compiler does not tie to the member
    // cleared beside it, so the two must be kept in step by hand.
    testing::expectEachRefused<A>(
        {
            { "onPointerDown", [](A& a) { a.onPointerDown = nullptr; } },
            { "onPointerMove", [](A& a) { a.onPointerMove = nullptr; } },
            { "onPointerUp", [](A& a) { a.onPointerUp = nullptr; } },
            { "onTap", [](A& a) { a.onTap = nullptr; } },
            { "onMute", [](A& a) { a.onMute = nullptr; } },
            { "onSolo", [](A& a) { a.onSolo = nullptr; } },
            { "onGainReadoutTap", [](A& a) { a.onGainReadoutTap = nullptr; } },
            { "onGainReadoutPointerDown", [](A& a) { a.onGainReadoutPointerDown = nullptr; } },
            { "onOpenInstrumentUi", [](A& a) { a.onOpenInstrumentUi = nullptr; } },
            { "onFrozenInfo", [](A& a) { a.onFrozenInfo = nullptr; } },
            { "onGroupFoldPointerDown", [](A& a) { a.onGroupFoldPointerDown = nullptr; } },
            { "onGroupFold", [](A& a) { a.onGroupFold = nullptr; } },
            { "onInstrumentButtonPointerDown", [](A& a) { a.onInstrumentButtonPointerDown = nullptr; } },
            { "onGainPress", [](A& a) { a.onGainPress = nullptr; } },
            { "onGainDragUpdate", [](A& a) { a.onGainDragUpdate = nullptr; } },
            { "onGainDoubleTap", [](A& a) { a.onGainDoubleTap = nullptr; } },
            { "onGainDragStart", [](A& a) { a.onGainDragStart = nullptr; } },
            { "onGainDragEnd", [](A& a) { a.onGainDragEnd = nullptr; } },
            { "onGainDragCancel", [](A& a) { a.onGainDragCancel = nullptr; } },
            { "onGainWheel", [](A& a) { a.onGainWheel = nullptr; } },
            { "onGainSet", [](A& a) { a.onGainSet = nullptr; } },
        },
        [] {
            // This set has to be complete, or a header would be refused for a gap here and not for
            // the callback under test. The table's 21 entries match the 21 callbacks filled below,
            // so a new required callback needs both an entry and a stub.
            A a;
            // Callbacks that accept the same arguments share one stub through chained assignment.
            // One with other parameters needs its own line.
            a.onPointerDown = a.onPointerMove = a.onPointerUp = [](int, const juce::MouseEvent&) {};
            a.onTap = [](int) {};
            a.onMute = a.onSolo = a.onGainReadoutTap = a.onGainReadoutPointerDown = a.onOpenInstrumentUi = a.onFrozenInfo = a.onGroupFold = [](int) {};
            a.onGroupFoldPointerDown = a.onInstrumentButtonPointerDown = [](int, const juce::MouseEvent&) {};
            a.onGainPress = a.onGainDragUpdate = [](int, double, double) {};
            a.onGainDoubleTap = a.onGainDragStart = a.onGainDragEnd = a.onGainDragCancel = [](int) {};
            a.onGainWheel = [](int, double, const DesktopWheelModifiers&) {};
            a.onGainSet = [](int, double) {};
            return a;
        },
        [](A a) { TimelineRowHeader header(TimelineRowHeaderModel {}, a, nullptr); });
}

} // namespace
} // namespace tramelo
