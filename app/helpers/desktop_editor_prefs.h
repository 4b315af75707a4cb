#pragma once

// The desktop editor's own settings between sessions, in the application's
// key-value preferences: the user's plug-in preferences and the device-wide
// plug-in catalogue, the sample browser's root folders with their access
// entries, keyboard shortcut bindings, floating window layouts and the
// slider wheel sensitivity. Every per-user key ends in "." and the scope:
// the trimmed user id, or "guest" when there is none.
//
// Stored data is read leniently: a malformed value gives the empty or default
// result, never a failure. Failures of the store itself (an unreadable or
// unwritable preferences file) fail the operation. Each operation reads and
// writes the file on a worker thread and settles on the message thread.

#include "app/core/indexed_ordered_map.h"
#include "app/core/json_text.h"
#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/helpers/sample_browser_roots.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// The user's plug-in choices and the plug-in catalogue. Cached plug-ins are
// string-keyed maps kept in their sanitised form (see sanitizePluginJson).
struct DesktopPluginPrefs
{
    std::set<std::string> favoritePluginIds;
    std::set<std::string> hiddenPluginIds;
    std::vector<std::string> scanPaths;
    std::vector<Json> cachedPlugins;
    bool hostedWindowsDetached = false;
    std::optional<std::int64_t> lastRescanAtMs;

    // Throws JsonDecodeError when "scanPaths" is not a list or
    // "lastRescanAtMs" not a number with an integer part.
    static DesktopPluginPrefs fromJson(const Json& object);
    Json toJson() const;

    // "id", "name", "format", "manufacturer" and "category" as trimmed texts
    // when not empty, then the flags "isInstrument", "quarantined",
    // "favorite" and "hidden" when they are booleans; nothing else.
    static Json sanitizePluginJson(const Json& entry);
    // Both "id" and "name" are texts that are not blank.
    static bool hasPluginIdentity(const Json& entry);

    bool operator==(const DesktopPluginPrefs&) const = default;
};

// One key combination of a shortcut: the key by its logical key id and the
// modifiers that must be held.
struct DesktopShortcutBinding
{
    std::int64_t keyId = 0;
    bool meta = false;
    bool control = false;
    bool shift = false;
    bool alt = false;

    // None without "keyId"; a fractional id is truncated; a flag is held only
    // for the JSON literal true. Throws JsonDecodeError when "keyId" is not a
    // number with a 64-bit integer part.
    static std::optional<DesktopShortcutBinding> fromJson(const Json& object);
    // {"keyId", "meta", "control", "shift", "alt"}.
    Json toJson() const;

    // No modifier held.
    bool plain() const noexcept { return ! meta && ! control && ! shift && ! alt; }

    bool operator==(const DesktopShortcutBinding&) const = default;
};

// A floating editor window's place: its size as fractions of the area it may
// occupy, its position as fractions of the free travel (0 at the left or top
// edge, 1 at the right or bottom).
struct DesktopEditorWindowLayout
{
    double leftFraction = 0.0;
    double topFraction = 0.0;
    double widthFraction = 0.5;
    double heightFraction = 0.5;

    // None when a fraction is missing; values are not clamped here. Throws
    // JsonDecodeError when a fraction is not a number.
    static std::optional<DesktopEditorWindowLayout> fromJson(const Json& object);
    // {"leftFraction", "topFraction", "widthFraction", "heightFraction"}.
    Json toJson() const;

    // Where the editor's windows open when none is saved: "sample_browser",
    // "piano_roll", "pitch_lab", "capture_deck", and half the area at the
    // top left for any other id.
    static DesktopEditorWindowLayout defaultFor(std::string_view windowId);

    bool operator==(const DesktopEditorWindowLayout&) const = default;
};

// Keyed by the editor's action ids and window ids, in their stored order.
using DesktopShortcutBindings = IndexedOrderedMap<std::string, DesktopShortcutBinding>;
using DesktopEditorWindowLayouts = IndexedOrderedMap<std::string, DesktopEditorWindowLayout>;

class DesktopEditorPrefs
{
public:
    DesktopEditorPrefs() = delete;

    static constexpr const char* pluginPrefsPrefix = "tramelo.desktop.plugins.v1";
    static constexpr const char* devicePluginCatalogKey = "tramelo.desktop.plugins.device.v1";
    static constexpr const char* sampleRootsPrefix = "tramelo.desktop.sample_roots.v1";
    static constexpr const char* shortcutsPrefix = "tramelo.desktop.shortcuts.v1";
    static constexpr const char* windowsPrefix = "tramelo.desktop.windows.v1";
    static constexpr const char* sliderWheelSensitivityPrefix = "tramelo.desktop.slider_wheel_sensitivity.v1";

    // The trimmed user id, or "guest" when it is absent or blank.
    static std::string scope(const std::optional<std::string>& userId);

    // The user's favourites, hidden plug-ins and window choice with the
    // device's catalogue. With no usable device catalogue, the richest
    // per-user catalogue of any user of the machine (an older version kept
    // the catalogue per user) becomes the device's and is written back.
    static async::Task<DesktopPluginPrefs> loadPluginPrefs(std::optional<std::string> userId);

    // Writes the user's choices under the user's key and the catalogue under
    // the device key. An empty catalogue never replaces a non-empty one
    // unless allowEmptyCatalog is set: a scan that failed to run must not
    // wipe what the last good one found.
    static async::Task<> savePluginPrefs(std::optional<std::string> userId, DesktopPluginPrefs prefs,
                                         bool allowEmptyCatalog = false);

    // The stored roots with their tokens; without an access entry (an older
    // version stored paths only) the plain root list, without tokens.
    static async::Task<std::vector<SampleBrowserRootAccess>> loadSampleBrowserAccess(std::optional<std::string> userId);
    // One entry per trimmed path (a later one's value in the earlier one's
    // place); writes the access entry, then the root list.
    static async::Task<> saveSampleBrowserAccess(std::optional<std::string> userId, std::vector<SampleBrowserRootAccess> accesses);

    static async::Task<DesktopShortcutBindings> loadShortcuts(std::optional<std::string> userId);
    // Replaces the stored bindings.
    static async::Task<> saveShortcuts(std::optional<std::string> userId, DesktopShortcutBindings bindings);

    static async::Task<DesktopEditorWindowLayouts> loadWindowLayouts(std::optional<std::string> userId);
    // Replaces the stored layouts.
    static async::Task<> saveWindowLayouts(std::optional<std::string> userId, DesktopEditorWindowLayouts layouts);

    static async::Task<DesktopSliderWheelSensitivity> loadSliderWheelSensitivity(std::optional<std::string> userId);
    static async::Task<> saveSliderWheelSensitivity(std::optional<std::string> userId,
                                                    DesktopSliderWheelSensitivity sensitivity);
};

// The catalogue to adopt after a plug-in scan. currentCatalogue is what the
// scan's progress reports have been filling: it stands when the scan returned
// nothing but reported plug-ins, or looked at no file at all (a scan that did
// not run keeps the catalogue); a scan that looked at files and found nothing
// yields an empty catalogue.
std::vector<Json> resolveScannedPluginCatalog(std::vector<Json> scanned, bool scannedAnyFile, bool foundAnyPlugin,
                                              std::vector<Json> currentCatalogue);

} // namespace tramelo
