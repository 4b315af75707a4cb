/*
 * Tests when a project on the device counts as unsynced, how its size is measured, and when its
 * folder may be removed, first through the helper functions and then through the storage screen.
 * The projects are real folders whose recorded fingerprints agree with stubbed library services,
 * so a test starts from a synced project and then disturbs what it is about. Fixture fields steer
 * the stubs, fileSystem.before injects disk failures, and a fake cloud supplies the listing that a
 * removal must be confirmed against. The service stubs sit in shared state, so SetUp saves what
 * was there and TearDown puts it back.
 */
#include "app/helpers/project_library/device_storage.h"

#include "app/core/atomic_file.h"
#include "app/helpers/cloud/cloud_error.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/screens/device_storage/project_storage_screen.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "embedding/async/completer.h"
#include "tests/app/helpers/project_library/fake_cloud_project_service.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/helpers/sign_in/fake_auth_service.h"
#include "tests/app/widgets/golden_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <utility>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

class DeviceStorageTest : public ProjectLibraryTest
{
protected:
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        // The copy is taken before the stubs go in, because current() hands out shared state that
        // later tests would otherwise inherit.
        savedServices = ProjectLibraryServices::current();
        auto& services = ProjectLibraryServices::current();
        // Both stubs read the fixture's members at call time, so a test changes their answer by
        // assigning currentAssets or indexMatches. They hold this and must not outlive the
        // fixture, hence the restore in TearDown.
        services.cloudProjectAssetsFingerprint = [this](const fs::path&) { return currentAssets; };
        services.assetIndexMatchesBaseline = [this](const fs::path&, const std::string&) { return indexMatches; };
        // The account is set twice: in the fake auth service given to the code under test, and in
        // the base fixture. A test that switches users has to change both.
        auth.user = "u1";
        signIn("u1");
    }

    void TearDown() override
    {
        // Cleared first, so that a failure injected by the test cannot hit file work done during
        // the rest of the teardown.
        fileSystem.before = nullptr;
        ProjectLibraryServices::current() = savedServices;
        ProjectLibraryTest::TearDown();
    }

    // A project whose cloud copy is complete, unless changed afterwards.
    ProjectMeta syncedProject(const std::string& name, const std::function<void(Json&)>& change = {}, const std::string& owner = "u1")
    {
        // The published name equals the name and "assets-1" equals the default of currentAssets,
        // so nothing differs from the cloud copy yet.
        Json document { { "name", name }, { "projectId", "p-" + name }, { "libraryAccountId", owner }, { "cloudProjectId", "c-" + name },
                        { "cloudPublishedName", name }, { "cloudPublishedAssetsFingerprint", "assets-1" }, { "tempoBpm", 120 } };
        // The fingerprint is taken before change runs. An edit made by change, such as tempoBpm
        // from 120 to 90, therefore leaves the stored value stale, just as an edit after a cloud
        // save does.
        document["cloudChangeFingerprint"] = ProjectLibraryServices::current().cloudChangeFingerprint(document);
        if (change)
            change(document);
        // The folder takes its name from the argument, even when change gives the document another
        // name.
        const auto folder = makeProject(ProjectManager::ownedProjectsDirectory(owner) / name, document);
        writeText(folder / "audio" / "a.wav", std::string(1000, 'x'));
        // Built from the file as it was written, so the entry also carries what change did.
        return ProjectManager::projectMetaFromDocument(folder, readJson(folder / "project.json"));
    }

    static CloudProjectItem activeItem(const std::string& name)
    {
        // The id follows the "c-" + name pattern of syncedProject, which is how a listing entry
        // finds its project.
        return { "c-" + name, "u1", "", "active", true };
    }

    // Turns the outcome into text, so that one comparison covers both a refusal and its exact
    // message. "removed" stands for success.
    std::string refusal(const async::Task<>& removal)
    {
        try
        {
            awaitTask(removal);
        }
        catch (const std::exception& error)
        {
            return error.what();
        }
        return "removed";
    }

    ProjectLibraryServices savedServices;
    // Matches the fingerprint syncedProject records. Another value means the audio changed after
    // it was published.
    std::optional<std::string> currentAssets { "assets-1" };
    bool indexMatches = true;
    FakeAuthService auth;
};

