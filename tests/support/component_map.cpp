#include "tests/support/component_map.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace tramelo::testing
{

std::vector<ShownComponent> readComponentMap(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto document = nlohmann::json::parse(text, nullptr, false);
    std::vector<ShownComponent> shown;
    if (! document.is_object() || ! document.contains("components") || ! document["components"].is_array())
        return shown;
    for (const auto& entry : document["components"])
    {
        if (! entry.is_object())
            continue;
        ShownComponent component;
        component.id = entry.value("id", "");
        component.title = entry.value("title", "");
        component.description = entry.value("description", "");
        component.label = entry.value("label", "");
        component.type = entry.value("type", "");
        component.bounds = { entry.value("x", 0), entry.value("y", 0), entry.value("w", 0), entry.value("h", 0) };
        component.reachable = entry.value("reachable", false);
        component.focused = entry.value("focused", false);
        if (entry.contains("checked") && entry["checked"].is_boolean())
            component.checked = entry["checked"].get<bool>();
        component.characters = entry.value("characters", -1);
        component.instance = entry.value("instance", std::int64_t { 0 });
        shown.push_back(std::move(component));
    }
    return shown;
}

std::optional<ShownComponent> findShown(const std::vector<ShownComponent>& shown,
                                        const std::function<bool(const ShownComponent&)>& matches)
{
    for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        if (matches(*it))
            return *it;
    return std::nullopt;
}

} // namespace tramelo::testing
