#include "app/helpers/timeline/timeline_tempo_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{

constexpr double tempoInf = std::numeric_limits<double>::infinity();
const double tempoNan = std::nan("");

TEST(TimelineTempoMapping, TimesKeepTheirMusicalPosition)
{
    struct Case
    {
        double ms;
        double newBpm;
        double oldBpm;
        double expected;
    };
    const Case cases[] = {
        { 1000, 240, 120, 500 },
        { 1000, 60, 120, 2000 },
        { 1000, 0, 120, 1000 },    // a new tempo that is not usable changes nothing
        { 1000, -1, 120, 1000 },
        { 1000, tempoInf, 120, 1000 },
        { 1000, tempoNan, 120, 1000 },
        { 1000, 60, 0, 2000 },     // an old tempo that is not usable counts as 120
        { 1000, 60, -90, 2000 },
        { 1000, 60, tempoNan, 2000 },
        { 1000, 0, 0, 1000 },
        { 333, 90, 135, 499.5 },   // not rounded
        { -5, 60, 120, 0 },
        { -0.0, 60, 120, 0 },
        { 0, 60, 120, 0 },
        { tempoInf, 60, 120, tempoInf },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.ms << " ms from " << c.oldBpm << " to " << c.newBpm << " bpm");
        const double remapped = remapTimelineMillisecondsForTempoChange(c.ms, c.newBpm, c.oldBpm);
        EXPECT_DOUBLE_EQ(remapped, c.expected);
        EXPECT_FALSE(std::signbit(remapped));
    }
    EXPECT_TRUE(std::isnan(remapTimelineMillisecondsForTempoChange(tempoNan, 60, 120)));
    EXPECT_DOUBLE_EQ(timelineTempoScale(240, 120), 0.5);
    EXPECT_DOUBLE_EQ(timelineTempoScale(tempoNan, -1), 1.0);
}

TEST(TimelineTempoMapping, AutomationClipsScaleStartLengthAndPointsAlike)
{
    AutomationClipSnapshot clip;
    clip.id = "clip_volume_1000";
    clip.targetId = "volume";
    clip.label = "Swell";
    clip.row = 2;
    clip.lane = 1;
    clip.startMs = 1000;
    clip.lengthMs = 4000;
    clip.muted = true;
    clip.points = { { 0, 0.25 }, { 1000, 1.0 }, { -10, 0.5 } };

    const auto remapped = remapAutomationClipForTempoChange(clip, 240, 120);
    auto expected = clip;
    expected.startMs = 500;
    expected.lengthMs = 2000;
    expected.points = { { 0, 0.25 }, { 500, 1.0 }, { 0, 0.5 } };
    EXPECT_EQ(remapped, expected);
    EXPECT_EQ(clip.points.at(1).x, 1000) << "the input stays";

    auto unusable = expected;
    unusable.startMs = 1000;
    unusable.lengthMs = 4000;
    unusable.points = { { 0, 0.25 }, { 1000, 1.0 }, { 0, 0.5 } };
    EXPECT_EQ(remapAutomationClipForTempoChange(clip, 0, 120), unusable) << "times kept, the negative one at 0";
    EXPECT_TRUE(remapAutomationPointsForTempoChange({}, 60, 120).empty());
}

} // namespace
} // namespace tramelo
