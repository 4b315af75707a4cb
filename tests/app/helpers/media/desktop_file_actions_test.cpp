#include "app/helpers/media/desktop_file_actions.h"

#include "tests/app/core/scoped_environment.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/stub_script.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tramelo
{
namespace
{
class SystemDesktopFileActionsTest : public testing::AwaitingTest
{
protected:
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

// Outside the desktops they know, the freedesktop openers run a file manager
// or mail client that was not yet running in their own foreground until it is
// closed: the folder was shown, the mail composed. No file manager answers on
// the session bus here, so a file is shown through its folder.
TEST_F(SystemDesktopFileActionsTest, AProgramKeptInTheOpenersForegroundHasShownTheExport)
{
    const auto bin = temporary / "bin";
    const auto exported = temporary / "exports" / "mix.wav";
    std::filesystem::create_directories(exported.parent_path());
    std::ofstream(exported) << "RIFF";
    for (const auto* opener : { "xdg-open", "xdg-email" })
        testing::writeStubScript(bin, opener, "echo \"$@\" >> '" + (temporary / opener).string() + "'\nexec /usr/bin/tail -f /dev/null");
    testing::writeStubScript(bin, "gdbus", "exit 1");
    environment.set("PATH", bin.string());

    const auto actions = DesktopFileActions::system();
    auto folder = actions->reveal(exported.parent_path());
    auto file = actions->reveal(exported);
    auto mail = actions->share(exported);
    EXPECT_TRUE(await(std::move(folder)));
    EXPECT_TRUE(await(std::move(file)));
    EXPECT_TRUE(await(std::move(mail)));

    std::ifstream opened(temporary / "xdg-open"), composed(temporary / "xdg-email");
    std::string first, second, attached;
    std::getline(opened, first);
    std::getline(opened, second);
    std::getline(composed, attached);
    EXPECT_EQ(first, exported.parent_path().string());
    EXPECT_EQ(second, exported.parent_path().string());
    EXPECT_EQ(attached, "--attach " + exported.string());
}

} // namespace
} // namespace tramelo
