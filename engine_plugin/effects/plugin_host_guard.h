#pragma once

// The crash quarantine of hosted plug-ins. A marker file names the plug-in whose
// risky call (instance load, state restore) is in progress; a marker still there
// at the next engine start means that call ended the process, and the plug-in is
// quarantined by a record file until the user clears it. Guarded calls are
// serialised by one process-wide lock, so the one marker always names the call
// in progress, whichever thread (message thread, export worker) makes it,
// after any crash it keeps because that crash's record could not be written.
// Lock order: this lock before the engine mutex, never after it.

#include "engine_plugin/hosting/plugin_float_environment.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tramelo_engine
{

// The crash-quarantine folder: "PluginHostGuard" in the per-user data folder
// ($XDG_DATA_HOME/tramelo, else ~/.local/share/tramelo).
juce::File pluginHostGuardFolder();

// The local time of the moment in ISO 8601 with separators and milliseconds,
// then the moment's own offset from UTC ("+12:45", "-03:30") or "Z" when it is
// zero: 2026-12-15T07:05:09.123+01:00. JUCE's toISO8601 takes the offset of the
// UTC wall-clock reading, an hour off for up to a day around a DST change.
juce::String guardTimeText(juce::Time moment);

// "pending-load.txt": names the plug-in whose load was in progress.
juce::File pendingLoadMarkerFile();

// "quarantined-" + K + ".txt", K the lower-case hexadecimal 64-bit JUCE hash of
// the trimmed identifier in lower case: identifiers differing only in letter
// case or surrounding spaces share a record, and hex-only names never choose a path.
juce::File quarantineRecordFile(const juce::String& pluginId);

// Writes the plug-in's quarantine record (identifier, reason, time stamp on
// CR LF lines); nothing for an identifier that is blank after trimming.
// Returns whether the record was written.
bool writeQuarantineRecord(const juce::String& pluginId, const juce::String& reason);

// Names the plug-in whose risky call is about to run, with the call's context
// and the time; nothing for a blank identifier. Returns whether it was written.
bool writePendingLoadMarker(const juce::String& pluginId, const juce::String& context);

// Deletes the marker whatever it names.
void clearPendingLoadMarker();

// By its record, or by a crash whose record the start could not write.
bool isPluginQuarantined(const juce::String& pluginId);
// Clearing also forgets a crash whose record could not be written, and
// takes it out of the marker.
void clearPluginQuarantine(const juce::String& pluginId);
// Deletes every record; the marker is left alone unless it keeps a crash
// without a record. Creates no folder.
void clearAllPluginQuarantines();

struct QuarantineEntry
{
    juce::String pluginId;
    juce::String reason;
    juce::String timestamp;
};

// Every record in the guard folder, in directory order; a record without any
// line is skipped, missing lines read as "previous-crash" and an empty time.
// After them each crash kept without a record, timed when the start found it.
std::vector<QuarantineEntry> getQuarantinedPlugins();

// Start-up promotion: each plug-in the marker names becomes its quarantine
// record, and the marker is deleted; a guarded call still running in this
// process (an engine started again meanwhile) is left to its guard, and while
// another running copy is inside a guarded call the marker names that call
// and is left alone altogether. A crash whose record cannot be written
// stays in the marker, first, and the plug-in is refused for the rest of the
// process all the same; each later guarded call tries the record again.
// Returns the identifiers whose records were written.
juce::StringArray quarantinePendingLoad();

// The marker lines of the crashes kept without a record, CR LF ended, for the
// crash handler to write ahead of its own: reads an atomic and a text that
// stays allocated, so it is async-signal-safe. Empty while none is kept.
std::string_view keptCrashMarkerLines() noexcept;

// The guard folder's lock (flock), held while this lives. Descriptor -1 when
// the folder cannot be opened or locked; lockError is EWOULDBLOCK only when
// another holder has it.
struct GuardFolderLock
{
    explicit GuardFolderLock(int operation);
    ~GuardFolderLock();
    GuardFolderLock(const GuardFolderLock&) = delete;
    GuardFolderLock& operator=(const GuardFolderLock&) = delete;

    int lockError = 0;
    int fd = -1;
};

// Runs each time the start has read the marker, before it acts on it.
void setMarkerReadHookForTesting(std::function<void()> hook);

// One guarded call: holds the process-wide guard lock and the guard folder's
// lock shared (so another running copy's start does not take the call for a
// crash), writes the marker on
// construction and, on every way out of the call, takes the call out of it
// again (deleting it unless it keeps crashes without a record). A marker that
// cannot be written is logged and left alone; the call still runs.
class ScopedPluginLoadGuard
{
public:
    ScopedPluginLoadGuard(const juce::String& pluginId, const juce::String& context);
    ~ScopedPluginLoadGuard();

    ScopedPluginLoadGuard(const ScopedPluginLoadGuard&) = delete;
    ScopedPluginLoadGuard& operator=(const ScopedPluginLoadGuard&) = delete;

private:
    // First made, last undone: a plug-in's module and instance may set the
    // floating-point environment as they are made or restored, and the
    // calling thread keeps its own.
    ScopedPluginFloatEnvironment environment;
    std::unique_lock<std::mutex> lock;
    bool markerSet = false;
    std::optional<GuardFolderLock> folderLock; // shared while the call runs

};

} // namespace tramelo_engine
