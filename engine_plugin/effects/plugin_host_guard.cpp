#include "engine_plugin/effects/plugin_host_guard.h"

#include <juce_cryptography/juce_cryptography.h>

namespace tramelo_engine
{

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
    const auto trimmed = pluginId.trim();
    const auto digest = juce::SHA256(trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8()).toHexString();
    return pluginHostGuardFolder().getChildFile("quarantine-" + digest.substring(0, 32) + ".txt");
}

bool writeQuarantineRecord(const juce::String& pluginId, const juce::String& reason)
{
    const auto trimmed = pluginId.trim();
    if (trimmed.isEmpty())
        return false;
    const auto folder = pluginHostGuardFolder();
    if (! folder.createDirectory())
        return false;
    const auto text = trimmed + "\n" + reason + "\n" + juce::Time::getCurrentTime().toISO8601(true) + "\n";
    // replaceWithText writes a sibling temp file and renames it over the target.
    return quarantineRecordFile(trimmed).replaceWithText(text, false, false, "\r\n");
}

void writePendingLoadMarker(const juce::String& pluginId, const juce::String& context)
{
    const auto trimmed = pluginId.trim();
    if (trimmed.isEmpty() || ! pluginHostGuardFolder().createDirectory())
        return;
    const auto text = trimmed + "\n" + context.trim() + "\n" + juce::Time::getCurrentTime().toISO8601(true) + "\n";
    pendingLoadMarkerFile().replaceWithText(text, false, false, "\r\n");
}

void clearPendingLoadMarker()
{
    const auto marker = pendingLoadMarkerFile();
    if (marker.existsAsFile())
        marker.deleteFile();
}

} // namespace tramelo_engine
