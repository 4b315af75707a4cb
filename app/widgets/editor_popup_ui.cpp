/*
 * Builds the editor's popup pieces: a glass panel, an entrance animation, a scrolling body, a
 * button, menus, dialog routes and a dropdown field. A menu starts as a list of row views, which
 * showEditorGlassMenuRows() wraps in a route and pushes on the navigator around the caller; the
 * row chosen pops that route with its index, and the caller's continuation turns the index back
 * into a value. Dialogs take a similar path through the root navigator, with a page around the
 * content that keeps the focus inside. The dropdown joins both ends: rebuildButton() makes the
 * closed field from its stored state, and open() measures the button, builds fresh rows and waits
 * for the index. Several views borrow raw or safe pointers to parts owned elsewhere, so the order
 * of construction, replacement and destruction matters throughout.
 */
#include "app/widgets/editor_popup_ui.h"

#include "app/ui/contained_focus_traverser.h"
#include "app/ui/glass_painter.h"
#include "app/ui/key_layer.h"
#include "app/ui/kit_icon.h"
#include "app/ui/materialise.h"
#include "app/ui/media_settings.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"
#include "app/widgets/feedback_dialog_route.h"
#include "app/widgets/tramelo_glass_menu_host.h"

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::offWhite;

constexpr int dialogTransitionMs = 250;
constexpr int menuEnterMs = 300, menuExitMs = 200;
constexpr float menuScreenMargin = 8.0f;
constexpr float menuRowSidePadding = 12.0f;
// Layout code casts these sizes and gaps to int, while the measuring code uses them as floats.
// Whole numbers keep both in step; a fraction would make a view measured at one width be laid out
// at another.
constexpr float checkGap = 8.0f, checkSize = 18.0f;
constexpr float chevronGap = 8.0f, chevronSize = 20.0f;
constexpr float dropdownFieldHeight = 56.0f, dropdownFieldRadius = 12.0f, dropdownErrorHeight = 18.0f;
// A button's face: the button's own node carries its name, so a reader
// does not hear the text inside it a second time.
std::unique_ptr<juce::Component> popupButtonFace(std::unique_ptr<juce::Component> face)
{
    // A null face passes through untouched. Turning accessibility off on the face hides its
    // children from readers too, so a face made of several views stays silent as a whole.
    if (face != nullptr)
        face->setAccessible(false);
    return face;
}
} // namespace

// ---------------------------------------------------------------- surface

EditorPopupSurface::EditorPopupSurface(std::unique_ptr<juce::Component> c, ui::EdgeInsets p, float r)
    : TrameloFeedbackSurface(std::move(c), p, glassStyle(r))
{
}

// Static because the constructor calls it while building its base class, before the object's own
// part exists.
ui::GlassStyle EditorPopupSurface::glassStyle(float radius)
{
    auto style = ui::GlassStyle::editor(juce::Colour(tint), radius);
    style.backing = juce::Colours::black.withAlpha(0.45f);
    return style;
}

ui::KitText::Style EditorPopupSurface::textStyle()
{
    ui::KitText::Style s;
    s.size = 14.0f;
    s.lineHeight = 1.4f;
    s.colour = offWhite;
    return s;
}

// ---------------------------------------------------------------- reveal

EditorPopupReveal::EditorPopupReveal(std::unique_ptr<juce::Component> c) : child(std::move(c))
{
    // The value is applied once here, so the child already has its starting look before any
    // animation step or layout arrives. The callback captures this; the animation is declared
    // after the child and so is destroyed before it.
    addAndMakeVisible(*child);
    animation.onValue = [this](float) { apply(); };
    apply();
}

void EditorPopupReveal::resized()
{
    // The transform is worked out from the child's bounds, so a resize during the reveal has to
    // apply it again after the new bounds are set.
    child->setBounds(getLocalBounds());
    apply();
}

// Parent and visibility can arrive in either order, so both notifications try to start. With
// addAndMakeVisible() the view becomes visible before it has a parent: the first attempt returns
// early and this one starts the reveal.
void EditorPopupReveal::parentHierarchyChanged() { start(); }

void EditorPopupReveal::visibilityChanged() { start(); }

void EditorPopupReveal::start()
{
    // Mounted and visible: the popup is on its way to the screen.
    if (getParentComponent() == nullptr || ! isVisible())
        return;
    if (ui::MediaSettings::animationsDisabled())
        return animation.setValue(1.0f);
    // Both notifications can come many times. Starting only from 0 and at rest means a running
    // reveal is not restarted, and one that has finished at 1 does not play again when the popup
    // is hidden and shown or moved to another parent.
    if (animation.value() == 0.0f && ! animation.isAnimating())
        animation.animateTo(1.0f, revealMs);
}

