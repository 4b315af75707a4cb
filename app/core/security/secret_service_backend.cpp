/*
 * Keeps key-value pairs in the Secret Service through libsecret's blocking calls. Items are found
 * by one schema and a "key" attribute, so reads, writes and removals must all use the same pair.
 * Library errors become exceptions, which the probe turns into a null backend and so into the
 * caller's file fallback.
 */
#include "app/core/security/sensitive_storage.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <stdexcept>

namespace tramelo
{
namespace
{
const SecretSchema& tramelo_secret_schema()
{
    // The null name ends the attribute list.
    static const SecretSchema schema = {
        "org.tramelo.SensitiveStorage",
        SECRET_SCHEMA_NONE,
        { { "key", SECRET_SCHEMA_ATTRIBUTE_STRING }, { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return schema;
}

// Throws with the Secret Service's message (never the value) and frees the error.
void throwIfSecretError(GError* error)
{
    if (error == nullptr)
        return;
    // Copied before the error that owns the text is freed.
    const std::string message = error->message != nullptr ? error->message : "Secret Service error";
    g_error_free(error);
    throw std::runtime_error(message);
}

class SecretServiceBackend final : public KeyValueBackend
{
public:
    std::optional<std::string> read(const std::string& key) override
    {
        GError* error = nullptr;
        // The last null ends the attribute pairs. A missing key gives null without an error, hence
        // the error check first.
        gchar* secret = secret_password_lookup_sync(&tramelo_secret_schema(), nullptr, &error, "key", key.c_str(), nullptr);
        throwIfSecretError(error);
        if (secret == nullptr)
            return std::nullopt;
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    void write(const std::string& key, const std::string& value) override
    {
        GError* error = nullptr;
        const std::string label = "Tramelo: " + key;
        // The label is for display; the attribute identifies the item, so storing a key again
        // replaces its value.
        const gboolean stored = secret_password_store_sync(&tramelo_secret_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                           value.c_str(), nullptr, &error, "key", key.c_str(), nullptr);
        throwIfSecretError(error);
        if (stored == FALSE)
            throw std::runtime_error("the Secret Service did not store the value");
    }

    void remove(const std::string& key) override
    {
        GError* error = nullptr;
        // The result is ignored: false without an error means nothing matched, so removing an
        // absent key succeeds.
        secret_password_clear_sync(&tramelo_secret_schema(), nullptr, &error, "key", key.c_str(), nullptr);
        throwIfSecretError(error);
    }
};
} // namespace

std::unique_ptr<KeyValueBackend> probeSecretServiceBackend()
{
    // Without a session bus libsecret would try to launch one.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || *bus == '\0')
        return nullptr;
    auto backend = std::make_unique<SecretServiceBackend>();
    try
    {
        // The key need not exist: none is an answer too, and only an exception counts as no
        // service.
        backend->read("tramelo.secret-service-probe");
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
    return backend;
}

} // namespace tramelo