TEST_F(DeviceStorageTest, WhatCountsAsUnsyncedOnTheDevice)
{
    // The two flags choose how the audio is judged. Without a published fingerprint, a project
    // still passes when contents are verified and verified assets are not required, but it counts
    // as unsynced when they are required or when only the index is compared.
    struct Case
    {
        const char* label;
        std::function<void(Json&)> change;
        bool requireVerifiedAssets;
        bool verifyAssetContents;
        bool expected;
    };
    // Both helpers return a change for syncedProject. They keep the key as a bare pointer, which
    // works because the table passes string literals.
    const auto erase = [](const char* key) { return [key](Json& document) { document.erase(key); }; };
    const auto set = [](const char* key, Json value) { return [key, value](Json& document) { document[key] = value; }; };
    const std::vector<Case> cases = {
        { "synced", {}, true, true, false },
        { "synced, index compared", {}, true, false, false },
        { "never saved to the cloud", erase("cloudProjectId"), false, true, true },
        { "renamed after the last cloud save", set("name", "Renamed"), false, true, true },
        { "edited after the last cloud save", set("tempoBpm", 90), false, true, true },
        { "another account's project", set("libraryAccountId", "u2"), false, true, true },
        { "no published assets, verified ones required", erase("cloudPublishedAssetsFingerprint"), true, true, true },
        { "no published assets, contents verified", erase("cloudPublishedAssetsFingerprint"), false, true, false },
        { "no published assets, index compared", erase("cloudPublishedAssetsFingerprint"), false, false, true },
    };
    for (const auto& c : cases)
    {
        const auto entry = syncedProject("Song", c.change);
        EXPECT_EQ(awaitTask(hasUnsyncedDeviceChanges(entry, "u1", c.requireVerifiedAssets, c.verifyAssetContents)), c.expected) << c.label;
        // Each row reuses the name "Song", so the folder goes before the next row builds its own.
        fs::remove_all(entry.directory);
    }

    // From here on the document stays synced and the cause lies outside it: the audio, the index,
    // a running save or the folder's place.
    const auto entry = syncedProject("Song");
    currentAssets = "assets-2";
    EXPECT_TRUE(awaitTask(hasUnsyncedDeviceChanges(entry, "u1"))) << "audio changed since it was published";
    // Put back before the next check, so that each expectation has a single cause.
    currentAssets = "assets-1";
    indexMatches = false;
    EXPECT_TRUE(awaitTask(hasUnsyncedDeviceChanges(entry, "u1", false, false))) << "asset index differs";
    indexMatches = true;
    // The mark is keyed by the cloud id and kept by ProjectManager, not by the fixture, so it has
    // to be ended again below.
    ProjectManager::beginCloudProjectSync("c-Song");
    EXPECT_TRUE(deviceProjectSyncInFlight(entry));
    EXPECT_TRUE(awaitTask(hasUnsyncedDeviceChanges(entry, "u1"))) << "cloud save running";
    ProjectManager::endCloudProjectSync("c-Song");
    auto shared = entry;
    // Only the path in the copied entry changes and nothing is written there. Lying below the
    // shared cache root is enough to make the same metadata count as unsynced.
    shared.directory = SharedCloudCachePaths::accountRoot(ProjectManager::rootDir(), "u1") / "Song";
    EXPECT_TRUE(awaitTask(hasUnsyncedDeviceChanges(shared, "u1"))) << "shared copy without an access record";
}

