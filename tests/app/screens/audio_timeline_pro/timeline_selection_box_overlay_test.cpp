// Regenerate the golden after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='TimelineSelectionBoxOverlay*'
#include "app/screens/audio_timeline_pro/timeline_selection_box_overlay.h"

#include "tests/app/screens/audio_timeline_pro/timeline_clip_gestures_fixture.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/offscreen_render.h"

namespace tramelo
{
namespace
{
// Places the overlay in a bare 400 by 150 px content and drives it through the fixture's gesture
// fields, so what it shows follows from the two box points, the active flag and a header 144 px
// wide.
class TimelineSelectionBoxOverlay : public testing::TimelineClipGesturesTest
{
public:
    // The rows' content behind the box, as dark as the timeline's.
    struct Content : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        view.headerWidth = 144;
        // JUCE components start hidden and addChildComponent leaves them so, which means that a
        // visible overlay was switched on by build().
        content.addChildComponent(overlay);
        content.setSize(400, 150);
    }

    Content content;
    tramelo::TimelineSelectionBoxOverlay overlay;
};

TEST_F(TimelineSelectionBoxOverlay, TheBoxStandsRightOfTheHeaderColumnOnlyWhileDragged)
{
    gestures.selectionBoxActive = true;
    gestures.selectionBoxOrigin = TimelineClipGestures::Point { 200.5, 110.25 };
    gestures.selectionBoxCurrent = TimelineClipGestures::Point { 20, 30 };
    gestures.selectionBoxOriginScrollMs = 0.0;
    overlay.build(gestures);
    EXPECT_EQ(overlay.getComponentID(), "timeline_selection_box");
    EXPECT_TRUE(overlay.isVisible());
    // Both start as true, so a false can come only from the call, which writes through the
    // references.
    bool self = true, children = true;
    overlay.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "the box never takes the pointer";
    // The points count from the header's right edge and may come in either order. Here left is 144
    // + 20 = 164 and right 144 + 200.5 = 344.5, taken out to 345; the bottom 110.25 goes to 111.
    EXPECT_TRUE(overlay.getBounds().contains(juce::Rectangle<int>(164, 30, 181, 81)));

    const auto image = testing::renderOffscreen(content, content.getWidth(), content.getHeight());
    const auto problem = testing::compareWithGolden(image, "timeline/selection_box");
    EXPECT_TRUE(problem.isEmpty()) << problem;

    gestures.selectionBoxActive = false;
    overlay.build(gestures);
    EXPECT_FALSE(overlay.isVisible());
}

TEST_F(TimelineSelectionBoxOverlay, PointsFarOutsideTheRowsStillGiveUsableBounds)
{
    gestures.selectionBoxActive = true;
    // These values do not fit an int, so they have to be limited before they become component
    // bounds.
    gestures.selectionBoxOrigin = TimelineClipGestures::Point { -1.0e300, 10 };
    gestures.selectionBoxCurrent = TimelineClipGestures::Point { 1.0e300, 20 };
    overlay.build(gestures);
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_LE(overlay.getX(), 0);
    EXPECT_GE(overlay.getRight(), 400);
}

} // namespace
} // namespace tramelo
