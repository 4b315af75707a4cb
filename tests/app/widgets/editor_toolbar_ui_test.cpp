/*
 * Checks the editor toolbar's widgets in two layers. Plain tests call static sizing functions with
 * numbers, while the view tests build widgets on a fake scheduler with reduced motion, so timed
 * behaviour runs without waiting and animated values can be read at once. Input is delivered by
 * accessibility press actions or hand-made mouse events, and the results are read from counters
 * the callbacks write, from bounds, or from offscreen renders. The view tests compare English
 * strings and so rely on the language their shared setup selects.
 */
#include "app/widgets/editor_toolbar_ui.h"

#include "app/ui/tr.h"
#include "tests/support/fake_time.h"
#include "app/ui/media_settings.h"
#include "app/ui/kit_icon.h"
#include "app/ui/typeface_setup.h"
#include "app/ui/window_drag_exclusion.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// The height has a floor of 48: at scale 1 the parts add up to 43 and the floor applies. At scale
// 2 the two text lines double while the 11 stays, so 2 x 18 + 2 x 14 + 11 = 75 passes the floor
// and is used as it is.
TEST(EditorToolbarStyleTest, SurfaceHeightIs48UntilTheTextGrows)
{
    EXPECT_FLOAT_EQ(EditorToolbarStyle::surfaceHeight(1.0f), 48.0f) << "18 + 14 + 11 = 43";
    EXPECT_FLOAT_EQ(EditorToolbarStyle::surfaceHeight(2.0f), 75.0f);
}

TEST(EditorToolbarStyleTest, MonitorGroupCompactnessAndVisualizer)
{
    struct Case
    {
        bool compactFlag;
        float width;
        bool compact, visualizer;
    };
    // Two thresholds are covered from both sides. Compactness depends on the flag or on a width
    // under 376; the visualizer needs 220 + 6 + 24 = 250 when compact. The 1000 wide row shows
    // that the flag alone makes the group compact without hiding the visualizer.
    const Case cases[] = {
        { false, 375, true, true },   // under 376: compact whatever the flag
        { false, 376, false, true },  // 376 >= 292 + 12 + 24 = 328
        { false, 300, true, true },   // 300 >= 220 + 6 + 24
        { false, 240, true, false },  // 240 < 250
        { true, 1000, true, true },
        { false, 330, true, true },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(EditorToolbarMonitorGroup::isCompact(c.compactFlag, c.width), c.compact) << c.width;
        EXPECT_EQ(EditorToolbarMonitorGroup::showsVisualizer(c.compactFlag, c.width), c.visualizer) << c.width;
    }
}

TEST(EditorToolbarStyleTest, TimeSignatureColumnsAndSpacing)
{
    struct Case
    {
        float width;
        int columns;
        float spacing;
    };
    // Choices are 48 wide. At 200, four take 192 and the remaining 8 is split over three gaps,
    // giving 2.67. At 1000 the columns stop at the eight choices and the gap at 6. A width of 30
    // still gives one column, which has no gap to fill, and an unbounded width must give the same
    // finite answer as a wide one.
    const Case cases[] = {
        { 200, 4, 8.0f / 3.0f }, { 1000, 8, 6.0f }, { 30, 1, 0.0f }, { std::numeric_limits<float>::infinity(), 8, 6.0f },
    };
    for (const auto& c : cases)
    {
        const auto cols = EditorTimeSignatureChoices::columns(c.width, 8);
        EXPECT_EQ(cols, c.columns) << c.width;
        EXPECT_NEAR(EditorTimeSignatureChoices::spacing(c.width, cols), c.spacing, 1e-4) << c.width;
    }
    // With no choices the column count stays at one rather than dropping to zero.
    EXPECT_EQ(EditorTimeSignatureChoices::columns(200, 0), 1);
}

