/*
 * Drives the brand button's popover and the info content against a plain component window, mostly
 * by calling the mouse and key handlers directly instead of sending system input. The first
 * fixture keeps the close callback handed to the content and counts closing reports, so a test can
 * close from either side and check that one report follows. Animations and a fake clock are
 * switched on where the time between opening and closed matters; elsewhere settle() is enough to
 * finish a change. The info tests hold version requests open until the test answers them, and
 * collect launched addresses under a mutex because launches run on worker threads.
 */
#include "app/widgets/tramelo_rail_brand_popover.h"
#include "app/widgets/tramelo_rail_info_popover.h"

#include "app/ui/tr.h"
#include "embedding/async/completer.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/tab_from.h"
#include "tests/support/xvfb_window_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <tuple>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// A window with the brand button where the rail puts it.
class RailPopoverTest : public tramelo::testing::KitTest
{
protected:
    // The popover joins the window as its one child, at (18, 56). Later checks rest on both facts:
    // a closed popover leaves a child count of 1, and the panel's expected position is worked out
    // from that corner.
    void SetUp() override
    {
        KitTest::SetUp();
        // Made once JUCE is up: its animation is a timer.
        owned = std::make_unique<TrameloRailBrandPopover>(
            [this](std::function<void()> close) {
                // The popover hands this callback to the content it builds. Keeping a copy lets a
                // test close the popover as a link inside the panel would; the next run of the
                // builder replaces it.
                closeFromContent = close;
                auto content = std::make_unique<juce::Component>();
                content->setSize(TrameloRailBrandPopover::panelWidth, 200);
                return content;
            },
            [this] { ++closings; });
        window.setBounds(0, 0, 1000, 700);
        window.addAndMakeVisible(popover());
        popover().setTopLeftPosition(18, 56);
    }

    // The popover goes before the base fixture shuts down. Left to the member's own destruction it
    // would outlive KitTest::TearDown, since members are destroyed after TearDown has run.
    void TearDown() override
    {
        owned.reset();
        KitTest::TearDown();
    }

    // The event names c as both its target and its origin, so p is in c's own coordinates. The
    // press position equals p and the click count is 1, which makes it a plain click without a
    // drag.
    static juce::MouseEvent clickAt(juce::Component& c, juce::Point<float> p)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0, 0, 0, 0, &c, &c, juce::Time::getCurrentTime(), p,
                                juce::Time::getCurrentTime(), 1, false);
    }

    // Calls mouseUp alone, at a point just inside the button's corner. It toggles: a closed
    // popover opens and an open one closes, while one that is still closing ignores it.
    void press() { popover().mouseUp(clickAt(popover(), { 5.0f, 5.0f })); }

    int closings = 0;
    std::function<void()> closeFromContent;
    juce::Component window;
    // Held by pointer so that construction can wait for SetUp. It is null again after TearDown, so
    // popover() may be used only between the two.
    std::unique_ptr<TrameloRailBrandPopover> owned;
    TrameloRailBrandPopover& popover() { return *owned; }
};

TEST_F(RailPopoverTest, EveryWayOfClosingClosesOnceAndCallsBackOnce)
{
    struct Case
    {
        const char* name;
        std::function<void()> close;
    };
    // The lambdas look up the panel, the overlay and the stored callback when they run, not when
    // the table is built: at this point the popover is closed and none of them exists yet.
    const Case cases[] = {
        { "Escape", [this] { EXPECT_TRUE(popover().getPanel()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey))); } },
        { "a click outside the panel", [this] { popover().getOverlay()->mouseDown(clickAt(*popover().getOverlay(), { 900.0f, 600.0f })); } },
        { "the content's close", [this] { closeFromContent(); } },
        { "the brand button again", [this] { press(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        closings = 0;
        press();
        ASSERT_TRUE(popover().isOpen());
        auto* panel = popover().getPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->getComponentID(), "tramelo-rail-info-panel");
        // The panel stands 24 pixels to the right of the button with its top level with the
        // button's: x is 18 + size + 24, y is the button's own 56.
        EXPECT_EQ(panel->getBounds().getPosition(), juce::Point<int>(18 + TrameloRailBrandPopover::size + 24, 56));
        EXPECT_EQ(panel->getWidth(), TrameloRailBrandPopover::panelWidth);
        // JUCE paints children in index order, so the last index is the front. While open the
        // window holds the button and the overlay, and the overlay has to come last to catch
        // presses meant for the page.
        EXPECT_EQ(window.getIndexOfChildComponent(popover().getOverlay()), window.getNumChildComponents() - 1) << "above everything";
        EXPECT_FALSE(panel->keyPressed(juce::KeyPress('a'))) << "other keys are left alone";
        ASSERT_TRUE(popover().isOpen());

        c.close();
        // Lets the closing run to its end before the state is read; the overlay has to be gone
        // from the window by then, not just hidden, which leaves the brand button as the one
        // child.
        settle();
        EXPECT_FALSE(popover().isOpen());
        EXPECT_EQ(popover().getOverlay(), nullptr);
        EXPECT_EQ(window.getNumChildComponents(), 1);
        EXPECT_EQ(closings, 1);
        popover().close(); // closing a closed popover calls nothing
        EXPECT_EQ(closings, 1);
    }
}

