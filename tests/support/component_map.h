#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::testing
{

// One component of a running program's windows, as the component map it keeps
// beside its start-up probe names it (the program's ComponentMapProbe).
struct ShownComponent
{
    std::string id;
    std::string title;
    std::string description; // what an assistive reader says after the title
    std::string label; // a text field's label
    std::string type;
    juce::Rectangle<int> bounds; // on the screen
    bool reachable = false;      // a press at the centre lands on it
    bool focused = false;
    int characters = -1; // what a text field holds; -1 for other components
    std::optional<bool> checked; // a toggle's state; none for other components
    std::int64_t instance = 0;   // the component object's number: a view made anew gets a new one
    std::int64_t steadySinceMs = 0; // the program's look since which its bounds and reach have held
};

// One look of the program's, as the file holds it now.
struct ComponentMapLook
{
    std::int64_t lookedAtMs = 0; // on the program's map clock; 0 while there is no map
    int framesDrawn = -1;        // by the window's view so far; -1 while the map does not say
    std::vector<ShownComponent> shown;
};

// The map as the file holds it now; empty while there is none or it cannot be read.
ComponentMapLook readComponentMapLook(const std::filesystem::path& file);
std::vector<ShownComponent> readComponentMap(const std::filesystem::path& file);

// The last shown component that matches, in paint order: the one drawn on top.
std::optional<ShownComponent> findShown(const std::vector<ShownComponent>& shown,
                                        const std::function<bool(const ShownComponent&)>& matches);

} // namespace tramelo::testing
