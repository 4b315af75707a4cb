/*
 * Compares a snapshot of what the dock's views show with the one they were last built from, and
 * rebuilds all three when a value differs. The first update builds at once; later ones post one
 * callback to the message loop, so several changes before it runs end in a single rebuild. That
 * rebuild reads the project and transport state again instead of using the values seen when it was
 * posted.
 */
#include "app/screens/audio_editor/transport/transport_dock_mount.h"

#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/dock/editor_dock_layout.h"
#include "app/screens/audio_editor/transport/transport_bar_toggles.h"
#include "app/screens/audio_editor/transport/transport_pill.h"

namespace tramelo
{

TransportDockMount::TransportDockMount(Slots s, AudioEditorScreenState2& editor, widgets::HaloHighlighter& halo)
    : slots(s), state(editor), highlighter(halo)
{
}

TransportDockMount::~TransportDockMount()
{
    *alive = false;
}

// A value the views depend on but this tuple lacks could change without a rebuild. Restart's
// availability comes from the transport, not the fields, so it has its own entry.
TransportDockMount::Shown TransportDockMount::shownNow(const L10nContext& context) const
{
    const auto& fields = state.fields();
    const auto& settings = state.project().settings;
    return { fields.transport.isPlaying,
             fields.recordingRuns(),
             fields.recording.recordingStartPending,
             state.allowProjectMutation(),
             settings.loopEnabled,
             settings.metronomeEnabled,
             state.transport().recordingRunsOrIsPending(),
             L10n::getDeviceLocale(context).languageCode };
}

void TransportDockMount::update(const L10nContext& context)
{
    const auto shown = shownNow(context);
    if (mounted == shown)
        return;
    if (! mounted.has_value())
    {
        remount(context);
        return;
    }
    // A press rebuilds the editor from inside its own click: the pressed
    // view is replaced once that click has returned.
    if (remountPosted)
        return;
    remountPosted = true;
    // The weak pointer expires with this object, so a late callback returns before touching a
    // member. The context is copied because the caller's reference may be gone by then.
    juce::MessageManager::callAsync([this, alive = std::weak_ptr<bool>(alive), context] {
        if (alive.expired())
            return;
        remountPosted = false;
        remount(context);
    });
}

void TransportDockMount::remount(const L10nContext& context)
{
    mounted = shownNow(context);
    auto& bar = state.transport().bar();
    const auto& settings = state.project().settings;
    // Recording arrives with its own work: until it gives its press, Record is not shown.
    pill = buildTabletDesktopTransportPill(static_cast<float>(EditorDockRowGeometry::transportPillWidth),
                                           state.transport(), state.fields(), state.allowProjectMutation(), {}, context,
                                           highlighter);
    metronome = buildBottomMetronomeToggle(bar, settings, context);
    loop = buildBottomLoopToggle(bar, settings, context);
    slots.pill.addAndMakeVisible(*pill);
    slots.metronome.addAndMakeVisible(*metronome);
    slots.loop.addAndMakeVisible(*loop);
    // Adding a child does not change the slot's size, so JUCE would not call resized by itself.
    for (auto* slot : { &slots.pill, &slots.metronome, &slots.loop })
        slot->resized();
}

} // namespace tramelo
