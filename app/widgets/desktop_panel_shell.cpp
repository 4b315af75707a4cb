/*
 * Shows a content component as a window that can be moved, resized, snapped to presets and made
 * fullscreen inside params.bounds. The shell hears pointer events through a mouse listener on its
 * frame, while the resize handles call it directly. A gesture keeps its start rectangle and
 * pointer, each move derives liveRect from them and calls place(), and the end reports the result
 * to the host as fractions. The shell does not store that layout in params: the host returns it
 * through update(), which resets liveRect when the layout, bounds or fullscreen state changed and
 * no gesture is running.
 */
#include "app/widgets/desktop_panel_shell.h"

#include "app/ui/pass_through_ignore_pointer.h"
#include "app/ui/tr.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/tramelo_glass_menu_host.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/required_services.h"


namespace tramelo::widgets
{
namespace
{
// The size along one dimension: at least the minimum, at most the room.
// Room smaller than the minimum gives the room: the window never leaves its area.
float fitPanelSize(float size, float minimum, float room)
{
    // The minimum is itself cut to the room first. With a minimum of 320, a size of 200 becomes
    // 320 in a room of 1000 and 250 in a room of 250. A negative room counts as 0, so the lower
    // limit never passes the upper one.
    const auto high = juce::jmax(0.0f, room);
    return checkedClamp(size, juce::jlimit(0.0f, high, minimum), high);
}

// The host hears of every gesture and menu entry through these.
void requireShellCallbacks(const DesktopPanelShell::Params& p)
{
    // The shell later calls these three without a test, so both the constructor and update() come
    // through here before they store or use anything else from the set.
    requireServices("DesktopPanelShell", { { static_cast<bool>(p.onLayoutChanged), "onLayoutChanged" },
                                           { static_cast<bool>(p.onFullscreenChanged), "onFullscreenChanged" },
                                           { static_cast<bool>(p.onResetDefault), "onResetDefault" } });
}

// A press or release by the mouse with exactly its secondary button.
bool isPanelMenuClick(const juce::MouseEvent& e)
{
    return e.source.isMouse() && e.mods.isRightButtonDown() && ! e.mods.isLeftButtonDown() && ! e.mods.isMiddleButtonDown();
}
} // namespace

// The content inside its margin, on its shadows.
class DesktopPanelShell::Frame : public juce::Component
{
public:
    // The frame takes no clicks itself but its children do, so a press on the bare margin, away
    // from the handles, goes on to what lies behind the window.
    explicit Frame(DesktopPanelShell& s) : shell(s) { setInterceptsMouseClicks(false, true); }

    juce::Rectangle<float> contentBox() const
    {
        // In fullscreen the content fills the whole frame. That leaves no room for a shadow, which
        // is why paint() returns early in that state.
        const auto margin = shell.params.fullscreen ? 0.0f : contentMargin;
        return getLocalBounds().toFloat().reduced(margin);
    }

    void paint(juce::Graphics& g) override
    {
        if (shell.params.fullscreen)
            return;
        for (auto& shadow : shell.shadowPainters)
            shadow->paint(g, contentBox(), getLocalBounds());
    }

    void resized() override { shell.child->setBounds(contentBox().toNearestInt()); }

private:
    DesktopPanelShell& shell;
};

// An edge or corner that resizes the window; it takes the pointer alone.
class DesktopPanelShell::ResizeHandle : public juce::Component
{
public:
    ResizeHandle(DesktopPanelShell& s, Edge e) : shell(s), edge(e) { setMouseCursor(cursorForEdge(e)); }

    Edge getEdge() const noexcept { return edge; }

