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

bool XInput::click(juce::Point<int> at)
{
    // --sync waits until the pointer is there, so the press lands where asked;
    // held a moment, as a finger does. It waits for the pointer to leave where
    // it was, so a second press at the same spot steps off it first (else
    // xdotool waits out its 15 s before pressing).
    std::vector<std::string> arguments;
    if (pointer == at)
        arguments = { "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y + 1) };
    for (const auto& word : { std::string("mousemove"), std::string("--sync"), std::to_string(at.x), std::to_string(at.y), std::string("mousedown"),
                              std::string("1"), std::string("sleep"), std::string("0.05"), std::string("mouseup"), std::string("1") })
        arguments.push_back(word);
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

bool XInput::run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    return runInstalledProgram(arguments, commandLimitMs, false).has_value();
}

} // namespace tramelo::testing
