#include "app/core/security/sensitive_storage.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/platform_paths.h"
#include "app/core/preferences_store.h"
#include "embedding/async/run_on_worker.h"

#include <mutex>

namespace tramelo
{
namespace
{
// Values in a PreferencesStore file: the plain preferences of earlier
// versions, or the private file that stands in for a missing Secret Service.
class PreferencesFileBackend final : public KeyValueBackend
{
public:
    PreferencesFileBackend(std::filesystem::path fileToUse, bool privateFolder)
        : file(std::move(fileToUse)), makeFolderPrivate(privateFolder),
          // A damaged private file cannot be read back, only keep secrets the
          // user removed (a sign-out's session): it is replaced, never kept aside.
          damaged(privateFolder ? PreferencesStore::DamagedFile::replaced : PreferencesStore::DamagedFile::keptAside)
    {
    }

    std::optional<std::string> read(const std::string& key) override
    {
        if (! FileSystem::current().exists(file))
            return std::nullopt;
        return PreferencesStore::open(file, damaged).getString(key);
    }

    void write(const std::string& key, const std::string& value) override
    {
        if (makeFolderPrivate)
        {
            // Made owner-only on every write, also when someone widened it.
            FileSystem::current().createPrivateDirectories(file.parent_path());
        }
        PreferencesStore::open(file, damaged).setString(key, value);
        if (makeFolderPrivate)
            removeUnreadableCopies();
    }

    void remove(const std::string& key) override
    {
        if (FileSystem::current().exists(file))
            PreferencesStore::open(file, damaged).remove(key);
        if (makeFolderPrivate)
            removeUnreadableCopies();
    }

private:
    // Copies of the private file that nothing reads back but that hold what
    // it held: a temp left by a copy killed between its write and the rename
    // (a write sweeps only this version's, and a removal that changes nothing
    // in the file writes nothing) and a damaged file an earlier version set
    // aside whole. An earlier version's sign-out left them, so a write takes
    // them too. Swept under the folder's lock, like a write's temps, so a live
    // writer's temp is never taken.
    void removeUnreadableCopies() const
    {
        const auto folder = file.parent_path();
        if (! FileSystem::current().isDirectory(folder))
            return;
        removeAbandonedTemps(folder, [this](const std::filesystem::path& candidate) {
            return isAtomicWriteTemp(file, candidate) || PreferencesStore::isKeptAsideCopy(file, candidate);
        });
    }

    std::filesystem::path file;
    bool makeFolderPrivate;
    PreferencesStore::DamagedFile damaged;
};

// Probes for the Secret Service on first use, which is always on a worker.
// A start that found none (a locked keyring, no session bus) kept its values
// in the file; once the Secret Service answers they move there, and a write
// or a delete removes the file's copy too, so a sign-out leaves no session
// behind in a file nobody reads any more. A copy still in the file is
// therefore newer than the Secret Service's and wins.
class PlatformSecureBackend final : public KeyValueBackend
{
public:
    PlatformSecureBackend(std::function<std::unique_ptr<KeyValueBackend>()> probeToUse, std::function<std::filesystem::path()> fileToUse)
        : probe(std::move(probeToUse)), file(std::move(fileToUse))
    {
    }

    std::optional<std::string> read(const std::string& key) override
    {
        auto& secure = chosen();
        if (fileLeftover == nullptr)
            return secure.read(key);
        auto left = leftInFile(key);
        if (! left.has_value() || left->empty())
            return secure.read(key);
        try
        {
            secure.write(key, *left);
            fileLeftover->remove(key);
        }
        catch (...)
        {
            // Left in the file for the next read to move: nothing is lost.
        }
        return left;
    }

    void write(const std::string& key, const std::string& value) override
    {
        forgetFileCopy(key);
        chosen().write(key, value);
    }

    void remove(const std::string& key) override
    {
        forgetFileCopy(key);
        chosen().remove(key);
    }

private:
    KeyValueBackend& chosen()
    {
        std::call_once(probed, [this] {
            backend = probe();
            if (backend == nullptr)
                backend = makeFileKeyValueBackend(file());
            else
                fileLeftover = makeFileKeyValueBackend(file());
        });
        return *backend;
    }

    // A file that cannot be read never hides the Secret Service's value.
    std::optional<std::string> leftInFile(const std::string& key)
    {
        try
        {
            return fileLeftover->read(key);
        }
        catch (...)
        {
            return std::nullopt;
        }
    }

    void forgetFileCopy(const std::string& key)
    {
        if (chosen(); fileLeftover == nullptr)
            return;
        try
        {
            fileLeftover->remove(key);
        }
        catch (...)
        {
            // The next write or delete of the key tries again.
        }
    }

