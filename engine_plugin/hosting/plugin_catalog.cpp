#include "engine_plugin/hosting/plugin_catalog.h"

#include "embedding/common/strict_utf8.h"
#include "embedding/installed_program.h"
#include "embedding/private_folder.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/hosting/bounded_xml.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

namespace tramelo_engine
{
namespace
{
void logLine(const juce::String& text)
{
    engineDebugLog(text.toRawUTF8());
}

// A private folder for the scan's files: never a shared /tmp name. The cache
// serves first; without a writable one the runtime folder does, and the scan
// still lists plug-ins (the record alone is not kept). With neither the
// children could write no result, every file would read as failed and a
// rescan would empty the list: the scan fails instead, changing nothing.
juce::File scanWorkFolder()
{
    const auto name = "plugin-scan-" + std::to_string(::getpid());
    std::string reasons;
    for (const auto parent : { &tramelo::private_folder::cacheFolder, &tramelo::private_folder::runtimeFolder })
    {
        try
        {
            const auto folder = parent() / name;
            tramelo::private_folder::ensurePrivate(folder);
            if (::access(folder.c_str(), W_OK | X_OK) == 0)
                return juce::File(juce::String::fromUTF8(folder.c_str()));
            reasons += (reasons.empty() ? "" : "; ") + folder.string() + " is not writable";
        }
        catch (const std::filesystem::filesystem_error& failure)
        {
            reasons += (reasons.empty() ? "" : "; ") + std::string(failure.what());
        }
    }
    throw std::runtime_error("The plug-in scan has no private folder to work in: " + reasons);
}

// Far beyond what the scanner and the record write: both nest three deep, and
// a bundle of a thousand plug-ins gives well under a megabyte.
constexpr std::size_t largestScanResult = 8 << 20;
constexpr std::size_t largestScanRecord = 64 << 20;
constexpr int deepestScanXml = 8;
constexpr std::size_t largestPedal = 1 << 20;

// Whatever wrote it, a scan result or record lists for a file only that
// file's own plug-ins: a description naming another file would add a plug-in
// no scan found there.
bool describesScannedFile(const juce::PluginDescription& description, const juce::String& file)
{
    return description.fileOrIdentifier == file && description.pluginFormatName == "VST3";
}

// Whether the dead man's pedal names the file. The child's plug-in code
// could have put anything there: a pedal that cannot be read counts as naming it.
bool pedalNames(const juce::File& pedal, const juce::String& file)
{
    if (! pedal.exists())
        return false;
    const auto bytes = readBoundedFile(pedal, largestPedal);
    if (! bytes.has_value())
        return true;
    // JUCE writes it as UTF-16 behind its byte-order mark.
    const bool utf16 = bytes->size() >= 2 && (bytes->starts_with("\xFF\xFE") || bytes->starts_with("\xFE\xFF"));
    if (! utf16 && ! tramelo::isStrictUtf8(*bytes))
        return true;
    juce::StringArray lines;
    lines.addLines(juce::String::createStringFromData(bytes->data(), static_cast<int>(bytes->size())));
    return lines.contains(file);
}

// Calls visit for every entry of folder, going on into the folders it answers
// true for. Each real folder is gone into once: a link back to one already
// walked (a plug-in folder or a bundle linking to itself or above) would
// otherwise list the same files again at every level, and two such links
// would keep the walk, and with it every scan, going for good.
void walkEachFolderOnce(const juce::File& folder, std::set<std::string>& walked,
                        const std::function<bool(const juce::DirectoryEntry&)>& visit)
{
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.getFullPathName().toRawUTF8(), nullptr),
                                                           &std::free);
    if (real == nullptr || ! walked.insert(real.get()).second)
        return;
    for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*", juce::File::findFilesAndDirectories))
        if (visit(entry) && entry.isDirectory())
            walkEachFolderOnce(entry.getFile(), walked, visit);
}

// The VST3 files of the search path as JUCE's format finds them, a bundle
// not searched inside, each real folder searched once.
juce::StringArray vst3FilesIn(const juce::FileSearchPath& searchPath)
{
    juce::StringArray files;
    std::set<std::string> walked;
    const auto visit = [&files](const juce::DirectoryEntry& entry) {
        const auto file = entry.getFile();
        if (! file.hasFileExtension(".vst3") || ! file.exists())
            return true;
        files.add(file.getFullPathName());
        return false;
    };
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
        walkEachFolderOnce(searchPath[i], walked, visit);
    return files;
}
} // namespace