TEST_F(RailPopoverTest, APressWhileClosingDoesNothing)
{
    // Without animations the closing state would be over too soon to press into. The fake clock
    // lets the test stop between the start of closing and closeMs.
    enableAnimations();
    useFakeClock();
    press();
    advance(TrameloRailBrandPopover::openMs);
    // The clock has moved, but the panel's alpha changes from a timer callback, so messages must
    // be pumped before it reads 1. Full alpha marks the end of the opening; a press before that
    // would test a different state.
    ASSERT_TRUE(pumpUntil([this] { return popover().getPanel()->getAlpha() == 1.0f; }));

    press(); // closes
    EXPECT_TRUE(popover().isClosing());
    press(); // ignored while closing
    // Opening from code is held to the same rule as a press: it neither revives the closing panel
    // nor queues a new opening.
    popover().open();
    EXPECT_TRUE(popover().isClosing());
    // The closing report belongs to the end of the fade, not its start. It is still 0 here
    // although closing has begun, and becomes 1 once closeMs has passed.
    EXPECT_EQ(closings, 0);
    advance(TrameloRailBrandPopover::closeMs);
    ASSERT_TRUE(pumpUntil([this] { return ! popover().isOpen(); }));
    EXPECT_EQ(closings, 1);
    press();
    EXPECT_TRUE(popover().isOpen()) << "open again once the closing finished";
}

// The window is resized while the popover shows: a press in the part it
// gained still lands on the barrier and closes the popover, instead of
// reaching the page beneath while the panel stays open.
TEST_F(RailPopoverTest, TheBarrierFollowsTheWindowWhileOpen)
{
    window.setVisible(true); // hit tests find only what is visible
    press();
    ASSERT_TRUE(popover().isOpen());
    // Taken before the first resize and compared after both, so a panel that moves with the
    // window's size is caught even if it moves by the same rule each time.
    const auto panelAt = popover().getPanel()->getBounds();
    // One size larger and one smaller than the starting 1000 by 700. At 1600 by 1000 the probed
    // point is (1598, 998), outside the old bounds, so an overlay that kept its first size would
    // miss it.
    for (const auto size : { juce::Point<int>(1600, 1000), juce::Point<int>(640, 480) })
    {
        SCOPED_TRACE(size.toString());
        window.setSize(size.x, size.y);
        EXPECT_EQ(popover().getOverlay()->getBounds(), window.getLocalBounds());
        EXPECT_EQ(window.getComponentAt(size.x - 2, size.y - 2), popover().getOverlay()) << "a press in the far corner meets the barrier";
        EXPECT_EQ(popover().getPanel()->getBounds(), panelAt) << "the panel stays beside the brand button";
    }
}

