#pragma once

// Keys of effect chain tiles: stable per-slot keys that keep a tile's
// identity when slots move, the slug used in parameter control keys, and the
// halo keys by which the assistant and the tutorial point at an effect.

#include <string>
#include <string_view>
#include <vector>

namespace tramelo::widgets
{

// Each text, "#" and how often it has occurred so far: Reverb, Delay, Reverb → Reverb#1, Delay#1, Reverb#2.
std::vector<std::string> buildStableEffectKeys(const std::vector<std::string>& ids);

// Trimmed, lower-cased, runs outside a–z and 0–9 made one "_", no "_" at the ends.
std::string testKeySlug(std::string_view text);

// The chain lists show the platform's own drag handles everywhere but macOS.
constexpr bool shouldShowDefaultReorderHandles() noexcept { return true; }

// "<scope>:fx_index:<i>", then "<scope>:fx_contains:" with the lower-cased
// name, its slug and each part of the slug; scope is "row:<r>" or "master".
std::vector<std::string> effectHaloKeys(const std::string& scope, std::int64_t index, std::string_view name);

// The stable key without its last "#" and what follows.
std::string rawEffectIdOfKey(const std::string& key);

} // namespace tramelo::widgets
