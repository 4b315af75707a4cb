/*
 * Holds the built-in effects with their categories and icons, searches them and the hosted
 * plug-ins, and draws the icons as stroked paths. English names are the keys: the category list
 * and the icon table each spell them out, so a renamed effect has to change in both. Both searches
 * trim and lower-case the query and look for it as a substring, with built-ins also tried in
 * translation. Plug-ins are read field by field from JSON that may lack fields or hold other
 * types. Removing instruments and searching plug-ins are separate steps that do not call each
 * other.
 */
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tramelo::widgets
{
namespace
{
// The C library's case mapping follows the process locale, which stays "C"
// and folds only ASCII; lowerCased folds every script.
std::string lower(std::string_view text) { return lowerCased(text); }

// An empty needle is found in every string, which is why both searches deal with an empty query
// before matching.
bool contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }
} // namespace

const std::vector<TrameloFxCategory>& trameloFxCatalogue()
{
    // Built on the first call and kept until the program ends, so references and pointers into it
    // stay valid. The order here is the order in which filtered results come out.
    static const std::vector<TrameloFxCategory> catalogue {
        { "EQ", FxGlyph::equalizer, juce::Colour(0xFF7DC6FFu), { "EQ 3-Band", "EQ Parametric" } },
        { "Dynamics", FxGlyph::compress, juce::Colour(0xFFFFB76Bu),
          { "Compressor", "Dynamic Softener", "Transient Shaper", "Clipper", "Limiter", "De-Esser" } },
        { "Spatial", FxGlyph::blurCircular, juce::Colour(0xFF8FD7CFu), { "Reverb", "Delay", "Stereo", "Stereo Pro" } },
        { "Modulation", FxGlyph::waves, juce::Colour(0xFFD59BFFu), { "Chorus", "Vibrato" } },
        { "Tool", FxGlyph::buildCircle, juce::Colour(0xFF9CB8D4u),
          { "Gain", "Pitch Shift", "Pitch Corrector", "Volume Shaper", "Time Shaper", "Distortion", "Degrade" } },
    };
    return catalogue;
}

// The result points into the static catalogue, so the caller must not free it. Case matters: "
// Reverb " finds Spatial, but "reverb" gives null.
const TrameloFxCategory* trameloFxCategoryForName(std::string_view name)
{
    const auto wanted = trimmed(name);
    for (const auto& category : trameloFxCatalogue())
        if (std::find(category.effects.begin(), category.effects.end(), wanted) != category.effects.end())
            return &category;
    return nullptr;
}

// Compares the name exactly as passed, and any name missing from the table, such as a hosted
// plug-in's, gets the extension glyph.
FxGlyph trameloFxIconForName(std::string_view name)
{
    static const std::vector<std::pair<std::string_view, FxGlyph>> icons {
        { "Gain", FxGlyph::tune },
        { "EQ 3-Band", FxGlyph::equalizer },
        { "EQ Parametric", FxGlyph::showChart },
        { "Compressor", FxGlyph::compress },
        { "Dynamic Softener", FxGlyph::spa },
        { "Transient Shaper", FxGlyph::bolt },
        { "Clipper", FxGlyph::contentCut },
        { "Limiter", FxGlyph::security },
        { "De-Esser", FxGlyph::recordVoiceOver },
        { "Reverb", FxGlyph::blurCircular },
        { "Delay", FxGlyph::repeat },
        { "Stereo", FxGlyph::compareArrows },
        { "Stereo Pro", FxGlyph::surroundSound },
        { "Pitch Shift", FxGlyph::swapVert },
        { "Pitch Corrector", FxGlyph::autoFixHigh },
        { "Volume Shaper", FxGlyph::areaChart },
        { "Time Shaper", FxGlyph::schedule },
        { "Distortion", FxGlyph::flashOn },
        { "Degrade", FxGlyph::grain },
        { "Chorus", FxGlyph::graphicEq },
        { "Vibrato", FxGlyph::vibration },
    };
    for (const auto& [effect, glyph] : icons)
        if (effect == name)
            return glyph;
    return FxGlyph::extension;
}

// A category whose own name matches keeps all its effects; otherwise only its matching effects
// stay, and a category left with none is dropped. "dyn" keeps the whole of Dynamics, while "limit"
// keeps Dynamics with just Limiter.
std::vector<TrameloFxCategory> filteredTrameloFxCategories(const std::string& search, const FxTranslator& translate)
{
    const auto query = lower(trimmed(search));
    const auto& catalogue = trameloFxCatalogue();
    if (query.empty())
        return catalogue;
    // The translator may be an empty std::function, and calling one throws, so it is tested first.
    const auto matches = [&](const std::string& english) {
        return contains(lower(english), query) || (translate && contains(lower(translate(english)), query));
    };
    std::vector<TrameloFxCategory> kept;
    for (const auto& category : catalogue)
    {
        const bool whole = matches(category.name);
        // The catalogue is shared and const, so effects are erased from a copy.
        auto copy = category;
        std::erase_if(copy.effects, [&](const std::string& effect) { return ! whole && ! matches(effect); });
        if (! copy.effects.empty())
            kept.push_back(std::move(copy));
    }
    return kept;
}

