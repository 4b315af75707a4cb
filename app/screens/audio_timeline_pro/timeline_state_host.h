#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo
{

// What the timeline's state needs of the view that shows it.
class TimelineStateHost
{
public:
    virtual ~TimelineStateHost() = default;

    // The state changed: lay the timeline out again and repaint what shows it.
    virtual void rebuildTimeline() = 0;
    // The playhead moved: only the playback-driven layers follow, and the
    // canvas too when follow moved the view.
    virtual void playbackLayersChanged(bool viewMoved) = 0;
    // The timeline's laid-out width when it has one, else the window's.
    virtual double timelineWidgetWidth() const = 0;
    // Whether what lies under that screen point keeps expanded rows open.
    virtual bool pointerOnKeepOpenRowChrome(juce::Point<float> global) const = 0;
    // The component the timeline's menus open around, in its navigator's
    // overlay; none while the timeline is not on screen, and then no menu opens.
    virtual juce::Component* menuContext() const { return nullptr; }
    // The rows area (header column and canvas) on screen; none while it is
    // not laid out on screen, and then a clip drag does not scroll the view.
    virtual std::optional<juce::Rectangle<double>> rowsAreaScreenBounds() const { return std::nullopt; }
    // The component that takes the timeline's keyboard focus; none while the
    // timeline is not on screen.
    virtual juce::Component* focusNode() const { return nullptr; }

    // Gives the focus node the keyboard focus when it can take it.
    void requestTimelineFocus() const
    {
        if (auto* node = focusNode(); node != nullptr && node->isShowing() && node->getWantsKeyboardFocus() && ! node->hasKeyboardFocus(false))
            node->grabKeyboardFocus();
    }
};

} // namespace tramelo