juce::StringArray defaultVst3Folders()
{
    juce::StringArray folders;
    const auto home = juce::SystemStats::getEnvironmentVariable("HOME", {});
    if (juce::File::isAbsolutePath(home))
        folders.add(juce::File(home).getChildFile(".vst3").getFullPathName());
    folders.add("/usr/lib/vst3");
    folders.add("/usr/local/lib/vst3");
    return folders;
}

juce::StringArray normalisedPluginSearchPaths(const juce::StringArray& given)
{
    juce::StringArray paths;
    for (const auto& text : given)
    {
        const auto trimmed = text.trim();
        if (trimmed.isNotEmpty() && ! paths.contains(trimmed, false))
            paths.add(trimmed);
    }
    return paths;
}

juce::FileSearchPath pluginScanSearchPath(const juce::StringArray& searchPaths)
{
    juce::FileSearchPath path;
    for (const auto& folder : defaultVst3Folders())
        path.add(juce::File(folder));
    for (const auto& text : searchPaths)
    {
        const auto trimmed = text.trim();
        // A relative text would name a folder below whatever the current folder is.
        if (juce::File::isAbsolutePath(trimmed))
            path.add(juce::File(trimmed));
    }
    path.removeRedundantPaths();
    return path;
}

juce::File installedPluginScanner()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&installedPluginScanner), &info) == 0 || info.dli_fname == nullptr)
        return {};
    const auto module = juce::File(juce::String::fromUTF8(info.dli_fname));
    return module.getSiblingFile("tramelo-plugin-scanner");
}

juce::String pluginFileFingerprint(const juce::File& file)
{
    auto newest = file.getLastModificationTime().toMilliseconds();
    juce::int64 bytes = file.isDirectory() ? 0 : file.getSize();
    int entries = 0;
    std::set<std::string> walked;
    if (file.isDirectory())
        walkEachFolderOnce(file, walked, [&](const juce::DirectoryEntry& entry) {
            newest = std::max(newest, entry.getModificationTime().toMilliseconds());
            bytes += entry.isDirectory() ? 0 : entry.getFileSize();
            ++entries;
            return true;
        });
    return juce::String(newest) + ":" + juce::String(bytes) + ":" + juce::String(entries);
}

juce::File pluginScanRecordFile()
{
    return juce::File(juce::String::fromUTF8((tramelo::private_folder::cacheLocation() / "plugin-scan-record.xml").c_str()));
}

PluginScanRecord readPluginScanRecord(const juce::File& record)
{
    PluginScanRecord files;
    if (! record.exists())
        return files;
    const auto xml = readBoundedXmlFile(record, largestScanRecord, deepestScanXml);
    if (xml == nullptr || ! xml->hasTagName("PLUGIN_SCAN_RECORD"))
    {
        logLine("The plug-in scan record " + record.getFullPathName()
                + " cannot be read: every plug-in file is scanned again and the record written anew");
        return files;
    }
    for (auto* element : xml->getChildWithTagNameIterator("FILE"))
    {
        ScannedPluginFile scanned { element->getStringAttribute("path"), element->getStringAttribute("fingerprint"), {} };
        if (! juce::File::isAbsolutePath(scanned.file) || scanned.fingerprint.isEmpty())
            continue;
        bool sound = true;
        for (auto* plugin : element->getChildIterator())
        {
            juce::PluginDescription description;
            // An entry naming another file is scanned again instead.
            sound = sound && description.loadFromXml(*plugin) && describesScannedFile(description, scanned.file);
            scanned.plugins.add(description);
        }
        if (sound)
            files[scanned.file] = std::move(scanned);
    }
    return files;
}

bool writePluginScanRecord(const juce::File& record, const std::vector<ScannedPluginFile>& files)
{
    juce::XmlElement xml("PLUGIN_SCAN_RECORD");
    for (const auto& scanned : files)
    {
        auto* element = xml.createNewChildElement("FILE");
        element->setAttribute("path", scanned.file);
        element->setAttribute("fingerprint", scanned.fingerprint);
        for (const auto& description : scanned.plugins)
            element->addChildElement(description.createXml().release());
    }
    // Written to a sibling temporary file and renamed over the record.
    return record.getParentDirectory().createDirectory() && xml.writeTo(record);
}

