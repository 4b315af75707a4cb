/*
 * Checks how the visible part of the timeline is described and handed to the editor once it has
 * come to rest. describe() turns the view, the visible clip indices, the width, the scroll and the
 * zoom into a viewport with a text signature, or into nothing without a usable canvas. schedule()
 * compares signatures to decide whether to start a wait, and after 180 ms the viewport goes to the
 * delivery callback if the view is still mounted. Time comes from a fake scheduler, so waits end
 * exactly when a test advances it.
 */
#include "app/screens/audio_timeline_pro/timeline_waveform_detail_viewport.h"

#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "embedding/common/number_text.h"
#include "tests/support/expect_refused.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

// Builds a clip whose trim starts at 250 ms and ends at 250 + lengthMs, so the source times differ
// from the timeline times and a mix-up would show in the signature.
EditorClip clip(std::string id, double startMs, double lengthMs, ClipKind kind = ClipKind::audio, bool reversed = false)
{
    AudioTrack t;
    t.clipId = std::move(id);
    t.file = "/media/take.wav";
    t.offset = startMs / 1000.0;
    t.trimStartRequested = std::chrono::microseconds(250'000);
    t.trimEndRequested = std::chrono::microseconds(static_cast<std::int64_t>((250.0 + lengthMs) * 1000.0));
    t.clipKind = kind;
    t.isReversed = reversed;
    return EditorClip(std::move(t));
}

class TimelineWaveformDetailViewportTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // Two clips qualify, a and b. The others fail for one reason each: MIDI, a blank id, or a
        // start at 20,000 ms, far right of the window. The extra 0.0004 ms of b disappears in the
        // three decimals of the signature.
        view.clips = { clip("a", 1000, 2000), clip("midi", 1000, 2000, ClipKind::midi), clip("  ", 1000, 2000),
                       clip("late", 20'000, 1000), clip("b", 500.0004, 1000, ClipKind::audio, true) };
        auto& c = view.callbacks;
        c.clipStartMs = [](const EditorClip& e) { return e->offset * 1000.0; };
        c.clipTimelineDurationMs = [](const EditorClip& e) {
            return static_cast<double>((e->trimEndRequested - e->trimStartRequested).count()) / 1000.0;
        };
        c.clipTrimStartMs = [](const EditorClip& e) { return static_cast<double>(e->trimStartRequested.count()) / 1000.0; };
        c.clipTrimEndMs = [](const EditorClip& e) { return static_cast<double>(e->trimEndRequested.count()) / 1000.0; };
    }

    void schedule(double scrollMs, double zoom = 0.5, double width = 1000.0)
    {
        viewport.schedule(view, visible, width, scrollMs, zoom);
    }

    AudioCanvasTimeline view;
    // 9 and -1 point at no clip and must be skipped without reading past the list.
    std::vector<int> visible { 0, 1, 2, 3, 4, 9, -1 };
    bool mounted = true;
    std::vector<WaveformDetailViewport> heard;
    // Declared last, so it is destroyed before the flag and the list that its callbacks use.
    TimelineWaveformDetailViewport viewport { [this] { return mounted; },
                                              [this](const WaveformDetailViewport& v) { heard.push_back(v); } };
};

TEST_F(TimelineWaveformDetailViewportTest, TheSignatureNamesTheWindowTheZoomAndEveryAudioClipInIt)
{
    // 1,000 px at 0.5 px/ms span 2,000 ms. The start is limited to 0, yet the end still counts
    // from the real scroll.
    const auto described = TimelineWaveformDetailViewport::describe(view, visible, 1000.0, -100.0, 0.5);
    ASSERT_TRUE(described.has_value());
    // Window 0 .. -100 + 2000; MIDI, blank ids, clips outside and invalid indices are left out.
    EXPECT_EQ(described->signature, "0.00|1900.00|0.50000|a:/media/take.wav:1000.000:3000.000:250.000:2250.000:false,"
                                    "b:/media/take.wav:500.000:1500.000:250.000:1250.000:true");
    EXPECT_EQ(described->viewport.clipIds, (std::vector<std::string> { "a", "b" }));
    EXPECT_EQ(described->viewport.startMs, 0.0);
    EXPECT_EQ(described->viewport.endMs, 1900.0);

    for (const auto& [width, zoom] : { std::pair { 0.0, 0.5 }, { 1000.0, 0.0 }, { -1.0, 0.5 }, { std::nan(""), 0.5 } })
        EXPECT_FALSE(TimelineWaveformDetailViewport::describe(view, visible, width, 0.0, zoom).has_value()) << width << " " << zoom;
}

TEST_F(TimelineWaveformDetailViewportTest, TheEditorHearsOnceTheViewHasRestedFor180Milliseconds)
{
    // Scrolling one pixel every 16 ms keeps restarting the wait.
    for (int frame = 0; frame < 30; ++frame)
    {
        // Each frame moves the view by 2 ms, one pixel at this zoom, and the last one leaves it at
        // 58. The loop has then already waited 16 ms, so 163 more make 179.
        schedule(frame * 2.0);
        scheduler.advance(16ms);
    }
    EXPECT_TRUE(heard.empty());
    scheduler.advance(163ms);
    EXPECT_TRUE(heard.empty()) << "179 ms after the last move";
    scheduler.advance(1ms);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].startMs, 58.0);
    EXPECT_EQ(heard[0].pixelsPerMs, 0.5);
    EXPECT_TRUE(viewport.deliveredSignature().has_value());
    EXPECT_FALSE(viewport.pendingSignature().has_value());

    // The same view again: never twice in a row, not even after a while.
    schedule(58.0);
    scheduler.advance(1s);
    EXPECT_EQ(heard.size(), 1u);
    // Another view and back before it fired: the pending one is replaced; the
    // view handed over last is not handed over again.
    schedule(70.0);
    scheduler.advance(100ms);
    // 58 is the view delivered last, so this call neither replaces the wait for 70 nor restarts
    // it. That wait has run for 100 ms and ends after the 80 below.
    schedule(58.0);
    EXPECT_TRUE(viewport.isWaiting()) << "the waiting view stays scheduled";
    scheduler.advance(80ms);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].startMs, 70.0);
    // Now 70 was delivered last, so 58 counts as new again and is heard a third time.
    schedule(58.0);
    scheduler.advance(180ms);
    EXPECT_EQ(heard.size(), 3u) << "different from the last one handed over";
}