TEST_F(DeviceStorageTest, SizeCountsFilesBelowTheFolderAndNothingWhenItCannotBeRead)
{
    const auto folder = home / "P";
    writeText(folder / "a", std::string(10, 'a'));
    writeText(folder / "sub" / "b", std::string(5, 'b'));
    // The hidden history folders take space like any other.
    writeText(folder / ".tramelo_versions" / "v1" / "c", std::string(3, 'c'));
    writeText(folder / ".tramelo_undo" / "history.json", std::string(2, 'd'));
    writeText(home / "outside", std::string(1000, 'c'));
    fs::create_symlink(home / "outside", folder / "link");
    // This link points at the parent of the measured folder. Following it would count the outside
    // file and lead back into the folder itself.
    fs::create_directory_symlink(home, folder / "folder-link");
    // 10 + 5 + 3 + 2 bytes. The 1000 bytes behind the links do not count, nor do the links
    // themselves.
    EXPECT_EQ(awaitTask(projectStorageSize(folder)), 20u);
    // An unreadable size is nullopt and not 0, so a caller can tell it from an empty folder.
    EXPECT_EQ(awaitTask(projectStorageSize(home / "missing")), std::nullopt);
    fileSystem.before = [](const std::string& operation, const fs::path& path) {
        if (operation == "listRecursive")
            throw FileSystemError("Could not list", path, EACCES);
    };
    EXPECT_EQ(awaitTask(projectStorageSize(folder)), std::nullopt);
    EXPECT_EQ(ProjectStorageScreenState::sizeText(0), "0.0 MB");
    // 1572864 / (1024 * 1024) = 1.5, so a megabyte here is 1048576 bytes.
    EXPECT_EQ(ProjectStorageScreenState::sizeText(1572864), "1.5 MB");
}

TEST_F(DeviceStorageTest, EveryRefusalLeavesTheFolder)
{
    struct Case
    {
        const char* label;
        std::function<void(Json&)> change;
        // Runs after the fake has received its one matching item, so a row may edit items[0]. Rows
        // that set duringListing act while the removal is waiting for the cloud, after its first
        // look at the project.
        std::function<void(FakeCloudProjectService&)> cloud;
        std::string error;
    };
    // Shared by every row in which the listing answers but does not vouch for this project,
    // whatever the reason.
    const std::string unconfirmed = "Could not confirm the cloud copy. Your project is kept.";
    const std::vector<Case> cases = {
        { "not in the cloud listing", {}, [](FakeCloudProjectService& cloud) { cloud.items.clear(); }, unconfirmed },
        { "cloud copy not active", {}, [](FakeCloudProjectService& cloud) { cloud.items[0].status = "deleted"; }, unconfirmed },
        { "cloud copy not a bundle", {}, [](FakeCloudProjectService& cloud) { cloud.items[0].isBundleStorage = false; }, unconfirmed },
        { "cloud copy of another owner", {}, [](FakeCloudProjectService& cloud) { cloud.items[0].ownerUserId = "u2"; }, unconfirmed },
        { "group member", [](Json& document) { document["cloudGroupId"] = "g-1"; }, {}, unconfirmed },
        { "renamed since its cloud save", [](Json& document) { document["name"] = "Renamed"; }, {},
          "Sync this project before removing it from this device." },
        { "cloud save started meanwhile", {},
          [](FakeCloudProjectService& cloud) { cloud.duringListing = [] { ProjectManager::beginCloudProjectSync("c-Song"); }; },
          "Sync this project before removing it from this device." },
        { "signed out meanwhile", {}, [this](FakeCloudProjectService& cloud) { cloud.duringListing = [this] { auth.signOut(); }; },
          "Cloud opening was cancelled. Please try again." },
        { "cloud unavailable", {}, [](FakeCloudProjectService& cloud) { cloud.failListing = true; }, "The cloud is unavailable." },
    };
    for (const auto& c : cases)
    {
        // One row signs out during the listing, so the account is set anew for each.
        auth.user = "u1";
        const auto entry = syncedProject("Song", c.change);
        FakeCloudProjectService cloud;
        cloud.items = { activeItem("Song") };
        if (c.cloud)
            c.cloud(cloud);
        EXPECT_EQ(refusal(removeProjectFromDevice(auth, entry, cloud)), c.error) << c.label;
        EXPECT_TRUE(fs::exists(entry.directory / "project.json")) << c.label;
        // One row starts a cloud save that nothing else ends. Left running, it would make the
        // following rows refuse for the wrong reason.
        ProjectManager::endCloudProjectSync("c-Song");
        fs::remove_all(entry.directory);
    }

    // Links inside the folder go with it; what they point at outside stays.
    const auto entry = syncedProject("Song");
    writeText(home / "elsewhere" / "take.wav", "kept");
    fs::create_symlink(home / "elsewhere" / "take.wav", entry.directory / "audio" / "linked.wav");
    fs::create_directory_symlink(home / "elsewhere", entry.directory / "linked-folder");
    FakeCloudProjectService cloud;
    // The match is the second item, so the id decides and not the position. Its owner is someone
    // else, which the table above refuses for an item with an empty third field, but "w-1" makes
    // it acceptable.
    cloud.items = { { "c-other", "u1", "", "active", true }, { "c-Song", "someone", "w-1", "active", true } };
    const auto revision = ProjectManager::projectLibraryRevision();
    EXPECT_EQ(refusal(removeProjectFromDevice(auth, entry, cloud)), "removed") << "a workspace's copy confirms it";
    EXPECT_FALSE(fs::exists(entry.directory));
    EXPECT_GT(ProjectManager::projectLibraryRevision(), revision);
    EXPECT_EQ(readText(home / "elsewhere" / "take.wav"), "kept");
}

