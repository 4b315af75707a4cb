#include "embedding/folder_entry_name.h"

namespace tramelo
{

std::string_view utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes) noexcept
{
    if (text.size() <= maxBytes)
        return text;
    const auto continues = [text](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    auto cut = maxBytes;
    // A character takes at most four bytes; further back it is no UTF-8,
    // where any cut is as good as another.
    for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back)
        --cut;
    return text.substr(0, continues(cut) ? maxBytes : cut);
}

std::string folderEntryName(std::string_view stem, std::string_view tail)
{
    const auto room = tail.size() < folderEntryNameBytes ? folderEntryNameBytes - tail.size() : 0;
    auto name = std::string(utf8PrefixOfAtMost(stem, room));
    name += tail;
    return name;
}

} // namespace tramelo
