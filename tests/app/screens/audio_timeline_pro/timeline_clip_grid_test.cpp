/*
 * These tests pin down the arithmetic that turns a raw time into a grid position: first the step,
 * which comes from tempo, metre and either a fixed division or the zoom, then the rounding of a
 * time to nearest, up or down. Cuts, paste positions and the two previews build on those roundings
 * and add limits of their own. The tests write tools, viewport and preview fields directly and
 * then call the gestures member, so each result depends on the state set just before the call.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"

#include <limits>

namespace tramelo
{
namespace
{
constexpr double gridNan = std::numeric_limits<double>::quiet_NaN();

// 120 bpm in 4/4: a bar of 2000 ms; fixed at 16 divisions, a step of 125 ms.
class TimelineClipGrid : public testing::TimelineClipGesturesTest
{
public:
    // The fixed mode keeps the step independent of zoom, so tests that need a zoom-driven step
    // switch to adaptive themselves. The magnet is left at its default, which the cut and popup
    // tests below rely on being on.
    void SetUp() override
    {
        setRows(2);
        tools.gridMode = TimelineGridMode::fixed;
        tools.quantizeDivisionsPerBar = 16;
    }
};

TEST_F(TimelineClipGrid, TimesRoundToTheStepNearestUpOrDownAndOnlyTheTapIgnoresTheMagnet)
{
    EXPECT_EQ(gestures.msPerBar(), 2000.0);
    EXPECT_EQ(gestures.quantizeIntervalMs(), 125.0);
    struct Case
    {
        bool magnet;
        double timeMs;
        double nearest, up, tap, paste;
    };
    // With a step of 125, the time 62.5 is half a step: nearest goes away from zero to 125, and
    // -62.5 likewise to -125. Tap and paste take the line at or before the time, so -62.5 gives
    // -125 rather than 0. The two differ only with the magnet off, where 249 pastes at 249 but
    // still taps at 125.
    const Case cases[] = {
        { true, 62.5, 125, 125, 0, 0 },
        { true, -62.5, -125, -0.0, -125, -125 },
        { true, 126, 125, 250, 125, 125 },
        { true, 249, 250, 250, 125, 125 },
        { true, 250, 250, 250, 250, 250 },
        { false, 62.5, 62.5, 62.5, 0, 62.5 },
        { false, 249, 249, 249, 125, 249 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "magnet " << c.magnet << " at " << c.timeMs);
        tools.snapEnabled = c.magnet;
        EXPECT_EQ(gestures.quantizeMs(c.timeMs), c.nearest);
        // Exact comparison works because 125 and its multiples have no rounding error in binary.
        // It also treats -0.0 and 0.0 as equal, so the sign of a zero is not checked.
        EXPECT_EQ(gestures.quantizeMsCeil(c.timeMs), c.up);
        EXPECT_EQ(gestures.segmentStartMsForTap(c.timeMs), c.tap);
        EXPECT_EQ(gestures.timelinePasteStartMs(c.timeMs), c.paste);
    }
}

TEST_F(TimelineClipGrid, TheStepFollowsTempoMetreAndInAdaptiveModeTheZoom)
{
    struct Case
    {
        const char* what;
        double tempo;
        std::int64_t numerator, denominator;
        TimelineGridMode mode;
        double pixelsPerMs;
        double stepMs;
    };
    // A bar lasts 60000 / tempo times the numerator in 4-based metres: 3/4 at 60 bpm gives 3000
    // ms, and a sixteenth of that is 187.5. In adaptive mode the bar's width in pixels picks the
    // divisions: 2000 ms at 0.1 px/ms is 200 px and gets 4, while at 1.0 px/ms it is 2000 px and
    // gets 64, a step of 31.25 ms.
    const Case cases[] = {
        { "tempo 0 counts as 120", 0.0, 4, 4, TimelineGridMode::fixed, 0.1, 125 },
        { "a negative tempo counts as 120", -90.0, 4, 4, TimelineGridMode::fixed, 0.1, 125 },
        { "a tempo that is not a number counts as 120", gridNan, 4, 4, TimelineGridMode::fixed, 0.1, 125 },
        { "3/4 at 60 bpm", 60.0, 3, 4, TimelineGridMode::fixed, 0.1, 3000.0 / 16 },
        { "adaptive: 200 px bars keep 4 divisions", 120.0, 4, 4, TimelineGridMode::adaptive, 0.1, 500 },
        { "adaptive: 2000 px bars take 64", 120.0, 4, 4, TimelineGridMode::adaptive, 1.0, 2000.0 / 64 },
    };
    // Every case sets all five inputs, so nothing carries over from the case before it.
    for (const auto& c : cases)
    {
        view.tempoBpm = c.tempo;
        view.timeSignatureNumerator = c.numerator;
        view.timeSignatureDenominator = c.denominator;
        tools.gridMode = c.mode;
        viewport.setPixelsPerMs(c.pixelsPerMs);
        EXPECT_DOUBLE_EQ(gestures.quantizeIntervalMs(), c.stepMs) << c.what;
    }
}

// Steps such as a third of a bar are not exact in binary: a time the grid put
// on its k-th line must still count as on that line, not one step away.
TEST_F(TimelineClipGrid, ATimeOnAGridLineStaysOnItWhateverTheStepsRounding)
{
    struct Case
    {
        const char* what;
        double tempo;
        std::int64_t numerator, denominator, divisions;
    };
    const Case cases[] = {
        { "1/3 in 4/4 at 120 bpm", 120.0, 4, 4, 3 },
        { "1/7 in 7/8 at 93.7 bpm", 93.7, 7, 8, 7 },
        { "1/5 in 5/4 at 999 bpm", 999.0, 5, 4, 5 },
        { "1/6 in 3/4 at 20 bpm", 20.0, 3, 4, 6 },
    };
    for (const auto& c : cases)
    {
        view.tempoBpm = c.tempo;
        view.timeSignatureNumerator = c.numerator;
        view.timeSignatureDenominator = c.denominator;
        tools.quantizeDivisionsPerBar = c.divisions;
        const double step = gestures.quantizeIntervalMs();
        int wrong = 0;
        // Negative lines are included because rounding down there moves away from zero. The loop
        // stops after three failures, so one broken step does not flood the log with thousands of
        // messages.
        for (std::int64_t k = -2000; k <= 2000 && wrong < 3; ++k)
        {
            const double line = static_cast<double>(k) * step;
            // The result must be the very same double as k * step, hence no tolerance. If the
            // quotient of line and step came out a hair under k, a plain floor would drop to line
            // k - 1; a hair over, a plain ceiling would climb to k + 1.
            if (gestures.segmentStartMsForTap(line) != line || gestures.quantizeMsCeil(line) != line || gestures.quantizeMs(line) != line)
            {
                ++wrong;
                ADD_FAILURE() << c.what << ": line " << k << " at " << line << " ms goes to " << gestures.segmentStartMsForTap(line) << " down, "
                              << gestures.quantizeMsCeil(line) << " up";
            }
        }
        // Just off a line still rounds the way it should.
        EXPECT_EQ(gestures.segmentStartMsForTap(7 * step - 0.001), 6 * step) << c.what;
        EXPECT_EQ(gestures.quantizeMsCeil(7 * step + 0.001), 8 * step) << c.what;
    }

    // The paste popup sitting on such a line stays there through grid refreshes.
    view.tempoBpm = 120.0;
    view.timeSignatureNumerator = view.timeSignatureDenominator = 4;
    tools.quantizeDivisionsPerBar = 3;
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 0;
    gestures.pastePopupMs = 7 * gestures.quantizeIntervalMs();
    const double shown = *gestures.pastePopupMs;
    for (int i = 0; i < 3; ++i)
        gestures.refreshQuantizedPreviewsForGridChange();
    EXPECT_EQ(gestures.pastePopupMs, shown);
}

TEST_F(TimelineClipGrid, ACutLandsInsideItsClipAndNeverOnItsEdges)
{
    addClip(0, 1000, 2000);  // 0
    addClip(0, 5000, 0.8);   // 1: shorter than a millisecond
    addClip(0, 7000, 0);     // 2: no length
    addClip(1, 9000, gridNan); // 3
    struct Case
    {
        const char* what;
        std::int64_t clip;
        double rawMs;
        double cutMs;
    };
    // The cut is snapped to the nearest line first and then held half a millisecond inside the
    // clip. For clip 0, which spans 1000 to 3000, 3010 snaps to 3000 and is pulled back to 2999.5.
    // Clip 1 is too short for that margin and only its own span limits the cut: 5000.1 snaps to
    // 5000, and 5100 snaps to 5125 and is held to 5000.8. The missing clip returns 1234 unsnapped,
    // although the nearest line is 1250.
    const Case cases[] = {
        { "at its start", 0, 1000, 1000.5 },
        { "snapped past its end", 0, 3010, 2999.5 },
        { "inside: on the grid", 0, 1760, 1750 },
        { "a 0.8 ms clip: inside it", 1, 5000.1, 5000.0 },
        { "a 0.8 ms clip, past its end", 1, 5100, 5000.8 },
        { "no length: its start", 2, 7100, 7000 },
        { "a length that is not a number: its start", 3, 9100, 9000 },
        { "a clip that is not there: the raw time", 4, 1234, 1234 },
        { "a raw time that is not a number", 0, gridNan, 1000.5 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(gestures.resolvedCutMsForClip(c.clip, c.rawMs), c.cutMs) << c.what;
    tools.snapEnabled = false;
    EXPECT_DOUBLE_EQ(gestures.resolvedCutMsForClip(0, 1760), 1760) << "without the magnet";
}

TEST_F(TimelineClipGrid, ACutPreviewMovingLessThanATenThousandthOfAMillisecondStays)
{
    addClip(0, 1000, 2000);
    tools.snapEnabled = false;
    gestures.cutPreviewClipIndex = 0;
    gestures.cutPreviewPointerMs = 1500.0;
    // The pointer resolves to 1500, which is 0.00009 from the shown cut and under the threshold,
    // so the old value stays. The next value is 0.0002 away and gets replaced.
    gestures.cutPreviewCutMs = 1500.00009;
    gestures.refreshCutPreviewFromCurrentRaw();
    EXPECT_EQ(gestures.cutPreviewCutMs, 1500.00009);
    gestures.cutPreviewCutMs = 1500.0002;
    gestures.refreshCutPreviewFromCurrentRaw();
    EXPECT_EQ(gestures.cutPreviewCutMs, 1500.0);
    // The magnet comes on: the preview moves to the grid.
    tools.snapEnabled = true;
    gestures.refreshQuantizedPreviewsForGridChange(true);
    EXPECT_EQ(gestures.cutPreviewCutMs, 1500.0);
    gestures.cutPreviewPointerMs = 1530.0;
    gestures.refreshQuantizedPreviewsForGridChange(true);
    EXPECT_EQ(gestures.cutPreviewCutMs, 1500.0);
    // With the magnet on, 1530 is 12.24 steps and goes down to 1500, while 1570 is 12.56 steps and
    // goes up to 1625.
    gestures.cutPreviewPointerMs = 1570.0;
    gestures.refreshQuantizedPreviewsForGridChange(true);
    EXPECT_EQ(gestures.cutPreviewCutMs, 1625.0);
    // Passing true leaves the rebuild to the caller; the popup test below omits the argument and
    // counts one rebuild.
    EXPECT_EQ(host.rebuilds, 0) << "inside the caller's state update";
}

TEST_F(TimelineClipGrid, AGridChangeReSnapsThePastePopupAndItsHighlight)
{
    gestures.pastePopupVisible = true;
    gestures.pastePopupRow = 1;
    gestures.pastePopupMs = 1234.0;
    gestures.refreshQuantizedPreviewsForGridChange();
    // The popup rounds down like a paste: 1234 is 9.87 steps, so it lands on 1125 and not on the
    // nearer 1250. The highlight covers one step from there, to 1250.
    EXPECT_EQ(gestures.pastePopupMs, 1125.0);
    EXPECT_EQ(gestures.pasteTargetRow, 1);
    EXPECT_EQ(gestures.pasteTargetStartMs, 1125.0);
    EXPECT_EQ(gestures.pasteTargetEndMs, 1250.0);
    EXPECT_EQ(host.rebuilds, 1);

    // Adaptive at 0.1 px/ms the step is half a second.
    tools.gridMode = TimelineGridMode::adaptive;
    gestures.pastePopupMs = 1234.0;
    gestures.refreshQuantizedPreviewsForGridChange();
    EXPECT_EQ(gestures.pastePopupMs, 1000.0);
    EXPECT_EQ(gestures.pasteTargetStartMs, 1000.0);
    EXPECT_EQ(gestures.pasteTargetEndMs, 1500.0);

    // Without the magnet, or with the popup hidden, the popup stays where it was.
    for (const bool magnet : { false, true })
    {
        tools.snapEnabled = magnet;
        gestures.pastePopupVisible = ! magnet;
        gestures.pastePopupMs = 1234.0;
        gestures.refreshQuantizedPreviewsForGridChange();
        EXPECT_EQ(gestures.pastePopupMs, 1234.0);
    }
}

TEST_F(TimelineClipGrid, OnlyAnInstrumentRowInTheListIsAnInstrumentLane)
{
    view.rows[1].kind = TimelineRowKind::instrument;
    // The list holds two rows, so -1 and 2 lie just outside it and must answer false rather than
    // read past its ends.
    for (const auto [row, lane] : { std::pair { -1, false }, { 0, false }, { 1, true }, { 2, false } })
        EXPECT_EQ(gestures.isInstrumentLane(row), lane) << row;
}

} // namespace
} // namespace tramelo
