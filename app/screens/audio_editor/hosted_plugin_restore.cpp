/*
 * Keeps the restore progress of saved hosted plug-ins as a small list searched linearly by key,
 * and decides what a plug-in id refers to. A caller builds a key, stores an entry under it, then
 * stores a changed copy under the same key as the restore advances. The id checks keep no state
 * and compare trimmed, lowercased text.
 */
#include "app/screens/audio_editor/hosted_plugin_restore.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <cctype>

namespace tramelo
{
namespace
{
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool endsWith(std::string_view text, std::string_view suffix)
{
    // The size test comes first because a shorter text would make the subtraction wrap and substr
    // throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
} // namespace

HostedPluginRestoreEntry HostedPluginRestoreEntry::copyWith(std::string newMessage, HostedPluginRestoreStatus newStatus) const
{
    auto copy = *this;
    copy.message = std::move(newMessage);
    copy.status = newStatus;
    return copy;
}

void HostedPluginRestoreEntries::set(HostedPluginRestoreEntry entry)
{
    const auto existing = std::find_if(entries.begin(), entries.end(),
                                       [&entry](const HostedPluginRestoreEntry& e) { return e.key == entry.key; });
    if (existing != entries.end())
        *existing = std::move(entry);
    else
        entries.push_back(std::move(entry));
}

const HostedPluginRestoreEntry* HostedPluginRestoreEntries::find(std::string_view key) const
{
    const auto found = std::find_if(entries.begin(), entries.end(), [key](const HostedPluginRestoreEntry& e) { return e.key == key; });
    // The pointer goes into the vector, so a later set, removeIf or clear can leave it dangling.
    return found != entries.end() ? &*found : nullptr;
}

std::int64_t HostedPluginRestoreEntries::activeCount() const
{
    // Partial and failed entries count too, not only those still under way.
    return std::count_if(entries.begin(), entries.end(),
                         [](const HostedPluginRestoreEntry& e) { return e.status != HostedPluginRestoreStatus::loaded; });
}

std::string hostedMidiInstrumentRestoreKey(const AudioTrack& clip)
{
    // An id of only spaces counts as none: with engine clip 7 the middle part becomes "engine:7".
    const auto clipId = trimmed(clip.clipId);
    return "midiInstrument|" + (clipId.empty() ? "engine:" + std::to_string(clip.engineClipId) : "clipId:" + clipId) + "|"
           + trimmed(clip.instrumentId);
}

bool isThirdPartyPluginId(std::string_view id, std::optional<std::string_view> origin)
{
    if (origin.has_value())
    {
        const auto from = lowerTrimmed(*origin);
        if (from == "third_party")
            return true;
        if (from == "tramelo")
            return false;
    }
    // Reached without an origin or with an unrecognised one; a "tramelo" origin has already won,
    // even over a "vst3:" id.
    const auto lower = lowerTrimmed(id);
    return startsWith(lower, "audiounit") || startsWith(lower, "au:") || startsWith(lower, "vst3:") || endsWith(lower, ".vst3")
           || lower.find("/audio/plug-ins/") != std::string::npos || lower.find('\\') != std::string::npos;
}

bool isKnownDesktopPluginId(std::string_view id, const std::vector<Json>& catalogue)
{
    const auto wanted = lowerTrimmed(id);
    // Without this, a blank id would match a catalogue entry whose own id is blank.
    if (wanted.empty())
        return false;
    return std::any_of(catalogue.begin(), catalogue.end(), [&wanted](const Json& plugin) {
        if (! plugin.is_object())
            return false;
        const auto listed = plugin.find("id");
        // An entry with a missing or non-text id is passed over, and the search goes on.
        return listed != plugin.end() && listed->is_string() && lowerTrimmed(listed->get<std::string>()) == wanted;
    });
}

} // namespace tramelo
