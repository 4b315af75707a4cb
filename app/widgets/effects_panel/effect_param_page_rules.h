#pragma once

// The rules of an effect parameter page that need no view: which editor a
// parameter gets, the keys that name a parameter's control and halos, the
// EQ tab a revealed parameter lives on, which live visual an effect shows,
// and the numbers of the gain, pitch-shift and delay-time editors. Shared by
// the row and the master page.

#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

// The one control a parameter of the editor list gets, by the first rule that holds.
enum class ParamEditorKind
{
    delayTime,
    gainVolume,
    pitchShift,
    slider,
    toggle,
    modeChips,
    choiceTile,
    readOnly
};

bool isGainVolumeParam(std::string_view effectName, const ParameterDescription& description);
bool isPitchShiftSemitonesParam(std::string_view effectName, const ParameterDescription& description);
ParamEditorKind paramEditorKind(std::string_view effectName, const ParameterDescription& description);

// The live visual of an effect's page; the effects with a layout of their
// own ("EQ Parametric", "EQ 3-Band") show it instead of the editor list.
enum class EffectPageVisualKind
{
    none,
    stereoProScope,
    degradePreview,
    transientShaper,
    dynamicSoftener,
    shaperPreview,
    reductionMeter
};
// Tested in this order; an effect passes at most one. Some need parameters.
EffectPageVisualKind effectPageVisualKind(std::string_view effectName, bool hasParameters);
// "Limiting", "Clipping" or "Gain Reduction": the reduction meter's caption.
std::string reductionMeterLabel(std::string_view effectName);
// An effect whose own layout replaces the editor list when it has parameters.
bool hasDedicatedLayout(std::string_view effectName);

// The shaper card's title and caption: the "Pattern" (Time Shaper) or
// "Shape" text, else that parameter's name; the "Rate" text, else "Rate".
struct ShaperCardTexts
{
    std::string title, caption;
};
ShaperCardTexts shaperCardTexts(std::string_view effectName, const std::vector<ParameterDescription>& params);

// ---- Keys of a parameter

// "name", else "id", else "Parameter"; trimmed.
std::string automatableParamName(const ParameterDescription& description);
// "id", else "name", else empty; trimmed.
std::string automatableParamId(const ParameterDescription& description);
// Trimmed, lower-cased, only a-z and 0-9 kept.
std::string normalizedParamToken(std::string_view text);
// "<scope>:fx_index:<i>:param:" with the trimmed name, its slug (testKeySlug) and its
// lower-cased form, each only when not empty; scope "row:<r>" or "master".
std::vector<std::string> paramHaloKeys(const std::string& scope, std::int64_t index, std::string_view name);
// "row_param_<r>_<effect slug>_<param slug>", or "master_param_<i>_..." on the master.
std::string automatableParamKey(std::optional<std::int64_t> row, std::int64_t effectIndex, std::string_view effectName,
                                std::string_view parameterName);

// The first description whose id or name is the wanted one in any case, or
// whose normalized token is the same; null when none does or it is blank.
const ParameterDescription* matchRevealedParameter(const std::vector<ParameterDescription>& params, std::string_view wanted);
// The EQ Parametric tab of a revealed name: 1 "Frequency", 2 "Q", 0 "Gain".
int eqParametricTabFor(std::string_view revealedName);

// ---- Gain: the system's gain scale with the knee at min(max, 2)

double gainUiToDb(double ui, double max);
// "-60.0 dB", "0.0 dB", "+3.0 dB".
std::string formatGainDb(double ui, double max);
double gainUiToPercent(double ui, double max);
double gainPercentToUi(double percent, double max, double min);

// ---- Pitch shift: whole semitones on the slider and the step buttons

double roundSemitones(double value, double min, double max);
int pitchSliderDivisions(double min, double max);

// ---- Delay time

struct DelayDivision
{
    std::string_view label;
    double beats;
};
extern const std::array<DelayDivision, 9> delayDivisions;

// A tempo that is not a positive finite number counts as 120 bpm.
double usableTempo(double bpm) noexcept;
// 60000 / tempo x beats ms, at the usable tempo.
double delayDivisionMs(const DelayDivision& division, double bpm) noexcept;
// The first division within 1.5 ms of the time; none is "Custom".
std::optional<std::size_t> detectDelayDivision(double timeMs, double bpm) noexcept;

} // namespace tramelo::widgets
