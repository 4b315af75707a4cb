#include "embedding/installed_program.h"

#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace tramelo
{
namespace
{
class InstalledProgramTest : public ::testing::Test
{
protected:
    void addScript(const std::filesystem::path& folder, const std::string& name, const std::string& body, bool executable = true)
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / name) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(folder / name, executable ? std::filesystem::perms::owner_all : std::filesystem::perms::owner_read);
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(InstalledProgramTest, RunsTheFirstExecutableOfThatNameInAnAbsolutePathFolder)
{
    const auto relative = std::filesystem::relative(temporary / "relative");
    addScript(temporary / "relative", "tramelo-tool", "echo relative");
    addScript(temporary / "plain", "tramelo-tool", "echo not executable", false);
    addScript(temporary / "first", "tramelo-tool", "echo first \"$@\"");
    addScript(temporary / "second", "tramelo-tool", "echo second");
    addScript(temporary / "first", "tramelo-failing", "echo out; exit 3");

    environment.set("PATH", relative.string() + "::" + (temporary / "plain").string() + ":" + (temporary / "first").string() + ":"
                                + (temporary / "second").string());

    const struct
    {
        std::vector<std::string> arguments;
        bool wantOutput;
        std::optional<std::string> expected;
    } cases[] = {
        { { "tramelo-tool", "a b", "$HOME" }, true, "first a b $HOME\n" }, // arguments are data, not shell words
        { { "tramelo-tool" }, false, "" },
        { { "tramelo-failing" }, true, std::nullopt },
        { { "tramelo-no-such-tool" }, true, std::nullopt },
        { { "../first/tramelo-tool" }, true, std::nullopt },
        { {}, true, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.empty() ? "<none>" : c.arguments.front());
        EXPECT_EQ(runInstalledProgram(c.arguments, 5000, c.wantOutput), c.expected);
    }

    environment.set("PATH", relative.string());
    EXPECT_EQ(runInstalledProgram({ "tramelo-tool" }, 5000, true), std::nullopt) << "a relative PATH entry is never searched";
}

TEST_F(InstalledProgramTest, ALateProgramIsKilled)
{
    addScript(temporary / "bin", "tramelo-slow", "exec /bin/sleep 10");
    environment.set("PATH", (temporary / "bin").string());

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runInstalledProgram({ "tramelo-slow" }, 50, false), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "killed, not waited for";
}

} // namespace
} // namespace tramelo
