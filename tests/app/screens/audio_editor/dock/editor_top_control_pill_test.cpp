// The top control pill over a timeline controller with recorded operations:
// its segments' widths, the quantize text and caption, the mirrored Select
// icon, the three taps, and a rebuild after a published change.
#include "app/screens/audio_editor/dock/editor_top_control_pill.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/ui/media_settings.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "tests/support/fake_time.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

using tramelo::testing::findViewWithId;

// Holds the pill in a plain parent component that is never put on the desktop, so events are
// handed straight to the segments. Binding uses the fixture as the owner, and the teardown unbinds
// with the same one.
class EditorTopControlPillTest : public testing::FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        AudioCanvasTimelineController::Hooks hooks;
        hooks.toggleMagnet = [this] { ++magnets; };
        // Each menu hook stores the anchor it was given and returns a finished task, so a tap
        // completes at once and the test can look at where the menu would open.
        hooks.showToolMenu = [this](std::optional<juce::Rectangle<float>> anchor) {
            toolAnchors.push_back(anchor);
            return async::Task<>::completed();
        };
        hooks.showQuantizeMenu = [this](std::optional<juce::Rectangle<float>> anchor) {
            quantizeAnchors.push_back(anchor);
            return async::Task<>::completed();
        };
        timeline.bind(this, std::move(hooks));
        window.setBounds(0, 0, 600, 100);
        window.addAndMakeVisible(pill);
    }

    void TearDown() override
    {
        timeline.unbind(this);
        FakeTimeTest::TearDown();
    }

    // The controls are published before the pill is updated, and the pill is settled before
    // returning, so a test starts from a finished build.
    void show(double width, TimelineTopControlsState s = {})
    {
        timeline.setTopControlsState(std::move(s));
        pill.setBounds(0, 0, juce::roundToInt(width), 36);
        pill.update({});
        ASSERT_TRUE(settle());
    }

    // Builds a plain single click at the component's centre: no modifiers, one click and no drag,
    // with the press at the same place and time as the event.
    static juce::MouseEvent mouseAt(juce::Component& c)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto at = c.getLocalBounds().toFloat().getCentre();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, 1, false);
    }
    // Calls the component's handlers directly. This skips hit testing and keyboard focus, so it
    // proves what a tap does and not that a real click would reach the segment.
    void tap(juce::Component& c)
    {
        c.mouseDown(mouseAt(c));
        c.mouseUp(mouseAt(c));
        ASSERT_TRUE(settle());
    }

    // Looked up afresh at each use, because a rebuild can replace the segments. The result is null
    // when the id is missing or belongs to another kind of component.
    widgets::EditorToolbarSegment* segment(const char* id) { return dynamic_cast<widgets::EditorToolbarSegment*>(findViewWithId(pill, id)); }

    // Members are built in this order, so reduced motion is in force before the pill exists, and
    // the timeline exists before the pill takes its reference.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
    AudioCanvasTimelineController timeline;
    juce::Component window;
    EditorTopControlPill pill { timeline };
    int magnets = 0;
    std::vector<std::optional<juce::Rectangle<float>>> toolAnchors, quantizeAnchors;
};

TEST_F(EditorTopControlPillTest, SegmentsTakeTheirWidthsAndTheQuantizeSegmentGrowsFrom248)
{
    show(235);
    EXPECT_TRUE(pill.widths().compact);
    ASSERT_NE(segment("tablet_top_quantize_button"), nullptr);
    EXPECT_EQ(segment("tablet_top_quantize_button")->getWidth(), 48);
    show(248);
    EXPECT_FALSE(pill.widths().compact);
    EXPECT_EQ(segment("tablet_top_quantize_button")->getWidth(), 58);
    // The fractional width is rounded to whole pixels: 248 - 39.04 - 58 - 2 = 148.96 becomes 149.
    EXPECT_EQ(segment("tablet_top_tool_button")->getWidth(), juce::roundToInt(248 - 244 * 0.16 - 58 - 2));
}

