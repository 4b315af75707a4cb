#pragma once

// The editor's screen: owns the editor state object and drives its lifecycle
// (initState when made, dispose when it goes). Its layout comes later.

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/ui/window_lifecycle_watcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioEditorScreen : public juce::Component
{
public:
    // The dialogs the editor shows over a screen: the application's own,
    // on the screen's navigator, unless a test shows its own.
    using DialogsFor = std::function<EditorDialogServices(const juce::Component& screen)>;
    static EditorDialogServices applicationDialogs(const juce::Component& screen);

    // The editor observes the application's lifecycle as this screen's window shows it.
    AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                      EditorLifecycleHooks hooks = {}, EditorAppLifecycleHooks appLifecycleHooks = {},
                      const DialogsFor& dialogsFor = applicationDialogs);
    ~AudioEditorScreen() override;

    AudioEditorScreenState2& getState() noexcept { return *state; }

private:
    void parentHierarchyChanged() override;

    ui::AppLifecycle appLifecycle;
    ui::WindowLifecycleWatcher windowLifecycle { appLifecycle, *this };
    std::unique_ptr<AudioEditorScreenState2> state;
};

} // namespace tramelo
