#pragma once

namespace tramelo::testing
{

// The local backend program the build makes.
const char* localBackendPath();

} // namespace tramelo::testing