void EditorPopupReveal::apply()
{
    const auto v = animation.value();
    // At rest the image buffer, the transform and the alpha are all undone, so the settled child
    // paints straight to the screen. Leaving one of them set would keep the child drawn as an
    // intermediate picture or slightly off its bounds.
    if (ui::MediaSettings::animationsDisabled() || v >= 1.0f)
    {
        child->setBufferedToImage(false);
        child->setTransform({});
        child->setAlpha(1.0f);
        return;
    }
    // Its own layer: the reveal moves a picture of the content, never repaints it.
    child->setBufferedToImage(true);
    // getBounds() does not include the component's transform, so each step starts from the
    // laid-out box and not from the result of the step before. The pivot { 0.5, 0 } is the middle
    // of the top edge.
    child->setTransform(FeedbackDialogRoute::materialise.transformAt(v, child->getBounds().toFloat(), { 0.5f, 0.0f }));
    child->setAlpha(v);
}

// ---------------------------------------------------------------- scroll view

class EditorPopupScrollView::ScrollbarLook : public juce::LookAndFeel_V4
{
public:
    void drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height, bool vertical, int thumbStart, int thumbSize, bool, bool) override
    {
        // Just the thumb is drawn, with no track behind it. The thumb's start and size run along
        // the bar, so they become y and height for a vertical bar, x and width for a horizontal
        // one.
        const auto thumb = vertical ? juce::Rectangle<int>(x, thumbStart, width, thumbSize) : juce::Rectangle<int>(thumbStart, y, thumbSize, height);
        g.setColour(offWhite.withAlpha(0.35f));
        g.fillRoundedRectangle(thumb.toFloat(), 4.0f);
    }
};

class EditorPopupScrollView::Body : public juce::Component
{
public:
    Body(std::unique_ptr<juce::Component> c, ui::EdgeInsets p) : child(std::move(c)), padding(p) { addAndMakeVisible(*child); }

    // The child is measured at the width left inside the padding, then the vertical padding is
    // added back. With 14 on each side and a width of 300, the child is asked about 272 and 28 is
    // added to its answer. The floor at 0 keeps a view narrower than its padding from asking about
    // a negative width.
    float heightFor(float width) const { return ui::preferredHeightOf(*child, juce::jmax(0.0f, width - padding.horizontal())) + padding.vertical(); }
    void resized() override { child->setBounds(padding.deflate(getLocalBounds())); }

    std::unique_ptr<juce::Component> child;
    ui::EdgeInsets padding;
};

EditorPopupScrollView::EditorPopupScrollView(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding)
    : look(std::make_unique<ScrollbarLook>()), body(std::make_unique<Body>(std::move(child), padding))
{
    // The viewport borrows both the look and the body: false in the next call leaves the body with
    // its unique_ptr. The viewport is declared last, so it is destroyed before either of them. A
    // horizontal bar is not needed, as resized() gives the body the visible width.
    viewport.setLookAndFeel(look.get());
    viewport.setViewedComponent(body.get(), false);
    viewport.setScrollBarsShown(true, false);
    viewport.setScrollBarThickness(scrollbarThickness);
    addAndMakeVisible(viewport);
}

// The viewport holds the look without owning it, so the link is cut before the look is destroyed,
// as JUCE asks.
EditorPopupScrollView::~EditorPopupScrollView() { viewport.setLookAndFeel(nullptr); }

float EditorPopupScrollView::getPreferredHeight(float width) const { return body->heightFor(width); }

void EditorPopupScrollView::resized()
{
    // The viewport gets its bounds first, because the visible width read next depends on them. The
    // body's height then follows from that width.
    viewport.setBounds(getLocalBounds());
    const auto w = viewport.getMaximumVisibleWidth();
    // Resized, not moved: its position is the scroll, which the viewport
    // keeps within the new height.
    body->setSize(w, juce::roundToInt(body->heightFor(static_cast<float>(w))));
}

// ---------------------------------------------------------------- button

juce::Colour EditorPopupButton::fillColour(const Options& o) noexcept
{
    if (o.color.has_value())
        return *o.color;
    // The leading byte of these colours is the alpha: CC is 80 % and 99 is 60 %. The first match
    // returns, so a button that is both selected and destructive gets the selected fill.
    if (o.selected)
        return juce::Colour(0xCCF4F4F4);
    if (o.destructive)
        return juce::Colour(0x99C44A4A);
    if (o.primary)
        return juce::Colour(0x990095FF);
    return offWhite.withAlpha(0.12f);
}

juce::Colour EditorPopupButton::contentColour(const Options& o) noexcept
{
    return o.selected ? EditorChromeColours::editorBlue : offWhite;
}

