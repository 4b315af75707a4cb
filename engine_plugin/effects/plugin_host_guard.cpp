#include "engine_plugin/effects/plugin_host_guard.h"

#include "engine_plugin/bridge/engine_debug_log.h"

namespace tramelo_engine
{
namespace
{
std::mutex& guardLock()
{
    static std::mutex lock;
    return lock;
}

juce::String timeOfWriting()
{
    return juce::Time::getCurrentTime().toISO8601(true);
}

// Three CR LF lines, written to a sibling temporary file and renamed over the target.
bool writeGuardFile(const juce::File& file, const juce::String& first, const juce::String& second)
{
    if (! pluginHostGuardFolder().createDirectory())
        return false;
    return file.replaceWithText(first + "\n" + second + "\n" + timeOfWriting() + "\n", false, false, "\r\n");
}

// Lines end at LF, CR or CR LF; the break after the last line starts no new one.
juce::StringArray linesOf(const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines(text);
    if (! lines.isEmpty() && lines[lines.size() - 1].isEmpty() && (text.isEmpty() || text.endsWithChar('\n') || text.endsWithChar('\r')))
        lines.remove(lines.size() - 1);
    return lines;
}

bool isQuarantineRecordName(const juce::String& name)
{
    return name.startsWith("quarantined-") && name.endsWith(".txt");
}

constexpr const char* crashedLoadReason = "Previous Tramelo session ended while loading this plugin.";

// A crash the start found in the marker but could not write the record of:
// until its record is written, the marker is its only lasting trace and this
// is what refuses the plug-in. Only files are touched under its lock.
struct KeptCrash
{
    std::mutex lock;
    juce::String pluginId;
};

KeptCrash& keptCrash()
{
    static KeptCrash kept;
    return kept;
}

bool namesSamePlugin(const juce::String& a, const juce::String& b)
{
    return a.isNotEmpty() && b.trim().isNotEmpty() && quarantineRecordFile(a) == quarantineRecordFile(b);
}

// Under the kept crash's lock: the marker's crash becomes its record and the
// marker goes; when the record cannot be written the marker stays and the
// plug-in is kept refused in memory.
bool recordCrash(const juce::String& pluginId)
{
    auto& kept = keptCrash();
    if (! writeQuarantineRecord(pluginId, crashedLoadReason))
    {
        kept.pluginId = pluginId;
        return false;
    }
    kept.pluginId = {};
    pendingLoadMarkerFile().deleteFile();
    return true;
}

void logUnrecordedCrash(const juce::String& pluginId)
{
    engineDebugLog(("Could not write the quarantine record for " + pluginId).toRawUTF8());
}

// Before a guarded call replaces the marker, a kept crash is recorded.
// Returns the plug-in whose crash is still unrecorded, which keeps the
// marker, or an empty text when the marker is free.
juce::String recordKeptCrash()
{
    auto& kept = keptCrash();
    juce::String pluginId;
    bool recorded = false;
    {
        const std::lock_guard<std::mutex> hold(kept.lock);
        if (kept.pluginId.isEmpty())
            return {};
        pluginId = kept.pluginId;
        recorded = recordCrash(pluginId);
    }
    if (! recorded)
        return pluginId;
    engineDebugLog(("Quarantined hosted plugin after crashed load attempt: " + pluginId).toRawUTF8());
    return {};
}

// Clearing a plug-in's quarantine forgets a kept crash of it with its
// marker, as it deletes a record; an empty identifier clears every one.
void forgetKeptCrash(const juce::String& clearedId)
{
    auto& kept = keptCrash();
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.pluginId.isEmpty() || (clearedId.isNotEmpty() && ! namesSamePlugin(kept.pluginId, clearedId)))
        return;
    kept.pluginId = {};
    const auto marker = pendingLoadMarkerFile();
    if (marker.existsAsFile())
        marker.deleteFile();
}
} // namespace

juce::File pluginHostGuardFolder()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable("XDG_DATA_HOME", {});
    const auto base = juce::File::isAbsolutePath(dataHome)
                        ? juce::File(dataHome)
                        : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share");
    return base.getChildFile("tramelo").getChildFile("PluginHostGuard");
}

juce::File pendingLoadMarkerFile()
{
    return pluginHostGuardFolder().getChildFile("pending-load.txt");
}

