#pragma once

// What the row and master chain panels show alike: the "Delete Effect?"
// question, the add-effect dialog, the chain menu (its button, the floating
// surface with title, close control and Copy/Paste/Clear), the open effect's
// parameter page and its "Automate" menu. Each is driven by the chain core.

#include "app/widgets/effects_panel/row_effects_panel_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace tramelo
{
class MixChangeHighlighter;
}

namespace tramelo::widgets
{

class EditorEffectControl;
class EditorEffectMenuReveal;
class EffectParamsPage;
class HaloHighlighter;
class UnavailableEffectTile;

// "Delete Effect?" over the host's window; true to delete.
async::Task<bool> confirmEffectDelete(juce::Component& host, const juce::String& content);
// A panel's preset dialogs: the confirmation over the host's window (title its
// name, content its text, translated here; true only for "Load Preset"), and
// the load's progress dialog, which neither Escape nor a barrier tap closes
// (the returned function closes it). The question outlives the panel, so the
// progress shows on the navigator the question was asked on: a load confirmed
// after the panel went still blocks the editor until it ends.
struct EffectPresetDialogs
{
    std::function<async::Task<bool>(const std::string& name, const std::string& text)> confirm;
    std::function<std::function<void()>()> showProgress;
};
EffectPresetDialogs effectPresetDialogs(juce::Component& host);
// Opens the add-effect dialog over the host's window and answers it.
juce::Component* openAddEffectDialog(juce::Component& host, AddEffectDialogRequest request);
// The halo flash the core asks for, on the editor's highlighter (none without one).
std::function<void(const std::vector<std::string>&, std::chrono::milliseconds)> effectHaloFlasher(MixChangeHighlighter* highlighter);

// A halo of the trimmed keys drawn behind a view, so the view never moves
// between parents when its keys change; none without a highlighter or keys.
std::unique_ptr<juce::Component> effectHaloBehind(HaloHighlighter* highlighter, const std::vector<std::string>& texts, float radius, const juce::String& id);

// The tile of a missing plug-in's slot, labelled with its name (its id when
// blank); it removes the slot only while the project may be changed.
std::unique_ptr<UnavailableEffectTile> makeUnavailableEffectTile(RowEffectsPanelState& state, const EffectSnapshot& snapshot, bool deviceLayout,
                                                                 std::function<async::Task<bool>(const juce::String&)> confirm);

// The chain menu's keys and title, e.g. "row_effects_menu_0" or "master_effects_menu".
struct EffectChainMenuNames
{
    juce::String button, panel, close, actionPrefix;
    const char* title = "Row effects";
    float width = 220.0f;
};

// The chain menu of a panel: the button the host places and the reveal it floats.
class EffectChainMenu
{
public:
    EffectChainMenu(juce::Component& host, RowEffectsPanelState& state, EffectChainMenuNames names);
    ~EffectChainMenu();

    // Brings the button, the actions and the reveal in line with the state.
    void sync();
    EditorEffectControl& button() noexcept { return *menuButton; }
    EditorEffectMenuReveal& reveal() noexcept { return *menuReveal; }
    const EffectChainMenuNames& names() const noexcept { return menuNames; }
    // Header, three actions and their gaps.
    static constexpr int surfaceHeight = 32 + 3 * 32 + 14;

private:
    RowEffectsPanelState& state;
    EffectChainMenuNames menuNames;
    std::unique_ptr<EditorEffectControl> menuButton;
    std::unique_ptr<EditorEffectMenuReveal> menuReveal;
    std::vector<EditorEffectControl*> actions;
};

// The open effect's parameter page inside the halo of its keys, remade only when the keys change.
class EffectPageHolder
{
public:
    EffectPageHolder(juce::Component& host, RowEffectsPanelState& state, MixChangeHighlighter* highlighter);
    ~EffectPageHolder();

    // Shows the open effect; extraKeys light the page besides the effect's own.
    void show(const std::vector<std::string>& extraKeys);
    void reset();
    EffectParamsPage* page() const noexcept { return shownPage; }
    juce::Component* view() const noexcept { return halo.get(); }
    void setBounds(juce::Rectangle<int> area);

private:
    void showAutomateMenu(juce::Point<int> screen, std::int64_t index, const std::string& effectName, const std::vector<std::string>& haloKeys,
                          const std::string& parameterId, const std::string& parameterName);

    juce::Component& host;
    RowEffectsPanelState& state;
    MixChangeHighlighter* highlighter;
    std::unique_ptr<juce::Component> halo;
    EffectParamsPage* shownPage = nullptr;
    std::string haloKey;
    // Cancelled when the page goes; its edit hooks check it after any wait.
    async::CancellationSource pageAlive;
};

} // namespace tramelo::widgets
