#pragma once

// The "Keyboard Shortcuts" dialog: the 24 actions by section with their
// bindings, capture of a new combination, conflicts, "Reset Defaults", the
// fixed mouse gestures and the slider wheel speeds. It edits a working copy;
// every way of closing keeps it (there is no cancel), and "Done" is enabled
// only while no row has a conflict. Message thread only.

#include "app/helpers/desktop_editor_prefs.h"
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/l10n/l10n_context.h"
#include "app/screens/audio_editor/shortcuts/editor_shortcuts.h"
#include "app/ui/key_layer.h"
#include "app/ui/preferred_height.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class EditorDesktopPreferences;

// What the dialog edits while it is open.
struct DesktopShortcutDialogWorkingState
{
    DesktopShortcutBindings bindings;
    DesktopSliderWheelSensitivity sensitivity;
    std::optional<std::string> capturedAction;
    // What the edits started from: the values at opening, or the defaults
    // after Reset Defaults.
    DesktopShortcutBindings startBindings;
    DesktopSliderWheelSensitivity startSensitivity;
    bool resetToDefaults = false;
};

// The dialog's edits laid over the values in force now. The stored values
// may have arrived while the dialog was open: only what the user changed
// replaces them, so the rest is neither lost nor written back as defaults.
void applyShortcutDialogEdits(const DesktopShortcutDialogWorkingState& working, DesktopShortcutBindings& bindings,
                              DesktopSliderWheelSensitivity& sensitivity);

class DesktopShortcutSettingsDialog : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float width = 560.0f;

    using HeldModifiers = std::function<desktop_keys::HeldModifiers()>;

    DesktopShortcutSettingsDialog(std::shared_ptr<DesktopShortcutDialogWorkingState> working, bool keyboardMidiEnabled,
                                  L10nContext context, HeldModifiers heldModifiers = desktop_keys::heldModifiersNow);
    ~DesktopShortcutSettingsDialog() override;

    // Every key is the dialog's: a capture records it, Escape closes when nothing is captured.
    bool handleKey(const DesktopKeyEvent& event);
    void beginCapture(const std::string& actionId);
    void cancelCapture();
    void resetDefaults();
    void close();

    // The row's shown binding ("Press keys..." while captured) and message.
    std::string bindingText(const std::string& actionId) const;
    std::optional<std::string> conflictMessage(const std::string& actionId) const;
    bool doneEnabled() const;
    const DesktopShortcutDialogWorkingState& workingState() const noexcept { return *working; }

    float getPreferredHeight(float width) const override;
    void resized() override;
    // A held key repeats as presses of a key already down: only its first press counts.
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void parentHierarchyChanged() override;
    // Whether a key is still held (tests stand in for the keyboard).
    std::function<bool(int keyCode)>& keyHeldTest() noexcept { return keys.isKeyDown; }

private:
    class Body;
    void rebuild();

    std::shared_ptr<DesktopShortcutDialogWorkingState> working;
    bool keyboardMidiEnabled;
    L10nContext context;
    HeldModifiers heldModifiers;
    std::vector<std::unique_ptr<juce::Component>> header;
    std::unique_ptr<Body> body;
    std::unique_ptr<juce::Viewport> scroller;
    std::unique_ptr<juce::Component> doneButton;
    ui::KeyLayer keys;
};

// Opens the dialog over the editor with a copy of the preferences; when it
// has closed and the editor is still there, applies the working state in one
// view update and saves the bindings, then the sensitivity.
async::Task<> showDesktopShortcutSettingsDialog(juce::Component& editor, std::shared_ptr<EditorDesktopPreferences> prefs,
                                                bool keyboardMidiEnabled, L10nContext context);

// The project settings' help card that opens the dialog.
std::unique_ptr<juce::Component> buildDesktopKeyboardShortcutsLauncher(const L10nContext& context, std::function<void()> open);

// "Spacebar Stop Returns to Start" with its description, showing the value.
std::unique_ptr<juce::Component> buildDesktopSpacebarStopToggle(bool on, const L10nContext& context,
                                                                std::function<void(bool)> onChange);

// "1.0x" with one decimal from 1.0 up, else two: "0.25x".
std::string sliderWheelSensitivityLabel(double value);

} // namespace tramelo
