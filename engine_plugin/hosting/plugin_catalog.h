#pragma once

// The engine's list of known VST3 plug-ins: the search folders the
// application gives, the scan that fills the list and the lookup of an
// identifier in it.
//
// Scanning loads every plug-in module, so it runs in a child program, one per
// plug-in file, with a time-out: a plug-in that crashes or hangs ends only its
// child and is reported as a failed file. What each file gave is kept in the
// user's cache, so that the first scan of a later process takes over the
// outcome of every file that has not changed since instead of loading it again:
// a plug-in hanging the scanner costs its time-out once, not at every start, and
// the plug-ins known before are listed within moments. A forced rescan loads
// every file again. A scan blocks its caller, which is
// therefore a worker thread, never the message thread; scans are serialised by
// the catalog's scan lock, and the small state lock is never held while one runs.
// A cancel ends the forced rescans asked for before it: the running one's child
// is killed at once, so the next scan is not held behind a hanging plug-in.

#include "embedding/async/cancellation_source.h"
#include "engine_plugin/hosting/scanned_plugin_list.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tramelo_engine
{

// The default VST3 folders: ~/.vst3 (left out when HOME is unset or not an
// absolute path), /usr/lib/vst3 and /usr/local/lib/vst3.
juce::StringArray defaultVst3Folders();

// Every text trimmed, empty ones dropped, each kept once (exact comparison),
// in the order first given.
juce::StringArray normalisedPluginSearchPaths(const juce::StringArray& given);

// The folders a scan searches: the default ones, then the given ones; repeated
// folders and folders inside another listed folder are searched once.
juce::FileSearchPath pluginScanSearchPath(const juce::StringArray& searchPaths);

// The scanning child program installed beside the engine library.
juce::File installedPluginScanner();

// What one plug-in file gave a scan, with the fingerprint of the file as it was then.
struct ScannedPluginFile
{
    juce::String file;
    juce::String fingerprint;
    juce::Array<juce::PluginDescription> plugins; // none when it failed
};

// Scanned files by their path.
using PluginScanRecord = std::map<juce::String, ScannedPluginFile>;

struct PluginScanOutcome
{
    juce::Array<juce::PluginDescription> plugins; // in the order the files were scanned
    juce::StringArray failedFiles;                // files that yielded no description, crashed or hung
    // The outcome of every file worth keeping for the next scan: a file whose
    // child could not be started, or ended without a word, is tried again then.
    std::vector<ScannedPluginFile> files;
    // The cancellation ended the scan before its last file: what it holds covers part of the files only.
    bool cancelled = false;
};

// The newest modification time, the total size and the number of entries of a
// plug-in file or of everything in its bundle: replacing the binary inside a
// bundle leaves the bundle folder's own time as it was. A folder the bundle
// links to again is counted once.
juce::String pluginFileFingerprint(const juce::File& file);

// The record of the last scan in the user's cache, and reading and writing it.
// A record that cannot be read is empty; a description is taken from it only
// for the file it was listed under.
juce::File pluginScanRecordFile();
PluginScanRecord readPluginScanRecord(const juce::File& record);
bool writePluginScanRecord(const juce::File& record, const std::vector<ScannedPluginFile>& files);

// Scans every VST3 file in the search path (each real folder searched once,
// whatever links lead to it again), each in its own run of the child
// program, killed after perFileTimeoutMs; a file the record holds with the same
// fingerprint gives its recorded outcome instead, without a run. A file whose
// child could not be started, or ended on its own without a result, says
// nothing of the plug-in: it keeps the descriptions listedBefore holds for it,
// is reported as failed and is left out of the outcome's files. workFolder
// holds the result and dead-man's-pedal files. A cancellation that fires kills
// the running child and ends the scan there. Blocks the calling thread.
PluginScanOutcome scanPluginsInChildPrograms(const juce::File& scanner, const juce::FileSearchPath& searchPath,
                                             int perFileTimeoutMs, const juce::File& workFolder,
                                             const PluginScanRecord& unchangedFrom = {},
                                             const tramelo::async::CancellationToken& cancellation = {},
                                             const juce::Array<juce::PluginDescription>& listedBefore = {});

// Resolves an identifier against the known list: an entry whose file equals it
// exactly, or, for an absolute path, an existing file that is the same file;
// else the first entry of that name. Leaves the description alone when nothing
// matches.
bool findPluginDescription(const juce::Array<juce::PluginDescription>& known, const juce::String& identifier,
                           juce::PluginDescription& description);

class PluginCatalog
{
public:
    PluginCatalog(ScannedPluginList& knownPlugins, juce::File scanner, int perFileTimeoutMs);

    // Replaces the extra search folders; a change makes the next request scan
    // again, the list kept until that scan replaces it. Returns whether it changed.
    bool setPluginSearchPaths(const juce::StringArray& searchPaths);
    // The known list, scanning first when it is not up to date; that scan
    // takes over the recorded outcome of every unchanged file. Blocks. A scan
    // that finds no private folder to work in throws std::runtime_error and
    // changes nothing; so does a rescan.
    juce::Array<juce::PluginDescription> getKnownPlugins();
    // Numbers a forced rescan when it is asked for, before it waits for the scan
    // thread, so that a cancel also reaches a rescan still waiting there.
    std::uint64_t requestRescan();
    // Sets the folders, then always scans the whole list anew, loading every
    // file again; the list is kept until the result replaces it. Blocks. A
    // cancelled rescan keeps the list, and the record of the last scan, as they were.
    juce::Array<juce::PluginDescription> rescanPlugins(const juce::StringArray& searchPaths, std::uint64_t request);
    juce::Array<juce::PluginDescription> rescanPlugins(const juce::StringArray& searchPaths);
    // Ends every rescan asked for so far: one waiting does not scan, the
    // running one's child is killed at once. Unforced scans go on: loads wait for them.
    void cancelPluginScan();
    // The one thread scans run on when they must not block the message thread.
    juce::ThreadPool& scanPool();
    // Tests run the child program from the build tree.
    void setScannerProgram(const juce::File& program);

    // The files that failed in the last scan.
    juce::StringArray pluginScanReport() const;
    juce::StringArray pluginSearchPaths() const;
    bool scanDone() const;

private:
    void invalidate(); // state lock held
    bool applySearchPaths(const juce::StringArray& given); // state lock held
    // False when the cancellation ended it, having changed nothing. Scan lock held.
    bool scanPluginPaths(bool takeOverUnchangedFiles, const tramelo::async::CancellationToken& cancellation);

    ScannedPluginList& knownPlugins;
    juce::File scanner; // read and set under the scan lock
    const int perFileTimeoutMs;

    std::mutex scanLock; // held for a whole scan: scans never overlap
    std::once_flag poolCreated;
    std::unique_ptr<juce::ThreadPool> pool;
    mutable std::mutex stateLock;
    juce::StringArray searchPaths;
    juce::StringArray report;
    bool pluginScanDone = false;
    bool pluginScanCancelled = false;
    std::uint64_t rescansRequested = 0;
    std::uint64_t rescansCancelledThrough = 0;
    // The rescans between their start and their end, by request number.
    std::map<std::uint64_t, tramelo::async::CancellationSource> activeRescans;
    // Counts invalidations, so a scan overtaken by new folders is not taken as current.
    std::uint64_t listGeneration = 0;
};

} // namespace tramelo_engine
