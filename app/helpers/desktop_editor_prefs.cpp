/*
 * Keeps the desktop editor's settings as JSON text in the preferences store, under keys scoped to
 * the user plus one device-wide key for the plug-in catalogue. A load or save builds its key
 * first, then opens the store inside a worker task, so operations share no store object. Loads of
 * object records go through storedObject and a fromJson, and missing or undecodable text ends in
 * an empty or default value; the sample roots are a JSON array and are parsed on their own.
 * Plug-in preferences are split into user choices and device catalogue on saving and joined again
 * on loading, and that load may itself write the device catalogue.
 */
#include "app/helpers/desktop_editor_prefs.h"

#include "app/core/json_decode_error.h"
#include "app/core/json_fields.h"
#include "app/core/preferences_store.h"
#include "app/core/text_units.h"
#include "embedding/async/run_on_worker.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tramelo
{
namespace
{
// The scope is trimmed before it is joined, so the user " u7 " with the shortcuts prefix gives
// "tramelo.desktop.shortcuts.v1.u7", and a blank user gives the same key as no user.
std::string scopedKey(std::string_view prefix, const std::optional<std::string>& userId)
{
    return std::string(prefix) + "." + DesktopEditorPrefs::scope(userId);
}

// Called inside the worker tasks, because opening reads the preferences file. Each call opens the
// store anew.
PreferencesStore openStore()
{
    return PreferencesStore::open(PreferencesStore::defaultFile());
}

// A stored text decoded as a JSON object; none when blank, malformed or not an object.
std::optional<Json> storedObject(const std::optional<std::string>& text)
{
    if (! text || isBlank(*text))
        return std::nullopt;
    auto parsed = parseJsonText(*text);
    if (! parsed || ! parsed.value().is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

DesktopPluginPrefs readPluginPrefsString(const std::optional<std::string>& text)
{
    const auto object = storedObject(text);
    if (! object)
        return {};
    try
    {
        return DesktopPluginPrefs::fromJson(*object);
    }
    catch (const JsonDecodeError&)
    {
        // One field of the wrong kind drops the whole record, favourites included, instead of
        // returning the part read so far. To the callers this looks the same as a user with
        // nothing stored.
        return {};
    }
}

// Any one of the three is enough. A device whose last scan found no plug-ins still has a rescan
// time or scan paths, so its empty catalogue stands and loadPluginPrefs does not refill it from
// the per-user records.
bool deviceCatalogIsUsable(const DesktopPluginPrefs& prefs)
{
    return ! prefs.cachedPlugins.empty() || prefs.lastRescanAtMs.has_value() || ! prefs.scanPaths.empty();
}

// Favourites, hidden ids and the detached-window flag stay at their defaults. This keeps one
// user's choices out of the record that all users of the device share, and lets loadPluginPrefs
// start its merge from a clean base.
DesktopPluginPrefs catalogOnly(const DesktopPluginPrefs& prefs)
{
    DesktopPluginPrefs catalog;
    catalog.scanPaths = prefs.scanPaths;
    catalog.cachedPlugins = prefs.cachedPlugins;
    catalog.lastRescanAtMs = prefs.lastRescanAtMs;
    return catalog;
}

void writeDevicePluginCatalog(PreferencesStore& store, const DesktopPluginPrefs& prefs)
{
    store.setString(DesktopEditorPrefs::devicePluginCatalogKey, writeJsonText(catalogOnly(prefs).toJson()));
}

// Walks every user's record; the first of the largest catalogues wins,
// starting with the current user's own.
DesktopPluginPrefs richestLegacyPluginCatalog(const PreferencesStore& store, DesktopPluginPrefs richest)
{
    // The closing dot matters: it limits the match to per-user records. The device key continues
    // with "device" where this prefix has "v1", so it is not taken for a user's record.
    const std::string prefix = std::string(DesktopEditorPrefs::pluginPrefsPrefix) + ".";
    for (const auto& key : store.keys())
    {
        if (! key.starts_with(prefix))
            continue;
        auto candidate = readPluginPrefsString(store.getString(key));
        // Strictly greater, so a tie keeps the earlier one: from an own catalogue of 3 plug-ins
        // and records of 5 and 5, the first 5 is returned. Only the plug-in count is compared;
        // scan paths and rescan times do not weigh in.
        if (candidate.cachedPlugins.size() > richest.cachedPlugins.size())
            richest = std::move(candidate);
    }
    return richest;
}

// The set is ordered by std::string's own comparison, so the ids are sorted again with
// compareUtf16 to give the stored lists that order.
std::vector<std::string> sortedIds(const std::set<std::string>& ids)
{
    std::vector<std::string> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return compareUtf16(a, b) < 0; });
    return sorted;
}

// More lenient than the "scanPaths" reading: a value that is not a list gives an empty set instead
// of an error. Trimming comes before insertion, so [" a", "a", 3, ""] gives the single id "a".
std::set<std::string> idSet(const Json& object, std::string_view key)
{
    std::set<std::string> ids;
    const auto* list = presentField(object, key);
    if (list == nullptr || ! list->is_array())
        return ids;
    for (const auto& item : *list)
        if (item.is_string())
            if (auto id = trimmed(item.get<std::string>()); ! id.empty())
                ids.insert(std::move(id));
    return ids;
}

// Shortcuts and window layouts: one member per id, the members that do not
// give a record skipped; a value of the wrong kind anywhere empties the map.
template <typename Map, typename Read>
Map readRecordMap(const std::optional<std::string>& text, Read read)
{
    const auto object = storedObject(text);
    if (! object)
        return {};
    Map records;
    try
    {
        // For shortcuts, {"play": {"keyId": 32}, "stop": 5, "cut": {}} gives "play" alone: 5 is
        // not an object and "cut" has no key id. Were "cut" to hold {"keyId": "x"}, the read would
        // throw and "play" would be lost as well.
        for (auto member = object->begin(); member != object->end(); ++member)
            if (member->is_object())
                if (auto record = read(*member))
                    records[member.key()] = *record;
    }
    catch (const JsonDecodeError&)
    {
        return {};
    }
    return records;
}

// Takes text that is already serialised, so the caller's records are turned into JSON before the
// task is made and the worker has only the file to deal with. The key and text are moved into the
// task, which therefore does not depend on the caller's strings.
async::Task<> writeStoredText(std::string label, std::string key, std::string text)
{
    return async::runOnWorker(std::move(label), [key = std::move(key), text = std::move(text)] { openStore().setString(key, text); });
}

// An empty map becomes an empty object, not blank text, so saving it replaces what was stored and
// clears the earlier records.
template <typename Map>
std::string recordMapText(const Map& records)
{
    Json object = Json::object();
    for (const auto& [id, record] : records)
        object[id] = record.toJson();
    return writeJsonText(object);
}
} // namespace

// --- DesktopPluginPrefs ---

Json DesktopPluginPrefs::sanitizePluginJson(const Json& entry)
{
    // Built by picking known fields into a new object, so unknown members fall away: {"id": " eq
    // ", "name": "EQ", "hidden": "yes", "path": "x"} becomes {"id": "eq", "name": "EQ"}. It runs
    // both on reading and on writing, so entries put into cachedPlugins by other code are also
    // cleaned before they are stored.
    Json clean = Json::object();
    for (const char* key : { "id", "name", "format", "manufacturer", "category" })
        if (const auto text = textField(entry, key))
            if (auto value = trimmed(*text); ! value.empty())
                clean[key] = std::move(value);
    for (const char* key : { "isInstrument", "quarantined", "favorite", "hidden" })
        if (const auto* value = presentField(entry, key); value != nullptr && value->is_boolean())
            clean[key] = value->get<bool>();
    return clean;
}

bool DesktopPluginPrefs::hasPluginIdentity(const Json& entry)
{
    const auto named = [&entry](const char* key) {
        const auto* value = presentField(entry, key);
        return value != nullptr && value->is_string() && ! isBlank(value->get<std::string>());
    };
    return named("id") && named("name");
}

DesktopPluginPrefs DesktopPluginPrefs::fromJson(const Json& object)
{
    DesktopPluginPrefs prefs;
    prefs.favoritePluginIds = idSet(object, "favoritePluginIds");
    prefs.hiddenPluginIds = idSet(object, "hiddenPluginIds");
    // Unlike the id sets, the paths keep their order and any duplicates.
    if (const auto* paths = arrayField(object, "scanPaths"))
        for (const auto& item : *paths)
            if (item.is_string())
                if (auto path = trimmed(item.get<std::string>()); ! path.empty())
                    prefs.scanPaths.push_back(std::move(path));
    // Sanitising comes before the identity check. A name of blanks is dropped by the first, then
    // the entry fails the second and is left out.
    if (const auto* cached = presentField(object, "cachedPlugins"); cached != nullptr && cached->is_array())
        for (const auto& item : *cached)
            if (item.is_object())
                if (auto entry = sanitizePluginJson(item); hasPluginIdentity(entry))
                    prefs.cachedPlugins.push_back(std::move(entry));
    prefs.hostedWindowsDetached = trueField(object, "hostedWindowsDetached");
    prefs.lastRescanAtMs = checkedIntegerField(object, "lastRescanAtMs");
    return prefs;
}

Json DesktopPluginPrefs::toJson() const
{
    Json json = Json::object();
    json["favoritePluginIds"] = sortedIds(favoritePluginIds);
    json["hiddenPluginIds"] = sortedIds(hiddenPluginIds);
    json["scanPaths"] = scanPaths;
    Json cached = Json::array();
    for (const auto& entry : cachedPlugins)
        if (auto clean = sanitizePluginJson(entry); hasPluginIdentity(clean))
            cached.push_back(std::move(clean));
    json["cachedPlugins"] = std::move(cached);
    json["hostedWindowsDetached"] = hostedWindowsDetached;
    // Left out when there has been no rescan, so that absence survives a round trip; a stored
    // number would make deviceCatalogIsUsable true.
    if (lastRescanAtMs)
        json["lastRescanAtMs"] = *lastRescanAtMs;
    return json;
}

// --- DesktopShortcutBinding ---

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::fromJson(const Json& object)
{
    const auto keyId = checkedIntegerField(object, "keyId");
    if (! keyId)
        return std::nullopt;
    // The values are matched by position, so this order must follow the declaration of the
    // struct's fields.
    return DesktopShortcutBinding { *keyId, trueField(object, "meta"), trueField(object, "control"),
                                    trueField(object, "shift"), trueField(object, "alt") };
}

Json DesktopShortcutBinding::toJson() const
{
    Json json = Json::object();
    json["keyId"] = keyId;
    json["meta"] = meta;
    json["control"] = control;
    json["shift"] = shift;
    json["alt"] = alt;
    return json;
}

// --- DesktopEditorWindowLayout ---

std::optional<DesktopEditorWindowLayout> DesktopEditorWindowLayout::fromJson(const Json& object)
{
    // Every fraction is read first: a wrong kind anywhere fails even when another is missing.
    const auto left = numberField(object, "leftFraction");
    const auto top = numberField(object, "topFraction");
    const auto width = numberField(object, "widthFraction");
    const auto height = numberField(object, "heightFraction");
    if (! left || ! top || ! width || ! height)
        return std::nullopt;
    return DesktopEditorWindowLayout { *left, *top, *width, *height };
}

Json DesktopEditorWindowLayout::toJson() const
{
    Json json = Json::object();
    json["leftFraction"] = leftFraction;
    json["topFraction"] = topFraction;
    json["widthFraction"] = widthFraction;
    json["heightFraction"] = heightFraction;
    return json;
}

// Positions are fractions of the free travel, not of the area. In an area 1000 high, "piano_roll"
// is 460 high, which leaves 540 to travel; its top fraction of 1.0 puts it at 540, flush with the
// bottom edge. "sample_browser" sits against the right edge in the same way.
DesktopEditorWindowLayout DesktopEditorWindowLayout::defaultFor(std::string_view windowId)
{
    static constexpr std::array<std::pair<std::string_view, DesktopEditorWindowLayout>, 4> defaults { {
        { "sample_browser", { 1.0, 0.0, 0.34, 1.0 } },
        { "piano_roll", { 0.0, 1.0, 0.84, 0.46 } },
        { "pitch_lab", { 0.08, 0.3, 0.78, 0.58 } },
        { "capture_deck", { 0.16, 0.12, 0.58, 0.48 } },
    } };
    for (const auto& [id, layout] : defaults)
        if (id == windowId)
            return layout;
    return {};
}

// --- DesktopEditorPrefs ---

std::string DesktopEditorPrefs::scope(const std::optional<std::string>& userId)
{
    const auto id = userId ? trimmed(*userId) : std::string();
    return id.empty() ? "guest" : id;
}

async::Task<DesktopPluginPrefs> DesktopEditorPrefs::loadPluginPrefs(std::optional<std::string> userId)
{
    return async::runOnWorker("desktop-plugin-prefs-load", [userKey = scopedKey(pluginPrefsPrefix, userId)] {
        auto store = openStore();
        const auto user = readPluginPrefsString(store.getString(userKey));
        auto device = readPluginPrefsString(store.getString(devicePluginCatalogKey));
        // Runs the takeover from per-user records while the device has no usable catalogue. Once a
        // usable one has been written, later loads skip the walk over the keys.
        if (! deviceCatalogIsUsable(device))
        {
            const auto legacy = richestLegacyPluginCatalog(store, user);
            // Checked again because the walk may have found nothing; in that case the load writes
            // nothing.
            if (deviceCatalogIsUsable(legacy))
            {
                device = catalogOnly(legacy);
                writeDevicePluginCatalog(store, device);
            }
        }
        DesktopPluginPrefs merged = catalogOnly(device);
        merged.favoritePluginIds = user.favoritePluginIds;
        merged.hiddenPluginIds = user.hiddenPluginIds;
        merged.hostedWindowsDetached = user.hostedWindowsDetached;
        return merged;
    });
}

async::Task<> DesktopEditorPrefs::savePluginPrefs(std::optional<std::string> userId, DesktopPluginPrefs prefs,
                                                  bool allowEmptyCatalog)
{
    return async::runOnWorker("desktop-plugin-prefs-save",
                              [userKey = scopedKey(pluginPrefsPrefix, userId), prefs = std::move(prefs), allowEmptyCatalog] {
                                  auto store = openStore();
                                  // The catalogue fields are left empty here, so this write also
                                  // removes any catalogue still held in the user's own record.
                                  // From then on the device record is where that data lives.
                                  DesktopPluginPrefs choices;
                                  choices.favoritePluginIds = prefs.favoritePluginIds;
                                  choices.hiddenPluginIds = prefs.hiddenPluginIds;
                                  choices.hostedWindowsDetached = prefs.hostedWindowsDetached;
                                  store.setString(userKey, writeJsonText(choices.toJson()));

                                  // Read after the user's choices have been stored, so the early
                                  // return below gives up the catalogue alone and never the
                                  // choices.
                                  const auto device = readPluginPrefsString(store.getString(devicePluginCatalogKey));
                                  // With no plug-ins in prefs and 12 on the device, the device
                                  // record stays whole, its scan paths and rescan time included.
                                  // With allowEmptyCatalog set, or with no plug-ins on the device
                                  // either, the catalogue from prefs is written.
                                  if (prefs.cachedPlugins.empty() && ! allowEmptyCatalog && ! device.cachedPlugins.empty())
                                      return;
                                  writeDevicePluginCatalog(store, prefs);
                              });
}

async::Task<std::vector<SampleBrowserRootAccess>> DesktopEditorPrefs::loadSampleBrowserAccess(std::optional<std::string> userId)
{
    return async::runOnWorker("desktop-sample-roots-load", [rootsKey = scopedKey(sampleRootsPrefix, userId)] {
        const auto store = openStore();
        std::vector<SampleBrowserRootAccess> accesses;
        // Blank text counts as no access entry and leads on to the plain list. An empty JSON array
        // does not: it means that the user has no roots, and the older list must not bring them
        // back.
        if (const auto text = store.getString(rootsKey + ".access"); text && ! isBlank(*text))
        {
            // An entry that is there but unreadable gives no roots: the plain list is older, not a fallback.
            const auto parsed = parseJsonText(*text);
            if (parsed && parsed.value().is_array())
                for (const auto& item : parsed.value())
                    if (auto access = SampleBrowserRootAccess::fromJson(item))
                        accesses.push_back(std::move(*access));
            return accesses;
        }
        for (auto& path : store.getStringList(rootsKey).value_or(std::vector<std::string> {}))
            accesses.push_back({ std::move(path), std::nullopt });
        return accesses;
    });
}

async::Task<> DesktopEditorPrefs::saveSampleBrowserAccess(std::optional<std::string> userId, std::vector<SampleBrowserRootAccess> accesses)
{
    return async::runOnWorker("desktop-sample-roots-save", [rootsKey = scopedKey(sampleRootsPrefix, userId), accesses = std::move(accesses)] {
        // Keyed by the trimmed path, so "/a" and " /a " fall into one entry, and entries with a
        // blank path are skipped.
        IndexedOrderedMap<std::string, SampleBrowserRootAccess> byPath;
        for (const auto& access : accesses)
            if (auto path = trimmed(access.path); ! path.empty())
                byPath[path] = access;
        Json list = Json::array();
        std::vector<std::string> paths;
        for (const auto& [path, access] : byPath)
        {
            list.push_back(access.toJson());
            paths.push_back(path);
        }
        auto store = openStore();
        // Both keys are written from the same map, so the plain list names the same roots as the
        // access entry. Loading prefers the access entry, which carries the tokens.
        store.setString(rootsKey + ".access", writeJsonText(list));
        store.setStringList(rootsKey, paths);
    });
}

async::Task<DesktopShortcutBindings> DesktopEditorPrefs::loadShortcuts(std::optional<std::string> userId)
{
    return async::runOnWorker("desktop-shortcuts-load", [key = scopedKey(shortcutsPrefix, userId)] {
        return readRecordMap<DesktopShortcutBindings>(openStore().getString(key), &DesktopShortcutBinding::fromJson);
    });
}

async::Task<> DesktopEditorPrefs::saveShortcuts(std::optional<std::string> userId, DesktopShortcutBindings bindings)
{
    return writeStoredText("desktop-shortcuts-save", scopedKey(shortcutsPrefix, userId), recordMapText(bindings));
}

async::Task<DesktopEditorWindowLayouts> DesktopEditorPrefs::loadWindowLayouts(std::optional<std::string> userId)
{
    return async::runOnWorker("desktop-window-layouts-load", [key = scopedKey(windowsPrefix, userId)] {
        return readRecordMap<DesktopEditorWindowLayouts>(openStore().getString(key), &DesktopEditorWindowLayout::fromJson);
    });
}

async::Task<> DesktopEditorPrefs::saveWindowLayouts(std::optional<std::string> userId, DesktopEditorWindowLayouts layouts)
{
    return writeStoredText("desktop-window-layouts-save", scopedKey(windowsPrefix, userId), recordMapText(layouts));
}

async::Task<DesktopSliderWheelSensitivity> DesktopEditorPrefs::loadSliderWheelSensitivity(std::optional<std::string> userId)
{
    return async::runOnWorker("desktop-wheel-sensitivity-load", [key = scopedKey(sliderWheelSensitivityPrefix, userId)] {
        const auto object = storedObject(openStore().getString(key));
        if (! object)
            return DesktopSliderWheelSensitivity();
        // Without this catch a field of the wrong kind would fail the load; the default
        // sensitivity is returned instead, as it is for missing or malformed text.
        try
        {
            return DesktopSliderWheelSensitivity::fromJson(*object);
        }
        catch (const JsonDecodeError&)
        {
            return DesktopSliderWheelSensitivity();
        }
    });
}

async::Task<> DesktopEditorPrefs::saveSliderWheelSensitivity(std::optional<std::string> userId,
                                                             DesktopSliderWheelSensitivity sensitivity)
{
    return writeStoredText("desktop-wheel-sensitivity-save", scopedKey(sliderWheelSensitivityPrefix, userId), writeJsonText(sensitivity.toJson()));
}

// The order of the tests decides. A scan result of 4 plug-ins is taken as it is. With an empty
// result and 3 plug-ins in the current catalogue, those 3 stay if any plug-in was reported or no
// file was looked at; if files were looked at and none was reported, the result is empty.
std::vector<Json> resolveScannedPluginCatalog(std::vector<Json> scanned, bool scannedAnyFile, bool foundAnyPlugin,
                                              std::vector<Json> currentCatalogue)
{
    if (! scanned.empty())
        return scanned;
    if (foundAnyPlugin)
        return currentCatalogue;
    // An empty current catalogue needs no protection, so that case falls through to the equally
    // empty scan result.
    if (! scannedAnyFile && ! currentCatalogue.empty())
        return currentCatalogue;
    // Empty at this point. To store it over a non-empty device catalogue, savePluginPrefs has to
    // be called with allowEmptyCatalog.
    return scanned;
}

} // namespace tramelo
