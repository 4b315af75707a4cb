/*
 * Drives a JSON settings store through real files in a temporary folder and compares what is on
 * disk as well as what the store answers. Most tests follow one path: open a store, change a
 * value, then open a second store on the same file to prove that the change reached the disk.
 * Others put damaged, unreadable or odd content in place first and check what opening and writing
 * make of it. Two tests swap the process's current FileSystem for a local object, and they must
 * put the default back before that object goes out of scope.
 */
#include "app/core/file_system.h"
#include "embedding/file_system_error.h"
#include "app/core/json_text.h"
#include "app/core/preferences_store.h"

#include "tests/app/json_mutations.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/waiting_fifo_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
// Gives each test its own temporary folder. The "store" folder inside it is not made here: tests
// that write the file themselves create it first, while the others leave that to the store's first
// write.
class PreferencesStoreTest : public ::testing::Test
{
protected:
    static std::string read(const std::filesystem::path& file)
    {
        // A file that is missing or cannot be opened also reads as an empty string, so a
        // comparison with "" does not prove that the file exists.
        std::ifstream stream(file);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    // Must stay declared before folder, whose initializer uses it; members are initialized in
    // declaration order.
    testing::TemporaryFolder temporary;
    const std::filesystem::path folder = temporary / "store";
};

TEST_F(PreferencesStoreTest, StartsEmptyAndPersistsStringsAtomicallyInAPrivateFile)
{
    // Neither "store" nor "store/tramelo" exists yet, so opening has to cope with a missing file
    // and the first write has to make both levels.
    const auto file = folder / "tramelo" / "preferences.json";
    auto store = PreferencesStore::open(file);
    EXPECT_EQ(store.getString("language_code"), std::nullopt);

    // The key is written twice with another key in between. The second write replaces the value
    // where it stands, which is why language_code still comes first in the text expected below.
    store.setString("language_code", "ko");
    store.setString("tramelo.editor.zoom.v1", "2");
    store.setString("language_code", "ja");

    const auto reopened = PreferencesStore::open(file);
    EXPECT_EQ(reopened.getString("language_code"), "ja");
    EXPECT_EQ(read(file), "{\n  \"language_code\": \"ja\",\n  \"tramelo.editor.zoom.v1\": \"2\"\n}\n");

    // The mask 0777 leaves the permission bits alone and drops the file type, which st_mode also
    // carries.
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // No temporary siblings are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST_F(PreferencesStoreTest, KeepsValuesOfOtherTypesItDoesNotRead)
{
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";
    // The one-line input comes back indented after the write, because the whole document is
    // written again. Number and list must survive that, although nothing here reads them as
    // strings.
    std::ofstream(file) << R"({"volume": 0.5, "flags": [1, 2], "name": "x"})";

    auto store = PreferencesStore::open(file);
    EXPECT_EQ(store.getString("volume"), std::nullopt);
    store.setString("name", "y");
    EXPECT_EQ(read(file), "{\n  \"volume\": 0.5,\n  \"flags\": [\n    1,\n    2\n  ],\n  \"name\": \"y\"\n}\n");
}

TEST_F(PreferencesStoreTest, ADamagedFileIsKeptBesideAndLaterChangesAreStored)
{
    // A damaged file must not refuse every later setting for good; the user
    // keeps it, under its own name beside the new one.
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";
    // The brackets are balanced, so this is well-formed JSON that goes wrong by its depth alone:
    // ten lists beyond the limit, plus the object around them.
    const std::string tooDeep = "{\"a\":" + std::string(maxJsonNestingDepth + 10, '[') + std::string(maxJsonNestingDepth + 10, ']') + "}";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "truncated", "{\"language_code\": \"ko\", \"tr" },
        { "not JSON", "language_code=ko\n" },
        { "a list", "[1, 2]" },
        { "a string", "\"ko\"" },
        { "nested too deep", tooDeep },
    };
    for (const auto& damaged : cases)
    {
        SCOPED_TRACE(damaged.name);
        // Each case starts from an empty folder; a file set aside by the case before would
        // otherwise be counted below.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(file, std::ios::binary) << damaged.text;

        auto store = PreferencesStore::open(file);
        EXPECT_TRUE(store.keys().empty());
        EXPECT_EQ(read(file), damaged.text); // opening changes nothing on disk
        store.remove("language_code");
        EXPECT_EQ(read(file), damaged.text); // nor does removing a key it never held

        // The first change moves the damaged file aside. The second finds a sound file and must
        // move nothing, hence the single file expected beside the new one.
        store.setString("language_code", "ja");
        store.setBool("tramelo.project_version_history.enabled.v1", true);
        const auto reopened = PreferencesStore::open(file);
        EXPECT_EQ(reopened.getString("language_code"), "ja");
        EXPECT_EQ(reopened.getBool("tramelo.project_version_history.enabled.v1"), true);

        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path() != file)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        // The ending after the prefix is left unchecked; the test relies on the prefix and on the
        // untouched content.
        EXPECT_TRUE(aside[0].filename().string().starts_with("preferences.json.damaged-")) << aside[0];
        EXPECT_EQ(read(aside[0]), damaged.text);
    }
}

