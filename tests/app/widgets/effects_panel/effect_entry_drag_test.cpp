// The reorder drag shared by the master list and the row strip: where a drop
// lands at the list's edges and on the half-place boundaries, and how the
// other entries make room.
#include "app/widgets/effects_panel/effect_entry_drag.h"

#include "tests/app/widgets/kit_test_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tramelo::widgets
{
namespace
{
using EffectEntryDragTest = testing::KitTest;

constexpr float pitch = 10.0f;

TEST_F(EffectEntryDragTest, TheDropIndexStopsHalfAPlacePastEitherEndAndMovesOnlyPastANeighboursCentre)
{
    struct Case
    {
        std::size_t count;
        std::int64_t from;
        float moved;
        std::int64_t target;
        float offset;
    };
    // Positions count the dragged entry in its place: from and from + 1 both
    // leave the order as it was. A centre reached exactly is passed upwards, not downwards.
    const std::vector<Case> cases {
        { 4, 0, 0.0f, 0, 0.0f },         { 4, 0, 5.0f, 1, 5.0f },      { 4, 0, 10.0f, 1, 10.0f },  { 4, 0, 10.5f, 2, 10.5f },
        { 4, 0, 1000.0f, 4, 35.0f },     { 4, 0, -1000.0f, 0, -5.0f }, { 4, 3, 1000.0f, 4, 5.0f }, { 4, 3, -1000.0f, 0, -35.0f },
        { 4, 2, -9.5f, 2, -9.5f },       { 4, 2, -10.0f, 1, -10.0f },  { 1, 0, 1000.0f, 1, 5.0f }, { 1, 0, -1000.0f, 0, -5.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.count << " entries, from " << c.from << " moved " << c.moved);
        int lifts = 0;
        EffectEntryDrag drag(pitch, 2.0f + pitch / 2.0f, [&lifts] { ++lifts; });
        drag.begin(c.from, 50.0f);
        EXPECT_GT(lifts, 0) << "the lift lays the list out";
        drag.moveTo(50.0f + c.moved, c.count);
        EXPECT_EQ(drag.target(), c.target);
        EXPECT_FLOAT_EQ(drag.offset(), c.offset);
        const auto ends = drag.end();
        ASSERT_TRUE(ends.has_value());
        EXPECT_EQ(*ends, std::pair(c.from, c.target));
        EXPECT_FALSE(drag.from().has_value());
        EXPECT_FALSE(drag.target().has_value());
        EXPECT_EQ(drag.offset(), 0.0f);
        EXPECT_FALSE(drag.end().has_value()) << "a second end reports no drop";
    }
}

TEST_F(EffectEntryDragTest, TheEntriesBetweenThePlaceLeftAndTheDropShiftOnePlace)
{
    EffectEntryDrag drag(pitch, pitch / 2.0f, [] {});
    const auto places = [&drag] {
        std::vector<std::int64_t> shown;
        for (std::int64_t j = 0; j < 4; ++j)
            shown.push_back(drag.placeOf(j));
        return shown;
    };
    EXPECT_EQ(places(), (std::vector<std::int64_t> { 0, 1, 2, 3 })) << "no drag, no shift";

    drag.begin(1, 0.0f);
    drag.moveTo(2.0f * pitch, 4);
    ASSERT_EQ(drag.target(), 3);
    EXPECT_TRUE(drag.drags(1));
    EXPECT_EQ(places(), (std::vector<std::int64_t> { 0, 1, 1, 3 })) << "down: the one passed moves up";
    drag.end();

    drag.begin(3, 0.0f);
    drag.moveTo(-2.0f * pitch, 4);
    ASSERT_EQ(drag.target(), 1);
    EXPECT_EQ(places(), (std::vector<std::int64_t> { 0, 2, 3, 3 })) << "up: the ones passed move down";
    drag.moveTo(0.0f, 4);
    EXPECT_EQ(places(), (std::vector<std::int64_t> { 0, 1, 2, 3 })) << "back in its place: nothing moves";
    drag.end();
    EXPECT_EQ(places(), (std::vector<std::int64_t> { 0, 1, 2, 3 }));
}

} // namespace
} // namespace tramelo::widgets
