/*
 * Checks small helpers of the editor through a test-access class: the values and events sent to
 * analytics, the time text, the automation lanes taken from a row, the back button's exit sequence
 * and the wrapper around measured operations. Plain helpers are run over input and expected pairs,
 * while the stateful ones run on an AudioEditorScreenState2 made from service doubles, with the
 * watched service replaced before the state takes them. The exit tests draw one frame by hand and
 * then let fake time pass, so a tap or the editor's end can land inside the wait. The analytics
 * sink and the haptics sink are swapped for a test and put back after it.
 */
#include "app/core/analytics/analytics_sink.h"
#include "app/ui/app_haptics.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/support/debug_capture.h"
#include "tests/support/fake_time.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tramelo
{
namespace
{

using namespace std::chrono_literals;
using Access = AudioEditorScreenState2TestAccess;

// Keeps events in arrival order with their properties as sent, so a test can compare the exact set
// after several clicks.
class RecordingAnalyticsSink final : public AnalyticsSink
{
public:
    void track(const std::string& event, const Json& properties) override { events.push_back({ event, properties }); }

    std::vector<std::pair<std::string, Json>> events;
};

TEST(EditorAnalyticsHelpers, PropertyValues)
{
    const struct
    {
        const char* name;
        Json value;
        Json expected;
    } cases[] = {
        { "rounded to four places", 0.123456, 0.1235 },
        { "an integer becomes a double", 7, 7.0 },
        { "false stays false", false, false },
        { "blank text is none", "  ", Json() },
        { "text is trimmed", " on ", "on" },
        { "none stays none", Json(), Json() },
        { "NaN is none", std::numeric_limits<double>::quiet_NaN(), Json() },
        { "an infinity is none", -std::numeric_limits<double>::infinity(), Json() },
        { "a huge number keeps its magnitude", 1.5e70, 1.5e70 },
        { "the largest finite number stays", -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto result = Access::analyticsPropertyValue(c.value);
        EXPECT_EQ(result, c.expected);
        // Json equality treats 7 and 7.0 as equal, so the comparison above would pass for an
        // integer that was never converted. The type check is what proves the conversion to
        // double.
        if (c.expected.is_number())
        {
            EXPECT_TRUE(result.is_number_float());
        }
    }
}

TEST(EditorAnalyticsHelpers, ToolVariants)
{
    // With no action the trimmed, lower-cased fallback is used; one action gives its own name, and
    // two or more collapse to "multi_action". A blank first argument gives no variant at all, even
    // when an action is named.
    EXPECT_EQ(Access::toolVariantForAnalytics(" Mix ", {}), "mix");
    EXPECT_EQ(Access::toolVariantForAnalytics("Mix", { "set_gain" }), "set_gain");
    EXPECT_EQ(Access::toolVariantForAnalytics("Mix", { "set_gain", "set_pan" }), "multi_action");
    EXPECT_EQ(Access::toolVariantForAnalytics("  ", { "set_gain" }), std::nullopt);
}

TEST(EditorAnalyticsHelpers, ClickEventCarriesTheProjectAndDropsEmptyValues)
{
    auto sink = std::make_shared<RecordingAnalyticsSink>();
    // The earlier sink is kept so that it can be put back before the assertions; a failing ASSERT
    // returns from the test at once and would otherwise leave the recording sink installed.
    const auto previous = analytics::installSink(sink);
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    state.project().projectId = "p1";

    Access::trackUiClick(state, "tempo_button", "top_bar", "toggle", Json::object(), true);
    Access::trackUiClick(state, "add_audio", "add_actions", "button", Json { { "action_id", "add_audio" } }, Json());
    // With an empty project id and a blank value, the third event must leave out both keys instead
    // of sending empty strings.
    state.project().projectId.clear();
    Access::trackUiClick(state, "back_button", "top_bar", "button", Json::object(), "  ");
    analytics::installSink(previous);

    ASSERT_EQ(sink->events.size(), 3u);
    EXPECT_EQ(sink->events[0].first, "ui_click");
    // Comparing the dumped text also fixes the order of the keys: control, surface, type, project,
    // then the extra properties or the value.
    EXPECT_EQ(sink->events[0].second.dump(),
              R"({"control_id":"tempo_button","surface":"top_bar","control_type":"toggle","project_id":"p1","value":true})");
    EXPECT_EQ(sink->events[1].second.dump(),
              R"({"control_id":"add_audio","surface":"add_actions","control_type":"button","project_id":"p1","action_id":"add_audio"})");
    EXPECT_EQ(sink->events[2].second.dump(), R"({"control_id":"back_button","surface":"top_bar","control_type":"button"})");
}

TEST(EditorTimeText, DropsHoursAndTruncatesToHundredths)
{
    // The hundredths are cut, not rounded: 59999 ms stays 00:59:99 instead of becoming 01:00:00,
    // and 61.009999 s gives 01:01:00. For 1 h 2 min 3.456 s the hour is dropped and 456 ms becomes
    // 45.
    const struct
    {
        std::chrono::microseconds duration;
        const char* expected;
    } cases[] = {
        { 0us, "00:00:00" },
        { 1h + 2min + 3456ms, "02:03:45" },
        { 59999ms, "00:59:99" },
        { 61009ms + 999us, "01:01:00" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Access::formatDuration(c.duration), c.expected) << c.duration.count();
}

TEST(EditorEffectCopyLanes, LeaveOutTheVolumeLane)
{
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    TimelineRow row;
    row.rowId = 1;
    state.rows().appendRow(row);
    // A fresh row has its volume automation but no target lanes, so nothing is returned until the
    // cutoff lane is added below.
    EXPECT_TRUE(Access::pluginAutomationLanesForRowSave(state, 0).empty());

    AutomationLaneSnapshot cutoff;
    cutoff.targetId = "fx_0_cutoff";
    cutoff.label = "Cutoff";
    cutoff.effectIndex = 0;
    cutoff.paramId = "cutoff";
    cutoff.points = { { 0.0, 0.2 }, { 500.0, 0.9 } };
    state.project().rowStates[0].targetLanes.push_back({ cutoff, false });
    const auto lanes = Access::pluginAutomationLanesForRowSave(state, 0);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(lanes[0].targetId, "fx_0_cutoff");
    EXPECT_EQ(lanes[0].points, cutoff.points);
}

class EditorBackExitTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // The sink captures this fixture, so TearDown has to put the earlier one back before the
        // fixture is destroyed.
        previousHaptics = ui::AppHaptics::setSink([this](ui::HapticRequest) { ++haptics; });
    }

    void TearDown() override
    {
        ui::AppHaptics::setSink(previousHaptics);
        FakeTimeTest::TearDown();
    }

    // Lets fake time pass with a frame drawn at the start.
    void runFor(std::chrono::milliseconds span)
    {
        // Settling first lets the sequence reach its wait for a frame, then the frame is drawn.
        // The condition is never true, so runUntil spends the whole span.
        settle();
        frames.renderFrame();
        runUntil([] { return false; }, span);
    }

    ui::AppHaptics::Sink previousHaptics;
    int haptics = 0;
};

TEST_F(EditorBackExitTest, SecondTapDuringTheWaitStartsNothing)
{
    int exits = 0;
    auto services = testing::editorServiceDoubles();
    services.handleBackPressed = [&exits] {
        ++exits;
        return async::Task<>::completed();
    };
    AudioEditorScreenState2 state(std::move(services), testing::unansweredDialogs());

    state.handleBackButtonTap();
    EXPECT_TRUE(state.fields().gestures.backExitSequenceRunning);
    // 20 ms leaves the first tap's sequence still waiting, so the second tap meets the running
    // flag and adds neither an exit nor a haptic.
    runFor(20ms);
    state.handleBackButtonTap();
    runFor(200ms);

    EXPECT_EQ(exits, 1);
    EXPECT_EQ(haptics, 1);
    EXPECT_FALSE(state.fields().gestures.backExitSequenceRunning);
}

TEST_F(EditorBackExitTest, ThrowingExitLeavesTheButtonWorking)
{
    int exits = 0;
    auto services = testing::editorServiceDoubles();
    services.handleBackPressed = [&exits]() -> async::Task<> {
        ++exits;
        return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("save failed")));
    };
    AudioEditorScreenState2 state(std::move(services), testing::unansweredDialogs());

    // Running the sequence directly gives a task whose failure can be read. The running flag must
    // be cleared on this path too, or the later tap would be ignored.
    const auto first = Access::runBackButtonExitSequence(state);
    runFor(100ms);
    ASSERT_TRUE(first.isDone());
    EXPECT_FALSE(first.outcome().succeeded());
    EXPECT_FALSE(state.fields().gestures.backExitSequenceRunning);

    // The capture starts before the tap because the button's handler hands back no task here; the
    // failure shows only in the debug output.
    const testing::DebugCapture written;
    state.handleBackButtonTap();
    runFor(200ms);
    EXPECT_EQ(exits, 2);
    EXPECT_NE(written.text().find("Back-button exit failed: save failed"), std::string::npos) << written.text();
}

