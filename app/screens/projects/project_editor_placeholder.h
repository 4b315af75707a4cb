#pragma once

// The editor route's page until the editor's own layout is mounted on it: a
// full page naming the open project and its rows, with a back button. It
// owns the editor's screen, whose state opens the project (the engine, then
// the project load off the message thread); the page shows what that state
// holds once it is ready. Back goes through the editor's back path.

#include "app/screens/projects/project_editor_route.h"
#include "app/ui/route_result.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioEditorScreen;
class EditorNoticeHost;

class ProjectEditorPlaceholder : public juce::Component
{
public:
    explicit ProjectEditorPlaceholder(ProjectEditorHandOff handOff);
    ~ProjectEditorPlaceholder() override;

    // The editor's session is ready: its project is loaded.
    bool isLoaded() const noexcept { return loaded; }
    // The editor could not start (before its project load).
    bool startupFailed() const noexcept { return failed; }
    const juce::String& projectName() const noexcept { return name; }
    const juce::StringArray& rowNames() const noexcept { return rows; }
    AudioEditorScreen& editorScreen() noexcept { return *editor; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // The editor's view refresh: takes the name and rows from its state.
    void showEditorState();
    EditorNoticeHost* noticeHost();

    std::shared_ptr<ProjectEditorPlaceholder*> alive;
    juce::String name;
    juce::StringArray rows;
    bool loaded = false;
    bool failed = false;
    std::unique_ptr<juce::Component> backButton;
    std::unique_ptr<EditorNoticeHost> notices;
    const juce::Component* noticesFor = nullptr;
    std::unique_ptr<AudioEditorScreen> editor;
};

// Pushes the editor route above the context's root navigator; the result
// completes when the route closes.
ui::RouteResult<AudioEditorExitAction> openProjectEditorRoute(juce::Component& context, ProjectEditorHandOff handOff);

} // namespace tramelo
