#pragma once

// The projects screen's services over a fixed listing: a signed-out library
// that lists the given projects, no demos and no history, with feedback,
// picker and editor route that do nothing.

#include "app/screens/projects/projects_screen_state.h"

#include <memory>
#include <vector>

namespace tramelo::testing
{

class NoProjectFilePicker : public ProjectFilePicker
{
public:
    async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() override
    {
        return async::Task<std::optional<std::vector<std::filesystem::path>>>::completed(std::nullopt);
    }
};

// The listing is read at each listing, so it must outlive the screen; so must the editor.
inline ProjectsScreenState::Services listedLibraryServices(const std::vector<ProjectMeta>& projects, ShownProjectEditor& shownEditor)
{
    ProjectsScreenState::Services services;
    services.library.listProjects = [&projects](bool) { return async::Task<std::vector<ProjectMeta>>::completed(projects); };
    services.library.listBundledDemos = [] { return async::Task<std::vector<BundledDemoProjectAsset>>::completed({}); };
    services.library.listDismissedDemos = [] { return async::Task<std::set<std::string>>::completed({}); };
    services.library.listRecent = [](std::vector<ProjectMeta>, std::optional<std::string>) {
        return async::Task<std::vector<RecentProjectReference>>::completed({});
    };
    services.picker = std::make_shared<NoProjectFilePicker>();
    services.shownEditor = &shownEditor;
    services.showLoadingDialog = [](const std::string&) { return [] {}; };
    services.showSnackBar = [](const std::string&, widgets::AppPopupTone) {};
    services.debugLog = [](const std::string&) {};
    services.translate = [](std::string_view text) { return std::string(text); };
    services.scrollTabToTop = [](ProjectLibraryTab) {};
    services.pushEditor = [](ProjectEditorHandOff) { return async::Task<std::optional<AudioEditorExitAction>>::completed(std::nullopt); };
    return services;
}

// A listing of projects "Song {first}", "Song {first + 1}", … with ids "p0", "p1", …
inline std::vector<ProjectMeta> numberedProjects(int count, int first = 0)
{
    std::vector<ProjectMeta> projects;
    for (int i = 0; i < count; ++i)
    {
        ProjectMeta meta;
        meta.name = "Song " + std::to_string(first + i);
        meta.projectId = "p" + std::to_string(i);
        meta.directory = std::filesystem::path("/library") / meta.name;
        meta.lastOpenedAt = 1700000000000 + static_cast<std::int64_t>(i) * 1000;
        projects.push_back(std::move(meta));
    }
    return projects;
}

} // namespace tramelo::testing
