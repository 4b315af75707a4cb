#pragma once

// The project settings' pages: the root page (title, the project's own rows,
// one button per section) and a page per section (back button, heading, the
// section's rows), each with the footer under it. The rows come from the
// owner, built again each time a page shows or the owner refreshes it.

#include "app/l10n/l10n_context.h"
#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

enum class ProjectSettingsSection
{
    project,
    audio,
    timeline,
    midi,
    sharing,
    help,
};

inline constexpr ProjectSettingsSection projectSettingsSections[] = {
    ProjectSettingsSection::project, ProjectSettingsSection::audio,   ProjectSettingsSection::timeline,
    ProjectSettingsSection::midi,    ProjectSettingsSection::sharing, ProjectSettingsSection::help,
};

// "project", "audio", ...: the section buttons are keyed "project_settings_" + name.
std::string_view projectSettingsSectionName(ProjectSettingsSection section) noexcept;
// The English label, translated when shown; the project's is never shown.
const char* projectSettingsSectionLabel(ProjectSettingsSection section) noexcept;
juce::String projectSettingsSectionIcon(ProjectSettingsSection section);

class ProjectSettingsMenu : public juce::Component, public ui::PreferredHeight
{
public:
    using Rows = std::vector<std::unique_ptr<juce::Component>>;

    struct Options
    {
        // The rows of a page (required).
        std::function<Rows(ProjectSettingsSection)> content;
        // The sections that have rows; only they get a button.
        std::vector<ProjectSettingsSection> sections;
        std::function<void(ProjectSettingsSection)> onSectionChange;
        std::function<std::unique_ptr<juce::Component>()> footer;
        bool showSharing = false;
        L10nContext context;
        // After each page is built (its height may have changed).
        std::function<void()> onPageBuilt;
    };

    static constexpr float gap = 12.0f;
    static constexpr float sectionButtonHeight = 48.0f;

    explicit ProjectSettingsMenu(Options options);
    ~ProjectSettingsMenu() override;

    ProjectSettingsSection currentSection() const noexcept { return page; }
    // Changing page unfocuses, tells the owner and scrolls back to the top after the frame.
    void showSection(ProjectSettingsSection section);
    // The owner's rebuild: the same page with the options as they are now.
    void update(Options options);
    // Whether the root page lists the section.
    bool listsSection(ProjectSettingsSection section) const;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    void build();

    Options options;
    ProjectSettingsSection page = ProjectSettingsSection::project;
    std::vector<std::unique_ptr<juce::Component>> items;
};

} // namespace tramelo::widgets
