/*
 * Applies the user's marks to scanned plug-in entries, orders and filters them, and brings search
 * folders into one comparable form. Scanned records become JSON entries, the marks are written
 * into them as flags, and the sort, the visible list and the filters then read those flags rather
 * than the mark sets. Entries must therefore be decorated again after a mark changes. Apart from
 * togglePluginId, which edits the set it is given, the functions return new values and leave their
 * input alone.
 */
#include "app/helpers/effect_chains/desktop_plugin_catalog.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

#include <algorithm>
#include <filesystem>

namespace tramelo
{
namespace
{
// A missing or non-text value yields an empty string, so an unnamed entry sorts ahead of the named
// ones in its group.
std::string lowerTrimmedText(const Json& entry, std::string_view key)
{
    const auto* value = presentField(entry, key);
    return value != nullptr && value->is_string() ? lowerTrimmed(value->get<std::string>()) : std::string();
}
} // namespace

bool containsPluginId(const DesktopPluginIdSet& ids, std::string_view id)
{
    // Ids are compared exactly, including case, so the caller passes them already trimmed.
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void togglePluginId(DesktopPluginIdSet& ids, const std::string& id)
{
    // Only the first match is erased. That is enough as long as ids are added here, since an id
    // already present is removed rather than appended twice.
    if (const auto found = std::find(ids.begin(), ids.end(), id); found != ids.end())
        ids.erase(found);
    else
        ids.push_back(id);
}

std::string desktopPluginId(const Json& entry)
{
    const auto* id = presentField(entry, "id");
    return id != nullptr && id->is_string() ? trimmed(id->get<std::string>()) : std::string();
}

bool desktopPluginHidden(const Json& entry)
{
    return trueField(entry, "hidden");
}

bool desktopPluginFavorite(const Json& entry)
{
    return trueField(entry, "favorite");
}

bool desktopPluginIsInstrument(const Json& entry)
{
    return trueField(entry, "isInstrument");
}

Json decorateDesktopPluginForUi(const Json& entry, const DesktopPluginMarks& marks)
{
    // An entry that is not an object becomes an object holding just the two flags.
    Json decorated = entry.is_object() ? entry : Json::object();
    const auto id = desktopPluginId(entry);
    // Both flags are written even when false, which replaces any value the entry brought along.
    decorated["favorite"] = ! id.empty() && containsPluginId(marks.favorites, id);
    decorated["hidden"] = ! id.empty() && containsPluginId(marks.hidden, id);
    return decorated;
}

std::vector<Json> applyDesktopPluginPreferences(const std::vector<Json>& entries, const DesktopPluginMarks& marks)
{
    struct Keyed
    {
        Json entry;
        std::string name;
    };
    // Each sort name is worked out once here, so the comparison does not trim and lower-case it
    // again every time.
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (const auto& entry : entries)
    {
        auto decorated = decorateDesktopPluginForUi(entry, marks);
        auto name = lowerTrimmedText(decorated, "name");
        keyed.push_back({ std::move(decorated), std::move(name) });
    }
    // Hidden outranks favourite: a shown favourite "z" comes first, then a shown "b", then a
    // hidden favourite "a". The stable sort keeps entries with equal marks and names in their
    // incoming order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const bool aHidden = desktopPluginHidden(a.entry);
        const bool bHidden = desktopPluginHidden(b.entry);
        if (aHidden != bHidden)
            return ! aHidden;
        const bool aFavorite = desktopPluginFavorite(a.entry);
        const bool bFavorite = desktopPluginFavorite(b.entry);
        if (aFavorite != bFavorite)
            return aFavorite;
        return compareUtf16(a.name, b.name) < 0;
    });
    std::vector<Json> sorted;
    sorted.reserve(keyed.size());
    for (auto& item : keyed)
        sorted.push_back(std::move(item.entry));
    return sorted;
}

std::vector<Json> visibleDesktopPlugins(const std::vector<Json>& catalogue)
{
    std::vector<Json> visible;
    for (const auto& entry : catalogue)
        if (! desktopPluginHidden(entry))
            visible.push_back(entry);
    return visible;
}

