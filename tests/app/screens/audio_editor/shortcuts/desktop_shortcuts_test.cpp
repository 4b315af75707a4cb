/*
 * Checks the functions behind the desktop shortcuts, from a JUCE key code to a stored key id, from
 * a key and its held modifiers to a match, and from a binding to its label or conflict message.
 * They are called directly, with no dialog or store, and the tests share no state. Where many
 * inputs go through one function they stand in a table of cases, and a failure prints which case
 * it was. Bindings are mostly built with bind, and an action without an override falls back to its
 * default.
 */
#include "app/screens/audio_editor/shortcuts/desktop_shortcuts.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>
#include <vector>

namespace tramelo
{
namespace
{
namespace keys = desktop_keys;
using Held = keys::HeldModifiers;

// The arguments are not in the order of the struct, which puts meta before control. Here control
// and shift come first so that common bindings stay short: bind('z', true, true) is key 122 with
// control and shift set, meta and alt clear.
DesktopShortcutBinding bind(std::int64_t keyId, bool control = false, bool shift = false, bool meta = false, bool alt = false)
{
    return { keyId, meta, control, shift, alt };
}

TEST(DesktopShortcutsTest, TheTableHas24ActionsInThreeSectionsAndUnknownIdsFail)
{
    const auto actions = desktopShortcutActions();
    ASSERT_EQ(actions.size(), 24u);
    EXPECT_EQ(actions.front().id, "play_pause");
    EXPECT_EQ(actions.back().id, "close_chat");
    std::vector<std::string_view> headers;
    // A title is added only when it differs from the one before. Were the actions of a section not
    // next to each other, its title would appear twice and the comparison below would fail.
    for (const auto& action : actions)
        if (headers.empty() || headers.back() != desktopShortcutSectionTitle(action.id))
            headers.push_back(desktopShortcutSectionTitle(action.id));
    EXPECT_EQ(headers, (std::vector<std::string_view> { "Transport", "Timeline view", "Editor" }));

    // The key is the lower-case letter even with Shift in the binding; Shift is told by its flag
    // alone.
    EXPECT_EQ(defaultDesktopShortcutBinding("redo"), bind('z', true, true));
    // The same id that the left arrow's JUCE code is turned into in the key test further down.
    EXPECT_EQ(defaultDesktopShortcutBinding("scroll_timeline_left"), bind(0x100000302));
    // No default asks for Meta, which a binding could only have matched through Control anyway.
    for (const auto& action : actions)
        EXPECT_FALSE(defaultDesktopShortcutBinding(action.id).meta) << action.id;
    // The exception is caught by hand because its text matters too: it must name the kind of
    // failure and the id that was asked for.
    try
    {
        defaultDesktopShortcutBinding("zoom_in");
        FAIL() << "an unknown id must fail";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_NE(std::string(error.what()).find("Unknown desktop shortcut"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("zoom_in"), std::string::npos);
    }

    // Only undo is overridden, so the lookup of redo shows the fall back to the default table.
    DesktopShortcutBindings overrides;
    overrides["undo"] = bind('u', true);
    EXPECT_EQ(desktopShortcutBindingFor(overrides, "undo"), bind('u', true));
    EXPECT_EQ(desktopShortcutBindingFor(overrides, "redo"), bind('z', true, true));
}

TEST(DesktopShortcutsTest, MatchingReadsTheHeldModifiersAndControlStandsForMeta)
{
    // The key and modifiers of one press, set against one binding; what is printed when the case
    // fails.
    struct Case
    {
        const char* what;
        DesktopShortcutBinding binding;
        std::int64_t key;
        Held held;
        bool matches;
    };
    const auto undo = bind('z', true);
    // The cases fit one rule. Control must be held exactly when the binding asks for Control or
    // Meta, and Shift and Alt must be as the binding has them. Meta held along with Control
    // changes nothing, but Meta held alone refuses the press, even for a binding that asks for
    // Meta.
    const Case cases[] = {
        { "Control + Z undoes", undo, 'z', { .control = true }, true },
        { "Z alone does nothing", undo, 'z', {}, false },
        { "Control + Meta + Z still undoes", undo, 'z', { .meta = true, .control = true }, true },
        { "Control + Shift + Z is not undo", undo, 'z', { .control = true, .shift = true }, false },
        { "another key", undo, 'x', { .control = true }, false },
        { "Meta alone refuses an unmodified key", bind('s'), 's', { .meta = true }, false },
        { "an unmodified key", bind('s'), 's', {}, true },
        { "a Meta binding is matched by Control", bind('k', false, false, true), 'k', { .control = true }, true },
        { "a Meta binding is not matched by Meta", bind('k', false, false, true), 'k', { .meta = true }, false },
        { "Alt must match", bind('q', false, false, false, true), 'q', { .alt = true }, true },
        { "Alt held refuses", bind('q'), 'q', { .alt = true }, false },
        { "an id that names no key never matches", bind(0x7fffffffff), 0x7fffffffff, {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesDesktopShortcut(c.binding, c.key, c.held), c.matches) << c.what;
}

TEST(DesktopShortcutsTest, LabelsNameModifiersInOrderThenTheKey)
{
    struct Case
    {
        DesktopShortcutBinding binding;
        std::string label;
    };
    // The modifiers are named in a fixed order, Meta, Ctrl, Shift, Alt, which is not the order of
    // bind's arguments. Function keys are numbered in a row from f1, so f1 + 4 is "F5". An id that
    // names no key is labelled "?" and does not fail.
    const Case cases[] = {
        { bind('z', true, true), "Ctrl + Shift + Z" },
        { bind(keys::space), "Space" },
        { bind(keys::escape), "Esc" },
        { bind(keys::arrowLeft), "\xe2\x86\x90" },
        { bind(keys::arrowDown), "\xe2\x86\x93" },
        { bind(keys::comma), "," },
        { bind(0x7fffffffff), "?" },
        { bind('u', true), "Ctrl + U" },
        { bind('1', true, true, true, true), "Meta + Ctrl + Shift + Alt + 1" },
        { bind(keys::tab), "TAB" },
        { bind(keys::f1 + 4), "F5" },
        { bind(';'), ";" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopShortcutLabel(c.binding), c.label) << c.binding.keyId;
}

TEST(DesktopShortcutsTest, ConflictsNameTheOtherActionOrTheKeyboardMidiLayout)
{
    DesktopShortcutBindings working;
    // Only undo is in the working map. The clash with Q comes from the default of toggle_magnet,
    // so defaults are compared as well as overrides.
    working["undo"] = bind('q');
    EXPECT_EQ(desktopShortcutConflictMessage("undo", bind('q'), working, false), "Already used by \"Toggle Snap to Grid\".");
    EXPECT_EQ(desktopShortcutConflictMessage("toggle_magnet", bind('q'), working, false), "Already used by \"Undo\".");
    // The key of an action the editor does not act on yet (Record) is free to take.
    working["undo"] = bind('r');
    EXPECT_EQ(desktopShortcutConflictMessage("undo", bind('r'), working, false), std::nullopt);
    EXPECT_FALSE(desktopShortcutOperationBuilt("toggle_record"));
    EXPECT_TRUE(desktopShortcutOperationBuilt("undo"));
    // An action holding its own default does not conflict with itself.
    EXPECT_EQ(desktopShortcutConflictMessage("redo", bind('z', true, true), working, false), std::nullopt);
    // Field by field: Meta + K and Control + K both match Control + K, but do not conflict.
    working["redo"] = bind('k', false, false, true);
    EXPECT_EQ(desktopShortcutConflictMessage("undo", bind('k', true), working, false), std::nullopt);

    // With no overrides and the last argument true, the defaults themselves are tested against the
    // keys of the MIDI layout.
    const DesktopShortcutBindings none;
    const std::string midi = "This key is currently part of the computer-keyboard MIDI layout.";
    for (const auto* flagged : { "restart_song", "add_instrument_clip", "open_file_browser" })
        EXPECT_EQ(desktopShortcutConflictMessage(flagged, defaultDesktopShortcutBinding(flagged), none, true), midi) << flagged;
    // Solo and mute are let off, and the defaults of play_pause and undo raise no conflict either.
    for (const auto* exempt : { "toggle_solo_selected_row", "toggle_mute_selected_row", "play_pause", "undo" })
        EXPECT_EQ(desktopShortcutConflictMessage(exempt, defaultDesktopShortcutBinding(exempt), none, true), std::nullopt)
            << exempt;
    // The same plain A that is flagged above is free once the keyboard MIDI layout is off.
    EXPECT_EQ(desktopShortcutConflictMessage("restart_song", bind('a'), none, false), std::nullopt);
}

TEST(DesktopShortcutsTest, KeysWithAFixedUseConflictWithEveryActionButTheirOwn)
{
    struct Case
    {
        const char* actionId;
        DesktopShortcutBinding binding;
        bool fixed;
    };
    // The modifiers count differently for each key. Control frees Delete, Enter and Tab, Shift
    // does not free Tab, and Control does not free Escape. close_chat may keep Escape, with or
    // without Shift, since that key is its own.
    const Case cases[] = {
        { "undo", bind(keys::deleteKey), true },          // the timeline deletes clips or rows
        { "select_tool", bind(keys::backspace), true },   // the timeline's delete runs first
        { "play_pause", bind(keys::enter), true },        // the comment tool places a comment
        { "toggle_magnet", bind(keys::tab), true },       // focus moves
        { "toggle_magnet", bind(keys::tab, false, true), true },
        { "undo", bind(keys::escape), true },             // the Escape chains close what is open
        { "close_chat", bind(keys::escape), false },      // its own default
        { "select_tool", bind(keys::escape, true), true }, // the Escape chains heed no modifier
        { "close_chat", bind(keys::escape, false, true), false },
        { "undo", bind(keys::deleteKey, true), false },   // the timeline deletes on the plain key only
        { "redo", bind(keys::enter, true), false },
        { "step_duplicate_clips", bind(keys::tab, true), false },
    };
    const DesktopShortcutBindings none;
    const std::string fixed = "This key has a fixed use in the editor.";
    for (const auto& c : cases)
        EXPECT_EQ(desktopShortcutConflictMessage(c.actionId, c.binding, none, false),
                  c.fixed ? std::optional(fixed) : std::nullopt)
            << c.actionId << " on " << desktopShortcutLabel(c.binding);
}

TEST(DesktopShortcutsTest, KeyboardMidiPitchesFollowThePianoLayout)
{
    // 60 is middle C in MIDI. W lies between the white keys on A and S, so it is one semitone up
    // at 61, and the row runs on to the apostrophe at 77. Z and Space play nothing.
    EXPECT_EQ(desktopMidiPitchForKey('a'), 60);
    EXPECT_EQ(desktopMidiPitchForKey('w'), 61);
    EXPECT_EQ(desktopMidiPitchForKey('\''), 77);
    EXPECT_EQ(desktopMidiPitchForKey('z'), std::nullopt);
    EXPECT_EQ(desktopMidiPitchForKey(keys::space), std::nullopt);
}

TEST(DesktopShortcutKeysTest, JuceKeyCodesBecomeTheStoredNumbering)
{
    using K = juce::KeyPress;
    struct Case
    {
        int juceCode;
        bool shift;
        std::optional<std::int64_t> id;
    };
    // Shift decides how a shifted character is read: '<' with Shift is the comma key, and without
    // Shift it is a key of its own. Letters lose their case either way, so 'Z' from Caps Lock is
    // 122 too, and the capital 0xC9 becomes 0xE9. A control code such as 3 has no id.
    const Case cases[] = {
        { ' ', false, 32 },
        { 'z', false, 122 },
        { 'Z', true, 122 },          // Shift gives the capital
        { 'Z', false, 122 },         // and so does Caps Lock
        { '<', true, keys::comma },  // and the shifted character
        { '!', true, '1' },
        { '<', false, '<' },         // a layout's own key, without Shift
        { '#', false, '#' },
        { '!', false, '!' },
        { '5', false, 53 },
        { K::tabKey, false, 0x100000009 },
        { K::escapeKey, false, 0x10000001b },
        { K::returnKey, false, 0x10000000d },
        { K::leftKey, false, 0x100000302 },
        { K::rightKey, false, 0x100000303 },
        { K::upKey, false, 0x100000304 },
        { K::downKey, false, 0x100000301 },
        { K::F12Key, false, keys::f1 + 11 },
        { 0xE9, false, 0xE9 },        // é on another layout
        { 0xC9, true, 0xE9 },
        { 3, false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys::fromJuceKeyCode(c.juceCode, c.shift), c.id) << c.juceCode << (c.shift ? " with Shift" : "");
    // Walks the ids from the left Control to the right Meta, which holds only if the modifiers are
    // numbered in one unbroken run.
    for (auto modifier = keys::controlLeft; modifier <= keys::metaRight; ++modifier)
        EXPECT_TRUE(keys::isModifier(modifier) && keys::isKnown(modifier));
    EXPECT_FALSE(keys::isModifier('z'));
    EXPECT_TRUE(keys::isKnown(keys::numpadEnter));
    // Stored ids use the lower-case letter, so a capital that has not been through fromJuceKeyCode
    // is not a known key.
    EXPECT_FALSE(keys::isKnown('Z'));
}

} // namespace
} // namespace tramelo
