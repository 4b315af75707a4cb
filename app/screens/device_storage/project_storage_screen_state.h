#pragma once

#include "app/helpers/project_library/device_storage.h"
#include "app/helpers/project_name_confirmation.h"
#include "app/l10n/l10n_context.h"
#include "app/ui/change_notifier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo
{

class AuthService;

// One project on this device: its listing entry, whether its folder may be
// removed, and the bytes it takes.
struct ProjectStorageRow
{
    ProjectMeta project;
    bool removable = false;
    std::uint64_t size = 0;
};

// The device storage screen without its view: the list of the signed-in
// account's projects with their sizes, and removal of a project's local folder
// once its cloud copy is complete. Message thread.
class ProjectStorageScreenState : public ui::ChangeNotifier
{
public:
    // Every service is required: the constructor throws std::invalid_argument
    // naming the first one missing.
    struct Dependencies
    {
        AuthService* authService = nullptr; // must outlive the state
        std::function<std::unique_ptr<CloudProjectService>()> makeCloudClient;
        ConfirmDialogPresenter confirm;
        // Shows a warning notice; the message is already in the user's language.
        std::function<void(const std::string& message)> showWarning;
        L10nContext l10n;
    };

    enum class LoadStatus
    {
        loading,
        failed,
        loaded
    };

    explicit ProjectStorageScreenState(Dependencies dependencies);
    ~ProjectStorageScreenState();
    ProjectStorageScreenState(const ProjectStorageScreenState&) = delete;
    ProjectStorageScreenState& operator=(const ProjectStorageScreenState&) = delete;

    // Records the signed-in user, loads the list and follows account switches.
    void start();
    void reload();
    // Asks, then removes the row's folder; ignored while a removal runs.
    async::Task<> remove(std::size_t rowIndex);

    LoadStatus status() const noexcept { return loadStatus; }
    const std::vector<ProjectStorageRow>& rows() const noexcept { return loadedRows; }
    bool isRemoving() const noexcept { return removing; }
    const std::string& loadedUserId() const noexcept { return userId; }

    // "12.3 MB": mebibytes with one decimal.
    static std::string sizeText(std::uint64_t bytes);

private:
    async::Task<> load(std::uint64_t generation);
    std::string signedInUserId() const;

    Dependencies services;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<ProjectStorageRow> loadedRows;
    LoadStatus loadStatus = LoadStatus::loading;
    bool removing = false;
    std::string userId;
    std::uint64_t loadGeneration = 0;
    int authListener = 0;
};

} // namespace tramelo
