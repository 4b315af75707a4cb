#pragma once

// The add-effect dialog: tabs "FX" (the built-in effects by category, with a
// search over English and translated names) and "On Device" (the hosted
// effect plug-ins with favourites), and a close control. A built-in pick
// hands on the English display name; an on-device pick the plug-in's id.
// Either closes the dialog first.

#include "app/core/json_text.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <set>

namespace tramelo::widgets
{

class EditorPanelAction;

class AddEffectDialog : public juce::Component
{
public:
    static constexpr float tabViewHeight = 430.0f;

    // The dialog's width on a screen of the given width.
    explicit AddEffectDialog(AddEffectDialogRequest request, float screenWidth, float screenHeight);
    ~AddEffectDialog() override;

    int currentTab() const noexcept { return tab; }
    void selectTab(int index);
    juce::TextEditor& searchField() noexcept;
    void setSearch(const juce::String& text);
    // What the open tab lists now: category heads and effect rows, or plug-in rows, or its message.
    std::vector<juce::String> shownLines() const;
    // Presses a listed row by its shown text (an effect's translated name, a plug-in's name).
    bool pick(const juce::String& shown);
    void toggleFavourite(const std::string& pluginId);
    void pressDiscover();
    bool isFavourite(const std::string& pluginId) const;
    // The tooltip of a plug-in row's star: what pressing it does.
    juce::String favouriteStarTooltip(const std::string& pluginId) const;
    juce::Component* discoverButton() const noexcept;

    // The dialog's card, centred in whatever room the route gives it.
    juce::Rectangle<int> getCardBounds() const;
    bool hitTest(int x, int y) override { return getCardBounds().contains(x, y); }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class FxPage;
    class DevicePage;
    class Header;
    void close();
    // Its route is on its way out: the pick or the manager has been asked for.
    bool leaving() const;
    void closeAndPick(std::function<void(const std::string&)> picked, std::string value);
    void focusSearch();

    AddEffectDialogRequest request;
    int tab = 0;
    float width, tabHeight;
    std::unique_ptr<Header> header;
    std::unique_ptr<FxPage> fx;
    std::unique_ptr<DevicePage> device;
};

} // namespace tramelo::widgets
