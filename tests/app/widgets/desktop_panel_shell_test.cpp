// The floating window's placement rules, its gestures (one report per
// gesture, host rebuilds that never jump a running gesture), its presets and
// its menu, and areas smaller than the window's minimum size.
#include "app/widgets/desktop_panel_shell.h"

#include "tests/app/widgets/kit_test_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using namespace widgets;
using Edge = DesktopPanelShell::Edge;
using R = juce::Rectangle<float>;

// Holds one shell at a time inside the home component and records what it tells its host. Nothing
// in the fixture itself feeds a report back into the shell, so a test that wants the host's answer
// calls update, and between gestures the window stands where the last one left it.
class DesktopPanelShellTest : public testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The pass-through test asks home which component lies at (200, 200). JUCE finds nothing
        // at a point outside a component, so home needs a real size.
        home.setBounds(0, 0, 800, 600);
    }

    // Builds a complete set of parameters, every callback included, because the shell refuses to
    // be built or updated without them. The layout is in fractions: the size is a share of the
    // bounds, the position a share of the room the window leaves free in them.
    DesktopPanelShell::Params params(R bounds, DesktopEditorWindowLayout layout, float minWidth, float minHeight)
    {
        DesktopPanelShell::Params p;
        p.bounds = bounds;
        p.layout = layout;
        p.minWidth = minWidth;
        p.minHeight = minHeight;
        p.menuBandHeight = 52.0f;
        p.dragBandHeight = 52.0f;
        p.dragBandRightInset = 190.0f;
        p.cornerHandleSize = 32.0f;
        // A layout goes into both logs: reports keeps its numbers, events keeps its place among
        // the other callbacks, which is how a test sees that fullscreen was left before a preset
        // was reported.
        p.onLayoutChanged = [this](const DesktopEditorWindowLayout& l) { reports.push_back(l); events.push_back("layout"); };
        p.onFullscreenChanged = [this](bool on) { events.push_back(on ? "enter fullscreen" : "leave fullscreen"); };
        p.onResetDefault = [this] { events.push_back("reset"); };
        return p;
    }

    // A second call destroys the shell made by the first, so a reference kept from that one would
    // dangle. The unique_ptr owns the shell; home merely has it as a child.
    DesktopPanelShell& make(DesktopPanelShell::Params p)
    {
        auto content = std::make_unique<juce::Component>();
        shell = std::make_unique<DesktopPanelShell>(std::move(content), std::move(p));
        home.addAndMakeVisible(*shell);
        return *shell;
    }

    // A pointer event on the component at a position on the screen.
    static juce::MouseEvent at(juce::Component& c, juce::Point<float> screen, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Converted afresh for each event, because the window moves under the pointer. With home
        // at the screen's origin, a press at (100, 30) on content at (8, 8) is local (92, 22);
        // once the window has moved by (100, 50), the screen point (200, 80) is local (92, 22)
        // again.
        const auto local = c.getLocalPoint(nullptr, screen);
        const auto now = juce::Time::getCurrentTime();
        // The mouse-down position given to each event is that event's own position, so JUCE's
        // offset from the drag start is zero here. A drag shows only in the positions of
        // successive events.
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), local, mods, 1.0f, 0, 0, 0, 0, &c, &c, now, local, now, 1, false);
    }

    // A drag by the band from a point on the screen through the moves.
    void dragBand(juce::Point<float> from, std::initializer_list<juce::Point<float>> moves)
    {
        auto& content = shell->getChild();
        shell->mouseDown(at(content, from));
        for (const auto m : moves)
            shell->mouseDrag(at(content, m));
        shell->mouseUp(at(content, moves.size() > 0 ? *(moves.end() - 1) : from));
    }

    // A null handle fails the assertion and returns from this helper only; the calling test
    // carries on with its next line.
    void resizeBy(Edge edge, juce::Point<float> delta)
    {
        auto* handle = shell->handleFor(edge);
        ASSERT_NE(handle, nullptr);
        // Taken once on the screen, before the press: the handle moves with its window, so a start
        // read later would already contain part of the drag.
        const auto start = handle->localPointToGlobal(handle->getLocalBounds().getCentre()).toFloat();
        handle->mouseDown(at(*handle, start));
        handle->mouseDrag(at(*handle, start + delta));
        handle->mouseUp(at(*handle, start + delta));
    }

    std::unique_ptr<DesktopPanelShell> shell;
    std::vector<DesktopEditorWindowLayout> reports;
    std::vector<std::string> events;
};