// An editor left in the background may still be writing its edits into the
// folder: the removal waits for that save and judges what it wrote.
TEST_F(DeviceStorageTest, RemovalWaitsForTheFoldersBackgroundSave)
{
    const auto entry = syncedProject("Song");
    async::Completer<> saveEnds;
    // The lambda is a temporary that is called at once, so the coroutine gets its values as
    // parameters, which live in its own frame. Captures would be gone by the time it resumes.
    auto save = [](async::Task<> ends, fs::path document) -> async::Task<> {
        co_await ends;
        auto edited = readJson(document);
        edited["tempoBpm"] = 90;
        writeText(document, edited.dump());
    }(saveEnds.task(), entry.directory / "project.json");
    // Registered under the folder's path, which is how the removal can find a save it did not
    // start.
    ProjectFileOperations::retainBackgroundSave(entry.directory, save);
    FakeCloudProjectService cloud;
    cloud.items = { activeItem("Song") };

    auto removal = removeProjectFromDevice(auth, entry, cloud);
    // Everything that can run has run by now, so a removal that is still open is waiting for the
    // save and is not merely slow.
    ASSERT_TRUE(settle());
    EXPECT_FALSE(removal.isDone());
    EXPECT_TRUE(fs::exists(entry.directory / "project.json"));

    // The save now writes tempoBpm 90 over 120. The stored fingerprint no longer fits, so the
    // removal must read the document after the wait, not trust the entry it was given.
    saveEnds.complete();
    EXPECT_EQ(refusal(removal), "Sync this project before removing it from this device.");
    EXPECT_TRUE(fs::exists(entry.directory / "project.json"));
}

// A second running copy of the application shares no section with this one:
// a save it makes while the removal judges the folder must stop the removal.
TEST_F(DeviceStorageTest, ASaveByAnotherRunningCopyDuringTheCheckKeepsTheFolder)
{
    const auto entry = syncedProject("Song");
    auto edited = readJson(entry.directory / "project.json");
    edited["tempoBpm"] = 90;
    const auto document = entry.directory / "project.json";
    // Replaces the fixture's stub to place the write in the middle of the check. It still returns
    // the matching fingerprint, so the audio passes and the refusal has to come from noticing the
    // changed document.
    ProjectLibraryServices::current().cloudProjectAssetsFingerprint = [this, document, edited](const fs::path&) {
        // Hashing the audio takes a while; the other copy saves meanwhile.
        writeFileAtomically(document, edited.dump());
        return currentAssets;
    };
    FakeCloudProjectService cloud;
    cloud.items = { activeItem("Song") };

    EXPECT_EQ(refusal(removeProjectFromDevice(auth, entry, cloud)), "Sync this project before removing it from this device.");
    ASSERT_TRUE(fs::exists(document));
    // The other copy's edit must survive as well, not just some project.json.
    EXPECT_EQ(readJson(document)["tempoBpm"], 90);
}

