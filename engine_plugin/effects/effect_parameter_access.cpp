/*
 * Turns an effect's parameters and saved state into values a document or caller can hold, and
 * takes them back. Parameters are described as named value sets, and a value set later is matched
 * against the same parameter list by id or name, then brought to 0..1 before it reaches the
 * parameter. State travels as JUCE's base64 text, whose byte count is checked before any decoding.
 * Hosted plug-ins also get an identity text built from their descriptor.
 */
#include "engine_plugin/effects/effect_parameter_access.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/effects/built_in_effect_processor.h"
#include "engine_plugin/effects/effect_state_block.h"
#include "engine_plugin/hosting/hosted_effect_processor.h"

#include <cmath>
#include <optional>

namespace tramelo_engine
{
namespace
{
// Describing and setting must share this limit: names and step texts are compared whole, so a text
// cut at a different length would no longer match its parameter or step.
constexpr int effectTextLimit = 128;
// Step texts are matched only below this many steps; a continuous parameter
// has ~2^31, far too many to walk on the message thread.
constexpr int fewParameterSteps = 4096;

juce::String parameterIdOrName(juce::AudioProcessorParameter& parameter)
{
    // A parameter without an id is described under its name, which setEffectParameterValue accepts
    // as well.
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(&parameter))
        return withId->getParameterID();
    return parameter.getName(effectTextLimit);
}

std::optional<double> readEffectNumberText(const juce::String& text)
{
    const auto trimmed = text.trim();
    // Without this test an empty text would pass as 0, since strtod stops at the start, which is
    // also the end.
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double number = std::strtod(utf8.c_str(), &end);
    // The number must fill the whole text: "-6" passes, "-6 dB" does not. Infinity, NaN and
    // overflowing numbers such as "1e999" are refused too.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite(number))
        return std::nullopt;
    return number;
}

// The result carries no scale of its own: a matched step or a bool is normalised, while a plain
// number keeps the caller's units, which setEffectParameterValue interprets by parameter type.
std::optional<double> valueAsNumber(juce::AudioProcessorParameter& parameter, const juce::var& value)
{
    if (value.isBool())
        return static_cast<bool>(value) ? 1.0 : 0.0;
    // A 64-bit integer is neither of these in JUCE, so it goes on as text.
    if (value.isInt() || value.isDouble())
    {
        const double number = value;
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    const auto text = value.toString();
    const int steps = parameter.getNumSteps();
    // Step texts come before number parsing, so a step labelled "2" is chosen by its label and not
    // read as the number 2. If steps share a text, the lowest wins. With 5 steps, a match at i = 2
    // gives 2 / 4 = 0.5.
    if (steps > 0 && steps <= fewParameterSteps)
        for (int i = 0; i < steps; ++i)
        {
            const float normalised = steps < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps - 1);
            if (parameter.getText(normalised, effectTextLimit) == text)
                return normalised;
        }
    return readEffectNumberText(text);
}
} // namespace

float currentNormalizedValue(juce::AudioProcessor& processor, juce::AudioProcessorParameter& parameter)
{
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(&parameter))
        if (auto* raw = builtInEffectParameter(processor, ranged->getParameterID()))
        {
            const auto& range = ranged->getNormalisableRange();
            // The raw value is in the parameter's own units. Snapping first puts it in range and
            // on the interval: in a linear range 0..10 with interval 1, 3.4 becomes 3, then 0.3.
            return range.convertTo0to1(range.snapToLegalValue(raw->load()));
        }
    return parameter.getValue();
}