ui::KitText::Style EditorPopupButton::textStyle()
{
    ui::KitText::Style s;
    s.size = 14.0f;
    s.semibold = true;
    s.lineHeight = 1.4f;
    s.justification = juce::Justification::centred;
    s.colour = offWhite;
    return s;
}

EditorGlassButton::Look EditorPopupButton::lookFor(const Options& o)
{
    Look l;
    // A transparent button keeps the tint a default Look has, so neither a given color nor the
    // selected, destructive and primary fills reach it. The content colour is still set.
    if (! o.transparent)
        l.glassTint = fillColour(o);
    l.radius = 16.0f;
    l.contentColour = contentColour(o);
    l.padding = o.padding;
    l.minContentHeight = o.height.value_or(defaultMinHeight);
    l.selected = o.selected;
    return l;
}

// The base class is built first and reads o, and only then is o moved into options. Code added
// here should read options, since o is empty-handed after the move.
EditorPopupButton::EditorPopupButton(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(popupButtonFace(std::move(child)), lookFor(o), o.onPressed), options(std::move(o))
{
    setAutofocus(options.autofocus);
}

EditorPopupButton::EditorPopupButton(const juce::String& caption, Options o)
    : EditorPopupButton(std::make_unique<ui::KitText>(caption, textStyle()), std::move(o))
{
}

float EditorPopupButton::getPreferredWidth() const { return options.width.value_or(EditorGlassButton::getPreferredWidth()); }

float EditorPopupButton::getPreferredHeight(float width) const
{
    // A given height is returned as it is, without measuring the content; lookFor() also passes it
    // on as the minimum content height. Changing one of the two uses means checking the other.
    return options.height.value_or(EditorGlassButton::getPreferredHeight(width));
}

// ---------------------------------------------------------------- menu

EditorMenuPosition editorMenuPositionBelow(juce::Rectangle<float> anchor, juce::Point<float> overlay) noexcept
{
    // Right and bottom are distances from the far edges, not coordinates. In an overlay of 400 x
    // 800, an anchor at (20, 100) sized 160 x 56 gives left 20, top 156, right 220 and bottom 644.
    return { anchor.getX(), anchor.getBottom(), overlay.x - anchor.getRight(), overlay.y - anchor.getBottom() };
}

juce::Rectangle<float> editorGlassMenuBox(juce::Point<float> overlay, EditorMenuPosition p, juce::Point<float> size)
{
    // Opens from the nearer side: at the left inset, or ending at the right one.
    auto x = p.left <= p.right ? p.left : overlay.x - p.right - size.x;
    // In a 400 x 800 overlay, insets of left 300 and right 20 put a menu 120 wide at 400 - 20 -
    // 120 = 260, so its right edge meets the anchor's.
    auto y = p.top;
    const auto m = menuScreenMargin;
    // The lower bound is applied last and wins when the menu is too big: a menu 400 wide in a 400
    // wide overlay gets jmin(x, -8) and then 8. Vertically, a top of 700 with a height of 200 in
    // an 800 high overlay moves up to 592, which can cover the anchor.
    x = juce::jmax(m, juce::jmin(x, overlay.x - m - size.x));
    y = juce::jmax(m, juce::jmin(y, overlay.y - m - size.y));
    return { x, y, size.x, size.y };
}

namespace
{
// One row of a glass menu: its view across the row, padded at the sides.
class EditorGlassMenuRowView : public juce::Component
{
public:
    EditorGlassMenuRowView(detail::EditorGlassMenuRow r, int i) : row(std::move(r)), index(i)
    {
        // Clicks go through the child to the row, which handles hover and taps for its whole
        // width. The child is dereferenced from here on, so a row must arrive with one; both
        // builders of rows put in an empty component when an item has no view.
        row.child->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*row.child);
        applyEditorContentColour(*row.child, offWhite);
        setAlpha(row.enabled ? 1.0f : 0.5f);
        setMouseCursor(row.enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        setTitle(row.child->getTitle());
        setWantsKeyboardFocus(row.enabled);
    }

    float naturalWidth() const { return editorContentWidth(*row.child) + menuRowSidePadding * 2.0f; }
    float height() const { return row.height; }
    bool isEnabledRow() const noexcept { return row.enabled; }

    // Taps, keys and the accessible press all end here. The enabled test matters for mouseUp(),
    // which does not check it itself. The int index becomes the result of the push<int> in
    // showEditorGlassMenuRows().
    void choose()
    {
        if (row.enabled)
            ui::Route::popFrom(*this, index);
    }

    void paint(juce::Graphics& g) override
    {
        if (row.enabled && (isMouseOver() || hasKeyboardFocus(false)))
            g.fillAll(offWhite.withAlpha(0.08f));
    }
    void resized() override { row.child->setBounds(getLocalBounds().reduced(static_cast<int>(menuRowSidePadding), 0)); }
    // paint() reads hover and focus, and a change in either does not repaint a component by
    // itself, so these four handlers ask for it.
    void mouseEnter(const juce::MouseEvent&) override { repaint(); }
    void mouseExit(const juce::MouseEvent&) override { repaint(); }
    void focusGained(FocusChangeType) override { repaint(); }
    void focusLost(FocusChangeType) override { repaint(); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (ui::isPrimaryTapOn(*this, e))
            choose();
    }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        auto actions = juce::AccessibilityActions();
        // A disabled row is still announced as a menu item but offers no press action.
        if (row.enabled)
            actions.addAction(juce::AccessibilityActionType::press, [this] { choose(); });
        return std::make_unique<juce::AccessibilityHandler>(*this, juce::AccessibilityRole::menuItem, std::move(actions));
    }

private:
    detail::EditorGlassMenuRow row;
    int index;
};

// All the menu's items in one entry: a column as tall as its rows.
class EditorGlassMenuEntries : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorGlassMenuEntries(std::vector<detail::EditorGlassMenuRow> rows)
    {
        // Tab walks the rows and wraps, never leaving the open menu.
        setFocusContainerType(FocusContainerType::keyboardFocusContainer);
        // Disabled rows are counted too, so an index matches the caller's list: with the second of
        // three rows disabled, the third still answers 2.
        int i = 0;
        for (auto& r : rows)
            addAndMakeVisible(*views.emplace_back(std::make_unique<EditorGlassMenuRowView>(std::move(r), i++)));
    }

    float naturalWidth() const
    {
        float w = 0.0f;
        for (const auto& v : views)
            w = juce::jmax(w, v->naturalWidth());
        return w;
    }
    // The width is ignored because rows have fixed heights: three rows of 44 give 132.
    float getPreferredHeight(float) const override
    {
        float h = 0.0f;
        for (const auto& v : views)
            h += v->height();
        return h;
    }
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override { return std::make_unique<ui::ContainedFocusTraverser>(*this); }
    EditorGlassMenuRowView& rowAt(int i) { return *views[static_cast<std::size_t>(i)]; }
    int rowCount() const noexcept { return static_cast<int>(views.size()); }

    // The row that has the keys; none when the route itself has them.
    EditorGlassMenuRowView* focusedRow() const
    {
        for (const auto& v : views)
            if (v->hasKeyboardFocus(false))
                return v.get();
        return nullptr;
    }

    // Gives the keys to the next enabled row in the direction; from no row,
    // Down starts at the top and Up at the bottom. The ends stay put.
    void moveFocus(int step)
    {
        const auto n = rowCount();
        int i = -1;
        for (int k = 0; k < n; ++k)
            if (views[static_cast<std::size_t>(k)]->hasKeyboardFocus(false))
                i = k;
        // Starting just outside the list lets the loop below handle this case as well: with four
        // rows, Up starts at 4 and tries 3 first, Down starts at -1 and tries 0. With focus on row
        // 0 and row 1 disabled, Down skips to row 2. If no enabled row is left in that direction,
        // the loop runs out and the focus stays.
        if (i < 0)
            i = step > 0 ? -1 : n;
        for (i += step; i >= 0 && i < n; i += step)
            if (rowAt(i).isEnabledRow())
            {
                rowAt(i).grabKeyboardFocus();
                return;
            }
    }

    void resized() override
    {
        // The running offset stays a float and is rounded for each row on its own, so rounding
        // errors do not add up down a long menu.
        float y = 0.0f;
        for (auto& v : views)
        {
            v->setBounds(juce::Rectangle<float>(0.0f, y, static_cast<float>(getWidth()), v->height()).toNearestInt());
            y += v->height();
        }
    }

private:
    std::vector<std::unique_ptr<EditorGlassMenuRowView>> views;
};