// A removal the disk stops half way must not leave a listed project whose
// audio is gone while the screen says its files are kept: the folder leaves
// the library whole, or stays whole.
TEST_F(DeviceStorageTest, ARemovalThatFailsLeavesTheProjectWholeOrGoneNeverHalf)
{
    // Each case brings a hook that makes a file operation fail, and says whether the caller must
    // hear of it and whether the project stays.
    for (const auto& c : folderRemovalFailures())
    {
        SCOPED_TRACE(c.what);
        const auto entry = syncedProject("Song");
        FakeCloudProjectService cloud;
        cloud.items = { activeItem("Song") };
        // Installed only after the project is built, so the failure strikes the removal and not
        // the setup.
        fileSystem.before = c.failure;
        const auto outcome = refusal(removeProjectFromDevice(auth, entry, cloud));
        fileSystem.before = nullptr;
        // Only whether a failure is reported is compared. The text is printed to help when the two
        // disagree.
        EXPECT_EQ(outcome != "removed", c.failureReported) << outcome;
        // Both files are held to the same flag, so a folder that lost one of them but kept the
        // other fails either way.
        EXPECT_EQ(fs::exists(entry.directory / "project.json"), c.projectStays);
        EXPECT_EQ(fs::exists(entry.directory / "audio" / "a.wav"), c.projectStays) << "the audio goes only with the project";
        fs::remove_all(entry.directory);
    }
}

// Adds what the screen needs from its surroundings. Dialogs are answered from fields and recorded
// instead of shown, so the tests run without anyone to click.
class ProjectStorageScreenTest : public DeviceStorageTest
{
protected:
    ProjectStorageScreenState::Dependencies dependencies()
    {
        ProjectStorageScreenState::Dependencies result;
        result.authService = &auth;
        // Runs whenever a client is asked for and reads the fields then, so a test can change the
        // cloud between two removals on the same screen.
        result.makeCloudClient = [this] {
            auto client = std::make_unique<FakeCloudProjectService>();
            client->items = cloudItems;
            // The client gets a copy of the completer, yet completing cloudGate in the test
            // releases the client too.
            client->gate = cloudGate;
            client->failListing = cloudFails;
            return client;
        };
        result.confirm = [this](const ConfirmDialogRequest& request) {
            asked.push_back(request);
            // The answer is ready at once, so a removal goes straight on from the question.
            return async::Task<bool>::completed(confirmAnswer);
        };
        result.showWarning = [this](const std::string& message) { warnings.push_back(message); };
        return result;
    }

    bool loaded(ProjectStorageScreenState& state)
    {
        return runUntil([&state] { return state.status() == ProjectStorageScreenState::LoadStatus::loaded; });
    }

    // The rows as "name" or "name removable", in listing order.
    std::vector<std::string> names(const ProjectStorageScreenState& state)
    {
        std::vector<std::string> result;
        for (const auto& row : state.rows())
            result.push_back(row.project.name + (row.removable ? " removable" : ""));
        return result;
    }

    // Taken from ProjectManager itself, so the tests need not repeat its sorting rule.
    std::vector<std::string> listingOrder()
    {
        std::vector<std::string> result;
        for (const auto& project : awaitTask(ProjectManager::listProjects()))
            result.push_back(project.name);
        return result;
    }

    static std::size_t indexOf(const ProjectStorageScreenState& state, const std::string& name)
    {
        for (std::size_t i = 0; i < state.rows().size(); ++i)
            if (state.rows()[i].project.name == name)
                return i;
        // ADD_FAILURE marks the test as failed but does not leave it, so the function still has to
        // return an index.
        ADD_FAILURE() << name << " is not listed";
        return 0;
    }

