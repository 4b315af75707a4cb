#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo::ui
{

// Names one control across rebuilds: the view that builds the control
// attaches it, and whoever holds a copy of the key finds it while it lives.
// Copies share the one record.
class GlobalKey
{
public:
    GlobalKey() = default;

    void attach(juce::Component& c) const { *record = &c; }
    // The control, or null when none is attached or it has gone.
    juce::Component* current() const noexcept { return record->getComponent(); }

    bool operator==(const GlobalKey& other) const noexcept { return record == other.record; }

private:
    std::shared_ptr<juce::Component::SafePointer<juce::Component>> record = std::make_shared<juce::Component::SafePointer<juce::Component>>();
};

} // namespace tramelo::ui
