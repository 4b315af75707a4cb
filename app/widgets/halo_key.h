#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <set>
#include <string>

namespace tramelo::widgets
{

// The name of a highlightable control ("tutorial:tempo", "master:gain").
// Explicit, so a key never compares equal to a plain string.
class HaloKey
{
public:
    explicit HaloKey(juce::String v) : value(std::move(v)) {}

    const juce::String& getValue() const noexcept { return value; }

    bool operator==(const HaloKey& other) const noexcept { return value == other.value; }
    bool operator!=(const HaloKey& other) const noexcept { return value != other.value; }
    bool operator<(const HaloKey& other) const noexcept { return value < other.value; }

private:
    juce::String value;
};

using HaloKeySet = std::set<HaloKey>;

// Strong keys glow orange: the trimmed, lower-cased text ends in ":strong"
// or "_strong", or holds ":strong:".
inline bool isStrongHaloKey(const HaloKey& key)
{
    const auto t = key.getValue().trim().toLowerCase();
    return t.endsWith(":strong") || t.endsWith("_strong") || t.contains(":strong:");
}

} // namespace tramelo::widgets

template <>
struct std::hash<tramelo::widgets::HaloKey>
{
    size_t operator()(const tramelo::widgets::HaloKey& k) const noexcept { return std::hash<std::string>()(k.getValue().toStdString()); }
};
