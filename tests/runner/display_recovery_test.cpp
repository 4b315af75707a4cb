/*
 * Runs the recovery on a fake clock with three recording actions, so every expectation is an exact
 * list of action names and times. A test reports a display change, advances the scheduler by hand
 * and compares the whole log, which catches extra, missing and reordered calls alike.
 */
#include "runner/display_recovery.h"

#include "tests/support/expect_refused.h"
#include "tests/support/fake_time.h"

#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using namespace std::chrono_literals;

class DisplayRecoveryTest : public testing::FakeTimeTest
{
protected:
    DisplayRecovery::Actions recordingActions()
    {
        // Filled by position, so the order here must follow the fields of Actions.
        return {
            [this] { log.push_back(stamp("keep")); },
            [this] { log.push_back(stamp("requestFrame")); },
            [this] { log.push_back(stamp("redraw")); },
        };
    }

    // The fake clock's count follows the name: a redraw run at 330 ms is logged as "redraw@330".
    std::string stamp(const std::string& what) const { return what + "@" + std::to_string(scheduler.now().count()); }

    std::vector<std::string> log;
};

// Each step of the recovery is needed: without one a display change would
// leave the window off-screen or undrawn.
TEST_F(DisplayRecoveryTest, IsRefusedWithoutAnyOfItsActions)
{
    using Actions = DisplayRecovery::Actions;
    tramelo::testing::expectEachRefused<Actions>(
        {
            { "keepOnVisibleMonitor", [](Actions& a) { a.keepOnVisibleMonitor = nullptr; } },
            { "requestFrame", [](Actions& a) { a.requestFrame = nullptr; } },
            { "redraw", [](Actions& a) { a.redraw = nullptr; } },
        },
        [this] { return recordingActions(); }, [this](Actions actions) { DisplayRecovery recovery(std::move(actions), scheduler); });
}

TEST_F(DisplayRecoveryTest, FirstTickAt80MsRecoversAndAsksForAFrameSecondRedrawsAt330Ms)
{
    DisplayRecovery recovery(recordingActions(), scheduler);
    recovery.displayChanged();
    EXPECT_EQ(recovery.getPendingTicks(), 2);

    // One millisecond short of the first tick, so the next advance pins it to exactly 80.
    scheduler.advance(79ms);
    EXPECT_TRUE(log.empty());

    scheduler.advance(1ms);
    EXPECT_EQ(log, (std::vector<std::string> { "keep@80", "requestFrame@80", "redraw@80" }));
    EXPECT_EQ(recovery.getPendingTicks(), 1);

    scheduler.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string> { "keep@80", "requestFrame@80", "redraw@80", "redraw@330" }));
    EXPECT_EQ(recovery.getPendingTicks(), 0);
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());
}

TEST_F(DisplayRecoveryTest, AChangeBeforeATickRestartsTheSequence)
{
    DisplayRecovery recovery(recordingActions(), scheduler);
    recovery.displayChanged();
    scheduler.advance(50ms);
    recovery.displayChanged(); // before the first tick
    // The clock reaches 150: past the first tick at 50 + 80 = 130, before the second due at 50 +
    // 330 = 380.
    scheduler.advance(100ms);
    recovery.displayChanged(); // between the two ticks
    scheduler.advance(1s);

    // No "redraw@380" appears: the change at 150 dropped that tick and began again, giving 230 and
    // 480.
    EXPECT_EQ(log, (std::vector<std::string> {
                       "keep@130", "requestFrame@130", "redraw@130",
                       "keep@230", "requestFrame@230", "redraw@230", "redraw@480" }));
}

TEST_F(DisplayRecoveryTest, NothingFiresAfterItIsGone)
{
    {
        // The inner scope destroys the recovery with its ticks still pending, while the scheduler
        // lives on and is advanced past both.
        DisplayRecovery recovery(recordingActions(), scheduler);
        recovery.displayChanged();
    }
    scheduler.advance(1s);
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace tramelo
