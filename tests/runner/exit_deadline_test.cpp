#include "runner/exit_deadline.h"

#include "tests/support/build_paths.h"
#include "tests/support/resource_limited_child.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tramelo
{
namespace
{

// A plug-in loaded in the program keeps its module loaded until JUCE's
// library shutdown, the program's last step; this module never returns from
// its unload. The program still ends, with the code it was ending with.
TEST(ExitDeadlineTest, AModuleHangingAsJuceUnloadsItDoesNotKeepTheProgramAlive)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto bundle = juce::File(testing::testPluginFolderPath()).getChildFile("Tramelo Test Unload Hanger.vst3");
    ASSERT_TRUE(bundle.isDirectory()) << bundle.getFullPathName();
    EXPECT_EXIT(
        {
            {
                const juce::ScopedJuceInitialiser_GUI juce;
                juce::VST3PluginFormat vst3;
                juce::OwnedArray<juce::PluginDescription> found;
                vst3.findAllTypesForFile(found, bundle.getFullPathName());
                if (found.isEmpty())
                    std::_Exit(2);
                juce::String error;
                if (vst3.createInstanceFromDescription(*found[0], 44100.0, 512, error) == nullptr)
                    std::_Exit(3);
                endProcessAfter(std::chrono::milliseconds(200), 7);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(7), "did not end in time");
}

// The deadline is armed as the program ends, after everything is written: a
// system that gives no thread for it must not turn a clean end into an abort.
TEST(ExitDeadlineTest, NoThreadForTheDeadlineLetsTheProgramEndAsItWould)
{
    EXPECT_TRUE(testing::passesWithThreadsRefused([] {
        endProcessAfter(std::chrono::hours(1), 7);
        return true;
    }));
}

} // namespace
} // namespace tramelo
