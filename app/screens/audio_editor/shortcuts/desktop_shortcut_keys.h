#pragma once

// Logical key ids of the desktop shortcuts. Stored bindings keep one
// numbering on every platform: a character key is the code point of its
// unshifted character in lower case (Space 32, "z" 122), other keys sit in
// the planes 0x1000000xx (Tab, Escape, arrows ...) and 0x2000001xx (the
// modifier keys, numpad Enter). JUCE's key codes are mapped onto it here.

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo::desktop_keys
{

inline constexpr std::int64_t space = 32;
inline constexpr std::int64_t comma = 44;
inline constexpr std::int64_t period = 46;
inline constexpr std::int64_t backspace = 0x100000008;
inline constexpr std::int64_t tab = 0x100000009;
inline constexpr std::int64_t enter = 0x10000000d;
inline constexpr std::int64_t escape = 0x10000001b;
inline constexpr std::int64_t deleteKey = 0x10000007f;
inline constexpr std::int64_t arrowDown = 0x100000301;
inline constexpr std::int64_t arrowLeft = 0x100000302;
inline constexpr std::int64_t arrowRight = 0x100000303;
inline constexpr std::int64_t arrowUp = 0x100000304;
inline constexpr std::int64_t end = 0x100000305;
inline constexpr std::int64_t home = 0x100000306;
inline constexpr std::int64_t pageDown = 0x100000307;
inline constexpr std::int64_t pageUp = 0x100000308;
inline constexpr std::int64_t insert = 0x100000407;
inline constexpr std::int64_t f1 = 0x100000801; // F1 .. F12 follow on
inline constexpr std::int64_t numpadEnter = 0x20000020d;
inline constexpr std::int64_t controlLeft = 0x200000100;
inline constexpr std::int64_t controlRight = 0x200000101;
inline constexpr std::int64_t shiftLeft = 0x200000102;
inline constexpr std::int64_t shiftRight = 0x200000103;
inline constexpr std::int64_t altLeft = 0x200000104;
inline constexpr std::int64_t altRight = 0x200000105;
inline constexpr std::int64_t metaLeft = 0x200000106;
inline constexpr std::int64_t metaRight = 0x200000107;

inline constexpr std::int64_t letter(char lowerCase) noexcept { return static_cast<std::int64_t>(lowerCase); }

// The logical key of a JUCE key code (as KeyPress reports it: shifted
// characters and capitals included); none for codes with no logical key.
// Whether Shift made the character decides whether it is read back to its
// unshifted key: without Shift the character is the key's own, whatever the
// layout ('#' and '<' have keys of their own on some).
std::optional<std::int64_t> fromJuceKeyCode(int keyCode, bool shiftHeld) noexcept;

// Whether the id names a key of the numbering.
bool isKnown(std::int64_t keyId) noexcept;
// Control, Shift, Alt or Meta, left or right.
bool isModifier(std::int64_t keyId) noexcept;
// The key's own label ("Z", ";", "Tab", "Arrow Left"); empty for an unknown id.
std::string keyLabel(std::int64_t keyId);

// Which modifier keys are held, either side.
struct HeldModifiers
{
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;

    bool operator==(const HeldModifiers&) const = default;
};

// The keyboard as it is now. JUCE reports no Meta modifier on this
// platform, so Meta is read from the Super keys themselves.
HeldModifiers heldModifiersNow();

} // namespace tramelo::desktop_keys