class EditorToolbarViewTest : public tramelo::testing::FakeTimeTest
{
protected:
    // The base setup runs first, then the language is set, because it is global state that an
    // earlier test may have left on another value.
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        ui::Translation::setLanguage("en");
    }
    // As a member this lasts for the whole test body, so a state change such as the circle's
    // highlight reaches its end value without time being advanced.
    ui::ScopedMediaSettings media { ui::MediaSettings::withReducedMotion(true) };
};

// A segment's description is built from its name and whether it is selected: "Hide" for the open
// panel, "Show" for the others. Selection changes the wording and the active look, but not what a
// press reports, which is the plain index.
TEST_F(EditorToolbarViewTest, PanelTabsNameWhatATapDoes)
{
    std::vector<int> picked;
    {
        // With nothing selected, every segment must offer to show its panel. Of the 302 width, 300
        // goes to the three segments, 100 each.
        EditorToolbarPanelTabs tabs(302, { "Track", "FX", "Mix" }, std::nullopt, [&](int i) { picked.push_back(i); });
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_FALSE(tabs.getSegment(i).getOptions().active);
            EXPECT_TRUE(tabs.getSegment(i).getDescription().startsWith("Show ")) << i;
            EXPECT_EQ(tabs.getSegment(i).getTooltip(), "") << "no hover tooltip";
            EXPECT_EQ(tabs.getSegment(i).getWidth(), 100);
        }
    }
    EditorToolbarPanelTabs tabs(302, { "Track", "FX", "Mix" }, 1, [&](int i) { picked.push_back(i); });
    EXPECT_EQ(tabs.getSegment(1).getDescription(), "Hide FX panel");
    EXPECT_EQ(tabs.getSegment(2).getDescription(), "Show Mix panel");
    EXPECT_TRUE(tabs.getSegment(1).getOptions().active);
    // The segments join into one bar, so the first is rounded on its left, the last on its right,
    // and the middle one is square where it meets its neighbour.
    EXPECT_FLOAT_EQ(tabs.getSegment(0).getOptions().borderRadius.topLeft, 22.0f);
    EXPECT_FLOAT_EQ(tabs.getSegment(1).getOptions().borderRadius.topLeft, 0.0f);
    EXPECT_FLOAT_EQ(tabs.getSegment(2).getOptions().borderRadius.topRight, 22.0f);
    // The press goes through the accessibility handler, so this also proves that assistive
    // technology can operate the tab without a mouse event.
    tabs.getSegment(1).createAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
    EXPECT_EQ(picked, std::vector<int> { 1 }) << "the caller decides what a tap on the selected tab does";

    // tooltipFor takes the language in force at the time of the call. The language is global, so
    // it is put back to English before the test ends.
    ui::Translation::setLanguage("ko");
    EXPECT_EQ(EditorToolbarPanelTabs::tooltipFor("FX", false), juce::String::fromUTF8("FX 패널 보기"));
    ui::Translation::setLanguage("en");
}

TEST_F(EditorToolbarViewTest, PanelTabsWithoutAnActionAreRefusedRatherThanShownDead)
{
    // The three tabs are always shown: with nothing to call, every tap would do nothing.
    EXPECT_THROW(EditorToolbarPanelTabs(302, { "Track", "FX", "Mix" }, std::nullopt, {}), std::invalid_argument);
}

// The slot is made by a callback that receives the compactness and the slot's width, and the test
// records those calls. At 600 the group is regular: the slot takes 292, a gap of 12 follows, and
// the visualizer gets the rest, 600 - 304 = 296. At 240 the compact slot takes 220, and since 250
// would be needed for both, the visualizer is hidden.
TEST_F(EditorToolbarViewTest, MonitorGroupBuildsTheSlotForItsWidthAndDropsTheVisualizer)
{
    std::vector<std::pair<bool, float>> builds;
    EditorToolbarMonitorGroup group(false, [&](bool compact, float width) {
        builds.emplace_back(compact, width);
        return std::make_unique<juce::Component>();
    }, std::make_unique<juce::Component>(), 48.0f);
    group.setSize(600, 48);
    // One resize must build the slot exactly once. This is an ASSERT because calling back() on an
    // empty vector is undefined.
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds.back(), std::make_pair(false, 292.0f));
    EXPECT_EQ(group.getVisualizer().getBounds(), juce::Rectangle<int>(304, 0, 296, 48));
    EXPECT_EQ(group.getSlot()->getComponentID(), "editor_top_tempo_slot");

    group.setSize(240, 48);
    EXPECT_EQ(builds.back(), std::make_pair(true, 220.0f));
    EXPECT_FALSE(group.getVisualizer().isVisible());
}