// Presses go where the window's hit test sends them. While the panel fades
// out its content takes none: a double click on a link would otherwise run
// the link twice. Reopened, the content takes presses again.
TEST_F(RailPopoverTest, AClosingPanelTakesNoPresses)
{
    enableAnimations();
    useFakeClock();
    window.setVisible(true); // hit tests find only what is visible
    // The second round checks the reopening: content that stayed deaf to presses after the first
    // fade would fail the first hit test of round 1.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        press();
        advance(TrameloRailBrandPopover::openMs);
        ASSERT_TRUE(pumpUntil([this] { return popover().getPanel()->getAlpha() == 1.0f; }));
        auto* panel = popover().getPanel();
        // Converted to window coordinates while the panel is open. The same point is used again
        // during the fade, so both hit tests ask about one spot and differ just in the popover's
        // state.
        const auto inPanel = window.getLocalPoint(panel, panel->getLocalBounds().getCentre());
        // isParentOf does not count the panel itself, so the hit has to be something inside it:
        // the content, not the bare panel.
        EXPECT_TRUE(panel->isParentOf(window.getComponentAt(inPanel))) << "an open panel's content takes presses";

        closeFromContent();
        ASSERT_TRUE(popover().isClosing());
        EXPECT_EQ(window.getComponentAt(inPanel), popover().getOverlay()) << "a second click meets the barrier";
        // A second click during the fade must not start another closing. The count after each
        // round is round + 1, so a double report would show as 2 in the first round.
        popover().getOverlay()->mouseDown(clickAt(*popover().getOverlay(), inPanel.toFloat()));
        advance(TrameloRailBrandPopover::closeMs);
        ASSERT_TRUE(pumpUntil([this] { return ! popover().isOpen(); }));
        EXPECT_EQ(closings, round + 1);
    }
}

// The keys stay in the open panel: Tab leaving it reached the brand button
// and the page behind the barrier, where Return pressed what the popover hid.
TEST_F(RailPopoverTest, TabStaysInTheOpenPanel)
{
    // Stands for the page: a focusable control outside the panel and behind everything else. Were
    // Tab to leave the panel, this is where the keys could end up.
    juce::TextButton behind("behind");
    window.addAndMakeVisible(behind);
    behind.setBounds(500, 500, 80, 30);
    behind.toBack();
    window.setVisible(true);
    struct Controls : juce::Component
    {
        Controls()
        {
            for (auto* b : { &first, &second })
                addAndMakeVisible(*b);
            setSize(TrameloRailBrandPopover::panelWidth, 120);
        }
        void resized() override
        {
            // JUCE's default focus order goes by position when no explicit order is set, top to
            // bottom. With y at 10 and 60, first comes before second, which the steps below depend
            // on.
            first.setBounds(10, 10, 100, 30);
            second.setBounds(10, 60, 100, 30);
        }
        juce::TextButton first { "first" }, second { "second" };
    };
    for (const bool withControls : { true, false })
    {
        SCOPED_TRACE(withControls ? "with controls" : "without controls");
        Controls* controls = nullptr;
        // This test needs content with real controls, so it builds its own popover next to the
        // fixture's, which stays closed throughout.
        TrameloRailBrandPopover withContent(
            [&](std::function<void()>) -> std::unique_ptr<juce::Component> {
                if (! withControls)
                    return std::make_unique<juce::Component>();
                auto c = std::make_unique<Controls>();
                // The popover takes ownership of the content when the builder returns, so this raw
                // pointer is good only as long as the content lives. The steps use it before
                // close() is called.
                controls = c.get();
                return c;
            },
            [] {});
        window.addAndMakeVisible(withContent);
        withContent.setTopLeftPosition(18, 120);
        withContent.open();
        auto& panel = *withContent.getPanel();
        if (withControls)
        {
            // Each row names the component the key starts from and the one that should get the
            // focus. The last two are the wraps: forwards from second goes back to first, and
            // backwards from first goes to second, never out to the page.
            const std::tuple<const char*, juce::Component*, bool, juce::Component*> steps[] = {
                { "Tab from the panel", &panel, true, &controls->first },
                { "Shift-Tab from the panel", &panel, false, &controls->second },
                { "Tab on", &controls->first, true, &controls->second },
                { "Tab from the last wraps", &controls->second, true, &controls->first },
                { "Shift-Tab from the first wraps", &controls->first, false, &controls->second },
            };
            for (const auto& [name, from, forwards, to] : steps)
            {
                SCOPED_TRACE(name);
                EXPECT_EQ(tramelo::testing::tabFrom(*from, forwards), to);
            }
        }
        else
            for (const bool forwards : { true, false })
                EXPECT_EQ(tramelo::testing::tabFrom(panel, forwards), &panel) << "a panel without controls keeps the keys";
        // Closed and settled before withContent leaves the scope, so the next round starts with no
        // overlay left in the window.
        withContent.close();
        settle();
    }
}

