#include "app/core/security/sensitive_storage.h"

#include "tests/support/awaiting_test.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>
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
    void write(const std::string& key, const std::string& value) override
    {
        refuseWhenLocked();
        values[key] = value;
    }
    void remove(const std::string& key) override
    {
        refuseWhenLocked();
        values.erase(key);
    }

    std::map<std::string, std::string> values;
    // A locked keyring: what it holds still reads, but nothing changes.
    bool locked = false;

private:
    void refuseWhenLocked() const
    {
        if (locked)
            throw std::runtime_error("keyring locked");
    }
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

void expectNoFileHolds(const std::filesystem::path& folder, const std::string& secret)
{
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    {
        if (! entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
}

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

TEST_F(SensitiveStorageTest, AValueWhoseSecureDeleteFailedStaysDeletedAcrossStartsUntilWrittenAgain)
{
    await(storage.write("k", "session"));
    await(storage.write("other", "kept"));
    secure->locked = true;
    await(storage.remove("k"));
    ASSERT_EQ(secure->values["k"], "session");
    EXPECT_EQ(await(storage.read("k")), std::nullopt);

    // Later starts, the keyring still locked: the value reads as none, and a
    // new value that could not be stored does not bring the old one back.
    SensitiveStorage stillLocked { secure, plain };
    EXPECT_EQ(await(stillLocked.readWithMigration("k")), std::nullopt);
    await(stillLocked.write("k", "new session"));
    EXPECT_EQ(await(SensitiveStorage(secure, plain).read("k")), std::nullopt);
    EXPECT_EQ(secure->values["k"], "session");

    // Unlocked: the next read makes the delete, and a new value reads again.
    secure->locked = false;
    SensitiveStorage unlocked { secure, plain };
    EXPECT_EQ(await(unlocked.readWithMigration("k")), std::nullopt);
    EXPECT_FALSE(secure->values.contains("k"));
    await(unlocked.write("k", "newer session"));
    EXPECT_EQ(await(SensitiveStorage(secure, plain).readWithMigration("k")), "newer session");
    EXPECT_EQ(await(unlocked.read("other")), "kept");
    for (const auto& [key, value] : plain->values)
        EXPECT_EQ(value.find("session"), std::string::npos) << key << ": nothing of the value in the clear";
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

// The file form's damaged file can no longer be read back: once the user
// removed a secret (a sign-out), no file of the folder holds its bytes, not
// even a copy kept aside. The next change replaces the damaged file.
TEST_F(SensitiveStorageTest, ADamagedFileFormKeepsNoCopyOfASecretTheUserRemoved)
{
    const std::string secret = "refresh-token-5f3a";
    const struct
    {
        const char* name;
        std::string text;
        bool writesFirst; // another value written before the sign-out
        bool setAsideBefore = false; // an earlier version kept the damaged file beside
    } cases[] = {
        { "cut short, signed out", R"({"session": ")" + secret + R"(", "oth)", false },
        { "cut short, a write then signed out", R"({"session": ")" + secret + R"(", "oth)", true },
        { "not an object, a write then signed out", R"([")" + secret + R"("])", true },
        { "set aside by an earlier version, signed out", R"({"session": ")" + secret + R"(", "oth)", true, true },
    };
    for (const auto& damaged : cases)
    {
        SCOPED_TRACE(damaged.name);
        tramelo::testing::TemporaryFolder folder;
        const auto file = folder / "secure" / "values.json";
        std::filesystem::create_directories(file.parent_path());
        if (damaged.setAsideBefore)
        {
            std::ofstream(folder / "secure" / "values.json.damaged-0b9c41e2-8d1f-4a57-9e63-2c4f7d8a1b05", std::ios::binary)
                << damaged.text;
            std::ofstream(file, std::ios::binary) << "{}";
        }
        else
            std::ofstream(file, std::ios::binary) << damaged.text;

        SensitiveStorage fileStorage { tramelo::makeFileKeyValueBackend(file), plain };
        EXPECT_EQ(await(fileStorage.read("session")), std::nullopt);
        if (damaged.writesFirst)
            await(fileStorage.write("other", "x"));
        await(fileStorage.remove("session"));

        expectNoFileHolds(folder.path(), secret);
        EXPECT_EQ(await(fileStorage.read("other")), damaged.writesFirst ? std::optional<std::string>("x") : std::nullopt);
    }
}

// A copy killed between its temp write and the rename leaves the whole new
// file beside the old one. Once the user removed the secret (a sign-out), no
// such leftover holds it, also when the removal itself changes nothing in
// the file: the key was never written there, or the file is not there yet.
TEST_F(SensitiveStorageTest, ATempLeftByAKilledWriteKeepsNoSecretTheUserRemoved)
{
    const std::string secret = "refresh-token-8c21";
    const struct
    {
        const char* name;
        const char* tempName;
        std::optional<std::string> fileText; // none: values.json was never written
        bool writesFirst = false;
    } cases[] = {
        { "first write killed, signed out", "values.json.4242.tmp", std::nullopt },
        { "write killed, key not in the file, signed out", "values.json.4242.tmp", R"({"other": "x"})" },
        { "write killed, another write, then signed out", "values.json.4242.tmp", R"({"other": "x"})", true },
        { "killed in an earlier version, signed out", "values.json.tmp", R"({"other": "x"})" },
    };
    for (const auto& left : cases)
    {
        SCOPED_TRACE(left.name);
        tramelo::testing::TemporaryFolder folder;
        const auto file = folder / "secure" / "values.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file.parent_path() / left.tempName, std::ios::binary) << R"({"session": ")" + secret + R"("})";
        if (left.fileText)
            std::ofstream(file, std::ios::binary) << *left.fileText;

        SensitiveStorage fileStorage { tramelo::makeFileKeyValueBackend(file), plain };
        EXPECT_EQ(await(fileStorage.read("session")), std::nullopt);
        if (left.writesFirst)
            await(fileStorage.write("third", "y"));
        await(fileStorage.remove("session"));

        expectNoFileHolds(folder.path(), secret);
        EXPECT_EQ(await(fileStorage.read("other")), left.fileText ? std::optional<std::string>("x") : std::nullopt);
    }
    EXPECT_TRUE(asyncErrors.empty());
}

// Copies an earlier version left beside the private file (the plain temp of
// a killed write, a damaged file set aside whole) may hold a session whose
// sign-out never swept them; nothing reads them back, and the next write of
// the file (a sign-in) takes them too.
TEST_F(SensitiveStorageTest, AnEarlierVersionsLeftoverCopiesGoWithTheNextWrite)
{
    const std::string secret = "refresh-token-5e07";
    const char* leftovers[] = { "values.json.tmp", "values.json.damaged-0b9c41e2-8d1f-4a57-9e63-2c4f7d8a1b05" };
    for (const auto* leftover : leftovers)
    {
        SCOPED_TRACE(leftover);
        tramelo::testing::TemporaryFolder folder;
        const auto file = folder / "secure" / "values.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file.parent_path() / leftover, std::ios::binary) << R"({"session": ")" + secret + R"("})";

        SensitiveStorage fileStorage { tramelo::makeFileKeyValueBackend(file), plain };
        await(fileStorage.write("session", "signed-in-again"));

        expectNoFileHolds(folder.path(), secret);
        EXPECT_EQ(await(fileStorage.read("session")), std::optional<std::string>("signed-in-again"));
    }
    EXPECT_TRUE(asyncErrors.empty());
}

// A keyring that stays with the test after the store that probed it is gone.
class ForwardingBackend final : public KeyValueBackend
{
public:
    explicit ForwardingBackend(std::shared_ptr<MapBackend> target) : keyring(std::move(target)) {}
    std::optional<std::string> read(const std::string& key) override { return keyring->read(key); }
    void write(const std::string& key, const std::string& value) override { keyring->write(key, value); }
    void remove(const std::string& key) override { keyring->remove(key); }

private:
    std::shared_ptr<MapBackend> keyring;
};

TEST_F(SensitiveStorageTest, ValuesAStartWithoutTheSecretServiceLeftInTheFileMoveOverAndNeverStayBehind)
{
    tramelo::testing::TemporaryFolder folder;
    const auto file = folder / "config" / "secure" / "values.json";
    const auto fileBackend = tramelo::makeFileKeyValueBackend(file);
    const auto keyring = std::make_shared<MapBackend>();
    const auto startWith = [&](bool secretService) {
        return SensitiveStorage { tramelo::makeProbedSecureBackend(
                                      [secretService, keyring]() -> std::unique_ptr<KeyValueBackend> {
                                          if (! secretService)
                                              return nullptr;
                                          return std::make_unique<ForwardingBackend>(keyring);
                                      },
                                      [file] { return file; }),
                                  plain };
    };

    // The Secret Service holds an older session when a start without it (a
    // locked keyring, no session bus) keeps the values in the file.
    keyring->values["session"] = "tokens-0";
    {
        auto withoutKeyring = startWith(false);
        await(withoutKeyring.write("session", "tokens-1"));
        await(withoutKeyring.write("replaced", "old"));
        await(withoutKeyring.write("deleted", "tokens-2"));
    }
    ASSERT_EQ(fileBackend->read("session"), "tokens-1");

    // The next start finds the Secret Service: the newer session is the one
    // read, and no copy stays in the file once it is read, replaced or deleted.
    auto withKeyring = startWith(true);
    EXPECT_EQ(await(withKeyring.readWithMigration("session")), "tokens-1");
    EXPECT_EQ(keyring->values["session"], "tokens-1");
    await(withKeyring.write("replaced", "new"));
    EXPECT_EQ(await(withKeyring.read("replaced")), "new");
    await(withKeyring.remove("deleted"));
    EXPECT_EQ(await(withKeyring.read("deleted")), std::nullopt);
    for (const auto* key : { "session", "replaced", "deleted" })
        EXPECT_EQ(fileBackend->read(key), std::nullopt) << key;

    // A damaged file never hides what the Secret Service holds.
    std::ofstream(file) << "[not an object";
    EXPECT_EQ(await(withKeyring.read("session")), "tokens-1");
    EXPECT_TRUE(asyncErrors.empty());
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
