/*
 * Supplies test data and small helpers for the equaliser pages: a repeatable spectrum, parameter
 * descriptions in the form the pages read, and a text form of values for call logs. It also has an
 * undo step that works on a plain map standing in for the engine, so a test can undo and redo and
 * then look the value up by parameter name.
 */
#pragma once

#include "app/screens/audio_editor/editor_undo_action.h"
#include "app/widgets/effects_panel/eq_previews.h"
#include "tests/app/widgets/effects_panel/parameter_description_builder.h"

#include <juce_core/juce_core.h>
#include <map>
#include <optional>
#include <string>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tramelo::testing
{

// A 1025-bin spectrum as a 48 kHz mix gives it: falling about 4.5 dB per
// octave from -24 dB, with two tonal peaks and a ripple, the same every run.
inline widgets::EqSeries mixSpectrum()
{
    // 1025 entries are the 0 Hz bin up to Nyquist of a 2048-sample transform, so entry i lies at i
    // * 24000 / 1024 Hz.
    std::vector<double> s(1025);
    for (std::size_t i = 0; i < s.size(); ++i)
    {
        // Entry 0 lies at 0 Hz, where log2 would be minus infinity; 1 Hz stands in for it.
        const auto hz = std::max(1.0, static_cast<double>(i) * 24000.0 / 1024.0);
        auto db = -24.0 - 4.5 * std::log2(hz / 100.0) + 2.0 * std::sin(static_cast<double>(i) * 0.7);
        db += 14.0 * std::exp(-std::pow(std::log2(hz / 110.0) * 6.0, 2.0));
        db += 9.0 * std::exp(-std::pow(std::log2(hz / 2400.0) * 5.0, 2.0));
        // The slope is anchored at 100 Hz, so the lowest entries would come out above 0 dB without
        // the clamp.
        s[i] = std::clamp(db, -120.0, 0.0);
    }
    return std::make_shared<const std::vector<double>>(std::move(s));
}

// A value as the tests' call logs print it.
inline std::string eqLogText(const embedding::EncodableValue& v)
{
    if (const auto* s = v.getIf<std::string>())
        return *s;
    // Only text and doubles are printed; an integer or a bool comes out as "?".
    if (const auto* d = v.getIf<double>())
        return juce::String(*d, 2).toStdString();
    return "?";
}

inline widgets::ParameterDescription eqFloatParam(const std::string& name, double value, double min, double max,
                                                  std::optional<double> def = std::nullopt)
{
    using V = embedding::EncodableValue;
    auto p = describeParameter({ { "name", V(name) }, { "type", "float" }, { "value", value }, { "min", min }, { "max", max } });
    // Without a default the key is left out altogether, not stored as an empty value, so the
    // description reads as having none.
    if (def)
        p[V("defaultValue")] = *def;
    return p;
}

inline widgets::ParameterDescription eqSlopeParam(const std::string& name, const std::string& value)
{
    using V = embedding::EncodableValue;
    return describeParameter({ { "name", V(name) }, { "type", "choice" }, { "value", V(value) }, { "defaultValue", "12 dB/Oct" },
                               { "choice_0", "12 dB/Oct" }, { "choice_1", "24 dB/Oct" }, { "choice_2", "48 dB/Oct" } });
}

// An undo step of one parameter whose value the page already sent.
class EqParamStep : public EditorUndoAction
{
public:
    using Value = embedding::EncodableValue;
    // The map is held by reference and must outlive the step, while the name and both values are
    // the step's own.
    EqParamStep(std::map<std::string, Value>& e, std::string n, Value b, Value a)
        : engine(e), name(std::move(n)), before(std::move(b)), after(std::move(a))
    {
    }
    async::Task<> redo() override
    {
        // Redo and undo each write a stored value outright instead of a difference, so repeating
        // either one changes nothing more.
        engine[name] = after;
        co_return;
    }
    async::Task<> undo() override
    {
        engine[name] = before;
        co_return;
    }
    std::string description() const override { return "Change " + name; }
    std::vector<std::string> restorableAudioFileNames() const override { return {}; }

private:
    std::map<std::string, Value>& engine;
    std::string name;
    Value before, after;
};

} // namespace tramelo::testing
