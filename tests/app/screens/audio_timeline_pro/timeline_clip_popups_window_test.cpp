/*
 * Drives the timeline with mouse and key events through a real window: copy a clip, paste it from
 * the popup on an empty lane, then select two clips with a band. The fixture plays the part of the
 * editor. The view reports a change through a callback, the fixture writes it into its
 * description, and a later message shows that description again. As the answer comes by message,
 * the test pumps until a state is reached before it checks or goes on.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The timeline in a window, with a small editor of its own: it keeps the
// description, adopts the selection, holds the copied clips and adds a
// pasted copy at once. Clips are 2 s long, placed by their offsets.
class TimelineClipPopupsWindowTest : public testing::XvfbWindowTest
{
protected:
    // The window leaves the desktop while its child still exists, and the timeline goes before the
    // base fixture is torn down. The reset also leaves a null pointer for messages of reshow that
    // are still queued.
    void TearDown() override
    {
        window.removeFromDesktop();
        timeline.reset();
        XvfbWindowTest::TearDown();
    }

    void start()
    {
        timeline = std::make_unique<AudioCanvasTimelineView>();
        for (int i = 0; i < 3; ++i)
            description.rows.push_back(TimelineRow { .rowId = i + 1, .name = "Row" });
        // Clip 0 covers 1000..3000 ms in row 0 and clip 1 covers 4000..6000 in row 1. Row 2 stays
        // empty for the paste.
        for (const auto& [row, seconds] : { std::pair { 0, 1.0 }, { 1, 4.0 } })
            addClip(row, seconds);
        description.playhead = &playhead;
        description.controller = &controller;
        // The editor's default copy binding: Control+C.
        description.copyClipsShortcut = DesktopShortcutBinding { 'c', false, true };
        auto& c = description.callbacks;
        // Offsets are in seconds, the timeline's times in milliseconds. onPasteClipAt converts the
        // other way.
        c.clipStartMs = [](const EditorClip& clip) { return clip->offset * 1000.0; };
        c.clipTimelineDurationMs = [](const EditorClip&) { return 2000.0; };
        c.onSelectionChanged = [this](const std::vector<std::int64_t>& clips, std::int64_t primary, TimelineSelectionChangeOrigin) {
            description.selectedClipIndices = clips;
            description.primarySelectedClipIndex = primary;
            reshow();
        };
        c.onCopyClip = [this](std::int64_t) {
            description.hasCopiedClips = true;
            reshow();
        };
        c.onGlueClips = [](const std::vector<std::int64_t>&) { return async::Task<>::completed(); };
        c.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
        c.onPasteClipAt = [this](std::int64_t row, double ms) {
            addClip(row, ms / 1000.0);
            // Goes up whenever a clip is added after the first show.
            description.clipTopologyRevision += 1;
            reshow();
            // The task is complete before the new clip is on view, as reshow only queues the
            // build. The test therefore waits for the clip count.
            return async::Task<bool>::completed(true);
        };
        window.setBounds(20, 20, 1200, 700);
        window.addAndMakeVisible(*timeline);
        timeline->setBounds(window.getLocalBounds());
        timeline->show(description);
    }

    void addClip(std::int64_t row, double seconds)
    {
        AudioTrack clip;
        clip.rowIndex = row;
        clip.offset = seconds;
        description.clips.emplace_back(std::move(clip));
    }

    // The editor's next build, after the callback that changed it returns.
    void reshow()
    {
        // The message can outlive the fixture, so the weak pointer is tested first: only when it
        // is alive may the timeline member be read.
        juce::MessageManager::callAsync([this, alive = std::weak_ptr<int>(token)] {
            if (! alive.expired() && timeline != nullptr)
                timeline->show(description);
        });
    }

    // Opaque, so that the screen can be compared with what it paints.
    struct Window : juce::Component
    {
        Window() { setOpaque(true); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    } window;
    std::unique_ptr<AudioCanvasTimelineView> timeline;
    AudioCanvasTimeline description;
    AudioCanvasTimelineController controller;
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    // Expires with the fixture. It is declared last and so is destroyed before the other members.
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

TEST_F(TimelineClipPopupsWindowTest, AClipCopiedWithControlCIsPastedFromThePopupOfAnEmptyLaneAndTwoSelectedClipsGetTheNarrowPopup)
{
    start();
    // The window has a peer only once it is on the desktop, so this comes before getPeer.
    ASSERT_FALSE(showAndCaptureWindow(window).isNull());
    auto* peer = window.getPeer();
    ASSERT_NE(peer, nullptr);
    auto& state = timeline->state();
    // The peer takes positions relative to the window, so the canvas origin is brought into the
    // same coordinates.
    const auto canvasOrigin = timeline->body().canvas().getScreenPosition() - window.getScreenPosition();
    // A point 30 px below the top of a row at the given time, worked out from the viewport as it
    // is when called.
    const auto at = [&](double ms, int row) {
        return juce::Point<float>(static_cast<float>(canvasOrigin.x + state.viewport().xForTime(ms)),
                                  static_cast<float>(canvasOrigin.y + state.rowGeometry().rowTopForIndex(row) + 30.0));
    };
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    auto time = juce::Time::currentTimeMillis();
    // Moves the clock on by 20 ms per event, so that the events have rising times whatever the
    // speed of the test.
    const auto send = [&](juce::Point<float> p, juce::ModifierKeys mods) {
        peer->handleMouseEvent(mouse, p, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time += 20);
    };
    // The first event moves the pointer there with no button down, so that the press does not look
    // like a drag from the previous place.
    const auto click = [&](juce::Point<float> p) {
        send(p, {});
        send(p, left);
        send(p, {});
    };

    // Select the first clip and copy it with Control+C.
    click(at(2000.0, 0));
    ASSERT_TRUE(pumpUntil([&] { return timeline->description()->selectedClipIndices == std::vector<std::int64_t> { 0 }; }));
    // The key press goes to the focused component, so the focus must have arrived before it is
    // sent.
    ASSERT_TRUE(pumpUntil([&] { return timeline->hasKeyboardFocus(true); }));
    // The modifiers are global state. They are cleared right after the key, or Control would still
    // count as held for the clicks that follow.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier);
    peer->handleKeyPress(juce::KeyPress('c', juce::ModifierKeys::ctrlModifier, 0));
    juce::ModifierKeys::currentModifiers = {};
    ASSERT_TRUE(pumpUntil([&] { return timeline->description()->hasCopiedClips; }));

    // A click on an empty lane opens the paste popup there.
    click(at(8200.0, 2));
    auto& paste = timeline->body().clipPopups().pastePopup();
    // Waits for full opacity, so the popup's fade is over before it is measured and clicked.
    ASSERT_TRUE(pumpUntil([&] { return paste.isShown() && paste.isVisible() && paste.getAlpha() >= 1.0f; }));
    EXPECT_EQ(paste.getComponentID(), "timeline_paste_popup");
    EXPECT_EQ(paste.getWidth(), 79);
    // Two 34 × 34 actions in the middle of the 79 × 36 bar.
    ASSERT_EQ(paste.buttons().size(), 2u);
    const auto first = paste.getLocalArea(paste.buttons()[0], paste.buttons()[0]->getLocalBounds());
    const auto second = paste.getLocalArea(paste.buttons()[1], paste.buttons()[1]->getLocalBounds());
    EXPECT_EQ(first.getWidth(), 34);
    EXPECT_EQ(first.getHeight(), 34);
    EXPECT_EQ(first.getY(), 1);
    // The two buttons leave an odd 11 px of the 79, so the outer margins may differ by one.
    EXPECT_NEAR(first.getX(), paste.getWidth() - second.getRight(), 1);

    // Its "Place clone" pastes a copy at the pressed cell.
    auto* placeClone = paste.buttons().front();
    const auto button = placeClone->getScreenBounds().getCentre() - window.getScreenPosition();
    click(button.toFloat());
    ASSERT_TRUE(pumpUntil([&] { return timeline->description()->clips.size() == 3; }));
    const auto& pasted = timeline->description()->clips.back();
    EXPECT_EQ(pasted->rowIndex, 2);
    // The copy starts at the segment that holds the press, not at 8200 itself.
    EXPECT_DOUBLE_EQ(pasted->offset * 1000.0, state.clipGestures().segmentStartMsForTap(8200.0));
    EXPECT_FALSE(paste.isShown());

    // Two selected clips, by a band over them with the clipboard emptied: four actions, 168 px.
    description.hasCopiedClips = false;
    reshow();
    ASSERT_TRUE(pumpUntil([&] { return ! timeline->description()->hasCopiedClips; }));
    // The band starts at 500 ms, before clip 0, so the press meets an empty part of the lane and
    // does not drag a clip. It ends at 6500 in row 1, past the end of clip 1, and stays clear of
    // the copy in row 2.
    send(at(500.0, 0), {});
    send(at(500.0, 0), left);
    for (const double ms : { 700.0, 3000.0, 6500.0 })
        send(at(ms, 1), left);
    send(at(6500.0, 1), {});
    ASSERT_TRUE(pumpUntil([&] { return timeline->description()->selectedClipIndices == std::vector<std::int64_t> { 0, 1 }; }));
    auto& selected = timeline->body().clipPopups().selectedClipPopup();
    ASSERT_TRUE(pumpUntil([&] { return selected.isShown() && selected.getAlpha() >= 1.0f; }));
    EXPECT_EQ(selected.getComponentID(), "selected_clip_popup");
    EXPECT_EQ(selected.getWidth(), 168);
}

} // namespace
} // namespace tramelo
