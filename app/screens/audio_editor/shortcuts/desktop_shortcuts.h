#pragma once

// The editor's 24 remappable desktop shortcuts: their ids, English labels
// and default bindings, in the order the settings dialog lists them; the
// matching of a key event; display labels; and the conflict message the
// dialog shows. Pure functions over the user's overrides.

#include "app/helpers/desktop_editor_prefs.h"
#include "app/screens/audio_editor/shortcuts/desktop_shortcut_keys.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tramelo
{

struct DesktopShortcutAction
{
    std::string_view id;
    std::string_view label; // English; shown through L10n
};

// Table order: the dialog's rows, the conflict search, the section breaks.
std::span<const DesktopShortcutAction> desktopShortcutActions() noexcept;
// Whether the editor acts on the key yet. Recording, the file browser,
// instrument clips and the chat arrive with their own screens; until then
// their rows are not shown and their keys take no place in the conflict search.
bool desktopShortcutOperationBuilt(std::string_view actionId) noexcept;

// Throws std::invalid_argument "Unknown desktop shortcut" (naming actionId) for an id outside the table.
DesktopShortcutBinding defaultDesktopShortcutBinding(std::string_view actionId);
// The override when there is one, else the default.
DesktopShortcutBinding desktopShortcutBindingFor(const DesktopShortcutBindings& overrides, std::string_view actionId);

// Whether a key with these modifiers held triggers the binding. Control
// stands for Meta too (a binding recorded with Meta is matched by Control);
// without Control wanted, Meta must not be held.
bool matchesDesktopShortcut(const DesktopShortcutBinding& binding, std::int64_t keyId,
                            const desktop_keys::HeldModifiers& held) noexcept;

// "Meta + Ctrl + Shift + Alt + <key>" for the flags set: "Ctrl + Shift + Z",
// "Space", "Esc", "←", and "?" for an id that names no key.
std::string desktopShortcutLabel(const DesktopShortcutBinding& binding);

// "Transport", "Timeline view" or "Editor".
std::string_view desktopShortcutSectionTitle(std::string_view actionId) noexcept;

// The computer-keyboard MIDI pitch of a key: 60 plus its place in the
// piano-style layout (A W S E D F T G Y H U J K O L P ; ').
std::optional<int> desktopMidiPitchForKey(std::int64_t keyId) noexcept;

// The English message under a dialog row, or none: the keyboard-MIDI
// reservation of an unmodified key (solo and mute exempt), else a key with a
// fixed use (plain Delete, Backspace and Enter, Escape, Tab), else the first
// other action whose effective binding equals this one field by field.
std::optional<std::string> desktopShortcutConflictMessage(std::string_view actionId, const DesktopShortcutBinding& binding,
                                                          const DesktopShortcutBindings& bindings, bool keyboardMidiEnabled);

} // namespace tramelo
