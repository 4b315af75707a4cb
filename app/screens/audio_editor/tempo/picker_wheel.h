#pragma once

// A vertical picker wheel: items of one height scroll past a centre band;
// the item in the band is the selected one. A drag moves the wheel and it
// settles on the nearest item; jumps and animated moves come from the owner.
// Mouse-wheel events are handed to the owner (onScroll) rather than moving
// the wheel, so that one event moves exactly one item. Message thread only.

#include "app/ui/animation_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo
{

class PickerWheel : public juce::Component
{
public:
    struct Options
    {
        int itemCount = 0;
        int selectedItem = 0;
        float itemHeight = 28.0f;
        std::function<juce::String(int item)> label;
        // The user moved the wheel to another item (drag); not called for moveTo.
        std::function<void(int item)> onSelected;
        // A mouse-wheel event over the wheel, with its vertical delta.
        std::function<void(float deltaY)> onScroll;
        // Ignores pointer input (a read-only project).
        bool interactive = true;
    };

    explicit PickerWheel(Options options);

    // A mouse-wheel delta as JUCE gives it (up-positive, in fractions of a
    // notch) in pixels scrolled down.
    static double scrollPixelsDown(float deltaY) noexcept { return -static_cast<double>(deltaY) * 256.0; }
    // One item per scroll event: +1 (a later item) down, -1 up; none for a
    // scroll of less than half a pixel, a sideways one included.
    static std::optional<int> scrollStep(double pixelsDown) noexcept;

    int selectedItem() const noexcept { return selected; }
    // Where the band stands, in items: between two while dragged or moving.
    float shownPosition() const noexcept { return position; }
    // Moves to the item: at once for a zero duration, else ease-out cubic.
    void moveTo(int item, std::chrono::milliseconds duration);
    // Takes pointer input or ignores it; a drag under way ends where it is.
    void setInteractive(bool interactive);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    int clampItem(int item) const noexcept;
    void setPosition(float itemPosition);

    Options options;
    int selected = 0;
    float position = 0.0f;   // in items; the centre band shows round(position)
    float dragStartPosition = 0.0f;
    bool dragging = false; // a primary-button press is down
    float animationFrom = 0.0f, animationTo = 0.0f;
    ui::AnimationController animation;
};

} // namespace tramelo
