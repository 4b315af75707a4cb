// The tempo's bound and forms, the metre and key rules, and the rescale and
// snapshot of a tempo change over a plain project.
#include "app/screens/audio_editor/tempo/project_tempo_rules.h"

#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/project_reading_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace tramelo
{
namespace
{

// Pins exact results for the tempo limits, tempo text, picker items, bar lengths, metre values,
// key names and loop rescaling. Most tests walk a table of cases and trace the current row, so a
// failure names its input. The tests share only the two constants below, which feed non-finite
// tempos to the rules. Doubles are compared exactly, so a change in rounding or in the order of
// arithmetic can fail a row.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(ProjectTempoRules, TheTempoIsBoundToTwentyTo999AndWrittenWithADecimalOnlyWhenItHasOne)
{
    // Each row sends the raw bpm to all three functions, so formatting and picking must apply the
    // bound themselves: 5.0 gives "20" and item 979. Items count down from 999, with halves going
    // to the faster tempo: 120.5 rounds to 121, and 999 - 121 = 878. NaN lands on the upper bound.
    struct Case
    {
        double bpm;
        double clamped;
        const char* text;
        int item;
    };
    const Case cases[] = {
        { 120.0, 120.0, "120", 879 },     { 120.5, 120.5, "120.5", 878 },  { 120.04, 120.04, "120.0", 879 },
        { 120.00004, 120.00004, "120", 879 }, { 5.0, 20.0, "20", 979 },     { 5000.0, 999.0, "999", 0 },
        { nan, 999.0, "999", 0 },         { -inf, 20.0, "20", 979 },        { inf, 999.0, "999", 0 },
        { 20.0, 20.0, "20", 979 },        { 999.0, 999.0, "999", 0 },       { 87.5, 87.5, "87.5", 911 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bpm);
        EXPECT_EQ(clampProjectTempo(c.bpm), c.clamped);
        EXPECT_EQ(formatTempoBpm(c.bpm), c.text);
        EXPECT_EQ(tempoPickerItemFor(c.bpm), c.item);
    }
    // The reverse lookup holds out-of-range items at the nearest end of the list.
    EXPECT_EQ(tempoPickerBpmForItem(0), 999.0);
    EXPECT_EQ(tempoPickerBpmForItem(979), 20.0);
    EXPECT_EQ(tempoPickerBpmForItem(5000), 20.0);
    EXPECT_EQ(tempoPickerBpmForItem(-3), 999.0);
}

TEST(ProjectTempoRules, ABarIsFourBeatsOfTheTempoLimitedTo400)
{
    EXPECT_EQ(barDurationMsForTempo(120.0), 2000.0);
    // 500 is held to 400 here, so a beat is 60000 / 400 = 150 ms and a bar 600 ms.
    EXPECT_EQ(barDurationMsForTempo(500.0), 600.0);
    EXPECT_EQ(beatDurationMsForTempo(0.5), 60000.0);
    // NaN counts as 120 bpm for durations, unlike the clamp above, which turns it into 999.
    EXPECT_EQ(beatDurationMsForTempo(nan), 500.0);
}

TEST(ProjectTempoRules, MetreValuesAreNormalisedWithTheirFallback)
{
    struct Case
    {
        const char* name;
        std::optional<Json> value;
        std::int64_t fallback;
        std::int64_t numerator;
        std::int64_t denominator;
    };
    // The numerator drops fractions and stays within 1 to 12, while the denominator keeps 4, 8 or
    // 16 and otherwise becomes 4. Text must hold a whole number: "12 " reads as 12, but "4.0"
    // takes the fallback 5.
    const Case cases[] = {
        { "0", Json(0), 4, 1, 4 },
        { "text 12 and a space", Json("12 "), 4, 12, 4 },
        { "missing, fallback 7", std::nullopt, 7, 7, 4 },
        { "3.9", Json(3.9), 4, 3, 4 },
        { "text 4.0", Json("4.0"), 5, 5, 4 },
        { "13", Json(13), 4, 12, 4 },
        { "16", Json(16), 4, 12, 16 },
        { "6", Json(6), 4, 6, 4 },
        { "text 8", Json("8"), 4, 8, 8 },
        { "32", Json(32), 4, 12, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A null pointer stands for a missing value and selects the fallback.
        const Json* value = c.value ? &*c.value : nullptr;
        EXPECT_EQ(normalizeTimeSignatureNumerator(value, c.fallback), c.numerator);
        EXPECT_EQ(normalizeTimeSignatureDenominator(value, 4), c.denominator);
    }
    EXPECT_EQ(timeSignatureLabel(6, 8), "6/8");
}

TEST(ProjectTempoRules, TheKeyOptionsAreNoKeyThenEachRootMajorThenMinorWithTheirLabels)
{
    const auto& options = projectKeyOptions();
    // One empty entry plus 12 roots in two modes makes 25; stopping here on a mismatch keeps the
    // indexing below in range.
    ASSERT_EQ(options.size(), 25U);
    EXPECT_EQ(options[0], "");
    EXPECT_EQ(options[1], "C major");
    EXPECT_EQ(options[2], "C minor");
    EXPECT_EQ(options[3], "C# major");
    EXPECT_EQ(options[24], "B minor");
    for (const auto& option : options)
        EXPECT_EQ(normalizeProjectKey(option), option);

    EXPECT_EQ(projectKeyDisplayLabel("c#m"), "C# Minor");
    EXPECT_EQ(projectKeyDisplayLabel("Gb major"), "F# Major");
    EXPECT_EQ(projectKeyDisplayLabel("none"), "No key");
    EXPECT_EQ(projectKeyShortLabel("C# minor"), "C# Min");
    // A bare root reads as major, and Eb keeps its flat although Gb becomes F#.
    EXPECT_EQ(projectKeyShortLabel("Eb"), "Eb Maj");
    EXPECT_EQ(projectKeyShortLabel(""), "Key --");
}

TEST(ProjectTempoRules, ALoopRescaledPastTheMillisecondRangeHoldsAtItsEnd)
{
    // Loop bounds come from documents as any 64-bit integer; a slower tempo
    // can carry them past what a millisecond count holds.
    constexpr auto top = std::numeric_limits<std::int64_t>::max();
    struct Case
    {
        std::int64_t start, end;
        double newBpm, oldBpm;
        std::int64_t wantStart, wantEnd;
    };
    // Times scale by old / new bpm, so 120 to 60 doubles them. In the fourth row top / 2 is 2^62 -
    // 1, which rounds to 2^62 as a double; doubled, it passes the range, and both ends hold at
    // top.
    const Case cases[] = {
        { 1000, 3000, 60.0, 120.0, 2000, 6000 },
        { 1000, top / 2 + 1, 60.0, 120.0, 2000, top },
        { 1000, top, 20.0, 999.0, 49950, top },
        { top / 2, top, 60.0, 120.0, top, top },
        { 1000, top, 999.0, 20.0, 20, std::llround(static_cast<double>(top) * (20.0 / 999.0)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.start << ".." << c.end << " " << c.oldBpm << " -> " << c.newBpm);
        ProjectModel project;
        project.tempo = c.oldBpm;
        project.settings.loopEnabled = true;
        project.settings.loopStartMs = c.start;
        project.settings.loopEndMs = c.end;
        const auto loop = rescaleProjectForTempoChange(project, c.newBpm, c.oldBpm);
        // Must stop the test on failure, since the result is dereferenced below.
        ASSERT_TRUE(loop.has_value());
        EXPECT_EQ(project.settings.loopStartMs, c.wantStart);
        EXPECT_EQ(project.settings.loopEndMs, c.wantEnd);
        EXPECT_EQ(loop->roundedEndMs, c.wantEnd);
    }
}

} // namespace
} // namespace tramelo