// The popover closed while its panel holds the keys gives them back to the
// brand button: JUCE handed them to the window's first control, which the
// next Return pressed.
class RailPopoverWindowTest : public tramelo::testing::XvfbDesktopTest<RailPopoverTest>
{
protected:
    // Gives the base fixture the window to put on the desktop. JUCE grants keyboard focus only to
    // a component that is showing, so the focus checks below cannot run on a window that was never
    // put there.
    juce::Component& desktopWindow() override { return window; }
};

TEST_F(RailPopoverWindowTest, ClosingFromTheKeysGivesThemBackToTheBrandButton)
{
    juce::TextButton first("first");
    window.addAndMakeVisible(first);
    // Placed higher than the brand button (y 10 against 56), so it comes first in the focus order
    // and is the control that would receive the keys if nobody handed them back.
    first.setBounds(200, 10, 80, 30);
    first.toBack();
    ASSERT_TRUE(pumpUntil([this] { return window.isShowing(); }));
    const struct
    {
        const char* name;
        std::function<void()> close;
    } cases[] = {
        { "Escape", [this] { popover().getPanel()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)); } },
        { "the content's close", [this] { closeFromContent(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The popover is opened from the keyboard here, not with press(): the button holds the
        // focus first, Return opens the panel, and the focus then has to travel to the panel and
        // back.
        popover().grabKeyboardFocus();
        ASSERT_TRUE(popover().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
        ASSERT_TRUE(popover().isOpen());
        // Passing true also counts a focused child, so the panel passes whether it or something in
        // it has the keys. The check after closing passes false: there the button itself must have
        // them.
        ASSERT_TRUE(popover().getPanel()->hasKeyboardFocus(true)) << "the panel takes the keys at once";
        c.close();
        settle();
        EXPECT_FALSE(popover().isOpen());
        EXPECT_TRUE(popover().hasKeyboardFocus(false));
        EXPECT_FALSE(first.hasKeyboardFocus(false));
    }
}

// Without its panel the brand button would open an empty popover; without the
// closing report the rail's update dot would not follow what the panel learnt.
// The panel's glass is clear: the library's tiles under it would run their
// text into the panel's. What lies under the panel is blurred, taken anew at
// each opening; beside it the page stays sharp.
TEST_F(RailPopoverTest, ThePanelBlursWhatLiesUnderIt)
{
    // Black and white stripes two pixels wide, or all white.
    struct Page : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            g.fillAll(juce::Colours::black);
            g.setColour(juce::Colours::white);
            // Striped, the step of 4 with a width of 2 gives columns 0 and 1 white, 2 and 3 black,
            // 4 and 5 white. Plain white fills column after column and covers the black.
            for (int x = 0; x < getWidth(); x += plainWhite ? 1 : 4)
                g.fillRect(x, 0, plainWhite ? 1 : 2, getHeight());
        }
        bool plainWhite = false;
    } page;
    page.setBounds(window.getLocalBounds());
    window.addAndMakeVisible(page);
    page.toBack();

    // The largest step in grey level between neighbouring pixels of a row.
    const auto sharpestEdge = [](const juce::Image& image, int y, int fromX, int toX) {
        int sharpest = 0;
        for (int x = fromX; x + 1 < toX; ++x)
            sharpest = std::max(sharpest, std::abs(int(image.getPixelAt(x + 1, y).getRed()) - int(image.getPixelAt(x, y).getRed())));
        return sharpest;
    };
    // The order matters: stripes first, then white. If the blur from the first opening were kept,
    // the white round would show the stripes' mid grey and miss its lower bound of 180.
    for (const bool plainWhite : { false, true })
    {
        SCOPED_TRACE(plainWhite ? "white page" : "striped page");
        page.plainWhite = plainWhite;
        page.repaint();
        press();
        settle();
        ASSERT_TRUE(popover().isOpen());
        const auto panel = popover().getPanel()->getBounds();
        const auto image = tramelo::testing::renderOffscreen(window, window.getWidth(), window.getHeight());
        const int y = panel.getCentreY();
        // Half of the striped page's columns are white, so an even blur lies near the middle of
        // the scale and should stay under 160. The white page has to come out above 180, and the
        // gap keeps the two cases apart.
        const auto centre = image.getPixelAt(panel.getCentreX(), y).getRed();
        if (plainWhite)
            EXPECT_GT(centre, 180) << "the page as it is now, not as it was at the last opening";
        else
        {
            // The samples keep 40 pixels away from the panel's edges, so that neither its rim nor
            // the transition there is measured as a stripe.
            EXPECT_LT(sharpestEdge(image, y, panel.getX() + 40, panel.getRight() - 40), 12) << "under the panel";
            EXPECT_GT(sharpestEdge(image, y, panel.getRight() + 40, panel.getRight() + 300), 100) << "beside the panel";
            EXPECT_LT(centre, 160);
        }
        popover().close();
        settle();
    }
}