TEST_F(PreferencesStoreTest, AFileThatCannotBeReadIsRefusedAndLeftInPlace)
{
    // Nothing says such a file is damaged: it may read again later, so it is
    // neither set aside nor replaced.
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";

    // Throwing from the override gives the same failure whichever user runs the test, whereas
    // permission bits would not stop root.
    struct RefusingFileSystem : FileSystem
    {
        std::string readFile(const std::filesystem::path& path) override
        {
            throw FileSystemError("Could not read the file", path, EACCES);
        }
    } refusing;
    const struct
    {
        const char* name;
        // Null stands for the default file system, so the folder case meets a real read failure
        // and the other a simulated one.
        FileSystem* fileSystem;
        bool folderInPlace;
    } cases[] = {
        { "a folder where the file should be", nullptr, true },
        { "unreadable", &refusing, false },
    };
    for (const auto& unreadable : cases)
    {
        SCOPED_TRACE(unreadable.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // The file does not exist yet, so this store holds no values. Its later setString can fail
        // on the bad file only because a change reads the file again before writing.
        auto store = PreferencesStore::open(file); // opened before the file went bad
        if (unreadable.folderInPlace)
            std::filesystem::create_directories(file / "inner");
        else
            std::ofstream(file) << R"({"language_code": "ko"})";

        FileSystem::setCurrent(unreadable.fileSystem);
        EXPECT_THROW(PreferencesStore::open(file), std::runtime_error);
        EXPECT_THROW(store.setString("language_code", "ja"), std::runtime_error);
        // Back to the default before the checks, and before refusing is destroyed at the end of
        // the test.
        FileSystem::setCurrent(nullptr);
        // The refused change must not linger in memory either.
        EXPECT_EQ(store.getString("language_code"), std::nullopt);

        // The iterator does not descend, so "inner" is not counted: one entry means that no
        // set-aside copy and no temporary file appeared.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
        if (unreadable.folderInPlace)
            EXPECT_TRUE(std::filesystem::is_directory(file / "inner"));
        else
            EXPECT_EQ(read(file), R"({"language_code": "ko"})");
    }
}

// A FIFO in the file's place is no file to read: the store refuses it at
// once rather than wait for a writer, and leaves it in place.
TEST_F(PreferencesStoreTest, AFifoInThePlaceOfTheFileIsRefusedWithoutWaitingForAWriter)
{
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";
    {
        const testing::WaitingFifoWriter fifo(file, R"({"language_code": "ko"})");
        ASSERT_TRUE(fifo.isMade());
        EXPECT_THROW(PreferencesStore::open(file), std::runtime_error);
    }
    // lstat reports on the entry itself, so this shows that the FIFO was not replaced by a regular
    // file.
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(PreferencesStoreTest, EveryDamagedFileOpensAndAnswersTypedReads)
{
    // Seeded damage: every damaged file opens, answers every typed read of
    // every key with a value or none, and stays as it was.
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";
    const std::string seed = R"({"language_code":"ko","reduce_motion":true,"recent":["a","b"],"volume":0.5})";
    // The fixed seed gives the same random sequence on every run, and the checks print the damaged
    // text that failed.
    std::mt19937 random(58);
    for (int iteration = 0; iteration < 800; ++iteration)
    {
        const auto damaged = test_fixtures::mutateJson(seed, random);
        std::ofstream(file, std::ios::trunc | std::ios::binary) << damaged;
        const auto store = PreferencesStore::open(file);
        // Damage that leaves no readable object yields no keys. The loop is then skipped and the
        // comparison of the file is what remains of the check.
        for (const auto& key : store.keys())
        {
            EXPECT_NO_THROW((void) store.getString(key)) << damaged;
            EXPECT_NO_THROW((void) store.getBool(key)) << damaged;
            EXPECT_NO_THROW((void) store.getStringList(key)) << damaged;
        }
        ASSERT_EQ(read(file), damaged);
    }
}

TEST_F(PreferencesStoreTest, TwoStoresOnOneFileKeepEachOthersValues)
{
    // The locale provider and the version-history switch each hold a store on
    // the same file; a write through one must not drop what the other wrote.
    const auto file = folder / "preferences.json";
    // Both stores open while the file is missing, so locale never saw the flag that versions
    // writes. It survives only if setString merges its value into what is on disk at that moment.
    auto locale = PreferencesStore::open(file);
    auto versions = PreferencesStore::open(file);

    versions.setBool("tramelo.project_version_history.enabled.v1", true);
    locale.setString("language_code", "ko");

    const auto reopened = PreferencesStore::open(file);
    EXPECT_EQ(reopened.getBool("tramelo.project_version_history.enabled.v1"), true);
    EXPECT_EQ(reopened.getString("language_code"), "ko");
}

TEST_F(PreferencesStoreTest, StringListsKeysInFileOrderAndRemoval)
{
    const auto file = folder / "preferences.json";
    auto store = PreferencesStore::open(file);
    store.setStringList("roots", { "/a", "/b c" });
    store.setString("name", "x");
    store.setStringList("empty", {});
    store.setStringList("roots", { "/z" }); // replaced in place

    const auto reopened = PreferencesStore::open(file);
    EXPECT_EQ(reopened.getStringList("roots"), std::vector<std::string> { "/z" });
    // A stored empty list comes back as an empty list, distinct from the nullopt given for a value
    // of another type.
    EXPECT_EQ(reopened.getStringList("empty"), std::vector<std::string> {});
    EXPECT_EQ(reopened.getStringList("name"), std::nullopt); // a string is not a list
    EXPECT_EQ(reopened.getString("roots"), std::nullopt);
    EXPECT_EQ(reopened.keys(), (std::vector<std::string> { "roots", "name", "empty" }));

    std::ofstream(file, std::ios::trunc) << R"({"mixed": ["a", 1], "b": true})";
    auto mixed = PreferencesStore::open(file);
    // One element that is not a string makes the whole list unreadable; the answer is not
    // shortened to "a". The key can still be removed.
    EXPECT_EQ(mixed.getStringList("mixed"), std::nullopt);
    mixed.remove("mixed");
    EXPECT_EQ(PreferencesStore::open(file).keys(), std::vector<std::string> { "b" });
}

TEST_F(PreferencesStoreTest, FailedWriteKeepsTheOldValue)
{
    std::filesystem::create_directories(folder);
    // A regular file in the parent's place makes creating the folder fail for every user, root
    // included.
    std::ofstream(folder / "blocked") << "a file where the folder should be";
    // Opening does not throw here, since there is no file to read; the failure comes with the
    // first write.
    auto store = PreferencesStore::open(folder / "blocked" / "preferences.json");

    EXPECT_THROW(store.setString("language_code", "ko"), std::runtime_error);
    EXPECT_EQ(store.getString("language_code"), std::nullopt);
}

TEST_F(PreferencesStoreTest, ReadsTooDeepNestingAsNoValuesAndGoesThroughTheCurrentFileSystem)
{
    std::filesystem::create_directories(folder);
    const auto file = folder / "preferences.json";
    const std::string deep = "{\"a\":" + std::string(maxJsonNestingDepth + 10, '[') + std::string(maxJsonNestingDepth + 10, ']') + "}";
    std::ofstream(file) << deep;
    EXPECT_TRUE(PreferencesStore::open(file).keys().empty());
    EXPECT_EQ(read(file), deep);

    // Both overrides count and then call the base class, so the real file is still read and
    // written.
    struct CountingFileSystem : FileSystem
    {
        std::string readFile(const std::filesystem::path& path) override
        {
            ++reads;
            return FileSystem::readFile(path);
        }
        void writeFile(const std::filesystem::path& path, const std::string& bytes, bool flush, std::optional<unsigned> mode) override
        {
            ++writes;
            FileSystem::writeFile(path, bytes, flush, mode);
        }
        int reads = 0;
        int writes = 0;
    } counting;
    // Valid JSON, so the write below is an ordinary one with nothing to set aside.
    std::ofstream(file, std::ios::trunc) << "{}";
    FileSystem::setCurrent(&counting);
    auto store = PreferencesStore::open(file);
    store.setBool("flag", true);
    FileSystem::setCurrent(nullptr);
    EXPECT_EQ(counting.reads, 2); // the open and the re-read before writing
    EXPECT_EQ(counting.writes, 1);
}

TEST_F(PreferencesStoreTest, DefaultFileFollowsXdgConfigHome)
{
    // The text is copied because setenv may invalidate the pointer from getenv. The pointer is
    // used later just to tell unset from empty.
    const auto* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = savedXdg != nullptr ? savedXdg : "";

    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(PreferencesStore::defaultFile(), "/x/config/tramelo/preferences.json");
    ::setenv("XDG_CONFIG_HOME", "relative", 1); // not absolute: ignored
    // The expected path is built from HOME, so the test needs it set to an absolute path.
    EXPECT_EQ(PreferencesStore::defaultFile(), std::filesystem::path(std::getenv("HOME")) / ".config/tramelo/preferences.json");

    // A variable that was unset is unset again rather than left empty. The checks above use
    // EXPECT, so a failed one still reaches this restore.
    if (savedXdg != nullptr)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace tramelo
