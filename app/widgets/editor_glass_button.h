#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/edge_insets.h"
#include "app/ui/glass_painter.h"
#include "app/ui/button_keys.h"
#include "app/ui/long_press.h"
#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"
#include "app/ui/press_feedback.h"
#include "embedding/async/scheduler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// Text on the editor's dark glass, and the content of selected controls.
namespace EditorChromeColours
{
using ui::KitColours::offWhite;
inline const juce::Colour editorBlue { 0xFF195EA0 };

// A colour the share of the way toward another, each channel (alpha
// included) on its own. juce::Colour::interpolatedWith mixes premultiplied
// values, which pulls a translucent colour further toward an opaque one.
inline juce::Colour blend(juce::Colour from, juce::Colour to, float share) noexcept
{
    const auto channel = [share](juce::uint8 a, juce::uint8 b) {
        return static_cast<juce::uint8>(juce::jlimit(0, 255, juce::roundToInt(a + (b - a) * share)));
    };
    return juce::Colour(channel(from.getRed(), to.getRed()), channel(from.getGreen(), to.getGreen()), channel(from.getBlue(), to.getBlue()),
                        channel(from.getAlpha(), to.getAlpha()));
}
} // namespace EditorChromeColours

// A transition of the editor chrome: the duration, or none with reduced motion.
inline int editorAnimationMs(int ms) noexcept { return ui::MediaSettings::animationsDisabled() ? 0 : ms; }

// The content colour of an editor control (its texts and icons): every
// ui::KitText and ui::KitIconView in the content takes it.
void applyEditorContentColour(juce::Component& content, juce::Colour colour);

// The width the content asks for: a text its one-line width, an icon its
// size, anything else its current width.
float editorContentWidth(const juce::Component& content);

// The editor chrome's glass button, which every popup, panel and effect
// control is drawn with: the content over a glass body of the editor glass
// in a tint, or, in the transparent style, no body at all, only the content
// clipped to the button's rounded shape. An optional plain fill under the
// content blends to a new colour over a duration. Without a press action it
// is disabled: drawn at half opacity, no taps, no focus. A press shrinks it
// and a drag stretches it (none with reduced motion).
class EditorGlassButton : public juce::Component, public juce::SettableTooltipClient, public ui::PreferredHeight
{
public:
    struct Look
    {
        std::optional<juce::Colour> glassTint; // none: the transparent style
        std::optional<juce::Colour> fill;      // a plain fill under the content
        int fillChangeMs = 0;
        float radius = 16.0f;
        juce::Colour contentColour = EditorChromeColours::offWhite;
        ui::EdgeInsets padding;
        float minContentHeight = 0.0f;
        bool centreContent = true;
        bool selected = false; // told to accessibility
    };

    EditorGlassButton(std::unique_ptr<juce::Component> content, Look look, std::function<void()> onPressed);
    ~EditorGlassButton() override;

    void setLook(const Look& look);
    const Look& getLook() const noexcept { return look; }
    void setOnPressed(std::function<void()> fn);
    bool isTappable() const noexcept { return onPressed != nullptr; }
    // A press held this long without moving is a long press, not a tap.
    static constexpr std::chrono::milliseconds longPressTime = ui::LongPress::holdTime;
    // Both are honoured only while the button is tappable.
    void setOnLongPress(std::function<void()> fn) { onLongPress = std::move(fn); }
    void setOnSecondaryTap(std::function<void()> fn) { onSecondaryTap = std::move(fn); }
    // Takes the keyboard focus once it is first shown.
    void setAutofocus(bool takeFocus);
    // The fill shown now (mid-blend during a change).
    juce::Colour currentFill() const;
    // A descendant that draws the fill under itself, in a picture it keeps:
    // while the fill covers every pixel of it, the fill leaves its area out
    // and drawFill hears the colour to draw there; transparent while the
    // button draws the fill there itself. A descendant without drawFill
    // throws std::invalid_argument.
    void setFillDrawnBy(juce::Component* descendant, std::function<void(juce::Colour)> drawFill);

    juce::Component& getContent() noexcept { return *content; }
    const ui::PressFeedback& getPressFeedback() const noexcept { return press; }

    // The content's width plus the padding.
    float getPreferredWidth() const;
    float getPreferredHeight(float width) const override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    void parentHierarchyChanged() override;
    void visibilityChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void activate();
    void focusWhenShown();
    bool isSecondaryAction(const juce::MouseEvent& e) const noexcept;

    std::unique_ptr<juce::Component> content;
    Look look;
    std::function<void()> onPressed, onLongPress, onSecondaryTap;
    ui::LongPress longPress;
    ui::ButtonKeys keys { *this, ui::ShiftPresses::no };
    ui::PressFeedback press { *this };
    ui::AnimationController fillBlend;
    juce::Colour fillFrom, fillTo;
    bool autofocus = false, autofocusDone = false;
    juce::Component::SafePointer<juce::Component> fillDrawer;
    std::function<void(juce::Colour)> drawFillUnder;
    juce::Colour fillDrawnUnder;
};

} // namespace tramelo::widgets
