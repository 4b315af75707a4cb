#include "app/screens/signed_in_shell/home_product_video.h"

#include "app/core/file_handle.h"
#include "app/widgets/asset_image.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "embedding/async/fake_scheduler.h"
#include "embedding/installed_program.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace tramelo
{
namespace
{
using Layer = HomeProductVideo::Layer;

// On a private X server: the frame plays only in a window on screen.
class HomeProductVideoTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
    }

    void TearDown() override
    {
        // The worker's open ends inside the test, never in the next one.
        if (video != nullptr)
            EXPECT_TRUE(pumpUntil([this] { return ! video->isOpening(); }, 20000));
        video.reset();
        window.reset();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    static void enableAnimations() { ui::MediaSettings::current().disableAnimations = false; }

    // The frame filling a window of its own, on screen at once.
    HomeProductVideo& showInWindow(std::filesystem::path file)
    {
        video = std::make_unique<HomeProductVideo>(std::move(file));
        window = std::make_unique<juce::Component>();
        window->setBounds(0, 0, 480, 270);
        window->addAndMakeVisible(*video);
        video->setBounds(window->getLocalBounds());
        window->addToDesktop(0);
        window->setVisible(true);
        return *video;
    }

    bool opened() { return pumpUntil([this] { return ! video->isOpening(); }, 20000); }

    // The video the build makes from our own pictures.
    static std::filesystem::path shippedVideo()
    {
        return widgets::AssetImage::resolve("assets/app_shell/home_feature.mp4").getFullPathName().toStdString();
    }

    static void setReducedMotion(bool reduced)
    {
        ui::MediaSettings::current().disableAnimations = reduced;
        ui::MediaSettings::changes().notifyListeners();
    }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    testing::TemporaryFolder folder;
    std::unique_ptr<juce::Component> window;
    std::unique_ptr<HomeProductVideo> video;
};

TEST_F(HomeProductVideoTest, AVideoThatCannotBeOpenedLeavesTheStillPictureForGood)
{
    enableAnimations();
    {
        std::ofstream(folder / "notes.mp4") << "not a video";
    }
    for (const auto& file : { folder / "missing.mp4", folder / "notes.mp4" })
    {
        SCOPED_TRACE(file.filename().string());
        auto& view = showInWindow(file);
        EXPECT_EQ(view.getLayer(), Layer::progress) << "a ring while it opens";
        ASSERT_TRUE(opened());
        EXPECT_EQ(view.getLayer(), Layer::still);
        EXPECT_FALSE(view.isPlaying());
        // Motion switched off and on again changes nothing: no second try.
        setReducedMotion(true);
        setReducedMotion(false);
        EXPECT_FALSE(view.isOpening());
        EXPECT_EQ(view.getLayer(), Layer::still);
        EXPECT_FALSE(view.isPlaying());
    }
}

// A video that stops decoding partway leaves the still picture for good,
// like one that cannot be opened: no frame timer, no second try.
TEST_F(HomeProductVideoTest, AVideoThatFailsWhilePlayingLeavesTheStillPictureForGood)
{
    enableAnimations();
    const testing::CraftedMediaFiles files(folder / "media");
    auto& view = showInWindow(files.damagedVideo("damaged.mkv", 10));
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return view.getLayer() == Layer::still; }, 20000)) << "the failure reaches the view";
    EXPECT_GT(view.getPictureNumber(), 0) << "it played until the damage";
    EXPECT_FALSE(view.isPlaying()) << "the frame timer stopped";

    // Scrolled away and back, motion off and on: it stays as it is.
    video->setTopLeftPosition(0, 400);
    video->setTopLeftPosition(0, 0);
    setReducedMotion(true);
    setReducedMotion(false);
    EXPECT_FALSE(view.isOpening());
    EXPECT_FALSE(view.isPlaying());
    EXPECT_EQ(view.getLayer(), Layer::still);
}

