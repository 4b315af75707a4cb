#include "app/core/preferences_store.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/folder_write_lock.h"
#include "app/core/json_text.h"
#include "app/core/platform_paths.h"
#include "app/core/uuid.h"

#include <mutex>
#include <string_view>
#include <stdexcept>

namespace tramelo
{
namespace
{
std::mutex& fileLock()
{
    static std::mutex lock;
    return lock;
}

// The file's object; none when the file is there but holds no object (cut
// short, not JSON, nested too deep). A file that cannot be read throws.
std::optional<Json> readObject(const std::filesystem::path& file)
{
    auto& fileSystem = FileSystem::current();
    if (! fileSystem.exists(file))
        return Json::object();

    // Depth-limited: a hostile file must not make the parser recurse without bound.
    auto parsed = parseJsonText(fileSystem.readFile(file));
    if (! parsed || ! parsed.value().is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

constexpr std::string_view keptAsideMark = ".damaged-";

// The values a change starts from, under the locks. A damaged file would
// refuse every later change for good: it is kept beside, under a name of its
// own, for the user, or left for the write to replace, and the change starts
// from no values.
Json valuesToChange(const std::filesystem::path& file, PreferencesStore::DamagedFile damaged)
{
    if (auto values = readObject(file))
        return std::move(*values);
    if (damaged == PreferencesStore::DamagedFile::keptAside)
    {
        auto aside = file;
        aside += std::string(keptAsideMark) + uuidV4();
        FileSystem::current().rename(file, aside);
    }
    return Json::object();
}
} // namespace

bool PreferencesStore::isKeptAsideCopy(const std::filesystem::path& file, const std::filesystem::path& candidate)
{
    return candidate.parent_path() == file.parent_path()
           && candidate.filename().string().starts_with(file.filename().string() + std::string(keptAsideMark));
}

PreferencesStore::PreferencesStore(std::filesystem::path file, Json initialValues, DamagedFile damaged)
    : path(std::move(file)), values(std::move(initialValues)), damagedFile(damaged)
{
}

PreferencesStore PreferencesStore::open(std::filesystem::path file, DamagedFile damaged)
{
    if (file.empty())
        throw std::runtime_error("no configuration folder");
    const std::lock_guard<std::mutex> guard(fileLock());
    auto values = readObject(file).value_or(Json::object());
    return PreferencesStore(std::move(file), std::move(values), damaged);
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

std::optional<std::vector<std::string>> PreferencesStore::getStringList(std::string_view key) const
{
    const auto found = values.find(std::string(key));
    if (found == values.end() || ! found->is_array())
        return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *found)
    {
        if (! item.is_string())
            return std::nullopt;
        list.push_back(item.get<std::string>());
    }
    return list;
}

std::vector<std::string> PreferencesStore::keys() const
{
    std::vector<std::string> names;
    for (auto entry = values.begin(); entry != values.end(); ++entry)
        names.push_back(entry.key());
    return names;
}

void PreferencesStore::setString(std::string_view key, std::string_view value)
{
    setValue(key, std::string(value));
}

void PreferencesStore::setBool(std::string_view key, bool value)
{
    setValue(key, value);
}

void PreferencesStore::setStringList(std::string_view key, const std::vector<std::string>& value)
{
    setValue(key, Json(value));
}

void PreferencesStore::setValue(std::string_view key, Json value)
{
    const std::lock_guard<std::mutex> guard(fileLock());
    createFolder();
    // Another running copy changes the same file: the read and the write
    // happen under the folder's lock, so neither copy's key is lost.
    const FolderWriteLock folderLock(path.parent_path());
    auto newValues = valuesToChange(path, damagedFile);
    newValues[std::string(key)] = std::move(value);
    write(newValues);
    values = std::move(newValues);
}

void PreferencesStore::remove(std::string_view key)
{
    const std::lock_guard<std::mutex> guard(fileLock());
    if (! FileSystem::current().exists(path))
    {
        values.erase(std::string(key));
        return;
    }
    const FolderWriteLock folderLock(path.parent_path());
    const auto read = readObject(path);
    auto newValues = read.value_or(Json::object());
    // A damaged file may still hold the removed value's bytes.
    if (newValues.contains(std::string(key)) || (! read.has_value() && damagedFile == DamagedFile::replaced))
    {
        newValues.erase(std::string(key));
        write(newValues);
    }
    values = std::move(newValues);
}

void PreferencesStore::createFolder() const
{
    // The folder is private: preferences may name the user's projects and accounts.
    auto& fileSystem = FileSystem::current();
    const auto folder = path.parent_path();
    if (! fileSystem.isDirectory(folder))
        fileSystem.createPrivateDirectories(folder);
}

void PreferencesStore::write(const Json& newValues) const
{
    writeFileAtomically(path, newValues.dump(2, ' ', false, Json::error_handler_t::replace) + "\n",
                        {}, atomicWriteTempSuffix, 0600u);
}

} // namespace tramelo