    std::vector<CloudProjectItem> cloudItems;
    // Empty lets a listing answer at once. A completer holds it until the test completes it.
    std::optional<async::Completer<>> cloudGate;
    bool cloudFails = false;
    bool confirmAnswer = true;
    std::vector<ConfirmDialogRequest> asked;
    std::vector<std::string> warnings;
};

TEST_F(ProjectStorageScreenTest, EachMissingServiceIsAnErrorNamingIt)
{
    using Dependencies = ProjectStorageScreenState::Dependencies;
    const std::pair<const char*, std::function<void(Dependencies&)>> missing[] = {
        { "authService", [](Dependencies& d) { d.authService = nullptr; } },
        { "makeCloudClient", [](Dependencies& d) { d.makeCloudClient = nullptr; } },
        { "confirm", [](Dependencies& d) { d.confirm = nullptr; } },
        { "showWarning", [](Dependencies& d) { d.showWarning = nullptr; } },
    };
    for (const auto& [name, remove] : missing)
    {
        // A full set for each round, so that exactly one service is missing and the message can
        // name only that one.
        auto given = dependencies();
        remove(given);
        try
        {
            ProjectStorageScreenState state(std::move(given));
            ADD_FAILURE() << "made without " << name;
        }
        catch (const std::invalid_argument& error)
        {
            EXPECT_EQ(error.what(), "The storage screen needs " + std::string(name) + ".");
        }
    }
}

TEST_F(ProjectStorageScreenTest, ListsSizesAndOffersRemovalOnlyForSyncedProjects)
{
    syncedProject("Kept");
    syncedProject("Local", [](Json& document) { document.erase("cloudProjectId"); });
    // The document's name now differs from the published name "Renamed", so the row reads "New
    // Name" and needs a sync.
    syncedProject("Renamed", [](Json& document) { document["name"] = "New Name"; });
    const auto unreadable = syncedProject("Unreadable");
    fileSystem.before = [unreadable](const std::string& operation, const fs::path& path) {
        // Comparing the path limits the failure to one project. The others are still measured.
        if (operation == "listRecursive" && path == unreadable.directory)
            throw FileSystemError("Could not list", path, EACCES);
    };

    ProjectStorageScreen screen(dependencies(), [] {});
    screen.setSize(800, 600);
    ASSERT_TRUE(loaded(screen.getState()));
    const auto& state = screen.getState();
    std::vector<std::string> listed;
    for (const auto& row : state.rows())
        listed.push_back(row.project.name);
    EXPECT_EQ(listed, listingOrder());
    auto sorted = names(state);
    std::sort(sorted.begin(), sorted.end());
    // "Unreadable" stays removable: failing to measure a folder says nothing about whether it is
    // synced.
    EXPECT_EQ(sorted, (std::vector<std::string> { "Kept removable", "Local", "New Name", "Unreadable removable" }));
    ASSERT_EQ(screen.getCards().size(), 4u);

    const auto& kept = *screen.getCards()[indexOf(state, "Kept")];
    // A little over 1000 bytes is about 0.001 MB and rounds to "0.0 MB", the same text as an
    // unknown size. The row's byte count below tells the two apart.
    EXPECT_EQ(kept.getSizeText(), "0.0 MB");
    EXPECT_GT(state.rows()[indexOf(state, "Kept")].size, 1000u);
    EXPECT_NE(kept.getRemoveButton(), nullptr);
    EXPECT_EQ(state.rows()[indexOf(state, "Unreadable")].size, 0u);
    EXPECT_EQ(screen.getCards()[indexOf(state, "Unreadable")]->getSizeText(), "0.0 MB");
    for (const auto* name : { "Local", "New Name" })
    {
        const auto& card = *screen.getCards()[indexOf(state, name)];
        EXPECT_EQ(card.getRemoveButton(), nullptr) << name;
        EXPECT_EQ(card.getNote(), "Sync before removing from this device.") << name;
    }
}