TEST_F(EditorBackExitTest, EditorClosedDuringTheWaitEndsTheSequenceQuietly)
{
    int exits = 0;
    auto services = testing::editorServiceDoubles();
    services.handleBackPressed = [&exits] {
        ++exits;
        return async::Task<>::completed();
    };
    auto state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    // The task handle is held outside the state, so its outcome can still be read once the editor
    // is destroyed.
    const auto sequence = Access::runBackButtonExitSequence(*state);
    settle();
    frames.renderFrame();
    runUntil([] { return false; }, 20ms);
    state.reset();
    runFor(200ms);

    EXPECT_TRUE(sequence.isDone());
    // Ending the editor cancels the wait, which is neither a success nor an exit error, and the
    // exit handler is never called.
    EXPECT_TRUE(sequence.outcome().wasCancelled());
    EXPECT_EQ(exits, 0);
}

class EditorManualOperationTest : public testing::FakeTimeTest
{
};

TEST_F(EditorManualOperationTest, PassesTheResultAndTheError)
{
    const auto value = Access::measureManualPerformanceOperation<int>([] { return async::Task<int>::completed(42); });
    ASSERT_TRUE(runUntil([&value] { return value.isDone(); }));
    EXPECT_EQ(value.outcome().value(), 42);

    const auto failing = Access::measureManualPerformanceOperation<int>(
        [] { return async::Task<int>::failed(std::make_exception_ptr(std::runtime_error("no"))); });
    // Asserting completion first matters, since the outcome is read on the next line.
    ASSERT_TRUE(runUntil([&failing] { return failing.isDone(); }));
    EXPECT_FALSE(failing.outcome().succeeded());
}

} // namespace
} // namespace tramelo
