#pragma once

// What each page of the project settings popup holds, in order: one entry
// per row. A section with no entry gets no button; a row whose builder
// answers null is not shown now. Adding a row is adding its entry.

#include "app/l10n/l10n_context.h"
#include "app/widgets/project_settings_menu.h"

#include <memory>
#include <span>

namespace tramelo
{

class AudioEditorScreenState2;
class ProjectSettingsPopup;

struct ProjectSettingsRowContext
{
    AudioEditorScreenState2& state;
    ProjectSettingsPopup& popup;
    juce::Component& editor; // where the rows' dialogs open
    L10nContext l10n;
};

struct ProjectSettingsRow
{
    widgets::ProjectSettingsSection section;
    std::unique_ptr<juce::Component> (*build)(const ProjectSettingsRowContext& context);
};

std::span<const ProjectSettingsRow> projectSettingsRows();

// The three timeline behaviour switches under their heading "Timeline".
std::unique_ptr<juce::Component> buildTimelineBehaviorSettings(ProjectSettingsPopup& popup, const L10nContext& context);

} // namespace tramelo
