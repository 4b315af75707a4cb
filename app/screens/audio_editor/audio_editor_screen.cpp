#include "app/screens/audio_editor/audio_editor_screen.h"

namespace tramelo
{

AudioEditorScreen::AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                                     EditorLifecycleHooks hooks)
{
    state = std::make_unique<AudioEditorScreenState2>(std::move(services));
    if (! hooks.isAppInForeground)
        hooks.isAppInForeground = [this] { return windowInForeground(); };
    state->lifecycleHooks() = std::move(hooks);
    state->initState(std::move(opening));
}

AudioEditorScreen::~AudioEditorScreen()
{
    state->dispose();
}

bool AudioEditorScreen::windowInForeground() const
{
    // Before the screen is on a window the application's state is unknown,
    // which counts as the foreground. Keyboard focus is not asked: a virtual
    // display never gives it.
    const auto* peer = getPeer();
    if (peer == nullptr)
        return true;
    const auto* window = getTopLevelComponent();
    return window->isVisible() && ! peer->isMinimised();
}

} // namespace tramelo
