/*
 * Hands out the paths that the build defines as macros, one plain accessor for each, so a changed
 * path recompiles this source alone; a macro the build leaves undefined stops the compile here.
 */
#include "tests/support/build_paths.h"

namespace tramelo::testing
{

const char* enginePluginPath() { return TRAMELO_ENGINE_PLUGIN_PATH; }
const char* sourceTreePath() { return TRAMELO_SOURCE_DIR; }
const char* instrumentAssetsPath() { return TRAMELO_INSTRUMENT_ASSETS; }
const char* captureChildPath() { return TRAMELO_CAPTURE_CHILD_PATH; }
const char* pluginScannerPath() { return TRAMELO_PLUGIN_SCANNER_PATH; }
const char* testPluginFolderPath() { return TRAMELO_TEST_PLUGIN_DIR; }
const char* demoGeneratorPath() { return TRAMELO_DEMO_GENERATOR_PATH; }
const char* localBackendPath() { return TRAMELO_LOCAL_BACKEND_PATH; }
const char* trameloExecutablePath() { return TRAMELO_EXECUTABLE_PATH; }

} // namespace tramelo::testing
