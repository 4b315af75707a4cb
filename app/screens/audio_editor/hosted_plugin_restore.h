#pragma once

#include "app/core/json_text.h"
#include "app/models/audio_track.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

enum class HostedPluginRestoreScope
{
    rowEffect,
    masterEffect,
    midiInstrument,
};

enum class HostedPluginRestoreStatus
{
    pending,
    loading,
    loaded,
    partial,
    failed,
};

// Where the restore of one saved hosted plug-in (an effect slot or a MIDI
// clip's instrument) stands; the recovery views list the entries that have
// not loaded. Entries are replaced, never changed in place.
struct HostedPluginRestoreEntry
{
    std::string key;
    HostedPluginRestoreScope scope = HostedPluginRestoreScope::midiInstrument;
    HostedPluginRestoreStatus status = HostedPluginRestoreStatus::pending;
    std::string title;
    std::string message;
    std::int64_t rowIndex = -1;
    std::int64_t rowId = -1;
    std::int64_t effectIndex = -1;
    std::int64_t clip = -1;   // the engine clip id of a MIDI instrument
    std::string pluginId;
    std::int64_t slotIndex = -1;

    HostedPluginRestoreEntry copyWith(std::string newMessage, HostedPluginRestoreStatus newStatus) const;

    bool operator==(const HostedPluginRestoreEntry&) const = default;
};

// The editor's entries by key, in the order they were first stored.
class HostedPluginRestoreEntries
{
public:
    // Replaces the entry under the same key in its place, else appends it.
    void set(HostedPluginRestoreEntry entry);
    const HostedPluginRestoreEntry* find(std::string_view key) const;
    // Removes every entry the predicate accepts.
    template <typename Predicate>
    void removeIf(Predicate remove)
    {
        std::erase_if(entries, remove);
    }
    const std::vector<HostedPluginRestoreEntry>& all() const noexcept { return entries; }
    // Entries whose restore has not loaded.
    std::int64_t activeCount() const;
    void clear() noexcept { entries.clear(); }

private:
    std::vector<HostedPluginRestoreEntry> entries;
};

// "midiInstrument|clipId:<id>|<instrument id>", or "engine:<engine clip id>"
// in place of the clip id part when the clip has no id.
std::string hostedMidiInstrumentRestoreKey(const AudioTrack& clip);

// Whether an id names a plug-in of another maker: by its origin when that is
// "third_party" or "tramelo", else by its form (a "vst3:", "au:" or
// "audiounit" prefix, a ".vst3" ending, a plug-in folder path, a backslash).
bool isThirdPartyPluginId(std::string_view id, std::optional<std::string_view> origin = {});

// Whether the id is one the user's scanned plug-in catalogue lists (compared
// trimmed, ignoring case). Only the catalogue counts: a library path named
// by a project is never known, so opening a project never loads a library
// that only the project names.
bool isKnownDesktopPluginId(std::string_view id, const std::vector<Json>& catalogue);

} // namespace tramelo
