/*
 * Reads the engine's parameter descriptions, which are loose key-value maps, and derives what an
 * editor needs from them: names, choices, display text, step sizes and defaults. Lookups of a
 * known key go through parameterEntry, while choices are found by walking the map for a key
 * prefix. paramDefaultValue decides the kind of default and leaves numbers to
 * paramDefaultAsDouble; numericParamStep and wheelValueOnEngineGrid fit button and wheel moves to
 * the engine's grid. The last part draws horizontal sliders through one shared look-and-feel.
 */
#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include "app/core/text_units.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "embedding/common/checked_clamp.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_number.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace tramelo::widgets
{

using embedding::EncodableValue;

namespace
{

constexpr std::string_view choiceKeyPrefix = "choice_";

std::optional<double> descriptionNumber(const EncodableValue& value)
{
    if (! reply::isNumber(value))
        return std::nullopt;
    return reply::realOr(value, 0.0);
}

// The text form of a value; missing counts as the empty text.
std::string descriptionText(const EncodableValue& value)
{
    return value.isNull() ? std::string() : reply::textForm(value);
}

// A whole decimal number with an optional sign and nothing around it.
std::optional<std::int64_t> wholeDecimal(std::string_view text)
{
    // std::from_chars accepts a minus sign but no plus, so a plus is stripped first.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t result = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, result);
    // The whole text must be used up and fit: "12a", an empty text and a number beyond 64 bits all
    // give nothing.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return result;
}

struct SkewTableEntry
{
    std::string_view effect, parameter;
    double exponent;
};

// Effect and parameter must both match exactly, case included: "HPF Frequency" has 0.25 under
// Distortion but 0.35 under Delay, and under Stereo it has no skew.
constexpr std::array<SkewTableEntry, 5> skewTable { {
    { "Distortion", "HPF Frequency", 0.25 },
    { "Distortion", "LPF Frequency", 0.25 },
    { "Degrade", "Tone", 0.25 },
    { "Delay", "HPF Frequency", 0.35 },
    { "Stereo", "Low Bypass", 0.35 },
} };

// Used when the description's own default gives no number. For a "Low Gain" from -24 to 12 it
// yields 0, where the midpoint would be -6.
constexpr std::array<std::pair<std::string_view, double>, 17> fallbackDefaultTable { {
    { "HPF Frequency", 80.0 },
    { "LPF Frequency", 12000.0 },
    { "Band 1 Frequency", 60.0 },
    { "Band 2 Frequency", 400.0 },
    { "Band 3 Frequency", 2000.0 },
    { "Band 4 Frequency", 8000.0 },
    { "Band 1 Gain", 0.0 },
    { "Band 2 Gain", 0.0 },
    { "Band 3 Gain", 0.0 },
    { "Band 4 Gain", 0.0 },
    { "Band 1 Q", 1.0 },
    { "Band 2 Q", 1.0 },
    { "Band 3 Q", 1.0 },
    { "Band 4 Q", 1.0 },
    { "Low Gain", 0.0 },
    { "Mid Gain", 0.0 },
    { "High Gain", 0.0 },
} };

bool hasChoiceKeys(const ParameterDescription& description)
{
    return std::any_of(description.begin(), description.end(), [](const auto& entry) {
        const auto* key = entry.first.template getIf<std::string>();
        return key != nullptr && key->starts_with(choiceKeyPrefix);
    });
}

std::optional<EncodableValue> choiceDefault(const ParameterDescription& description, const EncodableValue& d)
{
    const auto choices = extractChoiceValues(description);
    if (choices.empty())
        return std::nullopt;
    const auto at = [&](std::optional<std::int64_t> index) -> std::optional<EncodableValue> {
        if (index && *index >= 0 && *index < static_cast<std::int64_t>(choices.size()))
            return EncodableValue(choices[static_cast<std::size_t>(*index)]);
        return std::nullopt;
    };
    if (const auto* text = d.getIf<std::string>())
    {
        // Text is matched as a choice before it is read as an index: with the choices "1", "2" and
        // "4", the default "2" picks "2", not the "4" at index 2.
        if (std::find(choices.begin(), choices.end(), *text) != choices.end())
            return d;
        if (auto picked = at(wholeDecimal(*text)))
            return picked;
    }
    else if (const auto number = descriptionNumber(d))
    {
        if (auto picked = at(checkedIntegerFromDouble<std::int64_t>(*number)))
            return picked;
    }
    // Once there is a choice there is a default: unknown text, a missing entry or index 7 among
    // three choices all end on the first.
    return EncodableValue(choices.front());
}

bool boolDefault(const EncodableValue& d)
{
    if (const auto* flag = d.getIf<bool>())
        return *flag;
    // The fraction is cut off first, so 0.5 is false while 1 and -1 are true.
    if (const auto number = descriptionNumber(d))
        return std::trunc(*number) != 0.0;
    if (const auto* text = d.getIf<std::string>())
    {
        // Text other than these two, "yes" for instance, is false.
        const auto lower = lowerAscii(*text);
        return lower == "true" || lower == "1";
    }
    return false;
}

} // namespace

juce::String shownParamText(std::string_view effectName, const std::string& engineText)
{
    // Only effects found in the catalogue are translated. The texts of others stay as the engine
    // sent them, even where one happens to equal a translated phrase.
    if (trameloFxCategoryForName(effectName) == nullptr)
        return utf8Text(engineText);
    return ui::tr(utf8Text(engineText));
}

juce::String utf8Text(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

double clampToParamRange(double value, double min, double max) noexcept
{
    // A NaN bound or a reversed range cannot be clamped to, so the value passes through unchanged.
    if (std::isnan(min) || std::isnan(max) || max < min)
        return value;
    return checkedClamp(value, min, max);
}

const EncodableValue& parameterEntry(const ParameterDescription& description, std::string_view key)
{
    return reply::entry(description, key);
}

std::optional<double> parameterNumber(const ParameterDescription& description, std::string_view key)
{
    return descriptionNumber(parameterEntry(description, key));
}

std::string parameterName(const ParameterDescription& description)
{
    return descriptionText(parameterEntry(description, "name"));
}

const ParameterDescription* paramByName(const std::vector<ParameterDescription>& descriptions, std::string_view name)
{
    // Names are compared exactly, without trimming or case folding, and the first of several
    // duplicates wins. The pointer leads into the caller's vector and is good only while that
    // element stays in place.
    for (const auto& description : descriptions)
        if (parameterName(description) == name)
            return &description;
    return nullptr;
}

std::vector<std::string> extractChoiceValues(const ParameterDescription& description)
{
    // Position, then the map's key order for equal positions.
    std::vector<std::pair<std::pair<std::int64_t, std::size_t>, std::string>> positioned;
    for (const auto& [key, value] : description)
    {
        const auto* text = key.getIf<std::string>();
        if (text == nullptr || ! text->starts_with(choiceKeyPrefix))
            continue;
        // The number after the last underscore sets the order, because as text "choice_10" would
        // come before "choice_2". A tail that is not a whole number counts as position 0.
        const auto lastPiece = std::string_view(*text).substr(text->rfind('_') + 1);
        positioned.push_back({ { wholeDecimal(lastPiece).value_or(0), positioned.size() }, descriptionText(value) });
    }
    // std::sort is not stable, but the running count in each key makes the keys unique, so equal
    // positions keep their order.
    std::sort(positioned.begin(), positioned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> values;
    values.reserve(positioned.size());
    for (auto& entry : positioned)
        values.push_back(std::move(entry.second));
    return values;
}

std::string normalizeParamUnit(const EncodableValue& unit)
{
    auto text = trimmed(descriptionText(unit));
    return text == "deg" ? std::string("°") : text;
}

std::string formatParamValueForDisplay(const ParameterDescription& description, double value)
{
    const auto unit = normalizeParamUnit(parameterEntry(description, "unit"));
    // Units are matched with their case, and each sets its own decimals: 1500 Hz gives "1.5k Hz",
    // 3 dB gives "3.0 dB", and 0.5 without a unit gives "0.50".
    if (unit == "Hz")
        return fmtHz(value) + " Hz";
    if (unit == "dB")
        return fixedDecimalsText(value, 1) + " dB";
    if (unit == "%")
        return fixedDecimalsText(value, 0) + "%";
    if (unit == "°")
        return fixedDecimalsText(value, 0) + "°";
    if (unit == "ms")
        return fixedDecimalsText(value, 1) + " ms";
    if (! unit.empty())
        return fixedDecimalsText(value, 2) + " " + unit;
    return fixedDecimalsText(value, 2);
}

std::string fmtHz(double hz)
{
    // The negated test also sends NaN down this branch, along with everything below 1000.
    if (! (hz >= 1000.0))
        return fixedDecimalsText(hz, 0);
    const auto k = hz / 1000.0;
    const auto m = std::round(k);
    // Near a whole number of thousands the decimal goes: 2040 gives "2k" but 2100 gives "2.1k".
    // From 10000 up there is no decimal at all, so 12400 gives "12k".
    if (std::abs(k - m) < 0.05)
        return fixedDecimalsText(m, 0) + "k";
    return fixedDecimalsText(k, k < 10.0 ? 1 : 0) + "k";
}

namespace
{
double unitAndRangeStep(const ParameterDescription& description, double value)
{
    // Missing bounds count as 0 and 1, so a parameter with neither unit nor range steps by 0.01.
    const auto min = parameterNumber(description, "min").value_or(0.0);
    const auto max = parameterNumber(description, "max").value_or(1.0);
    const auto range = std::abs(max - min);
    const auto name = lowerAscii(parameterName(description));
    const auto unit = normalizeParamUnit(parameterEntry(description, "unit"));
    const auto magnitude = std::abs(value);
    // The step grows with the current value: 150 Hz moves by 1, 500 Hz by 10 and 5000 Hz by 100.
    if (unit == "Hz")
        return magnitude >= 2000.0 ? 100.0 : (magnitude >= 200.0 ? 10.0 : 1.0);
    if (unit == "dB")
        return 0.5;
    // The name is tested before ms and degrees, so a "Mix" in ms goes by its range: 0.01 for 0 to
    // 1, but 1 for 0 to 100.
    if (unit == "%" || name.find("mix") != std::string::npos || name.find("amount") != std::string::npos)
        return range <= 1.0 ? 0.01 : 1.0;
    if (unit == "ms")
        return magnitude >= 100.0 ? 10.0 : 1.0;
    if (unit == "°")
        return 1.0;
    // What is left goes by range alone: 0 to 12 steps by 0.1, and 0 to 48 by 0.48.
    if (range <= 2.0)
        return 0.01;
    if (range <= 20.0)
        return 0.1;
    return std::max(range / 100.0, 0.1);
}
} // namespace

double numericParamStep(const ParameterDescription& description, double value)
{
    // The engine keeps its parameter on its own grid: a finer step (Anger's
    // 0.01 on a 0.1 grid) would be rounded back and the button would do nothing.
    const auto step = unitAndRangeStep(description, value);
    const auto interval = parameterNumber(description, "interval");
    // The interval only ever coarsens the step: 0.001 against a step of 0.01 leaves 0.01. A
    // missing or infinite one is ignored.
    return interval && std::isfinite(*interval) && *interval > step ? *interval : step;
}

// Makes a wheel move land on a grid point, and on a different one than it started from unless the
// range ends there. With interval 1 on 0 to 10, a move from 3 to 3.7 lands on 4, and so does one
// from 3 to 3.2, which snapping alone would return to 3.
double wheelValueOnEngineGrid(std::optional<double> interval, double min, double max, double from, double to)
{
    // Without a usable grid the target is returned as it is. The test also keeps the division
    // below from a zero interval and std::clamp from reversed bounds.
    if (! interval || ! std::isfinite(*interval) || ! (*interval > 0.0) || ! (max > min) || to == from)
        return to;
    // As the engine snaps: to the nearest multiple of the interval above min.
    const auto snap = [&](double v) { return std::clamp(min + *interval * std::floor((v - min) / *interval + 0.5), min, max); };
    const auto start = snap(from);
    const auto landed = snap(to);
    // Half an interval tells two grid points apart without comparing rounded floating-point values
    // for equality.
    if (std::abs(landed - start) >= *interval * 0.5)
        return landed;
    // One whole interval in the direction of the move; at the end of the range the clamp keeps it
    // there, so 10 stays 10 on 0 to 10.
    return std::clamp(start + (to > from ? *interval : -*interval), min, max);
}

std::optional<double> getParamSkew(std::string_view effectName, std::string_view parameterName)
{
    for (const auto& entry : skewTable)
        if (entry.effect == effectName && entry.parameter == parameterName)
            return entry.exponent;
    return std::nullopt;
}

std::optional<double> paramDefaultAsDouble(const ParameterDescription& description)
{
    const auto& d = parameterEntry(description, "defaultValue");
    // A numeric default is returned as given, without being clamped to min and max.
    if (const auto number = descriptionNumber(d))
        return number;
    if (const auto* text = d.getIf<std::string>())
    {
        std::string kept;
        // Dropping everything but digits, signs and dots lets "12.5 dB" be read as 12.5. Text that
        // still does not parse falls through to the table and then the midpoint.
        std::copy_if(text->begin(), text->end(), std::back_inserter(kept),
                     [](char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
        if (const auto parsed = parseStrictDecimal(kept))
            return parsed;
    }
    const auto min = parameterNumber(description, "min");
    const auto max = parameterNumber(description, "max");
    const auto name = trimmed(parameterName(description));
    // The table value is clamped only when both bounds are known: "HPF Frequency" on 100 to 1000
    // gives 100 rather than 80.
    for (const auto& [fallbackName, fallback] : fallbackDefaultTable)
        if (fallbackName == name)
            return min && max ? clampToParamRange(fallback, *min, *max) : fallback;
    if (min && max)
        return (*min + *max) / 2.0;
    return std::nullopt;
}

std::optional<EncodableValue> paramDefaultValue(const ParameterDescription& description)
{
    const auto& typeEntry = parameterEntry(description, "type");
    const auto type = lowerAscii(descriptionText(typeEntry));
    const auto& d = parameterEntry(description, "defaultValue");
    // Tested first, and choice keys count whatever the type says. Otherwise a "float" with choice
    // keys and a default of 2 would yield the number 2 instead of the text of a choice.
    if (type == "choice" || hasChoiceKeys(description))
        return choiceDefault(description, d);
    if (type == "bool")
        return EncodableValue(boolDefault(d));
    const bool numericType = type == "float" || type == "double" || type == "int";
    const bool numericRange = parameterNumber(description, "min") && parameterNumber(description, "max")
                           && parameterNumber(description, "value");
    // Any single sign of a number is enough: the type, a full set of min, max and value, or a
    // default that is a number or text. Without one, the entry is handed back untouched, and a
    // missing one gives nothing.
    if (! numericType && ! numericRange && ! reply::isNumber(d) && ! d.is<std::string>())
    {
        if (d.isNull())
            return std::nullopt;
        return d;
    }
    if (const auto number = paramDefaultAsDouble(description))
        return EncodableValue(*number);
    return std::nullopt;
}

juce::Rectangle<float> TightSliderTrackShape::preferredTrackRect(juce::Rectangle<int> sliderBox,
                                                                 std::optional<float> themeTrackHeight,
                                                                 juce::Point<int> offset, bool) noexcept
{
    const auto trackHeight = themeTrackHeight.value_or(defaultTrackHeight);
    const auto width = static_cast<float>(sliderBox.getWidth());
    // Four pixels stay free on each side: a box 100 wide gets a track of 92, and one 6 wide gets 0
    // instead of -2. The inner max keeps the bounds of std::clamp in order if the width is
    // negative.
    const auto trackWidth = std::clamp(width - 8.0f, 0.0f, std::max(width, 0.0f));
    // Centres the track vertically: a height of 4 in a box of 20 starts 8 below the offset.
    const auto top = static_cast<float>(offset.y) + (static_cast<float>(sliderBox.getHeight()) - trackHeight) / 2.0f;
    return { static_cast<float>(offset.x) + 4.0f, top, trackWidth, trackHeight };
}

void TightSliderTrackShape::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                             juce::Slider& slider)
{
    // The tight track is horizontal only; other styles go to the base class unchanged.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }
    const auto track = preferredTrackRect({ x, y, width, height }, std::nullopt, { x, y }, slider.isEnabled());
    const auto radius = track.getHeight() / 2.0f;
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(track, radius);
    // Holding the thumb's centre on the track also keeps the filled part from getting a negative
    // width or running past the end.
    const auto thumbX = std::clamp(sliderPos, track.getX(), track.getRight());
    g.setColour(slider.findColour(juce::Slider::trackColourId));
    g.fillRoundedRectangle(track.withRight(thumbX), radius);
    const auto thumb = static_cast<float>(getSliderThumbRadius(slider));
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.fillEllipse(juce::Rectangle<float>(thumb * 2.0f, thumb * 2.0f).withCentre({ thumbX, track.getCentreY() }));
}

TightSliderTrackShape& tightSliderTrackShape()
{
    // Never destroyed: sliders may still point at it while statics go away.
    static auto* shape = new TightSliderTrackShape();
    // Callers share this one instance and must not delete it.
    return *shape;
}

} // namespace tramelo::widgets
