/*
 * Finds the demo projects named in the asset manifest, decodes previews of them, imports one as an
 * ordinary project and remembers which ones were dismissed. File work goes to worker jobs, which
 * capture the asset root as it was when they were requested. Asset paths handed in from outside
 * pass isBundledDemoAssetPath before a file is touched. An import runs through a private staging
 * folder, the bundle importer and a marker write, and tries to delete the new project if a later
 * step fails. Dismissals are read, merged and rewritten as one JSON file inside the library root's
 * section.
 */
#include "app/helpers/project_library/bundled_demo_projects.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/json_fields.h"
#include "app/core/platform_paths.h"
#include "app/core/private_work_folder.h"
#include "app/core/text_units.h"
#include "app/core/zip_archive.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_library/project_bundle_import.h"
#include "app/helpers/project_library/project_bundle_path.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/run_on_worker.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>
#include <sstream>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{

constexpr const char* demoFolderPrefix = "assets/demo_projects/";
constexpr const char* manifestAsset = "assets/AssetManifest.json";
// A shipped project document is small; more is not a preview worth reading.
constexpr std::uint64_t maximumPreviewBytes = 16u << 20;

// Guards configuredAssetRoot, which setAssetRoot may change while assetRoot copies it.
std::mutex assetRootMutex;
std::optional<fs::path> configuredAssetRoot;
// Holds tasks and not results, so a request made while the first read is still running shares that
// read.
std::map<std::string, async::Task<std::optional<BundledDemoProjectPreview>>> previewCache;

// A missing file throws, and the callers differ in what that means: discovery finds no demos, a
// preview falls back to the archive, an import fails.
std::string readAsset(const fs::path& root, const std::string& assetPath)
{
    return FileSystem::current().readRegularFile(root / assetPath);
}

// A demo missing from the installation, or something other than a file in
// its place, is a failure to read that file, told by its path.
std::string readShippedDemo(const fs::path& root, const std::string& assetPath)
{
    try
    {
        return readAsset(root, assetPath);
    }
    catch (const NotARegularFileError&)
    {
        throw FileSystemError("Not a regular file", root / assetPath, 0, true);
    }
}

// Present values must have their type; absent ones take the default.
struct PreviewTypeError
{
};