float addEffectDialogWidthFor(float screenWidth) noexcept
{
    // std::clamp would hand NaN straight back, so non-finite widths take the upper limit instead.
    if (! std::isfinite(screenWidth))
        return 620.0f;
    // A width of 500 gives 404, 300 is raised from 204 to 240, and 800 is cut from 704 to 620.
    return std::clamp(screenWidth - 96.0f, 240.0f, 620.0f);
}

// Reads a field as text without throwing for a missing key: a non-object, an absent key and null
// all give an empty string.
std::string pluginText(const Json& plugin, const char* key)
{
    if (! plugin.is_object())
        return {};
    const auto found = plugin.find(key);
    if (found == plugin.end() || found->is_null())
        return {};
    // Strings are returned without the quotes that dump would add; other values become their JSON
    // text, so the number 7 reads as "7".
    if (found->is_string())
        return found->get<std::string>();
    return found->dump();
}

std::string pluginDisplayName(const Json& plugin)
{
    // Only a missing or null name falls back to the id; an empty name is returned as it is. The
    // contains test must come before the subscript, because a const JSON object cannot create an
    // absent key.
    if (plugin.is_object() && plugin.contains("name") && ! plugin["name"].is_null())
        return pluginText(plugin, "name");
    return trimmed(pluginText(plugin, "id"));
}

std::vector<Json> effectPluginsOnly(const std::vector<Json>& plugins)
{
    std::vector<Json> effects;
    for (const auto& p : plugins)
    {
        // The type is checked before get<bool>, which throws on other types. A flag that is not a
        // boolean counts as unset, leaving the decision to the category.
        const bool instrument = p.is_object() && p.contains("isInstrument") && p["isInstrument"].is_boolean() && p["isInstrument"].get<bool>();
        // The whole category has to equal "instrument" after trimming and folding; a longer text
        // that merely includes the word does not exclude the plug-in. Entries without a category
        // are kept.
        if (instrument || lower(trimmed(pluginText(p, "category"))) == "instrument")
            continue;
        effects.push_back(p);
    }
    return effects;
}

// Filters first, then pairs each remaining plug-in with a sort key, sorts, and strips the keys
// again. The caller's list is left untouched.
std::vector<Json> filteredOnDeviceEffects(const std::vector<Json>& plugins, const std::string& search, const std::vector<std::string>& favourites)
{
    const auto query = lower(trimmed(search));
    std::vector<Json> kept;
    for (const auto& p : plugins)
    {
        if (query.empty())
        {
            kept.push_back(p);
            continue;
        }
        // Each field is searched on its own, so a query cannot match across two of them. The break
        // stops a plug-in that matches in several fields from being listed twice.
        for (const char* key : { "name", "id", "format", "manufacturer" })
            if (contains(lower(pluginText(p, key)), query))
            {
                kept.push_back(p);
                break;
            }
    }
    const std::set<std::string> starred(favourites.begin(), favourites.end());
    const auto isFavourite = [&](const Json& p) {
        const auto id = trimmed(pluginText(p, "id"));
        // A blank id never counts as a favourite; otherwise one empty entry among the favourites
        // would star every plug-in without an id.
        return ! id.empty() && starred.contains(id);
    };
    // Keys are computed once per plug-in rather than at each comparison, and each is built before
    // its plug-in is moved into the pair.
    std::vector<std::pair<std::pair<bool, std::string>, Json>> keyed;
    keyed.reserve(kept.size());
    // Qualified: effect_chain_keys.cpp has a locale-bound lowerTrimmed of its own
    // in this namespace, which a unity batch holding both files would pick.
    for (auto& p : kept)
        keyed.push_back({ { isFavourite(p), tramelo::lowerTrimmed(pluginDisplayName(p)) }, std::move(p) });
    // By UTF-16 code units, as the plug-in catalogue and the library sort.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // When the flags differ, the favourite goes first, so a starred "Zeta" precedes an
        // unstarred "Alpha". Equal names keep their incoming order because the sort is stable.
        if (a.first.first != b.first.first)
            return a.first.first;
        return compareUtf16(a.first.second, b.first.second) < 0;
    });
    std::vector<Json> sorted;
    sorted.reserve(keyed.size());
    for (auto& item : keyed)
        sorted.push_back(std::move(item.second));
    return sorted;
}

// ---- Glyphs: simple strokes on a 24-unit grid

