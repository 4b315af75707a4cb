#pragma once

namespace tramelo::testing
{

// The demo generator the build runs.
const char* demoGeneratorPath();

} // namespace tramelo::testing
