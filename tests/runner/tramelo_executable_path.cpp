#include "tests/runner/tramelo_executable_path.h"

namespace tramelo::testing
{

// Alone in its file: the define changes with the build folder and would make
// every source of a shared batch miss the compiler cache.
const char* trameloExecutablePath()
{
    return TRAMELO_EXECUTABLE_PATH;
}

} // namespace tramelo::testing
