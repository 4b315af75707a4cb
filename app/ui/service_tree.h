#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <typeindex>
#include <unordered_map>

namespace tramelo::ui
{

// A component that offers services to everything inside it: a view asks
// ServiceTree::find<T>(*this) and gets the nearest enclosing provider's T,
// so screens reach the application's services without globals.
class ServiceTree : public juce::Component
{
public:
    template <typename T>
    void provide(std::shared_ptr<T> service)
    {
        services[std::type_index(typeid(T))] = std::move(service);
    }

    // The nearest T provided around the component (itself included);
    // nullptr when none is.
    template <typename T>
    static std::shared_ptr<T> find(const juce::Component& from)
    {
        for (auto* c = &from; c != nullptr; c = c->getParentComponent())
            if (auto* tree = dynamic_cast<const ServiceTree*>(c))
                if (auto it = tree->services.find(std::type_index(typeid(T))); it != tree->services.end())
                    return std::static_pointer_cast<T>(it->second);
        return nullptr;
    }

    void resized() override
    {
        for (auto* child : getChildren())
            child->setBounds(getLocalBounds());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> services;
};

} // namespace tramelo::ui
