/*
 * Builds the list of projects on the device with their sizes and removes one project's local
 * folder on request. Starting records the user and listens for account switches; a reload raises a
 * generation number and runs a coroutine that publishes its rows only while that number is
 * current. Removal asks first, works through a cloud client and then reloads the list. Both
 * coroutines hold a shared flag that the destructor clears, and test it before using the object
 * again after a wait.
 */
#include "app/screens/device_storage/project_storage_screen_state.h"

#include "app/helpers/project_library_errors.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/l10n/l10n.h"
#include "embedding/common/required_services.h"

#include <cstdio>

namespace tramelo
{

namespace
{
constexpr const char* storageRemoveLabel = "Remove from Device";
constexpr const char* storageRemoveMessage
    = "Local files and history for “{name}” will be removed. The cloud copy stays in your library. Download it again to open it.";
constexpr const char* storageCancel = "Cancel";
constexpr const char* storageRemovalFailed = "Could not remove this project. Its files are kept.";

ProjectStorageScreenState::Dependencies checked(ProjectStorageScreenState::Dependencies dependencies)
{
    requireServices("The storage screen", {
        { dependencies.authService != nullptr, "authService" },
        { static_cast<bool>(dependencies.makeCloudClient), "makeCloudClient" },
        { static_cast<bool>(dependencies.confirm), "confirm" },
        { static_cast<bool>(dependencies.showWarning), "showWarning" },
    });
    return dependencies;
}
} // namespace

// The check runs while the member is being initialised, so a throw ends construction and the
// destructor, which needs authService, never runs.
ProjectStorageScreenState::ProjectStorageScreenState(Dependencies dependencies) : services(checked(std::move(dependencies)))
{
}

ProjectStorageScreenState::~ProjectStorageScreenState()
{
    *alive = false;
    // Zero means start() has not registered a listener. A registered one captures this object, so
    // it must go before the object does.
    if (authListener != 0)
        services.authService->removeListener(authListener);
}

std::string ProjectStorageScreenState::signedInUserId() const
{
    // No signed-in user reads as an empty id, so signing out also counts as a change of user.
    return services.authService->signedInUserId().value_or(std::string());
}

void ProjectStorageScreenState::start()
{
    userId = signedInUserId();
    // A repeated start() reloads but keeps the one listener.
    if (authListener == 0)
        authListener = services.authService->addListener([this] {
            const auto current = signedInUserId();
            if (current == userId)
                return;
            userId = current;
            reload();
        });
    reload();
}

void ProjectStorageScreenState::reload()
{
    loadStatus = LoadStatus::loading;
    notifyListeners();
    // If load 3 is still waiting when this starts load 4, load 3 finds a different number at its
    // end and drops its rows.
    load(++loadGeneration);
}

async::Task<> ProjectStorageScreenState::load(std::uint64_t generation)
{
    const auto stillShown = alive;
    const auto user = signedInUserId();
    std::vector<ProjectStorageRow> rows;
    try
    {
        auto listing = ProjectManager::listProjects();
        const auto projects = co_await listing;
        for (const auto& project : projects)
        {
            ProjectStorageRow row { project, false, 0 };
            try
            {
                auto checking = hasUnsyncedDeviceChanges(project, user, true, false);
                row.removable = ! co_await checking;
            }
            catch (...)
            {
                // A check that fails counts as unsynced changes: the project stays listed, but not
                // as removable.
                row.removable = false;
            }
            auto measuring = projectStorageSize(project.directory);
            // An unknown size becomes 0, while an exception here goes to the outer handler and
            // fails the whole list.
            row.size = (co_await measuring).value_or(0);
            rows.push_back(std::move(row));
        }
    }
    catch (...)
    {
        // The flag comes first, because loadGeneration may not be read once the state is
        // destroyed.
        if (*stillShown && generation == loadGeneration)
        {
            loadedRows.clear();
            loadStatus = LoadStatus::failed;
            notifyListeners();
        }
        co_return;
    }
    // A later load (an account switch, a retry) wins over this one.
    if (! *stillShown || generation != loadGeneration)
        co_return;
    loadedRows = std::move(rows);
    loadStatus = LoadStatus::loaded;
    notifyListeners();
}

async::Task<> ProjectStorageScreenState::remove(std::size_t rowIndex)
{
    if (removing || rowIndex >= loadedRows.size())
        co_return;
    const auto stillShown = alive;
    // A copy, since a reload during the dialog can replace loadedRows and leave the index pointing
    // at another project.
    const auto entry = loadedRows[rowIndex].project;
    const auto session = services.authService->sessionGeneration();
    const auto sameSession = [this, stillShown, session] { return *stillShown && services.authService->sessionGeneration() == session; };

    ConfirmDialogRequest request { L10n::translate(services.l10n, storageRemoveLabel),
                                   L10n::translateWithParams(services.l10n, storageRemoveMessage, { { "name", entry.name } }),
                                   storageRemoveLabel, storageCancel };
    auto asking = services.confirm(request);
    const bool confirmed = co_await asking;
    // The dialog is open before removing is set, so a second request may have been confirmed
    // meanwhile; this test lets only one proceed.
    if (! confirmed || ! sameSession() || removing)
        co_return;

    removing = true;
    notifyListeners();
    auto client = services.makeCloudClient();
    std::optional<std::string> warning;
    bool removed = false;
    if (client == nullptr)
    {
        warning = storageRemovalFailed;
    }
    else
    {
        try
        {
            auto removingFolder = removeProjectFromDevice(*services.authService, entry, *client);
            co_await removingFolder;
            removed = true;
        }
        catch (const ProjectStateError& error)
        {
            warning = error.what();
        }
        catch (...)
        {
            warning = storageRemovalFailed;
        }
        // Both handlers fall through to here, so the client is closed after success and failure
        // alike, even if the screen is gone.
        client->close();
    }
    if (! *stillShown)
        co_return;
    // A finished removal reloads whatever the session, but a warning is dropped once the account
    // session has changed.
    if (removed)
        reload();
    else if (warning.has_value() && sameSession())
        services.showWarning(L10n::translate(services.l10n, *warning));
    removing = false;
    notifyListeners();
}

std::string ProjectStorageScreenState::sizeText(std::uint64_t bytes)
{
    char text[32];
    // 1572864 bytes divided by 1048576 gives "1.5 MB", and 50000 bytes gives "0.0 MB". The largest
    // 64-bit size takes 19 characters, so the buffer holds it.
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
    return text;
}

} // namespace tramelo
