#include "engine_plugin/bridge/engine_assets_root.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tramelo_engine
{
namespace
{
// The assets sit beside the module that holds the engine: here this test
// program, which links the engine in. JUCE's current executable would name the
// shared JUCE library, which lives in another folder.
TEST(EngineAssetsFolder, DefaultIsBesideTheModuleHoldingTheEngine)
{
    const auto program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(defaultEngineAssetsFolder().getFullPathName().toStdString(),
              (program.parent_path() / "data" / engineAssetFolderName).string());
}
} // namespace
} // namespace tramelo_engine
