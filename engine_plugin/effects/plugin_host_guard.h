#pragma once

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// The crash-quarantine folder: "PluginHostGuard" in the per-user data folder
// ($XDG_DATA_HOME/tramelo, else ~/.local/share/tramelo).
juce::File pluginHostGuardFolder();

// "pending-load.txt": names the plug-in whose load was in progress.
juce::File pendingLoadMarkerFile();

// Writes the plug-in's quarantine record (identifier, reason, time stamp on
// CR LF lines); nothing for an identifier that is blank after trimming.
// Returns whether the record was written.
bool writeQuarantineRecord(const juce::String& pluginId, const juce::String& reason);

// The record file of an identifier. The identifier is outside input, so the
// file name is derived from its digest rather than from its text.
juce::File quarantineRecordFile(const juce::String& pluginId);

// Names the plug-in whose risky call (load, state restore) is about to run,
// with the call's context and the time; nothing for a blank identifier.
void writePendingLoadMarker(const juce::String& pluginId, const juce::String& context);

// Ends a guarded call: deletes the marker whatever it names.
void clearPendingLoadMarker();

} // namespace tramelo_engine