Json desktopPluginEntryOf(const embedding::EncodableMap& record)
{
    Json entry = Json::object();
    for (const auto& [key, value] : record)
    {
        // Entries are keyed by text, so a record key of another type has no place in them and is
        // skipped.
        const auto* name = key.getIf<std::string>();
        if (name == nullptr)
            continue;
        if (const auto* text = value.getIf<std::string>())
            entry[*name] = *text;
        else if (const auto* flag = value.getIf<bool>())
            entry[*name] = *flag;
    }
    return entry;
}

std::string normalizedPluginSearchPath(std::string_view path)
{
    const auto text = trimmed(path);
    if (text.empty())
        return {};
    // The normal form is worked out from the text alone, without reading the disk, so symbolic
    // links are not resolved. With "/" as separator, "/a/./b/../c//" becomes "/a/c/" and the loop
    // below cuts it to "/a/c".
    auto normal = std::filesystem::path(text).lexically_normal().string();
    // Stopping at one character keeps the root "/" from becoming empty.
    while (normal.size() > 1 && normal.back() == std::filesystem::path::preferred_separator)
        normal.pop_back();
    // A path that cancels itself out, such as "a/..", normalises to "." and is returned as empty,
    // just like a blank one.
    return normal == "." ? std::string() : normal;
}

const std::vector<DesktopPluginBrowserFilter>& desktopPluginBrowserFilters()
{
    static const std::vector<DesktopPluginBrowserFilter> filters { DesktopPluginBrowserFilter::all,
                                                                   DesktopPluginBrowserFilter::instruments,
                                                                   DesktopPluginBrowserFilter::effects,
                                                                   DesktopPluginBrowserFilter::favorites,
                                                                   DesktopPluginBrowserFilter::hidden };
    return filters;
}

const char* desktopPluginBrowserFilterLabel(DesktopPluginBrowserFilter filter)
{
    switch (filter)
    {
        case DesktopPluginBrowserFilter::all: return "Visible";
        case DesktopPluginBrowserFilter::instruments: return "Instruments";
        case DesktopPluginBrowserFilter::effects: return "Effects";
        case DesktopPluginBrowserFilter::favorites: return "Favorites";
        case DesktopPluginBrowserFilter::hidden: return "Hidden";
    }
    return "Visible";
}

std::string toString(DesktopPluginBrowserFilter filter)
{
    // Indexed by the enum's numeric value, so the names must stay in the order the enumerators are
    // declared.
    static constexpr const char* names[] = { "all", "instruments", "effects", "favorites", "hidden" };
    return std::string("DesktopPluginBrowserFilter.") + names[static_cast<int>(filter)];
}

std::vector<Json> filteredDesktopPlugins(const std::vector<Json>& catalogue, DesktopPluginBrowserFilter filter,
                                         std::string_view search)
{
    const auto needle = lowerTrimmed(search);
    // A hidden entry shows up under the hidden filter alone, even when it is also a favourite or
    // an instrument.
    const auto keeps = [filter](const Json& entry) {
        const bool hidden = desktopPluginHidden(entry);
        switch (filter)
        {
            case DesktopPluginBrowserFilter::all: return ! hidden;
            case DesktopPluginBrowserFilter::instruments: return ! hidden && desktopPluginIsInstrument(entry);
            case DesktopPluginBrowserFilter::effects: return ! hidden && ! desktopPluginIsInstrument(entry);
            case DesktopPluginBrowserFilter::favorites: return ! hidden && desktopPluginFavorite(entry);
            case DesktopPluginBrowserFilter::hidden: return hidden;
        }
        return false;
    };
    // The whole search text must lie within one field: "acme reverb" does not find a plug-in named
    // "Reverb" by "Acme". Spaces inside the text count, since only its ends were trimmed.
    const auto matches = [&needle](const Json& entry) {
        if (needle.empty())
            return true;
        for (const char* key : { "name", "manufacturer", "format" })
        {
            const auto* value = presentField(entry, key);
            if (value != nullptr && value->is_string() && lowerCased(value->get<std::string>()).find(needle) != std::string::npos)
                return true;
        }
        return false;
    };
    std::vector<Json> kept;
    for (const auto& entry : catalogue)
        if (keeps(entry) && matches(entry))
            kept.push_back(entry);
    return kept;
}

} // namespace tramelo
