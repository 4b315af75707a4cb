#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tramelo
{

// How a writer's temporary sibling of target begins, ".<stem>.", which is how
// a clean-up knows it from a stray file. The stem is cut at a character
// boundary when it is long, so that the sibling with a suffix of up to 48
// bytes still fits the 255 bytes of a folder entry.
std::string tempSiblingPrefix(const std::filesystem::path& target);

// A hidden sibling of target that no other writer picks, in this process or
// another: the prefix above, a random part and suffix (at most 16 bytes), so
// that it fits a folder entry whenever target does.
std::filesystem::path uniqueTempSibling(const std::filesystem::path& target, std::string_view suffix);

} // namespace tramelo
