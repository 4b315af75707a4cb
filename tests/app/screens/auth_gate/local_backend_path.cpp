#include "tests/app/screens/auth_gate/local_backend_path.h"

namespace tramelo::testing
{

// Alone in its file: the define changes with the build folder and would make
// every source of a shared batch miss the compiler cache.
const char* localBackendPath()
{
    return TRAMELO_LOCAL_BACKEND_PATH;
}

} // namespace tramelo::testing
