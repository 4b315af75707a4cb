// The library's pager on a fake animation clock: the tab change's move, the
// pages built only while in view, and swipes that settle on a spring.
#include "app/screens/projects/project_library_pager.h"
#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo::testing
{
namespace
{

// Drives the pager by hand: time moves when a test changes nowMs, and running moves advance when
// tick() is called. The callbacks record which pages were reported as current and where the pages
// came to rest.
class ProjectLibraryPagerTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        // The source reads this fixture's nowMs, so TearDown has to put the previous one back
        // before the fixture goes.
        previousClock = ui::AnimationClock::setSource([this] { return nowMs; });
        pager = std::make_unique<ProjectLibraryPager>(
            [this](int page) {
                ++builds;
                auto view = std::make_unique<juce::Component>();
                view->setComponentID("page_" + juce::String(page));
                return view;
            },
            [this](int page) { reported.push_back(page); }, [this](int page) { rested.push_back(page); });
        pager->setBounds(0, 0, 400, 300);
        pager->setPageCount(3);
    }

    void TearDown() override
    {
        // Goes before the clock is restored, so the pager never sees time jump from the fake clock
        // to another.
        pager.reset();
        ui::AnimationClock::setSource(previousClock);
        MessageLoopTest::TearDown();
    }

    // Frames every 16 ms of fake time until the pages rest (or a bound is hit).
    void runFrames(int limit = 200)
    {
        for (int i = 0; i < limit && pager->isMoving(); ++i)
        {
            nowMs += 16.0;
            pager->tick();
        }
    }

    // Drags in ten even steps at times given in seconds. The fake clock stands still meanwhile, so
    // the speed of a swipe comes from these times and not from nowMs.
    void swipe(float fromX, float toX, float dy, double seconds)
    {
        pager->dragStarted({ fromX, 150.0f });
        constexpr int steps = 10;
        for (int i = 1; i <= steps; ++i)
        {
            const auto f = static_cast<float>(i) / steps;
            pager->dragMoved({ fromX + (toX - fromX) * f, 150.0f + dy * f }, seconds * f);
        }
        pager->dragEnded(seconds);
    }

    ui::ScopedMediaSettings motion { ui::MediaSettings::withReducedMotion(false) };
    double nowMs = 1000.0;
    ui::AnimationClock::Source previousClock;
    std::unique_ptr<ProjectLibraryPager> pager;
    int builds = 0;
    std::vector<int> reported;
    std::vector<int> rested;
};

TEST_F(ProjectLibraryPagerTest, ATabChangeMovesThePagesOver190MsAndReportsEachPagePassed)
{
    pager->animateTo(2);
    EXPECT_DOUBLE_EQ(pager->position(), 0.0);
    // Half of the 190 ms. The position follows the clock even without a tick, so the time can be
    // set back below with nothing reported yet.
    nowMs += 95.0;
    EXPECT_GT(pager->position(), 1.0) << "ease-out: past half way at half time";
    EXPECT_LT(pager->position(), 2.0);
    nowMs -= 95.0;
    // Eleven frames, 176 ms in all, which leaves 14 ms of the move. The next frame, at 192 ms,
    // ends it.
    for (int frame = 1; frame * 16 < 190; ++frame)
    {
        nowMs += 16.0;
        pager->tick();
    }
    EXPECT_TRUE(pager->isMoving()) << "a few milliseconds still to go";
    // Page 2 counts as reached before the pages stop, while the rest is reported at the end; the
    // two callbacks cannot stand in for each other.
    EXPECT_EQ(reported, std::vector<int>({ 1, 2 })) << "each page passed, as the frames reach it";
    EXPECT_TRUE(rested.empty());
    runFrames();
    EXPECT_DOUBLE_EQ(pager->position(), 2.0);
    EXPECT_EQ(reported, std::vector<int>({ 1, 2 }));
    EXPECT_EQ(rested, std::vector<int>({ 2 })) << "the rest, once, at the end of the move";

    ui::MediaSettings::current().disableAnimations = true;
    pager->animateTo(0);
    EXPECT_DOUBLE_EQ(pager->position(), 0.0) << "reduced motion: there at once";
    EXPECT_EQ(reported.back(), 0);
}

TEST_F(ProjectLibraryPagerTest, OnlyThePagesInViewAreBuilt)
{
    pager->jumpTo(1);
    EXPECT_EQ(pager->pageAt(0), nullptr);
    ASSERT_NE(pager->pageAt(1), nullptr);
    EXPECT_EQ(pager->pageAt(1)->getBounds(), juce::Rectangle<int>(0, 0, 400, 300));
    EXPECT_EQ(pager->pageAt(2), nullptr);

    pager->animateTo(2);
    nowMs += 40.0;
    pager->tick();
    ASSERT_NE(pager->pageAt(1), nullptr);
    ASSERT_NE(pager->pageAt(2), nullptr) << "both pages show during the move";
    EXPECT_LT(pager->pageAt(1)->getX(), 0);
    // Edge to edge, with no gap or overlap while the pages move.
    EXPECT_EQ(pager->pageAt(2)->getX(), pager->pageAt(1)->getRight());
    runFrames();
    EXPECT_EQ(pager->pageAt(1), nullptr) << "a page out of view is let go";
}