TEST_F(EditorToolbarViewTest, ProjectHeaderLaysOutBackTitleAndHaloedSettings)
{
    // Declared before the header, which is given a reference to it, so that the highlighter is
    // destroyed after the header.
    MixChangeHighlighter highlighter(scheduler);
    int backs = 0, settings = 0;
    EditorProjectHeader::Options o;
    o.projectName = "A long project name that needs several lines";
    o.backTooltip = "Back";
    o.settingsTooltip = "Project settings";
    o.onBack = [&] { ++backs; };
    o.onSettings = [&] { ++settings; };
    o.width = 230.0f;
    o.backKey = "audio_editor_back_button";
    EditorProjectHeader header(o, highlighter);
    juce::Component window;
    window.setVisible(true);
    window.setBounds(0, 0, 800, 100);
    window.addAndMakeVisible(header);

    EXPECT_TRUE(EditorProjectHeader::isCompact(false, 230.0f));
    EXPECT_EQ(EditorProjectHeader::titleMaxLines(true), 4);
    EXPECT_EQ(header.getBackButton().getBounds(), juce::Rectangle<int>(0, 0, 48, 48));
    EXPECT_EQ(header.getBackButton().getComponentID(), "audio_editor_back_button");
    // The key is read from the test's own options, yet it leads to the button the header built.
    // Other code can therefore find the button by keeping the key.
    EXPECT_EQ(o.settingsKey.current(), &header.getSettingsButton());
    EXPECT_EQ(header.getSettingsButton().getWidth(), 48);

    // The highlighter finds the button by its halo key, without being handed the component. The
    // expected rectangle starts at 230 - 48 = 182, so the button sits flush with the header's
    // right end.
    highlighter.trigger({ HaloKey("tutorial:project_settings") }, { .persistent = true });
    const auto bounds = highlighter.targetBounds({ HaloKey("tutorial:project_settings") });
    ASSERT_EQ(bounds.size(), 1u) << "the tour finds the settings button";
    EXPECT_EQ(bounds[0], juce::Rectangle<float>(230 - 48, 0, 48, 48));

    // The two buttons count into separate variables, so callbacks that were swapped or run twice
    // would show up below.
    header.getSettingsButton().createAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
    header.getBackButton().createAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(backs, 1);
}

// A header given no on-settings has no settings button, and its title takes
// the whole bar instead of leaving a dead control.
TEST_F(EditorToolbarViewTest, ProjectHeaderWithoutSettingsGivesTheTitleTheBar)
{
    MixChangeHighlighter highlighter(scheduler);
    EditorProjectHeader::Options o;
    o.projectName = "Song";
    o.onBack = [] {};
    o.width = 300.0f;
    EditorProjectHeader header(o, highlighter);
    juce::Component window;
    window.setBounds(0, 0, 800, 100);
    window.addAndMakeVisible(header);

    EXPECT_FALSE(header.hasSettingsButton());
    // Without the button nothing is attached to the key, and the highlighter has no target for it
    // either, so a tour step looking for it gets an empty list.
    EXPECT_EQ(o.settingsKey.current(), nullptr);
    // The back button takes 48 and the gap after it 10, which leaves 242 of 300 for the title.
    EXPECT_EQ(header.getTitleSection().getWidth(), 300 - 48 - 10);
    EXPECT_TRUE(highlighter.targetBounds({ HaloKey("tutorial:project_settings") }).empty());
}

