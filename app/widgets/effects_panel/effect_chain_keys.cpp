#include "app/widgets/effects_panel/effect_chain_keys.h"

#include "app/core/text_units.h"

#include <juce_core/juce_core.h>

#include <map>

namespace tramelo::widgets
{
namespace
{
std::string lowerTrimmed(std::string_view text)
{
    const auto t = trimmed(text);
    return juce::String::fromUTF8(t.data(), static_cast<int>(t.size())).toLowerCase().toStdString();
}
} // namespace

std::vector<std::string> buildStableEffectKeys(const std::vector<std::string>& ids)
{
    std::map<std::string, int> seen;
    std::vector<std::string> keys;
    keys.reserve(ids.size());
    for (const auto& id : ids)
        keys.push_back(id + "#" + std::to_string(++seen[id]));
    return keys;
}

std::string testKeySlug(std::string_view text)
{
    std::string slug;
    bool gap = false;
    for (const char c : lowerTrimmed(text))
    {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        {
            if (gap && ! slug.empty())
                slug += '_';
            gap = false;
            slug += c;
        }
        else
            gap = true;
    }
    return slug;
}

std::vector<std::string> effectHaloKeys(const std::string& scope, std::int64_t index, std::string_view name)
{
    std::vector<std::string> keys { scope + ":fx_index:" + std::to_string(index) };
    const auto text = lowerTrimmed(name);
    const auto slug = testKeySlug(name);
    if (! text.empty())
        keys.push_back(scope + ":fx_contains:" + text);
    if (! slug.empty())
        keys.push_back(scope + ":fx_contains:" + slug);
    std::size_t start = 0;
    while (start < slug.size())
    {
        const auto end = std::min(slug.find('_', start), slug.size());
        if (end > start)
            keys.push_back(scope + ":fx_contains:" + slug.substr(start, end - start));
        start = end + 1;
    }
    return keys;
}

std::string rawEffectIdOfKey(const std::string& key)
{
    const auto hash = key.rfind('#');
    if (hash == std::string::npos || hash == 0)
        return key;
    return key.substr(0, hash);
}

} // namespace tramelo::widgets
