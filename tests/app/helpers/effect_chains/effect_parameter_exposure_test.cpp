/*
 * Checks the rules by which effect and parameter names decide what is shown, saved and allowed.
 * Parameter descriptions or saved values go through the exposure functions, which filter and order
 * them for built-in effects and leave hosted ones whole. The later tests cover the name lookups:
 * exact ids, parameter aliases, exclusions per row in a mix scope, and free text matched to an
 * effect. The tests share no state; most are tables of input and expected result, with an empty
 * string standing for no match where value_or is used.
 */
#include "app/helpers/effect_chains/effect_parameter_exposure.h"
#include "app/helpers/mixing/mix_generation_scope.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The id is made different from the name on purpose: expected results are keyed by name, so code
// that used the id would fail.
Json describe(const std::string& name, double value)
{
    return Json { { "id", name + "_id" }, { "name", name }, { "value", value } };
}

// A description without a name gives an empty string, so it still shows up in a comparison.
std::vector<std::string> namesOf(const std::vector<Json>& descriptions)
{
    std::vector<std::string> names;
    for (const auto& d : descriptions)
        names.push_back(d.value("name", std::string()));
    return names;
}

// Built-in and hosted effects settle duplicates in opposite ways. For Reverb the first Mix, 20,
// wins over the padded " Mix " with 99; for the hosted plug-in the last Mix, 3, wins. Damping is
// dropped because it is not exposed, and an exposed parameter that the engine did not describe is
// not made up.
TEST(EffectParameterExposure, BuiltInEffectsKeepTheirExposedParametersInTableOrderAndHostedOnesPassThrough)
{
    const std::vector<Json> reverb { describe("Mix", 20), describe("Damping", 5), describe("Room Size", 53), describe(" Mix ", 99) };
    EXPECT_EQ(namesOf(exposedEffectParameters(" Reverb ", reverb)), (std::vector<std::string> { "Room Size", "Mix" })) << "no Predelay";
    EXPECT_EQ(exposedEffectParameters(" Reverb ", reverb)[1]["value"], 20) << "the first of two Mix";
    EXPECT_EQ(savedEffectParameterValues("Reverb", reverb), (Json { { "Room Size", 53 }, { "Mix", 20 } }));

    // The entry without a name passes through the exposed list untouched but is missing from the
    // saved values, where it would have no key.
    const std::vector<Json> hosted { describe("Mix", 1), describe("Drive", 2), describe("Mix", 3), Json { { "value", 4 } } };
    EXPECT_EQ(exposedEffectParameters("Fancy Plug", hosted), hosted) << "unchanged, in engine order";
    EXPECT_EQ(savedEffectParameterValues("Fancy Plug", hosted), (Json { { "Mix", 3 }, { "Drive", 2 } })) << "the last value of two Mix";

    // The saved map gets the same treatment without engine descriptions: Knee is dropped and
    // Threshold moves ahead of Ceiling. The texts are compared so that the order counts too.
    const Json values { { "Ceiling", -0.3 }, { "Threshold", -6 }, { "Knee", 2 } };
    EXPECT_EQ(savedEffectParameterValueMap("Limiter", values).dump(), (Json { { "Threshold", -6 }, { "Ceiling", -0.3 } }).dump());
    EXPECT_EQ(savedEffectParameterValueMap("Fancy Plug", values), values);
    // Having a table of exposed parameters and being a built-in id are separate questions; this
    // name passes the first and fails the second.
    EXPECT_TRUE(hasCanonicalExposedEffectParameters("Stereo Pro"));
    EXPECT_FALSE(canonicalTrameloBuiltInEffectId("Stereo Pro").has_value());
}

// A Delay's tempo sync is not listed but is saved and restored after the
// listed values, so a synced Delay comes back synced.
TEST(EffectParameterExposure, ADelaySavesItsTempoSyncAfterItsListedParameters)
{
    std::vector<Json> delay { describe("Subdivision", 0), describe("Mix", 30), describe("Delay Time", 500),
                              describe("Width", 2), describe("Feedback", 15) };
    delay.push_back(Json { { "id", "bpmSync" }, { "name", "BPM Sync" }, { "value", true } });
    // The helper takes only numbers, so the text value is put in afterwards. Subdivision also
    // stands first in the input, to show that the saved order does not come from there.
    delay[0]["value"] = "8th";
    EXPECT_EQ(namesOf(exposedEffectParameters("Delay", delay)), (std::vector<std::string> { "Delay Time", "Feedback", "Mix" }));
    const auto saved = savedEffectParameterValues("Delay", delay);
    EXPECT_EQ(saved.dump(), R"({"Delay Time":500.0,"Feedback":15.0,"Mix":30.0,"BPM Sync":true,"Subdivision":"8th"})");
    // With no listed value present, the two sync values are still kept, with BPM Sync ahead of
    // Subdivision although the input has them the other way round. Width is dropped as before.
    EXPECT_EQ(savedEffectParameterValueMap("Delay", Json { { "Width", 2 }, { "Subdivision", "8th" }, { "BPM Sync", true } }).dump(),
              R"({"BPM Sync":true,"Subdivision":"8th"})");
}

