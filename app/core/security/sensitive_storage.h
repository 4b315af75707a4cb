#pragma once

// The application's secure key-value store. Values live in the Secret Service
// (libsecret) when one answers, else in a 0600 JSON file in a private 0700
// folder of the user's configuration. Earlier versions kept some values in the
// plain preferences; reads move such values into secure storage and remove the
// plain copy. Every operation runs its storage work on a worker thread (the
// Secret Service and the disk may block) and never fails: a storage failure
// reads as no value, and a value that could not be written securely is stored
// nowhere else. A value whose secure delete failed reads as none, also in later
// runs, until the delete is made or the key written anew. Values are never logged.

#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// One kind of key-value storage. Calls may block and may throw; a read of a
// missing key gives none.
class KeyValueBackend
{
public:
    virtual ~KeyValueBackend() = default;

    virtual std::optional<std::string> read(const std::string& key) = 0;
    virtual void write(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
};

// Values in a JSON file written atomically with mode 0600, in a folder made 0700.
std::unique_ptr<KeyValueBackend> makeFileKeyValueBackend(std::filesystem::path file);

// The Secret Service through libsecret, or none when no Secret Service answers.
// Blocks while probing: call off the message thread.
std::unique_ptr<KeyValueBackend> probeSecretServiceBackend();

// The platform's secure storage: the Secret Service when the probe (made on
// first use) finds one, else the file "secure/values.json" in the
// application's configuration folder.
std::unique_ptr<KeyValueBackend> makePlatformSecureBackend();

// As makePlatformSecureBackend, with the probe and the file (both asked on
// first use) given. With a Secret Service found, values that a run without it
// left in the file are moved over on read and removed on write and delete.
std::unique_ptr<KeyValueBackend> makeProbedSecureBackend(std::function<std::unique_ptr<KeyValueBackend>()> probe,
                                                         std::function<std::filesystem::path()> file);

class SensitiveStorage
{
public:
    SensitiveStorage(std::shared_ptr<KeyValueBackend> secure, std::shared_ptr<KeyValueBackend> plainPreferences);

    // The application's one store: the platform's secure storage and the plain preferences file.
    static SensitiveStorage& instance();

    // The secure value; else a non-empty plain value, moved into secure storage
    // (the plain copy is removed only when that worked).
    async::Task<std::optional<std::string>> read(std::string key);
    // As read, but a non-empty secure value also removes a stale plain copy,
    // and an empty plain value reads as none.
    async::Task<std::optional<std::string>> readWithMigration(std::string key);
    // The plain copy is removed whether the secure write worked or not.
    async::Task<> write(std::string key, std::string value);
    // Removes the key from both. When the secure delete fails, a plain mark
    // (no value) keeps the key reading as none and has every read retry it.
    async::Task<> remove(std::string key);

private:
    struct Backends;
    std::shared_ptr<Backends> backends;
};

} // namespace tramelo
