/*
 * Checks where the program's private folders are placed, that they are owner-only, and what
 * happens when something else is in their place. The fixture points the cache and runtime
 * variables into a scratch folder, and the tests then change the environment, the password
 * database lookup or the folders before asking for a path. The last test also watches the parent
 * folder while a folder is made, because the final mode alone cannot show that it was private from
 * the start.
 */
#include "app/core/private_folder.h"

#include "app/core/preferences_store.h"
#include "app/core/private_work_folder.h"
#include "app/core/security/sensitive_storage.h"

#include "tests/app/core/scoped_environment.h"
#include "tests/support/attribute_change_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

// Uses lstat, so a link reports its own mode and not its target's. The mask 07777 keeps the
// setuid, setgid and sticky bits, so a stray one fails the comparison with 0700. A path that is
// missing gives 0.
mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

class PrivateFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time apart; the removal clears
        // what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("tramelo_private_folder_test_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        environment.set("XDG_CACHE_HOME", (root / "cache").string());
        // "run" is named but not made. A test that wants the runtime folder itself must create it
        // first, or the cache folder is given instead.
        environment.set("XDG_RUNTIME_DIR", (root / "run").string());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    testing::ScopedEnvironment environment;
};

TEST_F(PrivateFolderTest, FoldersAreMadePrivateAndWorkFoldersAreUnique)
{
    fs::create_directories(root / "cache" / "tramelo");
    // The folder exists with mode 0777 beforehand, so the call has to narrow it and not merely
    // accept it.
    fs::permissions(root / "cache" / "tramelo", fs::perms::all); // left world-writable by someone

    const auto cache = private_folder::cacheFolder();
    EXPECT_EQ(cache, root / "cache" / "tramelo");
    EXPECT_EQ(modeOf(cache), 0700u);

    fs::create_directories(root / "run");
    const auto runtime = private_folder::runtimeFolder();
    EXPECT_EQ(runtime, root / "run" / "tramelo");
    EXPECT_EQ(modeOf(runtime), 0700u);

    const auto first = private_folder::createUniqueFolder(cache, "job_");
    const auto second = private_folder::createUniqueFolder(cache, "job_");
    EXPECT_NE(first, second);
    EXPECT_EQ(first.parent_path(), cache);
    EXPECT_TRUE(first.filename().string().starts_with("job_"));
    EXPECT_EQ(modeOf(first), 0700u);
}

