#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <vector>

namespace tramelo::widgets
{

// The name of a highlightable control ("tutorial:tempo", "master:gain").
// Explicit, so a key never compares equal to a plain string. The tutorial
// compares keys of every anchor on each pointer move, so a key carries its
// hash and two keys compare their texts only when the hashes agree.
class HaloKey
{
public:
    explicit HaloKey(juce::String v) : value(std::move(v)), hash(static_cast<std::size_t>(value.hashCode64())) {}

    const juce::String& getValue() const noexcept { return value; }
    std::size_t getHash() const noexcept { return hash; }

    bool operator==(const HaloKey& other) const noexcept { return hash == other.hash && value == other.value; }
    bool operator!=(const HaloKey& other) const noexcept { return ! (*this == other); }
    bool operator<(const HaloKey& other) const noexcept { return value < other.value; }

private:
    juce::String value;
    std::size_t hash;
};

// A set of keys that keeps them in the order they were added: the tutorial
// reads the active keys in the order they were lit. Sets are small, so a
// scan serves for look-up. Two sets are equal when they hold the same keys.
class HaloKeySet
{
public:
    HaloKeySet() = default;
    HaloKeySet(std::initializer_list<HaloKey> keys)
    {
        for (const auto& k : keys)
            insert(k);
    }

    // False when the key was already there (it keeps its place).
    bool insert(HaloKey key)
    {
        if (contains(key))
            return false;
        keys.push_back(std::move(key));
        return true;
    }
    bool erase(const HaloKey& key)
    {
        const auto it = std::find(keys.begin(), keys.end(), key);
        if (it == keys.end())
            return false;
        keys.erase(it);
        return true;
    }
    bool contains(const HaloKey& key) const noexcept { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
    std::size_t count(const HaloKey& key) const noexcept { return contains(key) ? 1u : 0u; }
    bool empty() const noexcept { return keys.empty(); }
    std::size_t size() const noexcept { return keys.size(); }
    auto begin() const noexcept { return keys.begin(); }
    auto end() const noexcept { return keys.end(); }

    bool operator==(const HaloKeySet& other) const noexcept
    {
        return size() == other.size() && std::all_of(keys.begin(), keys.end(), [&other](const HaloKey& k) { return other.contains(k); });
    }

private:
    std::vector<HaloKey> keys;
};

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
    size_t operator()(const tramelo::widgets::HaloKey& k) const noexcept { return k.getHash(); }
};