std::vector<juce::NamedValueSet> describeEffectParameters(juce::AudioProcessor& processor)
{
    std::vector<juce::NamedValueSet> descriptions;
    for (auto* parameter : parameterOwnerOf(processor).getParameters())
    {
        // A hosted plug-in's values are what it reports, NaN included: the
        // description is kept in the project document, where NaN has no form.
        const float v = tramelo::finiteClamp(currentNormalizedValue(processor, *parameter), 0.0f, 1.0f, 0.0f);
        const float defaultValue = tramelo::finiteClamp(parameter->getDefaultValue(), 0.0f, 1.0f, 0.0f);
        const auto textAt = [parameter](float normalised) { return parameter->getText(normalised, effectTextLimit); };
        juce::NamedValueSet d;
        d.set("id", parameterIdOrName(*parameter));
        d.set("name", parameter->getName(effectTextLimit));
        d.set("unit", parameter->getLabel());
        d.set("displayMin", textAt(0.0f));
        d.set("displayMid", textAt(0.5f));
        d.set("displayMax", textAt(1.0f));
        d.set("displayDefault", textAt(defaultValue));
        d.set("displayValue", textAt(v));
        d.set("defaultNormalized", static_cast<double>(defaultValue));
        d.set("valueNormalized", static_cast<double>(v));

        // The order of these tests matters: bool and choice parameters also report themselves as
        // discrete, so the general discrete branch has to come after them.
        if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(parameter))
        {
            const auto& range = floatParameter->range;
            d.set("type", "float");
            d.set("min", static_cast<double>(range.start));
            d.set("max", static_cast<double>(range.end));
            d.set("interval", static_cast<double>(range.interval));
            // Here default and value are in the range's own units, next to the normalised pair set
            // above.
            d.set("default", static_cast<double>(range.convertFrom0to1(defaultValue)));
            d.set("value", static_cast<double>(range.convertFrom0to1(v)));
        }
        else if (dynamic_cast<juce::AudioParameterBool*>(parameter) != nullptr)
        {
            d.set("type", "bool");
            d.set("default", defaultValue >= 0.5f);
            d.set("value", v >= 0.5f);
        }
        else if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameter))
        {
            d.set("type", "choice");
            const int n = choice->choices.size();
            if (n == 0)
            {
                d.set("default", juce::String());
            }
            else
            {
                const int m = n < 2 ? 0 : n - 1;
                // The normalised default becomes an index: with 3 choices m is 2, so 0.5 gives
                // index 1.
                const int index = juce::jlimit(0, m, juce::roundToInt(defaultValue * static_cast<float>(m)));
                d.set("default", choice->choices[index]);
            }
            for (int i = 0; i < n; ++i)
                d.set("choice_" + juce::String(i), choice->choices[i]);
            d.set("value", textAt(v));
        }
        else if (parameter->isDiscrete())
        {
            d.set("type", "choice");
            const int steps = parameter->getNumSteps();
            // The positions use the same formula as valueAsNumber, so a listed text can be set
            // again and lands on its step. A single step sits at 0, which avoids dividing by zero.
            for (int i = 0; i < steps && i < fewParameterSteps; ++i)
                d.set("choice_" + juce::String(i),
                      textAt(steps < 2 ? 0.0f : static_cast<float>(i) / static_cast<float>(steps - 1)));
            d.set("default", textAt(defaultValue));
            d.set("value", textAt(v));
        }
        else
        {
            d.set("type", "float");
            d.set("min", 0.0);
            d.set("max", 1.0);
            d.set("default", static_cast<double>(defaultValue));
            d.set("value", static_cast<double>(v));
        }
        descriptions.push_back(std::move(d));
    }
    return descriptions;
}

void setEffectParameterValue(juce::AudioProcessor& processor, const juce::String& nameOrId, const juce::var& value)
{
    juce::AudioProcessorParameter* target = nullptr;
    // The first parameter whose name or id matches wins, so an earlier parameter's name beats a
    // later one's id. Without a match nothing is set and the host is not notified.
    for (auto* parameter : parameterOwnerOf(processor).getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter);
        if (parameter->getName(effectTextLimit) == nameOrId || (withId != nullptr && withId->getParameterID() == nameOrId))
        {
            target = parameter;
            break;
        }
    }
    if (target == nullptr)
        return;
    const auto number = valueAsNumber(*target, value);
    if (! number.has_value())
        return;
    auto x = static_cast<float>(*number);
    if (auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*>(target))
    {
        const auto& range = floatParameter->range;
        // Limited in its own units before conversion: in a linear range -60..0, -15 gives 0.75 and
        // -90 is held at -60, giving 0.
        x = range.convertTo0to1(juce::jlimit(range.start, range.end, x));
    }
    // Any other parameter is set normalised: a hosted plug-in would take a
    // value past 0 ... 1 as it is, and a switch would keep reporting it.
    target->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, x));
}

juce::String encodeEffectStateText(const juce::MemoryBlock& state)
{
    return state.toBase64Encoding();
}

// Expects the byte count, a dot, then the characters. The block may already have been overwritten
// when the last check fails, so use it only after true.
bool decodeEffectStateText(const juce::String& text, juce::MemoryBlock& state)
{
    const int dot = text.indexOfChar('.');
    if (dot < 0)
        return false;
    const auto count = text.substring(0, dot);
    // Twelve digits at most keep the count well within 64 bits for the comparison below.
    if (! count.containsOnly("0123456789") || count.length() > 12)
        return false;
    // JUCE sizes the block from the count before reading a character: a count
    // far beyond what the characters carry would allocate on their word alone.
    const auto characters = static_cast<juce::int64>(text.length() - dot - 1);
    if (count.getLargeIntValue() > (8 * characters + 5) / 6)
        return false;
    return state.fromBase64Encoding(text) && stateBlockCanBeRestored(state.getData(), state.getSize());
}

// Empty for an effect that is not a hosted plug-in, or whose descriptor lacks a unique id, format,
// manufacturer or name. The version may be blank but is part of the identity, so another version
// gives another text.
juce::String pluginDescriptorIdentity(juce::AudioProcessor& processor)
{
    auto* instance = hostedPluginOf(&processor);
    if (instance == nullptr)
        return {};
    juce::PluginDescription description;
    instance->fillInPluginDescription(description);
    if (description.uniqueId == 0 || description.pluginFormatName.isEmpty() || description.manufacturerName.isEmpty()
        || description.name.isEmpty())
        return {};
    juce::Array<juce::var> parts { description.pluginFormatName, description.manufacturerName, description.name,
                                   juce::String::toHexString(description.uniqueId), description.version };
    // JSON quotes each part, so a comma or quote inside a name cannot blur where one part ends and
    // the next begins.
    return "plugin_descriptor_v1:"
           + juce::JSON::toString(juce::var(parts), true, 15);
}

} // namespace tramelo_engine
