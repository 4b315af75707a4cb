// Opening projects, the editor hand-off and the imports of the projects screen.

#include "app/screens/projects/projects_screen_state.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/audio_project_persistence.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_library/project_bundle_import.h"
#include "app/helpers/project_library/project_bundle_path.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/l10n/failure_text.h"
#include "app/models/gain_ui_scale.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/waits.h"
#include "embedding/regular_file_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
constexpr std::array<std::string_view, 10> incomingAudioExtensions { ".wav", ".wave", ".mp3", ".m4a", ".aac",
                                                                     ".caf", ".aiff", ".aif", ".flac", ".ogg" };

// Closes its own loading dialog when the flow ends, whichever way it ends
// (the screen going away included), and never another route.
class LoadingDialogGuard
{
public:
    explicit LoadingDialogGuard(ProjectsScreenState::LoadingDialogCloser closer) : closeDialog(std::move(closer)) {}
    ~LoadingDialogGuard() { close(); }
    LoadingDialogGuard(const LoadingDialogGuard&) = delete;
    LoadingDialogGuard& operator=(const LoadingDialogGuard&) = delete;

    void close()
    {
        if (auto toRun = std::exchange(closeDialog, nullptr))
            toRun();
    }

private:
    ProjectsScreenState::LoadingDialogCloser closeDialog;
};

// The extension from the last "."; none without one or when the only "." leads the name.
std::string extensionOf(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    return lowerAscii(name.substr(dot));
}


bool isRegularFile(const fs::path& file)
{
    std::error_code error;
    return fs::is_regular_file(file, error);
}

// The file being imported (picked, incoming or a shipped demo) could not be
// read (missing, no permission, a failing disk): no write the user could mend
// in a folder. The system's words (English, naming the path) are the detail
// for the debug log, not the reason shown.
class SourceFileReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Copies a regular file into a temporary sibling of target, then renames it
// over target. A FIFO or device is refused without being read, and so is a
// file gone since it was checked (the location was asked meanwhile), in the
// same words; a disk that cannot take the copy fails with its own error,
// which the user reads translated.
void copyRegularFileAtomically(const fs::path& source, const fs::path& target)
{
    try
    {
        copyFileAtomically(source, target, ".importing");
    }
    catch (const NotARegularFileError&)
    {
        throw std::runtime_error("File is unavailable.");
    }
    catch (const FileSystemError& error)
    {
        if (! isRegularFile(source))
            throw std::runtime_error("File is unavailable.");
        if (error.path() == source && error.failedReading())
            throw SourceFileReadError(error.what());
        throw;
    }
}

// The bundle (picked, or a shipped demo's) is only ever read: a file-system
// failure on it is one of reading it, told by the failure's own path, never by
// its wording, which may name the bundle in any other error too.
async::Task<fs::path> readingSourceBundle(fs::path bundle, async::Task<fs::path> importing)
{
    try
    {
        co_return co_await importing;
    }
    catch (const FileSystemError& error)
    {
        if (error.path() != bundle)
            throw;
        throw SourceFileReadError(error.what());
    }
}

Json audioProjectRows()
{
    Json row = Json::object();
    row["rowId"] = -1;
    row["name"] = "Track 1";
    row["iconId"] = 0;
    row["kind"] = "audio";
    Json rows = Json::array();
    rows.push_back(std::move(row));
    return rows;
}

Json audioProjectClip(const std::string& fileName)
{
    Json clip = Json::object();
    clip["fileName"] = fileName;
    clip["label"] = fs::path(fileName).stem().string();
    clip["clipType"] = "audio";
    clip["trimStartMs"] = 0;
    clip["trimEndMs"] = 0;
    clip["offset"] = 0.0;
    clip["crossfade"] = 0.0;
    clip["gain"] = 2.0; // 0 dB on the UI gain scale
    clip["normalizeVolume"] = false;
    clip["normalizeGain"] = 1.0;
    clip["preNormalizeGain"] = 2.0;
    clip["pitchSemitones"] = 0.0;
    clip["isReversed"] = false;
    clip["sourceTempoBpm"] = 0.0;
    clip["stretchToProjectTempo"] = false;
    clip["tempoStretchPreservePitch"] = false;
    clip["tempoWarpMode"] = "complex";
    clip["recordingLatencyMs"] = 0.0;
    clip["alignmentOffsetMs"] = 0.0;
    clip["rowIndex"] = 0;
    clip["rowId"] = -1;
    Json automation = Json::array();
    for (const double x : { 0.0, 1.0 })
    {
        Json point = Json::object();
        point["x"] = x;
        point["volume"] = 1.0;
        automation.push_back(std::move(point));
    }
    clip["automation"] = std::move(automation);
    return clip;
}