class EditorGlassMenuRoute : public ui::Route
{
public:
    EditorGlassMenuRoute(std::unique_ptr<EditorGlassMenuEntries> entries, EditorMenuPosition p, std::optional<EditorMenuConstraints> c)
        : Route(makeSurface(std::move(entries)), options()), position(p), constraints(c)
    {
        keys.onKey = [this](const ui::KeyLayer::KeyEvent& e) { return handleKey(e); };
        // JUCE keeps a plain pointer to the listener, and keys is a member that dies before the
        // Component base, so the destructor has to take it off again.
        addKeyListener(&keys);
    }
    ~EditorGlassMenuRoute() override { removeKeyListener(&keys); }

    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override { return std::make_unique<ui::ContainedFocusTraverser>(*this, rows()); }

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override
    {
        auto& entries = rows();
        const auto c = constraints.value_or(EditorMenuConstraints {});
        const auto overlay = juce::Point<float>(static_cast<float>(area.getWidth()), static_cast<float>(area.getHeight()));
        const auto fit = [](float v, float low, float high) { return juce::jmax(low, juce::jmin(v, high)); };
        // In fit() the lower limit wins over the upper one. A dropdown sets both widths equal, so
        // its rows' natural width has no effect: 90 with limits of 160 and 160 gives 160.
        const auto w = fit(entries.naturalWidth(), c.minWidth, c.maxWidth);
        auto h = fit(entries.getPreferredHeight(w), c.minHeight, c.maxHeight);
        // The overlay cap comes after the constraints and so beats minHeight. Ten rows of 44 want
        // 440; in a 300 high overlay the box gets 300 - 16 = 284, and editorGlassMenuBox() then
        // puts it at y = 8.
        h = juce::jmin(h, juce::jmax(0.0f, overlay.y - 2.0f * menuScreenMargin));
        return editorGlassMenuBox(overlay, position, { w, h }).toNearestInt();
    }