// Leaving the home while its video waits for more of its file (a slow disk,
// a share) does not hold up the window: the decoder's thread, stuck in its
// read, is waited for by a worker.
TEST_F(HomeProductVideoTest, AViewLeftWhileItsVideoWaitsForTheFileDoesNotWaitWithIt)
{
    enableAnimations();
    const testing::CraftedMediaFiles files(folder / "media");
    std::ifstream in(files.video("colours.mkv", { "red", "blue" }, 1.0), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ASSERT_LT(bytes.size(), 65536u) << "more than the pipe holds";
    // The whole video in a pipe whose writer stays: once the last picture is
    // out, the decoder's next read waits for more.
    const auto piped = folder / "piped.mkv";
    ASSERT_EQ(::mkfifo(piped.c_str(), 0600), 0);
    FileHandle writer(::open(piped.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0);
    ASSERT_EQ(::write(writer.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    auto& view = showInWindow(piped);
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return view.getPictureNumber() >= 50; }, 20000)) << "the video plays to its last picture";

    // Ends the read once the view has gone, or at the limit when the going
    // waits for the read, which would otherwise never end.
    std::mutex lock;
    std::condition_variable changed;
    bool gone = false, goingWaited = false;
    std::thread release([&] {
        std::unique_lock held(lock);
        goingWaited = ! changed.wait_for(held, std::chrono::seconds(20), [&] { return gone; });
        ::close(writer.release());
    });
    video.reset();
    {
        const std::lock_guard held(lock);
        gone = true;
    }
    changed.notify_all();
    release.join();
    EXPECT_FALSE(goingWaited) << "the view's going waited for the video's read";
}

// Whether the process holds the file open.
bool fileIsOpen(const std::filesystem::path& file)
{
    std::error_code error;
    for (const auto& descriptor : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::error_code unreadable; std::filesystem::read_symlink(descriptor.path(), unreadable) == file)
            return true;
    return false;
}

// Leaving the home while its video's decoder is being opened: the decoder
// the worker opened for the view that went is let go of on a worker too,
// since its end waits for its thread; the message thread only hands it on.
TEST_F(HomeProductVideoTest, ADecoderOpenedForAViewLeftWhileOpeningIsLetGoOfOnAWorker)
{
    enableAnimations();
    const testing::CraftedMediaFiles files(folder / "media");
    const auto file = std::filesystem::canonical(files.video("colours.mkv", { "red", "blue" }, 1.0));
    async::FakeScheduler scheduler;
    auto* const previous = async::Scheduler::install(&scheduler);
    showInWindow(file);
    ASSERT_TRUE(video->isOpening());
    video.reset();
    // The open ends on its worker; what it opened comes back as a turn.
    ASSERT_TRUE(scheduler.waitForWork(std::chrono::seconds(20)));
    while (scheduler.jobsInFlight() > 0 || scheduler.hasPendingTurns())
    {
        scheduler.runPending();
        if (scheduler.jobsInFlight() > 0)
            scheduler.waitForWork(std::chrono::seconds(20));
    }
    EXPECT_EQ(scheduler.startedJobLabels(), (std::vector<std::string> { "home product video", "home product video release" }));
    EXPECT_FALSE(fileIsOpen(file)) << "the decoder was never let go of";
    scheduler.discardPendingWork();
    async::Scheduler::install(previous);
}

TEST_F(HomeProductVideoTest, PicturesAdvanceOnlyWhilePlayingOnScreen)
{
    enableAnimations();
    auto& view = showInWindow(shippedVideo());
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return view.getPictureNumber() >= 5; }, 20000)) << "the shipped video plays";
    EXPECT_TRUE(view.isPlaying());
    EXPECT_EQ(view.getLayer(), Layer::video);

    // Scrolled out of its window: paused, no frame timer.
    video->setTopLeftPosition(0, 400);
    EXPECT_FALSE(view.isPlaying());
    const auto stoppedAt = view.getPictureNumber();
    pumpPending();
    EXPECT_EQ(view.getPictureNumber(), stoppedAt);

    // Back on screen it goes on from where it was, without opening again.
    video->setTopLeftPosition(0, 0);
    EXPECT_TRUE(view.isPlaying());
    EXPECT_FALSE(view.isOpening());
    EXPECT_TRUE(pumpUntil([&] { return view.getPictureNumber() > stoppedAt + 3; }, 20000));

    // Its window minimised it rests too, and plays on once restored.
    const auto handle = reinterpret_cast<std::uintptr_t>(window->getWindowHandle());
    ASSERT_TRUE(xvfb.setMinimised(handle, true));
    EXPECT_TRUE(pumpUntil([&] { return ! view.isPlaying(); }));
    ASSERT_TRUE(xvfb.setMinimised(handle, false));
    EXPECT_TRUE(pumpUntil([&] { return view.isPlaying(); })) << "frozen in the restored window";
}

