/*
 * Checks which dropped paths become audio or bundle items, and when drag events reach a listener.
 * Both tests build their items through the service's own path filter, and the second publishes
 * through static calls, then uses settle() to let queued deliveries run before looking at what was
 * heard.
 */
#include "app/helpers/media/desktop_file_ingress.h"

#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
class DesktopFileIngress : public testing::FakeTimeTest
{
protected:
    static DesktopFileDragEvent event(DesktopFileDragPhase phase, std::string path)
    {
        return DesktopFileDragEvent { phase, DesktopFileIngressService::itemsForPaths({ std::move(path) }), std::nullopt };
    }
};

TEST_F(DesktopFileIngress, AudioFilesAndBundlesAreItemsWhateverTheirCaseAndOtherFilesAreNot)
{
    // Seven paths give four items in input order: "/a/wav" is left out because its name merely
    // equals an extension, with no dot before it.
    const auto items = DesktopFileIngressService::itemsForPaths(
        { "/a/Kick.WAV", "/a/pad.Flac", "/a/notes.txt", "/a/folder", "/a/Song.TRAMELO", "/a/take.opus", "/a/wav" });
    EXPECT_EQ(items, (std::vector<DesktopFileDropItem> { { "/a/Kick.WAV", DesktopFileDropKind::audio },
                                                         { "/a/pad.Flac", DesktopFileDropKind::audio },
                                                         { "/a/Song.TRAMELO", DesktopFileDropKind::tramelo },
                                                         { "/a/take.opus", DesktopFileDropKind::audio } }));
    const DesktopFileDragEvent mixed { DesktopFileDragPhase::moved, items, std::nullopt };
    EXPECT_TRUE(mixed.hasAudio());
    EXPECT_EQ(mixed.audioItems().size(), 3u);
    // A bundle is an item but not audio, so an event holding just one reports none.
    EXPECT_FALSE(event(DesktopFileDragPhase::moved, "/a/Song.tramelo").hasAudio());
}

// A listener gets every phase in a later turn, never inside the publish; a
// drop made while nobody listened is not kept for a later listener.
TEST_F(DesktopFileIngress, AListenerHearsEveryPhaseLaterAndNothingFromBeforeIt)
{
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::dropped, "/a/one.wav"));
    // Lets the early drop's turn pass before anyone registers; otherwise it could still be pending
    // and reach the new listener.
    ASSERT_TRUE(settle());

    std::vector<DesktopFileDragPhase> heard;
    // The callback writes to heard by reference, so heard is declared first and outlives
    // listening.
    auto listening = DesktopFileIngressService::listenToDragSession([&](const DesktopFileDragEvent& e) { heard.push_back(e.phase); });
    for (const auto phase : { DesktopFileDragPhase::entered, DesktopFileDragPhase::moved, DesktopFileDragPhase::dropped })
        DesktopFileIngressService::publishDragEvent(event(phase, "/a/two.wav"));
    EXPECT_TRUE(heard.empty()) << "never inside the publish";
    ASSERT_TRUE(settle());
    // Comparing the whole sequence also catches a leftover early drop, which would show as a
    // fourth phase.
    EXPECT_EQ(heard, (std::vector<DesktopFileDragPhase> { DesktopFileDragPhase::entered, DesktopFileDragPhase::moved,
                                                           DesktopFileDragPhase::dropped }));
}

} // namespace
} // namespace tramelo
