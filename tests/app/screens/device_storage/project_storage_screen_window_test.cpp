/*
 * Runs the storage screen against project folders written to a temporary directory, with fakes for
 * sign-in, cloud, confirmation and warnings, and clicks it through a real window. SetUp redirects
 * the user folders and swaps entries in the shared ProjectLibraryServices; TearDown puts them
 * back. A test writes its projects first, then builds the screen with show(), waits in settled()
 * and compares three views of the result: the cards, the disk and the library's own listing.
 * Blocking-call watches cover the loading and the successful removal, to show that neither touches
 * the library folder on the message thread.
 */
#include "app/screens/device_storage/project_storage_screen.h"

#include "app/helpers/project_library_services.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/app/helpers/project_library/fake_cloud_project_service.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/peer_click.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <fstream>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

// The storage screen in a window on its own X server, clicked as a user
// clicks it, over a library on disk.
class ProjectStorageScreenWindowTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped())
            return;
        // The folders are redirected before any project path is asked for, so project() writes
        // under the temporary folder.
        environment.isolateUserFolders(folder.path().string());
        ProjectManager::resetForTesting();
        ProjectManager::setLibraryAccountResolver([] { return std::optional<std::string>("u1"); });
        // Copied before the overrides below, which write through a reference into the shared
        // instance and would otherwise outlast the test.
        savedServices = ProjectLibraryServices::current();
        auto& services = ProjectLibraryServices::current();
        // Returns the same "assets-1" that project() writes as the published fingerprint, so a
        // project's assets compare as unchanged since publishing.
        services.cloudProjectAssetsFingerprint = [](const fs::path&) { return std::optional<std::string>("assets-1"); };
        services.assetIndexMatchesBaseline = [](const fs::path&, const std::string&) { return true; };
        auth.user = "u1";
        ui::TypefaceSetup::install();
    }

    void TearDown() override
    {
        // The screen goes first: its callbacks capture this fixture and it was given a pointer to
        // auth.
        screen.reset();
        ProjectLibraryServices::current() = savedServices;
        ProjectManager::resetForTesting();
        XvfbWindowTest::TearDown();
    }

    // A project of u1's; synced to the cloud unless `local`.
    fs::path project(const std::string& name, std::int64_t openedAt, bool local)
    {
        Json document { { "name", name }, { "projectId", "p-" + name }, { "libraryAccountId", "u1" }, { "lastOpenedAt", openedAt },
                        { "cloudPublishedName", name }, { "cloudPublishedAssetsFingerprint", "assets-1" } };
        if (! local)
            document["cloudProjectId"] = "c-" + name;
        // Computed last, once cloudProjectId is settled. The right side is evaluated before the
        // key is created, so the fingerprint is taken of a document without it.
        document["cloudChangeFingerprint"] = ProjectLibraryServices::current().cloudChangeFingerprint(document);
        const auto directory = ProjectManager::ownedProjectsDirectory("u1") / name;
        fs::create_directories(directory / "audio");
        // The unnamed streams close at the end of their statements, so both files are complete on
        // disk before the path is returned.
        std::ofstream(directory / "project.json") << document.dump();
        std::ofstream(directory / "audio" / "a.wav") << std::string(4096, 'x');
        return directory;
    }

    ProjectStorageScreen& show()
    {
        ProjectStorageScreenState::Dependencies dependencies;
        dependencies.authService = &auth;
        // Takes cloudItems as they stand when a client is made, so a test can change what the
        // cloud lists while the screen is up.
        dependencies.makeCloudClient = [this] {
            auto client = std::make_unique<testing::FakeCloudProjectService>();
            client->items = cloudItems;
            return client;
        };
        // Answers yes at once and keeps the question, so a removal that stops does so for some
        // reason other than the user declining.
        dependencies.confirm = [this](const ConfirmDialogRequest& request) {
            asked.push_back(request.message);
            return async::Task<bool>::completed(true);
        };
        dependencies.showWarning = [this](const std::string& message) { warnings.push_back(message); };
        screen = std::make_unique<ProjectStorageScreen>(std::move(dependencies), [] {});
        screen->setBounds(0, 0, 720, 420);
        return *screen;
    }

    // Needs show() to have run, since it dereferences screen. Both conditions count: a loaded list
    // can still have a removal under way.
    bool settled()
    {
        return pumpUntil([this] {
            const auto& state = screen->getState();
            return state.status() == ProjectStorageScreenState::LoadStatus::loaded && ! state.isRemoving();
        });
    }

    // Asks ProjectManager rather than the screen, giving an independent check. EXPECT is used
    // because ASSERT cannot return from a function with a result.
    std::vector<std::string> listedNames()
    {
        auto listing = ProjectManager::listProjects();
        EXPECT_TRUE(pumpUntil([&listing] { return listing.isDone(); }));
        std::vector<std::string> names;
        for (const auto& entry : listing.outcome().value())
            names.push_back(entry.name);
        return names;
    }

    // The calls the watch saw that touch the program's data folder (the window
    // system's own, for cursors and settings, and the font library's rescan of
    // the data home's "fonts" are none of the screen's).
    std::vector<std::string> libraryCalls(const testing::ScopedBlockingCallWatch& watch) const
    {
        // If the library lived elsewhere this filter would match nothing and the checks for no
        // calls would pass emptily; the test asserts the location first.
        const auto library = (folder.path() / "data" / "tramelo").string();
        std::vector<std::string> calls;
        for (const auto& call : watch.calls())
            if (call.find(library) != std::string::npos)
                calls.push_back(call);
        return calls;
    }

    // Declared before environment, so it is destroyed after it.
    testing::TemporaryFolder folder;
    testing::ScopedEnvironment environment;
    ProjectLibraryServices savedServices;
    testing::FakeAuthService auth;
    std::vector<CloudProjectItem> cloudItems;
    std::vector<std::string> asked;
    std::vector<std::string> warnings;
    std::unique_ptr<ProjectStorageScreen> screen;
};

