/*
 * Builds and paints the compact glass controls of the editor's panels. The panel and effect
 * buttons turn their options into a Look for EditorGlassButton, once in the constructor and again
 * in update(), so a caller changes them by passing a whole new set of options. The master meter
 * tile wraps one such button and listens to its mouse events, so a press ends either as a tap or
 * as a drag toggle. Toggle callbacks may rebuild the panel, which is why they are copied before
 * they are called. The menu reveal and the count badge each keep an animation value from which
 * their look is worked out.
 */
#include "app/widgets/editor_panel_ui.h"

#include "app/ui/glass_painter.h"
#include "app/ui/media_settings.h"
#include "app/ui/toggle_accessibility.h"
#include "app/widgets/feedback_dialog_route.h"

namespace tramelo::widgets
{
namespace
{
using EditorChromeColours::editorBlue;
using EditorChromeColours::offWhite;

// The top byte is the alpha: 0xCC is 204 of 255, or 80 %. Panel actions, effect controls and the
// count badge share this fill, so a change here shows in all three.
const juce::Colour selectedFill(0xCCF4F4F4);
// 0x99 is 153 of 255, or 60 % alpha.
const juce::Colour primaryFill(0x990095FF);
// Opaque on purpose: sectionDecoration() gives it its alpha.
const juce::Colour sectionBase(0xFF092135);

// The size a control asks for: the layout's minimum, or the content's when larger.
juce::Point<float> panelControlSize(std::optional<float> width, std::optional<float> height, float contentWidth, float contentHeight)
{
    const auto c = ControlSurfaceLayout { width, height, 0.0f }.resolve({});
    return { juce::jmax(c.minWidth, contentWidth), juce::jmax(c.minHeight, contentHeight) };
}
} // namespace

// ---------------------------------------------------------------- style

int EditorPanelStyle::duration() noexcept { return ui::MediaSettings::animationsDisabled() ? 0 : standardMs; }

void EditorBoxDecoration::paint(juce::Graphics& g, juce::Rectangle<float> box) const
{
    g.setColour(fill);
    g.fillRoundedRectangle(box, radius);
    if (border.has_value())
    {
        g.setColour(*border);
        // The stroke is centred on its path, so moving the path in by half a pixel keeps the whole
        // 1 px line inside the box. The corner loses the same half to stay parallel to the fill's
        // edge (10 becomes 9.5), and the jmax keeps a square box's radius from going below zero.
        g.drawRoundedRectangle(box.reduced(0.5f), juce::jmax(0.0f, radius - 0.5f), 1.0f);
    }
}

EditorBoxDecoration EditorPanelStyle::sectionDecoration(std::optional<juce::Colour> accent, float radius)
{
    if (! accent.has_value())
        return { sectionBase.withAlpha(0.32f), radius };
    // withAlpha replaces the alpha after the blend, so a translucent accent still gives a section
    // at 40 %.
    return { EditorChromeColours::blend(sectionBase, *accent, 0.12f).withAlpha(0.40f), radius };
}

EditorBoxDecoration EditorPanelStyle::insetDecoration(float radius) { return { juce::Colours::black.withAlpha(0.16f), radius }; }

// ---------------------------------------------------------------- panel action

juce::Colour EditorPanelAction::fillColour(bool selected, bool primary) noexcept
{
    // Selected wins over primary: a button that is both gets the light fill, matching the blue
    // content lookFor() picks for it.
    return selected ? selectedFill : (primary ? primaryFill : offWhite.withAlpha(0.12f));
}

ui::KitText::Style EditorPanelAction::textStyle()
{
    ui::KitText::Style s;
    s.size = 12.0f;
    s.semibold = true;
    s.justification = juce::Justification::centred;
    s.colour = offWhite;
    return s;
}

EditorGlassButton::Look EditorPanelAction::lookFor(const Options& o)
{
    Look l;
    l.fill = fillColour(o.selected, o.primary);
    l.fillChangeMs = EditorPanelStyle::duration();
    l.radius = o.radius;
    l.contentColour = o.selected ? editorBlue : offWhite;
    l.selected = o.selected;
    return l;
}

// The base class is initialised before the options member, so lookFor(o) and o.onTap are read
// while o is still whole; the move comes last.
EditorPanelAction::EditorPanelAction(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(std::move(child), lookFor(o), o.onTap), options(std::move(o))
{
    applyLabel();
}

// The caption is what the button draws and options.label is what it is called, so the two may
// differ.
EditorPanelAction::EditorPanelAction(const juce::String& caption, Options o)
    : EditorPanelAction(std::make_unique<ui::KitText>(caption, textStyle()), std::move(o))
{
}

// The options are stored first because the calls after it read the stored copy, not the emptied
// parameter.
void EditorPanelAction::update(Options o)
{
    options = std::move(o);
    setLook(lookFor(options));
    setOnPressed(options.onTap);
    applyLabel();
}

// Runs after each update too, so turning showTooltip off clears a hover text that was set before.
void EditorPanelAction::applyLabel()
{
    setTitle(options.label);
    // Icon-only callers want the hover text; the others give it to accessibility only.
    setTooltip(options.showTooltip ? options.label : juce::String());
    setDescription(options.label);
}

float EditorPanelAction::getPreferredWidth() const
{
    // Only the width is asked for, so the content's height goes in as 0 and just x is read;
    // getPreferredHeight() does the reverse.
    return panelControlSize(options.width, options.height, EditorGlassButton::getPreferredWidth(), 0.0f).x;
}

float EditorPanelAction::getPreferredHeight(float width) const
{
    return panelControlSize(options.width, options.height, 0.0f, EditorGlassButton::getPreferredHeight(width)).y;
}

// ---------------------------------------------------------------- pair

EditorPanelActionPair::EditorPanelActionPair(std::unique_ptr<juce::Component> a, std::unique_ptr<juce::Component> b) : first(std::move(a)), second(std::move(b))
{
    addAndMakeVisible(*first);
    addAndMakeVisible(*second);
}

// The row needs 240 px times the text scale: at a scale of 1.5 the pair stacks below 360 px.
// getPreferredHeight() and resized() must both decide with this test, or the height asked for
// would belong to the other arrangement.
bool EditorPanelActionPair::sharesRow(float width, float textScale) noexcept
{
    // A width that is not a number shares, as an unmeasured row does.
    return std::isnan(width) || width >= shareWidth * textScale;
}

float EditorPanelActionPair::getPreferredHeight(float width) const
{
    if (sharesRow(width, ui::MediaSettings::current().textScaleFactor))
    {
        // The gap comes off before halving: a width of 248 gives two columns of 120. The row is
        // then as tall as its taller view.
        const auto half = (width - gap) * 0.5f;
        return juce::jmax(ui::preferredHeightOf(*first, half), ui::preferredHeightOf(*second, half));
    }
    return ui::preferredHeightOf(*first, width) + gap + ui::preferredHeightOf(*second, width);
}

void EditorPanelActionPair::resized()
{
    const auto b = getLocalBounds().toFloat();
    if (sharesRow(b.getWidth(), ui::MediaSettings::current().textScaleFactor))
    {
        const auto half = (b.getWidth() - gap) * 0.5f;
        // At 248 px wide the first view covers 0 to 120 and the second 128 to 248. Both take the
        // full height here, while stacked views get only the height they prefer.
        first->setBounds(b.withWidth(half).toNearestInt());
        second->setBounds(b.withTrimmedLeft(half + gap).toNearestInt());
        return;
    }
    const auto h1 = ui::preferredHeightOf(*first, b.getWidth());
    const auto h2 = ui::preferredHeightOf(*second, b.getWidth());
    first->setBounds(b.withHeight(h1).toNearestInt());
    // The second view starts below the first one's preferred height and the gap: with a first
    // height of 38 it starts at 46.
    second->setBounds(b.withY(b.getY() + h1 + gap).withHeight(h2).toNearestInt());
}

// ---------------------------------------------------------------- master meter

// The tile's inside: header row over the meter.
class EditorPanelMasterMeter::Body : public juce::Component
{
public:
    explicit Body(std::unique_ptr<juce::Component> m) : meter(std::move(m))
    {
        // Neither the body nor its children take the mouse, so a press anywhere on the meter
        // reaches the tile around it.
        setInterceptsMouseClicks(false, false);
        addAndMakeVisible(icon);
        addAndMakeVisible(chevron);
        addAndMakeVisible(*meter);
    }

    // Repaints only what changed: the meter's readout changes many times a second.
    void set(const Options& o)
    {
        // std::exchange stores the new state and returns the old one, so each test both compares
        // and updates. chevronSet lets the first call through, since a collapsed tile equals the
        // default and would otherwise look unchanged.
        if (std::exchange(expanded, o.expanded) != o.expanded || ! chevronSet)
            chevron.setIcon(o.expanded ? ui::KitIcon::chevronDown : ui::KitIcon::chevronUp, offWhite);
        chevronSet = true;
        if (std::exchange(title, o.title) != o.title)
            repaint(titleArea.getSmallestIntegerContainer());
        const bool newColour = std::exchange(valueColour, o.valueColour) != o.valueColour;
        // Copies of both boxes, taken before resized() overwrites them: the area the old text
        // covered has to be repainted as well.
        const auto before = valueArea;
        const auto titleBefore = titleArea;
        // The value's box is as wide as its text: a new text is laid out again, not cut short.
        if (std::exchange(value, o.valueText) != o.valueText)
            resized();
        else if (! newColour)
            return;
        // A box of another width moves the title's end too.
        const auto changed = before == valueArea ? valueArea : before.getUnion(valueArea).getUnion(titleBefore).getUnion(titleArea);
        // Rounds outward to whole pixels, so text at a fractional edge is repainted in full.
        repaint(changed.getSmallestIntegerContainer());
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(offWhite);
        // Must stay the font that resized() measures the value with, or the value's box no longer
        // fits its text.
        g.setFont(juce::Font(12.0f, juce::Font::bold));
        g.drawText(title, titleArea, juce::Justification::centredLeft, true);
        g.setColour(valueColour);
        g.drawText(value, valueArea, juce::Justification::centredRight, true);
    }

    void resized() override
    {
        // In a body of 300 by 94 the inset leaves 276 by 74. Icon, chevron and their gaps leave
        // 228 for the texts; a value 40.2 px wide gets 42, and the title gets 228 - 42 - 6 = 180.
        // Under the 20 px header and the 8 px gap the meter is 46 px high.
        auto b = getLocalBounds().toFloat().reduced(12.0f, 10.0f);
        auto header = b.removeFromTop(20.0f);
        icon.setBounds(header.removeFromLeft(16.0f).toNearestInt());
        header.removeFromLeft(6.0f);
        chevron.setBounds(header.removeFromRight(20.0f).toNearestInt());
        header.removeFromRight(6.0f);
        // The value takes at most half of the room, so a long one cannot push the title out.
        // Rounding up and adding a pixel keeps drawText from shortening a value that just fits.
        const auto valueWidth = juce::jmin(header.getWidth() * 0.5f, std::ceil(juce::Font(12.0f, juce::Font::bold).getStringWidthFloat(value)) + 1.0f);
        valueArea = header.removeFromRight(valueWidth);
        header.removeFromRight(6.0f);
        titleArea = header;
        b.removeFromTop(8.0f);
        meter->setBounds(b.toNearestInt());
    }

    ui::KitIconView icon { ui::KitIcon::surroundSound, 16.0f, offWhite };
    ui::KitIconView chevron { ui::KitIcon::chevronUp, 20.0f, offWhite };
    std::unique_ptr<juce::Component> meter;
    juce::String title, value;
    juce::Colour valueColour;
    bool expanded = false, chevronSet = false;
    juce::Rectangle<float> titleArea, valueArea;
};

EditorPanelMasterMeter::EditorPanelMasterMeter(std::unique_ptr<juce::Component> meter, Options o) : options(std::move(o))
{
    auto b = std::make_unique<Body>(std::move(meter));
    // A plain pointer to the body, which the tile owns from here on; it is valid as long as the
    // tile is.
    body = b.get();
    EditorPanelAction::Options a;
    a.height = tileHeight;
    a.radius = 16.0f;
    a.label = options.label;
    // The handler looks up options.onToggle when tapped, so update() need not set it again. A
    // release that ends a toggling drag is ignored, as it would toggle the tile straight back.
    a.onTap = [this] {
        if (auto fn = options.onToggle; fn != nullptr && ! toggledByDrag)
            fn();
    };
    tile = std::make_unique<EditorPanelAction>(std::move(b), a);
    // EditorPanelAction::lookFor() does not set centreContent, so it is changed afterwards.
    // Calling the tile's own update() would build the look afresh and lose this, which is why
    // update() below sets the tile's texts one by one.
    tile->setLook([&] {
        auto l = tile->getLook();
        l.centreContent = false;
        return l;
    }());
    // The tile covers this component and receives the presses; listening to it is how mouseDown,
    // mouseDrag and mouseUp below get them.
    tile->addMouseListener(this, true);
    addAndMakeVisible(*tile);
    // Hands the first options to the body and the labels to the tile. The value text is compared
    // with itself here, so no accessibility event is sent.
    update(options);
}

EditorPanelMasterMeter::~EditorPanelMasterMeter() { tile->removeMouseListener(this); }

void EditorPanelMasterMeter::update(Options o)
{
    // Compared before the move, which replaces the old text.
    const bool newValue = o.valueText != options.valueText;
    options = std::move(o);
    body->set(options);
    // The toggle's label is also its hover text ("Collapse/Expand Master Rack"),
    // and the name readers give the toggle.
    setTitle(options.label);
    tile->setTitle(options.label);
    tile->setTooltip(options.label);
    tile->setDescription(options.label);
    if (auto* h = getAccessibilityHandler(); h != nullptr && newValue)
        h->notifyAccessibilityEvent(juce::AccessibilityEvent::valueChanged);
}

bool EditorPanelMasterMeter::dragBy(float dy)
{
    // Up opens a collapsed tile, down closes an expanded one; the caller's
    // rebuild with the new state ends further toggles in that direction.
    const bool qualifies = options.expanded ? dy > 3.0f : dy < -2.0f;
    // dy is the step since the last drag event, not the whole distance. A collapsed tile toggles
    // at -2.5 but not at -2, an expanded one at 3.5 but not at 3; steps of -1 do not add up.
    if (! qualifies || options.onToggle == nullptr)
        return false;
    // A copy: the caller's rebuild replaces the options.
    auto fn = options.onToggle;
    // The callback may delete this tile, so no member may be touched after it.
    fn();
    return true;
}

void EditorPanelMasterMeter::resized() { tile->setBounds(getLocalBounds()); }

void EditorPanelMasterMeter::mouseDown(const juce::MouseEvent& e)
{
    // The event arrives in the tile's coordinates or this component's own; converting it here and
    // in mouseDrag() keeps both positions comparable.
    lastDragY = e.getEventRelativeTo(this).position.y;
    toggledByDrag = false;
}

void EditorPanelMasterMeter::mouseDrag(const juce::MouseEvent& e)
{
    const auto y = e.getEventRelativeTo(this).position.y;
    // Each event's position becomes the start of the next step: going from 50 to 47 gives -3,
    // which opens a collapsed tile.
    const auto dy = y - std::exchange(lastDragY, y);
    // The toggle may rebuild the panel and this tile with it.
    const juce::Component::SafePointer<EditorPanelMasterMeter> self(this);
    // dragBy() has to run first: self turns null only if the toggle deleted this tile, and then
    // the flag must not be written.
    if (dragBy(dy) && self != nullptr)
        toggledByDrag = true;
}

// After the tile's own release, which may have been a tap: a key press is never a drag's.
void EditorPanelMasterMeter::mouseUp(const juce::MouseEvent&) { toggledByDrag = false; }

std::unique_ptr<juce::AccessibilityHandler> EditorPanelMasterMeter::createAccessibilityHandler()
{
    // Both functions read the options when called, so an update() needs no new handler.
    return ui::toggleAccessibilityHandler(
        *this, [this] { return options.expanded; },
        [this] {
            // A copy: the caller's rebuild replaces the options.
            if (auto fn = options.onToggle)
                fn();
        });
}

// ---------------------------------------------------------------- right panel surface

EditorRightPanelSurface::EditorRightPanelSurface(std::unique_ptr<juce::Component> c) : child(std::move(c))
{
    addAndMakeVisible(*child);
}

void EditorRightPanelSurface::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    juce::Path shape;
    // Rounded on the left only: the glass runs on past the right edge.
    shape.addRoundedRectangle(b.getX(), b.getY(), b.getWidth(), b.getHeight(), radius, radius, true, false, true, false);
    // Drawn before the clip is set, because the shadow lies outside the shape.
    shadow.paint(g, shape, getLocalBounds());
    juce::Graphics::ScopedSaveState saved(g);
    g.reduceClipRegion(shape);
    // The glass is 34 px wider than the panel, so its own rounded right corners fall outside the
    // clip: a 300 px panel paints 334 px and is cut at 300.
    const auto glass = b.withWidth(b.getWidth() + radius);
    ui::GlassPainter::paint(g, glass, ui::GlassStyle::editor(juce::Colours::transparentBlack, radius));
    // For a height of 800 the gradient runs from y 390 to y 1088. Everything above 390 has the
    // plain blue, and the bottom edge is only about 59 % of the way to white.
    const auto centreY = glass.getCentreY(), half = glass.getHeight() * 0.5f;
    juce::ColourGradient gradient(juce::Colour(0x66195EA0), glass.getCentreX(), centreY - 0.025f * half, juce::Colour(0x66F4F4F4), glass.getCentreX(),
                                  centreY + 1.72f * half, false);
    g.setGradientFill(gradient);
    g.fillRect(glass);
}

void EditorRightPanelSurface::resized() { child->setBounds(getLocalBounds()); }

// ---------------------------------------------------------------- effect control

juce::Colour EditorEffectControl::fillColour(bool selected, bool filled) noexcept
{
    // Selected wins over filled; a control that is neither shows no fill of its own.
    return selected ? selectedFill : (filled ? offWhite.withAlpha(0.12f) : juce::Colours::transparentBlack);
}

EditorGlassButton::Look EditorEffectControl::lookFor(const Options& o)
{
    Look l;
    l.fill = fillColour(o.selected, o.filled);
    l.fillChangeMs = EditorPanelStyle::duration();
    l.radius = o.radius;
    l.padding = o.padding;
    // Content is centred only when the caller gave a height.
    l.centreContent = o.height.has_value();
    l.contentColour = o.selected ? editorBlue : offWhite;
    l.selected = o.selected;
    return l;
}

EditorEffectControl::EditorEffectControl(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(std::move(child), lookFor(o), o.onTap), options(std::move(o))
{
    setTitle(options.label);
}

void EditorEffectControl::update(Options o)
{
    options = std::move(o);
    setLook(lookFor(options));
    setOnPressed(options.onTap);
    setTitle(options.label);
}

float EditorEffectControl::getPreferredHeight(float width) const
{
    return panelControlSize(options.width, options.height, 0.0f, EditorGlassButton::getPreferredHeight(width)).y;
}

// ---------------------------------------------------------------- effect menu reveal

EditorEffectMenuReveal::EditorEffectMenuReveal(std::unique_ptr<juce::Component> c, float w, float r) : child(std::move(c)), width(w), cornerRadius(r)
{
    // Added without being shown; apply() decides when the child is visible.
    addChildComponent(*child);
    animation.onValue = [this](float) { apply(); };
    apply();
}

void EditorEffectMenuReveal::setOpen(bool shouldOpen)
{
    // A repeated call with the same state must not restart the animation.
    if (open == shouldOpen)
        return;
    open = shouldOpen;
    // One reopened while it still fades out keeps what it took: it shows in the window now.
    if (open && animation.value() <= 0.0f)
        frost.retake();
    animation.animateTo(open ? 1.0f : 0.0f, EditorPanelStyle::duration());
    // Input and accessibility follow the open flag, so they are switched here and not left to the
    // animation's next value.
    apply();
}

void EditorEffectMenuReveal::resized()
{
    // The card keeps its own width at the right edge: in 400 px, a card of 220 covers 180 to 400.
    child->setBounds(getLocalBounds().removeFromRight(juce::roundToInt(width)));
    // The transform is worked out from the child's bounds, so it must be renewed after they
    // change.
    apply();
}

void EditorEffectMenuReveal::paint(juce::Graphics& g)
{
    // A component paints before its children, which puts the frost beneath the card. It is given
    // the card's transform and the same fade value, so the two move and fade together.
    if (const auto v = animation.value(); v > 0.0f)
        frost.paint(g, *this, child->getBounds(), cornerRadius, child->getTransform(), v);
}

void EditorEffectMenuReveal::apply()
{
    const auto v = animation.value();
    // Closed means closed at once for input, even while it still fades out.
    setInterceptsMouseClicks(open, open);
    child->setEnabled(open);
    setAccessible(open);
    child->setVisible(v > 0.0f);
    // Kept as one image only while it moves, so its contents need not be drawn again for each
    // step; fully open, it paints directly again.
    child->setBufferedToImage(v > 0.0f && v < 1.0f);
    child->setAlpha(v);
    // Fully open uses the identity, so the card rests exactly on its bounds.
    child->setTransform(v >= 1.0f ? juce::AffineTransform() : FeedbackDialogRoute::materialise.transformAt(v, child->getBounds().toFloat(), { 1.0f, 0.0f }));
    // The frost is painted by this component, not the child, so the child's own repaints would not
    // be enough.
    repaint();
}

// ---------------------------------------------------------------- parameter action

ui::KitText::Style EditorParameterAction::textStyle()
{
    ui::KitText::Style s;
    s.size = 12.0f;
    s.lineHeight = 1.0f;
    s.justification = juce::Justification::centred;
    s.colour = offWhite;
    return s;
}

// The lambda reads o by reference while the base is being built, before the options member takes
// it over by move.
EditorParameterAction::EditorParameterAction(std::unique_ptr<juce::Component> child, Options o)
    : EditorGlassButton(std::move(child), [&o] {
          Look l;
          l.fill = o.filled ? offWhite.withAlpha(0.12f) : juce::Colours::transparentBlack;
          l.radius = o.radius;
          return l;
      }(), o.onTap),
      options(std::move(o))
{
    setTitle(options.tooltip);
    setTooltip(options.tooltip);
}

// ---------------------------------------------------------------- count badge

juce::Colour EditorGroupingCountBadge::fillFor(bool highlighted) noexcept { return highlighted ? selectedFill : offWhite.withAlpha(0.12f); }

juce::Colour EditorGroupingCountBadge::labelFor(bool highlighted) noexcept { return highlighted ? editorBlue : offWhite.withAlpha(0.70f); }

// Starting with from equal to the current state and the blend at 1 shows the final colours at
// once, without a first fade.
EditorGroupingCountBadge::EditorGroupingCountBadge(Options o) : options(std::move(o)), from(options.highlighted)
{
    setInterceptsMouseClicks(false, false);
    blend.onValue = [this](float) { repaint(); };
    blend.setValue(1.0f);
    setTitle(options.label);
}

void EditorGroupingCountBadge::update(Options o)
{
    // Checked against the old options before they are replaced. An update that changes only the
    // label leaves a running blend alone.
    if (o.highlighted != options.highlighted)
    {
        from = options.highlighted;
        blend.setValue(0.0f);
        blend.animateTo(1.0f, blendMs, ui::Curves::linear);
    }
    options = std::move(o);
    setTitle(options.label);
    repaint();
}

float EditorGroupingCountBadge::getPreferredWidth() const
{
    const auto text = juce::Font(options.fontSize, juce::Font::bold).getStringWidthFloat(options.label);
    // A label 7.3 px wide needs 8 + 18 = 26 and gets the minimum of 30; one 20.4 px wide gets 21 +
    // 18 = 39.
    return juce::jmax(options.minWidth, std::ceil(text) + 2.0f * options.horizontalPadding);
}

// At a blend of 0 this is the fill of the former state, at 1 that of the current one; the label
// colour follows the same value, so both change in step.
juce::Colour EditorGroupingCountBadge::currentFill() const { return fillFor(from).interpolatedWith(fillFor(options.highlighted), blend.value()); }

juce::Colour EditorGroupingCountBadge::currentLabelColour() const
{
    return labelFor(from).interpolatedWith(labelFor(options.highlighted), blend.value());
}

void EditorGroupingCountBadge::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour(currentFill());
    // Half the shorter side gives round ends: a badge of 39 by 24 gets a radius of 12.
    g.fillRoundedRectangle(b, juce::jmin(999.0f, b.getHeight() * 0.5f, b.getWidth() * 0.5f));
    g.setColour(currentLabelColour());
    g.setFont(juce::Font(options.fontSize, juce::Font::bold));
    g.drawText(options.label, b.reduced(options.horizontalPadding, 0.0f), juce::Justification::centred, false);
}

} // namespace tramelo::widgets
