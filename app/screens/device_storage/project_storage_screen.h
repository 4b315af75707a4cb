#pragma once

#include "app/screens/device_storage/project_storage_screen_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{
namespace widgets
{
class TrameloGlassPillButton;
class TrameloShellRoundButton;
} // namespace widgets

// One project of the storage list: its name, its size and either the removal
// action or the note that it must be synced first.
class ProjectStorageCard : public juce::Component
{
public:
    ProjectStorageCard(const ProjectStorageRow& row, const L10nContext& l10n, bool removing, std::function<void()> onRemove);
    ~ProjectStorageCard() override;

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getSizeText() const noexcept { return sizeText; }
    const juce::String& getNote() const noexcept { return note; } // empty when removable
    // None when the project is not removable.
    widgets::TrameloGlassPillButton* getRemoveButton() const noexcept { return removeButton.get(); }

    static constexpr int height = 84;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String title;
    juce::String sizeText;
    juce::String note;
    std::unique_ptr<widgets::TrameloGlassPillButton> removeButton;
};

// The storage screen: the signed-in account's projects on this device with
// the space each takes, and removal of a synced project's local folder.
class ProjectStorageScreen : public juce::Component
{
public:
    ProjectStorageScreen(ProjectStorageScreenState::Dependencies dependencies, std::function<void()> onClose);
    ~ProjectStorageScreen() override;

    ProjectStorageScreenState& getState() noexcept { return *state; }
    const std::vector<std::unique_ptr<ProjectStorageCard>>& getCards() const noexcept { return cards; }
    // What the list area shows instead of cards ("", or the empty-list text).
    const juce::String& getMessage() const noexcept { return message; }
    bool isShowingProgress() const noexcept { return showingProgress; }
    widgets::TrameloGlassPillButton* getRetryButton() const noexcept { return retryButton.get(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    void rebuild();

    L10nContext l10n;
    std::unique_ptr<ProjectStorageScreenState> state;
    ui::ChangeNotifier::Subscription subscription;
    std::unique_ptr<widgets::TrameloShellRoundButton> backButton;
    std::unique_ptr<widgets::TrameloGlassPillButton> retryButton;
    juce::Viewport viewport;
    juce::Component list;
    std::vector<std::unique_ptr<ProjectStorageCard>> cards;
    juce::String message;
    bool showingProgress = false;
};

} // namespace tramelo
