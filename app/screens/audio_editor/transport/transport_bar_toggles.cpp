/*
 * Builds the bottom bar's loop and metronome buttons from the settings at the time of the call and
 * sends their presses to the transport bar. Label and selected look are fixed when a button is
 * built, so a changed setting shows only after a rebuild.
 */
#include "app/screens/audio_editor/transport/transport_bar_toggles.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/dock/tablet_desktop_round_button.h"
#include "app/screens/audio_editor/editor_project_settings.h"
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"
#include "app/screens/audio_editor/transport/editor_transport_bar.h"
#include "app/widgets/editor_bottom_ui.h"

namespace tramelo
{
namespace
{

// The component ID gives each toggle a fixed name that does not change with its translated label.
std::unique_ptr<juce::Component> bottomToggle(const char* id, widgets::EditorBottomIconKind icon, juce::String label, bool selected,
                                              std::function<void()> onTap)
{
    auto control = buildTabletDesktopRoundButton(selected, std::make_unique<widgets::EditorBottomIcon>(icon), std::move(onTap), label);
    control->setComponentID(id);
    return control;
}

} // namespace

// The press handler holds the bar by reference, so the bar must outlive the button. The loop
// toggle has no read-only wrapper, as looping may be switched in a project that cannot be changed.
std::unique_ptr<juce::Component> buildBottomLoopToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                       const L10nContext& context)
{
    // The label says what a press does.
    const auto* label = settings.loopEnabled ? "Disable loop" : "Enable loop";
    // Never focused: a focused toggle, rebuilt by its own press, would hand the
    // keys to the dock's Undo, and Return would undo an edit.
    return suppressDesktopSpaceActivation(bottomToggle("daw.transport.loop", widgets::EditorBottomIconKind::loop,
                                                       L10n::translate(context, label), settings.loopEnabled,
                                                       [&bar] { bar.toggleLoopFromBottomBar(); }));
}

std::unique_ptr<juce::Component> buildBottomMetronomeToggle(EditorTransportBar& bar, const EditorProjectSettings& settings,
                                                            const L10nContext& context)
{
    const auto* label = settings.metronomeEnabled ? "Disable metronome" : "Enable metronome";
    auto toggle = bottomToggle("daw.transport.metronome", widgets::EditorBottomIconKind::metronome,
                               L10n::translate(context, label), settings.metronomeEnabled, [&bar] {
                                   // A press handler cannot await, so the coroutine is started
                                   // here and runs on by itself.
                                   startWithoutWaiting(bar.toggleMetronomeFromBottomBar(), "Metronome toggle");
                               });
    // Never focused, so the space bar stays the transport's.
    return readOnlyEditingControl(suppressDesktopSpaceActivation(std::move(toggle)), bar.canMutateProject());
}

} // namespace tramelo
