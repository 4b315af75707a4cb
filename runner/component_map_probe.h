#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <nlohmann/json.hpp>

#include "runner/forwarded_signals.h"

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// While the start-up probe is on, the components shown in every top-level
// window, kept as one JSON document beside the probe's file (its name plus
// ".components.json"), so that a test driving the real window from outside can
// find what to press and where. Each entry: "id" (component ID), "title"
// (accessible title), "label" (a text field's label), "type", the bounds on the
// screen ("x", "y", "w", "h"), "reachable" (a press at the centre lands on it),
// "focused", "instance" (a number of the component object, new for a view
// made anew), "checked" for a toggle and, for a text field, "characters" (how many it holds). Looked at ten times a second and rewritten only when it
// changed, atomically, so a reader never sees half a document. Off, and
// nothing is looked at, when the probe is off. Message thread only.
//
// A test measuring the program at rest quiets the map with quietSignal: it
// stops looking, pauses the start-up probe's heartbeat (each one draws a
// frame) and says so in the document ("quiet": true), so the probes cost
// nothing while the test measures; lookAgainSignal starts both again.
class ComponentMapProbe final : private juce::Timer
{
public:
    static constexpr int quietSignal = SIGUSR1;
    static constexpr int lookAgainSignal = SIGUSR2;

    // The file beside the probe's; none when the probe is off.
    static std::optional<std::filesystem::path> fileForProbe();
    // A running map when the probe is on; else nothing.
    static std::unique_ptr<ComponentMapProbe> startIfProbing();

    explicit ComponentMapProbe(std::filesystem::path file);
    ~ComponentMapProbe() override;

    // The shown components of every top-level window, in paint order.
    static nlohmann::ordered_json describeDesktop(bool quiet = false);
    // Writes the map now when it differs from the last written.
    void update();

private:
    void timerCallback() override;
    void write(bool quiet);

    std::filesystem::path file;
    std::string lastWritten;
    ForwardedSignals signals;
};

} // namespace tramelo
