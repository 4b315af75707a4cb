#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tramelo::ui
{

// A component that owns the views it shows; its owner (or a subclass) lays
// them out.
class OwningRow : public juce::Component
{
public:
    template <typename T>
    T& add(std::unique_ptr<T> c)
    {
        auto& ref = *c;
        addAndMakeVisible(ref);
        owned.push_back(std::move(c));
        return ref;
    }

private:
    std::vector<std::unique_ptr<juce::Component>> owned;
};

} // namespace tramelo::ui