// The press is held for two seconds of fake time. With no long-press callback set, the hold must
// not use up the press, and the release still counts as one tap.
TEST_F(EditorToolbarViewTest, ActionLongPressIsOptional)
{
    int taps = 0;
    EditorToolbarAction::Options o;
    o.onTap = [&] { ++taps; };
    EditorToolbarAction action(std::make_unique<juce::Component>(), o);
    const auto now = juce::Time::getCurrentTime();
    // The same event serves for press and release, so the pointer does not move between them and
    // the gesture cannot be taken for a drag.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), { 5, 5 }, {}, 1.0f, 0, 0, 0, 0, &action, &action, now, { 5, 5 }, now, 1, false);
    action.mouseDown(e);
    scheduler.advance(std::chrono::seconds(2));
    action.mouseUp(e);
    EXPECT_EQ(taps, 1) << "without a long-press action a held press is still a tap";
    // The test registers nothing itself, so the action must have put itself under the exclusion;
    // otherwise pressing it could start moving the window.
    EXPECT_TRUE(ui::WindowDragExclusion::covers(&action));
}

// The back circle is always shown, so a header or circle without an action
// would be a dead button: it is refused, naming what is missing.
TEST_F(EditorToolbarViewTest, ACircleOrHeaderWithoutItsActionIsRefused)
{
    MixChangeHighlighter highlighter(scheduler);
    const struct
    {
        const char* missing;
        // Construction is wrapped in a function so that it happens inside the try block below. The
        // object is a temporary that is dropped at once, because only the constructor's outcome
        // matters.
        std::function<void()> build;
    } cases[] = {
        { "onTap", [] { EditorToolbarCircle(std::make_unique<juce::Component>(), EditorToolbarCircle::Options {}); } },
        { "onBack", [&highlighter] {
             EditorProjectHeader::Options o;
             // The settings callback is supplied so that the back action is the one thing lacking,
             // and the exception can be tied to it.
             o.onSettings = [] {};
             EditorProjectHeader(o, highlighter);
         } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.missing);
        try
        {
            c.build();
            ADD_FAILURE() << "built without " << c.missing;
        }
        catch (const std::invalid_argument& e)
        {
            // The message has to contain the option's name, not merely have the right exception
            // type. An exception of another type is not caught here and fails the test through the
            // framework.
            EXPECT_NE(std::string(e.what()).find(c.missing), std::string::npos) << e.what();
        }
    }
}

TEST_F(EditorToolbarViewTest, CircleHighlightsAndTurnsItsIconBlueWhileActive)
{
    EditorToolbarCircle::Options o;
    o.onTap = [] {};
    // The drawn circle is 40 across but the component takes the larger 48, which is the width
    // checked below.
    o.size = 40.0f;
    o.extent = 48.0f;
    auto icon = std::make_unique<ui::KitIconView>(ui::KitIcon::add, 18.0f, juce::Colours::red);
    // The raw pointer is taken before ownership moves into the circle, and is valid only while the
    // circle keeps the icon.
    auto* iconView = icon.get();
    EditorToolbarCircle circle(std::move(icon), o);
    EXPECT_EQ(circle.getWidth(), 48);
    EXPECT_FLOAT_EQ(circle.highlightOpacity(), 0.0f);
    o.active = true;
    circle.update(o);
    EXPECT_FLOAT_EQ(circle.highlightOpacity(), 1.0f) << "at once with reduced motion";
    EXPECT_EQ(iconView->getColour(), EditorChromeColours::editorBlue);
    o.active = false;
    circle.update(o);
    // Red was given to the icon at construction, so the circle must remember that colour while
    // blue replaces it and bring it back afterwards.
    EXPECT_EQ(iconView->getColour(), juce::Colours::red) << "it keeps its own colour when idle";
}