    juce::AffineTransform transitionTransform(float value, juce::Rectangle<float> bounds) const override
    {
        return ui::Materialise { 1.05f, 0.0f }.transformAt(value, bounds, { 0.5f, 0.0f });
    }

private:
    // The casts are unchecked and rely on makeSurface(), which wraps the entries in an
    // EditorPopupSurface. A change to that nesting must be made here too.
    EditorGlassMenuEntries& rows() { return static_cast<EditorGlassMenuEntries&>(static_cast<EditorPopupSurface&>(getContent()).getChild()); }

    // Up and Down walk the rows, Return and Space choose the row that has the keys.
    bool handleKey(const ui::KeyLayer::KeyEvent& e)
    {
        // Releases are ignored, so one press acts once on the way down. Any modifier leaves the
        // key to others, Shift+Down for one, but a held mouse button does not count as a modifier.
        // A menu with another route above it stays out as well.
        if (e.phase == ui::KeyLayer::Phase::up || e.modifiers.withoutMouseButtons() != juce::ModifierKeys() || ! isCurrent())
            return false;
        if (e.keyNumber == juce::KeyPress::downKey || e.keyNumber == juce::KeyPress::upKey)
        {
            // The arrows count as handled even when the focus cannot move, so they do not reach
            // other listeners from the end of the menu. Return and Space are passed on when no row
            // has the focus.
            rows().moveFocus(e.keyNumber == juce::KeyPress::downKey ? 1 : -1);
            return true;
        }
        if (e.keyNumber == juce::KeyPress::returnKey || e.keyNumber == juce::KeyPress::spaceKey)
            if (auto* row = rows().focusedRow())
            {
                row->choose();
                return true;
            }
        return false;
    }

    static std::unique_ptr<juce::Component> makeSurface(std::unique_ptr<EditorGlassMenuEntries> entries)
    {
        return std::make_unique<EditorPopupSurface>(std::move(entries), ui::EdgeInsets {}, 24.0f);
    }

    static Options options()
    {
        Options o;
        // Nothing is dimmed behind a menu, yet the barrier is there and a press on it dismisses.
        o.barrierColour = juce::Colours::transparentBlack;
        o.barrierDismissible = true;
        o.barrierLabel = ui::tr("Dismiss");
        o.enterMs = menuEnterMs; // reduced motion makes every move jump
        o.exitMs = menuExitMs;
        return o;
    }

    EditorMenuPosition position;
    std::optional<EditorMenuConstraints> constraints;
    ui::KeyLayer keys;
};

TrameloGlassMenuHost* menuHostAround(const juce::Component& c)
{
    // The parent search starts above the component, so the component itself has to be tested
    // first.
    if (auto* host = dynamic_cast<TrameloGlassMenuHost*>(const_cast<juce::Component*>(&c)))
        return host;
    return c.findParentComponentOfClass<TrameloGlassMenuHost>();
}

// The dialog's page: the content as one focus container, so Tab wraps inside the dialog.
class EditorGlassDialogPage : public juce::Component, public ui::PreferredHeight
{
public:
    explicit EditorGlassDialogPage(std::unique_ptr<juce::Component> c) : content(std::move(c))
    {
        addAndMakeVisible(*content);
        setFocusContainerType(FocusContainerType::keyboardFocusContainer);
    }
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override { return std::make_unique<ui::ContainedFocusTraverser>(*this); }
    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*content, width); }
    void resized() override { content->setBounds(getLocalBounds()); }
    // The page claims just the points its content claims, translated into the content's
    // coordinates. Where the content declines a point, the page does not catch it either.
    bool hitTest(int x, int y) override { return content->hitTest(x - content->getX(), y - content->getY()); }