// Effect ids ignore case and outer spaces but not inner punctuation, so "EQ3 Band" finds nothing,
// and a part such as "Stereo" is not enough.
TEST(EffectParameterExposure, NamesResolveByTheirRules)
{
    const std::vector<std::pair<const char*, const char*>> ids {
        { "eq 3-band", "EQ 3-Band" }, { " Limiter ", "Limiter" }, { "LIMITER", "Limiter" }, { "EQ3 Band", "" }, { "Stereo", "" }, { "", "" },
    };
    for (const auto& [text, id] : ids)
        EXPECT_EQ(canonicalTrameloBuiltInEffectId(text).value_or(""), id) << '"' << text << '"';

    // Two kinds of normalizing are in use. Parameter spelling removes spaces, hyphens and
    // underscores altogether; effect text turns each run of them into one space and trims the
    // ends, so that words stay apart.
    EXPECT_EQ(normalizedEffectParameterSpelling(" Band 1-Gain "), "band1gain");
    EXPECT_EQ(normalizedEffectParameterSpelling("band_1_gain"), "band1gain");
    EXPECT_EQ(normalizeEffectText("De-Esser!!"), "de esser");
    EXPECT_EQ(normalizeEffectText("  EQ   3--Band "), "eq 3 band");

    // The pointer is used without a check, so each effect named in the table below needs an entry
    // among the exposed names.
    const auto exposed = [](const char* effect) {
        const auto* names = exposedEffectParameterNames(effect);
        return std::set<std::string>(names->begin(), names->end());
    };
    struct Case
    {
        const char* effect;
        const char* requested;
        const char* resolved;
    };
    // Short forms such as "offset" resolve through rules of their effect, not by being part of a
    // name: "size" finds nothing for Reverb although Room Size contains it. Both spellings of
    // centre lead to the exposed one.
    for (const auto& c : std::vector<Case> { { "Distortion", "offset", "DC Offset" },
                                              { "Distortion", "shape", "Pre Shape" },
                                              { "Distortion", "Pre Shape", "Pre Shape" },
                                              { "Chorus", "Center-Delay", "Centre Delay" },
                                              { "Vibrato", "center_delay", "Centre Delay" },
                                              { "EQ Parametric", "band 2 q", "Band 2 Q" },
                                              { "Reverb", "size", "" } })
        EXPECT_EQ(canonicalExposedEffectParameterName(c.effect, c.requested, exposed(c.effect)).value_or(""), c.resolved)
            << c.effect << " / " << c.requested;
}

// Refusal needs all of it at once: an effect action, a numeric row that has exclusions, and a name
// that resolves to an excluded effect. Whatever misses one of these is permitted here, even row 5,
// which lies outside the scope, and a row given as the text "2".
TEST(MixGenerationScopeTest, EffectActionsOnAScopedRowAreRefusedOnlyForItsExcludedEffects)
{
    const auto scope = MixGenerationScope::rows({ 1, 2 }, { { 2, { "Limiter" } } });
    struct Case
    {
        const char* what;
        MixAction action;
        bool permitted;
    };
    const std::vector<Case> cases {
        { "excluded on its row", { "ensure_effect", { { "row", 2 }, { "effect_name_contains", "limiter" } } }, false },
        { "row_index 2.0 is row 2", { "adjust_effect_param_by_name", { { "row_index", 2.0 }, { "effect_name_contains", "Limiter" } } }, false },
        { "row 2.7 truncates to 2", { "ensure_effect", { { "row", 2.7 }, { "effect_name_contains", "Limiter" } } }, false },
        { "another scoped row", { "ensure_effect", { { "row", 1 }, { "effect_name_contains", "limiter" } } }, true },
        { "a row out of scope", { "ensure_effect", { { "row", 5 }, { "effect_name_contains", "limiter" } } }, true },
        { "no row", { "ensure_effect", { { "row", "2" }, { "effect_name_contains", "limiter" } } }, true },
        { "not a built-in effect", { "ensure_effect", { { "row", 2 }, { "effect_name_contains", "my limiter" } } }, true },
        { "another kind of action", { "set_gain", { { "row", 2 }, { "effect_name_contains", "Limiter" } } }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scope.permitsGeneratedEffectConstraint(c.action), c.permitted) << c.what;
    EXPECT_TRUE(MixGenerationScope::none().isNone());
    EXPECT_FALSE(scope.isNone());
}

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{

// The result depends on the order of the rules, so a new alias can change texts that matched
// before. The first row shows it: "gain" wins although the text begins with compressor. Text is
// normalized first, which leaves nothing of "!!!"; it has to be turned away then, because every
// name contains an empty text.
TEST(PickTrameloEffect, FreeTextFindsItsBuiltInEffectByAliasNameOrWordVote)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        { "compressor with makeup gain", "Gain" },   // "gain" is the first alias
        { "add reverb plugin", "Reverb" },
        { "frequency boost", "EQ Parametric" },      // it holds "eq"
        { "transient", "Transient Shaper" },         // the name holds the text
        { "shaper transient", "Transient Shaper" },  // two words of the name
        { "pitch correction", "Pitch Corrector" },
        { "pitch up", "Pitch Shift" },
        { "Slap-back ECHO!", "Delay" },
        { "remove plugin", std::nullopt },
        { "", std::nullopt },
        { "!!!", std::nullopt },
        { "stereo widener", std::nullopt },
    };
    for (const auto& [text, effect] : cases)
        EXPECT_EQ(pickTrameloEffect(text), effect) << text;
}

} // namespace
} // namespace tramelo
