#pragma once

// The editor route's stand-in until the editor's own screen is mounted on
// it: a full page naming the open project and its rows, with a back button.
// It reads the project's document on a worker; the route closes without an
// exit action.

#include "app/screens/projects/project_editor_route.h"
#include "app/ui/route_result.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

class ProjectEditorPlaceholder : public juce::Component
{
public:
    explicit ProjectEditorPlaceholder(ProjectEditorHandOff handOff);
    ~ProjectEditorPlaceholder() override;

    // Shown once the document was read (or could not be).
    bool isLoaded() const noexcept { return loaded; }
    const juce::String& projectName() const noexcept { return name; }
    const juce::StringArray& rowNames() const noexcept { return rows; }

    void paint(juce::Graphics& g) override;
    void resized() override;

    // The worker's read arrives here.
    void showDocumentFromRead(juce::String projectName, juce::StringArray rowNames);

private:

    ProjectEditorHandOff handOff;
    juce::String name;
    juce::StringArray rows;
    bool loaded = false;
    std::unique_ptr<juce::Component> backButton;
    std::shared_ptr<ProjectEditorPlaceholder*> alive;
};

// Pushes the editor route above the context's root navigator; the result
// completes when the route closes.
ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff);

} // namespace tramelo