// Static functions only, so no component or fixture is needed. Converting a layout to a rectangle
// and back may change its fractions, since the minimum size is applied on the way.
TEST(DesktopPanelShellRules, LayoutsBecomeRectanglesAndBackInsideTheirBounds)
{
    const R bounds(100, 50, 1000, 600);
    // A tiny saved width opens at the minimum and is saved as what it shows.
    const auto narrow = DesktopPanelShell::rectFromLayout({ 0.0, 0.0, 0.05, 0.5 }, bounds, 360, 320);
    // The shares give 1000 * 0.05 = 50 by 600 * 0.5 = 300, and both are raised to the minimum of
    // 360 by 320.
    EXPECT_EQ(narrow, R(100, 50, 360, 320));
    EXPECT_DOUBLE_EQ(DesktopPanelShell::layoutFromRect(narrow, bounds).widthFraction, 0.36);
    // A window as large as its bounds has nowhere to be but the corner.
    const auto whole = DesktopPanelShell::layoutFromRect(bounds, bounds);
    // The free room is 1000 - 1000 = 0 across and 600 - 600 = 0 down, so a position taken as
    // offset over room would be 0 / 0; it has to come out as 0.
    EXPECT_EQ(whole, (DesktopEditorWindowLayout { 0.0, 0.0, 1.0, 1.0 }));
    // The far corner, half size.
    EXPECT_EQ(DesktopPanelShell::rectFromLayout({ 1.0, 1.0, 0.5, 0.5 }, bounds, 0, 0), R(600, 350, 500, 300));
    // Sticking out: the size is settled first, then the whole rectangle comes back inside.
    EXPECT_EQ(DesktopPanelShell::clampRect(R(900, -20, 1200, 200), bounds, 360, 320), R(100, 50, 1000, 320));
    // Empty bounds never divide by zero.
    EXPECT_EQ(DesktopPanelShell::layoutFromRect(R(0, 0, 0, 0), R(0, 0, 0, 0)), (DesktopEditorWindowLayout { 0.0, 0.0, 0.15, 0.15 }));
}

