#include "app/widgets/editor_glass_button.h"

#include "app/ui/glass_painter.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/tap.h"
#include "embedding/async/frame_scheduler.h"

namespace tramelo::widgets
{

void applyEditorContentColour(juce::Component& c, juce::Colour colour)
{
    if (auto* text = dynamic_cast<ui::KitText*>(&c))
    {
        auto style = text->getStyle();
        if (style.colour != colour)
        {
            style.colour = colour;
            text->setStyle(style);
        }
    }
    else if (auto* icon = dynamic_cast<ui::KitIconView*>(&c))
        icon->setColour(colour);
    for (auto* child : c.getChildren())
        applyEditorContentColour(*child, colour);
}

float editorContentWidth(const juce::Component& c)
{
    if (auto* text = dynamic_cast<const ui::KitText*>(&c))
    {
        const auto& s = text->getStyle();
        return std::ceil(juce::Font(s.size, s.semibold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat(text->getText()));
    }
    // Other content's bounds are only what the last layout gave it.
    if (auto* natural = dynamic_cast<const ui::PreferredWidth*>(&c))
        return natural->getPreferredWidth();
    return static_cast<float>(c.getWidth());
}

EditorGlassButton::EditorGlassButton(std::unique_ptr<juce::Component> c, Look l, std::function<void()> fn) : content(std::move(c))
{
    jassert(content != nullptr);
    content->setInterceptsMouseClicks(false, false);
    addAndMakeVisible(*content);
    setTitle(content->getTitle());
    setAccessible(true);
    // A click leaves the keys where they were: the timeline keeps its
    // shortcuts after a tap on the chrome, and a button a menu or a rebuild
    // takes away hands them to nothing. Tab still reaches it.
    setMouseClickGrabsKeyboardFocus(false);
    fillBlend.onValue = [this](float) { repaint(); };
    fillFrom = fillTo = l.fill.value_or(juce::Colours::transparentBlack);
    setLook(l);
    setOnPressed(std::move(fn));
}

EditorGlassButton::~EditorGlassButton() = default;

void EditorGlassButton::setLook(const Look& l)
{
    const auto newFill = l.fill.value_or(juce::Colours::transparentBlack);
    if (newFill != fillTo)
    {
        fillFrom = currentFill();
        fillTo = newFill;
        fillBlend.setValue(0.0f);
        fillBlend.animateTo(1.0f, l.fillChangeMs, ui::Curves::linear);
    }
    look = l;
    applyEditorContentColour(*content, look.contentColour);
    resized();
    repaint();
}

void EditorGlassButton::setOnPressed(std::function<void()> fn)
{
    onPressed = std::move(fn);
    const bool tappable = onPressed != nullptr;
    setEnabled(tappable);
    setAlpha(tappable ? 1.0f : 0.5f);
    setWantsKeyboardFocus(tappable);
    setMouseCursor(tappable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void EditorGlassButton::setAutofocus(bool takeFocus)
{
    autofocus = takeFocus;
    focusWhenShown();
}

juce::Colour EditorGlassButton::currentFill() const
{
    return fillFrom.interpolatedWith(fillTo, fillBlend.value());
}

float EditorGlassButton::getPreferredWidth() const { return editorContentWidth(*content) + look.padding.horizontal(); }

float EditorGlassButton::getPreferredHeight(float width) const
{
    const auto inner = ui::preferredHeightOf(*content, juce::jmax(0.0f, width - look.padding.horizontal()));
    return juce::jmax(look.minContentHeight, inner) + look.padding.vertical();
}

void EditorGlassButton::setFillDrawnBy(juce::Component* descendant, std::function<void(juce::Colour)> drawFill)
{
    if (descendant != nullptr && drawFill == nullptr)
        throw std::invalid_argument("EditorGlassButton: a descendant drawing the fill needs drawFill");
    if (fillDrawer != nullptr && drawFillUnder != nullptr)
        drawFillUnder(juce::Colours::transparentBlack);
    fillDrawer = descendant;
    drawFillUnder = std::move(drawFill);
    fillDrawnUnder = juce::Colours::transparentBlack;
    repaint();
}

namespace
{
// Whether a rounded rectangle's fill covers every pixel of area whole: its
// corners lie a margin inside the outline, which the renderer flattens to
// within 0.6 of a device pixel and covers in part at its edge.
bool fillCoversWhole(juce::Rectangle<float> b, float radius, juce::Rectangle<float> area, float margin)
{
    if (! b.reduced(margin).contains(area))
        return false;
    const auto centres = b.reduced(radius);
    for (const auto corner : { area.getTopLeft(), area.getTopRight(), area.getBottomLeft(), area.getBottomRight() })
        if (corner.getDistanceFrom(centres.getConstrainedPoint(corner)) > std::max(0.0f, radius - margin))
            return false;
    return true;
}
} // namespace

void EditorGlassButton::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    if (look.glassTint.has_value())
        ui::GlassPainter::paint(g, b, ui::GlassStyle::editor(*look.glassTint, look.radius));
    const auto fill = currentFill();
    const auto radius = juce::jmin(look.radius, b.getWidth() * 0.5f, b.getHeight() * 0.5f);
    // A device pixel, at least one logical pixel.
    const auto margin = 1.0f / juce::jmin(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const juce::Graphics::ScopedSaveState saved(g);
    if (fillDrawer != nullptr)
    {
        const auto area = getLocalArea(fillDrawer.getComponent(), fillDrawer->getLocalBounds());
        const bool drawnThere = ! fill.isTransparent() && fillCoversWhole(b, radius, area.toFloat(), margin);
        // Told before the descendant paints, in this same pass.
        if (const auto under = drawnThere ? fill : juce::Colours::transparentBlack; under != fillDrawnUnder)
        {
            fillDrawnUnder = under;
            drawFillUnder(under);
        }
        if (drawnThere)
            g.excludeClipRegion(area);
    }
    if (fill.isTransparent() || g.isClipEmpty())
        return;
    g.setColour(fill);
    // A repaint where the fill covers whole pixels (a meter's levels over a
    // tile) is a plain fill, without building the outline.
    if (fillCoversWhole(b, radius, g.getClipBounds().toFloat(), margin))
        g.fillRect(b);
    else
        g.fillRoundedRectangle(b, radius);
}

void EditorGlassButton::resized()
{
    const auto inner = look.padding.deflate(getLocalBounds().toFloat());
    if (! look.centreContent)
    {
        content->setBounds(inner.toNearestInt());
        return;
    }
    // Centred at its own size, within the space the button has.
    const auto w = juce::jmin(inner.getWidth(), juce::jmax(editorContentWidth(*content), 1.0f));
    const auto h = juce::jmin(inner.getHeight(), ui::preferredHeightOf(*content, w));
    content->setBounds(inner.withSizeKeepingCentre(w, h).toNearestInt());
}

bool EditorGlassButton::isSecondaryAction(const juce::MouseEvent& e) const noexcept
{
    return onSecondaryTap != nullptr && e.mods.isPopupMenu();
}

void EditorGlassButton::mouseDown(const juce::MouseEvent& e)
{
    longPress.end();
    if (! isTappable())
        return;
    if (isSecondaryAction(e))
    {
        // A secondary click with an action of its own is never a tap.
        if (auto fn = onSecondaryTap)
            fn();
        return;
    }
    if (ui::isSecondaryClick(e))
        return;
    press.setPressed(true);
    if (onLongPress != nullptr)
        longPress.begin([this] {
            if (auto fn = onLongPress)
                fn();
        });
}

void EditorGlassButton::mouseDrag(const juce::MouseEvent& e)
{
    if (! isTappable() || ui::isSecondaryClick(e))
        return;
    press.setDragOffset(e.getOffsetFromDragStart().toFloat());
    if (! ui::isTapRelease(e))
        longPress.cancel();
}

void EditorGlassButton::mouseUp(const juce::MouseEvent& e)
{
    const bool wasLongPress = longPress.end();
    press.setPressed(false);
    if (ui::isSecondaryClick(e) || wasLongPress)
        return;
    if (ui::isPrimaryTapOn(*this, e))
        activate();
}

bool EditorGlassButton::keyPressed(const juce::KeyPress& key)
{
    return keys.takePress(key, true, [this] { activate(); });
}

void EditorGlassButton::focusGained(FocusChangeType) { keys.focusGained(); }

void EditorGlassButton::activate()
{
    // A copy: the action may close the dialog this button sits in.
    if (auto fn = onPressed)
        fn();
}

void EditorGlassButton::parentHierarchyChanged() { focusWhenShown(); }

void EditorGlassButton::visibilityChanged() { focusWhenShown(); }

void EditorGlassButton::focusWhenShown()
{
    if (! autofocus || autofocusDone || ! isShowing())
        return;
    autofocusDone = true;
    // After the frame, when the button has its place; not if it went meanwhile.
    async::FrameScheduler::current().callAfterNextFrame([self = juce::Component::SafePointer<EditorGlassButton>(this)] {
        if (self != nullptr && self->isShowing() && self->getWantsKeyboardFocus())
            self->grabKeyboardFocus();
    });
}

std::unique_ptr<juce::AccessibilityHandler> EditorGlassButton::createAccessibilityHandler()
{
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler(EditorGlassButton& b)
            : AccessibilityHandler(b, juce::AccessibilityRole::button,
                                   juce::AccessibilityActions().addAction(juce::AccessibilityActionType::press, [&b] { b.activate(); })),
              button(b)
        {
        }
        juce::AccessibleState getCurrentState() const override
        {
            auto state = AccessibilityHandler::getCurrentState().withSelectable();
            if (button.look.selected)
                state = state.withSelected();
            return state;
        }
        juce::String getTitle() const override { return button.getTitle(); }
        juce::String getHelp() const override { return button.getTooltip(); }
        EditorGlassButton& button;
    };
    return std::make_unique<Handler>(*this);
}

} // namespace tramelo::widgets