// The mark is the rail's only sign of the brand: drawn at the faint opacity
// of the button's rim it was all but invisible.
TEST_F(RailPopoverTest, TheBrandButtonShowsItsMarkInOffWhite)
{
    for (const bool hovered : { false, true })
    {
        SCOPED_TRACE(hovered ? "hovered" : "at rest");
        if (hovered)
            popover().mouseEnter(clickAt(popover(), { 5.0f, 5.0f }));
        const auto image = tramelo::testing::renderOffscreen(popover(), popover().getWidth(), popover().getHeight());
        int brightest = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt(x, y);
                // The smallest channel is taken so that a strong colour does not pass for white,
                // and it is weighted by alpha so that a faint stroke does not pass either. Pure
                // white at alpha 64 scores 64, while an opaque 0xF4 grey scores 244, above the
                // limit of 224.
                brightest = std::max(brightest, pixel.getAlpha() * std::min({ pixel.getRed(), pixel.getGreen(), pixel.getBlue() }) / 255);
            }
        EXPECT_GT(brightest, 0xE0) << "the mark's strokes are off-white";
    }
}

TEST_F(RailPopoverTest, IsRefusedWithoutItsPanelOrClosingReport)
{
    const auto panel = [](std::function<void()>) { return std::make_unique<juce::Component>(); };
    // Each row leaves out exactly one of the two callbacks and supplies the other, so a refusal
    // can be put down to the one named in missing.
    const struct
    {
        const char* missing;
        TrameloRailBrandPopover::PanelBuilder builder;
        std::function<void()> closed;
    } cases[] = {
        { "infoPanelBuilder", nullptr, [] {} },
        { "onInfoClosed", panel, nullptr },
    };
    for (const auto& c : cases)
        tramelo::testing::expectRefusedWithout(c.missing, [&c] { TrameloRailBrandPopover refused(c.builder, c.closed); });
}

TEST_F(RailPopoverTest, TheBrandButtonShowsItsLabelAsATooltipInTheCurrentLanguage)
{
    const std::pair<const char*, const char*> cases[] = {
        { "en", "About Tramelo" },
        { "ko", "Tramelo 정보" },
        { "ja", "Tramelo について" },
    };
    EXPECT_EQ(popover().getTitle(), "About Tramelo") << "announced with the label";
    for (const auto& [language, label] : cases)
    {
        SCOPED_TRACE(language);
        // The same popover is asked in each language, so the label has to be looked up when the
        // tooltip is requested; text stored at construction would stay English.
        ui::Translation::setLanguage(language);
        // What the window's tooltip asks the component under the mouse for.
        auto* client = dynamic_cast<juce::TooltipClient*>(&popover());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->getTooltip(), juce::String::fromUTF8(label));
    }
    // The language is set through a static call and would outlast this test, so English is put
    // back for the tests that follow.
    ui::Translation::setLanguage("en");
}

