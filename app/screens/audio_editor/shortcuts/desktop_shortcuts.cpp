/*
 * Holds the editor's shortcut table and answers questions about it. actionRows is the one source
 * of ids, labels and default keys, and everything else is computed from it and from the overrides
 * a caller passes in, so the code keeps no changing state. A key event is tested with
 * matchesDesktopShortcut against the effective binding, which is the override if there is one and
 * the default otherwise. The conflict message uses the same effective bindings, after the
 * keyboard-MIDI layout and the fixed keys have had their say.
 */
#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"

#include <juce_core/juce_core.h>

#include <stdexcept>

namespace tramelo
{
namespace
{
struct ActionRow
{
    DesktopShortcutAction action;
    DesktopShortcutBinding binding;
};

// Builds a default from the parts the table varies: Control and Shift. Meta and Alt are always off
// here, so key('z', true, true) is Ctrl + Shift + Z and key('r') is R alone.
constexpr DesktopShortcutBinding key(std::int64_t id, bool control = false, bool shift = false)
{
    return { id, false, control, shift, false };
}

// The ids are also spelled out in the functions below, which compare them as text, so renaming one
// here means renaming it there. Rows of one section stand together: five of transport, two of
// timeline view, then the editor's.
constexpr ActionRow actionRows[] = {
    { { "play_pause", "Play / Pause" }, key(desktop_keys::space) },
    { { "toggle_record", "Record" }, key('r') },
    { { "restart_song", "Restart Song" }, key('a') },
    { { "seek_bar_left", "Seek Left 1 Bar" }, key(desktop_keys::comma) },
    { { "seek_bar_right", "Seek Right 1 Bar" }, key(desktop_keys::period) },
    { { "scroll_timeline_left", "Scroll Timeline Left" }, key(desktop_keys::arrowLeft) },
    { { "scroll_timeline_right", "Scroll Timeline Right" }, key(desktop_keys::arrowRight) },
    { { "toggle_magnet", "Toggle Snap to Grid" }, key('q') },
    { { "open_file_browser", "Open File Browser" }, key('f') },
    { { "add_instrument_clip", "Add Instrument Clip" }, key('d') },
    { { "toggle_solo_selected_row", "Toggle Selected Solo" }, key('s') },
    { { "toggle_mute_selected_row", "Toggle Selected Mute" }, key('m') },
    { { "select_tool", "Select Tool" }, key('1') },
    { { "stretch_tool", "Stretch Tool" }, key('2') },
    { { "paint_tool", "Paint Tool" }, key('3') },
    { { "cut_tool", "Cut Tool" }, key('4') },
    { { "delete_tool", "Delete Tool" }, key('5') },
    { { "open_chat", "Open / Focus Chat" }, key('c') },
    { { "undo", "Undo" }, key('z', true) },
    { { "redo", "Redo" }, key('z', true, true) },
    { { "copy_clips", "Copy Selected Clips" }, key('c', true) },
    { { "paste_clips", "Paste Copied Clips" }, key('v', true) },
    { { "step_duplicate_clips", "Step Duplicate Selected Clips" }, key('b', true) },
    { { "close_chat", "Close Chat" }, key(desktop_keys::escape) },
};

// The actions alone, copied out of the rows because a span needs them side by side in memory. A
// new row needs its index added here as well.
constexpr DesktopShortcutAction actionList[] = {
    actionRows[0].action,  actionRows[1].action,  actionRows[2].action,  actionRows[3].action,  actionRows[4].action,
    actionRows[5].action,  actionRows[6].action,  actionRows[7].action,  actionRows[8].action,  actionRows[9].action,
    actionRows[10].action, actionRows[11].action, actionRows[12].action, actionRows[13].action, actionRows[14].action,
    actionRows[15].action, actionRows[16].action, actionRows[17].action, actionRows[18].action, actionRows[19].action,
    actionRows[20].action, actionRows[21].action, actionRows[22].action, actionRows[23].action,
};
// Compares the lengths only: a repeated or misplaced index would still compile, so the order has
// to be kept by hand.
static_assert(std::size(actionList) == std::size(actionRows));

// Piano-style rows of the computer keyboard, from middle C upwards.
constexpr std::string_view midiLayout = "awsedftgyhujkolp;'";

bool sameCombination(const DesktopShortcutBinding& a, const DesktopShortcutBinding& b) noexcept
{
    return a == b;
}

// Keys the editor and the timeline act on whatever is bound. The editor's
// handler sees every key first, so an action bound to one of them takes the
// key from its fixed use (a Delete-bound undo ends clip deletion), and a tool
// bound to Delete or Backspace never fires. Escape closes what is open with
// any modifier held; it is Close Chat's own default.
bool hasFixedUse(std::string_view actionId, const DesktopShortcutBinding& b) noexcept
{
    namespace k = desktop_keys;
    // Only the unmodified forms are refused: Control + Delete passes this test and goes on to the
    // search for duplicates.
    if (b.plain() && (b.keyId == k::deleteKey || b.keyId == k::backspace || b.keyId == k::enter))
        return true;
    // Tab and Shift + Tab move the keyboard focus.
    if (b.keyId == k::tab && ! b.meta && ! b.control && ! b.alt)
        return true;
    return b.keyId == k::escape && actionId != "close_chat";
}
} // namespace

std::span<const DesktopShortcutAction> desktopShortcutActions() noexcept
{
    // The span and the texts it leads to have static storage, so callers may keep them.
    return actionList;
}

DesktopShortcutBinding defaultDesktopShortcutBinding(std::string_view actionId)
{
    for (const auto& row : actionRows)
        if (row.action.id == actionId)
            return row.binding;
    // Ids are matched exactly, case included. Callers that walk the table never get here.
    throw std::invalid_argument("actionId: Unknown desktop shortcut: " + std::string(actionId));
}

DesktopShortcutBinding desktopShortcutBindingFor(const DesktopShortcutBindings& overrides, std::string_view actionId)
{
    // An override is returned as stored, without checking the id against the table or the key
    // against the known ones. An unknown id therefore throws only when it has no override.
    if (const auto it = overrides.find(std::string(actionId)); it != overrides.end())
        return it->second;
    return defaultDesktopShortcutBinding(actionId);
}

bool matchesDesktopShortcut(const DesktopShortcutBinding& binding, std::int64_t keyId,
                            const desktop_keys::HeldModifiers& held) noexcept
{
    // A stored binding whose id names no key never fires, even if an event carried the same id.
    if (! desktop_keys::isKnown(binding.keyId) || keyId != binding.keyId)
        return false;
    // Shift and Alt must agree both ways. With Ctrl + Shift + Z held, undo fails here because it
    // wants no Shift, which leaves the key to redo.
    if (held.shift != binding.shift || held.alt != binding.alt)
        return false;
    const bool controlWanted = binding.meta || binding.control;
    if (held.control != controlWanted)
        return false;
    // Once Control is wanted and held, a Meta held as well is ignored. For a plain binding such as
    // R, Meta must be up.
    return controlWanted || ! held.meta;
}

std::string desktopShortcutLabel(const DesktopShortcutBinding& binding)
{
    std::string text;
    // Puts the separator before every part except the first, so a key without modifiers gets no
    // leading plus sign.
    const auto add = [&text](std::string_view part) {
        if (! text.empty())
            text += " + ";
        text += part;
    };
    if (binding.meta)
        add("Meta");
    if (binding.control)
        add("Ctrl");
    if (binding.shift)
        add("Shift");
    if (binding.alt)
        add("Alt");
    const auto id = binding.keyId;
    if (! desktop_keys::isKnown(id))
        add("?");
    else if (id == desktop_keys::space)
        add("Space");
    else if (id == desktop_keys::escape)
        add("Esc");
    else if (id == desktop_keys::comma)
        add(",");
    else if (id == desktop_keys::period)
        add(".");
    else if (id == desktop_keys::arrowLeft)
        add("\xe2\x86\x90");
    else if (id == desktop_keys::arrowRight)
        add("\xe2\x86\x92");
    else if (id == desktop_keys::arrowUp)
        add("\xe2\x86\x91");
    else if (id == desktop_keys::arrowDown)
        add("\xe2\x86\x93");
    else
        add(juce::String::fromUTF8(desktop_keys::keyLabel(id).c_str()).trim().toUpperCase().toStdString());
    return text;
}

bool desktopShortcutOperationBuilt(std::string_view actionId) noexcept
{
    // The default for ids not named here is true, so a new table row takes part in the conflict
    // search at once unless it is added to this list.
    for (const auto* later : { "toggle_record", "open_file_browser", "add_instrument_clip", "open_chat", "close_chat" })
        if (actionId == later)
            return false;
    return true;
}

std::string_view desktopShortcutSectionTitle(std::string_view actionId) noexcept
{
    for (const auto* transport : { "play_pause", "toggle_record", "restart_song", "seek_bar_left", "seek_bar_right" })
        if (actionId == transport)
            return "Transport";
    if (actionId == "scroll_timeline_left" || actionId == "scroll_timeline_right")
        return "Timeline view";
    // The fallback also covers ids outside the table, so a new transport or timeline row has to be
    // named above to get its own heading.
    return "Editor";
}

std::optional<int> desktopMidiPitchForKey(std::int64_t keyId) noexcept
{
    // The range check comes before the cast because narrowing to char could turn a large id into a
    // letter: 0x161 would commonly become 0x61, which is 'a', and play a note.
    if (keyId <= 0 || keyId > 0x7f)
        return std::nullopt;
    const auto at = midiLayout.find(static_cast<char>(keyId));
    if (at == std::string_view::npos)
        return std::nullopt;
    // The position counts semitones from middle C: 'a' is at 0 and gives 60, 's' at 2 gives 62,
    // 'k' at 12 gives 72, and the last key, at 17, gives 77.
    return 60 + static_cast<int>(at);
}

std::optional<std::string> desktopShortcutConflictMessage(std::string_view actionId, const DesktopShortcutBinding& binding,
                                                          const DesktopShortcutBindings& bindings, bool keyboardMidiEnabled)
{
    // The default solo key S lies in the MIDI layout, at pitch 62, and this exemption keeps it
    // from being reported while keyboard MIDI is on. The exemption covers this first check only;
    // fixed uses and duplicates still apply to both actions.
    const bool soloOrMute = actionId == "toggle_solo_selected_row" || actionId == "toggle_mute_selected_row";
    if (binding.plain() && ! soloOrMute && keyboardMidiEnabled)
    {
        // An id that names no key is looked up as Space, which the layout does not contain, so it
        // gets no MIDI message.
        const auto keyId = desktop_keys::isKnown(binding.keyId) ? binding.keyId : desktop_keys::space;
        if (desktopMidiPitchForKey(keyId).has_value())
            return std::string("This key is currently part of the computer-keyboard MIDI layout.");
    }
    if (hasFixedUse(actionId, binding))
        return std::string("This key has a fixed use in the editor.");
    // Reports the first match in table order. With no overrides, giving undo a plain Q passes the
    // two checks above and ends here with the label of toggle_magnet.
    for (const auto& other : actionList)
    {
        // Skipping the action itself lets it keep its present key. Skipping actions that are not
        // built leaves their defaults free, so R can be given to another action although
        // toggle_record has it.
        if (other.id == actionId || ! desktopShortcutOperationBuilt(other.id))
            continue;
        if (sameCombination(desktopShortcutBindingFor(bindings, other.id), binding))
            return "Already used by \"" + std::string(other.label) + "\".";
    }
    return std::nullopt;
}

} // namespace tramelo
