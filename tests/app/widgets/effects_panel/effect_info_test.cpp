// The information dialog's copy: stored copies, the generic copy, the order
// of the lines and their fitting to the parameters an effect reports.
#include "app/widgets/effects_panel/effect_info.h"

#include "app/ui/tr.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;
using embedding::EncodableValue;
using InfoLines = std::vector<std::string>;

// Builds one description per name, in the given order. A null name leaves the "name" key out
// altogether, which is a different input from a blank name such as "  "; the unknown-effect cases
// below need both.
std::vector<ParameterDescription> namedParameters(std::initializer_list<EncodableValue> names)
{
    std::vector<ParameterDescription> list;
    for (const auto& name : names)
    {
        ParameterDescription d;
        if (! name.isNull())
            d[EncodableValue("name")] = name;
        d[EncodableValue("value")] = 0.5;
        list.push_back(std::move(d));
    }
    return list;
}

// Chains the two steps the expected copies depend on: the copy is looked up first, then its lines
// are fitted and ordered. Both steps must get the same effect and parameters, or the lines would
// be fitted to a list they were not built from.
EffectInfoCopy fittedInfoCopy(std::string_view effect, const std::vector<ParameterDescription>& parameters)
{
    return effectInfoCopyWithVisibleParameterOrder(effectInfoCopy(effect, parameters), effect, parameters);
}

TEST(EffectInfo, LinesFollowTheEffectsOrderAndItsReportedParameters)
{
    // The ordering table differs from the order of the stored lines. Reverb with no reported
    // parameters keeps Room Size, Predelay, Mix, but with all of them reported it gives Room Size,
    // Mix, Predelay. Width has no stored line, so it gets the generic text and goes last. For an
    // effect without a copy the names are trimmed before duplicates are dropped, so "A" and " A"
    // give one line.
    const struct
    {
        const char* what;
        const char* effect;
        std::vector<ParameterDescription> parameters;
        EffectInfoCopy expected;
    } cases[] = {
        { "reverb in the table's order, an unlisted one after", "Reverb", namedParameters({ "Predelay", "Mix", "Width", "Room Size" }),
          { "Adds room or space around the sound.",
            { "Room Size: space size.", "Mix: dry/wet balance.", "Predelay: time before the room sound starts.",
              "Width: Plugin control." } } },
        { "a stored line of an unreported name is dropped", "Distortion", namedParameters({ "Drive", "DC Offset" }),
          { "Adds grit, drive, and harmonic color.", { "Drive: distortion amount.", "DC Offset: Plugin control." } } },
        { "a padded effect name finds its copy and order", "  Compressor ", namedParameters({ "Mix", "Ratio", "Threshold" }),
          { "Evens out loud and quiet parts.",
            { "Threshold: level where compression starts.", "Ratio: compression strength.", "Mix: dry/wet balance." } } },
        { "an empty list keeps the stored lines", "Reverb", {},
          { "Adds room or space around the sound.",
            { "Room Size: space size.", "Predelay: time before the room sound starts.", "Mix: dry/wet balance." } } },
        { "the clipper's second name", "Tramelo Clipper", namedParameters({ "Ceiling" }),
          { "Trims peaks for a louder, harder sound.", { "Ceiling: max output level." } } },
        { "unknown effect: distinct trimmed names", "Fuzz Box", namedParameters({ "A", " A", "B", EncodableValue() }),
          { "Changes this sound.", { "A: Plugin control.", "B: Plugin control." } } },
        { "unknown effect without names", "Fuzz Box", namedParameters({ EncodableValue(), "  " }),
          { "Changes this sound.", { "Controls depend on the plugin." } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fittedInfoCopy(c.effect, c.parameters), c.expected);
    }
    // The name order is also checked without any copy: the reported order is the reverse of the
    // expected one, so returning the list untouched would fail.
    EXPECT_EQ(visibleEffectInfoParameterNames("EQ 3-Band", namedParameters({ "Output", "High Gain", "Low Gain" })),
              (InfoLines { "Low Gain", "High Gain", "Output" }));
}

TEST(EffectInfo, GenericLinesKeepTheNameInEveryLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        { "en", "Width: Plugin control." },
        { "ko", "Width: 플러그인 컨트롤." },
        { "ja", "Width: プラグインのコントロール。" },
    };
    for (const auto& [language, expected] : cases)
    {
        SCOPED_TRACE(language);
        // The language is shared static state, so each test that changes it sets English again at
        // its end. The checks in between are EXPECTs, which let a failing test go on to that
        // reset.
        ui::Translation::setLanguage(language);
        EXPECT_EQ(translatedEffectInfoLine("Width: Plugin control."), juce::String::fromUTF8(expected));
    }
    ui::Translation::setLanguage("ko");
    // Unlike the generic line, a stored line has its parameter name translated too: Mix becomes
    // 믹스, while Width above stays as the plugin reports it.
    EXPECT_EQ(translatedEffectInfoLine("Mix: dry/wet balance."), juce::String::fromUTF8("믹스: 원음과 효과음의 비율."));
    ui::Translation::setLanguage("en");
}

// The dialog's title is the effect's name and its copy the stored lines, all
// translated: a built-in effect whose name or copy the tables lack shows
// English in a Korean or Japanese dialog.
TEST(EffectInfo, EveryBuiltInEffectsNameAndCopyAreTranslated)
{
    std::vector<std::string> effects { "Tramelo Clipper" }; // the clipper's second name
    // Taking the names from the catalogue brings a newly added built-in effect under this test
    // without an edit here.
    for (const auto& category : trameloFxCatalogue())
        effects.insert(effects.end(), category.effects.begin(), category.effects.end());
    for (const auto* language : { "ko", "ja" })
    {
        ui::Translation::setLanguage(language);
        for (const auto& effect : effects)
        {
            SCOPED_TRACE(std::string(language) + ": " + effect);
            // No parameters are passed, so the lines do not depend on what an effect would report.
            const auto copy = effectInfoCopy(effect, {});
            std::vector<std::string> texts { effect, copy.summary };
            texts.insert(texts.end(), copy.parameterLines.begin(), copy.parameterLines.end());
            for (const auto& text : texts)
            {
                // A text counts as translated when it differs from its English source. A
                // translation spelled exactly like the English would therefore fail as well.
                EXPECT_NE(translatedEffectInfoLine(text), juce::String::fromUTF8(text.c_str())) << text;
            }
        }
    }
    ui::Translation::setLanguage("en");
}

} // namespace
} // namespace tramelo
