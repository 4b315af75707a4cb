#include "engine_plugin/effects/plugin_host_guard.h"

#include "engine_plugin/bridge/engine_debug_log.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    return guardTimeText(juce::Time::getCurrentTime());
}

// Written to a sibling temporary file and renamed over the target, the line
// ends as CR LF.
bool writeGuardText(const juce::File& file, const juce::String& lines)
{
    return pluginHostGuardFolder().createDirectory() && file.replaceWithText(lines, false, false, "\r\n");
}

// Another running copy of the application shares the guard folder, and with
// it the marker: while one of its guarded calls runs, the marker names a load
// in progress, not a crash. Each guarded call holds the folder's lock shared;
// a start takes it exclusively before it treats the marker as a crash's.
// Descriptor -1 when the folder cannot be opened or locked; lockError is
// EWOULDBLOCK only when another holder has it.
int lockGuardFolder(int operation, int& lockError)
{
    lockError = 0;
    const auto folder = pluginHostGuardFolder();
    if (! folder.createDirectory())
        return -1;
    const int fd = ::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int result = 0;
    while ((result = ::flock(fd, operation)) != 0 && errno == EINTR)
    {
    }
    if (result != 0)
    {
        lockError = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

std::function<void()>& markerReadHook()
{
    static std::function<void()> hook;
    return hook;
}

void logMarkerLeftToAnotherCopy()
{
    engineDebugLog("Another running copy is loading a plugin: the pending plugin load marker is left to it");
}

// Three lines, the last the time of writing.
bool writeGuardFile(const juce::File& file, const juce::String& first, const juce::String& second)
{
    return writeGuardText(file, first + "\n" + second + "\n" + timeOfWriting() + "\n");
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

// One call as the marker names it, on three lines.
struct MarkedCall
{
    juce::String pluginId;
    juce::String context;
    juce::String time;

    juce::String lines() const { return pluginId + "\n" + context + "\n" + time + "\n"; }
    bool operator==(const MarkedCall&) const = default;
};

// Crashes the start found in the marker but could not write the records of:
// until its record is written, the marker is a crash's only lasting trace and
// this is what refuses the plug-in. The marker holds these first, then the
// guarded call in progress, so a crash in that call is added, not swapped in.
// Only files are touched under its lock.
struct KeptCrash
{
    MarkedCall call;
    juce::String keptAt;
};

struct KeptCrashes
{
    std::mutex lock;
    std::vector<KeptCrash> crashes;
    std::optional<MarkedCall> inProgress;
    // Every text ever published, as a handler on another thread may still be
    // writing an earlier one.
    std::vector<std::unique_ptr<const std::string>> texts;
};

// Never destroyed: a plug-in may crash while the process exits.
KeptCrashes& keptCrashes()
{
    static auto& kept = *new KeptCrashes;
    return kept;
}

// The kept crashes' marker lines for the crash handler, which can neither
// lock, allocate nor run a static's first initialisation.
constinit std::atomic<const std::string*> publishedKeptLines { nullptr };
static_assert(std::atomic<const std::string*>::is_always_lock_free);

bool namesSamePlugin(const juce::String& a, const juce::String& b)
{
    return a.isNotEmpty() && b.trim().isNotEmpty() && quarantineRecordFile(a) == quarantineRecordFile(b);
}

bool isKept(const KeptCrashes& kept, const juce::String& pluginId)
{
    return std::any_of(kept.crashes.begin(), kept.crashes.end(),
                       [&](const KeptCrash& crash) { return namesSamePlugin(crash.call.pluginId, pluginId); });
}

juce::String keptLines(const KeptCrashes& kept)
{
    juce::String lines;
    for (const auto& crash : kept.crashes)
        lines << crash.call.lines();
    return lines;
}

// Under the lock, after the kept crashes changed.
void publishKeptCrashes(KeptCrashes& kept)
{
    if (kept.crashes.empty())
    {
        publishedKeptLines.store(nullptr);
        return;
    }
    auto text = std::make_unique<const std::string>(keptLines(kept).replace("\n", "\r\n").toStdString());
    publishedKeptLines.store(text.get());
    kept.texts.push_back(std::move(text));
}

// Under the lock: the marker names the kept crashes and the call in
// progress, or is deleted when there are none.
bool rewriteMarker(const KeptCrashes& kept)
{
    auto lines = keptLines(kept);
    if (kept.inProgress.has_value())
        lines << kept.inProgress->lines();
    if (lines.isEmpty())
    {
        clearPendingLoadMarker();
        return true;
    }
    return writeGuardText(pendingLoadMarkerFile(), lines);
}

void logUnrecordedCrash(const juce::String& pluginId)
{
    engineDebugLog(("Could not write the quarantine record for " + pluginId).toRawUTF8());
}

void logRecordedCrash(const juce::String& pluginId)
{
    engineDebugLog(("Quarantined hosted plugin after crashed load attempt: " + pluginId).toRawUTF8());
}

// Under the lock: each kept crash whose record can now be written is
// recorded and no longer kept. Returns the recorded plug-ins.
juce::StringArray recordKeptCrashesLocked(KeptCrashes& kept)
{
    juce::StringArray recorded;
    for (auto crash = kept.crashes.begin(); crash != kept.crashes.end();)
    {
        if (writeQuarantineRecord(crash->call.pluginId, crashedLoadReason))
        {
            recorded.add(crash->call.pluginId);
            crash = kept.crashes.erase(crash);
        }
        else
            ++crash;
    }
    if (! recorded.isEmpty())
        publishKeptCrashes(kept);
    return recorded;
}

// Clearing a plug-in's quarantine forgets a kept crash of it and takes it out
// of the marker, as it deletes a record; an empty identifier clears every one.
void forgetKeptCrash(const juce::String& clearedId)
{
    auto& kept = keptCrashes();
    const std::lock_guard<std::mutex> hold(kept.lock);
    const auto before = kept.crashes.size();
    std::erase_if(kept.crashes, [&](const KeptCrash& crash) {
        return clearedId.isEmpty() || namesSamePlugin(crash.call.pluginId, clearedId);
    });
    if (kept.crashes.size() == before)
        return;
    publishKeptCrashes(kept);
    rewriteMarker(kept);
}

// Every call the marker names, in order; empty when its first line names none.
std::vector<MarkedCall> markedCalls(const juce::StringArray& lines)
{
    std::vector<MarkedCall> calls;
    if (lines.isEmpty() || lines[0].trim().isEmpty())
        return calls;
    for (int i = 0; i < lines.size(); i += 3)
        if (const auto pluginId = lines[i].trim(); pluginId.isNotEmpty())
            calls.push_back({ pluginId, lines[i + 1].trim(), lines[i + 2].trim() });
    return calls;
}
} // namespace

GuardFolderLock::GuardFolderLock(int operation) : fd(lockGuardFolder(operation, lockError)) {}

GuardFolderLock::~GuardFolderLock()
{
    if (fd >= 0)
        ::close(fd);
}

void setMarkerReadHookForTesting(std::function<void()> hook)
{
    markerReadHook() = std::move(hook);
}

juce::String guardTimeText(juce::Time moment)
{
    const auto ms = moment.toMilliseconds();
    const auto seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local {};
    if (::localtime_r(&seconds, &local) == nullptr)
        return moment.toISO8601(true);
    auto text = juce::String::formatted("%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                                        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                        static_cast<int>(((ms % 1000) + 1000) % 1000));
    const auto offsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
    if (offsetMinutes == 0)
        return text + "Z";
    const auto magnitude = std::abs(offsetMinutes);
    return text + juce::String::formatted("%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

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
    auto& kept = keptCrashes();
    const std::lock_guard<std::mutex> hold(kept.lock);
    return isKept(kept, pluginId);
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
    if (folder.isDirectory())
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
    // A crash still without its record is quarantined all the same: listed
    // as its record would be, so it can be seen and cleared.
    auto& kept = keptCrashes();
    const std::lock_guard<std::mutex> hold(kept.lock);
    for (const auto& crash : kept.crashes)
        if (! quarantineRecordFile(crash.call.pluginId).existsAsFile())
            entries.push_back({ crash.call.pluginId, crashedLoadReason, crash.keptAt });
    return entries;
}

juce::StringArray quarantinePendingLoad()
{
    const auto marker = pendingLoadMarkerFile();
    juce::StringArray recorded;
    juce::StringArray unrecorded;
    {
        auto& kept = keptCrashes();
        // Read under the lock that guards rewrite it under, so the call in
        // progress it names is the one kept here.
        const std::lock_guard<std::mutex> hold(kept.lock);
        if (! marker.existsAsFile())
            return {};
        // A call of this process holds the folder shared itself. Otherwise the
        // lock is taken before the marker is read: a call of another copy that
        // ended meanwhile has then taken itself out of the marker.
        std::optional<GuardFolderLock> exclusive;
        if (! kept.inProgress.has_value())
        {
            exclusive.emplace(LOCK_EX | LOCK_NB);
            if (exclusive->lockError == EWOULDBLOCK)
            {
                logMarkerLeftToAnotherCopy();
                return {};
            }
        }
        // A marker whose first line names nothing stays and has no effect.
        const auto calls = markedCalls(linesOf(marker.loadFileAsString()));
        if (const auto& hook = markerReadHook())
            hook();
        if (calls.empty())
            return {};
        // During a call of this process the marker names that call, left
        // alone below, unless another copy's call has rewritten it since.
        if (kept.inProgress.has_value()
            && std::any_of(calls.begin(), calls.end(), [&](const MarkedCall& call) {
                   return call != *kept.inProgress && ! isKept(kept, call.pluginId);
               }))
        {
            logMarkerLeftToAnotherCopy();
            return {};
        }
        recorded = recordKeptCrashesLocked(kept);
        for (const auto& call : calls)
        {
            if (recorded.contains(call.pluginId) || unrecorded.contains(call.pluginId))
                continue;
            // An engine started again in this process while a guarded call
            // runs on another thread: that call has crashed nothing, and its
            // guard takes it out of the marker when it ends.
            if (kept.inProgress.has_value() && call == *kept.inProgress)
                continue;
            // Without its record the marker is all that names the crash: it
            // stays for the next start rather than the quarantine being
            // dropped, and the plug-in is refused for this session all the same.
            if (isKept(kept, call.pluginId))
                unrecorded.add(call.pluginId);
            else if (writeQuarantineRecord(call.pluginId, crashedLoadReason))
                recorded.add(call.pluginId);
            else
            {
                unrecorded.add(call.pluginId);
                kept.crashes.push_back({ call, timeOfWriting() });
            }
        }
        publishKeptCrashes(kept);
        // When the marker cannot be rewritten the old one stays, naming the
        // crashes recorded now once more, which loses none.
        rewriteMarker(kept);
    }
    for (const auto& pluginId : unrecorded)
        logUnrecordedCrash(pluginId);
    return recorded;
}

ScopedPluginLoadGuard::ScopedPluginLoadGuard(const juce::String& pluginId, const juce::String& context)
    : lock(guardLock())
{
    const auto trimmed = pluginId.trim();
    if (trimmed.isEmpty())
        return;
    // Without a lock (a file system that keeps none) the call still runs.
    folderLock.emplace(LOCK_SH);
    juce::StringArray recorded;
    juce::StringArray unrecorded;
    {
        // A crash still without its record stays in the marker ahead of this
        // call, so a crash in this call is added to it rather than replacing it.
        auto& kept = keptCrashes();
        const std::lock_guard<std::mutex> hold(kept.lock);
        recorded = recordKeptCrashesLocked(kept);
        for (const auto& crash : kept.crashes)
            unrecorded.add(crash.call.pluginId);
        kept.inProgress = MarkedCall { trimmed, context.trim(), timeOfWriting() };
        markerSet = rewriteMarker(kept);
        if (! markerSet)
            kept.inProgress.reset();
    }
    for (const auto& id : recorded)
        logRecordedCrash(id);
    for (const auto& id : unrecorded)
    {
        logUnrecordedCrash(id);
        engineDebugLog(("The pending plug-in load marker is kept for " + id + "; " + trimmed + " is marked after it")
                           .toRawUTF8());
    }
    if (! markerSet)
        engineDebugLog(("Could not write the pending plug-in load marker for " + trimmed).toRawUTF8());
}

ScopedPluginLoadGuard::~ScopedPluginLoadGuard()
{
    // A guard that wrote no marker leaves alone one that another process wrote.
    if (markerSet)
    {
        auto& kept = keptCrashes();
        const std::lock_guard<std::mutex> hold(kept.lock);
        kept.inProgress.reset();
        rewriteMarker(kept);
    }
    // The folder lock goes with the members, once the marker no longer names the call.
}

std::string_view keptCrashMarkerLines() noexcept
{
    const auto* text = publishedKeptLines.load();
    return text != nullptr ? std::string_view(*text) : std::string_view();
}

} // namespace tramelo_engine
