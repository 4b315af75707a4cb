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
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        (void) DesktopFileIngressService::consumePendingDragEvents();
    }

    void TearDown() override
    {
        (void) DesktopFileIngressService::consumePendingDragEvents();
        FakeTimeTest::TearDown();
    }

    static DesktopFileDragEvent event(DesktopFileDragPhase phase, std::string path)
    {
        return DesktopFileDragEvent { phase, DesktopFileIngressService::itemsForPaths({ std::move(path) }), std::nullopt };
    }
};

TEST_F(DesktopFileIngress, AudioFilesAndBundlesAreItemsWhateverTheirCaseAndOtherFilesAreNot)
{
    const auto items = DesktopFileIngressService::itemsForPaths(
        { "/a/Kick.WAV", "/a/pad.Flac", "/a/notes.txt", "/a/folder", "/a/Song.TRAMELO", "/a/take.opus", "/a/wav" });
    EXPECT_EQ(items, (std::vector<DesktopFileDropItem> { { "/a/Kick.WAV", DesktopFileDropKind::audio },
                                                         { "/a/pad.Flac", DesktopFileDropKind::audio },
                                                         { "/a/Song.TRAMELO", DesktopFileDropKind::tramelo },
                                                         { "/a/take.opus", DesktopFileDropKind::audio } }));
    const DesktopFileDragEvent mixed { DesktopFileDragPhase::moved, items, std::nullopt };
    EXPECT_TRUE(mixed.hasAudio());
    EXPECT_EQ(mixed.audioItems().size(), 3u);
    EXPECT_FALSE(event(DesktopFileDragPhase::moved, "/a/Song.tramelo").hasAudio());
}

// Nobody listening: the hovers go, the drops wait, in order, for whoever
// takes them once. A listener gets every phase in a later turn, and nothing
// waits meanwhile.
TEST_F(DesktopFileIngress, DropsWaitForAListenerAndAListenerHearsEveryPhaseLater)
{
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::entered, "/a/one.wav"));
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::dropped, "/a/one.wav"));
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::exited, "/a/two.wav"));
    DesktopFileIngressService::publishDragEvent(event(DesktopFileDragPhase::dropped, "/a/two.wav"));
    const auto waiting = DesktopFileIngressService::consumePendingDragEvents();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].items.front().path, "/a/one.wav");
    EXPECT_EQ(waiting[1].items.front().path, "/a/two.wav");
    EXPECT_TRUE(DesktopFileIngressService::consumePendingDragEvents().empty()) << "taken once";

    std::vector<DesktopFileDragPhase> heard;
    auto listening = DesktopFileIngressService::listenToDragSession([&](const DesktopFileDragEvent& e) { heard.push_back(e.phase); });
    for (const auto phase : { DesktopFileDragPhase::entered, DesktopFileDragPhase::moved, DesktopFileDragPhase::dropped })
        DesktopFileIngressService::publishDragEvent(event(phase, "/a/three.wav"));
    EXPECT_TRUE(heard.empty()) << "never inside the publish";
    ASSERT_TRUE(settle());
    EXPECT_EQ(heard, (std::vector<DesktopFileDragPhase> { DesktopFileDragPhase::entered, DesktopFileDragPhase::moved,
                                                           DesktopFileDragPhase::dropped }));
    EXPECT_TRUE(DesktopFileIngressService::consumePendingDragEvents().empty());
}

} // namespace
} // namespace tramelo
