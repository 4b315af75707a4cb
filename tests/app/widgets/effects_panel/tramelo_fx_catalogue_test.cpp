/*
 * Checks the effects catalogue behind the add-effect dialog and the list of effects found on the
 * device. One group of tests runs a typed query through the category filter, with a callback
 * supplying translated names, and looks up single effects by exact name. The other group first
 * drops instruments from a plugin list, then filters and orders what remains by query and
 * favourite ids. Both searches ignore case and outer spaces, and the expected lists fix the order
 * as well as the content.
 */
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"

#include "app/l10n/l10n_table.h"

#include <gtest/gtest.h>

#include <map>

namespace tramelo::widgets
{
namespace
{
using Strings = std::vector<std::string>;

// Reduces a result to its category sizes in order, so one comparison covers the whole catalogue.
std::vector<std::size_t> counts(const std::vector<TrameloFxCategory>& categories)
{
    std::vector<std::size_t> n;
    for (const auto& c : categories)
        n.push_back(c.effects.size());
    return n;
}

// Stands in for the translator handed to the filter. A name missing from the map comes back
// unchanged, so it can still be found in English.
std::string korean(const std::string& english)
{
    static const std::map<std::string, std::string> names { { "Compressor", "컴프레서" }, { "Dynamics", "다이내믹스" } };
    const auto found = names.find(english);
    return found == names.end() ? english : found->second;
}

TEST(TrameloFxCatalogueTest, SearchKeepsWholeCategoriesOrSingleEffects)
{
    // A query of spaces counts as no query: all five categories return, 2 + 6 + 4 + 2 + 7 = 21
    // effects.
    EXPECT_EQ(counts(filteredTrameloFxCategories("   ", korean)), (std::vector<std::size_t> { 2, 6, 4, 2, 7 }));

    // A match on the category's own name keeps all of its effects, whether or not their names
    // contain the query.
    const auto dyn = filteredTrameloFxCategories("dyn", korean);
    ASSERT_EQ(dyn.size(), 1u);
    EXPECT_EQ(dyn[0].name, "Dynamics");
    EXPECT_EQ(dyn[0].effects.size(), 6u);

    // "Spatial" does not contain the query, so its effects are tested one by one and only the
    // match stays.
    const auto delay = filteredTrameloFxCategories("delay", korean);
    ASSERT_EQ(delay.size(), 1u);
    EXPECT_EQ(delay[0].name, "Spatial");
    EXPECT_EQ(delay[0].effects, (Strings { "Delay" }));

    const auto stereo = filteredTrameloFxCategories("Stereo", korean);
    ASSERT_EQ(stereo.size(), 1u);
    EXPECT_EQ(stereo[0].effects, (Strings { "Stereo", "Stereo Pro" }));

    // The English name contains no Hangul, so only the callback's "컴프레서" can produce this match.
    const auto translated = filteredTrameloFxCategories("컴프", korean);
    ASSERT_EQ(translated.size(), 1u);
    EXPECT_EQ(translated[0].effects, (Strings { "Compressor" })) << "found by its translation, picked by its English name";

    // Categories left without effects are dropped, not returned empty.
    EXPECT_TRUE(filteredTrameloFxCategories("zzz", korean).empty());
}

TEST(TrameloFxCatalogueTest, CategoriesIconsAndDialogWidths)
{
    // The lookup trims outer spaces but respects case, unlike the search: " Reverb " is found,
    // "reverb" is not.
    ASSERT_NE(trameloFxCategoryForName(" Reverb "), nullptr);
    EXPECT_EQ(trameloFxCategoryForName(" Reverb ")->name, "Spatial");
    EXPECT_EQ(trameloFxCategoryForName("reverb"), nullptr);
    EXPECT_EQ(trameloFxCategoryForName("Synthy"), nullptr);
    EXPECT_EQ(trameloFxIconForName("Delay"), FxGlyph::repeat);
    // A name that differs only in case gets the fallback glyph.
    EXPECT_EQ(trameloFxIconForName("delay"), FxGlyph::extension);

    // The width grows with the screen up to a ceiling: 600 gives 504, which is 84 percent, while
    // 1440 stops at 620.
    for (const auto& [screen, width] : std::vector<std::pair<float, float>> { { 300.0f, 240.0f }, { 600.0f, 504.0f }, { 1440.0f, 620.0f } })
        EXPECT_EQ(addEffectDialogWidthFor(screen), width) << screen;
}

// The add-effect dialog shows every category and effect name through tr(): a
// name the tables lack reads as a lookup that found nothing.
TEST(TrameloFxCatalogueTest, EveryCategoryAndEffectNameIsInTheTables)
{
    for (const auto& category : trameloFxCatalogue())
    {
        // A copy, so that the category's own name can join the same check.
        Strings names = category.effects;
        names.push_back(category.name);
        for (const auto& name : names)
            for (const auto* language : { "ko", "ja" })
                EXPECT_TRUE(L10nTable::general().find(language, name).has_value()) << language << ": " << name;
    }
}

TEST(OnDeviceEffectsTest, FavouritesFirstInstrumentsNever)
{
    // "i" is an instrument by its flag, "j" by a category compared without case or outer spaces.
    // The last entry has no name and shows its trimmed id.
    const std::vector<Json> plugins {
        Json { { "id", "z" }, { "name", "Zeta" }, { "favorite", true } },
        Json { { "id", "a" }, { "name", "alpha" }, { "manufacturer", "Acme Audio" } },
        Json { { "id", "i" }, { "name", "Keys" }, { "isInstrument", true } },
        Json { { "id", "j" }, { "name", "Pad" }, { "category", " INSTRUMENT " } },
        Json { { "id", " nameless " } },
    };
    const auto effects = effectPluginsOnly(plugins);
    ASSERT_EQ(effects.size(), 3u);
    const auto names = [](const std::vector<Json>& list) {
        std::vector<std::string> out;
        for (const auto& p : list)
            out.push_back(pluginDisplayName(p));
        return out;
    };
    EXPECT_EQ(names(filteredOnDeviceEffects(effects, "", { "z" })), (Strings { "Zeta", "alpha", "nameless" }));
    // Favourites come from the id argument, not from the plugin's own "favorite" entry: without
    // "z" in it, Zeta sorts last by name.
    EXPECT_EQ(names(filteredOnDeviceEffects(effects, "", {})), (Strings { "alpha", "nameless", "Zeta" }));
    // The maker's name is searched too; "alpha" itself does not contain "acme".
    EXPECT_EQ(names(filteredOnDeviceEffects(effects, "acme", {})), (Strings { "alpha" }));
    EXPECT_TRUE(filteredOnDeviceEffects(effects, "nothing", {}).empty());
}

// The program never switches the C library's locale, so lower-casing must not
// rest on it: accented, Cyrillic and full-width letters fold like ASCII ones.
TEST(OnDeviceEffectsTest, SearchAndOrderFoldLettersOfEveryScript)
{
    const std::vector<Json> plugins {
        Json { { "id", "e" }, { "name", "Éclat Plate" } },
        Json { { "id", "d" }, { "name", "ДИЛЕЙ" }, { "manufacturer", "Ｒｏｏｍ Ｗｏｒｋｓ" } },
        Json { { "id", "a" }, { "name", "écho" } },
        Json { { "id", "k" }, { "name", "리버브" } },
        Json { { "id", "w" }, { "name", "Ｚｅｎ" } },
        Json { { "id", "m" }, { "name", "🎛 Desk" } },
    };
    const auto names = [](const std::vector<Json>& list) {
        Strings out;
        for (const auto& p : list)
            out.push_back(pluginDisplayName(p));
        return out;
    };
    // The full-width query reaches "ДИЛЕЙ" through its manufacturer, and " ÉCHO " is both trimmed
    // and folded.
    const std::vector<std::pair<std::string, Strings>> searches {
        { "éclat", { "Éclat Plate" } },
        { " ÉCHO ", { "écho" } },
        { "дилей", { "ДИЛЕЙ" } },
        { "ｒｏｏｍ", { "ДИЛЕЙ" } },
        { "리버", { "리버브" } },
    };
    for (const auto& [query, expected] : searches)
        EXPECT_EQ(names(filteredOnDeviceEffects(plugins, query, {})), expected) << query;
    // "Éclat" lower-cases to "éclat", after "écho"; order is by UTF-16 code
    // units, as every other list sorts, so the emoji's surrogates come before
    // the full-width letters.
    EXPECT_EQ(names(filteredOnDeviceEffects(plugins, "", {})),
              (Strings { "écho", "Éclat Plate", "ДИЛЕЙ", "리버브", "🎛 Desk", "Ｚｅｎ" }));
}

TEST(TrameloFxCatalogueTest, SearchFoldsTranslatedNamesOfEveryScript)
{
    // The translation is in capitals and the query in small letters, so the callback's result has
    // to be folded as well.
    const auto cyrillic = [](const std::string& english) { return english == "Reverb" ? std::string("РЕВЕРБЕРАЦИЯ") : english; };
    const auto shown = filteredTrameloFxCategories("реверб", cyrillic);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].effects, (Strings { "Reverb" }));
}

} // namespace
} // namespace tramelo::widgets