// A page opened over the home (the editor) covers the video: it rests
// until the page leaves, and goes on as the page begins to leave.
TEST_F(HomeProductVideoTest, APageCoveringTheHomePausesTheVideoUntilItLeaves)
{
    enableAnimations();
    struct Page : juce::Component
    {
        Page() { setOpaque(true); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    };
    ui::Navigator navigator;
    auto home = std::make_unique<juce::Component>();
    video = std::make_unique<HomeProductVideo>(shippedVideo());
    home->addAndMakeVisible(*video);
    navigator.setHome(home.get());
    navigator.setBounds(0, 0, 480, 270);
    video->setBounds(0, 0, 480, 270);
    navigator.addToDesktop(0);
    navigator.setVisible(true);
    auto& view = *video;
    ASSERT_TRUE(opened());
    ASSERT_TRUE(pumpUntil([&] { return view.getPictureNumber() >= 2; }, 20000)) << "the shipped video plays";

    ui::Route::Options options;
    options.enterMs = 60;
    options.exitMs = 2000;
    auto route = std::make_unique<ui::Route>(std::make_unique<Page>(), options);
    auto* page = route.get();
    auto closed = navigator.push<int>(std::move(route));
    ASSERT_TRUE(pumpUntil([&] { return ! page->isAnimating(); }));
    EXPECT_FALSE(view.isPlaying()) << "covered whole, the video rests";
    const auto stoppedAt = view.getPictureNumber();
    pumpPending();
    EXPECT_EQ(view.getPictureNumber(), stoppedAt);

    bool playingAtAnswer = false;
    closed.then([&](std::optional<int>) { playingAtAnswer = view.isPlaying(); });
    page->pop();
    EXPECT_TRUE(playingAtAnswer) << "the home shows again as the page leaves";
    EXPECT_TRUE(pumpUntil([&] { return view.getPictureNumber() > stoppedAt; }, 20000));
    navigator.removeFromDesktop();
    video.reset();
}

TEST_F(HomeProductVideoTest, ReducedMotionShowsTheStillAndPausesTheVideo)
{
    auto& view = showInWindow(shippedVideo());
    ASSERT_TRUE(opened());
    EXPECT_EQ(view.getLayer(), Layer::still);
    EXPECT_FALSE(view.isPlaying());

    // The platform allows motion again: the prepared video plays.
    setReducedMotion(false);
    EXPECT_TRUE(view.isPlaying());
    ASSERT_TRUE(pumpUntil([&] { return view.getLayer() == Layer::video; }, 20000));

    setReducedMotion(true);
    EXPECT_EQ(view.getLayer(), Layer::still);
    EXPECT_FALSE(view.isPlaying());
}

TEST_F(HomeProductVideoTest, AFrameNeverOnScreenOpensNothing)
{
    enableAnimations();
    HomeProductVideo offWindow(shippedVideo());
    offWindow.setBounds(0, 0, 480, 270);
    pumpPending();
    EXPECT_FALSE(offWindow.isOpening());
    EXPECT_FALSE(offWindow.isPlaying());
    EXPECT_EQ(offWindow.getLayer(), Layer::progress);
}

// The picture is enlarged about its centre so the frame hides its edges: a
// video at the frame's size with a red border shows none of it.
TEST_F(HomeProductVideoTest, TheFrameHidesTheVideosEdges)
{
    enableAnimations();
    const auto bordered = folder / "bordered.mp4";
    ASSERT_TRUE(runInstalledProgram({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=476x266:r=25:d=1",
                                      "-vf", "pad=480:270:2:2:red", "-c:v", "mpeg4", "-q:v", "2", bordered.string() },
                                    60000, false)
                    .has_value());
    auto& view = showInWindow(bordered);
    ASSERT_TRUE(opened());
    const auto blue = [](juce::Colour c) { return c.getAlpha() == 255 && c.getBlue() > 180 && c.getRed() < 60; };
    const juce::Point<int> edges[] = { { 1, 135 }, { 478, 135 }, { 240, 0 }, { 240, 269 } };
    // Opaque once the cross-fade from the ring to the picture is over.
    EXPECT_TRUE(pumpUntil([&] {
        const auto image = testing::renderOffscreen(view, 480, 270);
        return std::all_of(std::begin(edges), std::end(edges), [&](auto at) { return blue(image.getPixelAt(at.x, at.y)); });
    }, 20000));
}

// The still picture covers the rounded frame: the corners are cut, the edges
// filled.
TEST_F(HomeProductVideoTest, TheStillCoversTheRoundedFrame)
{
    HomeProductVideo still({});
    EXPECT_EQ(still.getLayer(), Layer::still);
    const auto image = testing::renderOffscreen(still, 480, 270);
    EXPECT_EQ(image.getPixelAt(0, 0).getAlpha(), 0);
    for (const auto& at : { juce::Point<int>(2, 135), juce::Point<int>(477, 135), juce::Point<int>(240, 1), juce::Point<int>(240, 268) })
        EXPECT_EQ(image.getPixelAt(at.x, at.y).getAlpha(), 255) << at.toString();
}

} // namespace
} // namespace tramelo