// The test measures painted pixels instead of child bounds, because the value could be off centre
// inside a correctly placed box. The centre is expected near 24 of 48 and 40 of 80, with a
// tolerance of 2 since glyph shapes are not symmetrical.
TEST_F(EditorToolbarViewTest, AValueWithoutACaptionStandsAloneInTheMiddle)
{
    // Ink positions depend on the typeface, so the application's fonts are installed before
    // anything is rendered.
    ui::TypefaceSetup::install();
    const auto inkOf = [](const juce::String& caption) {
        EditorToolbarValue value({ "120", caption, 80.0f, 48.0f, 18.0f, 10.5f });
        return tramelo::testing::findInkBounds(tramelo::testing::renderOffscreen(value, 80, 48), juce::Colours::transparentBlack, 8);
    };
    const auto alone = inkOf({});
    ASSERT_FALSE(alone.isEmpty());
    EXPECT_NEAR(alone.getCentreY(), 24, 2) << "the value alone is centred in the 48 high box";
    EXPECT_NEAR(alone.getCentreX(), 40, 2);
    const auto withCaption = inkOf("BPM");
    EXPECT_GT(withCaption.getHeight(), alone.getHeight() + 8) << "a caption goes under the value";
    EXPECT_LT(withCaption.getY(), alone.getY()) << "the column is centred as a whole, so the value moves up";
}

// The analyser's surface keeps its glass between the picture's frames: it
// shows the toolbar glass of its size, and the new size's after a resize or
// on a denser screen.
TEST_F(EditorToolbarViewTest, TheVisualizerSurfaceShowsTheToolbarGlassOfItsSize)
{
    struct Case
    {
        int width, height;
        float scale;
    };
    // One surface is kept across all the cases while the reference is built anew in each. A
    // picture left over from the previous size would then differ from the reference. The last two
    // cases share 311 x 48 and change only the scale, so size alone is not enough to decide that
    // the kept glass still fits.
    EditorVisualizerSurface kept(std::make_unique<juce::Component>());
    for (const auto& c : { Case { 525, 58, 1.0f }, Case { 311, 48, 1.0f }, Case { 311, 48, 2.0f } })
    {
        SCOPED_TRACE(juce::String(c.width) + " at " + juce::String(c.scale));
        EditorToolbarSurface drawn(std::make_unique<juce::Component>(), 0.2f, 14.0f);
        EXPECT_EQ(tramelo::testing::countDifferentPixels(tramelo::testing::renderOffscreen(kept, c.width, c.height, c.scale),
                                                         tramelo::testing::renderOffscreen(drawn, c.width, c.height, c.scale)),
                  0);
    }
}

TEST_F(EditorToolbarViewTest, TimeSignatureChoicesFlowIntoRuns)
{
    std::vector<std::unique_ptr<juce::Component>> choices;
    for (int i = 0; i < 8; ++i)
        choices.push_back(std::make_unique<EditorTimeSignatureChoice>(juce::String(i + 1) + "/4", "Time Signature 4/4", i == 3, [] {}));
    // Taken before the list is moved into the grid, which owns the choices from then on.
    auto* fifth = choices[4].get();
    EditorTimeSignatureChoices grid(std::move(choices));
    grid.setSize(200, 100);
    // At 200 wide there are four columns, so index 4 opens the second run: one run of 44 plus the
    // gap of 6 puts it at y 50.
    EXPECT_EQ(fifth->getBounds(), juce::Rectangle<int>(0, 50, 48, 44)) << "four to a run, runs 6 apart";
    // The cast relies on the grid adding its children in list order, which makes child 3 the one
    // created as selected.
    auto* selected = static_cast<EditorTimeSignatureChoice*>(grid.getChildComponent(3));
    EXPECT_EQ(selected->getOptions().color, juce::Colour(0xCCF4F4F4));
    EXPECT_EQ(grid.getChildComponent(1)->getX(), 51) << "48 + 2.67, rounded";
}

} // namespace