// The minimum is itself limited by the bounds. Where it is larger than they are, a plain clamp
// would get a lower limit above its upper one, which std::clamp leaves undefined.
TEST(DesktopPanelShellRules, BoundsSmallerThanTheMinimumGiveTheirSizeInThatDimension)
{
    // The sample browser's bounds can be 1 wide; the capture deck's 300 high against 320.
    const struct
    {
        const char* name;
        R bounds;
        float minWidth, minHeight;
        // In the second case the width is 900 * 0.3 = 270, raised to 520; the free room is 380 and
        // half of it puts the left side at 190. The height of 150 is raised to 320, then cut to
        // the 300 there are.
        R expected;
    } cases[] = {
        { "one pixel wide", R(10, 10, 1, 500), 360, 320, R(10, 10, 1, 320) },
        { "lower than the minimum", R(0, 0, 900, 300), 520, 320, R(190, 0, 520, 300) },
        { "no room at all", R(5, 5, 0, 0), 360, 320, R(5, 5, 0, 0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The comparison sits inside the no-throw check, so an exception is reported as a failure
        // of this case and the loop goes on to the next one.
        EXPECT_NO_THROW(EXPECT_EQ(DesktopPanelShell::rectFromLayout({ 0.5, 0.0, 0.3, 0.5 }, c.bounds, c.minWidth, c.minHeight), c.expected));
        EXPECT_NO_THROW(DesktopPanelShell::clampRect(R(-50, 900, 2000, 2000), c.bounds, c.minWidth, c.minHeight));
    }
}

// The points sit on or next to the limits, which are inclusive: x = 14 is still the left edge and
// 15 is not, and y = 286 is 300 - 14, still the bottom. The point (10, 10) is also within 14
// pixels of two edges, so testing edges before corners would give the wrong answer. Points outside
// the window belong to no edge.
TEST(DesktopPanelShellRules, HoverEdgesCornersFirstThenTheFourteenPixelEdges)
{
    const juce::Point<float> size(400, 300);
    const struct
    {
        juce::Point<float> p;
        std::optional<Edge> edge;
    } cases[] = {
        { { 10, 10 }, Edge::topLeft },     { { 390, 31 }, Edge::topRight }, { { 32, 290 }, Edge::bottomLeft }, { { 399, 299 }, Edge::bottomRight },
        { { 14, 150 }, Edge::left },       { { 387, 150 }, Edge::right },   { { 200, 3 }, Edge::top },         { { 200, 286 }, Edge::bottom },
        { { 200, 150 }, std::nullopt },    { { 15, 150 }, std::nullopt },   { { -1, 150 }, std::nullopt },     { { 200, 301 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.p.toString());
        EXPECT_EQ(DesktopPanelShell::resizeEdgeForLocalPosition(c.p, size, 32, false), c.edge);
    }
    EXPECT_EQ(DesktopPanelShell::resizeEdgeForLocalPosition({ 1, 1 }, size, 32, true), std::nullopt) << "none while fullscreen";
    EXPECT_EQ(DesktopPanelShell::cursorForEdge(Edge::left), juce::MouseCursor(juce::MouseCursor::LeftRightResizeCursor));
    EXPECT_EQ(DesktopPanelShell::cursorForEdge(Edge::bottom), juce::MouseCursor(juce::MouseCursor::UpDownResizeCursor));
    EXPECT_EQ(DesktopPanelShell::cursorForEdge(Edge::topRight), juce::MouseCursor(juce::MouseCursor::TopRightCornerResizeCursor));
}

// The last move is 600 to the right and 50 down from the press, but the free room across is 800 -
// 400 = 400. The window therefore stops at x = 400, which is a left fraction of 400 / 400 = 1.
TEST_F(DesktopPanelShellTest, ADragPastTheRightEdgeStopsThereAndReportsOnceAtTheEnd)
{
    auto& s = make(params(R(0, 0, 800, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320));
    // Half of 600 is 300, below the minimum, hence a height of 320.
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 400, 320));
    EXPECT_EQ(s.getChild().getBounds(), juce::Rectangle<int>(8, 8, 384, 304)) << "the content inside its margin";
    EXPECT_EQ(s.dragBandArea(), R(22, 0, 400 - 190 - 22, 52));

    std::vector<juce::Point<float>> moves;
    for (int i = 1; i <= 50; ++i)
        moves.push_back({ 100.0f + 12.0f * static_cast<float>(i), 30.0f + static_cast<float>(i) });
    auto& content = s.getChild();
    // The press is an event of the content, handed to the shell's own handler, so the shell has to
    // read positions relative to the content and not to itself.
    s.mouseDown(at(content, { 100, 30 }));
    const auto contentBefore = content.getBounds();
    for (const auto m : moves)
        s.mouseDrag(at(content, m));
    EXPECT_TRUE(reports.empty()) << "nothing while the gesture runs";
    EXPECT_EQ(content.getBounds(), contentBefore) << "moving lays nothing out again";
    s.mouseUp(at(content, moves.back()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(400, 50, 400, 320)) << "its right side on the bounds' right side";
    EXPECT_DOUBLE_EQ(reports[0].leftFraction, 1.0);
    // The top fraction is measured against the free room, 600 - 320 = 280, and not against the
    // height of the bounds.
    EXPECT_DOUBLE_EQ(reports[0].topFraction, 50.0 / 280.0);
}

// A host may rebuild at any moment with a layout older than the drag. The shell has to take the
// new parameters without giving up the rectangle under the pointer, and the drag must then go on
// from there.
TEST_F(DesktopPanelShellTest, AHostRebuildDuringADragKeepsTheLiveRectangle)
{
    auto& s = make(params(R(0, 0, 800, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320));
    auto& content = s.getChild();
    s.mouseDown(at(content, { 100, 30 }));
    s.mouseDrag(at(content, { 200, 80 }));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(100, 50, 400, 320));
    // A top fraction of 1 would put the window at y = 280 if it were applied now.
    s.update(params(R(0, 0, 800, 600), { 0.0, 1.0, 0.5, 0.5 }, 360, 320));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(100, 50, 400, 320)) << "a new layout mid-drag does not move it";
    s.mouseDrag(at(content, { 210, 80 }));
    s.mouseUp(at(content, { 210, 80 }));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(110, 50, 400, 320));
    // One report also shows that the update neither ended the gesture nor started a second one.
    ASSERT_EQ(reports.size(), 1u);

    // Between gestures a new layout places it again.
    s.update(params(R(0, 0, 800, 600), { 0.25, 1.0, 0.5, 0.5 }, 360, 320));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(100, 280, 400, 320));
}

