#include "app/screens/audio_editor/audio_editor_screen.h"

namespace tramelo
{

AudioEditorScreen::AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                                     EditorLifecycleHooks hooks, EditorAppLifecycleHooks appLifecycleHooks)
{
    state = std::make_unique<AudioEditorScreenState2>(std::move(services));
    state->lifecycleHooks() = std::move(hooks);
    if (appLifecycleHooks.appLifecycle == nullptr)
        appLifecycleHooks.appLifecycle = &appLifecycle;
    state->appLifecycleHooks() = std::move(appLifecycleHooks);
    state->initState(std::move(opening));
}

AudioEditorScreen::~AudioEditorScreen()
{
    state->dispose();
}

void AudioEditorScreen::parentHierarchyChanged()
{
    // Before the screen is on a window the application's state is unknown,
    // which counts as the foreground.
    windowLifecycle.refresh();
}

} // namespace tramelo
