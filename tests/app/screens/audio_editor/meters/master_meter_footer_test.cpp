/*
 * Tests the footer tile that shows the master's level and opens or closes the master rack. No
 * engine and no polling take part: the tests write packed levels straight into the bus of a real
 * EditorMeters, and the footer follows that bus. Its callbacks are recorded, and the one that
 * opens the rack also changes the expanded state, which the next footer is built from. Pictures
 * are checked against goldens, and partial repaints against a full redraw.
 */
#include "app/screens/audio_editor/meters/master_meter_footer.h"

#include "app/screens/audio_editor/meters/editor_meters.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/halo_highlighter.h"
#include "app/widgets/meters/level_meters.h"
#include "tests/app/screens/audio_editor/meters/editor_meter_doubles.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/fake_time.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/repaint_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo::testing
{
namespace
{

using namespace std::chrono_literals;

// The right panel's blue, over which the footer is shown.
struct Panel : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF35507A)); }
};

class MasterMeterFooterTest : public FakeTimeTest
{
protected:
    void SetUp() override
    {
        FakeTimeTest::SetUp();
        // Installed before a test makes a footer, so that its text is laid out in the program's
        // typefaces.
        ui::TypefaceSetup::install();
    }

    // Each service writes down what it was told. The rack service also sets the state, as the
    // editor would, so a footer made afterwards shows the other title.
    MasterMeterFooter::Services footerServices()
    {
        MasterMeterFooter::Services s;
        s.reportUiClick = [this](const std::string& event, const std::string& surface) {
            clicks.push_back(event + "@" + surface);
        };
        s.openMasterRack = [this](bool expanded) {
            opened.push_back(expanded);
            meters.setMasterMeterExpandedState(expanded);
        };
        s.masterOpened = [this] { ++onboardingSteps; };
        return s;
    }

    // The footer takes its state and language when it is made. Set the expanded state first, and
    // make a new footer to see a change.
    std::unique_ptr<MasterMeterFooter> makeFooter(const char* language)
    {
        auto footer = std::make_unique<MasterMeterFooter>(meters, highlighter, L10nContext { Locale { language, {} }, nullptr },
                                                          footerServices());
        footer->setBounds(0, 0, 340, static_cast<int>(widgets::EditorPanelMasterMeter::tileHeight));
        return footer;
    }

    // Turns the level into an amplitude, for instance -6 dB into about 0.501. The left channel
    // gets it in full and the right one 0.8 of it, so the left sets the held peak. One group of
    // five values reaches the master only.
    void publishMaster(double peakDb)
    {
        const double amp = std::pow(10.0, peakDb / 20.0);
        const double list[] = { amp, amp * 0.8, amp * 0.5, amp * 0.4, 0.0 };
        meters.meters().updateFromPacked(list);
    }

    // The meters are built from the doubles and so come after them. Footers are locals of the
    // tests, which go before both.
    EditorMeterDoubles doubles { scheduler };
    EditorMeters meters { doubles.store(), doubles.services() };
    widgets::HaloHighlighter highlighter;
    std::vector<std::string> clicks;
    std::vector<bool> opened;
    int onboardingSteps = 0;
};

TEST_F(MasterMeterFooterTest, MatchesItsGoldensExpandedAndCollapsed)
{
    // Three languages in two states give six goldens.
    for (const char* language : { "en", "ko", "ja" })
        for (const bool expanded : { false, true })
        {
            SCOPED_TRACE(std::string(language) + (expanded ? " expanded" : " collapsed"));
            meters.setMasterMeterExpandedState(expanded);
            auto footer = makeFooter(language);
            publishMaster(-6.0);
            const auto name = juce::String("editor/master_footer_") + (expanded ? "expanded_" : "collapsed_") + language;
            Panel panel;
            panel.addAndMakeVisible(*footer);
            const auto problem = compareWithGolden(renderOffscreen(panel, 340, 94), name);
            panel.removeChildComponent(footer.get());
            EXPECT_TRUE(problem.isEmpty()) << problem;
            // The title is the name a screen reader would speak; a golden picture cannot show that
            // it is missing.
            EXPECT_EQ(footer->tile().getTile().getTitle().isEmpty(), false);
        }
}

TEST_F(MasterMeterFooterTest, TheToggleReportsOpensTheRackAndTellsTheOnboarding)
{
    auto footer = makeFooter("en");
    // The title names what a press will do, not the present state.
    EXPECT_EQ(footer->tile().getTile().getTitle(), "Expand Master Rack");
    footer->toggle();
    EXPECT_EQ(clicks, std::vector<std::string> { "tablet_master_meter_expand@right_panel" });
    EXPECT_EQ(opened, std::vector<bool> { true });
    EXPECT_EQ(onboardingSteps, 1);

    // The editor rebuilds the footer with the new state.
    footer = makeFooter("en");
    EXPECT_EQ(footer->tile().getTile().getTitle(), "Collapse Master Rack");
    footer->toggle();
    // The reported event follows the state before the press: an expanded rack reports a collapse.
    EXPECT_EQ(clicks.back(), "tablet_master_meter_collapse@right_panel");
    EXPECT_EQ(opened, (std::vector<bool> { true, false }));
    EXPECT_EQ(onboardingSteps, 1) << "only opening is an onboarding step";
}

