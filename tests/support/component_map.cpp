#include "tests/support/component_map.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <tuple>

namespace tramelo::testing
{

namespace
{

ComponentMapLook parseComponentMap(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto document = nlohmann::json::parse(text, nullptr, false);
    ComponentMapLook look;
    if (! document.is_object() || ! document.contains("components") || ! document["components"].is_array())
        return look;
    look.lookedAtMs = document.value("lookedAtMs", std::int64_t { 0 });
    look.framesDrawn = document.value("framesDrawn", -1);
    auto& shown = look.shown;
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
        component.steadySinceMs = entry.value("steadySinceMs", std::int64_t { 0 });
        shown.push_back(std::move(component));
    }
    return look;
}

// Which file a path names now: the program renames each new map over the
// old one, so a new map is a new file, and it writes at most ten a second.
using FileVersion = std::tuple<dev_t, ino_t, off_t, long, long, long, long>;

std::optional<FileVersion> versionOf(const std::filesystem::path& file)
{
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return FileVersion { status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                         status.st_ctim.tv_sec, status.st_ctim.tv_nsec };
}

} // namespace

ComponentMapLook readComponentMapLook(const std::filesystem::path& file)
{
    // Tests ask for the map at every turn of their loop, a thousand times a
    // second; parsing it each time was most of an end-to-end test's CPU time.
    struct Parsed
    {
        FileVersion version;
        ComponentMapLook look;
    };
    static std::mutex guard;
    static std::map<std::filesystem::path, Parsed> parsed;
    const std::scoped_lock lock(guard);
    const auto version = versionOf(file);
    if (! version.has_value())
    {
        parsed.erase(file);
        return {};
    }
    if (const auto known = parsed.find(file); known != parsed.end() && known->second.version == *version)
        return known->second.look;
    auto look = parseComponentMap(file);
    // Stat again: a map renamed in while this one was read is parsed at the next ask.
    if (versionOf(file) == version)
        parsed[file] = Parsed { *version, look };
    else
        parsed.erase(file);
    return look;
}

std::vector<ShownComponent> readComponentMap(const std::filesystem::path& file)
{
    return readComponentMapLook(file).shown;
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