PluginScanOutcome scanPluginsInChildPrograms(const juce::File& scanner, const juce::FileSearchPath& searchPath,
                                             int perFileTimeoutMs, const juce::File& workFolder,
                                             const PluginScanRecord& unchangedFrom,
                                             const tramelo::async::CancellationToken& cancellation,
                                             const juce::Array<juce::PluginDescription>& listedBefore)
{
    PluginScanOutcome outcome;
    // Listing the files reads folder entries only; no module is loaded here.
    auto files = vst3FilesIn(searchPath);
    files.sort(true);

    const auto resultFile = workFolder.getChildFile("scan-result.xml");
    const auto pedalFile = workFolder.getChildFile("scan-pedal.txt");
    const auto take = [&outcome](ScannedPluginFile scanned) {
        outcome.plugins.addArray(scanned.plugins);
        if (scanned.plugins.isEmpty())
            outcome.failedFiles.add(scanned.file);
        outcome.files.push_back(std::move(scanned));
    };
    // The child's output says nothing the result file does not; only the
    // cancellation, which kills it at once, is wanted of the streamed run.
    const tramelo::ChildStreams streams { [](tramelo::ChildStream, std::string_view) {}, cancellation };
    for (const auto& file : files)
    {
        if (cancellation.isCancelled())
        {
            outcome.cancelled = true;
            break;
        }
        ScannedPluginFile scanned { file, pluginFileFingerprint(juce::File(file)), {} };
        if (const auto recorded = unchangedFrom.find(file);
            recorded != unchangedFrom.end() && recorded->second.fingerprint == scanned.fingerprint)
        {
            if (recorded->second.plugins.isEmpty())
                logLine("Plugin scan skipped " + file + ": it failed when last scanned and has not changed since");
            take(recorded->second);
            continue;
        }
        // Whatever the last child left there, a folder included, goes: the
        // next one could not write its result over it.
        resultFile.deleteRecursively();
        pedalFile.deleteRecursively();
        const auto run = tramelo::runChildProgram(scanner.getFullPathName().toStdString(),
                                                  { resultFile.getFullPathName().toStdString(),
                                                    pedalFile.getFullPathName().toStdString(), file.toStdString() },
                                                  perFileTimeoutMs, streams);
        if (run.cancelled)
        {
            outcome.cancelled = true;
            break;
        }
        // The plug-in's own code ran in the child and may have written the
        // result: one too large or too deeply nested to read is no result. A
        // child killed at its time-out still counts by its result: the result
        // only ever appears whole, and a module that hangs as it is unloaded at
        // the child's exit, after describing its plug-ins, has not failed.
        const auto result = run.started ? readBoundedXmlFile(resultFile, largestScanResult, deepestScanXml) : nullptr;
        // A file the pedal still names crashed or hung the child; a child that
        // wrote no result failed to scan it too.
        const bool pedalNamesFile = pedalNames(pedalFile, file);
        if (result == nullptr || pedalNamesFile)
        {
            logLine("Plugin scan failed for " + file
                    + (! run.started ? " (the scanner did not start)" : run.finishedInTime ? "" : " (timed out)"));
            // Only what the plug-in did is kept: a child that never started, or
            // ended on its own without a result and with the pedal clear, says
            // nothing about the file; a result there but unreadable was written
            // by the plug-in's code, and a pedal still naming the file means
            // its code ended the child while it was loaded.
            const bool pluginsFault = run.started
                                      && (! run.finishedInTime || run.terminatingSignal != 0 || result != nullptr
                                          || resultFile.existsAsFile() || pedalNamesFile);
            if (pluginsFault)
                take(std::move(scanned));
            else
            {
                // The file keeps what the list held for it, or a scanner that
                // cannot start or run (its loader failing after a partial
                // upgrade) would drop every plug-in the loads find.
                for (const auto& description : listedBefore)
                    if (description.fileOrIdentifier == file)
                        outcome.plugins.add(description);
                outcome.failedFiles.add(file);
            }
            continue;
        }
        bool failed = false;
        for (auto* element : result->getChildWithTagNameIterator("FAILED"))
            failed = failed || element->getStringAttribute("file") == file;
        juce::KnownPluginList found;
        if (auto* plugins = result->getChildByName("KNOWNPLUGINS"))
            found.recreateFromXml(*plugins);
        for (const auto& description : found.getTypes())
            if (describesScannedFile(description, file))
                scanned.plugins.add(description);
        // A file reporting a failure is listed as failed even with the types it gave.
        if (failed)
        {
            outcome.plugins.addArray(scanned.plugins);
            outcome.failedFiles.add(file);
            continue;
        }
        take(std::move(scanned));
    }
    resultFile.deleteRecursively();
    pedalFile.deleteRecursively();
    return outcome;
}

