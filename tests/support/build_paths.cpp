#include "tests/support/build_paths.h"

namespace tramelo::testing
{

const char* enginePluginPath()
{
    return TRAMELO_ENGINE_PLUGIN_PATH;
}

const char* sourceTreePath()
{
    return TRAMELO_SOURCE_DIR;
}

} // namespace tramelo::testing
