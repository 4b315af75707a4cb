#pragma once

namespace tramelo::testing
{

// Paths only the build knows. Each is defined on the one small source that
// returns it: on a test itself, the define would make the test compile alone,
// outside its unity batch, and miss the shared compiler cache in any other
// checkout.

// The engine plug-in library, for tests that load it as the host does.
const char* enginePluginPath();
// The root of the source tree, for tests that read the sources.
const char* sourceTreePath();

} // namespace tramelo::testing
