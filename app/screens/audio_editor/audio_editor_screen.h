#pragma once

// The editor's screen: owns the editor state object and drives its lifecycle
// (initState when made, dispose when it goes). Its layout comes later.

#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioEditorScreen : public juce::Component
{
public:
    // Unset foreground test: the main window is shown and not minimised.
    AudioEditorScreen(EditorOpening opening, AudioEditorScreenState2::Services services,
                      EditorLifecycleHooks hooks = {});
    ~AudioEditorScreen() override;

    AudioEditorScreenState2& getState() noexcept { return *state; }

private:
    bool windowInForeground() const;

    std::unique_ptr<AudioEditorScreenState2> state;
};

} // namespace tramelo
