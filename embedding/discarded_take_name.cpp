/*
 * Makes and recognises the hidden names of discarded takes, with one suffix shared by both so they
 * cannot drift apart.
 */
#include "embedding/discarded_take_name.h"

#include "embedding/temp_sibling_name.h"

#include <string_view>

namespace tramelo
{
namespace
{
constexpr std::string_view discardedSuffix = ".discarded";
}

std::filesystem::path discardedTakeSibling(const std::filesystem::path& take)
{
    return uniqueTempSibling(take, discardedSuffix);
}

bool isDiscardedTakeName(const std::filesystem::path& fileName)
{
    const auto name = fileName.filename().string();
    // The shortest match is 12 characters, as in ".a.discarded".
    return name.size() > discardedSuffix.size() + 1 && name.front() == '.' && name.ends_with(discardedSuffix);
}

} // namespace tramelo