TEST_F(ProjectStorageScreenTest, RemovalDisablesEveryButtonUntilItEndsThenReloads)
{
    syncedProject("A");
    const auto b = syncedProject("B");
    cloudItems = { activeItem("A"), activeItem("B") };
    // Holds the removal in its cloud listing, so that the state in between can be looked at.
    cloudGate = async::Completer<>();

    ProjectStorageScreen screen(dependencies(), [] {});
    screen.setSize(800, 600);
    ASSERT_TRUE(loaded(screen.getState()));
    screen.getCards()[indexOf(screen.getState(), "B")]->getRemoveButton()->triggerPress();
    ASSERT_TRUE(runUntil([&screen] { return screen.getState().isRemoving(); }));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].message, "Local files and history for “B” will be removed. The cloud copy stays in your library. Download it again to open it.");
    for (const auto& card : screen.getCards())
        EXPECT_FALSE(card->getRemoveButton()->isActive());
    screen.getState().remove(0); // ignored while the first runs
    cloudGate->complete();
    // Waits for both the end of the removal and the reload behind it, since the row count drops
    // from 2 to 1 only when the list is read again.
    ASSERT_TRUE(runUntil([&screen] { return ! screen.getState().isRemoving() && screen.getState().rows().size() == 1; }));
    EXPECT_FALSE(fs::exists(b.directory));
    // Still one question, so the second remove() was dropped before it reached the dialog.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(screen.getCards()[0]->getRemoveButton()->isActive());
    EXPECT_TRUE(warnings.empty());
}

TEST_F(ProjectStorageScreenTest, RefusalsWarnAndKeepTheFolder)
{
    const auto a = syncedProject("A");
    ProjectStorageScreenState state(dependencies());
    // Without a screen around it, the state is started by the test.
    state.start();
    ASSERT_TRUE(loaded(state));

    confirmAnswer = false;
    awaitTask(state.remove(0));
    EXPECT_TRUE(warnings.empty()) << "cancelled";
    confirmAnswer = true;
    // cloudItems is empty, so the listing succeeds but does not contain the project.
    awaitTask(state.remove(0));
    cloudFails = true;
    awaitTask(state.remove(0));
    // Two warnings for three attempts, as the cancelled one stays silent. The failed listing shows
    // a general message, not the cloud's own "The cloud is unavailable."
    EXPECT_EQ(warnings, (std::vector<std::string> { "Could not confirm the cloud copy. Your project is kept.",
                                                    "Could not remove this project. Its files are kept." }));
    EXPECT_TRUE(fs::exists(a.directory / "project.json"));
    EXPECT_FALSE(state.isRemoving());
}

