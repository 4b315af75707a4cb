#pragma once

// Which parameters of a built-in effect the application uses: the ones an
// effect snapshot saves and restores, the panels list, presets set and the
// assistant sees, in one fixed order per effect. A hosted plug-in is not in
// the table and passes through whole. With it, the name rules: the built-in
// effect ids the assistant may name, a written parameter name resolved to an
// exposed one, and free effect text normalised for matching.

#include "app/core/json_text.h"
#include "app/core/text_units.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tramelo
{

// The exposed parameter names of a built-in effect, in their order; none for
// any other name. The name is trimmed first.
const std::vector<std::string>* exposedEffectParameterNames(std::string_view effectName);

// True when the name is a built-in effect with an exposure entry.
bool hasCanonicalExposedEffectParameters(std::string_view effectName);

// The names a snapshot of the effect saves and restores: the exposed ones,
// then settings the panels do not list (a Delay's tempo sync); none for any
// other name.
const std::vector<std::string>* savedEffectParameterNames(std::string_view effectName);

// The descriptions of the given names in their order, the first of equal
// (trimmed) names; with no names the list as given.
template <typename Description, typename NameOf>
std::vector<Description> effectParametersNamed(const std::vector<std::string>* names, std::vector<Description> descriptions,
                                               NameOf nameOf)
{
    if (names == nullptr)
        return descriptions;
    std::unordered_map<std::string, Description*> byName;
    for (auto& description : descriptions)
        if (auto name = trimmed(nameOf(description)); ! name.empty())
            byName.emplace(std::move(name), &description); // the first of equal names stays
    std::vector<Description> exposed;
    exposed.reserve(names->size());
    for (const auto& name : *names)
        if (const auto found = byName.find(name); found != byName.end())
            exposed.push_back(std::move(*found->second));
    return exposed;
}

// The engine's descriptions ({"id", "name", "value", ...}) of the exposed
// parameters in table order, the first of equal (trimmed) names; for an
// effect outside the table the list as given. nameOf gives a description's name.
template <typename Description, typename NameOf>
std::vector<Description> exposedEffectParameters(std::string_view effectName, std::vector<Description> descriptions, NameOf nameOf)
{
    return effectParametersNamed(exposedEffectParameterNames(effectName), std::move(descriptions), nameOf);
}

std::vector<Json> exposedEffectParameters(std::string_view effectName, const std::vector<Json>& descriptions);

// Name to value of the saved descriptions, in their order; for an effect
// outside the table every named one, a later equal name overwriting.
Json savedEffectParameterValues(std::string_view effectName, const std::vector<Json>& descriptions);

// Of a name-to-value object, the saved keys in table order; for an effect
// outside the table the object as given.
Json savedEffectParameterValueMap(std::string_view effectName, const Json& values);

// The built-in effect id the text names (exactly, else by case alone when
// just one id matches); none otherwise.
std::optional<std::string> canonicalTrameloBuiltInEffectId(std::string_view text);
// The built-in effect free text asks for ("add reverb plugin" is "Reverb"):
// aliases first, then the names, then a vote of the words; none when nothing fits.
std::optional<std::string> pickTrameloEffect(std::string_view text);
const std::vector<std::string>& canonicalTrameloBuiltInEffectIds();

// Trimmed, lower-cased, runs of white space, "_" and "-" removed.
std::string normalizedEffectParameterSpelling(std::string_view text);

// The exposed name a written parameter name means: itself, the one exposed
// name of the same spelling, or the one target of a matching alias.
std::optional<std::string> canonicalExposedEffectParameterName(std::string_view effectName, std::string_view requested,
                                                               const std::set<std::string>& exposedNames);

// Lower case, every run of characters other than a-z and 0-9 one space, trimmed.
std::string normalizeEffectText(std::string_view text);

} // namespace tramelo
