// The export preview card on a player the test drives: what it shows while
// preparing and once loaded, taps on its waveform, seeks that race the
// player's positions or fail, and the bars' colours by progress (pixels).
#include "app/widgets/export_success_preview_player.h"

#include "app/helpers/media/sample_preview_player.h"
#include "app/ui/typeface_setup.h"
#include "embedding/async/completer.h"
#include "embedding/debug_output.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/task_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using std::chrono::milliseconds;
using widgets::ExportSuccessPreviewPlayer;

// A player whose loads and seeks wait until the test settles them.
class DrivenPlayer final : public SamplePreviewPlayer
{
public:
    // Notes the file and hands out a task that stays pending until the test completes or fails
    // "loading", which keeps the card in its preparing state for as long as a test needs.
    async::Task<> load(std::filesystem::path file) override
    {
        loaded = file;
        return loading.task();
    }
    // Each seek puts a new completer in place of the last one, so a test can settle only the
    // latest seek.
    async::Task<> seek(milliseconds position) override
    {
        seeks.push_back(position);
        seeking.emplace("driven seek");
        return seeking->task();
    }
    async::Task<> play() override
    {
        // Noted before the failure check, so a play that fails still appears in the calls.
        calls.push_back("play");
        if (playFailure != nullptr)
            return async::Task<>::failed(playFailure);
        // The state changes before the task completes, so whoever awaited the play already finds
        // the player playing.
        stateValue.setValue({ true, false });
        return async::Task<>::completed();
    }
    async::Task<> pause() override
    {
        calls.push_back("pause");
        stateValue.setValue({ false, false });
        return async::Task<>::completed();
    }
    // Neither noted nor reflected in the state: a card that resumed after a pause instead of
    // playing would miss the expected second "play".
    async::Task<> resume() override { return async::Task<>::completed(); }
    // Only noted; the state keeps its last value.
    async::Task<> stop() override
    {
        calls.push_back("stop");
        return async::Task<>::completed();
    }

    // Sets the length first, so that code reacting to the new position already finds the length
    // that belongs to it.
    void report(milliseconds length, milliseconds at)
    {
        durationValue.setValue(length);
        positionValue.setValue(at);
    }
    // Changes the state with no call behind it, as when playback reaches the end by itself.
    void reportState(SamplePreviewState state) { stateValue.setValue(state); }

    // Can be settled once, which is enough because every card gets a player of its own.
    async::Completer<> loading { "driven load" };
    // Empty until the first seek. It stays filled after being settled, so a test that wants to
    // detect the next seek has to reset it first.
    std::optional<async::Completer<>> seeking;
    std::optional<std::filesystem::path> loaded;
    std::vector<milliseconds> seeks;
    std::vector<std::string> calls;
    // When set, each play fails with it.
    std::exception_ptr playFailure;
};

// Calls the handler directly with a single press in the view's own coordinates. No release
// follows, so the card has to seek on the press.
void tapAt(ExportSuccessPreviewPlayer& view, juce::Point<float> at)
{
    view.mouseDown(juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view,
                                    &view, juce::Time(), at, juce::Time(), 1, false));
}

// The card over black, as the success views show it over their dark backgrounds.
juce::Image onBlack(ExportSuccessPreviewPlayer& view)
{
    // The card is judged by brightness, which needs a known colour behind whatever it leaves
    // transparent.
    struct Backdrop final : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } backdrop;
    backdrop.setSize(view.getWidth(), view.getHeight());
    backdrop.addAndMakeVisible(view);
    auto image = testing::renderOffscreen(backdrop, view.getWidth(), view.getHeight());
    // The view belongs to the caller and is drawn again later, so it leaves the backdrop before
    // that goes out of scope.
    backdrop.removeChildComponent(&view);
    return image;
}

// Builds cards on driven services and keeps the ends a test pulls: the latest player, the
// waveform's completer and the messages the card told. The services and the message callback
// capture the fixture, so a card must not outlive it.
class ExportSuccessPreviewPlayerTest : public testing::TaskLoopTest
{
protected:
    void SetUp() override
    {
        TaskLoopTest::SetUp();
        ui::TypefaceSetup::install();
    }