// Version requests the test answers when it likes.
class ScriptedUpdates final : public AppUpdatePromptService
{
public:
    // Leaves the request open: the caller gets a task that finishes only when the test completes
    // the stored completer.
    async::Task<std::optional<AppVersionStatus>> getVersionStatus() override
    {
        pending.emplace_back("version status", false);
        return pending.back().task();
    }
    bool checksForUpdates() const noexcept override { return true; }
    // Completes the newest request, so with several views alive the answer goes to the one made
    // last. At least one request must have been made, since back() on an empty vector is
    // undefined.
    void answer(std::optional<AppVersionStatus> status) { pending.back().complete(std::move(status)); }

    // Completers are never taken out, answered or not, so the size is the number of requests made
    // so far.
    std::vector<async::Completer<std::optional<AppVersionStatus>>> pending;
};

class RailInfoPopoverTest : public tramelo::testing::KitTest
{
protected:
    // The view sends its first version request while it is being constructed, which is why tests
    // can call answer() right after make(). Its callbacks and its update service refer to the
    // fixture, so it must not outlive it.
    std::unique_ptr<TrameloRailInfoPopover> make(ProductLinks links = {})
    {
        return std::make_unique<TrameloRailInfoPopover>(updates, [this] { ++closes; }, links, launcher);
    }

    // Returns a copy made under the lock, because a worker may add to the list while the test
    // reads it.
    std::vector<std::string> launched()
    {
        const std::lock_guard lock(mutex);
        return urls;
    }

    ScriptedUpdates updates;
    int closes = 0;
    std::mutex mutex;
    std::vector<std::string> urls;
    // Stands in for the system's opener: argument 1 is the address, which is recorded instead of
    // opened, and true reports success. It runs on a worker thread, hence the lock.
    std::shared_ptr<UrlLauncher> launcher = std::make_shared<ProgramUrlLauncher>([this](const std::vector<std::string>& arguments) {
        const std::lock_guard lock(mutex);
        urls.push_back(arguments.at(1));
        return true;
    });
};

