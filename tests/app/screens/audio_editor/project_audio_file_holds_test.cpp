// What a clean-up of the project's audio folder may remove while operations
// hold the files they are making.
#include "app/screens/audio_editor/project_audio_file_holds.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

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

} // namespace
} // namespace tramelo
