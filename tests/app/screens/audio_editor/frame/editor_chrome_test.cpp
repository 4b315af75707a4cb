/*
 * Drives the editor's chrome through counting hooks and checks popups, system back, panel
 * analytics, settings rebuilds, the export progress pulse and the export button's choice. The
 * chrome works on state fields owned by the fixture, so a test can prepare a popup directly and
 * read the result from the same place. Time comes from two sources: a plain microsecond counter
 * for panel durations and the fixture's scheduler for the pulse.
 */
#include "app/screens/audio_editor/frame/editor_chrome.h"

#include "embedding/async/completer.h"
#include "embedding/debug_output.h"
#include "tests/app/screens/signed_in_shell/recording_analytics_sink.h"
#include "tests/support/awaiting_test.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tramelo
{
namespace
{

class EditorChromeTest : public testing::AwaitingTest
{
protected:
    // The chrome is built over the fixture's own fields, and its hooks capture the fixture.
    // Several chromes made in one test therefore share popup state and counters.
    EditorChrome make()
    {
        EditorChrome::Hooks hooks;
        hooks.isMounted = [this] { return mounted; };
        // An unmounted editor neither runs the update nor counts a refresh, so a test can tell a
        // dropped change from an applied one. A rebuild may also come without an update.
        hooks.refreshAudioEditorView = [this](std::function<void()> update) {
            if (! mounted)
                return;
            if (update)
                update();
            ++refreshes;
        };
        hooks.nowMicros = [this] { return nowMicros; };
        hooks.projectId = [] { return std::string("p-1"); };
        // Counts the leave when it starts, not when it ends. A test that fills in `leaving`
        // beforehand decides when the leave finishes and whether it fails; otherwise it is done at
        // once.
        hooks.handleBackPressed = [this] {
            ++leaves;
            return leaving.has_value() ? leaving->task() : async::Task<>::completed();
        };
        hooks.finishDawOnboarding = [this] {
            ++tourEnds;
            return async::Task<>::completed();
        };
        return EditorChrome(fields, std::move(hooks));
    }

    EditorStateFields fields;
    bool mounted = true;
    int refreshes = 0, leaves = 0, tourEnds = 0;
    // Starts well above zero, so the test that moves the clock back by 5,000,000 still has a
    // positive time.
    std::int64_t nowMicros = 1'000'000'000;
    std::optional<async::Completer<>> leaving;
};

TEST_F(EditorChromeTest, EveryHookIsRequired)
{
    // A full set of hooks from which each row removes one. A refusal can then be due to that hook
    // alone, and the checks below expect its name in the message.
    EditorChrome::Hooks complete;
    complete.isMounted = [] { return true; };
    complete.refreshAudioEditorView = [](std::function<void()>) {};
    complete.nowMicros = [] { return std::int64_t { 0 }; };
    complete.projectId = [] { return std::string(); };
    complete.handleBackPressed = [] { return async::Task<>::completed(); };
    complete.finishDawOnboarding = [] { return async::Task<>::completed(); };
    const std::pair<const char*, std::function<void(EditorChrome::Hooks&)>> cases[] = {
        { "isMounted", [](auto& h) { h.isMounted = nullptr; } },
        { "refreshAudioEditorView", [](auto& h) { h.refreshAudioEditorView = nullptr; } },
        { "nowMicros", [](auto& h) { h.nowMicros = nullptr; } },
        { "projectId", [](auto& h) { h.projectId = nullptr; } },
        { "handleBackPressed", [](auto& h) { h.handleBackPressed = nullptr; } },
        { "finishDawOnboarding", [](auto& h) { h.finishDawOnboarding = nullptr; } },
    };
    for (const auto& [name, remove] : cases)
    {
        // A fresh copy per row; removing from the shared set would leave later rows with several
        // hooks missing.
        auto hooks = complete;
        remove(hooks);
        try
        {
            EditorChrome chrome(fields, hooks);
            ADD_FAILURE() << name << " was not required";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

TEST_F(EditorChromeTest, CloseTopPopupClosesOnlyTheNamedOpenPopup)
{
    struct Case
    {
        const char* label;
        TopPopupType open;
        std::optional<TopPopupType> asked;
        TopPopupType after;
        int refreshes;
    };
    const Case cases[] = {
        { "any popup", TopPopupType::tempo, std::nullopt, TopPopupType::none, 1 },
        { "the open one by name", TopPopupType::tempo, TopPopupType::tempo, TopPopupType::none, 1 },
        { "tempo while settings is open: nothing", TopPopupType::projectSettings, TopPopupType::tempo, TopPopupType::projectSettings, 0 },
        { "nothing open: no rebuild", TopPopupType::none, std::nullopt, TopPopupType::none, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto chrome = make();
        refreshes = 0;
        // Set directly in the fields, without going through the chrome, so that opening the popup
        // adds no refresh to the count being checked.
        fields.popups.activeTopPopup = c.open;
        chrome.closeTopPopup(c.asked);
        EXPECT_EQ(fields.popups.activeTopPopup, c.after);
        EXPECT_EQ(refreshes, c.refreshes);
    }
}

TEST_F(EditorChromeTest, TopPopupsReportTheirPanelsAsTheyOpenCloseAndReplaceEachOther)
{
    testing::ScopedAnalyticsRecording recording;
    auto chrome = make();
    // Takes the recorded events out as it reads them, so each check covers what happened since the
    // previous one.
    const auto reported = [&] {
        std::vector<std::string> lines;
        for (const auto& [event, data] : recording->events)
            lines.push_back(event + " " + data["panel_id"].get<std::string>());
        recording->events.clear();
        return lines;
    };
    using Lines = std::vector<std::string>;

    // Without an argument the toggle acts on the tempo popup. The result tells whether it is open
    // afterwards: true for this call, false for the next.
    EXPECT_TRUE(chrome.toggleTopPopup());
    EXPECT_EQ(fields.popups.activeTopPopup, TopPopupType::tempo);
    EXPECT_FALSE(chrome.toggleTopPopup());
    EXPECT_EQ(fields.popups.activeTopPopup, TopPopupType::none);
    EXPECT_EQ(reported(), (Lines { "daw_panel_opened tempo_popup", "daw_panel_closed tempo_popup" }));
    EXPECT_EQ(refreshes, 2);

    int settingsRebuilds = 0;
    chrome.setActiveTopPopup(TopPopupType::projectSettings);
    chrome.chromeFields().projectSettingsPopupSetState = [&] { ++settingsRebuilds; };
    chrome.setActiveTopPopup(TopPopupType::projectSettings); // the same again reports nothing
    // Toggling tempo while the settings are open replaces them instead of closing everything. The
    // settings panel is reported closed before tempo is reported opened, and the callback of the
    // closed sheet is dropped so it can't be called later.
    EXPECT_TRUE(chrome.toggleTopPopup());
    EXPECT_FALSE(chrome.chromeFields().projectSettingsPopupSetState);
    EXPECT_EQ(reported(), (Lines { "daw_panel_opened project_settings", "daw_panel_closed project_settings", "daw_panel_opened tempo_popup" }));

    chrome.closeTopPopup(TopPopupType::tempo);
    EXPECT_EQ(reported(), (Lines { "daw_panel_closed tempo_popup" }));
    EXPECT_EQ(settingsRebuilds, 0);
}

TEST_F(EditorChromeTest, BackClosesOnlyAPopupFinishesTheTourElseLeaves)
{
    auto chrome = make();
    fields.popups.activeTopPopup = TopPopupType::master;
    await(chrome.handleSystemBack());
    EXPECT_EQ(fields.popups.activeTopPopup, TopPopupType::none);
    EXPECT_EQ(leaves, 0) << "back with a popup open closes only the popup";

    // The tour and a popup are active together here, to fix their order: back ends the tour and
    // leaves the popup open. Closing the popup or leaving the editor needs a further press.
    chrome.chromeFields().dawOnboardingActive = true;
    fields.popups.activeTopPopup = TopPopupType::tempo;
    await(chrome.handleSystemBack());
    EXPECT_EQ(tourEnds, 1);
    EXPECT_EQ(fields.popups.activeTopPopup, TopPopupType::tempo) << "the tour comes first";
    EXPECT_EQ(leaves, 0);

    chrome.chromeFields().dawOnboardingActive = false;
    fields.popups.activeTopPopup = TopPopupType::none;
    await(chrome.handleSystemBack());
    EXPECT_EQ(leaves, 1);
}

// The leave can fail; out of Escape's key callback that would end the
// process, so the failure and its cause are written to the debug output instead.
TEST_F(EditorChromeTest, AFailedLeaveGoesToTheDebugOutput)
{
    std::string written;
    // The target is a plain function with a context pointer, so the lambda captures nothing and
    // reaches the string through that pointer.
    const auto previous = setDebugOutputTarget({ [](void* context, std::string_view text) { *static_cast<std::string*>(context) += text; },
                                                 &written });
    auto chrome = make();
    // Must be filled before back is pressed, because the hook looks at it when called; otherwise
    // the leave would complete at once and there would be nothing to fail.
    leaving.emplace("leave");
    auto back = chrome.handleSystemBack();
    leaving->fail(std::make_exception_ptr(std::runtime_error("save failed")));
    ASSERT_TRUE(runUntil([&] { return back.isDone(); }));
    setDebugOutputTarget(previous);
    // Writing the failure out does not hide it: the task that was returned still ends as failed.
    EXPECT_FALSE(back.outcome().succeeded());
    // With its cause: "failed" alone tells a developer nothing.
    EXPECT_NE(written.find("back handling failed: save failed"), std::string::npos) << written;
    EXPECT_TRUE(asyncErrors.empty()) << "nothing escapes to the error hook";
}

TEST_F(EditorChromeTest, PanelVisibilityReportsEachOpeningOnceWithItsDuration)
{
    testing::ScopedAnalyticsRecording recording;
    auto chrome = make();
    // The spaces are trimmed, so this names the same panel as the next line, which therefore
    // reports nothing.
    chrome.setDawPanelVisible(" add_actions ", true);
    chrome.setDawPanelVisible("add_actions", true);
    // 1,234,567 microseconds are reported as 1234 ms; the rest is cut off.
    nowMicros += 1'234'567;
    chrome.setDawPanelVisible("add_actions", false);
    chrome.setDawPanelVisible("add_actions", false);
    // Closing a panel that was not open and opening one with a blank name both leave no event.
    chrome.setDawPanelVisible("never_shown", false);
    chrome.setDawPanelVisible("   ", true);

    chrome.setDawPanelVisible("tempo_popup", true);
    // The elapsed time would be negative here, and the reported duration is 0 instead.
    nowMicros -= 5'000'000; // the system clock moved backwards
    chrome.setDawPanelVisible("tempo_popup", false);

    const auto& events = recording->events;
    // Four events from nine calls: one opening and one closing for each of the two panels. The
    // check stops the test on another count because the lines below index into the list.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].first, "daw_panel_opened");
    EXPECT_EQ(events[0].second["panel_id"], "add_actions");
    EXPECT_EQ(events[0].second["project_id"], "p-1");
    EXPECT_EQ(events[1].first, "daw_panel_closed");
    EXPECT_EQ(events[1].second["duration_ms"], 1234);
    EXPECT_EQ(events[3].first, "daw_panel_closed");
    EXPECT_EQ(events[3].second["panel_id"], "tempo_popup");
    EXPECT_EQ(events[3].second["duration_ms"], 0);
    // Closing also removes the stored opening time, so nothing is left over to affect a later
    // duration.
    EXPECT_TRUE(chrome.chromeFields().dawPanelOpenedAt.empty());
}

TEST_F(EditorChromeTest, SettingsRefreshRebuildsTheOpenSheetOrTheEditor)
{
    auto chrome = make();
    int changes = 0, settingsSheet = 0, routingSheet = 0;
    const auto change = [&] { ++changes; };

    chrome.setStateAndRefreshProjectSettings(change);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(refreshes, 1) << "without a sheet: an ordinary rebuild";

    // Both callbacks are set at once to show which one wins; just the routing sheet is rebuilt.
    chrome.chromeFields().projectSettingsPopupSetState = [&] { ++settingsSheet; };
    chrome.chromeFields().audioRoutingSheetSetState = [&] { ++routingSheet; };
    chrome.setStateAndRefreshProjectSettings(change);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(routingSheet, 1) << "the audio routing sheet comes first";
    EXPECT_EQ(settingsSheet, 0);
    EXPECT_EQ(refreshes, 1) << "the editor itself is not rebuilt";

    // Rebuilds both the open sheet and the editor. The total of 3 checked further down shows that
    // the change itself still ran once in this call, not once per rebuild.
    chrome.refreshProjectSettingsAndEditor(change);
    EXPECT_EQ(routingSheet, 2);
    EXPECT_EQ(refreshes, 2);

    mounted = false;
    chrome.setStateAndRefreshProjectSettings(change);
    EXPECT_EQ(changes, 3) << "the change of the call before";
    EXPECT_EQ(routingSheet, 2) << "not mounted: the change is not run";
}

TEST_F(EditorChromeTest, TheProgressPulseClimbsToItsCapAndEndsWithTheTask)
{
    std::vector<double> reported;
    async::Completer<int> work("export");
    auto pulse = EditorChrome::runProgressPulse<int>([&] { return work.task(); }, [&](double v) { reported.push_back(v); });
    // The first value is reported as soon as the task starts, before any timer has fired.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_DOUBLE_EQ(reported[0], 0.84);
    // Three ticks of 320 ms add 0.02 each: 0.84 becomes 0.86, 0.88 and then 0.90.
    scheduler.advance(std::chrono::milliseconds(320 * 3));
    ASSERT_EQ(reported.size(), 4u);
    EXPECT_NEAR(reported[1], 0.86, 1e-9);
    EXPECT_NEAR(reported[3], 0.90, 1e-9);
    // Twenty more ticks would reach 1.30 without the cap, so 0.97 shows that the climb stops short
    // of looking finished.
    scheduler.advance(std::chrono::milliseconds(320 * 20));
    EXPECT_NEAR(reported.back(), 0.97, 1e-9) << "it stays at the cap however long the task runs";
    work.complete(7);
    // The pulse passes the result of the wrapped task through unchanged.
    EXPECT_EQ(await(pulse), 7);
    const auto count = reported.size();
    scheduler.advance(std::chrono::seconds(5));
    EXPECT_EQ(reported.size(), count) << "the timer ends with the task";
    EXPECT_FALSE(scheduler.nextTimerDue().has_value());

    reported.clear();
    async::Completer<> failing("failing export");
    // The same for a task without a value. Its failure must reach the caller as the original
    // exception and must end the timer just as success does.
    auto failed = EditorChrome::runProgressPulse<void>([&] { return failing.task(); }, [&](double v) { reported.push_back(v); });
    failing.fail(std::make_exception_ptr(std::runtime_error("disk full")));
    ASSERT_TRUE(runUntil([&] { return failed.isDone(); }, std::chrono::milliseconds(0)));
    EXPECT_THROW(failed.outcome().rethrowIfFailed(), std::runtime_error);
    scheduler.advance(std::chrono::seconds(2));
    EXPECT_EQ(reported.size(), 1u) << "a failure stops the reports";
}

// A running export is looked at first, so it is shown even from the fx tab. Otherwise the button
// hides the export panel if that is what the user sees, and opens it when the panel is collapsed
// or on another tab.
TEST(ExportButtonStepTest, TheExportButtonsThreeBranches)
{
    struct Case
    {
        const char* label;
        const char* tab;
        bool collapsed;
        ContainedExportStage stage;
        ExportButtonStep step;
    };
    const Case cases[] = {
        { "export tab shown, idle: hide it", "export", false, ContainedExportStage::idle, ExportButtonStep::collapsePanel },
        { "export tab shown after success: hide it", "export", false, ContainedExportStage::success, ExportButtonStep::collapsePanel },
        { "an export runs: show it", "export", false, ContainedExportStage::exporting, ExportButtonStep::showRunningExport },
        { "an export runs behind the fx tab", "fx", false, ContainedExportStage::exporting, ExportButtonStep::showRunningExport },
        { "collapsed: open the export panel", "export", true, ContainedExportStage::idle, ExportButtonStep::openExportPanel },
        { "another tab: open the export panel", "fx", false, ContainedExportStage::idle, ExportButtonStep::openExportPanel },
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportButtonStep(c.tab, c.collapsed, c.stage), c.step) << c.label;
}

} // namespace
} // namespace tramelo
