#include "app/screens/audio_timeline_pro/timeline_row_header.h"

#include "tests/support/expect_refused.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The gain slider keeps the wheel from the column; one without the wheel's
// action would swallow it.
TEST(TimelineRowHeaderActionsTest, AHeaderRefusesToBeBuiltWithoutTheGainWheel)
{
    testing::expectEachRefused<TimelineRowHeaderActions>(
        { { "onGainWheel", [](TimelineRowHeaderActions& a) { a.onGainWheel = nullptr; } } },
        [] {
            TimelineRowHeaderActions a;
            a.onGainWheel = [](int, double, const DesktopWheelModifiers&) {};
            return a;
        },
        [](TimelineRowHeaderActions a) { TimelineRowHeader header(TimelineRowHeaderModel {}, a, nullptr); });
}

} // namespace
} // namespace tramelo
