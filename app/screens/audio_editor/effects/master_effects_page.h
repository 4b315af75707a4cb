#pragma once

// The master rack's effect page: a MasterEffectsPanel wired to the editor.
// Reads go to the engine client, edits to the editor's master chain edits
// (each one undo step), the pickers to the editor's plug-in list, and the
// panel's reload, playback read-back and parameter reveal into the editor's
// registrations, where they are withdrawn when the page goes. Every master
// undo step made through the page reloads the panel and refreshes the
// editor view. Message thread only.

#include "app/widgets/effects_panel/master_effects_panel_state.h"
#include "embedding/async/cancellation_source.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioEditorScreenState2;
class MixChangeHighlighter;

namespace widgets
{
class MasterEffectsPanel;
}

// What the editor hands the master panel; the registrations live while pageAlive does.
widgets::MasterEffectsPanelInputs masterEffectsPageInputs(AudioEditorScreenState2& state, async::CancellationToken pageAlive);

class MasterEffectsPage : public juce::Component
{
public:
    MasterEffectsPage(AudioEditorScreenState2& state, MixChangeHighlighter& highlighter);
    ~MasterEffectsPage() override;

    widgets::MasterEffectsPanel& panel() noexcept { return *masterPanel; }
    // The editor's refresh: the project's tempo, for the Delay's note
    // divisions, and whether effects are copied, for Paste.
    void updateValues();
    void resized() override;

private:
    AudioEditorScreenState2& state;
    // Cancelled first on destruction: the editor drops what the panel registered.
    async::CancellationSource lifetime;
    std::unique_ptr<widgets::MasterEffectsPanel> masterPanel;
};

} // namespace tramelo
