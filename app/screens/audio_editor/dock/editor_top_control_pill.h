#pragma once

// The strip of editing-tool controls at the top of the left rail: the snap
// toggle, the timeline tool's menu button and the quantize menu button. It
// mirrors the timeline's published top controls and drives the timeline
// through its controller. A change of the controls rebuilds it after the
// event that caused it, never under a tap.

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/dock/editor_top_control_pill_rules.h"
#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <optional>

namespace tramelo
{

class AudioCanvasTimelineController;

class EditorTopControlPill : public juce::Component, private juce::AsyncUpdater
{
public:
    struct Inputs
    {
        bool midiClipEditorOpen = false;
        // The piano roll's grid (divisions per bar) while it has one.
        std::optional<std::int64_t> pianoRollGridResolution;
        L10nContext context;
    };

    explicit EditorTopControlPill(AudioCanvasTimelineController& timeline);
    ~EditorTopControlPill() override;

    // Builds after the current event, as a published change does, when the
    // inputs change what the pill shows.
    void update(Inputs inputs);
    const EditorTopControlPillWidths& widths() const noexcept { return segmentWidths; }
    juce::String quantizeText() const { return shownQuantize; }
    juce::String quantizeCaption() const { return shownCaption; }
    bool toolIconMirrored() const noexcept { return mirrored; }
    int buildCount() const noexcept { return builds; }

    void resized() override;

private:
    void handleAsyncUpdate() override { build(); }
    void build();

    AudioCanvasTimelineController& timeline;
    Inputs in;
    EditorTopControlPillWidths segmentWidths;
    juce::String shownQuantize, shownCaption;
    bool mirrored = false;
    int builds = 0;
    std::unique_ptr<juce::Component> surface;
    ui::ChangeNotifier::Subscription controlsChanged;
};

} // namespace tramelo