// A null value counts as absent, so {"rowId":null} reads like {}. The pointer refers into the
// object and is valid only as long as that object is.
const Json* field(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

double numberAt(const Json& object, const char* key, double fallback)
{
    const auto* value = field(object, key);
    if (value == nullptr)
        return fallback;
    // Thrown up to previewFromDocumentText, whose catch gives up the whole preview; one wrongly
    // typed number is not replaced by the fallback.
    if (! value->is_number())
        throw PreviewTypeError {};
    return value->get<double>();
}

// Truncated and saturated, and exact for integers a double cannot hold.
std::int64_t integerAt(const Json& object, const char* key)
{
    const auto* value = field(object, key);
    if (value == nullptr)
        return 0;
    if (! value->is_number())
        throw PreviewTypeError {};
    return integerFromNumber(*value);
}

std::optional<std::string> textAt(const Json& object, const char* key)
{
    const auto* value = field(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (! value->is_string())
        throw PreviewTypeError {};
    return value->get<std::string>();
}

double clampFinite(double value, double low, double high)
{
    // NaN compares false with both bounds, so std::clamp would hand it back unchanged. Infinities
    // need no such test: they end at low or high.
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

std::string localIsoNow()
{
    // Local time without a zone offset. JUCE counts months from 0, hence the added 1.
    const auto now = juce::Time::getCurrentTime();
    return juce::String::formatted("%04d-%02d-%02dT%02d:%02d:%02d.%03d",
                                   now.getYear(), now.getMonth() + 1, now.getDayOfMonth(),
                                   now.getHours(), now.getMinutes(), now.getSeconds(), now.getMilliseconds())
        .toStdString();
}

} // namespace

// Looks at the text of the path only. The folder prefix is not enough: the path has to be a
// project bundle path too.
bool BundledDemoProjects::isBundledDemoAssetPath(const std::string& path)
{
    return path.starts_with(demoFolderPrefix) && isProjectBundlePath(path);
}

void BundledDemoProjects::setAssetRoot(fs::path root)
{
    std::lock_guard lock(assetRootMutex);
    configuredAssetRoot = std::move(root);
}

// Returns a copy made under the lock, so a job can keep it without holding the mutex.
fs::path BundledDemoProjects::assetRoot()
{
    std::lock_guard lock(assetRootMutex);
    if (configuredAssetRoot.has_value())
        return *configuredAssetRoot;
    return platform_paths::programFolder();
}

void BundledDemoProjects::resetForTesting()
{
    std::lock_guard lock(assetRootMutex);
    configuredAssetRoot.reset();
    previewCache.clear();
}

async::Task<std::vector<std::string>> BundledDemoProjects::discoverBundledDemoAssetPaths()
{
    // The root is fixed before the job starts; a later setAssetRoot does not affect a discovery
    // already on its way.
    auto discover = [root = assetRoot()] {
        std::vector<std::string> paths;
        try
        {
            // Only the manifest's keys matter here; they are the asset paths, and their values are
            // ignored.
            const auto manifest = decodeJsonText(readAsset(root, manifestAsset));
            if (manifest.is_object())
                for (const auto& [key, value] : manifest.items())
                    if (isBundledDemoAssetPath(key))
                        paths.push_back(key);
        }
        catch (...)
        {
            // No manifest, no demos.
        }
        // std::unique drops only neighbouring duplicates, so the sort has to come first. It also
        // gives the demos a fixed order.
        std::sort(paths.begin(), paths.end());
        paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
        return paths;
    };
    return async::runOnWorker("demo-discover", std::move(discover));
}

async::Task<std::vector<BundledDemoProjectAsset>> BundledDemoProjects::listBundledDemoProjectAssets()
{
    auto discovering = discoverBundledDemoAssetPaths();
    const auto paths = co_await discovering;
    std::vector<BundledDemoProjectAsset> assets;
    for (const auto& path : paths)
    {
        // "assets/demo_projects/My.Song.tramelo" gives the name "My.Song.tramelo" and the title
        // "My.Song", since only the last extension goes. A name whose only dot is its first
        // character is kept whole, as the title would otherwise be empty.
        auto name = path.substr(path.rfind('/') + 1);
        const auto dot = name.rfind('.');
        assets.push_back({ path, dot == std::string::npos || dot == 0 ? name : name.substr(0, dot) });
    }
    co_return assets;
}

std::optional<BundledDemoProjectPreview> BundledDemoProjects::previewFromDocumentText(const std::string& text)
{
    try
    {
        const auto document = decodeJsonText(text);
        if (! document.is_object())
            return std::nullopt;
        BundledDemoProjectPreview preview;
        preview.name = trimmed(textAt(document, "name").value_or(std::string()));
        numberAt(document, "tempoBpm", 0.0); // unused, but a wrong type spoils the preview
        const auto* rows = field(document, "rows");
        // A "rows" value that is not a list leaves the preview without rows but does not spoil it,
        // and entries that are not objects are skipped. A wrongly typed field inside a row does
        // spoil it.
        if (rows != nullptr && rows->is_array())
        {
            for (const auto& row : *rows)
            {
                if (! row.is_object())
                    continue;
                BundledDemoProjectPreviewRow parsed;
                parsed.rowId = integerAt(row, "rowId");
                parsed.name = trimmed(textAt(row, "name").value_or(std::string()));
                parsed.iconId = integerAt(row, "iconId");
                // Without a "kind" the row keeps its default, "audio". An empty string is present
                // and replaces it.
                if (const auto kind = textAt(row, "kind"); kind.has_value())
                    parsed.kind = trimmed(*kind);
                // Keeps the low 32 bits, so a colour stored as a signed -1 becomes 0xFFFFFFFF.
                parsed.color = static_cast<std::uint32_t>(integerAt(row, "color"));
                preview.rows.push_back(std::move(parsed));
            }
        }
        const auto* tracks = field(document, "tracks");
        if (tracks != nullptr && tracks->is_array())
        {
            for (const auto& clip : *tracks)
            {
                if (! clip.is_object())
                    continue;
                // The label is not kept; reading it makes a wrong type spoil the preview, as with
                // the tempo above.
                textAt(clip, "label");
                BundledDemoProjectPreviewClip parsed;
                parsed.rowId = integerAt(clip, "rowId");
                parsed.rowIndex = integerAt(clip, "rowIndex");
                parsed.startSeconds = clampFinite(numberAt(clip, "offset", 0), 0.0, 1e9);
                // With trimStartMs 500 and trimEndMs 2500 the clip lasts 2.0 seconds. A missing
                // end takes the start's value, and the resulting 0 is raised to 0.15, as is a
                // negative length when the end lies before the start.
                const auto trimStart = numberAt(clip, "trimStartMs", 0);
                const auto trimEnd = numberAt(clip, "trimEndMs", trimStart);
                parsed.lengthSeconds = clampFinite((trimEnd - trimStart) / 1000.0, 0.15, 1e9);
                if (const auto* peaks = field(clip, "waveformPeaks"); peaks != nullptr)
                {
                    // Peaks that are not a list spoil the preview, while a single element that is
                    // not a number is left out. Values are clamped, so 1.4 is stored as 1.0.
                    if (! peaks->is_array())
                        throw PreviewTypeError {};
                    for (const auto& peak : *peaks)
                        if (peak.is_number())
                            parsed.waveformPeaks.push_back(clampFinite(peak.get<double>(), 0.0, 1.0));
                }
                preview.clips.push_back(std::move(parsed));
            }
        }
        return preview;
    }
    catch (...)
    {
        // Syntax errors end here as well as wrong types, so callers see one result for every
        // unusable document.
        return std::nullopt;
    }
}

// Tries the small preview file beside the demo first and opens the archive only when that file is
// missing or is not JSON. Blocking, so it runs in a worker job.
std::optional<BundledDemoProjectPreview> BundledDemoProjects::readPreviewUncached(const fs::path& root, const std::string& assetPath)
{
    std::string text;
    bool fromPreviewFile = false;
    try
    {
        text = readAsset(root, assetPath + ".preview.json");
        // Decoded only to test the syntax. Valid JSON of the wrong shape still counts as the
        // preview file and gives no preview, without a look into the archive.
        decodeJsonText(text);
        fromPreviewFile = true;
    }
    catch (...)
    {
    }
    if (! fromPreviewFile)
    {
        try
        {
            const RegularFileReader archive(root / assetPath);
            const auto entries = zip::readDirectory(archive);
            const auto found = std::find_if(entries.begin(), entries.end(), [](const zip::ZipEntry& e) { return e.name == "project.json"; });
            // The declared size is tested before extraction, because the entry is unpacked into
            // memory.
            if (found == entries.end() || found->isDirectory || found->isSymbolicLink || found->uncompressedSize > maximumPreviewBytes)
                return std::nullopt;
            std::ostringstream content;
            zip::extractEntry(archive, *found, content);
            text = content.str();
        }
        catch (...)
        {
            return std::nullopt;
        }
    }
    return previewFromDocumentText(text);
}

// Not a coroutine: the lookup and the insertion both happen within the call, so two requests in a
// row for one path start a single job.
async::Task<std::optional<BundledDemoProjectPreview>> BundledDemoProjects::readBundledDemoProjectPreview(std::string assetPath)
{
    if (! isBundledDemoAssetPath(assetPath))
        return async::Task<std::optional<BundledDemoProjectPreview>>::completed(std::nullopt);
    const auto cached = previewCache.find(assetPath);
    if (cached != previewCache.end())
        return cached->second;
    auto reading = async::runOnWorker("demo-preview", [root = assetRoot(), assetPath] { return readPreviewUncached(root, assetPath); });
    // Stored before the job has finished, which is what lets later callers join it.
    previewCache.emplace(assetPath, reading);
    return reading;
}

async::Task<fs::path> BundledDemoProjects::importBundledDemoProjectAsset(std::string assetPath)
{
    // Checked before staging, so a foreign path leaves no folder behind.
    if (! isBundledDemoAssetPath(assetPath))
        throw ProjectFormatError("Unsupported bundled demo asset path: " + assetPath);

    // The copy goes to a fresh private folder, never a shared temporary one.
    auto stage = [root = assetRoot(), assetPath] {
        const auto folder = PrivateWorkFolder::create(PrivateWorkFolder::demoStagingPrefix);
        try
        {
            FileSystem::current().writeFile(folder->path() / fs::path(assetPath).filename(), readShippedDemo(root, assetPath), true);
            return folder;
        }
        catch (...)
        {
            // The caller gets no handle when this job fails, so the folder has to be removed here.
            folder->remove();
            throw;
        }
    };
    auto staging = async::runOnWorker("demo-stage", std::move(stage));
    const auto stagingFolder = co_await staging;
    // Must build the same file name as the staging job, which wrote the demo under the asset's own
    // name.
    const auto staged = stagingFolder->path() / fs::path(assetPath).filename();

    // C++ allows no co_await inside a catch block, and both the rollback and the cleanup await.
    // The error is therefore kept here and rethrown at the end.
    std::exception_ptr failure;
    fs::path projectDir;
    try
    {
        auto importing = ProjectBundleImport::importTrameloBundle(ImportAudioStrategy::convertFlacToWav48k, staged);
        // Stays empty when the bundle import itself fails; the rollback below uses that to tell
        // whether there is a project to delete.
        projectDir = co_await importing;
        auto reading = ProjectManager::readProjectJson(projectDir);
        auto document = co_await reading;
        // Added to the document just read, so the fields the import wrote are kept.
        document["bundledDemoAssetPath"] = assetPath;
        auto writing = ProjectManager::writeProjectJson(projectDir, std::move(document));
        co_await writing;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // The marker is what takes the demo off the offered list: a committed
    // project left without it after the user was told the import failed would
    // stay listed as an ordinary one, and the retry would make a second copy.
    // Nobody has opened the new folder yet, so it goes.
    if (failure != nullptr && ! projectDir.empty())
    {
        try
        {
            auto removing = ProjectManager::deleteProject(projectDir);
            co_await removing;
        }
        catch (...)
        {
            // It stays as the bundle import left it; the import's own failure is what is said.
        }
    }
    // Runs after success and failure alike, before the error is rethrown. The job holds its own
    // copy of the folder handle.
    auto cleanUp = [stagingFolder] { stagingFolder->remove(); };
    auto cleaning = async::runOnWorker("demo-cleanup", std::move(cleanUp));
    co_await cleaning;
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return projectDir;
}

// Depends on the library root, so dismissals belong to one library. Both users call it from inside
// a worker job.
fs::path BundledDemoProjects::bundledDemoDismissedStateFile()
{
    return ProjectManager::rootDir() / ".bundled_demo_dismissed_v1.json";
}

std::set<std::string> BundledDemoProjects::readDismissed(const fs::path& file)
{
    std::set<std::string> dismissed;
    try
    {
        // No file yet means that nothing has been dismissed, which is not an error.
        if (! FileSystem::current().exists(file))
            return dismissed;
        const auto document = decodeJsonText(FileSystem::current().readRegularFile(file));
        if (document.is_object() && document.contains("dismissedAssets") && document["dismissedAssets"].is_array())
            for (const auto& element : document["dismissedAssets"])
                if (element.is_string())
                    dismissed.insert(element.get<std::string>());
    }
    catch (...)
    {
        // An unreadable or malformed file counts as no dismissals, so the demos are offered again
        // and the listing does not fail.
        return {};
    }
    return dismissed;
}

async::Task<std::set<std::string>> BundledDemoProjects::listDismissedBundledDemoAssetPaths()
{
    // Reads without entering the root's section. The file is replaced atomically, so this sees
    // either the old list or the new one.
    return async::runOnWorker("demo-dismissed", [] { return readDismissed(bundledDemoDismissedStateFile()); });
}

async::Task<> BundledDemoProjects::dismissBundledDemoAssets(std::vector<std::string> assetPaths)
{
    std::vector<std::string> demos;
    // Paths are trimmed before the test, and those that are no demo path are dropped without an
    // error.
    for (const auto& path : assetPaths)
        if (const auto trimmedPath = trimmed(path); isBundledDemoAssetPath(trimmedPath))
            demos.push_back(trimmedPath);
    // Leaves before the file is touched, so a call without demos does not change "updatedAt".
    if (demos.empty())
        co_return;
    // Inside the library root's section and written atomically: two dismissals
    // never lose each other's paths, and a crash never leaves half a file.
    auto locating = ProjectManager::rootDirOnWorker();
    // Needed only as the key of the section; the job works out the file's path itself.
    const auto root = co_await locating;
    auto dismiss = [demos] {
        const auto file = bundledDemoDismissedStateFile();
        // Read inside the section, after earlier dismissals have been written. Merging into a set
        // drops repeats: {a} with {a, b} gives {a, b}, saved in sorted order.
        auto dismissed = readDismissed(file);
        dismissed.insert(demos.begin(), demos.end());
        Json document = Json::object();
        document["dismissedAssets"] = Json::array();
        for (const auto& path : dismissed)
            document["dismissedAssets"].push_back(path);
        document["updatedAt"] = localIsoNow();
        FileSystem::current().createDirectories(file.parent_path());
        writeFileAtomically(file, encodeJsonText(document));
    };
    // Sections are not re-entrant: awaiting this from within a section on the library root would
    // wait for itself.
    auto dismissing = ProjectFileOperations::exclusiveOnWorker(root, "demo-dismiss", std::move(dismiss));
    co_await dismissing;
}

} // namespace tramelo
