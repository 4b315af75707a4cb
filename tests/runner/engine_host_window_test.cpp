#include "runner/engine_host_window.h"

#include "tests/support/message_loop_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace tramelo
{
namespace
{
// Needs an X display (Xvfb in whole-window runs); skipped without one.
class EngineHostWindowTest : public testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display";
        // JUCE installs its X error handlers only in a standalone program, as
        // the runner is; without them a bare Xvfb (no window manager, so no
        // WM_PROTOCOLS atom yet) makes Xlib end the process.
        previousCreateInstance = juce::JUCEApplicationBase::createInstance;
        juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*>(nullptr); };
        MessageLoopTest::SetUp();
    }

    void TearDown() override
    {
        if (IsSkipped())
            return;
        MessageLoopTest::TearDown();
        juce::JUCEApplicationBase::createInstance = previousCreateInstance;
    }

    juce::JUCEApplicationBase::CreateInstanceFunction previousCreateInstance = nullptr;
};

TEST_F(EngineHostWindowTest, StaysHiddenUntilTheFirstFrameAndKeepsItsMinimumSize)
{
    EngineHostWindow window("/songs/a.tramelo");
    EXPECT_EQ(window.getName(), "tramelo");
    EXPECT_EQ(window.getPendingProjectPath(), "/songs/a.tramelo");
    EXPECT_FALSE(window.isVisible());

    window.frameDrawn();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(pumpUntil([&] { return window.getBounds() == juce::Rectangle<int>(10, 10, 1440, 900); })) << window.getBounds().toString();

    // The limits the window manager gets for resizing by the user.
    auto requested = window.getBounds().withSize(400, 300);
    window.getConstrainer()->checkBounds(requested, window.getBounds(), { 0, 0, 4000, 4000 }, false, false, true, true);
    EXPECT_EQ(requested.getWidth(), EngineHostWindow::minimumWidth);
    EXPECT_EQ(requested.getHeight(), EngineHostWindow::minimumHeight);
}

} // namespace
} // namespace tramelo
