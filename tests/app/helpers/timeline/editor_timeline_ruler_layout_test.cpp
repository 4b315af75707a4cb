#include "app/helpers/timeline/editor_timeline_ruler_layout.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
constexpr double rulerNan = std::numeric_limits<double>::quiet_NaN();
constexpr double rulerInf = std::numeric_limits<double>::infinity();

TEST(EditorTimelineRulerLayout, LabelsEveryBeatWithFourPartsAt120BpmAndATenthOfAPixelPerMs)
{
    const auto layout = EditorTimelineRulerLayout::resolve(4, 120, 0.1, 0, 1000);
    EXPECT_DOUBLE_EQ(layout.beatMs, 500);
    EXPECT_EQ(layout.beatsPerLabel, 1);
    EXPECT_EQ(layout.subdivisions, 4);
    EXPECT_EQ(layout.firstLabelIndex, 0);
    EXPECT_EQ(layout.lastLabelIndex, 20);
    EXPECT_DOUBLE_EQ(layout.labelIntervalMs(), 500);
}

TEST(EditorTimelineRulerLayout, TheBeatUnitIsTheDenominatorAndLabelsSpreadAsTheyGetCrowded)
{
    EXPECT_DOUBLE_EQ(EditorTimelineRulerLayout::resolve(8, 120, 0.1, 0, 1000).beatMs,
                     EditorTimelineRulerLayout::resolve(4, 120, 0.1, 0, 1000).beatMs / 2);

    struct Case
    {
        double pixelsPerMs, scrollMs;
        std::int64_t beatsPerLabel, subdivisions, first, last;
    };
    // 0.04 px/ms: 20 px beats need two per label (40 px, 2 parts); 1 px/ms:
    // 500 px beats are cut in 32 parts of 15.6 px; a scroll of 10,000 s gives
    // five-digit labels that need 43 px, so eight 10 px beats per label.
    for (const auto& c : { Case { 0.04, 0, 2, 2, 0, 25 }, Case { 1, 0, 1, 32, 0, 2 }, Case { 0.02, 1.0e7, 8, 4, 2500, 2513 } })
    {
        const auto layout = EditorTimelineRulerLayout::resolve(4, 120, c.pixelsPerMs, c.scrollMs, 1000);
        EXPECT_EQ(layout.beatsPerLabel, c.beatsPerLabel) << c.pixelsPerMs;
        EXPECT_EQ(layout.subdivisions, c.subdivisions) << c.pixelsPerMs;
        EXPECT_EQ(layout.firstLabelIndex, c.first) << c.pixelsPerMs;
        EXPECT_EQ(layout.lastLabelIndex, c.last) << c.pixelsPerMs;
    }
}

TEST(EditorTimelineRulerLayout, UnusableInputsCountAsTheDefaults)
{
    const auto reference = EditorTimelineRulerLayout::resolve(4, 120, 0.1, 0, 1000);
    for (const auto tempo : { 0.0, -60.0, rulerNan, rulerInf })
        EXPECT_EQ(EditorTimelineRulerLayout::resolve(4, tempo, 0.1, 0, 1000), reference) << tempo;
    for (const auto zoom : { 0.0, -1.0, rulerNan, rulerInf })
        EXPECT_EQ(EditorTimelineRulerLayout::resolve(4, 120, zoom, 0, 1000), reference) << zoom;
    for (const auto scroll : { rulerNan, rulerInf, -rulerInf })
        EXPECT_EQ(EditorTimelineRulerLayout::resolve(4, 120, 0.1, scroll, 1000), reference) << scroll;

    const auto empty = EditorTimelineRulerLayout::resolve(4, 120, 0.1, -5000, -10);
    EXPECT_EQ(empty.firstLabelIndex, 0);
    EXPECT_EQ(empty.lastLabelIndex, 0);

    // Far-off scrolls and tiny tempi stay countable.
    const auto far = EditorTimelineRulerLayout::resolve(4, 120, 0.1, 1.0e300, 1000);
    EXPECT_GE(far.lastLabelIndex, far.firstLabelIndex);
    EXPECT_LE(far.lastLabelIndex - far.firstLabelIndex, 1000);
    const auto slow = EditorTimelineRulerLayout::resolve(4, 1.0e-300, 0.1, 0, 1000);
    EXPECT_GE(slow.subdivisions, 2);
}
} // namespace
} // namespace tramelo
