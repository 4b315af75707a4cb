#include "runner/exit_deadline.h"
#include "tests/runner/end_to_end_fixtures.h"

#include "tests/support/stub_script.h"

#include <cerrno>
#include <fstream>

namespace tramelo
{
namespace
{

class ExitDeadlineEndToEndTest : public SignedInLibraryTest
{
protected:
    // Whether the program itself (not its scanner) has the module mapped.
    bool programHasLoaded(const std::string& moduleName) const
    {
        std::ifstream maps("/proc/" + std::to_string(child) + "/maps");
        for (std::string line; std::getline(maps, line);)
            if (line.find(moduleName) != std::string::npos)
                return true;
        return false;
    }
};

// A project's effect is a plug-in whose module never returns from its
// unload: the program still ends after its window, with its own code.
TEST_F(ExitDeadlineEndToEndTest, AProgramHostingAModuleThatHangsAsItIsUnloadedStillEnds)
{
    const std::string hanger = "Tramelo Test Unload Hanger";
    const auto project = addProject("Hanging Unload", { "Drums" });
    const auto plugs = home / "plugs";
    std::filesystem::create_directories(plugs);
    std::filesystem::copy(std::filesystem::path(testing::testPluginFolderPath()) / (hanger + ".vst3"), plugs / (hanger + ".vst3"),
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(home / "config" / "tramelo");
    const Json device { { "scanPaths", Json::array({ plugs.string() }) }, { "cachedPlugins", Json::array() } };
    std::ofstream(home / "config" / "tramelo" / "preferences.json") << Json { { "tramelo.desktop.plugins.device.v1", device.dump() } }.dump();
    saveFirstRowEffects("Hanging Unload", { { (plugs / (hanger + ".vst3")).string(), false } });

    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("timeline_tablet_row_header_0")));
    ASSERT_TRUE(pumpUntil([&] { return programHasLoaded(hanger); }, stepLimitMs)) << "the project's plug-in was never loaded";

    ::kill(child, SIGTERM);
    // The deadline itself, then as long again as any other quit here may take.
    const auto limitMs = static_cast<int>(exitDeadline.count()) + stepLimitMs;
    EXPECT_EQ(awaitExit(limitMs), std::optional<int>(0)) << "the program stayed alive in its module's unload";
}

// The clip's waveform is being drawn by a media tool that never ends when
// the program is asked to quit: the program still ends, and takes the tool
// with it rather than leaving it running for good.
TEST_F(ExitDeadlineEndToEndTest, AMediaToolStillRunningAtTheQuitEndsWithTheProgram)
{
    const auto started = home / "ffmpeg-started";
    testing::writeStubScript(toolFolder(), "ffmpeg", "echo $$ >> '" + started.string() + "'\nexec tail -f /dev/null");
    const auto project = addProjectWithClips("Drawing Waveform", { "Drums" }, { { 0, 0, 4000 } });

    launchSignedOutOrRestored();
    ASSERT_TRUE(signInAndOpen(project, withId("timeline_tablet_row_header_0")));
    pid_t tool = -1;
    ASSERT_TRUE(pumpUntil([&] { return (std::ifstream(started) >> tool) && tool > 0; }, stepLimitMs)) << "the waveform's tool never started";

    ::kill(child, SIGTERM);
    const auto limitMs = static_cast<int>(exitDeadline.count()) + stepLimitMs;
    EXPECT_EQ(awaitExit(limitMs), std::optional<int>(0)) << "the program stayed alive waiting for its tool";
    // Ended and reaped by the program: no process of that number is left.
    const bool toolLeft = ::kill(tool, 0) == 0 || errno != ESRCH;
    EXPECT_FALSE(toolLeft) << "the tool outlived the program";
    if (toolLeft)
        ::kill(tool, SIGKILL);
}

} // namespace
} // namespace tramelo
