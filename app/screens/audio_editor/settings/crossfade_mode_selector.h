#pragma once

#include "app/l10n/l10n_context.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo
{

namespace widgets
{
class EditorAssetIcon;
}

// The five modes in menu order.
inline constexpr std::array<std::string_view, 5> projectCrossfadeModes { "off", "cut", "linear", "equal_power", "s_curve" };

// Any stored text, aliases and unknown ones included, shows as its mode.
std::string projectCrossfadeModeLabel(std::string_view mode, const L10nContext& context);
juce::String projectCrossfadeModeIcon(std::string_view mode);

// What a chosen mode changes; every member is required.
struct CrossfadeModeSetting
{
    std::function<std::string()> storedMode; // as stored, not normalised
    std::function<bool()> allowProjectMutation;
    std::function<void(const std::function<void()>&)> setStateAndRefreshProjectSettings;
    std::function<void(std::string)> storeMode;
    std::function<async::Task<>()> syncAllClipFadesToEngine;
    std::function<void()> scheduleProjectAutosave;
    // A choice outlives its card (the settings can be rebuilt while the menu is open), not the editor.
    std::function<bool()> editorMounted;
};

// Stores the normalised mode when it differs from the stored text, re-sends
// every clip's fades without waiting and schedules the autosave; not an undo
// step. A project that may not be changed keeps its mode.
bool chooseProjectCrossfadeMode(std::string_view chosen, const CrossfadeModeSetting& setting);

// The card of the project settings: the mode's icon, "Crossfade" over its
// label and a down arrow; a press opens the menu of the five modes.
class CrossfadeModeSelector : public juce::Component
{
public:
    static constexpr float height = 56.0f;
    static constexpr float menuMinWidth = 260.0f;
    static constexpr float menuMaxWidth = 340.0f;

    CrossfadeModeSelector(CrossfadeModeSetting setting, L10nContext context);
    ~CrossfadeModeSelector() override;

    void openMenu();
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    // Return or Space opens the menu, as a tap does.
    bool keyPressed(const juce::KeyPress& key) override;

private:
    CrossfadeModeSetting setting;
    L10nContext context;
    std::unique_ptr<widgets::EditorAssetIcon> icon, arrow;
    bool menuOpen = false;
};

// The selector as the settings show it: inert while the project may not be changed.
std::unique_ptr<juce::Component> buildCrossfadeModeSelector(CrossfadeModeSetting setting, L10nContext context, bool canMutateProject);

} // namespace tramelo