    // The factory runs before this returns, so "player" is then the new card's player. A second
    // card replaces it, and the first card's player is no longer reachable through the fixture.
    std::unique_ptr<ExportSuccessPreviewPlayer> card(const std::string& path = "/exports/Morning Sketch.flac",
                                                     const std::string& title = "Morning Sketch.flac")
    {
        ExportSuccessPreviewPlayer::Services services;
        services.makePlayer = [this]() -> std::shared_ptr<SamplePreviewPlayer> {
            player = std::make_shared<DrivenPlayer>();
            ++made;
            return player;
        };
        // The path is ignored. The completer is read when the card asks, so a test can assign a
        // new one to "bars" before building another card.
        services.extractWaveform = [this](std::filesystem::path) { return bars.task(); };
        auto view = std::make_unique<ExportSuccessPreviewPlayer>(path, title, services,
                                                                 [this](const std::string& english) { messages.push_back(english); });
        // The height is the one for the preparing state and stays so, although the preferred
        // height shrinks once the card is ready.
        view->setSize(300, static_cast<int>(view->getPreferredHeight(300.0f)));
        return view;
    }

    // Loaded, with the given length, at the start.
    void ready(ExportSuccessPreviewPlayer& view, milliseconds length)
    {
        // The length goes in before the load completes, so the card knows it by the time it
        // reports ready.
        player->report(length, milliseconds(0));
        player->loading.complete();
        ASSERT_TRUE(pumpUntil([&] { return view.isReady(); }));
    }

    std::shared_ptr<DrivenPlayer> player;
    int made = 0;
    std::vector<std::string> messages;
    async::Completer<std::vector<double>> bars { "bars" };
};

TEST_F(ExportSuccessPreviewPlayerTest, PreparesThenShowsItsNameWithPositionAndLength)
{
    auto view = card();
    // Creating the card is enough to start the load; nothing has been tapped yet.
    EXPECT_EQ(player->loaded, std::optional<std::filesystem::path>("/exports/Morning Sketch.flac"));
    EXPECT_FALSE(view->isReady());
    EXPECT_TRUE(view->isWaveformLoading());
    // Has to be read before the load ends, because the next step removes the line it includes.
    const float preparing = view->getPreferredHeight(300.0f);
    ready(*view, milliseconds(725000));
    EXPECT_EQ(view->getPreferredHeight(300.0f), preparing - 18.0f) << "the preparing line goes";
    // 725000 ms is 725 s, or 12 × 60 + 5. The two escaped bytes are a middle dot in UTF-8, hence
    // the explicit conversion.
    EXPECT_EQ(view->infoLine(), juce::String::fromUTF8("Morning Sketch.flac \xC2\xB7 0:00 / 12:05"));

    // Minutes do not roll over into hours, part seconds are cut rather than rounded (999 ms is
    // still 0:00), and a negative time shows as zero.
    for (const auto& [time, text] : std::vector<std::pair<milliseconds, const char*>> {
             { milliseconds(65 * 60 * 1000), "65:00" }, { milliseconds(7000), "0:07" }, { milliseconds(725000), "12:05" },
             { milliseconds(999), "0:00" }, { milliseconds(-5), "0:00" } })
        EXPECT_EQ(ExportSuccessPreviewPlayer::formatTime(time), text);

    // A title of spaces shows the file's base name.
    auto untitled = card("/exports/mix_1.wav", "   ");
    // The folder is dropped but the extension stays, and the space after it shows that the name
    // ends there.
    EXPECT_TRUE(untitled->infoLine().startsWith("mix_1.wav "));
}

TEST_F(ExportSuccessPreviewPlayerTest, AFailedLoadEndsThePreparingWithNoLengthAndPlayStillEnabled)
{
    auto view = card();
    player->loading.fail(std::make_exception_ptr(std::runtime_error("No audio output device available")));
    // Ready means that the preparing is over, not that the load succeeded.
    ASSERT_TRUE(pumpUntil([&] { return view->isReady(); }));
    EXPECT_TRUE(view->infoLine().endsWith("0:00 / 0:00"));
    // No length was ever reported, so there is nothing to map a tap onto.
    EXPECT_FALSE(view->canSeek());
    auto* button = dynamic_cast<juce::Button*>(view->findChildWithID("export_preview_play_button"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    // The click is delivered through the message loop, so the call shows up only after pumping.
    button->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return ! player->calls.empty(); }));
    EXPECT_EQ(player->calls, (std::vector<std::string> { "play" }));
}

