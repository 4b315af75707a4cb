#include "tests/engine_plugin/engine_test_paths.h"

namespace tramelo_engine::testing
{

// Alone in its file: the defines change with the build folder and would make
// every source of a shared batch miss the compiler cache.
const char* instrumentAssetsPath()
{
    return TRAMELO_INSTRUMENT_ASSETS;
}

const char* captureChildPath()
{
    return TRAMELO_CAPTURE_CHILD_PATH;
}

} // namespace tramelo_engine::testing
