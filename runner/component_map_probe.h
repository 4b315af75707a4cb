#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <nlohmann/json.hpp>

#include "runner/forwarded_signals.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// While the start-up probe is on, the components shown in every top-level
// window, kept as one JSON document beside the probe's file (its name plus
// ".components.json"), so that a test driving the real window from outside can
// find what to press and where. Each entry: "id" (component ID), "title"
// (accessible title), "label" (a text field's label), "type", the bounds on the
// screen ("x", "y", "w", "h"), "reachable" (a press at the centre lands on it),
// "focused", "instance" (a number of the component object, new for a view
// made anew), "checked" for a toggle, for a text field "characters" (how many
// it holds) and "steadySinceMs": since which look the component has kept its
// bounds and reach. Beside them "framesDrawn", the frames drawn so far by the
// window's view and by every other top-level window (a menu, a plug-in's
// editor) while the map ran: a screen repainting the same picture shows there
// alone.
// Looked at ten times a second and rewritten at each look, stamped
// "lookedAtMs", so a reader knows what the program has seen since a moment of
// its own (the stamps are clockMs()); each document is renamed into place, so
// a reader never sees half of one. Off, and nothing is looked at, when the
// probe is off. Message thread only.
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
    static constexpr int lookIntervalMs = 100;

    // The monotonic clock of the map's stamps, in milliseconds: the same in
    // every process on the machine.
    static std::int64_t clockMs();

    // The file beside the probe's; none when the probe is off.
    static std::optional<std::filesystem::path> fileForProbe();
    // A running map when the probe is on; else nothing.
    static std::unique_ptr<ComponentMapProbe> startIfProbing();

    explicit ComponentMapProbe(std::filesystem::path file);
    ~ComponentMapProbe() override;

    // The shown components of every top-level window, in paint order.
    static nlohmann::ordered_json describeDesktop(bool quiet = false);
    // Looks now and writes what it saw.
    void update();

private:
    struct Steadiness
    {
        juce::Rectangle<int> bounds;
        bool reachable = false;
        std::int64_t sinceMs = 0;
    };

    class WindowFrameCounter;

    void timerCallback() override;
    void write(bool quiet);
    void countFramesOfOtherWindows();
    void stampSteadiness(nlohmann::ordered_json& components, std::int64_t lookedAtMs);

    std::filesystem::path file;
    std::map<std::int64_t, Steadiness> steadinessByInstance;
    // Kept here, not on the counters: a window that closes leaves its frames in the sum.
    int framesOfOtherWindows = 0;
    std::vector<std::unique_ptr<WindowFrameCounter>> frameCounters;
    ForwardedSignals signals;
};

} // namespace tramelo
