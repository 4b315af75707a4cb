#pragma once

#include "embedding/common/required_services.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

// A labelled glass dropdown field over texts; TrameloDropdownField maps the
// caller's option values onto it. It keeps no choice of its own: the shown
// selection is the caller's value, or the first option when that value is
// not among the options.
class TrameloDropdownFieldView : public juce::Component
{
public:
    struct Options
    {
        std::string label;                     // English; translated for display
        std::vector<juce::String> optionTexts;
        std::optional<std::size_t> selectedIndex;
        float height = 52.0f;
        float radius = 16.0f;
        juce::Colour accent { 0xFF7C5CFF };
        std::function<void(std::size_t index)> onChosen;
    };

    static constexpr float menuRowHeight = 35.0f;
    static constexpr float menuMaxHeight = 360.0f;

    // The menu's height for n options: rows, thin dividers and the border.
    static float preferredMenuHeight(std::size_t optionCount) noexcept
    {
        const auto n = static_cast<float>(optionCount);
        return std::min(n * menuRowHeight + 2.0f + std::max(n - 1.0f, 0.0f), menuMaxHeight);
    }

    // A menu still open when its field goes (the caller rebuilt it) closes
    // with it, as every glass dropdown does with its anchor.
    explicit TrameloDropdownFieldView(Options options);

    std::size_t shownIndex() const noexcept { return options.selectedIndex.value_or(0); }
    juce::String labelText() const { return translatedLabel; }
    juce::String selectionText() const;
    // JUCE still hands presses to a disabled component: the field turns them
    // away itself, and so a field with no one to tell of a choice, even if
    // enabled later.
    bool isInteractive() const noexcept { return ! options.optionTexts.empty() && options.onChosen != nullptr && isEnabled(); }

    // Opens the menu under the field, as a tap does.
    void open();

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& event) override;
    // Return or Space opens the menu, as a tap does.
    bool keyPressed(const juce::KeyPress& key) override;
    void enablementChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    Options options;
    juce::String translatedLabel;
};

// The downward chevron of the kit's dropdowns, stroked inside the box.
void drawTrameloDropdownChevron(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);

// The kit's glass menu of texts under an anchor, one row per text with the
// selected row marked in the accent and scrolled to the middle of a long list.
// Calls onChosen with the tapped row's index; nothing when dismissed or when
// the anchor is gone by then.
void openTrameloDropdownMenu(juce::Component& anchor, std::vector<juce::String> texts, std::size_t selected, juce::Colour accent,
                             float radius, float minWidth, std::function<void(std::size_t index)> onChosen);

template <typename T>
struct TrameloDropdownFieldSetup
{
    std::string label;
    std::vector<T> options;
    T value {};
    std::function<juce::String(const T&)> textBuilder;
    std::function<void(const T&)> onChanged;
    // A field built disabled, showing its value only: the one kind that may
    // go without onChanged.
    bool enabled = true;
    float height = 52.0f;
    float radius = 16.0f;
    juce::Colour accent { 0xFF7C5CFF };
};

template <typename T>
std::unique_ptr<TrameloDropdownFieldView> makeTrameloDropdownField(TrameloDropdownFieldSetup<T> field)
{
    // The texts are asked for unchecked; an enabled field without onChanged
    // would open a menu whose choice does nothing.
    requireServices("The dropdown field", { { static_cast<bool>(field.textBuilder), "textBuilder" },
                                            { ! field.enabled || static_cast<bool>(field.onChanged), "onChanged" } });
    TrameloDropdownFieldView::Options o;
    o.label = field.label;
    o.height = field.height;
    o.radius = field.radius;
    o.accent = field.accent;
    for (const auto& option : field.options)
        o.optionTexts.push_back(field.textBuilder(option));
    const auto found = std::find(field.options.begin(), field.options.end(), field.value);
    if (found != field.options.end())
        o.selectedIndex = static_cast<std::size_t>(found - field.options.begin());
    if (field.onChanged)
        o.onChosen = [choices = field.options, onChanged = field.onChanged](std::size_t index) {
            if (index < choices.size())
                onChanged(choices[index]);
        };
    auto view = std::make_unique<TrameloDropdownFieldView>(std::move(o));
    view->setEnabled(field.enabled);
    return view;
}

} // namespace tramelo::widgets
