#pragma once

// The built-in effects as the add-effect dialog and the chain tiles show
// them: five categories in a fixed order, each effect's icon, and the
// searches of the two picker tabs. Display names are also the names the
// engine creates built-in effects by, so a pick hands on the English name.

#include "app/core/json_text.h"

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

// The glyphs of the catalogue, drawn from paths of our own.
enum class FxGlyph
{
    tune,
    equalizer,
    showChart,
    compress,
    spa,
    bolt,
    contentCut,
    security,
    recordVoiceOver,
    blurCircular,
    repeat,
    compareArrows,
    surroundSound,
    swapVert,
    autoFixHigh,
    areaChart,
    schedule,
    flashOn,
    grain,
    graphicEq,
    vibration,
    waves,
    buildCircle,
    extension,
    extensionOff,
    // The panels' own controls.
    trash,
    dragHandle,
    moreHoriz,
    search,
    star,
    starOutline,
    explore
};

void drawFxGlyph(juce::Graphics& g, FxGlyph glyph, juce::Rectangle<float> box, juce::Colour colour);

// One glyph, centred at its size; it ignores the pointer.
class FxGlyphView : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    float getPreferredWidth() const override { return size; }
    float getPreferredHeight(float) const override { return size; }
    FxGlyphView(FxGlyph glyph, float size, juce::Colour colour);
    void setGlyph(FxGlyph glyph, juce::Colour colour);
    FxGlyph getGlyph() const noexcept { return glyph; }
    juce::Colour getColour() const noexcept { return colour; }
    float getSize() const noexcept { return size; }
    void paint(juce::Graphics& g) override;

private:
    FxGlyph glyph;
    float size;
    juce::Colour colour;
};

struct TrameloFxCategory
{
    std::string name; // English, also its translation key
    FxGlyph icon;
    juce::Colour colour;
    std::vector<std::string> effects;
};

const std::vector<TrameloFxCategory>& trameloFxCatalogue();

// The category whose list holds the trimmed name exactly; none for hosted plug-ins.
const TrameloFxCategory* trameloFxCategoryForName(std::string_view name);
FxGlyph trameloFxIconForName(std::string_view name);

// The categories left by a search, each with only its remaining effects; a
// category or effect matches in English or in its translation.
using FxTranslator = std::function<std::string(const std::string&)>;
std::vector<TrameloFxCategory> filteredTrameloFxCategories(const std::string& search, const FxTranslator& translate);

// The screen width less 96, within 240..620.
float addEffectDialogWidthFor(float screenWidth) noexcept;

// The hosted plug-ins the "On Device" tab may offer: instruments never.
std::vector<Json> effectPluginsOnly(const std::vector<Json>& plugins);
// The on-device list after a search: favourites first, then by display name.
std::vector<Json> filteredOnDeviceEffects(const std::vector<Json>& plugins, const std::string& search, const std::vector<std::string>& favourites);
std::string pluginText(const Json& plugin, const char* key);
std::string pluginDisplayName(const Json& plugin);

} // namespace tramelo::widgets
