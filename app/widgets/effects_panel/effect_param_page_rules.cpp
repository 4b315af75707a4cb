/*
 * Holds the decisions and conversions behind the parameter page as functions without state, so
 * that they depend on nothing but their arguments. One group picks the editor, visual or tab from
 * effect and parameter names, another builds the keys that identify a parameter elsewhere, and the
 * last converts gain, pitch and delay values between control units and what is shown. Names are
 * matched exactly where they select an editor or visual, and loosely where a parameter is searched
 * for.
 */
#include "app/widgets/effects_panel/effect_param_page_rules.h"

#include "app/core/text_units.h"
#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "embedding/common/number_text.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <cmath>

namespace tramelo::widgets
{
namespace
{
std::string lowerText(std::string_view text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size())).toLowerCase().toStdString();
}

// A text entry, or empty for an absent key; any other kind its text form.
std::string entryText(const ParameterDescription& description, std::string_view key)
{
    const auto& v = parameterEntry(description, key);
    if (v.isNull())
        return {};
    return reply::textForm(v);
}

// Keeps an absent entry apart from one with blank text, so callers fall back only for the absent
// one.
std::optional<std::string> presentText(const ParameterDescription& description, std::string_view key)
{
    if (parameterEntry(description, key).isNull())
        return std::nullopt;
    return entryText(description, key);
}

// NaN needs its own case because clamp would return it unchanged.
double clamp01(double v) noexcept { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
} // namespace

bool isGainVolumeParam(std::string_view effectName, const ParameterDescription& description)
{
    return effectName == "Gain" && entryText(description, "type") == "float" && lowerText(entryText(description, "name")) == "volume";
}

bool isPitchShiftSemitonesParam(std::string_view effectName, const ParameterDescription& description)
{
    return effectName == "Pitch Shift" && entryText(description, "type") == "float" && lowerText(entryText(description, "name")) == "semitones";
}

// The named cases come before the general types; otherwise Gain's volume and Pitch Shift's
// semitones, both floats, would end as plain sliders. Delay Time is chosen by name alone, whatever
// its type. A type that is not float, bool or choice is shown but not edited.
ParamEditorKind paramEditorKind(std::string_view effectName, const ParameterDescription& description)
{
    const auto type = entryText(description, "type");
    const auto name = parameterName(description);
    if (effectName == "Delay" && name == "Delay Time")
        return ParamEditorKind::delayTime;
    if (isGainVolumeParam(effectName, description))
        return ParamEditorKind::gainVolume;
    if (isPitchShiftSemitonesParam(effectName, description))
        return ParamEditorKind::pitchShift;
    if (type == "float")
        return ParamEditorKind::slider;
    if (type == "bool")
        return ParamEditorKind::toggle;
    if (type == "choice")
        return (effectName == "Degrade" || effectName == "Dynamic Softener") && name == "Mode" ? ParamEditorKind::modeChips
                                                                                              : ParamEditorKind::choiceTile;
    return ParamEditorKind::readOnly;
}

// The softener and the reduction meters appear even while no parameters are known; the other
// visuals wait for them.
EffectPageVisualKind effectPageVisualKind(std::string_view e, bool hasParameters)
{
    if (e == "Stereo Pro" && hasParameters)
        return EffectPageVisualKind::stereoProScope;
    if (e == "Degrade" && hasParameters)
        return EffectPageVisualKind::degradePreview;
    if (e == "Transient Shaper" && hasParameters)
        return EffectPageVisualKind::transientShaper;
    if (e == "Dynamic Softener")
        return EffectPageVisualKind::dynamicSoftener;
    if ((e == "Volume Shaper" || e == "Time Shaper") && hasParameters)
        return EffectPageVisualKind::shaperPreview;
    if (e == "Compressor" || e == "Limiter" || e == "Clipper" || e == "Tramelo Clipper")
        return EffectPageVisualKind::reductionMeter;
    return EffectPageVisualKind::none;
}

std::string reductionMeterLabel(std::string_view e)
{
    if (e == "Limiter")
        return "Limiting";
    if (e == "Clipper" || e == "Tramelo Clipper")
        return "Clipping";
    return "Gain Reduction";
}