// A play that fails once the file loaded (an output device that will not
// open, a decode that fails) is told; after a failed load the card already
// shows 0:00 and a play that fails with it says nothing.
TEST_F(ExportSuccessPreviewPlayerTest, APlayThatFailsAfterTheLoadIsToldAndOneAfterAFailedLoadIsNot)
{
    const struct
    {
        const char* name;
        bool loads;
        std::vector<std::string> told;
    } cases[] = { { "loaded", true, { "Could not play the preview." } }, { "load failed", false, {} } };
    // The failure is the same in both rounds; only the outcome of the load before it decides
    // whether a message is told.
    for (const auto& [name, loads, told] : cases)
    {
        SCOPED_TRACE(name);
        // Both rounds share the fixture, so the first round's message would otherwise count in the
        // second.
        messages.clear();
        auto view = card();
        if (loads)
            ready(*view, milliseconds(10000));
        else
            player->loading.fail(std::make_exception_ptr(std::runtime_error("unreadable")));
        ASSERT_TRUE(pumpUntil([&] { return view->isReady(); }));
        player->playFailure = std::make_exception_ptr(std::runtime_error("No audio output device available"));
        auto* button = dynamic_cast<juce::Button*>(view->findChildWithID("export_preview_play_button"));
        ASSERT_NE(button, nullptr);
        // The failure's detail goes to the debug output once the card has dealt with it.
        std::string debug;
        const auto previous = setDebugOutputTarget(
            { [](void* into, std::string_view text) { *static_cast<std::string*>(into) += text; }, &debug });
        button->triggerClick();
        // In the second round nothing is told, and an absence can only be checked once the
        // handling is over. The logged detail marks that moment in both rounds.
        const bool handled = pumpUntil([&] { return debug.find("No audio output device available") != std::string::npos; });
        // The target points at a local string, so it is put back before the assertion below can
        // leave the test.
        setDebugOutputTarget(previous);
        ASSERT_TRUE(handled);
        EXPECT_EQ(player->calls, (std::vector<std::string> { "play" }));
        EXPECT_EQ(messages, told);
        EXPECT_FALSE(view->isPlaying());
        EXPECT_TRUE(button->isEnabled()) << "a failed play leaves the card working";
    }
}

TEST_F(ExportSuccessPreviewPlayerTest, TapsSeekOnlyOnceTheLengthIsKnownAndClampToTheEdges)
{
    auto view = card();
    const auto area = view->waveformArea();
    // Before the load ends, and with a length of zero, taps do nothing.
    tapAt(*view, area.getCentre().toFloat());
    EXPECT_TRUE(player->seeks.empty());
    ready(*view, milliseconds(0));
    // With no length the seek succeeds at once and never reaches the player, so nothing has to be
    // settled here.
    EXPECT_TRUE(finish(view->seekFromDx(50.0, 100.0)).succeeded());
    EXPECT_TRUE(player->seeks.empty());
    // A zero length gives a fraction of 0, not a division by zero.
    EXPECT_EQ(view->playedFraction(), 0.0);

    // The length arrives after the load here, and it alone makes seeking possible.
    player->report(milliseconds(10000), milliseconds(0));
    // The target is dx / width × length, cut to whole milliseconds: 33.33 / 100 × 10000 gives
    // 3333. Offsets outside the width clamp to 0 or 10000, and a width of 1 is too narrow to seek
    // in at all.
    const struct
    {
        double dx, width;
        std::optional<milliseconds> target;
    } taps[] = { { 25.0, 100.0, milliseconds(2500) }, { -4.0, 100.0, milliseconds(0) }, { 33.33, 100.0, milliseconds(3333) },
                 { 100.0, 100.0, milliseconds(10000) }, { 180.0, 100.0, milliseconds(10000) }, { 10.0, 1.0, std::nullopt } };
    for (const auto& tap : taps)
    {
        player->seeks.clear();
        auto seeking = view->seekFromDx(tap.dx, tap.width);
        // The narrow case starts no seek, so there may be nothing to complete.
        if (player->seeking.has_value())
            player->seeking->complete();
        EXPECT_TRUE(finish(seeking).succeeded());
        EXPECT_EQ(player->seeks, tap.target.has_value() ? std::vector<milliseconds> { *tap.target } : std::vector<milliseconds> {})
            << tap.dx << " of " << tap.width;
        // Without this the next round could take the finished seek for a new one.
        player->seeking.reset();
    }
    // Left by the tap at 180, which clamped to the end; the narrow one after it changed nothing.
    EXPECT_EQ(view->position(), milliseconds(10000));
    EXPECT_EQ(view->playedFraction(), 1.0);
}

