/*
 * Names temporary files that sit in the target's own folder, with a recognisable prefix and a
 * random middle.
 */
#include "embedding/temp_sibling_name.h"

#include "embedding/folder_entry_name.h"

#include <juce_core/juce_core.h>

namespace tramelo
{

std::string tempSiblingPrefix(const std::filesystem::path& target)
{
    // Covers the 32 hex digits of a juce::Uuid and a suffix of 16 bytes; the 2 below counts both
    // dots.
    constexpr std::size_t suffixRoom = 48;
    const auto stem = target.stem().string();
    return "." + std::string(utf8PrefixOfAtMost(stem, folderEntryNameBytes - suffixRoom - 2)) + ".";
}

std::filesystem::path uniqueTempSibling(const std::filesystem::path& target, std::string_view suffix)
{
    return target.parent_path() / (tempSiblingPrefix(target) + juce::Uuid().toString().toStdString() + std::string(suffix));
}

} // namespace tramelo