    void mouseDown(const juce::MouseEvent& e) override
    {
        // A mouse has to use its left button; touch and pen start a resize without that test.
        // Screen positions are passed because the handle moves with the window, which would shift
        // local ones during the drag.
        if (e.mods.isLeftButtonDown() || ! e.source.isMouse())
            shell.beginResize(edge, e.getScreenPosition().toFloat());
    }
    void mouseDrag(const juce::MouseEvent& e) override { shell.updateResize(e.getScreenPosition().toFloat()); }
    void mouseUp(const juce::MouseEvent&) override { shell.endResize(); }

private:
    DesktopPanelShell& shell;
    Edge edge;
};

std::vector<DesktopPanelShadow> DesktopPanelShell::standardShadows()
{
    // There are two layers: one evenly around the window, and a fainter, softer one set 16 px
    // lower.
    return { { juce::Colours::black.withAlpha(0.30f), 22.0f, 2.0f, {} }, { juce::Colours::black.withAlpha(0.22f), 36.0f, 1.0f, { 0.0f, 16.0f } } };
}

DesktopPanelShell::DesktopPanelShell(std::unique_ptr<juce::Component> c, Params p) : params(std::move(p)), child(std::move(c))
{
    // The content is checked before the frame takes it by reference below.
    requireServices("DesktopPanelShell", { { child != nullptr, "its content" } });
    requireShellCallbacks(params);
    // Like the frame, the shell is no target for clicks and leaves them to its children.
    setInterceptsMouseClicks(false, true);
    frame = std::make_unique<Frame>(*this);
    frame->addAndMakeVisible(*child);
    // Corners above edges: the window's children are hit-tested last first.
    for (const auto edge : { DesktopPanelShell::Edge::left, DesktopPanelShell::Edge::right, DesktopPanelShell::Edge::top, DesktopPanelShell::Edge::bottom, DesktopPanelShell::Edge::topLeft, DesktopPanelShell::Edge::topRight, DesktopPanelShell::Edge::bottomLeft, DesktopPanelShell::Edge::bottomRight })
    {
        handles.push_back(std::make_unique<ResizeHandle>(*this, edge));
        // The handles are added after the content and so lie in front of it. They start hidden,
        // and resized() shows them while the window is not fullscreen.
        frame->addChildComponent(*handles.back());
    }
    passThrough = std::make_unique<ui::PassThroughIgnorePointer>(params.passThrough, params.passThroughNotifier);
    passThrough->setContent(frame.get());
    addAndMakeVisible(*passThrough);
    // The true asks for the events of all nested components as well, so the shell hears a press on
    // the content without taking it away. Those events carry the coordinates of the component that
    // was hit, hence the conversions in the mouse handlers.
    frame->addMouseListener(this, true);
    rebuildShadows();
    syncLiveRect();
    place();
}

// The frame holds a plain pointer to the shell as its listener, so it is taken off before the
// members are destroyed.
DesktopPanelShell::~DesktopPanelShell() { frame->removeMouseListener(this); }

// The painters keep the order of params.shadows, which is also the order of painting: a later
// shadow lies over an earlier one.
void DesktopPanelShell::rebuildShadows()
{
    shadowPainters.clear();
    for (const auto& s : params.shadows)
        shadowPainters.push_back(std::make_unique<CachedShadow>(params.cornerRadius, s.colour, s.blur, s.spread, s.offset));
}

void DesktopPanelShell::update(Params p)
{
    requireShellCallbacks(p);
    // Both comparisons need the old params, so they have to come before the move.
    const bool placeAgain = p.layout != params.layout || p.bounds != params.bounds || p.fullscreen != params.fullscreen;
    const bool newShadows = p.shadows.size() != params.shadows.size() || p.cornerRadius != params.cornerRadius;
    params = std::move(p);
    passThrough->setIgnoring(params.passThrough);
    passThrough->setNotifier(params.passThroughNotifier);
    if (newShadows)
        rebuildShadows();
    // During a gesture the rectangle under the pointer wins over the host's layout; otherwise an
    // update in the middle of a drag would make the window jump back. New bounds still take effect
    // then, as the next move clamps to them.
    if (placeAgain && ! isGestureRunning())
        syncLiveRect();
    place();
}

bool DesktopPanelShell::isGestureRunning() const noexcept
{
    // Each of the four marks a gesture. endDrag() and endResize() clear their own mark and
    // commitLiveRect() clears the start values, so this is false again by the time the host hears
    // of the result.
    return dragging || activeResizeEdge.has_value() || gestureStartRect.has_value() || gestureStartPointer.has_value();
}

// Replaces the live rectangle by the one the host's layout describes. In fullscreen liveRect still
// holds the windowed rectangle, while shownRect() gives the full bounds.
void DesktopPanelShell::syncLiveRect() { liveRect = rectFromLayout(params.layout, params.bounds, params.minWidth, params.minHeight); }

juce::Rectangle<float> DesktopPanelShell::shownRect() const
{
    if (params.fullscreen)
        return params.bounds;
    return liveRect.value_or(rectFromLayout(params.layout, params.bounds, params.minWidth, params.minHeight));
}

float DesktopPanelShell::cornerSize() const noexcept
{
    const auto smaller = juce::jmin(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
    // Corners shrink with a small window but not below 16 px. A cornerHandleSize of 28 gives 28 in
    // a large window, 20 when the smaller side is 20, and 16 when it is 10.
    return juce::jmax(16.0f, juce::jmin(params.cornerHandleSize, smaller));
}

juce::Rectangle<float> DesktopPanelShell::dragBandArea() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The band is never higher than the window. With a width of 800 and insets of 100 and 60 it
    // starts at x 100 and is 640 px wide. Insets that use up the whole width leave a width of 0,
    // and then no press falls into it.
    const auto band = juce::jlimit(0.0f, juce::jmax(0.0f, h), params.dragBandHeight.value_or(defaultDragBandHeight));
    const auto left = juce::jmin(params.dragBandLeftInset, w);
    return { left, 0.0f, juce::jmax(0.0f, w - params.dragBandRightInset - left), band };
}

// A hidden handle does not count. resized() hides all of them in fullscreen, so the result is then
// null for each edge and a caller has to allow for that.
juce::Component* DesktopPanelShell::handleFor(Edge edge) noexcept
{
    for (auto& h : handles)
        if (h->getEdge() == edge && h->isVisible())
            return h.get();
    return nullptr;
}

void DesktopPanelShell::place()
{
    // A move only changes the window's position: its content keeps its size
    // and is not laid out again.
    setBounds(shownRect().toNearestInt());
    // setBounds() leads to resized() when the size changes. The direct call covers the other case,
    // for example when the fullscreen flag changes at an equal size and the handles still have to
    // appear or go.
    resized();
}

void DesktopPanelShell::resized()
{
    passThrough->setBounds(getLocalBounds());
    const bool windowed = ! params.fullscreen;
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    const auto c = cornerSize();
    const auto t = edgeThickness;
    // The edge strips run along the full length of their sides and the corner squares lie over
    // their ends, so the strips need not stop short of the corners. In fullscreen the handles are
    // just hidden and keep their old bounds.
    for (auto& handle : handles)
    {
        handle->setVisible(windowed);
        if (! windowed)
            continue;
        juce::Rectangle<float> r;
        switch (handle->getEdge())
        {
            case DesktopPanelShell::Edge::left: r = { 0, 0, t, h }; break;
            case DesktopPanelShell::Edge::right: r = { w - t, 0, t, h }; break;
            case DesktopPanelShell::Edge::top: r = { 0, 0, w, t }; break;
            case DesktopPanelShell::Edge::bottom: r = { 0, h - t, w, t }; break;
            case DesktopPanelShell::Edge::topLeft: r = { 0, 0, c, c }; break;
            case DesktopPanelShell::Edge::topRight: r = { w - c, 0, c, c }; break;
            case DesktopPanelShell::Edge::bottomLeft: r = { 0, h - c, c, c }; break;
            case DesktopPanelShell::Edge::bottomRight: r = { w - c, h - c, c, c }; break;
        }
        handle->setBounds(r.toNearestInt());
    }
}

juce::Rectangle<float> DesktopPanelShell::clampRect(juce::Rectangle<float> r, juce::Rectangle<float> bounds, float minWidth, float minHeight)
{
    // The size comes first because the limits of the position depend on it. In bounds from 0 to
    // 1000, a window 400 wide at x 900 moves to 600, flush with the right side. jmax keeps the
    // upper limit from falling below the lower one.
    const auto width = fitPanelSize(r.getWidth(), minWidth, bounds.getWidth());
    const auto height = fitPanelSize(r.getHeight(), minHeight, bounds.getHeight());
    const auto left = checkedClamp(r.getX(), bounds.getX(), juce::jmax(bounds.getX(), bounds.getRight() - width));
    const auto top = checkedClamp(r.getY(), bounds.getY(), juce::jmax(bounds.getY(), bounds.getBottom() - height));
    return { left, top, width, height };
}

juce::Rectangle<float> DesktopPanelShell::rectFromLayout(const DesktopEditorWindowLayout& l, juce::Rectangle<float> bounds, float minWidth, float minHeight)
{
    const auto W = bounds.getWidth(), H = bounds.getHeight();
    const auto width = fitPanelSize(static_cast<float>(l.widthFraction) * W, minWidth, W);
    const auto height = fitPanelSize(static_cast<float>(l.heightFraction) * H, minHeight, H);
    // leftFraction and topFraction are shares of the free room, not of the whole. In a width of
    // 1000, a widthFraction of 0.5 gives 500 px, and a leftFraction of 0.5 then gives 0.5 * 500 =
    // 250, which is centred. At any size 0 is flush left and 1 flush right.
    const auto x = checkedClamp(static_cast<float>(l.leftFraction) * (W - width), 0.0f, juce::jmax(0.0f, W - width));
    const auto y = checkedClamp(static_cast<float>(l.topFraction) * (H - height), 0.0f, juce::jmax(0.0f, H - height));
    return clampRect({ bounds.getX() + x, bounds.getY() + y, width, height }, bounds, minWidth, minHeight);
}

DesktopEditorWindowLayout DesktopPanelShell::layoutFromRect(juce::Rectangle<float> r, juce::Rectangle<float> bounds)
{
    // The reverse of rectFromLayout(). An empty room counts as 1 so that the divisions below stay
    // defined.
    const double W = bounds.getWidth() > 0.0f ? bounds.getWidth() : 1.0;
    const double H = bounds.getHeight() > 0.0f ? bounds.getHeight() : 1.0;
    DesktopEditorWindowLayout l;
    // A smaller share is recorded as 15 percent: 150 px of 1200 is 0.125 and becomes 0.15, which
    // rectFromLayout() reads back as 180 px before the minimum applies.
    l.widthFraction = checkedClamp(r.getWidth() / W, 0.15, 1.0);
    l.heightFraction = checkedClamp(r.getHeight() / H, 0.15, 1.0);
    // Again a share of the free room: a rectangle 400 wide at 800 in a room of 1200 that starts at
    // 0 gives 800 / (1200 - 400) = 1. A window that fills the room has no free room to divide by
    // and gets 0.
    l.leftFraction = W > r.getWidth() ? checkedClamp((r.getX() - bounds.getX()) / (W - r.getWidth()), 0.0, 1.0) : 0.0;
    l.topFraction = H > r.getHeight() ? checkedClamp((r.getY() - bounds.getY()) / (H - r.getHeight()), 0.0, 1.0) : 0.0;
    return l;
}

juce::Rectangle<float> DesktopPanelShell::presetRect(DesktopPanelPreset preset, juce::Rectangle<float> b)
{
    // The result ignores the minimum size, and applyPreset() clamps it afterwards. The right third
    // of a width from 0 to 1200 is 400 px at 800; with a minimum of 500 the clamp makes it 500 px
    // at 700, so it stays flush right.
    const auto w = b.getWidth(), h = b.getHeight();
    switch (preset)
    {
        case DesktopPanelPreset::topHalf: return b.withHeight(h / 2.0f);
        case DesktopPanelPreset::bottomHalf: return b.withTrimmedTop(h / 2.0f);
        case DesktopPanelPreset::leftHalf: return b.withWidth(w / 2.0f);
        case DesktopPanelPreset::leftThird: return b.withWidth(w / 3.0f);
        case DesktopPanelPreset::rightHalf: return b.withTrimmedLeft(w / 2.0f);
        case DesktopPanelPreset::rightThird: return b.withTrimmedLeft(w * 2.0f / 3.0f);
    }
    return b;
}

std::optional<DesktopPanelShell::Edge> DesktopPanelShell::resizeEdgeForLocalPosition(juce::Point<float> p, juce::Point<float> size, float c, bool fullscreen)
{
    if (fullscreen || p.x < 0.0f || p.y < 0.0f || p.x > size.x || p.y > size.y)
        return std::nullopt;
    // Corners are tested before sides, just as the corner handles lie above the edge ones. With c
    // = 16 in a window of 400 by 300, the point 10, 290 is near the left and the bottom and gives
    // bottomLeft. In a window so small that the zones overlap, the earlier test wins.
    const bool nearLeft = p.x <= c, nearRight = p.x >= size.x - c, nearTop = p.y <= c, nearBottom = p.y >= size.y - c;
    if (nearLeft && nearTop)
        return DesktopPanelShell::Edge::topLeft;
    if (nearRight && nearTop)
        return DesktopPanelShell::Edge::topRight;
    if (nearLeft && nearBottom)
        return DesktopPanelShell::Edge::bottomLeft;
    if (nearRight && nearBottom)
        return DesktopPanelShell::Edge::bottomRight;
    if (p.x <= edgeThickness)
        return DesktopPanelShell::Edge::left;
    if (p.x >= size.x - edgeThickness)
        return DesktopPanelShell::Edge::right;
    if (p.y <= edgeThickness)
        return DesktopPanelShell::Edge::top;
    if (p.y >= size.y - edgeThickness)
        return DesktopPanelShell::Edge::bottom;
    return std::nullopt;
}

juce::MouseCursor DesktopPanelShell::cursorForEdge(std::optional<DesktopPanelShell::Edge> edge)
{
    if (! edge.has_value())
        return juce::MouseCursor::NormalCursor;
    switch (*edge)
    {
        case DesktopPanelShell::Edge::left:
        case DesktopPanelShell::Edge::right: return juce::MouseCursor::LeftRightResizeCursor;
        case DesktopPanelShell::Edge::top:
        case DesktopPanelShell::Edge::bottom: return juce::MouseCursor::UpDownResizeCursor;
        case DesktopPanelShell::Edge::topLeft: return juce::MouseCursor::TopLeftCornerResizeCursor;
        case DesktopPanelShell::Edge::topRight: return juce::MouseCursor::TopRightCornerResizeCursor;
        case DesktopPanelShell::Edge::bottomLeft: return juce::MouseCursor::BottomLeftCornerResizeCursor;
        case DesktopPanelShell::Edge::bottomRight: return juce::MouseCursor::BottomRightCornerResizeCursor;
    }
    return juce::MouseCursor::NormalCursor;
}

void DesktopPanelShell::beginDrag(juce::Point<float> global)
{
    // A fullscreen window has no place of its own to move from. With no gesture started, the
    // updates and the end that follow do nothing.
    if (params.fullscreen)
        return;
    dragging = true;
    // The start rectangle and pointer stay fixed for the whole gesture, and the moves are measured
    // from them.
    gestureStartRect = shownRect();
    gestureStartPointer = global;
}

void DesktopPanelShell::updateDrag(juce::Point<float> global)
{
    if (! dragging || ! gestureStartRect.has_value() || ! gestureStartPointer.has_value())
        return;
    // Measuring from the start and not from the previous move keeps the clamping from adding up.
    // From a left side of 100 in bounds that start at 0, an offset of -150 gives 0, and coming
    // back to -80 gives 20, again in step with the pointer.
    liveRect = clampRect(gestureStartRect->translated(global.x - gestureStartPointer->x, global.y - gestureStartPointer->y), params.bounds,
                         params.minWidth, params.minHeight);
    place();
}

void DesktopPanelShell::endDrag()
{
    // mouseUp() brings each release in the window here, also that of a plain click in the content
    // or of a handle. Without a running drag the host must not be told of a new layout.
    if (! std::exchange(dragging, false))
        return;
    commitLiveRect();
}

void DesktopPanelShell::beginResize(Edge edge, juce::Point<float> global)
{
    if (params.fullscreen)
        return;
    activeResizeEdge = edge;
    gestureStartRect = shownRect();
    gestureStartPointer = global;
}

void DesktopPanelShell::updateResize(juce::Point<float> global)
{
    if (! activeResizeEdge.has_value() || ! gestureStartRect.has_value() || ! gestureStartPointer.has_value())
        return;
    const auto e = *activeResizeEdge;
    const auto dx = global.x - gestureStartPointer->x, dy = global.y - gestureStartPointer->y;
    auto l = gestureStartRect->getX(), t = gestureStartRect->getY(), r = gestureStartRect->getRight(), b = gestureStartRect->getBottom();
    // An edge moves one side and a corner moves two, one across and one along the height.
    const bool movesLeft = e == DesktopPanelShell::Edge::left || e == DesktopPanelShell::Edge::topLeft || e == DesktopPanelShell::Edge::bottomLeft;
    const bool movesRight = e == DesktopPanelShell::Edge::right || e == DesktopPanelShell::Edge::topRight || e == DesktopPanelShell::Edge::bottomRight;
    const bool movesTop = e == DesktopPanelShell::Edge::top || e == DesktopPanelShell::Edge::topLeft || e == DesktopPanelShell::Edge::topRight;
    const bool movesBottom = e == DesktopPanelShell::Edge::bottom || e == DesktopPanelShell::Edge::bottomLeft || e == DesktopPanelShell::Edge::bottomRight;
    if (movesLeft)
        l += dx;
    if (movesRight)
        r += dx;
    if (movesTop)
        t += dy;
    if (movesBottom)
        b += dy;
    // The dragged side stops at the minimum size; the opposite side stays.
    if (r - l < params.minWidth)
        movesLeft ? l = r - params.minWidth : r = l + params.minWidth;
    // Example: the top dragged from 100 to 350 with the bottom at 500 leaves 150. With a minimum
    // of 240 the top goes back to 500 - 240 = 260.
    if (b - t < params.minHeight)
        movesTop ? t = b - params.minHeight : b = t + params.minHeight;
    // In small bounds the minimum used above can be larger than the room. The clamp then cuts the
    // size down to the bounds.
    liveRect = clampRect(juce::Rectangle<float>::leftTopRightBottom(l, t, r, b), params.bounds, params.minWidth, params.minHeight);
    place();
}

void DesktopPanelShell::endResize()
{
    // The exchange reads the edge and clears it in one step, so a second end, or a release without
    // a resize, reports nothing.
    if (! std::exchange(activeResizeEdge, std::nullopt).has_value())
        return;
    commitLiveRect();
}

void DesktopPanelShell::commitLiveRect()
{
    // The gesture is closed before the callback runs. The host may call update() from inside it,
    // and with the start values still set update() would take a gesture to be running and not
    // adopt the new layout.
    gestureStartRect.reset();
    gestureStartPointer.reset();
    if (liveRect.has_value())
        params.onLayoutChanged(layoutFromRect(*liveRect, params.bounds));
}

void DesktopPanelShell::updateHoverResizeEdge(juce::Point<float> local)
{
    const auto edge = resizeEdgeForLocalPosition(local, { static_cast<float>(getWidth()), static_cast<float>(getHeight()) }, cornerSize(),
                                                 params.fullscreen);
    // Moves come in quick succession, so a repaint is asked for just when the edge under the
    // pointer changes.
    if (edge == hoverResizeEdge)
        return;
    hoverResizeEdge = edge;
    repaint();
}

void DesktopPanelShell::clearHoverResizeEdge()
{
    if (! std::exchange(hoverResizeEdge, std::nullopt).has_value())
        return;
    repaint();
}

// The event can come from a component deep in the content, so its position is first converted to
// the shell's coordinates, which the edge test expects.
void DesktopPanelShell::mouseMove(const juce::MouseEvent& e) { updateHoverResizeEdge(e.getEventRelativeTo(this).position); }

void DesktopPanelShell::mouseExit(const juce::MouseEvent& e)
{
    // Leaving one part of the window for another is not leaving the window.
    if (! getLocalBounds().contains(e.getEventRelativeTo(this).getPosition()))
        clearHoverResizeEdge();
}

void DesktopPanelShell::mouseDown(const juce::MouseEvent& e)
{
    const auto local = e.getEventRelativeTo(this).position;
    if (isPanelMenuClick(e))
    {
        // The menu opens from a band across the full width at the top, in fullscreen too, where it
        // offers the way back. A right click below the band also ends here and goes no further.
        const auto band = juce::jlimit(0.0f, static_cast<float>(getHeight()), params.menuBandHeight);
        if (local.y >= 0.0f && local.y <= band)
            showPanelMenu(e.getScreenPosition());
        return;
    }
    // Handles take their presses themselves; the band lets the content have them too.
    if (dynamic_cast<ResizeHandle*>(e.eventComponent) != nullptr || ! e.mods.isLeftButtonDown())
        return;
    if (dragBandArea().contains(local))
        beginDrag(e.getScreenPosition().toFloat());
}

void DesktopPanelShell::mouseDrag(const juce::MouseEvent& e)
{
    // The window follows the pointer, so a position relative to it would hardly change; the screen
    // position does. The test leaves out drags that belong to the content or to a handle.
    if (dragging)
        updateDrag(e.getScreenPosition().toFloat());
}

void DesktopPanelShell::mouseUp(const juce::MouseEvent&) { endDrag(); }

void DesktopPanelShell::applyPreset(DesktopPanelPreset preset)
{
    // In fullscreen place() still shows the full bounds, since shownRect() passes over liveRect
    // then. The preset appears once the host has ended fullscreen and returned the new layout.
    liveRect = clampRect(presetRect(preset, params.bounds), params.bounds, params.minWidth, params.minHeight);
    place();
    // Taken before the host hears of fullscreen: a host that rebuilds at once
    // hands the old layout back and the live rectangle follows it.
    const auto layout = layoutFromRect(*liveRect, params.bounds);
    // This is a copy because onFullscreenChanged() may lead to an update() that replaces params
    // together with the function in it. The layout is reported last, so the preset stands over the
    // old layout the host may have handed back in between.
    const auto onLayoutChanged = params.onLayoutChanged;
    if (params.fullscreen)
        params.onFullscreenChanged(false);
    onLayoutChanged(layout);
}

void DesktopPanelShell::runMenuAction(DesktopPanelShell::MenuAction action)
{
    // The fullscreen entries and the reset change nothing here and wait for the host's update().
    // The presets move the window at once and then report.
    switch (action)
    {
        case DesktopPanelShell::MenuAction::enterFullscreen: return params.onFullscreenChanged(true);
        case DesktopPanelShell::MenuAction::exitFullscreen: return params.onFullscreenChanged(false);
        case DesktopPanelShell::MenuAction::topHalf: return applyPreset(DesktopPanelPreset::topHalf);
        case DesktopPanelShell::MenuAction::bottomHalf: return applyPreset(DesktopPanelPreset::bottomHalf);
        case DesktopPanelShell::MenuAction::leftHalf: return applyPreset(DesktopPanelPreset::leftHalf);
        case DesktopPanelShell::MenuAction::leftThird: return applyPreset(DesktopPanelPreset::leftThird);
        case DesktopPanelShell::MenuAction::rightHalf: return applyPreset(DesktopPanelPreset::rightHalf);
        case DesktopPanelShell::MenuAction::rightThird: return applyPreset(DesktopPanelPreset::rightThird);
        case DesktopPanelShell::MenuAction::resetDefault: return params.onResetDefault();
    }
}

namespace
{

// The small picture of a menu entry: a rounded frame with the region the
// entry gives the window marked in light blue.
class DesktopPanelPresetIcon : public juce::Component
{
public:
    static constexpr float width = 24.0f, height = 18.0f;

