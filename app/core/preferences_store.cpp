#include "app/core/preferences_store.h"

#include "app/core/atomic_file.h"
#include "app/core/platform_paths.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tramelo
{
namespace
{
std::mutex& fileLock()
{
    static std::mutex lock;
    return lock;
}

nlohmann::ordered_json readValues(const std::filesystem::path& file)
{
    std::error_code error;
    if (! std::filesystem::exists(file, error))
    {
        if (error)
            throw std::runtime_error("cannot reach " + file.string() + ": " + error.message());
        return nlohmann::ordered_json::object();
    }

    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    if (! stream.is_open() || ! (text << stream.rdbuf()) || stream.bad())
        throw std::runtime_error("cannot read " + file.string());

    auto parsed = nlohmann::ordered_json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || ! parsed.is_object())
        throw std::runtime_error(file.string() + " holds no preferences object");
    return parsed;
}
} // namespace

PreferencesStore::PreferencesStore(std::filesystem::path file, nlohmann::ordered_json initialValues)
    : path(std::move(file)), values(std::move(initialValues))
{
}

PreferencesStore PreferencesStore::open(std::filesystem::path file)
{
    if (file.empty())
        throw std::runtime_error("no configuration folder");
    const std::lock_guard<std::mutex> guard(fileLock());
    auto values = readValues(file);
    return PreferencesStore(std::move(file), std::move(values));
}

std::filesystem::path PreferencesStore::defaultFile()
{
    return platform_paths::applicationConfigDirectory() / "preferences.json";
}

std::optional<std::string> PreferencesStore::getString(std::string_view key) const
{
    const auto found = values.find(std::string(key));
    if (found == values.end() || ! found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

std::optional<bool> PreferencesStore::getBool(std::string_view key) const
{
    const auto found = values.find(std::string(key));
    if (found == values.end() || ! found->is_boolean())
        return std::nullopt;
    return found->get<bool>();
}

void PreferencesStore::setString(std::string_view key, std::string_view value)
{
    setValue(key, std::string(value));
}

void PreferencesStore::setBool(std::string_view key, bool value)
{
    setValue(key, value);
}

void PreferencesStore::setValue(std::string_view key, nlohmann::ordered_json value)
{
    const std::lock_guard<std::mutex> guard(fileLock());
    auto newValues = readValues(path);
    newValues[std::string(key)] = std::move(value);
    write(newValues);
    values = std::move(newValues);
}

void PreferencesStore::write(const nlohmann::ordered_json& newValues) const
{
    // The folder is private: preferences may name the user's projects and accounts.
    std::error_code error;
    const auto folder = path.parent_path();
    if (! std::filesystem::is_directory(folder, error))
    {
        std::filesystem::create_directories(folder, error);
        if (error)
            throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    }
    writeFileAtomically(path, newValues.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                        {}, ".tmp", 0600u);
}

} // namespace tramelo
