#pragma once

// The plain layers of the editor's frame: a named slot where a region's own
// view mounts, the barrier that holds the pointer while an AI plan runs and
// the loading layer.

#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo
{

// An empty region of the frame that its own view fills later. It is never hit
// itself, so the layers below stay reachable; what mounts in it takes the
// pointer where it draws.
class EditorLayerSlot : public juce::Component
{
public:
    explicit EditorLayerSlot(const juce::String& id)
    {
        setComponentID(id);
        setInterceptsMouseClicks(false, true);
    }
    // What mounts in a slot fills it.
    void resized() override
    {
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
    }
};

// Swallows every pointer event over the editor while shown; nothing dismisses it.
class EditorExecutionBarrier : public juce::Component
{
public:
    EditorExecutionBarrier()
    {
        setComponentID("audio_editor_ai_execution_barrier");
        setInterceptsMouseClicks(true, false);
        setWantsKeyboardFocus(false);
    }
};

// Half black with a centred progress ring; the ring spins only while shown.
// A press on the component it lets through reaches that component.
class EditorLoadingLayer : public juce::Component
{
public:
    EditorLoadingLayer()
    {
        setComponentID("audio_editor_loading_layer");
        setInterceptsMouseClicks(true, false);
        // It turns only while it shows (the ring sees to that).
        ring.setActive(true);
    }

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black.withAlpha(0.5f));
        ring.paint(g, getLocalBounds().toFloat().getCentre(), 36.0f, 4.0f, juce::Colours::white);
    }
    const widgets::KitProgressRing& progressRing() const noexcept { return ring; }

    // What stays reachable under the layer, asked at each press (empty, or
    // nullptr: nothing does).
    void letThrough(std::function<juce::Component*()> component) { passThrough = std::move(component); }

    bool hitTest(int x, int y) override
    {
        auto* open = passThrough ? passThrough() : nullptr;
        if (open != nullptr && open->isVisible() && getLocalArea(open, open->getLocalBounds()).contains(x, y))
            return false;
        return juce::Component::hitTest(x, y);
    }

private:
    widgets::KitProgressRing ring { *this };
    std::function<juce::Component*()> passThrough;
};

} // namespace tramelo