// A click on Remove from Device: refused while the cloud does not list the
// copy, then the folder goes, the card with it, and the library agrees.
TEST_F(ProjectStorageScreenWindowTest, AClickedRemovalFreesTheFolderAndTheListAndLibraryAgree)
{
    // Opened at 2 against Sketch's 1, and expected as the first card.
    const auto synced = project("Morning Session", 2, false);
    project("Sketch", 1, true);
    ASSERT_TRUE(synced.string().starts_with((folder.path() / "data" / "tramelo").string())) << "the watch looks where the library is";
    std::optional<testing::ScopedBlockingCallWatch> watch;
    watch.emplace();
    auto& shown = show();
    ASSERT_TRUE(settled());
    EXPECT_EQ(libraryCalls(*watch), std::vector<std::string> {}) << "listing and measuring on the message thread";
    watch.reset();
    ASSERT_TRUE(showWindow(shown));
    ASSERT_EQ(shown.getCards().size(), 2u);
    ASSERT_EQ(shown.getCards()[0]->getTitle(), "Morning Session");
    EXPECT_EQ(shown.getCards()[1]->getRemoveButton(), nullptr) << "never in the cloud";
    juce::int64 clock = 0;

    // cloudItems is still empty here, so the confirmed removal ends in a warning with the files
    // kept.
    ASSERT_TRUE(testing::clickThroughPeer(shown, *shown.getCards()[0]->getRemoveButton(), clock));
    ASSERT_TRUE(pumpUntil([this] { return ! warnings.empty(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(warnings, std::vector<std::string> { "Could not confirm the cloud copy. Your project is kept." });
    EXPECT_TRUE(fs::exists(synced / "audio" / "a.wav"));
    ASSERT_EQ(shown.getCards().size(), 2u);

    // The id must equal the one project() wrote: "c-" plus "Morning Session".
    cloudItems = { { "c-Morning Session", "u1", "", "active", true } };
    watch.emplace();
    ASSERT_TRUE(testing::clickThroughPeer(shown, *shown.getCards()[0]->getRemoveButton(), clock));
    // Waits for the card to go first, because settled() was already true before the click and
    // could pass before the removal starts.
    ASSERT_TRUE(pumpUntil([&shown] { return shown.getCards().size() == 1; }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(libraryCalls(*watch), std::vector<std::string> {}) << "checking and removing on the message thread";
    watch.reset();
    // One question per click, the refused one included; the single warning below is still that
    // first refusal's.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(fs::exists(synced));
    EXPECT_EQ(shown.getCards()[0]->getTitle(), "Sketch");
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_EQ(listedNames(), std::vector<std::string> { "Sketch" });
}

} // namespace
} // namespace tramelo