TEST_F(ProjectLibraryPagerTest, ASwipeSettlesOnAWholePage)
{
    struct Case
    {
        const char* label;
        float fromX, toX, dy;
        double seconds;
        bool enabled;
        int page;
    };
    // The pages are 400 px wide. A slow drag of 250 px is 0.625 of a page, past half, and goes on;
    // 80 px is 0.2 and springs back. The flick covers just 60 px, but in 0.1 s, and its speed of
    // 600 px/s carries it to the next page.
    const Case cases[] = {
        { "a long slow drag left goes to the next page", 350.0f, 100.0f, 0.0f, 2.0, true, 1 },
        { "a short slow drag springs back", 300.0f, 220.0f, 0.0f, 2.0, true, 0 },
        { "a short quick flick goes on in its direction", 300.0f, 240.0f, 0.0f, 0.1, true, 1 },
        { "a drag right from the first page stays on it", 100.0f, 350.0f, 0.0f, 0.2, true, 0 },
        { "a mostly vertical drag moves nothing", 300.0f, 260.0f, 120.0f, 0.1, true, 0 },
        { "a move within the slop moves nothing", 300.0f, 290.0f, 0.0f, 0.05, true, 0 },
        { "swiping off (demo screen) moves nothing", 350.0f, 100.0f, 0.0f, 0.1, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        pager->jumpTo(0);
        // Cleared after the jump, so what is left comes from the swipe. An empty list then means
        // the page never changed, which the check below reads as page 0.
        reported.clear();
        pager->setSwipeEnabled(c.enabled);
        swipe(c.fromX, c.toX, c.dy, c.seconds);
        runFrames();
        EXPECT_FALSE(pager->isMoving());
        EXPECT_DOUBLE_EQ(pager->position(), c.page);
        EXPECT_EQ(pager->currentPage(), c.page);
        EXPECT_EQ(reported.empty() ? 0 : reported.back(), c.page);
        EXPECT_EQ(rested.back(), c.page);
    }
}

TEST_F(ProjectLibraryPagerTest, ADragThatTakesOverAMoveReportsThePageItRestsOn)
{
    pager->jumpTo(1);
    // Drops whatever the jump reported, so the list below holds the rests of the move and the drag
    // alone.
    rested.clear();
    pager->animateTo(2);
    nowMs += 10.0;
    pager->tick();
    // Pulls the pages back by 100 px, a quarter page, at a crawl. The broken-off move to page 2
    // must not report a rest there later.
    swipe(100.0f, 200.0f, 0.0f, 4.0);
    runFrames();
    EXPECT_DOUBLE_EQ(pager->position(), 1.0);
    EXPECT_EQ(rested, std::vector<int>({ 1 })) << "short of the move's page, where the drag left the pages";
}

TEST_F(ProjectLibraryPagerTest, TheSpringFollowsItsConstantsAndReducedMotionSnaps)
{
    // From a quarter page past page 1 at rest, the spring (m 1, k 620, c 48,
    // a little under critical damping) is within 2 % of the page after 150 ms.
    swipe(350.0f, 0.0f, 0.0f, 4.0);   // 350 px of 400 at a crawl: page 1 minus 1/8
    // Read before the clock moves, so this is where the finger let go: 350 / 400 = 0.875.
    const auto released = pager->position();
    ASSERT_NEAR(released, 0.875, 0.01);
    // Nine frames of 16 ms make 144 ms, just inside the 150 ms.
    for (int i = 0; i < 9; ++i)
    {
        nowMs += 16.0;
        pager->tick();
    }
    EXPECT_NEAR(pager->position(), 1.0, 0.02);
    EXPECT_LT(pager->position(), 1.0 + 1e-3) << "no overshoot worth seeing";
    runFrames();
    EXPECT_DOUBLE_EQ(pager->position(), 1.0);

    ui::MediaSettings::current().disableAnimations = true;
    swipe(350.0f, 100.0f, 0.0f, 2.0);
    // No frame is run after the swipe. From page 1 the drag of 250 px reaches 1.625, and the pages
    // are on page 2 as soon as it ends.
    EXPECT_FALSE(pager->isMoving()) << "reduced motion: the pages snap";
    EXPECT_DOUBLE_EQ(pager->position(), 2.0);
}

} // namespace
} // namespace tramelo::testing
