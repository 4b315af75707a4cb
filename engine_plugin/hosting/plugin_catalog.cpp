#include "engine_plugin/hosting/plugin_catalog.h"

#include "embedding/installed_program.h"
#include "engine_plugin/bridge/engine_debug_log.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo_engine
{
namespace
{
void logLine(const juce::String& text)
{
    engineDebugLog(text.toRawUTF8());
}

// A private folder for the scan's files: never a shared /tmp name.
juce::File scanWorkFolder()
{
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    const auto base = juce::File::isAbsolutePath(cacheHome)
                        ? juce::File(cacheHome)
                        : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache");
    const auto folder = base.getChildFile("tramelo").getChildFile("plugin-scan-" + juce::String(::getpid()));
    if (folder.createDirectory())
        ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
    return folder;
}

juce::StringArray readPedal(const juce::File& pedal)
{
    juce::StringArray lines;
    lines.addLines(pedal.loadFileAsString());
    lines.removeEmptyStrings();
    return lines;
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

PluginScanOutcome scanPluginsInChildPrograms(const juce::File& scanner, const juce::FileSearchPath& searchPath,
                                             int perFileTimeoutMs, const juce::File& workFolder)
{
    PluginScanOutcome outcome;
    juce::VST3PluginFormat vst3;
    // Listing the files reads folder entries only; no module is loaded here.
    auto files = vst3.searchPathsForPlugins(searchPath, true, false);
    files.sort(true);

    const auto resultFile = workFolder.getChildFile("scan-result.xml");
    const auto pedalFile = workFolder.getChildFile("scan-pedal.txt");
    for (const auto& file : files)
    {
        resultFile.deleteFile();
        pedalFile.deleteFile();
        const auto run = tramelo::runChildProgram(scanner.getFullPathName().toStdString(),
                                                  { resultFile.getFullPathName().toStdString(),
                                                    pedalFile.getFullPathName().toStdString(), file.toStdString() },
                                                  perFileTimeoutMs, false);
        const auto result = run.finishedInTime ? juce::parseXML(resultFile) : nullptr;
        // A file the pedal still names crashed or hung the child; a child that
        // wrote no result failed to scan it too.
        if (result == nullptr || readPedal(pedalFile).contains(file))
        {
            logLine("Plugin scan failed for " + file + (run.finishedInTime ? "" : " (timed out)"));
            outcome.failedFiles.add(file);
            continue;
        }
        bool failed = false;
        for (auto* element : result->getChildWithTagNameIterator("FAILED"))
            failed = failed || element->getStringAttribute("file") == file;
        juce::KnownPluginList found;
        if (auto* plugins = result->getChildByName("KNOWNPLUGINS"))
            found.recreateFromXml(*plugins);
        for (const auto& description : found.getTypes())
            outcome.plugins.add(description);
        if (failed || found.getNumTypes() == 0)
            outcome.failedFiles.add(file);
    }
    resultFile.deleteFile();
    pedalFile.deleteFile();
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
    const auto paths = normalisedPluginSearchPaths(given);
    const std::lock_guard<std::mutex> lock(stateLock);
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
            scanPluginPaths();
    }
    const auto list = knownPlugins.getTypes();
    logLine(" found " + juce::String(list.size()) + " plugins");
    for (const auto& description : list)
        logLine("     " + description.name);
    return list;
}

juce::Array<juce::PluginDescription> PluginCatalog::rescanPlugins(const juce::StringArray& given)
{
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        pluginScanCancelled = false;
    }
    setPluginSearchPaths(given);
    {
        const std::lock_guard<std::mutex> scanning(scanLock);
        {
            const std::lock_guard<std::mutex> lock(stateLock);
            invalidate();
        }
        scanPluginPaths();
    }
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
    const std::lock_guard<std::mutex> lock(stateLock);
    pluginScanCancelled = true;
}

void PluginCatalog::scanPluginPaths()
{
    juce::StringArray paths;
    std::uint64_t generation = 0;
    {
        const std::lock_guard<std::mutex> lock(stateLock);
        paths = searchPaths;
        generation = listGeneration;
        report.clear();
    }
    logLine("Scanning VST3 from default plug-in paths");
    const auto workFolder = scanWorkFolder();
    const auto outcome = scanPluginsInChildPrograms(scanner, pluginScanSearchPath(paths), perFileTimeoutMs, workFolder);
    // Scans never overlap, so nothing else uses it now; left behind, one folder
    // per run would pile up in the user's cache.
    workFolder.deleteRecursively();

    const std::lock_guard<std::mutex> lock(stateLock);
    // New folders arrived while this scan ran: its result describes the old ones.
    if (generation != listGeneration)
        return;
    knownPlugins.replaceAll(outcome.plugins);
    report = outcome.failedFiles;
    pluginScanDone = true;
    if (pluginScanCancelled)
        return;
    for (const auto& description : knownPlugins.getTypes())
        logLine("Discovered plugin: " + description.name);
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
