#pragma once

// The desktop plug-in catalogue's pure rules: the user's favourite and
// hidden marks on scanned entries, the catalogue order, the visible list,
// the filters and search of the plug-in manager and the form search folders
// are compared in. Entries are string-keyed maps as the engine client
// normalises a scanned plug-in ("id", "name", "format", "manufacturer",
// "category", "isInstrument", "quarantined") plus "favorite" and "hidden".

#include "app/core/json_text.h"
#include "embedding/encodable_value.h"

#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Trimmed ids in the order they were first marked.
using DesktopPluginIdSet = std::vector<std::string>;

struct DesktopPluginMarks
{
    DesktopPluginIdSet favorites;
    DesktopPluginIdSet hidden;
};

bool containsPluginId(const DesktopPluginIdSet& ids, std::string_view id);
// Removes the id when present, else appends it.
void togglePluginId(DesktopPluginIdSet& ids, const std::string& id);

// The entry's "id" trimmed; empty when missing or not text.
std::string desktopPluginId(const Json& entry);
bool desktopPluginHidden(const Json& entry);
bool desktopPluginFavorite(const Json& entry);
bool desktopPluginIsInstrument(const Json& entry);

// A copy with "favorite" and "hidden" set from the marks (false for an entry without an id).
Json decorateDesktopPluginForUi(const Json& entry, const DesktopPluginMarks& marks);
// Every entry decorated, then ordered: shown before hidden, favourites
// first, then by trimmed lower-cased name.
std::vector<Json> applyDesktopPluginPreferences(const std::vector<Json>& entries, const DesktopPluginMarks& marks);
// The entries that are not hidden, in their order.
std::vector<Json> visibleDesktopPlugins(const std::vector<Json>& catalogue);

// A scanned record as a catalogue entry: texts and flags kept, other values dropped.
Json desktopPluginEntryOf(const embedding::EncodableMap& record);

// A folder as the catalogue lists it: trimmed, in normal form (no "." or
// ".." segments, no repeated or trailing separator); empty for a blank one.
std::string normalizedPluginSearchPath(std::string_view path);

enum class DesktopPluginBrowserFilter
{
    all,
    instruments,
    effects,
    favorites,
    hidden,
};

// In menu order.
const std::vector<DesktopPluginBrowserFilter>& desktopPluginBrowserFilters();
// The English label: "Visible", "Instruments", "Effects", "Favorites", "Hidden".
const char* desktopPluginBrowserFilterLabel(DesktopPluginBrowserFilter filter);
// "DesktopPluginBrowserFilter.<value>".
std::string toString(DesktopPluginBrowserFilter filter);

// The catalogue entries the filter keeps whose name, manufacturer or format
// contains the trimmed search text, ignoring case; in catalogue order.
std::vector<Json> filteredDesktopPlugins(const std::vector<Json>& catalogue, DesktopPluginBrowserFilter filter,
                                         std::string_view search);

} // namespace tramelo
