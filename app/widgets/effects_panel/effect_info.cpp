/*
 * Builds the text of an effect's information dialog from a fixed English table and the parameters
 * the effect reports. A copy is first chosen by effect name, with generic lines for effects
 * outside the table, and then refitted so that its lines match the reported parameters one for
 * one. The text before a line's colon is the key that joins the two sides. Translation comes last,
 * line by line, so the earlier steps compare and join English text only.
 */
#include "app/widgets/effects_panel/effect_info.h"

#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "app/ui/tr.h"

#include <algorithm>
#include <map>
#include <set>

namespace tramelo::widgets
{

namespace
{

// The views refer to string literals, which live as long as the program, so the table owns no
// text. Text built at run time must not be put here.
struct StoredEffectInfo
{
    std::string_view effect;
    std::string_view summary;
    std::vector<std::string_view> lines;
};

// Built once on the first call and shared by reference afterwards. The part of each line before
// the colon has to equal the parameter's reported name, capitals included: a line keyed "Room
// size" would not be found for "Room Size", and the dialog would show the generic line instead.
const std::vector<StoredEffectInfo>& storedEffectInfos()
{
    static const std::vector<StoredEffectInfo> copies {
        { "Reverb", "Adds room or space around the sound.",
          { "Room Size: space size.", "Predelay: time before the room sound starts.", "Mix: dry/wet balance." } },
        { "Compressor", "Evens out loud and quiet parts.",
          { "Threshold: level where compression starts.", "Ratio: compression strength.", "Attack: how fast it grabs peaks.",
            "Release: how fast it lets go.", "Makeup: output level after compression.", "Mix: dry/wet balance." } },
        { "Dynamic Softener", "Reduces harsh moments without dulling everything.",
          { "Mode: softening style.", "Depth: amount of softening.", "Focus: detail sensitivity.", "Attack: how fast it reacts.",
            "Release: how fast it recovers.", "Cut Limit: max reduction.", "Process Trim: input into the softener.",
            "Mix: dry/wet balance.", "Output: final level.", "Delta: monitor what is being reduced.",
            "Low Range: lowest frequency affected.", "High Range: highest frequency affected." } },
        { "Transient Shaper", "Changes the punch and tail of hits.",
          { "Attack: front-edge punch.", "Sustain: tail length and body.", "Pump: movement after the hit.",
            "Speed: response speed.", "Clip: catches sharp peaks." } },
        { "Limiter", "Stops peaks from getting too loud.",
          { "Threshold: level where limiting starts.", "Release: recovery speed.", "Ceiling: max output level." } },
        { "Clipper", "Trims peaks for a louder, harder sound.",
          { "Threshold: level where clipping starts.", "Ceiling: max output level." } },
        { "Tramelo Clipper", "Trims peaks for a louder, harder sound.",
          { "Threshold: level where clipping starts.", "Ceiling: max output level." } },
        { "EQ 3-Band", "Quick tone control for lows, mids, and highs.",
          { "Low Gain: bass cut or boost.", "Mid Gain: body and presence cut or boost.", "High Gain: brightness cut or boost." } },
        { "Degrade", "Adds digital wear and texture.",
          { "Mode: texture style.", "Tone: brightness.", "Depth: amount of degradation.", "Spread: stereo width." } },
        { "Delay", "Repeats the sound like an echo.",
          { "Delay Time: spacing between echoes.", "Feedback: number of repeats.", "Mix: dry/wet balance." } },
        { "De-Esser", "Reduces sharp S sounds and vocal harshness.",
          { "Frequency: harsh range to target.", "Threshold: level where reduction starts.", "Amount: reduction strength.",
            "Mix: dry/wet balance." } },
        { "Distortion", "Adds grit, drive, and harmonic color.",
          { "Drive: distortion amount.", "Volume: level after distortion.", "Mix: dry/wet balance.",
            "Anger: extra bite and saturation.", "Offset: asymmetry and edge.", "HPF Frequency: low cutoff before distortion.",
            "LPF Frequency: high cutoff after distortion.", "Shape: distortion curve.", "Shape Tilt: tilts the distortion shape.",
            "Distortion Type: clipping style." } },
        { "Stereo", "Controls stereo width.",
          { "Width: wider or narrower stereo image.", "Low Bypass: keeps bass centered.", "Mono: folds the signal to center." } },
        { "Stereo Pro", "Shapes the stereo image more precisely.",
          { "Gain: output level.", "Width: stereo spread.", "Asymmetry: left/right balance shape.", "Rotation: image angle." } },
        { "Volume Shaper", "Creates rhythmic volume movement.",
          { "Shape: volume curve.", "Rate: movement speed.", "Phase: timing offset.", "Depth: movement amount.",
            "Smooth: softer edges.", "Swing: groove feel.", "Mix: dry/wet balance." } },
        { "Time Shaper", "Creates rhythmic timing changes.",
          { "Pattern: timing movement.", "Rate: movement speed.", "Phase: timing offset.", "Amount: effect strength.",
            "Smooth: softer edges.", "Swing: groove feel.", "Mix: dry/wet balance." } },
        { "Chorus", "Adds a wider, doubled sound.",
          { "Rate: movement speed.", "Depth: movement amount.", "Mix: dry/wet balance." } },
        { "Vibrato", "Adds pitch movement.", { "Rate: movement speed.", "Depth: pitch movement amount.", "Mix: dry/wet balance." } },
        { "Gain", "Changes overall level.", { "Volume: output level." } },
        { "Pitch Shift", "Moves pitch up or down.", { "Semitones: pitch shift amount.", "Mix: dry/wet balance." } },
        { "Pitch Corrector", "Pulls notes toward a key.",
          { "Key: target key.", "Scale: allowed notes.", "Correction: tuning strength.", "Retune Speed: how fast notes move.",
            "Mix: dry/wet balance." } },
    };
    return copies;
}

// Keeps the first occurrence of each name, in reported order. Names are compared after trimming
// but with their case, so " Mix" and "Mix" become one entry while "mix" stays a second one.
std::vector<std::string> distinctInfoParameterNames(const std::vector<ParameterDescription>& descriptions)
{
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& description : descriptions)
    {
        auto name = trimmed(parameterName(description));
        // The set takes a copy of the name before it is moved into the list. Blank names are
        // dropped without entering the set.
        if (! name.empty() && seen.insert(name).second)
            names.push_back(std::move(name));
    }
    return names;
}

// The tail is the shared constant because translatedEffectInfoLine recognises generic lines by it;
// a differently worded ending would be translated as one whole sentence.
std::string genericParameterLine(std::string_view name)
{
    return std::string(name) + std::string(genericParameterLineTail);
}

// The text before the first colon, when there is one after the first
// character; else the whole line. Trimmed.
std::string parameterLineKey(std::string_view line)
{
    // "Mix: dry/wet balance." gives "Mix". A line that starts with a colon has no name to cut out,
    // so it serves as its own key.
    const auto colon = line.find(':');
    return trimmed(colon != std::string_view::npos && colon > 0 ? line.substr(0, colon) : line);
}

} // namespace

