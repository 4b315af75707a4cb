#include "runner/file_association.h"

#include "app/core/atomic_file.h"
#include "embedding/installed_program.h"
#include "app/core/platform_paths.h"
#include "app/l10n/l10n.h"

namespace tramelo
{
namespace
{
constexpr const char* mimeType = "application/x-tramelo";
constexpr const char* desktopFileName = "tramelo.desktop";
// App links open through a second entry, so the file entry stays as it was.
constexpr const char* linkDesktopFileName = "tramelo-url-handler.desktop";
constexpr const char* linkMimeType = "x-scheme-handler/tramelo";
constexpr const char* documentIconName = "tramelo_document.ico";
constexpr int toolTimeoutMilliseconds = 10000;

std::string escapeXml(std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        switch (c)
        {
            case '&': result += "&amp;"; break;
            case '<': result += "&lt;"; break;
            case '>': result += "&gt;"; break;
            case '"': result += "&quot;"; break;
            default: result += c;
        }
    }
    return result;
}

// The string escapes every value of a desktop file goes through.
std::string escapeDesktopValue(std::string_view text)
{
    std::string result;
    for (const char c : text)
    {
        switch (c)
        {
            case '\\': result += "\\\\"; break;
            case '\n': result += "\\n"; break;
            case '\t': result += "\\t"; break;
            case '\r': result += "\\r"; break;
            default: result += c;
        }
    }
    return result;
}

std::string mimePackage()
{
    std::string comments = "    <comment>" + escapeXml("Tramelo Project") + "</comment>\n";
    for (const char* language : { "ko", "ja" })
        comments += "    <comment xml:lang=\"" + std::string(language) + "\">"
                    + escapeXml(L10n::translate(L10nContext { Locale { language, {} }, nullptr }, "Tramelo Project"))
                    + "</comment>\n";

    // Globs match in any letter case unless marked otherwise, as bundle names do.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
           "  <mime-type type=\""
           + std::string(mimeType) + "\">\n" + comments
           + "    <glob pattern=\"*.tramelo\"/>\n"
             "  </mime-type>\n"
             "</mime-info>\n";
}

// The document icon beside the executable when it is a regular file. The
// program itself carries no icon on this platform, so there is no fallback.
std::optional<std::filesystem::path> documentIcon(const std::filesystem::path& executable)
{
    const auto folder = executable.parent_path();
    if (folder.empty())
        return std::nullopt;
    std::error_code error;
    const auto icon = folder / documentIconName;
    if (! std::filesystem::is_regular_file(icon, error))
        return std::nullopt;
    return icon;
}

std::string desktopEntry(const std::filesystem::path& executable, std::string_view exec, std::string_view handledType)
{
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Tramelo\n"
                        "Exec="
                        + std::string(exec) + "\n";
    if (const auto icon = documentIcon(executable))
        entry += "Icon=" + escapeDesktopValue(icon->string()) + "\n";
    // Only an association, like the registry's: no launcher in the menus.
    entry += "MimeType=" + std::string(handledType) + ";\n"
             "NoDisplay=true\n"
             "Terminal=false\n";
    return entry;
}

bool writeFile(const std::filesystem::path& file, const std::string& contents)
{
    try
    {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        // The replacement is a new file: it takes the mode the user gave the
        // old one (a private mimeapps.list stays private).
        std::optional<unsigned> mode;
        if (const auto existing = std::filesystem::status(file, error); ! error && std::filesystem::is_regular_file(existing))
            mode = static_cast<unsigned>(existing.permissions() & std::filesystem::perms::mask);
        writeFileAtomically(file, contents, {}, atomicWriteTempSuffix, mode);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

// The file's bytes, empty when there is no file; none when it exists but cannot be read.
std::optional<std::string> currentContents(const std::filesystem::path& file)
{
    try
    {
        auto& files = FileSystem::current();
        return files.exists(file) ? files.readFile(file) : std::string();
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

// Every start registers again, so an unchanged file is left alone: no write,
// no disk flush, and no database refresh follows.
bool writeFileIfChanged(const std::filesystem::path& file, const std::string& contents)
{
    if (currentContents(file) == contents)
        return false;
    return writeFile(file, contents);
}

// Where a write to the file lands: the end of its chain of symbolic links
// (configuration managers keep mimeapps.list as a link into their own tree),
// else the file itself. A target that does not exist yet is still the target;
// a loop or an unreadable link has none.
std::optional<std::filesystem::path> writeTargetOf(const std::filesystem::path& file)
{
    auto target = file;
    // As many hops as the kernel follows before it gives up on a loop.
    for (int hop = 0; hop <= 40; ++hop)
    {
        std::error_code error;
        if (! std::filesystem::is_symlink(target, error))
            return target;
        const auto next = std::filesystem::read_symlink(target, error);
        if (error)
            return std::nullopt;
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return std::nullopt;
}

std::string_view trimmedDesktopEntry(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<std::string_view> keyOf(std::string_view line)
{
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || line.starts_with("#"))
        return std::nullopt;
    return trimmedDesktopEntry(line.substr(0, equals));
}

// Whether the group gives the key a value that is not blank.
bool hasDesktopFileValue(std::string_view contents, std::string_view group, std::string_view key)
{
    const std::string header = "[" + std::string(group) + "]";
    bool inGroup = false;
    for (std::size_t start = 0; start < contents.size();)
    {
        const auto end = std::min(contents.find('\n', start), contents.size());
        const auto line = trimmedDesktopEntry(contents.substr(start, end - start));
        start = end + 1;
        if (line.starts_with("["))
            inGroup = line == header;
        else if (inGroup && keyOf(line) == key && ! trimmedDesktopEntry(line.substr(line.find('=') + 1)).empty())
            return true;
    }
    return false;
}

bool updateMimeAppsList(const std::filesystem::path& link)
{
    // Written through the link: an atomic rename would replace the link itself.
    const auto target = writeTargetOf(link);
    if (! target.has_value())
        return false;
    const auto& file = *target;
    // The user's other default applications live here: never replace a
    // file that could not be read.
    const auto contents = currentContents(file);
    if (! contents.has_value())
        return false;
    // A default the user chose (another program, "Open With" in the file
    // manager) is theirs: only a type without one gets this program.
    auto updated = *contents;
    for (const auto& [type, entry] : { std::pair(mimeType, desktopFileName), std::pair(linkMimeType, linkDesktopFileName) })
        if (! hasDesktopFileValue(updated, "Default Applications", type))
            updated = withDesktopFileKey(updated, "Default Applications", type, entry);
    return updated != *contents && writeFile(file, updated);
}

// Whether a tool's output lacks one of its inputs that exist: the output is
// missing or older. A start whose refresh never ran (the tool was not
// installed yet, failed, or the program ended first) leaves the files
// unchanged for the next start, which then refreshes all the same.
bool outputIsBehind(const std::filesystem::path& output, std::initializer_list<std::filesystem::path> inputs)
{
    std::error_code missing;
    const auto built = std::filesystem::last_write_time(output, missing);
    for (const auto& input : inputs)
    {
        std::error_code error;
        const auto changed = std::filesystem::last_write_time(input, error);
        if (! error && (missing || changed > built))
            return true;
    }
    return false;
}

} // namespace

std::optional<FileAssociationLocations> FileAssociationLocations::forCurrentUser()
{
    if (! platform_paths::knownHomeDirectory().has_value())
        return std::nullopt;

    FileAssociationLocations locations;
    std::error_code error;
    locations.executable = std::filesystem::read_symlink("/proc/self/exe", error);
    locations.dataHome = platform_paths::dataHome();
    locations.configHome = platform_paths::configHome();
    return locations;
}

std::string desktopEntryExec(const std::filesystem::path& executable)
{
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; a
    // literal '%' is doubled. The string escapes of the file apply on top.
    std::string quoted = "\"";
    for (const char c : executable.string())
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeDesktopValue(quoted) + " %f";
}

std::string linkDesktopEntryExec(const std::filesystem::path& executable)
{
    const auto exec = desktopEntryExec(executable);
    return exec.substr(0, exec.size() - 2) + "%u";
}

std::string withDesktopFileKey(std::string_view contents, std::string_view group, std::string_view key, std::string_view value)
{
    const std::string header = "[" + std::string(group) + "]";
    const std::string line = std::string(key) + "=" + std::string(value) + "\n";

    std::string result;
    bool inGroup = false;
    bool written = false;
    size_t endOfGroupEntries = 0; // after the group's last non-blank line

    auto closeGroup = [&]
    {
        if (inGroup && ! written)
            result.insert(endOfGroupEntries, line);
        written = written || inGroup;
        inGroup = false;
    };

    for (size_t start = 0; start < contents.size();)
    {
        const auto end = std::min(contents.find('\n', start), contents.size());
        const auto current = contents.substr(start, end - start);
        start = end + 1;

        const auto text = trimmedDesktopEntry(current);
        if (text.starts_with("["))
        {
            closeGroup();
            inGroup = text == header;
        }
        else if (inGroup && keyOf(text) == key)
        {
            // One line per key: the first is replaced, repeats are dropped.
            if (! written)
                result += line;
            written = true;
            continue;
        }

        result += current;
        result += "\n";
        if (inGroup && ! text.empty())
            endOfGroupEntries = result.size();
    }
    closeGroup();

    if (! written)
    {
        if (! result.empty() && ! result.ends_with("\n\n"))
            result += "\n";
        result += header + "\n" + line;
    }
    return result;
}

bool registerFileAssociation(const FileAssociationLocations& locations, const AssociationToolRunner& runTool)
{
    if (locations.executable.empty() || locations.dataHome.empty() || locations.configHome.empty())
        return false;

    const auto mimeFolder = locations.dataHome / "mime";
    const auto applicationsFolder = locations.dataHome / "applications";

    const auto package = mimeFolder / "packages" / "tramelo.xml";
    const auto fileEntry = applicationsFolder / desktopFileName;
    const auto linkEntry = applicationsFolder / linkDesktopFileName;
    bool written = false;
    written |= writeFileIfChanged(package, mimePackage());
    written |= writeFileIfChanged(fileEntry, desktopEntry(locations.executable, desktopEntryExec(locations.executable), mimeType));
    written |= writeFileIfChanged(linkEntry, desktopEntry(locations.executable, linkDesktopEntryExec(locations.executable), linkMimeType));
    written |= updateMimeAppsList(locations.configHome / "mimeapps.list");

    if (runTool != nullptr)
    {
        // The compiled type and the desktop database's cache, as the tools write them.
        if (written || outputIsBehind(mimeFolder / "application" / "x-tramelo.xml", { package }))
            runTool({ "update-mime-database", mimeFolder.string() });
        if (written || outputIsBehind(applicationsFolder / "mimeinfo.cache", { fileEntry, linkEntry }))
            runTool({ "update-desktop-database", applicationsFolder.string() });
    }
    return written;
}

void runAssociationToolIfPresent(const std::vector<std::string>& arguments)
{
    runInstalledProgram(arguments, toolTimeoutMilliseconds, false);
}

} // namespace tramelo
