#pragma once

#include "app/ui/tr.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace tramelo::projects_view
{

inline const juce::Colour light { 0xFFF4F4F4 };

inline juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// Translates in the kit's language, then fills each "{name}" placeholder in
// one pass. A value put in is never read again, so a project named
// "{accessibilitySubtitle}" shows that name, not the subtitle; a placeholder
// without a value stays as it is.
inline juce::String translated(std::string_view text, std::initializer_list<std::pair<const char*, std::string>> params = {})
{
    const auto source = ui::tr(juce::String::fromUTF8(text.data(), static_cast<int>(text.size()))).toStdString();
    std::string result;
    std::size_t at = 0;
    for (auto open = source.find('{'); open != std::string::npos; open = source.find('{', at))
    {
        const auto close = source.find('}', open + 1);
        if (close == std::string::npos)
            break;
        const auto name = std::string_view(source).substr(open + 1, close - open - 1);
        const auto* found = std::find_if(params.begin(), params.end(), [name](const auto& p) { return name == p.first; });
        result.append(source, at, open - at);
        if (found == params.end())
        {
            // Not a placeholder of ours: the brace stays, and the search goes on after it.
            result += '{';
            at = open + 1;
            continue;
        }
        result += found->second;
        at = close + 1;
    }
    result.append(source, at);
    return utf8(result);
}

} // namespace tramelo::projects_view