// The screen with a removable and a not yet synced project, in each
// language, on the shell's dark backdrop; tests/golden/storage/. Regenerate
// after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ProjectStorageScreenTest.Looks*'
TEST_F(ProjectStorageScreenTest, LooksLikeItsGoldenAndSpeaksEveryLanguage)
{
    // The goldens contain text, so the typefaces have to be in place before anything is painted.
    ui::TypefaceSetup::install();
    // The later opening time puts "Morning Session" ahead of "Sketch", which is why remove(0)
    // below reaches it.
    const auto opened = [](std::int64_t at) { return [at](Json& document) { document["lastOpenedAt"] = at; }; };
    const auto synced = syncedProject("Morning Session", opened(2));
    // With the 1000 bytes of a.wav and the small document this still rounds to 1.5 MB, so the
    // picture shows a size other than zero.
    writeText(synced.directory / "audio" / "take.wav", std::string(1572864, 'x'));
    syncedProject("Sketch", [&opened](Json& document) {
        opened(1)(document);
        document.erase("cloudProjectId");
    });
    cloudItems = { activeItem("Morning Session") };

    struct Case
    {
        const char* language;
        const char* title;
        const char* refusal;
    };
    const Case cases[] = {
        { "en", "Remove from Device", "Could not confirm the cloud copy. Your project is kept." },
        { "ko", "기기에서 제거", "클라우드 사본을 확인할 수 없습니다. 프로젝트는 그대로 유지됩니다." },
        { "ja", "デバイスから削除", "クラウドのコピーを確認できませんでした。プロジェクトは保持されています。" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        auto given = dependencies();
        // The language is given to this one screen, so each round can use its own.
        given.l10n.scopeLocale = Locale { c.language, {} };
        ProjectStorageScreen screen(std::move(given), [] {});
        screen.setSize(720, 420);
        ASSERT_TRUE(loaded(screen.getState()));
        juce::Image image(juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
        {
            // The block ends the Graphics object before the image is compared.
            juce::Graphics g(image);
            g.fillAll(juce::Colour(0xFF15161A));
            screen.paintEntireComponent(g, false);
        }
        const auto problem = compareWithGolden(image, juce::String("storage/storage_screen_") + c.language);
        EXPECT_TRUE(problem.isEmpty()) << problem;

        asked.clear();
        warnings.clear();
        confirmAnswer = true;
        // An empty listing makes the removal refuse, which yields the translated warning and keeps
        // the project for the next language.
        cloudItems.clear();
        awaitTask(screen.getState().remove(0));
        cloudItems = { activeItem("Morning Session") };
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, c.title);
        EXPECT_NE(asked[0].message.find("Morning Session"), std::string::npos) << asked[0].message;
        EXPECT_EQ(warnings, std::vector<std::string> { c.refusal });
        EXPECT_TRUE(fs::exists(synced.directory / "project.json"));
    }
}

TEST_F(ProjectStorageScreenTest, AListingThatFailsOffersRetryAndAnEmptyOneSaysSo)
{
    const auto root = ProjectManager::rootDir();
    fileSystem.before = [root](const std::string& operation, const fs::path& path) {
        // Only the plain listing of the root fails. That stops the whole list, unlike a failed
        // "listRecursive", which costs one project its size.
        if (operation == "list" && path == root)
            throw FileSystemError("Could not list", path, EACCES);
    };
    ProjectStorageScreen screen(dependencies(), [] {});
    screen.setSize(800, 600);
    ASSERT_TRUE(runUntil([&screen] { return screen.getState().status() == ProjectStorageScreenState::LoadStatus::failed; }));
    ASSERT_NE(screen.getRetryButton(), nullptr);
    EXPECT_FALSE(screen.isShowingProgress());
    EXPECT_TRUE(screen.getCards().empty());

    // The fault has to be gone before the press, or the retry would fail as well.
    fileSystem.before = nullptr;
    screen.getRetryButton()->triggerPress();
    ASSERT_TRUE(loaded(screen.getState()));
    EXPECT_EQ(screen.getRetryButton(), nullptr);
    EXPECT_EQ(screen.getMessage(), "No projects on this device.");

    syncedProject("Song");
    screen.getState().reload();
    // Checked without running any events: reload() must show progress before it returns.
    EXPECT_TRUE(screen.isShowingProgress());
    ASSERT_TRUE(loaded(screen.getState()));
    EXPECT_EQ(screen.getCards().size(), 1u);
    EXPECT_TRUE(screen.getMessage().isEmpty());
}

TEST_F(ProjectStorageScreenTest, SigningInAsAnotherUserReloadsTheList)
{
    syncedProject("Mine");
    syncedProject("Theirs", {}, "u2");
    ProjectStorageScreenState state(dependencies());
    state.start();
    ASSERT_TRUE(loaded(state));
    EXPECT_EQ(names(state), (std::vector<std::string> { "Mine removable" }));

    // The fixture's account changes first, because signInAs() sets off the reload and the new
    // user's library should be in place by then.
    signIn("u2");
    auth.signInAs("u2");
    // The state takes over the new user at once, while the rows arrive only after the wait below.
    EXPECT_EQ(state.loadedUserId(), "u2");
    ASSERT_TRUE(loaded(state));
    EXPECT_EQ(names(state), (std::vector<std::string> { "Theirs removable" }));
}

} // namespace
} // namespace tramelo::testing