std::vector<std::string> parameterNameSummary(const std::vector<ParameterDescription>& descriptions)
{
    const auto names = distinctInfoParameterNames(descriptions);
    // An effect that reports no usable names still gets one sentence, so the result is never
    // empty. That sentence is no parameter line, and it survives the later refit because a copy
    // without names is passed through unchanged.
    if (names.empty())
        return { "Controls depend on the plugin." };
    std::vector<std::string> lines;
    for (const auto& name : names)
        lines.push_back(genericParameterLine(name));
    return lines;
}

EffectInfoCopy effectInfoCopy(std::string_view effectName, const std::vector<ParameterDescription>& descriptions)
{
    // Only surrounding space is forgiven; the comparison is otherwise exact. The stored lines are
    // returned in full here, including those of parameters the effect does not report now.
    const auto name = trimmed(effectName);
    for (const auto& stored : storedEffectInfos())
        if (stored.effect == name)
            return { std::string(stored.summary), { stored.lines.begin(), stored.lines.end() } };
    return { "Changes this sound.", parameterNameSummary(descriptions) };
}

// Merges two lists in two passes, and neither loses nor invents a parameter that the effect
// reports.
std::vector<std::string> visibleEffectInfoParameterNames(std::string_view effectName,
                                                         const std::vector<ParameterDescription>& descriptions)
{
    auto names = distinctInfoParameterNames(descriptions);
    // The dialog lists parameters in the order the panels expose them.
    const auto* order = exposedEffectParameterNames(effectName);
    // Without a known order, the reported order stands.
    if (names.empty() || order == nullptr)
        return names;
    // First pass: walk the effect's order and take the names that are really reported. With the
    // order A, B, C and the reported names X, C, A this gives A, C.
    std::vector<std::string> ordered;
    for (const auto& listed : *order)
        if (std::find(names.begin(), names.end(), listed) != names.end())
            ordered.push_back(listed);
    // Second pass: append what the order does not mention, in reported order, which completes the
    // example to A, C, X. Names already taken in the first pass are skipped because they are in
    // the order.
    for (auto& name : names)
        if (std::find(order->begin(), order->end(), name) == order->end())
            ordered.push_back(std::move(name));
    return ordered;
}

// Looks up each visible name among the copy's lines, so the names decide both the order and the
// number of lines. With Reverb's copy and the names Mix and Warmth the result is "Mix: dry/wet
// balance." and "Warmth: Plugin control."; the lines for Room Size and Predelay fall away.
EffectInfoCopy effectInfoCopyWithVisibleParameterOrder(const EffectInfoCopy& copy, std::string_view effectName,
                                                       const std::vector<ParameterDescription>& descriptions)
{
    const auto names = visibleEffectInfoParameterNames(effectName, descriptions);
    if (names.empty())
        return copy;
    std::map<std::string, std::string> byKey;
    // When two lines share a key, emplace keeps the first. Lines with a blank key can't be matched
    // to a name and are left out.
    for (const auto& line : copy.parameterLines)
        if (auto key = parameterLineKey(line); ! key.empty())
            byKey.emplace(std::move(key), line);
    EffectInfoCopy fitted { copy.summary, {} };
    for (const auto& name : names)
    {
        const auto found = byKey.find(name);
        fitted.parameterLines.push_back(found != byKey.end() ? found->second : genericParameterLine(name));
    }
    return fitted;
}

juce::String translatedEffectInfoLine(std::string_view line)
{
    // The name comes from the effect and has no entry of its own in the translation, so it is
    // split off: "Warmth: Plugin control." keeps "Warmth" and looks up "Plugin control." alone.
    // One translated phrase thus serves every generic line.
    if (line.ends_with(genericParameterLineTail))
    {
        // The view is not null-terminated at the cut, so pointer and length are passed on
        // together.
        const auto name = line.substr(0, line.size() - genericParameterLineTail.size());
        return juce::String::fromUTF8(name.data(), static_cast<int>(name.size())) + ": " + ui::tr("Plugin control.");
    }
    return ui::tr(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())));
}

} // namespace tramelo::widgets