// In the program opening the rack rebuilds the panel's footer at once, so the
// footer that was pressed is gone before its toggle returns.
TEST_F(MasterMeterFooterTest, TheToggleOutlivesTheRebuildItsOwnRackOpeningMakes)
{
    std::unique_ptr<MasterMeterFooter> footer;
    // A second counter for the second footer tells whose callback ran after the rebuild.
    int stepsOfTheRebuiltFooter = 0;
    auto services = footerServices();
    services.openMasterRack = [&](bool expanded) {
        opened.push_back(expanded);
        meters.setMasterMeterExpandedState(expanded);
        auto rebuilt = footerServices();
        rebuilt.masterOpened = [&] { ++stepsOfTheRebuiltFooter; };
        // Destroys the footer while its own toggle is still on the stack. After this callback
        // returns, toggle may not use its members, so what it still needs must be taken
        // beforehand.
        footer.reset();
        footer = std::make_unique<MasterMeterFooter>(meters, highlighter, L10nContext { Locale { "en", {} }, nullptr }, std::move(rebuilt));
    };
    footer = std::make_unique<MasterMeterFooter>(meters, highlighter, L10nContext { Locale { "en", {} }, nullptr }, std::move(services));

    // The pointer refers to the first footer at the call and to the rebuilt one after it.
    footer->toggle();
    EXPECT_EQ(opened, std::vector<bool> { true });
    EXPECT_EQ(onboardingSteps, 1) << "the pressed footer's own step, taken before it went";
    EXPECT_EQ(stepsOfTheRebuiltFooter, 0);
    EXPECT_EQ(footer->tile().getTile().getTitle(), "Collapse Master Rack");
}

TEST_F(MasterMeterFooterTest, FollowsTheMasterFrameAndItsHeldPeakInPlace)
{
    auto footer = makeFooter("en");
    // The address is kept to show that a new level changes this view and does not replace it.
    const auto* meterView = &footer->meter();
    publishMaster(-3.0);
    // The test hands the footer nothing. It has the bus's own frame object because it listens to
    // the bus.
    EXPECT_EQ(footer->meter().frame(), meters.meters().master());
    EXPECT_EQ(&footer->meter(), meterView) << "nothing is rebuilt";
    EXPECT_EQ(footer->tile().getTile().getDescription(), "Expand Master Rack");

    // The readout holds -3 dBFS while the level falls.
    scheduler.advance(500ms);
    // 500 ms is still inside the 900 ms hold, so the fall to -20 dB must leave the held peak at
    // -3.
    publishMaster(-20.0);
    const double held = meters.heldPeakDbForRow(MeterPeakHolds::masterKey, *meters.meters().master());
    EXPECT_NEAR(held, -3.0, 1e-9);
    meters.meters().zeroAll();
    EXPECT_EQ(footer->meter().frame(), MeterBus::zeroFrame());
}

// A new master frame repaints the meter's moved stretches and, when the held
// peak's text changes, the readout's box: never the whole tile. Redrawing
// just that area gives the picture a full redraw gives.
TEST_F(MasterMeterFooterTest, ANewFrameRepaintsTheMeterAndANewReadoutItsBoxOnly)
{
    const int width = 340;
    const int height = static_cast<int>(widgets::EditorPanelMasterMeter::tileHeight);
    auto footer = makeFooter("en");
    Panel panel;
    panel.setVisible(true);
    panel.addAndMakeVisible(*footer);
    // Published and drawn before the recorder is attached, so the first full paint does not count
    // as a repaint.
    publishMaster(-6.0);
    auto image = renderOffscreen(panel, width, height);
    auto& recorder = RepaintRecorder::attach(panel);
    // The footer lies at the panel's origin, so this area can be compared with the areas recorded
    // on the panel.
    const auto meterArea = footer->getLocalArea(&footer->meter(), footer->meter().getLocalBounds());

    // Held at -6 dBFS: the readout stays.
    publishMaster(-9.0);
    // The fake clock has not moved since the -6 dB peak, so the hold cannot have begun to fall and
    // the readout's text stays the same.
    auto area = recorder.take();
    EXPECT_FALSE(area.isEmpty());
    EXPECT_TRUE(meterArea.contains(area.getBounds())) << area.getBounds().toString();
    EXPECT_FALSE(area.containsRectangle(meterArea)) << "only the lanes' moved stretches";
    // Only the reported area is painted over the old picture. A spot that changed but was not
    // reported stays old and differs from the full redraw.
    RepaintRecorder::paintArea(panel, image, area);
    // The renderer's coverage at a clip's edge can be one level off.
    EXPECT_EQ(countDifferentPixels(image, renderOffscreen(panel, width, height), 1), 0);

    // A higher peak: "-3.0 dBFS" in the header row.
    publishMaster(-3.0);
    area = recorder.take();
    EXPECT_FALSE(area.getBounds().isEmpty());
    auto header = area;
    // Cuts away the meter and what lies below it, leaving the strip above, where the readout is.
    header.clipTo(juce::Rectangle<int>(0, 0, width, meterArea.getY()));
    EXPECT_FALSE(header.isEmpty());
    EXPECT_LT(header.getBounds().getWidth(), width / 2) << "the readout's box, not the tile";
    RepaintRecorder::paintArea(panel, image, area);
    EXPECT_EQ(countDifferentPixels(image, renderOffscreen(panel, width, height), 1), 0);

    // The same levels in another frame object: nothing.
    publishMaster(-3.0);
    EXPECT_TRUE(recorder.take().isEmpty());
    panel.removeChildComponent(footer.get());
}

TEST_F(MasterMeterFooterTest, EveryServiceIsRequired)
{
    // With every service empty the constructor must throw, so a footer that would fail at its
    // first press cannot be made.
    EXPECT_THROW(MasterMeterFooter(meters, highlighter, L10nContext {}, MasterMeterFooter::Services {}),
                 std::invalid_argument);
}

} // namespace
} // namespace tramelo::testing