struct DetailViewportServices
{
    std::function<bool()> mounted;
    std::function<void(const WaveformDetailViewport&)> deliver;
};

TEST(TimelineWaveformDetailViewportServices, AViewportWithoutItsMountedQuestionOrItsDeliveryIsRefused)
{
    using S = DetailViewportServices;
    // Every case takes a fresh, complete set of services and removes one, so a refusal can be
    // traced to that one.
    testing::expectEachRefused<S>({ { "mounted", [](S& s) { s.mounted = nullptr; } }, { "deliverViewport", [](S& s) { s.deliver = nullptr; } } },
                                  [] { return S { [] { return true; }, [](const WaveformDetailViewport&) {} }; },
                                  [](S s) { TimelineWaveformDetailViewport viewport(std::move(s.mounted), std::move(s.deliver)); });
}

TEST_F(TimelineWaveformDetailViewportTest, NoWaitEndsAfterCancelOrWithTheViewGone)
{
    schedule(0.0);
    viewport.cancel();
    scheduler.advance(1s);
    EXPECT_TRUE(heard.empty());

    schedule(0.0);
    schedule(0.0, 0.5, 0.0);   // no canvas: the wait is cancelled
    scheduler.advance(1s);
    EXPECT_TRUE(heard.empty());

    schedule(0.0);
    // Whether the view is mounted is asked when the wait ends, not when it is scheduled. A
    // viewport dropped this way is not recorded as delivered either.
    mounted = false;
    scheduler.advance(1s);
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(viewport.deliveredSignature().has_value());

    // A destroyed scheduler's wait never runs.
    {
        // The inner scope ends with a wait still open. Destruction has to end it, or the timer
        // would call into an object that is gone.
        TimelineWaveformDetailViewport gone { [] { return true; }, [this](const WaveformDetailViewport& v) { heard.push_back(v); } };
        gone.schedule(view, visible, 1000.0, 0.0, 0.5);
    }
    scheduler.advance(1s);
    EXPECT_TRUE(heard.empty());
}

TEST(TimelineWaveformDetailViewportTimes, KeptTextsAreTheTextsWrittenAfreshAlsoAfterTheyStartOver)
{
    // -0 and 0 compare equal but may not print alike; halves round away.
    const std::vector<double> values { 0.0, -0.0, 0.0005, 1000.0004, 2250.0, -12.3456, 1e22, std::nan("") };
    // Keeps the texts of times already written. NaN is among the values because it does not equal
    // itself, so a plain comparison would never find it again.
    TimelineWaveformDetailViewport::ClipTimeTexts times;
    // The first round writes the texts, the second asks for the kept ones.
    for (int round = 0; round < 2; ++round)
        for (const auto v : values)
            EXPECT_EQ(times.text(v), fixedDecimalsText(v, 3)) << v << " round " << round;
    // 9,000 different times make the kept texts start over; the first values are then asked for
    // again and must read the same.
    for (int i = 0; i < 9000; ++i)
        times.text(i + 0.25);
    for (const auto v : values)
        EXPECT_EQ(times.text(v), fixedDecimalsText(v, 3)) << v;
}

} // namespace
} // namespace tramelo