// Each resize begins from the rectangle the previous one left, so the steps can't be reordered
// without new numbers. A side dragged inwards stops at the minimum while the opposite side stays;
// a side dragged out of the bounds keeps the width it gained and shifts the whole window back.
TEST_F(DesktopPanelShellTest, TheDraggedSideStopsAtTheMinimumAndPastTheBoundsItPushesTheWindow)
{
    auto& s = make(params(R(0, 0, 800, 600), { 0.5, 0.0, 0.625, 0.6 }, 360, 320));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(150, 0, 500, 360));
    resizeBy(Edge::left, { 300, 0 });
    // The right side is at 150 + 500 = 650, so the left one can go no further than 650 - 360 =
    // 290, although the drag asked for 450.
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(290, 0, 360, 360)) << "left stops at right - minimum; right stays";
    resizeBy(Edge::left, { -400, 0 });
    // The left side goes to 290 - 400 = -110 and the width to 760; moving the window back to 0
    // takes the right side from 650 to 760.
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 760, 360)) << "widened by 400, pushed back inside";
    resizeBy(Edge::bottomRight, { -1000, -1000 });
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 360, 320));
    resizeBy(Edge::top, { 0, 50 });
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 360, 320)) << "top stops at bottom - minimum";
    // The last gesture changed nothing and is still counted.
    EXPECT_EQ(reports.size(), 4u) << "one report per gesture";
}

// While the window floats, a preset sends a layout alone; while fullscreen, the host is first told
// to leave it and then hears the layout.
TEST_F(DesktopPanelShellTest, PresetsSnapWithinTheMinimumAndLeaveFullscreenFirst)
{
    auto& s = make(params(R(0, 0, 900, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320));
    s.runMenuAction(DesktopPanelShell::MenuAction::rightThird);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(540, 0, 360, 600)) << "a third would be 300";
    EXPECT_EQ(events, (std::vector<std::string> { "layout" }));
    // Half of 600 is 300, raised to 320, and the window is placed at 600 - 320 = 280 so that it
    // still touches the bottom.
    s.runMenuAction(DesktopPanelShell::MenuAction::bottomHalf);
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 280, 900, 320)) << "grown to the minimum, against the bottom";

    auto p = params(R(0, 0, 900, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320);
    p.fullscreen = true;
    s.update(p);
    events.clear();
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(0, 0, 900, 600));
    EXPECT_EQ(s.getChild().getBounds(), juce::Rectangle<int>(0, 0, 900, 600)) << "no margin while fullscreen";
    // Without handles a fullscreen window has nothing to resize it by, so callers must expect null
    // here.
    EXPECT_EQ(s.handleFor(Edge::left), nullptr);
    s.runMenuAction(DesktopPanelShell::MenuAction::leftHalf);
    EXPECT_EQ(events, (std::vector<std::string> { "leave fullscreen", "layout" }));
    EXPECT_DOUBLE_EQ(reports.back().widthFraction, 0.5);

    events.clear();
    s.runMenuAction(DesktopPanelShell::MenuAction::resetDefault);
    s.runMenuAction(DesktopPanelShell::MenuAction::enterFullscreen);
    // Resetting sends no layout of its own: choosing the default is left to the host.
    EXPECT_EQ(events, (std::vector<std::string> { "reset", "enter fullscreen" }));
}

// A host that leaves fullscreen at once hands the old layout back before it
// hears of the preset; the preset must still be what it hears.
TEST_F(DesktopPanelShellTest, APresetChosenWhileFullscreenReachesAHostThatRestoresTheWindowAtOnce)
{
    const DesktopEditorWindowLayout old { 0.0, 0.0, 0.5, 0.5 };
    auto p = params(R(0, 0, 900, 600), old, 360, 320);
    p.fullscreen = true;
    // Runs in the middle of runMenuAction and updates the shell from within its own callback. It
    // goes through the member, since no reference to the shell exists yet when the lambda is
    // written. A shell that worked out its report from its current layout after this call would
    // send the old one.
    p.onFullscreenChanged = [this, old](bool on) {
        auto restored = params(R(0, 0, 900, 600), old, 360, 320);
        restored.fullscreen = on;
        shell->update(restored);
    };
    auto& s = make(p);
    s.runMenuAction(DesktopPanelShell::MenuAction::rightHalf);
    ASSERT_EQ(reports.size(), 1u);
    // The right half of 900 is 450 wide with all the free room to its left, hence 1.0; the full
    // height leaves no room above or below, hence a top of 0.
    EXPECT_EQ(reports[0], (DesktopEditorWindowLayout { 1.0, 0.0, 0.5, 1.0 }));
    s.update(params(R(0, 0, 900, 600), reports[0], 360, 320));
    EXPECT_EQ(s.getBounds(), juce::Rectangle<int>(450, 0, 450, 600));
}

