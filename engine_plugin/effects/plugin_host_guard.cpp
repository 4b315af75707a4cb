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
    return pluginId.trim().isNotEmpty() && quarantineRecordFile(pluginId).existsAsFile();
}

void clearPluginQuarantine(const juce::String& pluginId)
{
    if (isPluginQuarantined(pluginId))
        quarantineRecordFile(pluginId).deleteFile();
}

void clearAllPluginQuarantines()
{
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
    // for the next start rather than the quarantine being dropped.
    if (! writeQuarantineRecord(pluginId, "Previous Tramelo session ended while loading this plugin."))
    {
        engineDebugLog(("Could not write the quarantine record for " + pluginId).toRawUTF8());
        return {};
    }
    marker.deleteFile();
    return pluginId;
}

ScopedPluginLoadGuard::ScopedPluginLoadGuard(const juce::String& pluginId, const juce::String& context)
    : lock(guardLock())
{
    if (pluginId.trim().isEmpty())
        return;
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