juce::File quarantineRecordFile(const juce::String& pluginId)
{
    const auto key = static_cast<juce::uint64>(pluginId.trim().toLowerCase().hashCode64());
    return pluginHostGuardFolder().getChildFile("quarantined-" + juce::String::toHexString(static_cast<juce::int64>(key))
                                                + ".txt");
}

bool writeQuarantineRecord(const juce::String& pluginId, const juce::String& reason)
{
    const auto trimmed = pluginId.trim();
    return trimmed.isNotEmpty() && writeGuardFile(quarantineRecordFile(trimmed), trimmed, reason.trim());
}

bool writePendingLoadMarker(const juce::String& pluginId, const juce::String& context)
{
    const auto trimmed = pluginId.trim();
    return trimmed.isNotEmpty() && writeGuardFile(pendingLoadMarkerFile(), trimmed, context.trim());
}

void clearPendingLoadMarker()
{
    const auto marker = pendingLoadMarkerFile();
    if (marker.existsAsFile())
        marker.deleteFile();
}

bool isPluginQuarantined(const juce::String& pluginId)
{
    if (pluginId.trim().isEmpty())
        return false;
    if (quarantineRecordFile(pluginId).existsAsFile())
        return true;
    auto& kept = keptCrash();
    const std::lock_guard<std::mutex> hold(kept.lock);
    return namesSamePlugin(kept.pluginId, pluginId);
}

void clearPluginQuarantine(const juce::String& pluginId)
{
    if (pluginId.trim().isEmpty())
        return;
    forgetKeptCrash(pluginId);
    const auto record = quarantineRecordFile(pluginId);
    if (record.existsAsFile())
        record.deleteFile();
}

void clearAllPluginQuarantines()
{
    forgetKeptCrash({});
    const auto folder = pluginHostGuardFolder();
    if (! folder.isDirectory())
        return;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "quarantined-*.txt"))
        file.deleteFile();
}

std::vector<QuarantineEntry> getQuarantinedPlugins()
{
    std::vector<QuarantineEntry> entries;
    const auto folder = pluginHostGuardFolder();
    if (! folder.isDirectory())
        return entries;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFiles))
    {
        if (! isQuarantineRecordName(entry.getFile().getFileName()))
            continue;
        const auto lines = linesOf(entry.getFile().loadFileAsString());
        if (lines.isEmpty())
            continue;
        entries.push_back({ lines[0].trim(), lines.size() >= 2 ? lines[1].trim() : juce::String("previous-crash"),
                            lines.size() >= 3 ? lines[2].trim() : juce::String() });
    }
    return entries;
}

juce::String quarantinePendingLoad()
{
    const auto marker = pendingLoadMarkerFile();
    if (! marker.existsAsFile())
        return {};
    const auto lines = linesOf(marker.loadFileAsString());
    const auto pluginId = lines.isEmpty() ? juce::String() : lines[0].trim();
    // A marker without an identifier names nothing and stays.
    if (pluginId.isEmpty())
        return {};
    // Without its record the marker is all that names the plug-in: it stays
    // for the next start rather than the quarantine being dropped, and the
    // plug-in is refused for this session all the same.
    bool recorded = false;
    {
        const std::lock_guard<std::mutex> hold(keptCrash().lock);
        recorded = recordCrash(pluginId);
    }
    if (! recorded)
    {
        logUnrecordedCrash(pluginId);
        return {};
    }
    return pluginId;
}

ScopedPluginLoadGuard::ScopedPluginLoadGuard(const juce::String& pluginId, const juce::String& context)
    : lock(guardLock())
{
    if (pluginId.trim().isEmpty())
        return;
    // Replacing a marker whose crash has no record yet would forget that
    // crash: the call runs unmarked instead, as when the marker cannot be written.
    if (const auto unrecorded = recordKeptCrash(); unrecorded.isNotEmpty())
    {
        logUnrecordedCrash(unrecorded);
        engineDebugLog(("The pending plug-in load marker is kept for " + unrecorded + "; " + pluginId.trim()
                        + " loads unmarked").toRawUTF8());
        return;
    }
    markerSet = writePendingLoadMarker(pluginId, context);
    if (! markerSet)
        engineDebugLog(("Could not write the pending plug-in load marker for " + pluginId.trim()).toRawUTF8());
}

ScopedPluginLoadGuard::~ScopedPluginLoadGuard()
{
    // A guard that wrote no marker leaves alone one that another process wrote.
    if (markerSet)
        clearPendingLoadMarker();
}

} // namespace tramelo_engine
