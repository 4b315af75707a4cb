#include "tests/app/helpers/project_library/demo_generator_path.h"

namespace tramelo::testing
{

// Alone in its file: the define changes with the build folder and would make
// every source of a shared batch miss the compiler cache.
const char* demoGeneratorPath()
{
    return TRAMELO_DEMO_GENERATOR_PATH;
}

} // namespace tramelo::testing
