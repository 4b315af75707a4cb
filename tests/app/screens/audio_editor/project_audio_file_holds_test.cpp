// What a clean-up of the project's audio folder may remove while operations
// hold the files they are making.
#include "app/screens/audio_editor/project_audio_file_holds.h"

#include "embedding/temp_sibling_name.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>

namespace tramelo
{
namespace
{

// The names of those files that the clean-up removed.
std::set<std::string> removedBy(const ProjectAudioFileHolds::CleanUp& cleanUp, const std::set<std::string>& files)
{
    std::set<std::string> removed;
    for (const auto& file : files)
        cleanUp.removeUnlessHeld(file, [&] { removed.insert(file); });
    return removed;
}

TEST(ProjectAudioFileHolds, AHeldFileAndItsWritersTempSiblingsStay)
{
    ProjectAudioFileHolds holds;
    const auto held = holds.hold({ "/project/audio/Kick.wav", "/project/audio/glued_1.wav" });
    const auto cleanUp = holds.beginCleanUp();
    EXPECT_EQ(removedBy(*cleanUp, { "Kick.wav", ".Kick.5f0e.partial", "glued_1.wav", ".glued_1.wav.0123456789ab.part",
                                    "Kick #1.wav", ".Kick", "Kick.5f0e.partial", ".Snare.5f0e.partial", "glued_10.wav" }),
              (std::set<std::string> { "Kick #1.wav", ".Kick", "Kick.5f0e.partial", ".Snare.5f0e.partial", "glued_10.wav" }));
}

// A name near the 255 bytes of a folder entry: its writer's temp sibling
// still fits one, and still stays.
TEST(ProjectAudioFileHolds, ALongHeldNamesTempSiblingFitsAndStays)
{
    std::string stem;
    for (int i = 0; i < 80; ++i)
        stem += "\xea\xb0\x80"; // 240 bytes
    const auto target = std::filesystem::path("/project/audio") / (stem + ".wav");
    const auto sibling = tempSiblingPrefix(target) + "0123456789abcdef0123456789abcdef.partial";
    EXPECT_LE(sibling.size(), 255u);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(sibling.c_str(), static_cast<int>(sibling.size())));
    ProjectAudioFileHolds holds;
    const auto held = holds.hold({ target });
    const auto cleanUp = holds.beginCleanUp();
    EXPECT_EQ(removedBy(*cleanUp, { sibling, "." + stem.substr(0, 30) + ".x" }),
              std::set<std::string> { "." + stem.substr(0, 30) + ".x" });
}

// A clip that joins while a clean-up runs is not on the clean-up's list of
// clips: the hold it gives up then lasts until that clean-up ends.
TEST(ProjectAudioFileHolds, AHoldGivenUpDuringACleanUpLastsUntilItEnds)
{
    ProjectAudioFileHolds holds;
    auto before = holds.hold({ "/project/audio/before.wav" });
    before.release();
    auto during = holds.hold();
    const auto cleanUp = holds.beginCleanUp();
    during.add("/project/audio/during.wav");
    during.release();
    EXPECT_EQ(removedBy(*cleanUp, { "before.wav", "during.wav" }), (std::set<std::string> { "before.wav" }));

    const auto later = holds.beginCleanUp();
    EXPECT_EQ(removedBy(*later, { "during.wav" }), std::set<std::string> {}) << "the first clean-up still runs";
}

// Of two operations that picked one name, the one that holds it first has it
// until it gives it up.
TEST(ProjectAudioFileHolds, ANameHeldElsewhereIsNotTakenAgain)
{
    ProjectAudioFileHolds holds;
    auto first = holds.hold();
    auto second = holds.hold();
    EXPECT_TRUE(first.addUnlessHeld("/project/audio/Kick.wav"));
    EXPECT_FALSE(second.addUnlessHeld("/project/audio/Kick.wav"));
    EXPECT_TRUE(second.addUnlessHeld("/project/audio/Kick #1.wav"));
    first.release();
    EXPECT_TRUE(second.addUnlessHeld("/project/audio/Kick.wav"));
    const auto cleanUp = holds.beginCleanUp();
    EXPECT_EQ(removedBy(*cleanUp, { "Kick.wav", "Kick #1.wav", "Kick #2.wav" }), (std::set<std::string> { "Kick #2.wav" }));
}

TEST(ProjectAudioFileHolds, TheNextCleanUpRemovesWhatNoHoldKeepsAnyMore)
{
    ProjectAudioFileHolds holds;
    auto first = holds.hold({ "/project/audio/take.wav" });
    auto second = holds.hold({ "/project/audio/take.wav" });
    first.release();
    {
        const auto cleanUp = holds.beginCleanUp();
        EXPECT_TRUE(removedBy(*cleanUp, { "take.wav" }).empty()) << "the second hold still keeps it";
        auto moved = std::move(second);
    }
    const auto next = holds.beginCleanUp();
    EXPECT_EQ(removedBy(*next, { "take.wav" }), std::set<std::string> { "take.wav" });
}

// The removal runs outside the holds' lock: a hold on another file (a glue's
// new render, taken on the message thread) does not wait for the disk, and a
// hold on the file being removed waits for it and then finds it gone.
TEST(ProjectAudioFileHolds, OnlyAHoldOnTheFileBeingRemovedWaitsForTheRemoval)
{
    ProjectAudioFileHolds holds;
    const auto cleanUp = holds.beginCleanUp();
    std::promise<void> removing;
    std::promise<void> mayFinish;
    bool removed = false;
    std::thread remover([&] {
        cleanUp->removeUnlessHeld("reused.wav", [&] {
            removing.set_value();
            mayFinish.get_future().wait();
            removed = true;
        });
    });
    removing.get_future().wait();

    auto other = std::async(std::launch::async, [&] { return holds.hold({ "/project/audio/glued_2.wav" }); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a hold on another file waited";
    bool foundGone = false;
    auto same = std::async(std::launch::async, [&] {
        auto hold = holds.hold({ "/project/audio/reused.wav" });
        foundGone = removed;
        return hold;
    });
    mayFinish.set_value();
    remover.join();
    same.wait();
    EXPECT_TRUE(foundGone);
}

} // namespace
} // namespace tramelo
