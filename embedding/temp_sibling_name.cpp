#include "embedding/temp_sibling_name.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace tramelo
{

std::string tempSiblingPrefix(const std::filesystem::path& target)
{
    constexpr std::size_t entryBytes = 255;
    constexpr std::size_t suffixRoom = 48;
    const auto stem = target.stem().string();
    auto cut = std::min(stem.size(), entryBytes - suffixRoom - 2);
    while (cut > 0 && cut < stem.size() && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
        --cut;
    return "." + stem.substr(0, cut) + ".";
}

std::filesystem::path uniqueTempSibling(const std::filesystem::path& target, std::string_view suffix)
{
    return target.parent_path() / (tempSiblingPrefix(target) + juce::Uuid().toString().toStdString() + std::string(suffix));
}

} // namespace tramelo