bool findPluginDescription(const juce::Array<juce::PluginDescription>& known, const juce::String& identifier,
                           juce::PluginDescription& description)
{
    const auto trimmed = identifier.trim();
    const bool pathLike = trimmed.isNotEmpty() && juce::File::isAbsolutePath(trimmed);
    for (const auto& entry : known)
    {
        bool matches = entry.fileOrIdentifier == identifier;
        if (! matches && pathLike && juce::File::isAbsolutePath(entry.fileOrIdentifier.trim()))
        {
            const juce::File wanted(trimmed);
            const juce::File candidate(entry.fileOrIdentifier.trim());
            matches = wanted.exists() && candidate.exists() && wanted == candidate;
        }
        if (matches)
        {
            description = entry;
            return true;
        }
    }
    for (const auto& entry : known)
        if (entry.name == identifier)
        {
            description = entry;
            return true;
        }
    return false;
}

PluginCatalog::PluginCatalog(ScannedPluginList& list, juce::File scannerProgram, int timeoutMs)
    : knownPlugins(list), scanner(std::move(scannerProgram)), perFileTimeoutMs(timeoutMs)
{
}

// The list stays as it is: loads go on finding it until the next scan's
// result replaces it.
void PluginCatalog::invalidate()
{
    report.clear();
    pluginScanDone = false;
    ++listGeneration;
}

bool PluginCatalog::setPluginSearchPaths(const juce::StringArray& given)
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return applySearchPaths(given);
}

bool PluginCatalog::applySearchPaths(const juce::StringArray& given)
{
    const auto paths = normalisedPluginSearchPaths(given);
    if (paths == searchPaths)
        return false;
    searchPaths = paths;
    invalidate();
    return true;
}

juce::Array<juce::PluginDescription> PluginCatalog::getKnownPlugins()
{
    logLine("JuceEngine::getKnownPlugins()");
    {
        const std::lock_guard<std::mutex> scanning(scanLock);
        bool done = false;
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            done = pluginScanDone;
        }
        if (! done)
            scanPluginPaths(true, {});
    }
    const auto list = knownPlugins.getTypes();
    logLine(" found " + juce::String(list.size()) + " plugins");
    for (const auto& description : list)
        logLine("     " + description.name);
    return list;
}

std::uint64_t PluginCatalog::requestRescan()
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return ++rescansRequested;
}

juce::Array<juce::PluginDescription> PluginCatalog::rescanPlugins(const juce::StringArray& given)
{
    return rescanPlugins(given, requestRescan());
}

