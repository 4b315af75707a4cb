#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// Collects what a component and its children ask to repaint, in the
// component's own coordinates, as a window would: set on a visible component
// with no window (the component owns it from there).
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    explicit RepaintRecorder(juce::Component& owner) : owner(owner) {}

    static RepaintRecorder& attach(juce::Component& component)
    {
        auto* recorder = new RepaintRecorder(component);
        component.setCachedComponentImage(recorder);
        // Setting it repaints the whole component.
        recorder->take();
        return *recorder;
    }

    // The area asked for since the last take, emptied.
    juce::RectangleList<int> take() { return std::exchange(area, {}); }

    // Redraws the area into an image of the component, as a window would:
    // cleared first unless the component is opaque.
    static void paintArea(juce::Component& component, juce::Image& image, const juce::RectangleList<int>& area)
    {
        if (area.isEmpty())
            return;
        if (! component.isOpaque())
            for (const auto& r : area)
                image.clear(r);
        juce::Graphics g(image);
        g.reduceClipRegion(area);
        component.paintEntireComponent(g, false);
    }

    void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, false); }
    bool invalidateAll() override
    {
        area.add(owner.getLocalBounds());
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& r) override
    {
        area.add(r.getIntersection(owner.getLocalBounds()));
        return true;
    }
    void releaseResources() override {}

private:
    juce::Component& owner;
    juce::RectangleList<int> area;
};

} // namespace tramelo::testing
