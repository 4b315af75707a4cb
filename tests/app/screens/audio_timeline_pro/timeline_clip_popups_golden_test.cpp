/*
 * Paints the selected-clip, paste and region popups and the ghost row of a sample drag into one
 * image per language and compares it with a stored picture. SetUp brings the shared gesture state
 * to a point where the three popups show at once, and render builds them from that state and
 * paints them at fixed places. The positions that the layout works out therefore do not reach the
 * picture, while sizes, buttons and labels do.
 */
#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/timeline_clip_popups.h"
#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/fake_time.h"

#include <chrono>

namespace tramelo
{
namespace
{
// The three popups as one build places them, and the ghost row of a drag
// that offers a new row, on the timeline's dark backdrop.
class TimelineClipPopupsGolden : public testing::TimelineClipGesturesFixture<testing::FakeTimeTest>
{
public:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        ui::TypefaceSetup::install();
        setRows(3);
        view.headerWidth = 144.0;
        view.playhead = &playhead;
        view.hasCopiedClips = true;
        auto& c = view.callbacks;
        // Two seconds of source behind a two-second clip: with the playhead at 1000 ms, one second
        // lies on each side of a split.
        c.clipTrimEndMs = [this](const EditorClip& clip) { return measures.at(clip.get()).trimStartMs + 2000.0; };
        c.onOpenClipOptions = [](std::int64_t) {};
        c.onCutClipAt = [](std::int64_t, double) {};
        c.onCreateSampler = [](std::int64_t) { return async::Task<>::completed(); };
        c.onOpenPitchLab = [](std::int64_t) { return async::Task<>::completed(); };
        c.canPasteCopiedClipAtRow = [](std::int64_t) { return true; };
        addClip(0, 0.0, 2000.0);
        gestures.selectedClipIndices = { 0 };
        gestures.primarySelectedClipIndex = 0;
        playhead.setValue(std::chrono::milliseconds(1000));
        gestures.pastePopupVisible = true;
        gestures.pastePopupRow = 1;
        gestures.pastePopupMs = 2000.0;
        gestures.regionPopupVisible = true;
        gestures.regionPopupRow = 2;
        gestures.regionPopupMs = 1000.0;
        gestures.regionPopupLocalPosition = TimelineClipGestures::Point(200.0, geometry.rowTopForIndex(2) + 20.0);
    }

    juce::Image render(const std::string& language)
    {
        view.l10n = L10nContext { Locale::parse(language), nullptr };
        TimelineClipPopups popups;
        popups.build(gestures, view, 336.0, 400.0);
        // Ends the fades at once, so that the picture does not depend on the time that has passed.
        popups.finishFades();
        TimelineSampleDropGhostRow ghost;
        ghost.setBounds(0, 0, 336, 102);
        ghost.build(L10n::translate(view.l10n, "Drop to create a new row"), SampleDropGhostGridPainter { 0.1, 0.0, 120.0, 4, 4, 8 }, 60.0,
                    190.0);

        juce::Image image(juce::Image::ARGB, 480, 260, true);
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xFF15171C));
        const auto place = [&](juce::Component& c, int x, int y) {
            // Restores the origin after each component. Without it the offsets would add up, and
            // the second popup would land at (16, 64) instead of (8, 56).
            juce::Graphics::ScopedSaveState saved(g);
            g.setOrigin(x, y);
            c.paintEntireComponent(g, true);
        };
        place(popups.selectedClipPopup(), 8, 8);
        place(popups.pastePopup(), 8, 56);
        place(popups.regionPopup(), 100, 56);
        // 144 + 336 = 480, so the ghost row ends at the image's right edge.
        place(ghost, 144, 150);
        return image;
    }

    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
};

TEST_F(TimelineClipPopupsGolden, TheThreePopupsAndTheGhostRowInEachLanguage)
{
    // An empty result means a match. EXPECT lets the remaining languages run after one has failed.
    for (const auto* language : { "en", "ko", "ja" })
        EXPECT_EQ(testing::compareWithGolden(render(language), juce::String("timeline/clip_popups_") + language), "") << language;
}

} // namespace
} // namespace tramelo
