#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tramelo
{

// A folder entry's name holds at most this many bytes on Linux.
inline constexpr std::size_t folderEntryNameBytes = 255;

// The longest start of text of at most maxBytes that ends at a UTF-8
// character boundary, so that a cut name stays readable text.
std::string_view utf8PrefixOfAtMost(std::string_view text, std::size_t maxBytes) noexcept;

// stem followed by tail (a counter, an extension), with the stem cut at a
// character boundary where the two would not fit one folder entry; the tail
// is kept whole. Names that fit come back as they are.
std::string folderEntryName(std::string_view stem, std::string_view tail);

} // namespace tramelo
