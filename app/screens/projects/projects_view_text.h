#pragma once

#include "app/ui/tr.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <string_view>

namespace tramelo::projects_view
{

inline const juce::Colour light { 0xFFF4F4F4 };

inline juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Translates in the kit's language, then fills each "{name}" placeholder.
inline juce::String translated(std::string_view text, std::initializer_list<std::pair<const char*, std::string>> params = {})
{
    auto result = ui::tr(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    for (const auto& [name, value] : params)
        result = result.replace(juce::String("{") + name + "}", utf8(value));
    return result;
}

} // namespace tramelo::projects_view
