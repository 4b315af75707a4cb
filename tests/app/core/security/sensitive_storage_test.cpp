#include "app/core/security/sensitive_storage.h"

#include "tests/support/awaiting_test.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace
{
using tramelo::KeyValueBackend;
using tramelo::SensitiveStorage;

class MapBackend final : public KeyValueBackend
{
public:
    std::optional<std::string> read(const std::string& key) override
    {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void write(const std::string& key, const std::string& value) override { values[key] = value; }
    void remove(const std::string& key) override { values.erase(key); }

    std::map<std::string, std::string> values;
};

class ThrowingBackend final : public KeyValueBackend
{
public:
    std::optional<std::string> read(const std::string&) override { throw std::runtime_error("no keyring"); }
    void write(const std::string&, const std::string&) override { throw std::runtime_error("no keyring"); }
    void remove(const std::string&) override { throw std::runtime_error("no keyring"); }
};

class SensitiveStorageTest : public tramelo::testing::AwaitingTest
{
protected:
    std::shared_ptr<MapBackend> secure = std::make_shared<MapBackend>();
    std::shared_ptr<MapBackend> plain = std::make_shared<MapBackend>();
    SensitiveStorage storage { secure, plain };
};

TEST_F(SensitiveStorageTest, APlainValueIsMigratedOnceAndThenReadFromSecureStorage)
{
    plain->values["k"] = "old secret";
    EXPECT_EQ(await(storage.readWithMigration("k")), "old secret");
    EXPECT_EQ(secure->values["k"], "old secret");
    EXPECT_FALSE(plain->values.contains("k"));
    EXPECT_EQ(await(storage.readWithMigration("k")), "old secret");

    // read migrates too; an empty plain value is not migrated.
    plain->values["r"] = "v";
    EXPECT_EQ(await(storage.read("r")), "v");
    EXPECT_EQ(secure->values["r"], "v");
    plain->values["empty"] = "";
    EXPECT_EQ(await(storage.read("empty")), "");
    EXPECT_EQ(await(storage.readWithMigration("empty")), std::nullopt);
    EXPECT_FALSE(secure->values.contains("empty"));

    // A secure value wins and a stale plain copy goes.
    plain->values["k"] = "stale";
    EXPECT_EQ(await(storage.readWithMigration("k")), "old secret");
    EXPECT_FALSE(plain->values.contains("k"));
}

TEST_F(SensitiveStorageTest, WriteAndDeleteClearThePlainCopy)
{
    plain->values["k"] = "stale";
    await(storage.write("k", "new"));
    EXPECT_EQ(secure->values["k"], "new");
    EXPECT_FALSE(plain->values.contains("k"));

    plain->values["k"] = "stale";
    await(storage.remove("k"));
    EXPECT_TRUE(secure->values.empty());
    EXPECT_TRUE(plain->values.empty());
}

TEST_F(SensitiveStorageTest, AFailingSecureStoreLosesTheValueAndNeverFallsBackToPlainPreferences)
{
    SensitiveStorage failing { std::make_shared<ThrowingBackend>(), plain };
    await(failing.write("k", "secret"));
    EXPECT_EQ(await(failing.read("k")), std::nullopt);
    EXPECT_FALSE(plain->values.contains("k"));

    // A plain value still reads, and stays since it could not be moved.
    plain->values["old"] = "v";
    EXPECT_EQ(await(failing.readWithMigration("old")), "v");
    EXPECT_EQ(plain->values["old"], "v");
    await(failing.remove("old"));
    EXPECT_FALSE(plain->values.contains("old"));
    EXPECT_TRUE(asyncErrors.empty());
}

TEST_F(SensitiveStorageTest, TheFileFormIsOwnerOnlyAndSurvivesANewStore)
{
    tramelo::testing::TemporaryFolder folder;
    const auto file = folder / "config" / "secure" / "values.json";
    {
        SensitiveStorage fileStorage { tramelo::makeFileKeyValueBackend(file), plain };
        await(fileStorage.write("k", "secret"));
        await(fileStorage.write("other", "x"));
    }
    struct stat fileInfo {};
    struct stat folderInfo {};
    ASSERT_EQ(::stat(file.c_str(), &fileInfo), 0);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folderInfo), 0);
    EXPECT_EQ(fileInfo.st_mode & 0777, 0600u);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);

    std::filesystem::permissions(file.parent_path(), std::filesystem::perms::all);
    SensitiveStorage reopened { tramelo::makeFileKeyValueBackend(file), plain };
    EXPECT_EQ(await(reopened.read("k")), "secret");
    await(reopened.remove("k"));
    EXPECT_EQ(await(reopened.read("k")), std::nullopt);
    EXPECT_EQ(await(reopened.read("other")), "x");
    // A widened folder is made owner-only again by the next write.
    await(reopened.write("third", "y"));
    ASSERT_EQ(::stat(file.parent_path().c_str(), &folderInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 0777, 0700u);
}
TEST(SecretServiceProbe, WithoutASessionBusThereIsNoSecretServiceAndNothingIsLaunched)
{
    tramelo::testing::ScopedEnvironment environment;
    environment.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    EXPECT_EQ(tramelo::probeSecretServiceBackend(), nullptr);
    environment.set("DBUS_SESSION_BUS_ADDRESS", "");
    EXPECT_EQ(tramelo::probeSecretServiceBackend(), nullptr);
}
} // namespace
