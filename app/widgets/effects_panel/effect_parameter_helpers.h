#pragma once

// How every editor of the effect parameter page reads a parameter description
// (the engine's string-keyed map: "name", "id", "type", "unit", "min", "max",
// "value", "defaultValue" and the "choice_<n>" keys) and writes its numbers.
// Stateless; none of them changes a description. Shared by the row and the
// master panel.

#include "embedding/encodable_value.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

using ParameterDescription = embedding::EncodableMap;

// UTF-8 text (names, choices, value texts) as the views show it.
juce::String utf8Text(const std::string& text);

// A parameter name or choice of an effect's page as the user reads it: a
// built-in effect's in the user's language, a hosted plug-in's as the
// plug-in gives it. Only what is shown changes: sends, commits, keys and
// the saved state keep the engine's text.
juce::String shownParamText(std::string_view effectName, const std::string& engineText);

// The entry under a text key, or a null value.
const embedding::EncodableValue& parameterEntry(const ParameterDescription& description, std::string_view key);

// A number under the key (integer or real), as a real; none otherwise.
std::optional<double> parameterNumber(const ParameterDescription& description, std::string_view key);

// The value clamped to [min, max]; a crossed or NaN range from the engine
// leaves it unchanged instead of failing inside a view.
double clampToParamRange(double value, double min, double max) noexcept;

// "name" as text: missing is empty, any other kind its text form.
std::string parameterName(const ParameterDescription& description);

// The first description named exactly so, or null.
const ParameterDescription* paramByName(const std::vector<ParameterDescription>& descriptions, std::string_view name);

// The "choice_<n>" values as text, in the order of n; a key whose last piece
// after "_" is not an integer counts as 0.
std::vector<std::string> extractChoiceValues(const ParameterDescription& description);

// Trimmed text of the unit; "deg" becomes "°". Case is kept, so "hz" is no "Hz".
std::string normalizeParamUnit(const embedding::EncodableValue& unit);

std::string formatParamValueForDisplay(const ParameterDescription& description, double value);

// "140", "1000", "1.1k", "10k", "16k": no unit after the "k".
std::string fmtHz(double hz);

// The step of the step buttons, by unit, name and range; never finer than the
// engine's own "interval", which would round a finer step away.
double numericParamStep(const ParameterDescription& description, double value);

// Where a wheel step of a parameter from one value towards another lands: on
// the engine's own grid (the description's "interval"), one whole step of it
// on where the grid would round the step back. Without a grid, the value reached.
double wheelValueOnEngineGrid(std::optional<double> interval, double min, double max, double from, double to);

std::optional<double> getParamSkew(std::string_view effectName, std::string_view parameterName);

// The default as a real: a number, the digits of a text, the fallback table
// by name (clamped to the range), else the middle of the range.
std::optional<double> paramDefaultAsDouble(const ParameterDescription& description);

// The default in the parameter's own kind: a choice text, a truth value, a
// real, or an untyped default as given. None when nothing resolves.
std::optional<embedding::EncodableValue> paramDefaultValue(const ParameterDescription& description);

// JUCE's linear slider track with a tighter preferred rectangle: 4 in from
// the left, 8 narrower, centred vertically. Every slider of the parameter
// page shares the one instance of tightSliderTrackShape().
class TightSliderTrackShape : public juce::LookAndFeel_V4
{
public:
    static constexpr float defaultTrackHeight = 4.0f;

    static juce::Rectangle<float> preferredTrackRect(juce::Rectangle<int> sliderBox, std::optional<float> themeTrackHeight,
                                                     juce::Point<int> offset, bool enabled) noexcept;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle style, juce::Slider& slider) override;
};

TightSliderTrackShape& tightSliderTrackShape();

} // namespace tramelo::widgets