juce::Array<juce::PluginDescription> PluginCatalog::rescanPlugins(const juce::StringArray& given, std::uint64_t request)
{
    tramelo::async::CancellationSource cancellation;
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        if (request <= rescansCancelledThrough)
            return knownPlugins.getTypes();
        pluginScanCancelled = false;
        activeRescans.emplace(request, cancellation);
    }
    // However the rescan ends, a failed scan included, it is no longer one a cancel can reach.
    const auto ended = [this, request] {
        const std::lock_guard<std::mutex> lock(stateLock);
        activeRescans.erase(request);
    };
    try
    {
        const std::lock_guard<std::mutex> scanning(scanLock);
        // A rescan cancelled, or failed, on the same folders leaves the list's state as it found it.
        juce::StringArray reportBefore;
        bool doneBefore = false;
        bool foldersChanged = false;
        bool cancelledWhileWaiting = false;
        std::uint64_t generation = 0;
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            // Its folders apply only once it scans: one cancelled while it
            // waited for the scan before it changes nothing.
            cancelledWhileWaiting = cancellation.isCancelled();
            if (! cancelledWhileWaiting)
            {
                reportBefore = report;
                doneBefore = pluginScanDone;
                foldersChanged = applySearchPaths(given);
                invalidate();
                generation = listGeneration;
            }
        }
        const auto restoreState = [&] {
            const std::lock_guard<std::mutex> lock(stateLock);
            if (! foldersChanged && generation == listGeneration)
            {
                report = reportBefore;
                pluginScanDone = doneBefore;
            }
        };
        try
        {
            if (! cancelledWhileWaiting && ! scanPluginPaths(false, cancellation.token()))
                restoreState();
        }
        catch (...)
        {
            // A scan that could not start cleared nothing of the list it kept:
            // its record of failed files still describes it, whatever folders
            // now wait for the next scan.
            const std::lock_guard<std::mutex> lock(stateLock);
            if (generation == listGeneration)
            {
                report = reportBefore;
                if (! foldersChanged)
                    pluginScanDone = doneBefore;
            }
            throw;
        }
    }
    catch (...)
    {
        ended();
        throw;
    }
    ended();
    return knownPlugins.getTypes();
}

juce::ThreadPool& PluginCatalog::scanPool()
{
    std::call_once(poolCreated, [this] { pool = std::make_unique<juce::ThreadPool>(1); });
    return *pool;
}

void PluginCatalog::setScannerProgram(const juce::File& program)
{
    const std::lock_guard<std::mutex> scanning(scanLock);
    scanner = program;
}

void PluginCatalog::cancelPluginScan()
{
    std::vector<tramelo::async::CancellationSource> ending;
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        pluginScanCancelled = true;
        rescansCancelledThrough = rescansRequested;
        for (const auto& [request, cancellation] : activeRescans)
            ending.push_back(cancellation);
    }
    // Firing only wakes the scan thread, which kills and reaps the child: nothing waits here.
    for (auto& cancellation : ending)
        cancellation.cancel();
}

bool PluginCatalog::scanPluginPaths(bool takeOverUnchangedFiles, const tramelo::async::CancellationToken& cancellation)
{
    // Before anything changes: a scan without a folder to work in fails as a whole.
    const auto workFolder = scanWorkFolder();
    juce::StringArray paths;
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        paths = searchPaths;
        generation = listGeneration;
        report.clear();
    }
    logLine("Scanning VST3 from default plug-in paths");
    const auto record = pluginScanRecordFile();
    const auto outcome = scanPluginsInChildPrograms(scanner, pluginScanSearchPath(paths), perFileTimeoutMs, workFolder,
                                                    takeOverUnchangedFiles ? readPluginScanRecord(record) : PluginScanRecord {},
                                                    cancellation, knownPlugins.getTypes());
    // Scans never overlap, so nothing else uses it now; left behind, one folder
    // per run would pile up in the user's cache.
    workFolder.deleteRecursively();
    // Part of the files only: as the record it would forget the others' outcome,
    // as the list it would drop the plug-ins it did not reach.
    if (outcome.cancelled)
    {
        logLine("Plugin scan cancelled");
        return false;
    }
    // Each file's outcome holds whatever folders are asked for next; scans
    // never overlap, so this is the process's only writer.
    if (! writePluginScanRecord(record, outcome.files))
        logLine("Could not keep the plug-in scan's record in " + record.getFullPathName());

    const std::lock_guard<std::mutex> lock(stateLock);
    // New folders arrived while this scan ran: its result describes the old ones.
    if (generation != listGeneration)
        return true;
    knownPlugins.replaceAll(outcome.plugins);
    report = outcome.failedFiles;
    pluginScanDone = true;
    if (pluginScanCancelled)
        return true;
    for (const auto& description : knownPlugins.getTypes())
        logLine("Discovered plugin: " + description.name);
    return true;
}

juce::StringArray PluginCatalog::pluginScanReport() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return report;
}

juce::StringArray PluginCatalog::pluginSearchPaths() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return searchPaths;
}

bool PluginCatalog::scanDone() const
{
    const std::lock_guard<std::mutex> lock(stateLock);
    return pluginScanDone;
}

} // namespace tramelo_engine
