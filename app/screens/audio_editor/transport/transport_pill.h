#pragma once

// The bottom dock's transport pill: Restart, Play/Pause and Record as three
// equal glass segments with thin dividers. It keeps no state of its own:
// the editor rebuilds it from whether the transport plays and records. A
// segment without an action is disabled; Record is left out until the
// recording side gives it one. Texts arrive translated by the context.

#include "app/l10n/l10n_context.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace tramelo
{

namespace widgets
{
class HaloHighlighter;
}

class EditorTransport;
struct EditorStateFields;

class TransportPill : public juce::Component
{
public:
    struct State
    {
        bool playing = false;
        bool recording = false;
        bool recordingPending = false;
        // Record is disabled in a project that may not be changed.
        bool canMutateProject = true;
    };
    struct Actions
    {
        std::function<void()> restart;
        std::function<void()> playPause;
        // Unset: the Record segment is not shown.
        std::function<void()> record;
    };

    static constexpr float height = 48.0f;
    static constexpr float radius = 24.0f;

    TransportPill(State state, Actions actions, L10nContext context, widgets::HaloHighlighter& highlighter);
    ~TransportPill() override;

    // The segments by component ID ("daw.transport.restart", ...); null when not shown.
    juce::Button* segment(const juce::String& identifier) const;

    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

private:
    class Segment;
    std::unique_ptr<juce::Component> glass;
    std::vector<std::unique_ptr<juce::Component>> halos;
    std::vector<Segment*> segments;
};

// The editor's pill at the available width: Restart unless a recording runs
// or is about to start, Play/Pause (which stops a running recording), and
// Record when the recording side gives its press.
std::unique_ptr<TransportPill> buildTabletDesktopTransportPill(float width, EditorTransport& transport,
                                                               const EditorStateFields& fields, bool canMutateProject,
                                                               std::function<void()> recordPressed, L10nContext context,
                                                               widgets::HaloHighlighter& highlighter);

} // namespace tramelo