TEST_F(EditorTopControlPillTest, TheQuantizeTextCaptionAndToolIconFollowThePublishedControls)
{
    TimelineTopControlsState s;
    s.gridMode = TimelineGridMode::fixed;
    s.gridLabel = "1/8 beat";
    show(260, s);
    EXPECT_EQ(pill.quantizeText(), "1/8");
    EXPECT_EQ(pill.quantizeCaption(), "Beat");
    EXPECT_TRUE(pill.toolIconMirrored()) << "Select";
    // The segments' contents fill them (their parts centred by the content).
    auto* tool = segment("tablet_top_tool_button");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getContent().getBounds(), tool->getLocalBounds());

    // The count is taken after the first build, so the checks below measure only what the next
    // publication causes.
    const auto builds = pill.buildCount();
    s.gridMode = TimelineGridMode::adaptive;
    s.toolLabel = "Cut";
    s.selectToolActive = false;
    timeline.setTopControlsState(s);
    EXPECT_EQ(pill.buildCount(), builds) << "not under the event that published it";
    ASSERT_TRUE(settle());
    // Three fields changed together and cost a single rebuild, which ran later and not inside the
    // call that published them.
    EXPECT_EQ(pill.buildCount(), builds + 1);
    EXPECT_EQ(pill.quantizeCaption(), "Auto");
    EXPECT_FALSE(pill.toolIconMirrored());
}

TEST_F(EditorTopControlPillTest, TheSegmentsDriveTheTimeline)
{
    show(260);
    // The snap segment is reached by position, as the first child three levels down. Wrapping the
    // row in another component or reordering it breaks this path.
    auto* snap = dynamic_cast<widgets::EditorToolbarSegment*>(pill.getChildComponent(0)->getChildComponent(0)->getChildComponent(0));
    ASSERT_NE(snap, nullptr);
    EXPECT_TRUE(snap->getOptions().active) << "snap is on by default";
    tap(*snap);
    EXPECT_EQ(magnets, 1);
    tap(*segment("tablet_top_tool_button"));
    tap(*segment("tablet_top_quantize_button"));
    ASSERT_EQ(toolAnchors.size(), 1u);
    ASSERT_EQ(quantizeAnchors.size(), 1u);
    ASSERT_TRUE(toolAnchors[0].has_value());
    // An anchor as wide as the segment shows that the menu was given the button's own area and not
    // the whole pill's.
    EXPECT_EQ(toolAnchors[0]->getWidth(), segment("tablet_top_tool_button")->getWidth()) << "anchored to the button";
}

// The editor hands the pill its inputs at every refresh, which playback with
// automation makes several times a second: one that changes nothing must
// leave the segments alone, or a press on one loses its release.
TEST_F(EditorTopControlPillTest, ARefreshWithTheSameInputsKeepsThePressedSegment)
{
    show(260);
    const auto builds = pill.buildCount();
    // A SafePointer turns null when its component is deleted, so a rebuild during the press shows
    // up as a failed assertion and not as a use of freed memory.
    juce::Component::SafePointer<juce::Component> tool = segment("tablet_top_tool_button");
    ASSERT_NE(tool.getComponent(), nullptr);
    tool->mouseDown(mouseAt(*tool));
    pill.update({});
    ASSERT_TRUE(settle());
    ASSERT_NE(tool.getComponent(), nullptr) << "rebuilt under the press";
    tool->mouseUp(mouseAt(*tool));
    ASSERT_TRUE(settle());
    EXPECT_EQ(toolAnchors.size(), 1u);
    EXPECT_EQ(pill.buildCount(), builds);

    // What the pill shows from its inputs still rebuilds it.
    pill.update({ .midiClipEditorOpen = true, .pianoRollGridResolution = 16 });
    ASSERT_TRUE(settle());
    EXPECT_EQ(pill.buildCount(), builds + 1);
    EXPECT_EQ(pill.quantizeText(), "1/16") << "the piano roll's grid stands in for the adaptive one";
    // Fields left out of the braces go back to their defaults, so this closes the piano roll as
    // well as changing the language. Both changes together cost one rebuild.
    pill.update({ .context = { .scopeLocale = Locale { "ko" } } });
    ASSERT_TRUE(settle());
    EXPECT_EQ(pill.buildCount(), builds + 2);
    EXPECT_EQ(pill.quantizeCaption(), juce::String::fromUTF8("자동"));
}

} // namespace
} // namespace tramelo
