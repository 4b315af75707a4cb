/*
 * Names the running kernel through uname, with a fixed text when the call fails or the release is
 * empty.
 */
#include "engine_plugin/bridge/platform_version.h"

#include <sys/utsname.h>

namespace tramelo_engine
{

std::string platformVersionText()
{
    utsname names {};
    if (uname(&names) != 0 || names.release[0] == '\0')
        return "Linux unknown";
    return std::string("Linux ") + names.release;
}

} // namespace tramelo_engine