TEST_F(ExportSuccessPreviewPlayerTest, PositionsDuringASeekAreIgnoredAndAFailedSeekLeavesTheCardWorking)
{
    auto view = card();
    ready(*view, milliseconds(10000));
    // Left pending on purpose, so that the player can report a position in the middle of it.
    auto seeking = view->seekFromDx(50.0, 100.0);
    player->report(milliseconds(10000), milliseconds(9000));
    EXPECT_EQ(view->position(), milliseconds(0)) << "the seek wins";
    player->seeking->complete();
    ASSERT_TRUE(finish(seeking).succeeded());
    // The target, 50 / 100 × 10000, takes effect once the seek is done, and the 9000 reported
    // meanwhile does not come back.
    EXPECT_EQ(view->position(), milliseconds(5000));
    player->report(milliseconds(10000), milliseconds(5200));
    EXPECT_EQ(view->position(), milliseconds(5200));

    // A failing seek from a tap: the handler survives, the failure goes to the debug output.
    std::string debug;
    const auto previous = setDebugOutputTarget({ [](void* into, std::string_view text) { *static_cast<std::string*>(into) += text; },
                                                 &debug });
    const auto area = view->waveformArea();
    // A quarter of the way along the waveform, at mid-height, well inside the area that accepts
    // taps.
    const juce::Point<float> at(static_cast<float>(area.getX() + area.getWidth() / 4), static_cast<float>(area.getCentreY()));
    tapAt(*view, at);
    ASSERT_TRUE(player->seeking.has_value());
    // The tap's seek has replaced the completed one, so this fails the tap itself.
    player->seeking->fail(std::make_exception_ptr(std::runtime_error("seek refused")));
    // A tap returns no task to wait for, so the logged failure is the only sign that the card has
    // dealt with it.
    ASSERT_TRUE(pumpUntil([&] { return debug.find("seek refused") != std::string::npos; }));
    setDebugOutputTarget(previous);
    player->report(milliseconds(10000), milliseconds(6100));
    EXPECT_EQ(view->position(), milliseconds(6100)) << "positions flow again";
    player->seeking.reset();
    // Beyond accepting positions again, the card must also be able to start another seek after a
    // failed one.
    auto again = view->seekFromDx(10.0, 100.0);
    ASSERT_TRUE(player->seeking.has_value());
    player->seeking->complete();
    EXPECT_TRUE(finish(again).succeeded());
    EXPECT_EQ(view->position(), milliseconds(1000));
}

TEST_F(ExportSuccessPreviewPlayerTest, PlayPausesAndAPlayToTheEndStartsOverFromTheBeginning)
{
    auto view = card();
    ready(*view, milliseconds(10000));
    EXPECT_TRUE(finish(view->togglePlayback()).succeeded());
    EXPECT_TRUE(view->isPlaying());
    EXPECT_TRUE(finish(view->togglePlayback()).succeeded());
    EXPECT_FALSE(view->isPlaying());
    // Not playing and finished: the state after a play to the end, which the next toggle must tell
    // apart from a pause.
    player->reportState({ false, true });
    auto replay = view->togglePlayback();
    // The replay seeks to the start and waits for it, so the task would never finish if the seek
    // were left unsettled.
    ASSERT_TRUE(pumpUntil([&] { return player->seeking.has_value(); }));
    player->seeking->complete();
    EXPECT_TRUE(finish(replay).succeeded());
    // The pause is followed by a fresh "play" because the track had ended, and the only seek is
    // the one to zero.
    EXPECT_EQ(player->calls, (std::vector<std::string> { "play", "pause", "play" }));
    EXPECT_EQ(player->seeks, (std::vector<milliseconds> { milliseconds(0) }));
    // The fixture shares ownership of the player, so its calls can still be read after the card is
    // gone.
    view.reset();
    EXPECT_EQ(player->calls.back(), "stop") << "the card's player goes with it";
}

