#pragma once

namespace tramelo::testing
{

// Paths only the build knows, all defined on the one small source that returns
// them: on a test itself, a define would make the test compile alone, outside
// its unity batch, and miss the shared compiler cache in any other checkout.

// The engine plug-in library, for tests that load it as the host does.
const char* enginePluginPath();
// The root of the source tree, for tests that read the sources.
const char* sourceTreePath();
// The folder holding the generated sampled-instrument assets.
const char* instrumentAssetsPath();
// The recording child program the capture's kill test starts.
const char* captureChildPath();
// The built plug-in scanning child program.
const char* pluginScannerPath();
// The folder holding the built test plug-in bundles.
const char* testPluginFolderPath();
// The demo generator the build runs.
const char* demoGeneratorPath();
// The local backend program the build makes.
const char* localBackendPath();
// The program the build makes.
const char* trameloExecutablePath();

} // namespace tramelo::testing