private:
    std::unique_ptr<juce::Component> content;
};

} // namespace

namespace detail
{
ui::RouteResult<int> showEditorGlassMenuRows(const juce::Component& context, std::vector<EditorGlassMenuRow> rows, EditorMenuPosition position,
                                              std::optional<EditorMenuConstraints> constraints)
{
    auto* navigator = ui::Navigator::of(context);
    if (navigator == nullptr)
        return ui::RouteResult<int>::completed(std::nullopt);
    auto route = std::make_unique<EditorGlassMenuRoute>(std::make_unique<EditorGlassMenuEntries>(std::move(rows)), position, constraints);
    // Taken before ownership moves to the navigator, since the route can be gone by the time the
    // controller calls back. A result that is already complete is never reported as open, so the
    // controller is not left waiting for a close.
    const juce::Component::SafePointer<ui::Route> shown(route.get());
    auto result = navigator->push<int>(std::move(route));
    // A host around the control closes the open menu on Escape.
    if (auto* host = menuHostAround(context); host != nullptr && ! result.isComplete())
    {
        host->getController().opened([shown] {
            if (shown != nullptr)
                shown->dismissByBarrier();
        });
        // The host is watched as well, because it can be destroyed while the menu is open: a
        // dropdown replaces its host in each rebuildButton().
        result.then([h = juce::Component::SafePointer<TrameloGlassMenuHost>(host)](std::optional<int>) {
            if (h != nullptr)
                h->getController().closed();
        });
    }
    return result;
}

ui::Navigator* editorDialogNavigator(const juce::Component& context) { return ui::Navigator::rootOf(context); }

std::unique_ptr<ui::Route> makeEditorGlassDialogRoute(std::unique_ptr<juce::Component> content, const EditorGlassDialogOptions& options)
{
    // Read once, now: a dialog keeps the transitions it opened with.
    const auto transitionMs = ui::MediaSettings::animationsDisabled() ? 0 : dialogTransitionMs;
    ui::Route::Options o;
    o.barrierColour = options.barrierColour.value_or(juce::Colours::black.withAlpha(0.58f));
    o.barrierDismissible = options.barrierDismissible;
    o.barrierLabel = ui::tr("Dismiss");
    o.enterMs = o.exitMs = transitionMs;
    // No answer from the caller means the dialog takes the focus.
    o.takesFocus = options.requestFocus.value_or(true);
    return std::make_unique<FeedbackDialogRoute>(std::make_unique<EditorGlassDialogPage>(std::move(content)), o);
}
} // namespace detail

// ---------------------------------------------------------------- dropdown

namespace
{
// The field's button content: the display across the free width, then a chevron.
class DropdownButtonContent : public juce::Component, public ui::PreferredHeight
{
public:
    explicit DropdownButtonContent(std::unique_ptr<juce::Component> d) : display(std::move(d)), chevron(ui::KitIcon::chevronDown, chevronSize, offWhite)
    {
        addAndMakeVisible(*display);
        addAndMakeVisible(chevron);
    }
    // The display is measured at what the chevron and its gap leave, the same width resized()
    // gives it: 200 - 8 - 20 = 172.
    float getPreferredHeight(float width) const override { return ui::preferredHeightOf(*display, width - chevronGap - chevronSize); }
    void resized() override
    {
        auto b = getLocalBounds();
        chevron.setBounds(b.removeFromRight(static_cast<int>(chevronSize)));
        b.removeFromRight(static_cast<int>(chevronGap));
        display->setBounds(b.withSizeKeepingCentre(b.getWidth(), juce::jmin(b.getHeight(), juce::roundToInt(ui::preferredHeightOf(*display, static_cast<float>(b.getWidth()))))));
    }
    std::unique_ptr<juce::Component> display;
    ui::KitIconView chevron;
};

// A menu row's view: the item's view across the row, and a check mark after it on the current one.
class DropdownMenuRowContent : public juce::Component
{
public:
    DropdownMenuRowContent(std::unique_ptr<juce::Component> c, bool current) : child(std::move(c))
    {
        addAndMakeVisible(*child);
        if (current)
            addAndMakeVisible(*(check = std::make_unique<ui::KitIconView>(ui::KitIcon::check, checkSize, offWhite)));
        // The title is handed up one level so that the menu row around this view, which reads its
        // own child's title, finds the item's name.
        setTitle(child->getTitle());
    }
    bool hasCheck() const noexcept { return check != nullptr; }
    void resized() override
    {
        auto b = getLocalBounds();
        if (check != nullptr)
        {
            // The check keeps its colour: list rows draw their icons F4 white.
            check->setBounds(b.removeFromRight(static_cast<int>(checkSize)));
            b.removeFromRight(static_cast<int>(checkGap));
        }
        const auto h = juce::jmin(b.getHeight(), juce::roundToInt(ui::preferredHeightOf(*child, static_cast<float>(b.getWidth()))));
        // A view that reports no height gets the full row instead of vanishing; one that wants 20
        // in a row of 44 is centred with 12 above and below.
        child->setBounds(b.withSizeKeepingCentre(b.getWidth(), h > 0 ? h : b.getHeight()));
    }
    std::unique_ptr<juce::Component> child;
    std::unique_ptr<ui::KitIconView> check;
};
} // namespace