TEST_F(RailInfoPopoverTest, TheVersionCardFollowsItsRequest)
{
    struct Case
    {
        const char* name;
        std::optional<AppVersionStatus> status;
        juce::String title, line, button;
        bool dot;
    };
    // The padded " 1.4.0 " has to be shown as "Version 1.4.0", and a latest version of one space
    // counts as unknown, so the card must not claim to be up to date. The dot and the emphasised
    // button go with the update case alone.
    const Case cases[] = {
        { "no answer", std::nullopt, "App version", "", "Check for updates", false },
        { "up to date", AppVersionStatus { " 1.4.0 ", "1.4.0", "", false }, "Version 1.4.0", juce::String::fromUTF8("You’re up to date"), "Check for updates", false },
        { "latest unknown", AppVersionStatus { "1.4.0", " ", "", false }, "Version 1.4.0", "", "Check for updates", false },
        { "update", AppVersionStatus { "1.2.0", "1.4.0", "https://tramelo.example/get", true }, "Version 1.2.0", "Version 1.4.0 is available", "Update Tramelo", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto view = make();
        EXPECT_EQ(view->getStatusText(), juce::String::fromUTF8("Checking for updates…"));
        EXPECT_TRUE(view->getCardButton().isBusy());
        EXPECT_FALSE(view->getCardButton().isEnabled());
        updates.answer(c.status);
        settle();
        EXPECT_EQ(view->getVersionTitle().getText(), c.title);
        EXPECT_EQ(view->getStatusText(), c.line);
        EXPECT_EQ(view->getCardButton().getLabel(), c.button);
        EXPECT_EQ(view->getCardButton().isEmphasized(), c.dot);
        EXPECT_EQ(view->showsUpdateDot(), c.dot);
        EXPECT_TRUE(view->getCardButton().isEnabled());
    }
}

// Without an update policy the card still names the version that runs, and offers no check.
TEST_F(RailInfoPopoverTest, WithoutAnUpdatePolicyTheCardNamesTheBuildsVersion)
{
    ASSERT_FALSE(AppUpdatePromptService::buildVersion().empty());
    // Uses the service class itself, without the scripted override. The title must show the
    // version passed here, with no request to answer.
    AppUpdatePromptService noPolicy("2.7.1");
    TrameloRailInfoPopover view(noPolicy, [] {}, {}, launcher);
    settle();
    EXPECT_EQ(view.getVersionTitle().getText(), "Version 2.7.1");
    EXPECT_EQ(view.getStatusText(), "");
    EXPECT_FALSE(view.showsUpdateDot());
    // Nothing can learn of a later version: a "Check for updates" would answer nothing.
    EXPECT_FALSE(view.getCardButton().isVisible());
}

// Its close cross is always shown, and its link rows open through the launcher.
TEST_F(RailInfoPopoverTest, IsRefusedWithoutItsCloseOrLauncher)
{
    const struct
    {
        const char* missing;
        std::function<void()> close;
        std::shared_ptr<UrlLauncher> opener;
    } cases[] = {
        { "onClose", nullptr, launcher },
        { "launcher", [] {}, nullptr },
    };
    for (const auto& c : cases)
        tramelo::testing::expectRefusedWithout(c.missing, [this, &c] {
            TrameloRailInfoPopover view(updates, c.close, { "https://www.tramelo.example/", "" }, c.opener);
        });
}

TEST_F(RailInfoPopoverTest, CheckingAgainShowsTheLoadingStateUntilTheAnswer)
{
    auto view = make();
    updates.answer(AppVersionStatus { "1.4.0", "1.4.0", "", false });
    settle();
    view->getCardButton().triggerClick();
    settle();
    ASSERT_EQ(updates.pending.size(), 2u);
    EXPECT_EQ(view->getStatusText(), juce::String::fromUTF8("Checking for updates…"));
    EXPECT_FALSE(view->getCardButton().isEnabled());
    updates.answer(AppVersionStatus { "1.4.0", "1.5.0", "", true });
    settle();
    EXPECT_EQ(view->getCardButton().getLabel(), "Update Tramelo");
    // No store address: the update button checks again instead of opening anything.
    view->getCardButton().triggerClick();
    settle();
    // One request came from construction, one from the first click and one from this click. The
    // third is left unanswered, and the popover stays open because nothing was launched.
    EXPECT_EQ(updates.pending.size(), 3u);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(launched().empty());
}

TEST_F(RailInfoPopoverTest, LinksCloseThePopoverAndOpenOnlySecurePages)
{
    // This view also sends a request, and it stays open. The next view's request is newer, so the
    // answer below reaches that view.
    auto none = make();
    EXPECT_TRUE(none->getLinkRows().empty()) << "a row only for a link the build names";

    auto view = make({ "https://www.tramelo.example/", "https://www.instagram.com/tramelo.music/" });
    // The address carries a space at both ends; the launched one is expected without them.
    updates.answer(AppVersionStatus { "1.2.0", "1.4.0", " https://tramelo.example/get ", true });
    settle();
    const auto rows = view->getLinkRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->getLabel(), "Tramelo website");
    EXPECT_EQ(rows[1]->getLabel(), "Instagram");
    EXPECT_EQ(ProductLinks::domainOf("https://www.tramelo.example/"), "tramelo.example");
    EXPECT_EQ(ProductLinks::handleOf("https://www.instagram.com/tramelo.music/"), "@tramelo.music");

    // Both clicks work on the same view because the fixture's close callback only counts. That
    // gives 2 closings, one for the card and one for the link.
    view->getCardButton().triggerClick();
    rows[1]->triggerClick();
    ASSERT_TRUE(pumpUntil([this] { return launched().size() == 2; }));
    EXPECT_EQ(closes, 2);
    // Each launch runs on its own worker, so the two may arrive in either order.
    auto opened = launched();
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, (std::vector<std::string> { "https://tramelo.example/get", "https://www.instagram.com/tramelo.music/" }));

    // A link that is not a secure address still gets its row. The refusal comes at the click: the
    // close count rises to 3 while the launched list stays at 2.
    auto unsafe = make({ "javascript:alert(1)", "" });
    unsafe->getLinkRows().at(0)->triggerClick();
    settle();
    EXPECT_EQ(closes, 3) << "the popover closes in any case";
    EXPECT_EQ(launched().size(), 2u) << "nothing opens for a refused address";
}

} // namespace
