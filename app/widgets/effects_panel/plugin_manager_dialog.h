#pragma once

// The desktop plug-in manager: the catalogue with its rescan progress, the
// favourite and hidden marks, the search folders. It holds no plug-in data:
// every rebuild reads the editor's state and every button calls the
// editor's catalogue operations. The search text and filter live as long as
// the dialog.

#include "app/core/json_text.h"
#include "app/helpers/effect_chains/desktop_plugin_catalog.h"
#include "app/l10n/l10n_context.h"
#include "app/widgets/kit_progress_bar.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class EditorPopupButton;
class ProjectSettingsActionCard;

// What the dialog shows, read from the editor at every rebuild.
struct DesktopPluginManagerState
{
    std::vector<Json> catalogue;   // in catalogue order, hidden entries included
    bool rescanRunning = false;
    std::int64_t scannedCount = 0;
    std::int64_t failureCount = 0;
    std::optional<std::int64_t> lastRescanAtMs;
    std::string currentName;
    std::string currentFormat;
    std::vector<std::string> searchPaths;
    // The running rescan's result is stored and only being written: Cancel
    // could no longer undo it, so it is not offered.
    bool rescanFinishing = false;
};

// All required.
struct DesktopPluginManagerActions
{
    std::function<DesktopPluginManagerState()> read;
    std::function<void()> rescan;   // not waited for
    std::function<void()> cancelRescan;
    std::function<async::Task<>(std::string pluginId)> toggleFavorite;
    std::function<async::Task<>(std::string pluginId)> toggleHidden;
    std::function<async::Task<>()> addFolder;
    std::function<async::Task<>(std::string path)> removeFolder;
    std::function<void()> close;
};

// "3 scanned · 2 found" while a rescan runs; else "<n> cached plug-ins", then
// " - <k> failed validation" and " - Last rescan <local time>" when known; in
// the context's language.
std::string desktopPluginManagerStatus(const DesktopPluginManagerState& state, const L10nContext& context);

class DesktopPluginManagerDialog : public juce::Component
{
public:
    static constexpr int width = 780;
    static constexpr int height = 560;

    DesktopPluginManagerDialog(DesktopPluginManagerActions actions, L10nContext context);
    ~DesktopPluginManagerDialog() override;

    // Reads the editor's state again and lays the dialog out.
    void rebuild();

    void setSearch(const juce::String& text);
    void setFilter(DesktopPluginBrowserFilter filter);
    DesktopPluginBrowserFilter filter() const noexcept { return currentFilter; }

    // What is shown now.
    juce::String statusText() const;
    juce::String actionLabel() const;
    bool actionShown() const;
    juce::String filterLabel() const;
    bool progressShown() const noexcept { return shownState.rescanRunning; }
    const KitProgressBar& progress() const noexcept { return progressBar; }
    // The chip beside the current plug-in's name: its format, empty when none shows.
    juce::String currentFormatChipText() const;
    juce::String emptyText() const;
    std::vector<juce::String> shownNames() const;
    juce::Button* favoriteButtonAt(std::size_t card) const;
    juce::Button* visibilityButtonAt(std::size_t card) const;
    // The header's action: Cancel while a rescan can be cancelled, none while
    // it finishes, else Discover or Rescan.
    void pressAction();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class Card;
    class FolderChip;
    void chooseFilter();
    // Runs a catalogue operation, then rebuilds while the dialog is still open;
    // a failure goes to the debug output under what.
    void thenRebuild(async::Task<> operation, std::string what);

    DesktopPluginManagerActions actions;
    L10nContext context;
    DesktopPluginManagerState shownState;
    std::vector<Json> shownEntries;
    DesktopPluginBrowserFilter currentFilter = DesktopPluginBrowserFilter::all;

    juce::Label title, status, current, empty;
    juce::Rectangle<float> currentFormatChip;
    KitProgressBar progressBar { *this };
    std::unique_ptr<EditorPopupButton> action, closeButton, filterButton, folderButton;
    juce::String actionCaption, filterCaption;
    juce::TextEditor search;
    juce::Component folders, cards;
    juce::Viewport list;
    std::vector<std::unique_ptr<FolderChip>> folderChips;
    std::vector<std::unique_ptr<Card>> cardViews;
};

// The project settings card that opens the manager: "Plugin Manager", the
// rescan's state, and the catalogue's size ("…" while scanning an empty one, else "Scan").
std::unique_ptr<ProjectSettingsActionCard> buildDesktopPluginManagerLauncher(const DesktopPluginManagerState& state,
                                                                             const L10nContext& context, std::function<void()> open);

} // namespace tramelo::widgets
