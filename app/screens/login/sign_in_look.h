#pragma once

// Colours and small helpers the sign-in screens and sheets share.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::sign_in_look
{

inline const juce::Colour text { 0xFFF4F4F4 };
inline const juce::Colour warning { 0xFFFF9D47 };
inline const juce::Colour blueTint = juce::Colour(0xFF3D7BFF).withAlpha(0.55f);
inline const juce::Colour whiteTint = juce::Colour(0xFFF4F4F4).withAlpha(0.22f);
inline const juce::Colour faintTint = juce::Colour(0xFFF4F4F4).withAlpha(0.12f);
// The e-mail fields' example address.
inline constexpr const char* exampleEmail = "name@example.com";
// The sheets' glass corners; the frost under a sheet takes the same shape.
inline constexpr float sheetCornerRadius = 24.0f;

inline void styleLine(juce::Label& label, float size, bool bold, float alpha)
{
    label.setFont(juce::Font(size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour(juce::Label::textColourId, text.withAlpha(alpha));
    label.setJustificationType(juce::Justification::centred);
    label.setBorderSize({});
}

// A component does not own its children. A view whose every child was
// handed over to it deletes them as it goes.
class OwningParent : public juce::Component
{
public:
    ~OwningParent() override { deleteAllChildren(); }
};

// A column that owns the views handed over to it, but not the others it
// shows (those a screen keeps in lists of its own).
class AdoptingColumn : public juce::Component
{
public:
    template <typename View>
    View* adopt(std::unique_ptr<View> view, bool visible)
    {
        auto* raw = view.get();
        addChildComponent(raw);
        raw->setVisible(visible);
        adopted.push_back(std::move(view));
        return raw;
    }

private:
    std::vector<std::unique_ptr<juce::Component>> adopted;
};

// A page that owns its scroller.
class ScrolledPage final : public juce::Component
{
public:
    explicit ScrolledPage(std::unique_ptr<juce::Viewport> scrollerToOwn) : scroller(std::move(scrollerToOwn))
    {
        addAndMakeVisible(*scroller);
    }

private:
    std::unique_ptr<juce::Viewport> scroller;
};

// A page holding one vertical scroller around the column: the page, and
// the scroller left in it.
inline std::unique_ptr<juce::Component> scrolledPage(std::unique_ptr<juce::Component> column, juce::Viewport*& viewport)
{
    auto scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false);
    scroller->setScrollBarThickness(6);
    scroller->setViewedComponent(column.release(), true);
    viewport = scroller.get();
    return std::make_unique<ScrolledPage>(std::move(scroller));
}

} // namespace tramelo::sign_in_look