bool hasDedicatedLayout(std::string_view e) { return e == "EQ Parametric" || e == "EQ 3-Band"; }

ShaperCardTexts shaperCardTexts(std::string_view effectName, const std::vector<ParameterDescription>& params)
{
    const std::string titleParam = effectName == "Time Shaper" ? "Pattern" : "Shape";
    const auto textOf = [&](const std::string& name) -> std::optional<std::string> {
        if (const auto* d = paramByName(params, name))
            return entryText(*d, "value");
        return std::nullopt;
    };
    // The parameter's name stands in only when the parameter is missing. One that is present with
    // a null value gives a blank text.
    return { textOf(titleParam).value_or(titleParam), textOf("Rate").value_or("Rate") };
}

// Prefers the name for display, while automatableParamId prefers the id. Trimming comes after the
// fallback, so a name made of spaces ends up blank and is not replaced by the id.
std::string automatableParamName(const ParameterDescription& d)
{
    return trimmed(presentText(d, "name").value_or(presentText(d, "id").value_or("Parameter")));
}

std::string automatableParamId(const ParameterDescription& d)
{
    return trimmed(presentText(d, "id").value_or(presentText(d, "name").value_or("")));
}

// Drops everything but ASCII letters and digits, so "Low Gain", "low_gain" and "LOW-GAIN" all
// become "lowgain". Text without such characters gives an empty token.
std::string normalizedParamToken(std::string_view text)
{
    std::string out;
    for (const char c : lowerText(trimmed(text)))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

// Gives several spellings of one parameter, so a lookup may use any of them. For "row:2", index 1
// and "Low Gain" the first key is "row:2:fx_index:1:param:Low Gain" and the last ends in "low
// gain". Keys can repeat, as the trimmed and lower-case forms do for "mix".
std::vector<std::string> paramHaloKeys(const std::string& scope, std::int64_t index, std::string_view name)
{
    const auto prefix = scope + ":fx_index:" + std::to_string(index) + ":param:";
    std::vector<std::string> keys;
    for (const auto& last : { trimmed(name), testKeySlug(name), lowerText(trimmed(name)) })
        if (! last.empty())
            keys.push_back(prefix + last);
    return keys;
}

// The effect index enters the key only for the master; a row's key starts with the row number
// instead.
std::string automatableParamKey(std::optional<std::int64_t> row, std::int64_t effectIndex, std::string_view effectName,
                                std::string_view parameterName)
{
    const auto head = row ? "row_param_" + std::to_string(*row) : "master_param_" + std::to_string(effectIndex);
    return head + "_" + testKeySlug(effectName) + "_" + testKeySlug(parameterName);
}

// Tries the exact lower-case text and then the token on each parameter before going to the next,
// so an earlier loose match wins over a later exact one. The result points into params and is
// valid only while that vector is unchanged.
const ParameterDescription* matchRevealedParameter(const std::vector<ParameterDescription>& params, std::string_view wanted)
{
    const auto t = trimmed(wanted);
    const auto l = lowerText(t);
    const auto k = normalizedParamToken(t);
    if (l.empty())
        return nullptr;
    for (const auto& d : params)
    {
        const auto id = trimmed(presentText(d, "id").value_or(presentText(d, "name").value_or("")));
        const auto name = trimmed(presentText(d, "name").value_or(id));
        if (lowerText(id) == l || lowerText(name) == l)
            return &d;
        // Without the check for an empty token, two names with no ASCII letters or digits would
        // count as equal.
        if (! k.empty() && (normalizedParamToken(id) == k || normalizedParamToken(name) == k))
            return &d;
    }
    return nullptr;
}

int eqParametricTabFor(std::string_view revealedName)
{
    const auto l = lowerText(revealedName);
    if (l.find("frequency") != std::string::npos || l.find("slope") != std::string::npos)
        return 1;
    // The space is part of the test: "Band 3 Q" opens the Q tab, while a word that merely ends in
    // q stays on the first.
    if (l.size() >= 2 && l.compare(l.size() - 2, 2, " q") == 0)
        return 2;
    return 0;
}

// The control has two straight sections that meet at 0 dB at the knee. With max 4 the knee is 2:
// ui 1 gives -30 dB, 2 gives 0 and 3 gives +3. With max 1 the knee moves to 1, so the top of the
// control is 0 dB and there is no boost section.
double gainUiToDb(double ui, double max)
{
    const auto u = std::isnan(ui) ? 0.0 : std::clamp(ui, 0.0, std::max(0.0, max));
    const auto knee = std::min(max, 2.0);
    if (u > knee)
        return max > knee ? 6.0 * clamp01((u - knee) / (max - knee)) : 0.0;
    return knee > 0.0 ? 60.0 * clamp01(u / knee) - 60.0 : -60.0;
}

std::string formatGainDb(double ui, double max)
{
    const auto db = gainUiToDb(ui, max);
    return (db > 0.0 ? "+" : "") + fixedDecimalsText(db, 1) + " dB";
}

// Amplitude percent: 0 dB is 100, -60 dB is 0.1 and +6 dB is about 199.5.
double gainUiToPercent(double ui, double max) { return 100.0 * std::pow(10.0, gainUiToDb(ui, max) / 20.0); }

// The inverse of gainUiToPercent. The lower limit of 0.1 keeps the logarithm finite and equals -60
// dB; 200 percent is slightly over 6 dB and is cut to 6. With max 4, 100 percent lands on the knee
// at 2 and 50 percent at about 1.8.
double gainPercentToUi(double percent, double max, double min)
{
    const auto p = std::isnan(percent) ? 0.1 : std::clamp(percent, 0.1, 200.0);
    const auto db = std::clamp(20.0 * std::log10(p / 100.0), -60.0, 6.0);
    const auto knee = std::min(max, 2.0);
    const auto ui = db > 0.0 ? knee + (max - knee) * clamp01(db / 6.0) : knee * clamp01((db + 60.0) / 60.0);
    return clampToParamRange(ui, min, max);
}

double roundSemitones(double value, double min, double max) { return clampToParamRange(std::round(value), min, max); }

// One step per semitone: -12 to 12 gives 24. The cap keeps the cast within int, and a span that is
// not finite or at most 1 gives a single step.
int pitchSliderDivisions(double min, double max)
{
    const auto span = std::round(max - min);
    return std::isfinite(span) && span > 1.0 ? static_cast<int>(std::min(span, 10000.0)) : 1;
}

// Lengths in quarter-note beats, longest first. A dot multiplies by 1.5 and a T by two thirds.
// Detection returns an index into this table, so reordering it changes what such an index means.
const std::array<DelayDivision, 9> delayDivisions { {
    { "1/1", 4.0 },
    { "1/2", 2.0 },
    { "1/4.", 1.5 },
    { "1/4", 1.0 },
    { "1/8.", 0.75 },
    { "1/4T", 2.0 / 3.0 },
    { "1/8", 0.5 },
    { "1/8T", 1.0 / 3.0 },
    { "1/16", 0.25 },
} };

double usableTempo(double bpm) noexcept { return std::isfinite(bpm) && bpm > 0.0 ? bpm : 120.0; }

// At 120 bpm a beat lasts 500 ms, so "1/8." with 0.75 beats gives 375 ms. An unusable tempo counts
// as 120, which also rules out dividing by zero.
double delayDivisionMs(const DelayDivision& division, double bpm) noexcept { return 60000.0 / usableTempo(bpm) * division.beats; }

// Returns the first division within 1.5 ms, which absorbs rounded times: at 120 bpm, 376 ms is
// still "1/8.", index 4, while 380 ms matches nothing. A NaN time fails each comparison and gives
// no division.
std::optional<std::size_t> detectDelayDivision(double timeMs, double bpm) noexcept
{
    for (std::size_t i = 0; i < delayDivisions.size(); ++i)
        if (std::abs(delayDivisionMs(delayDivisions[i], bpm) - timeMs) <= 1.5)
            return i;
    return std::nullopt;
}

} // namespace tramelo::widgets
