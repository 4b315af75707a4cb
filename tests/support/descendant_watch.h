#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace tramelo::testing
{

// Watches every view under a component as it is now; once the component is
// gone, names the views still alive (a component does not delete its
// children, so a view handed to a parent that does not own it outlives it).
class DescendantWatch
{
public:
    explicit DescendantWatch(juce::Component& root) { watch(root); }

    std::size_t size() const noexcept { return views.size(); }

    std::vector<std::string> survivors() const
    {
        std::vector<std::string> names;
        for (const auto& view : views)
            if (auto* alive = view.getComponent())
                names.push_back(typeid(*alive).name());
        return names;
    }

private:
    void watch(juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            views.emplace_back(child);
            watch(*child);
        }
    }

    std::vector<juce::Component::SafePointer<juce::Component>> views;
};

// Closes what the pointer holds and checks that every view under it went too.
template <typename Owned>
void expectClosingFreesEveryView(std::unique_ptr<Owned>& owner, std::size_t atLeast)
{
    const DescendantWatch views(*owner);
    ASSERT_GT(views.size(), atLeast) << "views to watch";
    owner.reset();
    const auto left = views.survivors();
    EXPECT_TRUE(left.empty()) << left.size() << " of " << views.size() << " views outlived their owner, the first "
                              << (left.empty() ? "" : left.front());
}

} // namespace tramelo::testing