// Why an import failed, as a text of the tables: a damaged archive is one
// reason to the user, whatever the archive reader found in it.
std::string importFailureReason(const std::exception_ptr& failure)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const zip::ZipError&)
    {
        return "The project file is damaged.";
    }
    catch (const SourceFileReadError&)
    {
        return "File is unavailable.";
    }
    catch (...)
    {
    }
    return failureTableKey(failure).value_or(async::describeError(failure));
}
} // namespace

ProjectsScreenState::LoadingDialogCloser ProjectsScreenState::showLoading(const std::string& message)
{
    return deps.showLoadingDialog(message);
}

//==============================================================================
// Opening

async::Task<> ProjectsScreenState::openProject(fs::path folder, bool checkCloud, std::optional<AudioEditorInitialAction> initialAction)
{
    if (life.isCancelled() || openingToken != nullptr)
        co_return;
    auto token = std::make_shared<int>(0);
    openingToken = token;
    const auto alive = life.token();
    std::exception_ptr failure;
    try
    {
        co_await openProjectImpl(std::move(folder), checkCloud, initialAction, alive);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (alive.isCancelled())
        co_return;
    if (openingToken == token)
        openingToken.reset();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<> ProjectsScreenState::openRecent(RecentProjectReference entry)
{
    if (const auto* local = recentLocalFor(entry))
        return openProject(local->directory);
    return async::Task<>::completed();
}

async::Task<> ProjectsScreenState::openTappedProject(fs::path folder)
{
    const auto session = currentSession();
    return reportFailedOpen(openProject(std::move(folder)), session, life.token());
}

async::Task<> ProjectsScreenState::openTappedRecent(RecentProjectReference entry)
{
    const auto session = currentSession();
    return reportFailedOpen(openRecent(std::move(entry)), session, life.token());
}

async::Task<> ProjectsScreenState::reportFailedOpen(async::Task<> opening, Session session, Alive alive)
{
    std::exception_ptr failure;
    try
    {
        co_await opening;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure == nullptr || alive.isCancelled())
        co_return;
    log("Opening project failed: " + async::describeError(failure));
    if (! sameSession(session))
        co_return;
    snack("This project could not be opened. It may have been moved, deleted or damaged.", widgets::AppPopupTone::error);
    co_await refresh();
}

async::Task<> ProjectsScreenState::openProjectImpl(fs::path folder,
                                                   bool checkCloud,
                                                   std::optional<AudioEditorInitialAction> initialAction,
                                                   Alive alive)
{
    // Shared-cache copies open through the cloud, which is off. The tap that
    // reached one (a Recent entry, a demo tile) is answered, not left dead.
    if (SharedCloudCachePaths::isManaged(folder))
    {
        snack("This shared project opens from the cloud, which is not available in this version.", widgets::AppPopupTone::warning);
        co_return;
    }
    LoadingDialogGuard dialog(showLoading("Opening project…"));
    const auto session = currentSession();

    if (ProjectManager::hasLibraryAccountResolver())
    {
        // The owner is read from what the editor will load: a damaged
        // project.json opens from its recovery copy instead of doing nothing.
        auto reading = JsonAudioProjectPersistence().loadProjectState(folder);
        const auto document = (co_await reading).state;
        // Read as the listing reads it: a null owner is an absent one, for
        // which the cloud account stands in, so a listed tile opens.
        const auto owner = jsonTextAt(document, "libraryAccountId", "cloudAccountId");
        const auto userId = trimmed(session.userId.value_or(""));
        // Another account's project does not open, and nothing is said.
        if (! sameSession(session) || userId.empty() || owner != userId)
            co_return;
    }
    if (! sameSession(session))
        co_return;
    dialog.close();
    // Linked projects are compared with the cloud first; the cloud is off, so
    // every project opens from its device copy.
    co_await pushEditorImpl(std::move(folder), checkCloud ? std::nullopt : initialAction, alive);
}

async::Task<> ProjectsScreenState::pushEditorImpl(fs::path folder, std::optional<AudioEditorInitialAction> initialAction, Alive alive)
{
    LoadingDialogGuard dialog(showLoading(initialAction.has_value() ? "Preparing export…" : "Opening project…"));
    const auto session = currentSession();
    ProjectEditorHandOff handOff { folder, SharedCloudCachePaths::isManaged(folder), initialAction, deps.auth };

    co_await async::delay(editorPushSettle);
    dialog.close();
    if (editorShown() && ! co_await untilEditorClosed(session, alive))
        co_return;

    // The token covers the preparation only, never the editor session.
    openingToken.reset();
    const std::optional<AudioEditorExitAction> exitAction = co_await pushEditorRoute(std::move(handOff));

    co_await refresh(false);
    if (exitAction == AudioEditorExitAction::openLatest && sameSession(session))
        // No owned cloud item can match while the cloud listing is off.
        snack("Refresh Cloud to open the latest version. Your device work is kept.", widgets::AppPopupTone::warning);
}

//==============================================================================
// Picking and importing

async::Task<std::optional<std::vector<fs::path>>> ProjectsScreenState::pickFilesSafely()
{
    return pickFiles(life.token());
}

async::Task<std::optional<std::vector<fs::path>>> ProjectsScreenState::pickFiles(Alive alive)
{
    if (pickingFiles)
        co_return std::nullopt;
    pickingFiles = true;
    auto picker = deps.picker;
    std::exception_ptr failure;
    std::optional<std::vector<fs::path>> picked;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        bool busy = false;
        try
        {
            co_await async::nextFrame();
            picked = co_await picker->pickProjectBundle();
        }
        catch (const FilePickerAlreadyOpen&)
        {
            busy = true;
        }
        catch (...)
        {
            if (alive.isCancelled())
                throw;
            failure = std::current_exception();
        }
        if (! busy)
            break;
    }
    pickingFiles = false;
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return picked;
}

async::Task<> ProjectsScreenState::importFromPicker()
{
    return importPicked(life.token());
}

async::Task<> ProjectsScreenState::importPicked(Alive alive)
{
    auto picking = pickFiles(alive);
    const auto picked = co_await picking;
    if (picked.has_value() && ! picked->empty())
        importBundle(picked->front(), alive);
}

async::Task<std::optional<CloudProjectLocation>> ProjectsScreenState::chooseCreationLocation()
{
    return async::Task<std::optional<CloudProjectLocation>>::completed(CloudProjectLocation {});
}

std::vector<CloudProjectLocation> ProjectsScreenState::availableCloudDestinations() const
{
    return { CloudProjectLocation {} };
}

bool ProjectsScreenState::canCreateInLocation(const std::string& locationId) const
{
    const auto available = availableCloudDestinations();
    return std::any_of(available.begin(), available.end(), [&](const CloudProjectLocation& l) { return l.id == locationId; });
}

bool ProjectsScreenState::isIncomingAudioFile(const fs::path& path)
{
    const auto extension = extensionOf(path.filename().string());
    return std::find(incomingAudioExtensions.begin(), incomingAudioExtensions.end(), extension) != incomingAudioExtensions.end();
}

std::string ProjectsScreenState::safeIncomingAudioFileName(const std::string& fileName)
{
    const auto extension = extensionOf(fileName);
    const auto stem = trimmed(std::string_view(fileName).substr(0, fileName.size() - extension.size()));
    std::string safe;
    bool inRun = false;
    for (const char c : stem)
    {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_'
                             || c == ' ' || c == '-';
        if (allowed)
            safe.push_back(c);
        else if (! inRun)
            safe.push_back('_');
        inRun = ! allowed;
    }
    return (safe.empty() ? std::string("recording") : safe) + extension;
}

async::Task<> ProjectsScreenState::importProjectFromIncomingFile(fs::path file)
{
    if (life.isCancelled())
        return async::Task<>::completed();
    if (isIncomingAudioFile(file))
        return importAudioFileAsNewProject(std::move(file));
    return importProjectFromFile(std::move(file));
}

async::Task<> ProjectsScreenState::importProjectFromFile(fs::path bundle)
{
    return importBundle(std::move(bundle), life.token());
}

async::Task<> ProjectsScreenState::importBundledDemoAndOpen(BundledDemoProjectAsset demo)
{
    return importDemo(std::move(demo), life.token());
}

async::Task<> ProjectsScreenState::importAudioFileAsNewProject(fs::path file)
{
    return importAudio(std::move(file), life.token());
}

std::string ProjectsScreenState::translated(std::string_view text) const
{
    return deps.translate(text);
}

async::Task<bool> ProjectsScreenState::untilEditorClosed(Session session, Alive alive)
{
    co_await deps.shownEditor->untilClosed(alive);
    co_return sameSession(session);
}

async::Task<std::optional<AudioEditorExitAction>> ProjectsScreenState::pushEditorRoute(ProjectEditorHandOff handOff)
{
    return deps.shownEditor->record(deps.pushEditor(std::move(handOff)));
}

async::Task<> ProjectsScreenState::openImportedProject(fs::path folder, Session session, Alive alive)
{
    // A file that arrives while an editor is open is imported at once and
    // opened when that editor has closed.
    if (editorShown() && ! co_await untilEditorClosed(session, alive))
        co_return;
    ProjectEditorHandOff handOff { std::move(folder), false, std::nullopt, deps.auth };
    co_await pushEditorRoute(std::move(handOff));
}

// Every import: the loading dialog (closed only by this flow), the project
// made, then opened and the list refreshed, all bound to the session it began
// in; a failure closes the dialog and says so.
async::Task<> ProjectsScreenState::runImport(std::string loadingMessage, std::function<async::Task<fs::path>()> makeProject,
                                             Alive alive)
{
    const auto session = currentSession();
    LoadingDialogGuard dialog(showLoading(loadingMessage));
    std::exception_ptr failure;
    try
    {
        co_await async::delay(importDialogSettle);
        if (! sameSession(session))
            co_return;
        auto making = makeProject();
        const auto folder = co_await making;
        if (! sameSession(session))
            co_return;
        dialog.close();
        co_await openImportedProject(folder, session, alive);
        if (sameSession(session))
            co_await refresh();
    }
    catch (...)
    {
        if (alive.isCancelled())
            throw;
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        dialog.close();
        log("Import failed: " + async::describeError(failure));
        if (sameSession(session))
            snack(translated("Import failed") + ": " + translated(importFailureReason(failure)), widgets::AppPopupTone::error);
    }
}

async::Task<> ProjectsScreenState::importBundle(fs::path bundle, Alive alive)
{
    if (! isProjectBundlePath(bundle.string()))
    {
        snack("Please select a .tramelo project file", widgets::AppPopupTone::warning);
        co_return;
    }
    const auto location = co_await chooseCreationLocation();
    if (! location.has_value())
        co_return;
    BundleImportOptions options;
    options.cloudWorkspaceId = location->id;
    options.cloudOrganizationId = location->organizationId;
    std::function<async::Task<fs::path>()> make = [bundle, options] {
        return readingSourceBundle(bundle, ProjectBundleImport::importTrameloBundle(ImportAudioStrategy::convertFlacToWav48k, bundle, options));
    };
    auto importing = runImport("Importing…", std::move(make), alive);
    co_await importing;
}

async::Task<> ProjectsScreenState::importDemo(BundledDemoProjectAsset demo, Alive alive)
{
    std::function<async::Task<fs::path>()> make = [path = demo.assetPath] {
        return readingSourceBundle(BundledDemoProjects::assetRoot() / path, BundledDemoProjects::importBundledDemoProjectAsset(path));
    };
    auto importing = runImport("Importing…", std::move(make), alive);
    co_await importing;
}

async::Task<fs::path> ProjectsScreenState::createProjectFromAudio(fs::path file, CloudProjectLocation location)
{
    const auto fileName = file.filename().string();
    auto name = trimmed(std::string_view(fileName).substr(0, fileName.size() - extensionOf(fileName).size()));
    if (name.empty())
        name = "Imported Recording";
    const auto folder = co_await ProjectManager::createNewProjectDir(name, location.organizationId, location.id);

    const auto audioName = safeIncomingAudioFileName(fileName);
    const auto target = ProjectManager::audioDir(folder) / audioName;
    auto copy = [source = file, target] {
        fs::create_directories(target.parent_path());
        copyRegularFileAtomically(source, target);
        return true;
    };
    co_await async::runOnWorker("incoming audio copy", std::move(copy));

    auto document = co_await ProjectManager::readProjectJson(folder);
    // Version 6 reads gains on the current scale: the new document's master,
    // written at the old scale's unity, is brought over with it, or the
    // recording would open 30 dB down.
    if (auto master = document.find("master"); master != document.end() && master->is_object())
        (*master)["gain"] = normalizeLoadedGainUi(numberField(*master, "gain"), integerField(document, "version").value_or(1));
    document["version"] = 6;
    document["rows"] = audioProjectRows();
    Json tracks = Json::array();
    tracks.push_back(audioProjectClip(audioName));
    document["tracks"] = std::move(tracks);
    co_await ProjectManager::writeProjectJson(folder, std::move(document));
    co_return folder;
}

async::Task<> ProjectsScreenState::importAudio(fs::path file, Alive alive)
{
    // Only a regular file is taken: a FIFO or device named like audio would
    // block the copy or fill the disk.
    const auto source = file;
    auto check = [source] { return isRegularFile(source); };
    if (! co_await async::runOnWorker("incoming audio check", std::move(check)))
    {
        snack("File is unavailable.", widgets::AppPopupTone::error);
        co_return;
    }
    const auto location = co_await chooseCreationLocation();
    if (! location.has_value())
        co_return;
    std::function<async::Task<fs::path>()> make = [this, file, where = *location] { return createProjectFromAudio(file, where); };
    auto importing = runImport("Importing recording…", std::move(make), alive);
    co_await importing;
}

} // namespace tramelo