// Bars by the played fraction: at 0 every bar is in the unplayed grey, at 1
// every bar in the played one; a bar of 0 still shows; no bars → 64 flat ones.
TEST_F(ExportSuccessPreviewPlayerTest, BarsTakeThePlayedColourUpToTheProgress)
{
    auto view = card();
    ready(*view, milliseconds(10000));
    // Full-length bars reach up to the sampled row, whereas bar 10 tests the smallest length that
    // is drawn.
    std::vector<double> values(96, 1.0);
    values[10] = 0.0;
    bars.complete(values);
    ASSERT_TRUE(pumpUntil([&] { return ! view->isWaveformLoading(); }));
    const auto area = view->waveformArea();
    // One bar for each value, spread over the whole width; barX relies on this to find bar i.
    const auto step = static_cast<float>(area.getWidth()) / 96.0f;
    // The pixel a 2.1-wide bar covers whole.
    const auto barX = [&](int i) { return area.getX() + static_cast<int>(std::floor(step * (static_cast<float>(i) + 0.5f))); };
    const auto brightnessAt = [&](const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getBrightness(); };

    const auto atStart = onBlack(*view);
    // Position equal to length gives a fraction of 1, so even the last bars count as played.
    player->report(milliseconds(10000), milliseconds(10000));
    const auto atEnd = onBlack(*view);
    // A full bar takes 0.78 of the height around the centre, leaving 0.11 free above it, so a row
    // at 0.15 lies just inside.
    const int nearTop = area.getY() + juce::roundToInt(area.getHeight() * 0.15f);
    // One bar near each end and one in the middle, none of them the bar of 0.
    for (const int i : { 1, 40, 94 })
    {
        SCOPED_TRACE(i);
        EXPECT_LT(brightnessAt(atStart, barX(i), nearTop), 0.85f) << "unplayed";
        EXPECT_GT(brightnessAt(atEnd, barX(i), nearTop), 0.9f) << "played";
    }
    // The bar of 0 is 0.04 long: lit at the centre line, dark just off it.
    EXPECT_GT(brightnessAt(atEnd, barX(10), area.getCentreY()), 0.8f);
    EXPECT_LT(brightnessAt(atEnd, barX(10), area.getCentreY() - 6), 0.5f);

    // No bars: 64 placeholder bars of 0.18.
    bars = async::Completer<std::vector<double>>("none");
    auto flat = card("/exports/flat.wav");
    // An empty result ends the loading like any other, and the card keeps the empty list instead
    // of filling it with the placeholder values.
    bars.complete({});
    ASSERT_TRUE(pumpUntil([&] { return ! flat->isWaveformLoading(); }));
    EXPECT_TRUE(flat->waveform().empty());
    const auto flatImage = onBlack(*flat);
    const auto flatArea = flat->waveformArea();
    const float flatStep = static_cast<float>(flatArea.getWidth()) / 64.0f;
    // The middle of bar 20, counted from 0: 20 steps to its left edge and half a step more.
    const int x = flatArea.getX() + static_cast<int>(std::floor(flatStep * 20.5f));
    // 46 × 0.78 × 0.18 is about 6.5 px long: lit 2 px off the centre line, dark 6 px off it.
    EXPECT_GT(brightnessAt(flatImage, x, flatArea.getCentreY() - 2), 0.4f);
    EXPECT_LT(brightnessAt(flatImage, x, flatArea.getCentreY() - 6), 0.3f);
}

} // namespace
} // namespace tramelo