    std::function<std::unique_ptr<KeyValueBackend>()> probe;
    std::function<std::filesystem::path()> file;
    std::once_flag probed;
    std::unique_ptr<KeyValueBackend> backend;
    std::unique_ptr<KeyValueBackend> fileLeftover; // only beside the Secret Service
};

std::optional<std::string> sensitiveRead(KeyValueBackend& backend, const std::string& key) noexcept
{
    try
    {
        return backend.read(key);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

bool sensitiveWrite(KeyValueBackend& backend, const std::string& key, const std::string& value) noexcept
{
    try
    {
        backend.write(key, value);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool sensitiveRemove(KeyValueBackend& backend, const std::string& key) noexcept
{
    try
    {
        backend.remove(key);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Names the key of a value the secure store refused to delete (a locked
// keyring). The mark, in the plain preferences, holds no secret.
std::string deletionPendingMark(const std::string& key)
{
    return "tramelo.secure.deletePending." + key;
}
} // namespace

struct SensitiveStorage::Backends
{
    std::shared_ptr<KeyValueBackend> secure;
    std::shared_ptr<KeyValueBackend> plain;
    // One operation at a time: a read's migration must not interleave with a write.
    std::mutex mutex;

    // A value whose delete the secure store refused stays deleted: a signed-out
    // session would otherwise be restored at the next start. Until the delete
    // is made (tried again on every read) or a new value is written, the key
    // reads as none. Gives whether the key may be read.
    bool settlePendingDeletion(const std::string& key)
    {
        const auto mark = deletionPendingMark(key);
        if (! sensitiveRead(*plain, mark).has_value())
            return true;
        if (sensitiveRemove(*secure, key))
            sensitiveRemove(*plain, mark);
        return false;
    }

    void deleteSecurely(const std::string& key)
    {
        if (sensitiveRemove(*secure, key))
            sensitiveRemove(*plain, deletionPendingMark(key));
        else
            sensitiveWrite(*plain, deletionPendingMark(key), "true");
    }
};

std::unique_ptr<KeyValueBackend> makeFileKeyValueBackend(std::filesystem::path file)
{
    return std::make_unique<PreferencesFileBackend>(std::move(file), true);
}

std::unique_ptr<KeyValueBackend> makeProbedSecureBackend(std::function<std::unique_ptr<KeyValueBackend>()> probe,
                                                         std::function<std::filesystem::path()> file)
{
    return std::make_unique<PlatformSecureBackend>(std::move(probe), std::move(file));
}

std::unique_ptr<KeyValueBackend> makePlatformSecureBackend()
{
    return makeProbedSecureBackend(&probeSecretServiceBackend,
                                   [] { return platform_paths::applicationConfigDirectory() / "secure" / "values.json"; });
}

SensitiveStorage::SensitiveStorage(std::shared_ptr<KeyValueBackend> secure, std::shared_ptr<KeyValueBackend> plainPreferences)
    : backends(std::make_shared<Backends>())
{
    backends->secure = std::move(secure);
    backends->plain = std::move(plainPreferences);
}

SensitiveStorage& SensitiveStorage::instance()
{
    static SensitiveStorage shared(makePlatformSecureBackend(),
                                   std::make_shared<PreferencesFileBackend>(PreferencesStore::defaultFile(), false));
    return shared;
}

async::Task<std::optional<std::string>> SensitiveStorage::read(std::string key)
{
    auto job = [state = backends, key = std::move(key)]() -> std::optional<std::string> {
        const std::lock_guard lock(state->mutex);
        if (! state->settlePendingDeletion(key))
            return std::nullopt;
        if (auto secureValue = sensitiveRead(*state->secure, key))
            return secureValue;
        auto plainValue = sensitiveRead(*state->plain, key);
        if (plainValue.has_value() && ! plainValue->empty() && sensitiveWrite(*state->secure, key, *plainValue))
            sensitiveRemove(*state->plain, key);
        return plainValue;
    };
    return async::runOnWorker("sensitive storage read", std::move(job));
}

async::Task<std::optional<std::string>> SensitiveStorage::readWithMigration(std::string key)
{
    auto job = [state = backends, key = std::move(key)]() -> std::optional<std::string> {
        const std::lock_guard lock(state->mutex);
        if (! state->settlePendingDeletion(key))
            return std::nullopt;
        if (auto secureValue = sensitiveRead(*state->secure, key); secureValue.has_value() && ! secureValue->empty())
        {
            sensitiveRemove(*state->plain, key);
            return secureValue;
        }
        auto plainValue = sensitiveRead(*state->plain, key);
        if (! plainValue.has_value() || plainValue->empty())
            return std::nullopt;
        if (sensitiveWrite(*state->secure, key, *plainValue))
            sensitiveRemove(*state->plain, key);
        return plainValue;
    };
    return async::runOnWorker("sensitive storage read", std::move(job));
}

async::Task<> SensitiveStorage::write(std::string key, std::string value)
{
    auto job = [state = backends, key = std::move(key), value = std::move(value)] {
        const std::lock_guard lock(state->mutex);
        // A failed secure write is not retried in the clear: the value then
        // lives only in the caller's memory.
        if (sensitiveWrite(*state->secure, key, value))
            sensitiveRemove(*state->plain, deletionPendingMark(key));
        sensitiveRemove(*state->plain, key);
    };
    return async::runOnWorker("sensitive storage write", std::move(job));
}

async::Task<> SensitiveStorage::remove(std::string key)
{
    auto job = [state = backends, key = std::move(key)] {
        const std::lock_guard lock(state->mutex);
        state->deleteSecurely(key);
        sensitiveRemove(*state->plain, key);
    };
    return async::runOnWorker("sensitive storage delete", std::move(job));
}

} // namespace tramelo