// Positions are taken from the shell's own place on the screen. The band is 52 high, so y = 60
// lies below it and y = 20 inside it.
TEST_F(DesktopPanelShellTest, TheMenuOpensOnlyForASecondaryMouseClickInItsBand)
{
    auto& s = make(params(R(0, 0, 800, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320));
    auto& content = s.getChild();
    const auto origin = s.localPointToGlobal(juce::Point<int>()).toFloat();
    s.mouseDown(at(content, origin + juce::Point<float>(200, 60), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "below the band";
    s.mouseDown(at(content, origin + juce::Point<float>(200, 20), juce::ModifierKeys::leftButtonModifier));
    // Ends the gesture the left press began, so that the right click below does not arrive in the
    // middle of a drag.
    s.mouseUp(at(content, origin + juce::Point<float>(200, 20)));
    EXPECT_EQ(navigator.getNumRoutes(), 0) << "a left click in the band";
    events.clear();
    s.mouseDown(at(content, origin + juce::Point<float>(200, 20), juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    // Opening the menu must tell the host nothing; callbacks wait for an entry to be chosen.
    EXPECT_TRUE(events.empty());
    closeAllRoutes();

    const auto items = DesktopPanelShell::menuItems(false);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0].value, DesktopPanelShell::MenuAction::enterFullscreen);
    EXPECT_EQ(items[0].height, 48.0f);
    EXPECT_FALSE(items[1].enabled) << "a divider";
    EXPECT_EQ(items[1].height, 16.0f);
    EXPECT_EQ(items[9].value, DesktopPanelShell::MenuAction::resetDefault);
    EXPECT_EQ(DesktopPanelShell::menuItems(true)[0].value, DesktopPanelShell::MenuAction::exitFullscreen);
}

// Either the notifier or the plain parameter is enough to let presses through. The notifier works
// at once, without an update, and the parameter works while the notifier is false.
TEST_F(DesktopPanelShellTest, PassThroughLetsPressesReachTheViewsBelow)
{
    auto flag = std::make_shared<ui::ValueNotifier<bool>>(false);
    auto p = params(R(0, 0, 800, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320);
    p.passThroughNotifier = flag;
    auto& s = make(p);
    // isParentOf does not count the shell itself, so the hit has to be on something inside it.
    EXPECT_TRUE(s.isParentOf(home.getComponentAt(200, 200)));
    flag->setValue(true);
    EXPECT_EQ(home.getComponentAt(200, 200), &home);
    flag->setValue(false);
    p.passThrough = true;
    s.update(p);
    EXPECT_EQ(home.getComponentAt(200, 200), &home);
}

// The height keeps its minimum of 320 because there is room for it; the width follows the bounds
// down to 1, and dragging a corner outwards can't widen it past them.
TEST_F(DesktopPanelShellTest, ABoundsOnePixelWideGiveAOnePixelWindow)
{
    DesktopPanelShell* s = nullptr;
    // The pointer is declared outside because the macro puts its statement in a scope of its own,
    // where a reference would be lost.
    ASSERT_NO_THROW(s = &make(params(R(10, 0, 1, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320)));
    EXPECT_EQ(s->getBounds(), juce::Rectangle<int>(10, 0, 1, 320));
    EXPECT_NO_THROW(resizeBy(Edge::bottomRight, { 50, 50 }));
    EXPECT_EQ(s->getWidth(), 1);
}

// Each callback reaches the host: a shell without one would fail the first
// gesture or menu entry that needs it, so it refuses to be built or rebuilt.
TEST_F(DesktopPanelShellTest, AShellWithoutItsContentOrACallbackRefusesToBuild)
{
    // Fresh parameters for each case, so that exactly one callback is missing at a time.
    const auto full = [this] { return params(R(0, 0, 800, 600), { 0.0, 0.0, 0.5, 0.5 }, 360, 320); };
    const std::vector<std::pair<const char*, std::function<void(DesktopPanelShell::Params&)>>> missing {
        { "onLayoutChanged", [](auto& p) { p.onLayoutChanged = nullptr; } },
        { "onFullscreenChanged", [](auto& p) { p.onFullscreenChanged = nullptr; } },
        { "onResetDefault", [](auto& p) { p.onResetDefault = nullptr; } },
    };
    auto& built = make(full());
    for (const auto& [name, drop] : missing)
    {
        SCOPED_TRACE(name);
        auto p = full();
        drop(p);
        EXPECT_THROW(DesktopPanelShell(std::make_unique<juce::Component>(), p), std::invalid_argument);
        // The same incomplete parameters are tried on a shell that already works, since an update
        // could otherwise take away a callback it was built with.
        EXPECT_THROW(built.update(p), std::invalid_argument);
    }
    EXPECT_THROW(DesktopPanelShell(nullptr, full()), std::invalid_argument);
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace tramelo
