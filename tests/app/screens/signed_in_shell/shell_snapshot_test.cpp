/*
 * Draws the signed-in shell's views offscreen and compares each picture with a stored one, once in
 * each of three languages. A test hands its body to inEveryLanguage, which sets the language and
 * keeps its code in the fixture; expectLooksLike reads that code to name the picture, so it has to
 * be called from inside such a body. The views are built inside the body too, after the language
 * is set, so that their texts are made in it. The language is shared by the whole program, which
 * is why TearDown puts English back.
 */
#include "app/screens/signed_in_shell/home_tab.h"
#include "app/screens/signed_in_shell/remote_welcome_onboarding_screen.h"
#include "app/ui/tr.h"
#include "app/widgets/tramelo_rail_info_popover.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

// Offscreen snapshots of the signed-in shell's views in each language,
// compared with tests/golden/shell/<view>_<language>.png. Regenerate after an
// intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='ShellSnapshot*'
namespace tramelo
{
namespace
{

class UpToDate final : public AppUpdatePromptService
{
public:
    async::Task<std::optional<AppVersionStatus>> getVersionStatus() override
    {
        // The task is already complete when it is returned, so the popover waits for no network.
        return async::Task<std::optional<AppVersionStatus>>::completed(AppVersionStatus { "1.4.0", "1.4.0", "", false });
    }
    bool checksForUpdates() const noexcept override { return true; }
};

// The view on the shell's page colour, as the window shows it.
class Backdrop final : public juce::Component
{
public:
    // The view is held by reference and stays the caller's: addAndMakeVisible takes no ownership,
    // so the view must outlive the backdrop.
    explicit Backdrop(juce::Component& viewToShow, int padding = 0) : view(viewToShow), pad(padding) { addAndMakeVisible(view); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF090909)); }
    void resized() override { view.setBounds(getLocalBounds().reduced(pad)); }

private:
    juce::Component& view;
    int pad;
};

class ShellSnapshotTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    void expectLooksLike(const juce::String& view, juce::Component& content, int width, int height, int padding = 0)
    {
        // The backdrop lives for this one call and lets go of the view at its end, so a test can
        // pass the same view again, as the welcome test does.
        Backdrop backdrop(content, padding);
        const auto name = "shell/" + view + "_" + language;
        const auto problem = testing::compareWithGolden(testing::renderOffscreen(backdrop, width, height), name);
        EXPECT_TRUE(problem.isEmpty()) << name << ": " << problem;
    }

    template <typename Body>
    void inEveryLanguage(Body body)
    {
        for (const auto* code : { "en", "ko", "ja" })
        {
            SCOPED_TRACE(code);
            language = code;
            ui::Translation::setLanguage(code);
            body();
        }
    }

    juce::String language;
};

TEST_F(ShellSnapshotTest, HomeHero)
{
    inEveryLanguage([this] {
        HomeTab home(0, [](FeedbackCategory, std::string, bool) { return async::Task<>::completed(); });
        expectLooksLike("home_hero", home, 1200, 800);
    });
}

// The product section with reduced motion: its texts over the still picture.
TEST_F(ShellSnapshotTest, HomeProductSection)
{
    inEveryLanguage([this] {
        HomeTab home(0, [](FeedbackCategory, std::string, bool) { return async::Task<>::completed(); });
        home.setBounds(0, 0, 1200, 800);
        // The section has the size that the 1200 by 800 layout gave it, so setBounds has to come
        // first. The backdrop then takes it out of the page for the drawing.
        auto& section = home.getSection(5);
        expectLooksLike("home_product", section, section.getWidth(), section.getHeight());
    });
}

TEST_F(ShellSnapshotTest, FrequentlyAskedQuestionsWithOneOpen)
{
    inEveryLanguage([this] {
        HomeFaqSection faq([] {});
        faq.toggle(3);
        // The height is asked for at the width the view gets: 920 less 20 of padding on each side
        // is 880. The 40 added to the height is the same padding above and below.
        expectLooksLike("faq", faq, 920, juce::roundToInt(faq.getPreferredHeight(880.0f)) + 40, 20);
    });
}

TEST_F(ShellSnapshotTest, InformationPopover)
{
    inEveryLanguage([this] {
        UpToDate updates;
        widgets::TrameloRailInfoPopover popover(updates, [] {}, { "https://www.tramelo.example/", "https://www.instagram.com/tramelo.music/" });
        settle();
        expectLooksLike("popover", popover, 310 + 40, juce::roundToInt(popover.getPreferredHeight(310.0f)) + 40, 20);
    });
}

TEST_F(ShellSnapshotTest, WelcomePagesOneAndFour)
{
    inEveryLanguage([this] {
        RemoteWelcomeOnboardingScreen tour([] {});
        expectLooksLike("welcome_page1", tour, 600, 760);
        // Pages count from 0, so 3 is the fourth.
        tour.setPage(3);
        expectLooksLike("welcome_page4", tour, 600, 760);
    });
}

} // namespace
} // namespace tramelo