void drawFxGlyph(juce::Graphics& g, FxGlyph glyph, juce::Rectangle<float> box, juce::Colour colour)
{
    // One grid unit in pixels, taken from the shorter side so the glyph keeps its proportions. A
    // box of 48 by 24 gives 1, with the 24-unit square centred and 12 pixels free on either side.
    const float s = std::min(box.getWidth(), box.getHeight()) / 24.0f;
    const auto o = box.getCentre() - juce::Point<float>(12.0f * s, 12.0f * s);
    // Maps grid coordinates to pixels. Positions go through here, while radii and corner sizes
    // have to be multiplied by s separately.
    const auto p = [&](float x, float y) { return o + juce::Point<float>(x * s, y * s); };
    juce::Path path;
    const auto line = [&](float x1, float y1, float x2, float y2) {
        // Every line is a subpath of its own, so corners where two lines meet are closed by the
        // rounded end caps, not by a path join.
        path.startNewSubPath(p(x1, y1));
        path.lineTo(p(x2, y2));
    };
    const auto circle = [&](float cx, float cy, float r) { path.addEllipse(juce::Rectangle<float>(2 * r * s, 2 * r * s).withCentre(p(cx, cy))); };
    // Approximates a sine with 36 short segments from x 3 to 21; at two periods that is 18
    // segments per period.
    const auto wave = [&](float y, float amplitude, float periods) {
        path.startNewSubPath(p(3, y));
        for (int i = 1; i <= 36; ++i)
        {
            const float x = 3.0f + 18.0f * static_cast<float>(i) / 36.0f;
            path.lineTo(p(x, y + amplitude * std::sin(periods * juce::MathConstants<float>::twoPi * static_cast<float>(i) / 36.0f)));
        }
    };
    // There is no default case, so an enumerator added without a case here would leave the path
    // empty and draw nothing.
    switch (glyph)
    {
        case FxGlyph::tune: line(4, 7, 20, 7); line(4, 17, 20, 17); circle(9, 7, 2); circle(15, 17, 2); break;
        case FxGlyph::equalizer: line(6, 20, 6, 10); line(12, 20, 12, 4); line(18, 20, 18, 13); break;
        case FxGlyph::showChart: line(3, 19, 9, 12); line(9, 12, 13, 16); line(13, 16, 21, 6); break;
        case FxGlyph::compress: line(4, 12, 20, 12); line(12, 3, 12, 8); line(9, 5, 12, 8); line(15, 5, 12, 8); line(12, 21, 12, 16); line(9, 19, 12, 16); line(15, 19, 12, 16); break;
        // A full-turn arc with unequal radii makes the upright ellipse.
        case FxGlyph::spa: path.addCentredArc(p(12, 12).x, p(12, 12).y, 5 * s, 8 * s, 0, 0, juce::MathConstants<float>::twoPi, true); line(4, 20, 20, 20); break;
        case FxGlyph::bolt: line(13, 2, 6, 13); line(6, 13, 12, 13); line(12, 13, 10, 22); line(10, 22, 18, 10); line(18, 10, 12, 10); line(12, 10, 13, 2); break;
        case FxGlyph::contentCut: circle(7, 17, 3); circle(17, 17, 3); line(9, 15, 18, 3); line(15, 15, 6, 3); break;
        case FxGlyph::security: line(12, 2, 20, 6); line(20, 6, 19, 14); line(19, 14, 12, 22); line(12, 22, 5, 14); line(5, 14, 4, 6); line(4, 6, 12, 2); break;
        case FxGlyph::recordVoiceOver: circle(9, 9, 4); line(2, 21, 4, 16); line(4, 16, 14, 16); line(14, 16, 16, 21); line(17, 6, 19, 4); line(17, 12, 21, 13); break;
        case FxGlyph::blurCircular: circle(12, 12, 9); circle(12, 12, 5); circle(12, 12, 1.5f); break;
        case FxGlyph::repeat: line(5, 9, 19, 9); line(16, 6, 19, 9); line(5, 9, 5, 12); line(19, 15, 5, 15); line(8, 18, 5, 15); line(19, 15, 19, 12); break;
        case FxGlyph::compareArrows: line(3, 8, 17, 8); line(14, 5, 17, 8); line(14, 11, 17, 8); line(21, 16, 7, 16); line(10, 13, 7, 16); line(10, 19, 7, 16); break;
        case FxGlyph::surroundSound: path.addRoundedRectangle(juce::Rectangle<float>(p(2, 4), p(22, 20)), 2 * s); circle(12, 12, 4); circle(12, 12, 1); break;
        case FxGlyph::swapVert: line(8, 4, 8, 18); line(5, 7, 8, 4); line(11, 7, 8, 4); line(16, 20, 16, 6); line(13, 17, 16, 20); line(19, 17, 16, 20); break;
        case FxGlyph::autoFixHigh: line(4, 20, 16, 8); line(18, 2, 18, 6); line(16, 4, 20, 4); line(20, 12, 20, 16); line(18, 14, 22, 14); break;
        case FxGlyph::areaChart: line(3, 20, 3, 14); line(3, 14, 9, 8); line(9, 8, 14, 13); line(14, 13, 21, 5); line(21, 5, 21, 20); line(21, 20, 3, 20); break;
        case FxGlyph::schedule: circle(12, 12, 9); line(12, 7, 12, 12); line(12, 12, 16, 14); break;
        case FxGlyph::flashOn: line(7, 2, 7, 13); line(7, 13, 10, 13); line(10, 13, 10, 22); line(10, 22, 17, 10); line(17, 10, 13, 10); line(13, 10, 17, 2); line(17, 2, 7, 2); break;
        case FxGlyph::grain: circle(6, 6, 1.5f); circle(12, 10, 1.5f); circle(18, 6, 1.5f); circle(8, 16, 1.5f); circle(16, 16, 1.5f); circle(12, 20, 1.5f); break;
        case FxGlyph::graphicEq: line(4, 10, 4, 14); line(8, 6, 8, 18); line(12, 3, 12, 21); line(16, 7, 16, 17); line(20, 10, 20, 14); break;
        case FxGlyph::vibration: path.addRoundedRectangle(juce::Rectangle<float>(p(8, 3), p(16, 21)), 1.5f * s); line(4, 8, 4, 16); line(20, 8, 20, 16); line(1, 10, 1, 14); line(23, 10, 23, 14); break;
        case FxGlyph::waves: wave(8, 2.0f, 2.0f); wave(16, 2.0f, 2.0f); break;
        case FxGlyph::buildCircle: circle(12, 12, 9); line(8, 16, 14, 10); circle(15, 9, 2); break;
        case FxGlyph::extension:
        case FxGlyph::extensionOff:
            path.addRoundedRectangle(juce::Rectangle<float>(p(4, 7), p(18, 21)), 1.5f * s);
            circle(11, 5, 2);
            circle(20, 14, 2);
            // Both variants share the puzzle shape; the slash is the only difference.
            if (glyph == FxGlyph::extensionOff)
                line(2, 2, 22, 22);
            break;
        case FxGlyph::trash: line(4, 6, 20, 6); line(9, 6, 9, 3); line(9, 3, 15, 3); line(15, 3, 15, 6); line(6, 6, 7, 21); line(7, 21, 17, 21); line(17, 21, 18, 6); line(10, 10, 10, 17); line(14, 10, 14, 17); break;
        case FxGlyph::dragHandle: line(5, 9, 19, 9); line(5, 15, 19, 15); break;
        case FxGlyph::moreHoriz: circle(5, 12, 1.2f); circle(12, 12, 1.2f); circle(19, 12, 1.2f); break;
        case FxGlyph::search: circle(10, 10, 6); line(14.5f, 14.5f, 20, 20); break;
        case FxGlyph::star:
        case FxGlyph::starOutline:
        {
            // The star is a path of its own so that it can be filled before it joins the common
            // outline. Both variants are stroked below, so they have the same outer size.
            juce::Path star;
            star.addStar(p(12, 12.5f), 5, 4.2f * s, 9.5f * s, 0.0f);
            if (glyph == FxGlyph::star)
            {
                g.setColour(colour);
                g.fillPath(star);
            }
            path.addPath(star);
            break;
        }
        case FxGlyph::explore: circle(12, 12, 9); line(15, 9, 13, 13); line(13, 13, 9, 15); line(9, 15, 11, 11); line(11, 11, 15, 9); break;
    }
    g.setColour(colour);
    // The stroke scales with the glyph but stops at 1.2 pixels, which takes effect when the box's
    // shorter side is under 16.
    g.strokePath(path, juce::PathStrokeType(std::max(1.2f, 1.8f * s), juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tramelo::widgets

namespace tramelo::widgets
{

// Clicks pass through to whatever lies behind, so a glyph can sit on a button without blocking it.
// The size stays as given here; setGlyph changes only glyph and colour.
FxGlyphView::FxGlyphView(FxGlyph g, float s, juce::Colour c) : glyph(g), size(s), colour(c) { setInterceptsMouseClicks(false, false); }

void FxGlyphView::setGlyph(FxGlyph g, juce::Colour c)
{
    // Setting the same glyph and colour again costs no repaint, so callers may do it freely on
    // every refresh.
    if (g == glyph && c == colour)
        return;
    glyph = g;
    colour = c;
    repaint();
}

// The box has the fixed size whatever the component's bounds, so a larger component gets a centred
// glyph, not a bigger one.
void FxGlyphView::paint(juce::Graphics& g) { drawFxGlyph(g, glyph, getLocalBounds().toFloat().withSizeKeepingCentre(size, size), colour); }

} // namespace tramelo::widgets
