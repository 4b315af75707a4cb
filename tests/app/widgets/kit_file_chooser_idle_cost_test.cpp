#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/kit_file_chooser.h"
#include "tests/support/started_together.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>

namespace tramelo
{
namespace
{
using widgets::KitFileChooserPanel;

// The CPU time (user and system) every thread of this process has used so far.
std::chrono::nanoseconds processCpuTime()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Runs the message loop for the window as the program runs it: asleep until
// there is work. The framework's timed loop, which pumpFor runs, looks for
// work every millisecond; on an empty window that alone costs about two
// hundredths of a core. A stopped loop never runs again on its manager, so
// this comes last in a test.
void runLoopAsTheProgramDoesFor(std::chrono::milliseconds window)
{
    auto* manager = juce::MessageManager::getInstance();
    juce::Timer::callAfterDelay(static_cast<int>(window.count()), [manager] { manager->stopDispatchLoop(); });
    manager->runDispatchLoop();
}

// The save chooser left open on a window wakes only for what it has to do:
// its folder read and its name field holding the keyboard (the caret
// blinking), it uses under a hundredth of a core over ten seconds. Measured
// in the ctest entry that runs with no other (MEASURED in tests/CMakeLists.txt),
// other tests' load would inflate the figure; the whole program's
// measurements at rest run beside it, its window starting once all of theirs
// can and ending before any of them quits.
class KitFileChooserIdleCostTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ui::TypefaceSetup::install();
        // As the whole-window idle measurements run: at rest nothing moves either way.
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 800, 600);
        ASSERT_TRUE(showWindow(*navigator));
    }

    void TearDown() override
    {
        navigator.reset();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    testing::TemporaryFolder folder;
    testing::StartedTogether together;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page;
    std::unique_ptr<ui::Navigator> navigator;
};

TEST_F(KitFileChooserIdleCostTest, ASavePanelAtRestUsesUnderAHundredthOfACore)
{
    for (const char* name : { "Morning.wav", "Evening.flac", "notes.txt" })
        std::ofstream(folder / name) << "take";
    std::filesystem::create_directories(folder / "songs");
    widgets::KitFileChooserOptions options { "Save export", "*", juce::File(folder.path().string()), widgets::KitFileChooserMode::save, "Mix.wav" };
    auto chosen = navigator->push<widgets::KitFileChoice>(widgets::KitFileChooser::makeRoute(std::make_unique<KitFileChooserPanel>(options, nullptr)));
    ASSERT_TRUE(pumpUntil([&] {
        auto* route = navigator->currentRoute();
        auto* panel = route != nullptr ? dynamic_cast<KitFileChooserPanel*>(&route->getContent()) : nullptr;
        return panel != nullptr && panel->getNameField()->getEditor().hasKeyboardFocus(false)
               && ! panel->getBrowser().getDisplayComponent()->directoryContentsList.isStillLoading();
    })) << "the save chooser never settled";
    // The window keeps running while the others come to rest.
    together.arrive("ready");
    ASSERT_TRUE(pumpUntil([&] { return together.everyoneAt("ready"); }, 5 * 60 * 1000)) << "the other measurements never came to rest";
    // What the list read posts is painted before the window starts.
    ASSERT_TRUE(pumpPending());

    constexpr auto window = std::chrono::seconds(10);
    constexpr auto limit = std::chrono::milliseconds(100); // a hundredth of the window
    const auto before = processCpuTime();
    // The window itself is what is measured.
    runLoopAsTheProgramDoesFor(window);
    const auto used = std::chrono::duration_cast<std::chrono::microseconds>(processCpuTime() - before);
    std::cout << "At rest:\n  save chooser: " << static_cast<double>(used.count()) * 100.0 / std::chrono::microseconds(window).count()
              << " % of a core\n";
    EXPECT_LT(used, limit) << used.count() << " us of CPU in " << window.count() << " s at rest";
    EXPECT_FALSE(chosen.isComplete());
    ASSERT_TRUE(together.meet("measured"));
}

} // namespace
} // namespace tramelo
