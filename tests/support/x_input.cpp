#include "tests/support/x_input.h"

#include "embedding/installed_program.h"

#include <cstdlib>

namespace tramelo::testing
{
namespace
{
constexpr int commandLimitMs = 20000;
// A little time between keys. The X server queues each key for the program
// however busy it is; at no delay, a release and the next press of the same
// key can share a time stamp, which JUCE reads as the key repeating.
constexpr const char* keyDelayMs = "8";
} // namespace

bool XInput::isInstalled()
{
    return runInstalledProgram({ "xdotool", "version" }, commandLimitMs, false).has_value();
}

void XInput::moveTo(std::vector<std::string>& arguments, juce::Point<int> at) const
{
    // --sync waits until the pointer is there, so what follows lands where
    // asked. It waits for the pointer to leave where it was, so a move to the
    // same spot steps off it first (else xdotool waits out its 15 s).
    if (pointer == at)
        arguments.insert(arguments.end(), { "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y + 1) });
    arguments.insert(arguments.end(), { "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y) });
}

bool XInput::sendAt(juce::Point<int> at, std::initializer_list<const char*> actions)
{
    std::vector<std::string> arguments;
    moveTo(arguments, at);
    arguments.insert(arguments.end(), actions.begin(), actions.end());
    const bool sent = run(std::move(arguments));
    pointer = sent ? std::optional<juce::Point<int>>(at) : std::nullopt;
    return sent;
}

bool XInput::pressAt(juce::Point<int> at, const char* button)
{
    // Held a moment, as a finger does.
    return sendAt(at, { "mousedown", button, "sleep", "0.05", "mouseup", button });
}

bool XInput::click(juce::Point<int> at)
{
    return pressAt(at, "1");
}

bool XInput::doubleClick(juce::Point<int> at)
{
    return sendAt(at, { "mousedown", "1", "sleep", "0.03", "mouseup", "1", "sleep", "0.08", "mousedown", "1", "sleep", "0.03", "mouseup", "1" });
}

bool XInput::pressAndHold(juce::Point<int> at)
{
    return sendAt(at, { "mousedown", "1" });
}

bool XInput::releaseAt(juce::Point<int> at)
{
    return sendAt(at, { "mouseup", "1" });
}

bool XInput::altSecondaryPressAndHold(juce::Point<int> at)
{
    return sendAt(at, { "keydown", "alt", "mousedown", "3", "keyup", "alt" });
}

bool XInput::releaseSecondaryAt(juce::Point<int> at)
{
    return sendAt(at, { "mouseup", "3" });
}

bool XInput::movePointerTo(juce::Point<int> at)
{
    return sendAt(at, {});
}

bool XInput::rightClick(juce::Point<int> at)
{
    return pressAt(at, "3");
}

bool XInput::drag(juce::Point<int> from, juce::Point<int> to, int steps, double holdSeconds)
{
    std::vector<std::string> arguments;
    moveTo(arguments, from);
    arguments.insert(arguments.end(), { "mousedown", "1", "sleep", juce::String(holdSeconds, 3).toStdString() });
    const int count = std::max(steps, 1);
    for (int i = 1; i <= count; ++i)
    {
        const auto step = from + (to - from) * i / count;
        // Each step a separate motion event, a little apart, as a hand moves.
        arguments.insert(arguments.end(), { "mousemove", "--sync", std::to_string(step.x), std::to_string(step.y), "sleep", "0.02" });
    }
    arguments.insert(arguments.end(), { "mouseup", "1" });
    const bool sent = run(std::move(arguments));
    pointer = sent ? std::optional<juce::Point<int>>(to) : std::nullopt;
    return sent;
}

bool XInput::wheel(juce::Point<int> at, int notches, int pauseMs)
{
    std::vector<std::string> arguments;
    moveTo(arguments, at);
    const auto button = notches > 0 ? "5" : "4";
    const auto pause = std::to_string(pauseMs / 1000.0);
    // A press and release each rather than xdotool's click, which waits a
    // tenth of a second after every notch on top of the pause here.
    for (int i = 0; i < std::abs(notches); ++i)
    {
        arguments.insert(arguments.end(), { "mousedown", button, "mouseup", button });
        if (pauseMs > 0)
            arguments.insert(arguments.end(), { "sleep", pause });
    }
    const bool sent = run(std::move(arguments));
    pointer = sent ? std::optional<juce::Point<int>>(at) : std::nullopt;
    return sent;
}

bool XInput::type(const std::string& text) const
{
    return run({ "type", "--delay", keyDelayMs, "--", text });
}

bool XInput::key(const std::string& keyName) const
{
    return run({ "key", "--delay", keyDelayMs, "--", keyName });
}

bool XInput::keyDown(const std::string& keyName) const
{
    return run({ "keydown", "--", keyName });
}

bool XInput::keyUp(const std::string& keyName) const
{
    return run({ "keyup", "--", keyName });
}

bool XInput::run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    return runInstalledProgram(arguments, commandLimitMs, false).has_value();
}

} // namespace tramelo::testing
