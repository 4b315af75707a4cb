#pragma once

#include "app/widgets/segmented_control_view.h"
#include "embedding/common/required_services.h"

#include <algorithm>

namespace tramelo::widgets
{

// A row of equal segments of which one is selected. It does not select on
// its own: it reports the chosen item, and the owner sets the new value. A
// value not among the items selects the first segment.
template <typename T>
class TrameloShellSegmentedControl : public SegmentedControlView
{
public:
    TrameloShellSegmentedControl(T value, std::vector<T> itemsToShow, std::function<juce::String(const T&)> labelBuilder,
                                 std::function<void(const T&)> onChangedFn, Options options = {})
        : SegmentedControlView(captionsOf(itemsToShow, checkedLabels(labelBuilder, onChangedFn)), indexOf(itemsToShow, value), options),
          items(std::move(itemsToShow)),
          labelOf(std::move(labelBuilder)), onChanged(std::move(onChangedFn))
    {
        onChoose = [this](int i)
        {
            onChanged(items[static_cast<size_t>(i)]);
        };
    }

    void setValue(const T& value) { setSelectedIndex(indexOf(items, value)); }
    const T& getValue() const { return items[static_cast<size_t>(getSelectedIndex())]; }
    // Asks the label builder again (the language changed).
    void relabel() { setCaptions(captionsOf(items, labelOf)); }

private:
    // Both are called without a check, the labels before the segments exist;
    // a control without its change report would take taps that do nothing.
    static const std::function<juce::String(const T&)>& checkedLabels(const std::function<juce::String(const T&)>& label,
                                                                      const std::function<void(const T&)>& changed)
    {
        requireServices("The segmented control", { { static_cast<bool>(label), "labelBuilder" }, { static_cast<bool>(changed), "onChanged" } });
        return label;
    }

    static juce::StringArray captionsOf(const std::vector<T>& items, const std::function<juce::String(const T&)>& label)
    {
        juce::StringArray out;
        for (const auto& item : items)
            out.add(label(item));
        return out;
    }

    static int indexOf(const std::vector<T>& items, const T& value)
    {
        const auto it = std::find(items.begin(), items.end(), value);
        return it == items.end() ? 0 : static_cast<int>(it - items.begin());
    }

    std::vector<T> items;
    std::function<juce::String(const T&)> labelOf;
    std::function<void(const T&)> onChanged;
};

} // namespace tramelo::widgets
