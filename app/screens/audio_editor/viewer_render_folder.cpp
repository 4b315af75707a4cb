#include "app/screens/audio_editor/viewer_render_folder.h"

#include "app/core/platform_paths.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace tramelo
{

std::filesystem::path createViewerRenderFolder()
{
    const auto cache = platform_paths::applicationCacheDirectory();
    std::filesystem::create_directories(cache);
    // Renders of other people's projects stay readable by this user alone.
    if (::chmod(cache.c_str(), S_IRWXU) != 0)
        throw std::filesystem::filesystem_error("cannot make the cache folder private", cache,
                                                std::error_code(errno, std::generic_category()));
    const auto pattern = (cache / "tramelo_viewer_render_XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp picks an unused random name and makes the folder with mode 0700.
    if (::mkdtemp(name.data()) == nullptr)
        throw std::filesystem::filesystem_error("cannot make the viewer render folder", cache,
                                                std::error_code(errno, std::generic_category()));
    return std::filesystem::path(name.data());
}

} // namespace tramelo
