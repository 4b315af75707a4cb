#pragma once

// Colours and small helpers the sign-in screens and sheets share.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <string_view>

namespace tramelo::sign_in_look
{

inline const juce::Colour text { 0xFFF4F4F4 };
inline const juce::Colour warning { 0xFFFF9D47 };
inline const juce::Colour blueTint = juce::Colour(0xFF3D7BFF).withAlpha(0.55f);
inline const juce::Colour whiteTint = juce::Colour(0xFFF4F4F4).withAlpha(0.22f);
inline const juce::Colour faintTint = juce::Colour(0xFFF4F4F4).withAlpha(0.12f);
// The e-mail fields' example address.
inline constexpr const char* exampleEmail = "name@example.com";

// Trimmed and lower-cased the way the account rules compare addresses.
inline std::string lowerTrimmed(std::string_view value)
{
    return juce::String::fromUTF8(value.data(), static_cast<int>(value.size())).trim().toLowerCase().toStdString();
}

inline void styleLine(juce::Label& label, float size, bool bold, float alpha)
{
    label.setFont(juce::Font(size, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour(juce::Label::textColourId, text.withAlpha(alpha));
    label.setJustificationType(juce::Justification::centred);
    label.setBorderSize({});
}

// A page holding one vertical scroller around the column: the page, and
// the scroller left in it.
inline std::unique_ptr<juce::Component> scrolledPage(std::unique_ptr<juce::Component> column, juce::Viewport*& viewport)
{
    auto page = std::make_unique<juce::Component>();
    auto scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false);
    scroller->setScrollBarThickness(6);
    scroller->setViewedComponent(column.release(), true);
    viewport = scroller.get();
    page->addAndMakeVisible(*scroller.release());
    return page;
}

} // namespace tramelo::sign_in_look