// A runtime folder the session did not make is not made in its place.
TEST_F(PrivateFolderTest, WithoutAnAbsoluteRuntimeFolderTheCacheServes)
{
    std::ofstream(root / "a-file").put('x');
    // The values are empty, relative, absolute but missing, and absolute but a regular file. Unset
    // cannot be written as a string here, so it follows after the loop.
    for (const auto& runtime : { std::string(), std::string("relative/run"), (root / "gone" / "run").string(),
                                 (root / "a-file").string() })
    {
        SCOPED_TRACE(runtime);
        environment.set("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(private_folder::runtimeFolder(), root / "cache" / "tramelo");
    }
    EXPECT_FALSE(fs::exists(root / "gone"));
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    EXPECT_EQ(private_folder::runtimeFolder(), root / "cache" / "tramelo");
}

// The cache sits under the home; with no home known it fails rather than
// fall back to a shared folder another user may have made first.
TEST_F(PrivateFolderTest, WithoutAnXdgCacheTheHomeServesElseTheFolderFails)
{
    // The replaced lookup outlives the test body, so it is put back by a destructor, which also
    // runs when the test ends early. An empty function restores the real lookup.
    struct Restore
    {
        ~Restore() { private_folder::replacePasswordDatabaseHomeForTesting({}); }
    } restore;
    environment.set("XDG_CACHE_HOME", std::nullopt);
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    // With no recorded home, the paths checked next can come from HOME alone.
    private_folder::replacePasswordDatabaseHomeForTesting([] { return std::optional<fs::path>(); });

    environment.set("HOME", (root / "home").string());
    EXPECT_EQ(private_folder::cacheLocation(), root / "home" / ".cache" / "tramelo");
    EXPECT_EQ(private_folder::cacheFolder(), root / "home" / ".cache" / "tramelo");

    private_folder::replacePasswordDatabaseHomeForTesting([this] { return std::optional<fs::path>(root / "recorded"); });
    environment.set("HOME", std::nullopt);
    EXPECT_EQ(private_folder::cacheLocation(), root / "recorded" / ".cache" / "tramelo");

    private_folder::replacePasswordDatabaseHomeForTesting([] { return std::optional<fs::path>(); });
    for (const auto& home : { std::optional<std::string>(), std::optional<std::string>("") })
    {
        environment.set("HOME", home);
        EXPECT_THROW(private_folder::cacheLocation(), private_folder::FolderCreationError);
        EXPECT_THROW(private_folder::cacheFolder(), private_folder::FolderCreationError);
        // The runtime folder falls back to the cache, so it fails in the same way when the cache
        // has no home.
        EXPECT_THROW(private_folder::runtimeFolder(), private_folder::FolderCreationError);
    }
}

TEST_F(PrivateFolderTest, ALinkOrAFileInThePlaceIsRefused)
{
    fs::create_directories(root / "elsewhere");
    // The mode is 0700 plus 0040, that is 0740. It differs from 0700 on purpose: a mode change
    // that followed the link would show in the check below.
    fs::permissions(root / "elsewhere", fs::perms::owner_all | fs::perms::group_read);
    fs::create_directories(root / "cache");
    fs::create_directory_symlink(root / "elsewhere", root / "cache" / "tramelo");
    EXPECT_THROW(private_folder::cacheFolder(), fs::filesystem_error);
    EXPECT_EQ(modeOf(root / "elsewhere"), 0740u); // the link's target is left as it was
    // Removes the link itself, not the folder it points to, and frees the name for the regular
    // file.
    fs::remove(root / "cache" / "tramelo");

    { std::ofstream(root / "cache" / "tramelo") << "x"; }
    EXPECT_THROW(private_folder::cacheFolder(), fs::filesystem_error);
}

// A run folder the user saved into is theirs: the sweep of ended works'
// folders passes over it, however old, and still takes one that was not kept.
TEST_F(PrivateFolderTest, AKeptWorkFolderOutlivesTheSweepOfEndedOnes)
{
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // Makes a work folder, ends its owner and returns the path. The two runs differ in keep()
    // alone, sharing prefix and age, so the sweep can tell them apart by nothing else.
    const auto endedRun = [&](bool kept) {
        auto folder = PrivateWorkFolder::create(root, PrivateWorkFolder::exportRunPrefix);
        const auto path = folder->path();
        std::ofstream(path / "Mix.wav") << "the user's mix";
        if (kept)
            folder->keep();
        folder.reset();
        // Must come last, since creating the file in the folder renews its time. It also needs the
        // folder to outlive its owner object, as setting the time of a missing path throws.
        fs::last_write_time(path, longAgo);
        return path;
    };
    const auto kept = endedRun(true);
    const auto left = endedRun(false);
    PrivateWorkFolder::removeAbandoned(root);
    EXPECT_TRUE(fs::exists(kept / "Mix.wav"));
    EXPECT_FALSE(fs::exists(left));
}


// Folders that hold what others must not read are owner-only from the moment
// they exist: one made with the default mode and narrowed afterwards could be
// opened and listed by another user in between. A umask that takes the owner's
// own bits still leaves them owner-only and usable.
TEST_F(PrivateFolderTest, PrivateFoldersAreMadeOwnerOnlyNotNarrowedAfterwards)
{
    // Each case names the parent to watch, the folder expected to appear in it, and the call that
    // makes it.
    const struct
    {
        const char* name;
        fs::path parent;
        const char* folder;
        std::function<void()> make;
    } cases[] = {
        { "the cache folder", root / "cache", "tramelo", [] { private_folder::cacheFolder(); } },
        { "the runtime folder", root / "run", "tramelo", [] { private_folder::runtimeFolder(); } },
        { "the preferences folder", root / "config", "tramelo",
          [this] { PreferencesStore::open(root / "config" / "tramelo" / "preferences.json").setString("k", "v"); } },
        { "the secure values' folder", root / "config" / "tramelo", "secure",
          [this] { makeFileKeyValueBackend(root / "config" / "tramelo" / "secure" / "values.json")->write("k", "secret"); } },
    };
    // Under 022 a folder asked for with 0700 gets 0700 at once. Under 0277 it gets 0700 & ~0277 =
    // 0500, without the owner's write bit, so a later mode change is needed to make it usable.
    for (const mode_t mask : { mode_t(022), mode_t(0277) })
        for (const auto& privateFolder : cases)
        {
            SCOPED_TRACE(std::string(privateFolder.name) + (mask == 022 ? ", the common umask" : ", a umask taking the owner's bits"));
            fs::remove_all(privateFolder.parent / privateFolder.folder);
            {
                // The parents are made before the case's own umask applies; under 0277 they would
                // lack the owner's write bit, and nothing could be created in them.
                const testing::CommonUmask commonUmask;
                fs::create_directories(privateFolder.parent);
            }
            const testing::CommonUmask umask(mask);
            // The watch needs an existing parent and must start before the folder is made, or the
            // creation would go unseen.
            testing::AttributeChangeWatch watch(privateFolder.parent);
            ASSERT_TRUE(watch.isWatching());
            privateFolder.make();
            const auto seen = watch.drain();
            EXPECT_TRUE(seen.created.contains(privateFolder.folder));
            // Checked for 022 alone: there a mode change would mean that the folder was first made
            // wider, while under 0277 one is expected.
            if (mask == 022)
                EXPECT_FALSE(seen.changed.contains(privateFolder.folder));
            EXPECT_EQ(modeOf(privateFolder.parent / privateFolder.folder), 0700u);
        }
}
} // namespace
} // namespace tramelo
