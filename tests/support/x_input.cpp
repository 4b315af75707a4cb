#include "tests/support/x_input.h"

#include "embedding/installed_program.h"

namespace tramelo::testing
{
namespace
{
constexpr int commandLimitMs = 20000;
// A little time between keys, so that a loaded machine's program sees each one.
constexpr const char* keyDelayMs = "30";
} // namespace

bool XInput::isInstalled()
{
    return runInstalledProgram({ "xdotool", "version" }, commandLimitMs, false).has_value();
}

bool XInput::click(juce::Point<int> at) const
{
    // --sync waits until the pointer is there, so the press lands where asked;
    // held a moment, as a finger does.
    return run({ "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "mousedown", "1", "sleep", "0.05", "mouseup", "1" });
}

bool XInput::type(const std::string& text) const
{
    return run({ "type", "--delay", keyDelayMs, "--", text });
}

bool XInput::key(const std::string& keyName) const
{
    return run({ "key", "--delay", keyDelayMs, "--", keyName });
}

bool XInput::run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    return runInstalledProgram(arguments, commandLimitMs, false).has_value();
}

} // namespace tramelo::testing