float EditorPopupDropdownBase::menuWidth(float buttonWidth, float overlayWidth) noexcept
{
    // The overlay bound wins; an overlay under 32 wide gives 0, never a negative width.
    const auto cap = juce::jmax(0.0f, overlayWidth - overlayMargin);
    // In an overlay of 400 the cap is 368: a button of 90 gives 120, one of 500 gives 368. In an
    // overlay of 100 the cap of 68 beats the minimum of 120.
    return juce::jmin(juce::jmax(buttonWidth, minMenuWidth), cap);
}

EditorPopupDropdownBase::EditorPopupDropdownBase(EditorFieldDecoration d, std::vector<Item> i, std::optional<std::size_t> c, bool v,
                                                 std::function<std::unique_ptr<juce::Component>()> h,
                                                 std::function<std::vector<std::unique_ptr<juce::Component>>()> sib, bool e)
    : decoration(std::move(d)), items(std::move(i)), current(c), hint(std::move(h)), selectedItemBuilder(std::move(sib)), enabled(e), valuePresent(v)
{
    // This runs before the derived class exists, so rebuildButton() must not call menuPicker().
    // That call belongs in open(), which comes later.
    rebuildButton();
}

EditorPopupDropdownBase::~EditorPopupDropdownBase() = default;

// rebuildButton() uses this to decide whether the button gets a press handler, so a change to
// enabled or items takes full effect only after a rebuild.
bool EditorPopupDropdownBase::isOpenable() const noexcept { return enabled && ! items.empty(); }

void EditorPopupDropdownBase::reconfigure(EditorFieldDecoration d, std::vector<Item> i, std::optional<std::size_t> c, bool v,
                                          std::function<std::unique_ptr<juce::Component>()> h,
                                          std::function<std::vector<std::unique_ptr<juce::Component>>()> sib, bool e)
{
    decoration = std::move(d);
    items = std::move(i);
    current = c;
    valuePresent = v;
    hint = std::move(h);
    selectedItemBuilder = std::move(sib);
    enabled = e;
    rebuildButton();
}

void EditorPopupDropdownBase::showIndex(std::optional<std::size_t> index, bool hasValue)
{
    current = index;
    valuePresent = hasValue;
    rebuildButton();
}

void EditorPopupDropdownBase::rebuildButton()
{
    std::unique_ptr<juce::Component> shown;
    // The display is picked in steps: the builder's entry for the current index, then the item's
    // own view, and the hint only when no valid index is shown. A builder list that is too short
    // or has a null at that index falls back to the item's view.
    if (current.has_value() && *current < items.size())
    {
        if (selectedItemBuilder != nullptr)
            if (auto list = selectedItemBuilder(); list.size() > *current)
                shown = std::move(list[*current]);
        if (shown == nullptr && items[*current].child != nullptr)
            shown = items[*current].child();
    }
    else if (hint != nullptr)
        shown = hint();
    // A value that matches no item still counts as present, so the frame is not empty and the
    // label stays at the top even though the display may be blank.
    emptyFrame = ! valuePresent && hint == nullptr;
    if (shown == nullptr)
        shown = std::make_unique<juce::Component>();
    // Both display and button are borrowed pointers to views that are about to change owner. They
    // hold until the next rebuild, so callers should fetch them again after one.
    display = shown.get();

    EditorPopupButton::Options o;
    o.transparent = true;
    if (isOpenable())
        o.onPressed = [this] { open(); };
    auto b = std::make_unique<EditorPopupButton>(std::make_unique<DropdownButtonContent>(std::move(shown)), o);
    b->setLook([&] {
        auto l = b->getLook();
        l.centreContent = false; // the display takes the free width
        return l;
    }());
    button = b.get();
    if (host != nullptr)
        removeChildComponent(host.get());
    host = std::make_unique<TrameloGlassMenuHost>([&b](juce::Component&, GlassMenuController&, bool) { return std::move(b); });
    addAndMakeVisible(*host);
    // The field's own size has not changed, so JUCE would not lay out the new host unasked. The
    // label inset may differ too, as it depends on emptyFrame.
    resized();
    repaint();
}