    explicit DesktopPanelPresetIcon(DesktopPanelShell::MenuAction a) : action(a) { setInterceptsMouseClicks(false, false); }

    void paint(juce::Graphics& g) override
    {
        // The picture keeps its size and is centred in whatever bounds it gets. Half a pixel off
        // each side keeps the 1 px outline inside, which leaves 23 by 17; the next inset leaves 19
        // by 13, so a third is about 6.3 px wide.
        const auto frameBox = getLocalBounds().toFloat().withSizeKeepingCentre(width, height).reduced(0.5f);
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        g.fillRoundedRectangle(frameBox, 4.0f);
        g.setColour(juce::Colours::white.withAlpha(0.18f));
        g.drawRoundedRectangle(frameBox, 4.0f, 1.0f);
        const auto inner = frameBox.reduced(2.0f);
        const juce::Colour blue(0xFF8FC8FF);
        g.setColour(blue);
        const auto block = [&](juce::Rectangle<float> r) { g.fillRoundedRectangle(r, 2.5f); };
        const auto w = inner.getWidth(), h = inner.getHeight();
        // The half and third blocks use the same shares as presetRect(), so a change to a preset
        // has to be made in both places for the picture to stay true.
        switch (action)
        {
            case DesktopPanelShell::MenuAction::topHalf: block(inner.withHeight(h / 2.0f)); break;
            case DesktopPanelShell::MenuAction::bottomHalf: block(inner.withTrimmedTop(h / 2.0f)); break;
            case DesktopPanelShell::MenuAction::leftHalf: block(inner.withWidth(w / 2.0f)); break;
            case DesktopPanelShell::MenuAction::leftThird: block(inner.withWidth(w / 3.0f)); break;
            case DesktopPanelShell::MenuAction::rightHalf: block(inner.withTrimmedLeft(w / 2.0f)); break;
            case DesktopPanelShell::MenuAction::rightThird: block(inner.withTrimmedLeft(w * 2.0f / 3.0f)); break;
            case DesktopPanelShell::MenuAction::exitFullscreen: block(inner); break;
            case DesktopPanelShell::MenuAction::enterFullscreen:
            {
                block(inner.withHeight(h / 2.0f));
                // Two L-shaped corner marks, top left and bottom right.
                juce::Path marks;
                const float arm = 3.0f;
                marks.startNewSubPath(inner.getX(), inner.getY() + arm);
                marks.lineTo(inner.getX(), inner.getY());
                marks.lineTo(inner.getX() + arm, inner.getY());
                marks.startNewSubPath(inner.getRight(), inner.getBottom() - arm);
                marks.lineTo(inner.getRight(), inner.getBottom());
                marks.lineTo(inner.getRight() - arm, inner.getBottom());
                g.strokePath(marks, juce::PathStrokeType(1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
                break;
            }
            case DesktopPanelShell::MenuAction::resetDefault:
            {
                // The block is about 11 by 7.5 px and sits 1.5 px below the centre, which makes
                // room for the arrow above it.
                block(inner.withSizeKeepingCentre(w * 0.58f, h * 0.58f).translated(0.0f, 1.5f));
                juce::Path arrow;
                const auto y = inner.getY() + 1.5f;
                arrow.startNewSubPath(inner.getX() + 2.0f, y + 2.5f);
                arrow.quadraticTo(inner.getCentreX(), y - 2.0f, inner.getRight() - 2.5f, y + 2.0f);
                g.strokePath(arrow, juce::PathStrokeType(1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                // The curve ends at the centre of this triangle, so the head covers its round end.
                juce::Path head;
                head.addTriangle(inner.getRight() - 1.0f, y + 3.5f, inner.getRight() - 4.5f, y + 2.5f, inner.getRight() - 2.0f, y);
                g.fillPath(head);
                break;
            }
        }
    }

private:
    DesktopPanelShell::MenuAction action;
};

// One entry: the picture, then 10 px on, its label on one line.
class DesktopPanelMenuRow : public juce::Component
{
public:
    DesktopPanelMenuRow(DesktopPanelShell::MenuAction a, juce::String label) : icon(a), text(std::move(label))
    {
        setInterceptsMouseClicks(false, false);
        // The label is painted and not held by a text component, so the title is what hands it to
        // assistive tools.
        setTitle(text);
        addAndMakeVisible(icon);
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(EditorChromeColours::offWhite);
        g.setFont(juce::Font(14.0f));
        // 16 px of margin, the 24 px picture and a gap of 10 px put the label at x 50. The 16 has
        // to match the picture's position in resized().
        const auto x = 16.0f + DesktopPanelPresetIcon::width + 10.0f;
        g.drawText(text, getLocalBounds().toFloat().withTrimmedLeft(x).withTrimmedRight(16.0f), juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        // The picture gets the full height of the row and centres itself in it.
        icon.setBounds(juce::Rectangle<float>(16.0f, 0.0f, DesktopPanelPresetIcon::width, static_cast<float>(getHeight())).toNearestInt());
    }

private:
    DesktopPanelPresetIcon icon;
    juce::String text;
};

class DesktopPanelMenuDivider : public juce::Component
{
public:
    DesktopPanelMenuDivider() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::white.withAlpha(0.12f));
        // The line stays 12 px off both ends, and a row of 24 px or less gets a width of 0 instead
        // of a negative one.
        g.fillRect(juce::Rectangle<float>(12.0f, getHeight() * 0.5f - 0.5f, juce::jmax(0.0f, getWidth() - 24.0f), 1.0f));
    }
};
} // namespace

std::vector<EditorGlassMenuItem<DesktopPanelShell::MenuAction>> DesktopPanelShell::menuItems(bool fullscreen)
{
    std::vector<EditorGlassMenuItem<DesktopPanelShell::MenuAction>> items;
    const auto entry = [&items](DesktopPanelShell::MenuAction a, const char* label) {
        // The row is made when this function is called, and its label is translated then, not when
        // the list is built. Keeping the bare pointer works because the labels passed in are
        // string literals, which last for the whole run.
        items.push_back({ a, true, 48.0f, [a, label] { return std::make_unique<DesktopPanelMenuRow>(a, ui::tr(label)); } });
    };
    // A divider carries resetDefault just as the real reset entry does. The false and its own row
    // tell the two apart, so the value alone must not be used to find an entry.
    const auto divider = [&items] { items.push_back({ DesktopPanelShell::MenuAction::resetDefault, false, 16.0f, [] { return std::make_unique<DesktopPanelMenuDivider>(); } }); };
    // The first entry depends on the state. The presets are offered in both states, because
    // applyPreset() asks the host to leave fullscreen by itself.
    fullscreen ? entry(DesktopPanelShell::MenuAction::exitFullscreen, "Restore Window") : entry(DesktopPanelShell::MenuAction::enterFullscreen, "Maximize");
    divider();
    entry(DesktopPanelShell::MenuAction::topHalf, "Top Half");
    entry(DesktopPanelShell::MenuAction::bottomHalf, "Bottom Half");
    entry(DesktopPanelShell::MenuAction::leftHalf, "Left 1/2");
    entry(DesktopPanelShell::MenuAction::leftThird, "Left 1/3");
    entry(DesktopPanelShell::MenuAction::rightHalf, "Right 1/2");
    entry(DesktopPanelShell::MenuAction::rightThird, "Right 1/3");
    divider();
    entry(DesktopPanelShell::MenuAction::resetDefault, "Reset Default Window");
    return items;
}

void DesktopPanelShell::showPanelMenu(juce::Point<int> screenPosition)
{
    // The position of the menu is measured in the navigator, so without one around the shell the
    // right click has no effect.
    auto* navigator = ui::Navigator::of(*this);
    if (navigator == nullptr)
        return;
    const auto at = navigator->getLocalPoint(nullptr, screenPosition).toFloat();
    // The four values are the distances from the left, top, right and bottom: a click at 300, 200
    // in a navigator of 1000 by 800 gives 300, 200, 700 and 600.
    const EditorMenuPosition position { at.x, at.y, static_cast<float>(navigator->getWidth()) - at.x, static_cast<float>(navigator->getHeight()) - at.y };
    // The choice arrives later, when the shell may already be destroyed. The SafePointer turns
    // null in that case, where a captured this would dangle.
    showEditorGlassMenu(*this, menuItems(params.fullscreen), position, EditorMenuConstraints { 220.0f, 280.0f })
        .then([self = juce::Component::SafePointer<DesktopPanelShell>(this)](std::optional<DesktopPanelShell::MenuAction> chosen) {
            // Dismissed, or the window went meanwhile: nothing happens.
            if (self != nullptr && chosen.has_value())
                self->runMenuAction(*chosen);
        });
}

} // namespace tramelo::widgets
