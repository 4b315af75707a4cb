#pragma once

#include <string_view>

namespace tramelo
{

// One row of a translation table: the English source text, which is the key,
// and its Korean and Japanese translations. An empty translation means none:
// that language shows the English text. Placeholders in braces ("{count}")
// appear in every translation, in any order.
struct L10nEntry
{
    std::string_view english;
    std::string_view korean;
    std::string_view japanese;
};

} // namespace tramelo