void EditorPopupDropdownBase::open()
{
    if (! isOpenable() || button == nullptr)
        return;
    auto* overlay = ui::Navigator::of(*button);
    // A button without a size gives no anchor to open from, so nothing happens before the first
    // layout.
    if (overlay == nullptr || button->getWidth() <= 0 || button->getHeight() <= 0 || overlay->getWidth() <= 0)
        return;
    const auto r = overlay->getLocalArea(button, button->getLocalBounds()).toFloat();
    const auto W = static_cast<float>(overlay->getWidth()), H = static_cast<float>(overlay->getHeight());
    const auto width = menuWidth(r.getWidth(), W);

    std::vector<detail::EditorGlassMenuRow> rows;
    for (std::size_t i = 0; i < items.size(); ++i)
    {
        auto child = items[i].child != nullptr ? items[i].child() : std::make_unique<juce::Component>();
        // An empty current equals no index, so no row gets the check mark. The views are made anew
        // at each opening because the menu takes ownership of them.
        rows.push_back({ items[i].enabled, rowHeight, std::make_unique<DropdownMenuRowContent>(std::move(child), current == i) });
    }
    EditorMenuConstraints c;
    c.minWidth = c.maxWidth = width;
    // The picker captures the field as a raw pointer, so the test of self must come before pick is
    // called. The values it holds were copied at opening, which keeps an index right even if
    // reconfigure() has replaced the items since.
    detail::showEditorGlassMenuRows(*button, std::move(rows), editorMenuPositionBelow(r, { W, H }), c)
        .then([self = juce::Component::SafePointer<EditorPopupDropdownBase>(this), pick = menuPicker()](std::optional<int> index) {
            // A dismissal changes nothing; a field gone meanwhile takes no pick.
            if (self == nullptr || ! index.has_value() || *index < 0)
                return;
            pick(static_cast<std::size_t>(*index));
        });
}

float EditorPopupDropdownBase::getPreferredHeight(float) const
{
    // Either 56, or 56 + 18 = 74 with an error text. A caller that sets or clears the error
    // therefore needs to lay out the field again.
    return dropdownFieldHeight + (decoration.errorText.isNotEmpty() ? dropdownErrorHeight : 0.0f);
}

void EditorPopupDropdownBase::paint(juce::Graphics& g)
{
    // The half pixel inset centres the 1 px line inside the bounds, so its outer half is not
    // clipped. The frame covers the top 56 and leaves the error strip outside.
    const auto frame = getLocalBounds().toFloat().removeFromTop(dropdownFieldHeight).reduced(0.5f);
    g.setColour(offWhite.withAlpha(enabled ? 0.28f : 0.14f));
    g.drawRoundedRectangle(frame, dropdownFieldRadius, 1.0f);
    if (decoration.label.isNotEmpty())
    {
        g.setColour(offWhite.withAlpha(0.7f));
        if (emptyFrame)
        {
            // Nothing to show: the label rests where a value would be.
            g.setFont(juce::Font(14.0f));
            g.drawText(decoration.label, frame.reduced(14.0f, 0.0f), juce::Justification::centredLeft, true);
        }
        else
        {
            g.setFont(juce::Font(11.0f));
            g.drawText(decoration.label, frame.reduced(14.0f, 0.0f).removeFromTop(20.0f).withTrimmedTop(5.0f), juce::Justification::centredLeft, true);
        }
    }
    if (decoration.errorText.isNotEmpty())
    {
        g.setColour(juce::Colour(0xFFFF8A80));
        g.setFont(juce::Font(12.0f));
        g.drawText(decoration.errorText, getLocalBounds().toFloat().withTrimmedTop(dropdownFieldHeight).reduced(14.0f, 0.0f), juce::Justification::centredLeft, true);
    }
}

void EditorPopupDropdownBase::resized()
{
    if (host == nullptr)
        return;
    auto frame = getLocalBounds().removeFromTop(static_cast<int>(dropdownFieldHeight)).reduced(14, 0);
    // A raised label needs the top of the frame, so the button starts 14 lower and is 42 high.
    // With an empty frame it takes all 56, over the label that paint() draws in the middle.
    if (decoration.label.isNotEmpty() && ! emptyFrame)
        frame = frame.withTrimmedTop(14);
    host->setBounds(frame);
}

} // namespace tramelo::widgets
