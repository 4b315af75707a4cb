#pragma once

// What the information dialog of a parameter page says: one summary per
// built-in effect and a short line per parameter, fitted to the parameters
// the effect reports now and listed in the effect's own order. English, as
// the translation tables key them.

#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

struct EffectInfoCopy
{
    std::string summary;
    // "Name: explanation.", one per parameter.
    std::vector<std::string> parameterLines;

    bool operator==(const EffectInfoCopy&) const = default;
};

// The line of a parameter without a stored one.
inline constexpr std::string_view genericParameterLineTail = ": Plugin control.";

// The stored copy of the trimmed effect name; for any other effect "Changes
// this sound." with the generic lines of its parameters.
EffectInfoCopy effectInfoCopy(std::string_view effectName, const std::vector<ParameterDescription>& descriptions);

// The distinct trimmed parameter names, the effect's order first, then the
// ones its order does not list.
std::vector<std::string> visibleEffectInfoParameterNames(std::string_view effectName,
                                                         const std::vector<ParameterDescription>& descriptions);

// The copy with one line per visible parameter in their order: its stored
// line, else the generic one. Without parameters the copy as it is.
EffectInfoCopy effectInfoCopyWithVisibleParameterOrder(const EffectInfoCopy& copy, std::string_view effectName,
                                                       const std::vector<ParameterDescription>& descriptions);

// A generic line per distinct name, or "Controls depend on the plugin.".
std::vector<std::string> parameterNameSummary(const std::vector<ParameterDescription>& descriptions);

// A parameter line as the dialog shows it: a generic line keeps the name and
// translates its tail, any other line is translated whole.
juce::String translatedEffectInfoLine(std::string_view line);

} // namespace tramelo::widgets
