/*
 * Builds widgets in fixed states, draws them without a window and checks the pixels against stored
 * images. All tests but ASubtleChangeFailsTheComparison follow one path: make the components, pack
 * them with list() and hand them to expectLooksLike, which mounts them in a Backdrop, renders it
 * at the given size and compares the result under the given name. That remaining test checks the
 * comparison itself, reusing the round_buttons golden with renderings that are altered on purpose.
 * The size and padding passed to a test decide the width of each component, so changing them
 * changes the picture.
 */
#include "app/ui/kit_text.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/halo.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/tramelo_feedback_surface.h"
#include "app/widgets/tramelo_glass_divider.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_main_side_rail.h"
#include "app/widgets/tramelo_shell_background.h"
#include "app/widgets/tramelo_shell_dialog.h"
#include "app/widgets/tramelo_shell_round_button.h"
#include "app/widgets/tramelo_shell_segmented_control.h"
#include "app/widgets/tramelo_shell_surface.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/offscreen_render.h"

// Offscreen snapshots of every kit component on the shell's near-black
// background, compared with tests/golden/. Regenerate after an intended
// change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='KitSnapshot*'
namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// Lays the components out in a row (or one filling it) over the backdrop.
class Backdrop : public juce::Component
{
public:
    explicit Backdrop(std::vector<std::unique_ptr<juce::Component>> c, int padding) : children(std::move(c)), pad(padding)
    {
        // Walks the member, not c, which is empty once it has been moved from.
        for (auto& child : children)
            addAndMakeVisible(*child);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF06080D)); }

    void resized() override
    {
        auto area = getLocalBounds().reduced(pad);
        // The padding serves both as outer margin and as gap, so n components use n + 1 paddings.
        // For the round buttons: 372 wide, less 24 of margin is 348, less 5 gaps of 12 is 288,
        // over 6 gives 48 each. The division drops any remainder, which stays as extra space on
        // the right. There must be at least one component, as the count is the divisor.
        const auto w = (area.getWidth() - pad * (static_cast<int>(children.size()) - 1)) / static_cast<int>(children.size());
        for (auto& child : children)
        {
            child->setBounds(area.removeFromLeft(w));
            area.removeFromLeft(pad);
        }
    }

private:
    // Owns the components: addAndMakeVisible takes no ownership, so they live just as long as this
    // vector holds them.
    std::vector<std::unique_ptr<juce::Component>> children;
    int pad;
};

std::unique_ptr<ui::KitText> label(const juce::String& s)
{
    ui::KitText::Style st;
    st.size = 14.0f;
    st.justification = juce::Justification::centred;
    return std::make_unique<ui::KitText>(s, st);
}

std::unique_ptr<TrameloShellRoundButton> round(bool glass, bool selected, bool enabled)
{
    TrameloShellRoundButton::Options o;
    o.icon = std::make_unique<ui::KitIconView>(ui::KitIcon::add, 20.0f, ui::KitColours::offWhite);
    o.glass = glass;
    o.selected = selected;
    // There is no enabled flag to set: a button left without a handler is the disabled form.
    if (enabled)
        o.onPressed = [] {};
    return std::make_unique<TrameloShellRoundButton>(std::move(o));
}

// Moves each item into a vector of the base type, as an initialiser list could not hold move-only
// pointers. The fold runs left to right, so the order of the arguments is the order on screen.
template <typename... Ts>
std::vector<std::unique_ptr<juce::Component>> list(std::unique_ptr<Ts>... items)
{
    std::vector<std::unique_ptr<juce::Component>> out;
    (out.push_back(std::move(items)), ...);
    return out;
}

// Glass and plain, each normal, selected and disabled.
std::vector<std::unique_ptr<juce::Component>> roundButtonRow()
{
    return list(round(true, false, true), round(true, true, true), round(true, false, false), round(false, false, true), round(false, true, true), round(false, false, false));
}
// Six buttons of 48 and seven paddings of 12 make 372; the height is 48 plus two paddings.
// Backdrop then gives each button an exact 48 x 48 square. Both tests that use the round_buttons
// golden take their size from here, so that they stay comparable.
constexpr int roundButtonRowWidth = 6 * 48 + 7 * 12;
constexpr int roundButtonRowHeight = 72;

class KitSnapshotTest : public tramelo::testing::KitTest
{
protected:
    // Takes the components over and destroys them with the backdrop on return. A mismatch comes
    // back as text, an empty one meaning a match, and is reported without ending the test, so
    // later pictures in the same test are still checked.
    void expectLooksLike(const juce::String& name, std::vector<std::unique_ptr<juce::Component>> components, int width, int height, int padding = 12)
    {
        Backdrop backdrop(std::move(components), padding);
        const auto image = tramelo::testing::renderOffscreen(backdrop, width, height);
        const auto problem = tramelo::testing::compareWithGolden(image, name);
        EXPECT_TRUE(problem.isEmpty()) << name << ": " << problem;
    }

    // Belongs to the fixture, so it outlives the halos, which are gone when expectLooksLike
    // returns. Each test has its own fixture, so active keys do not carry over.
    HaloHighlighter highlighter;
};

TEST_F(KitSnapshotTest, SurfacesAndPanels)
{
    auto glassSurface = std::make_unique<TrameloShellSurface>(label("Glass"), TrameloShellSurface::Options { ui::EdgeInsets::all(8), 24, ui::defaultTint(ui::GlassPreset::shell), false, true });
    auto plain = std::make_unique<TrameloShellSurface>(label("Plain"), TrameloShellSurface::Options { ui::EdgeInsets::all(8) });
    auto emphasised = std::make_unique<TrameloShellSurface>(label("Emphasised"), TrameloShellSurface::Options { ui::EdgeInsets::all(8), 24, ui::defaultTint(ui::GlassPreset::shell), true, false });
    auto card = std::make_unique<TrameloFeedbackSurface>(label("Card"), ui::EdgeInsets::all(8));
    expectLooksLike("surfaces", list(std::move(glassSurface), std::move(plain), std::move(emphasised), std::move(card)), 560, 96);

    // Gives the panels a content with a visible line: one pixel high, full width, at half the
    // height. The two panels differ only in the colour they are given.
    struct Divided : juce::Component
    {
        TrameloGlassDivider divider;
        Divided() { addAndMakeVisible(divider); }
        void resized() override { divider.setBounds(0, getHeight() / 2, getWidth(), 1); }
    };
    expectLooksLike("glass_panel", list(std::make_unique<TrameloGlassPanel>(std::make_unique<Divided>(), juce::Colours::transparentBlack),
                                        std::make_unique<TrameloGlassPanel>(std::make_unique<Divided>(), juce::Colour(0xFFFFA23A))),
                    400, 120, 20);
}

TEST_F(KitSnapshotTest, RoundButtonsInEveryForm)
{
    expectLooksLike("round_buttons", roundButtonRow(), roundButtonRowWidth, roundButtonRowHeight);
}

TEST_F(KitSnapshotTest, SegmentedControls)
{
    // The values double as positions in the caption array. The lambda returns a copy of the
    // string, as its deduced type is no reference; returning a reference would leave it pointing
    // into the temporary array.
    const auto captions = [](const int& i) { return juce::StringArray { "Mix", "Edit", "Master" }[i]; };
    auto plain = std::make_unique<TrameloShellSegmentedControl<int>>(1, std::vector<int> { 0, 1, 2 }, captions, [](const int&) {});
    auto glass = std::make_unique<TrameloShellSegmentedControl<int>>(2, std::vector<int> { 0, 1, 2 }, captions, [](const int&) {}, SegmentedControlView::Options { true, false });
    auto single = std::make_unique<TrameloShellSegmentedControl<int>>(0, std::vector<int> { 0 }, captions, [](const int&) {}, SegmentedControlView::Options { true, false });
    expectLooksLike("segmented_controls", list(std::move(plain), std::move(glass), std::move(single)), 3 * 220 + 4 * 12, 74);
}

TEST_F(KitSnapshotTest, ConfirmDialogFrame)
{
    std::vector<std::unique_ptr<TrameloShellDialogButton>> buttons;
    buttons.push_back(std::make_unique<TrameloShellDialogButton>("No", [] {}, false));
    buttons.push_back(std::make_unique<TrameloShellDialogButton>("Delete", [] {}, true));
    auto body = std::make_unique<AppDialogBody>(ui::KitIcon::graphicEq, juce::Colours::white, "Delete this take?", "The recording is removed from the project.", std::move(buttons));
    TrameloShellDialog::Options frame;
    frame.maxWidth = 390;
    // With padding 0 the dialog is handed all 430 pixels, 40 more than its maxWidth, which leaves
    // the limit room to show.
    expectLooksLike("confirm_dialog", list(std::make_unique<TrameloShellDialog>(std::move(body), frame)), 430, 220, 0);
}

TEST_F(KitSnapshotTest, NoticesOfEachToneAndWithAnAction)
{
    // The Korean and Japanese text goes through fromUTF8, because a plain char literal is taken as
    // ASCII by juce::String.
    expectLooksLike("toasts", list(std::make_unique<AppSnackBarContent>("Saved.", [] {}, AppPopupTone::success),
                                   std::make_unique<AppSnackBarContent>(juce::String::fromUTF8("경고 · 警告"), [] {}, AppPopupTone::warning),
                                   std::make_unique<AppSnackBarContent>("Failed.", [] {}, AppPopupTone::error)),
                    3 * 220 + 4 * 12, 88);
    expectLooksLike("toast_action", list(std::make_unique<AppToastBody>(AppToastBody::makeMessageText("Export finished"), AppPopupTone::info, [] {}, SnackBarAction { "Open", [] {} })),
                    444, 140);
}

TEST_F(KitSnapshotTest, HalosNormalAndStrong)
{
    // "idle" is left out of the active keys, so the third halo shows the unlit state beside the
    // two lit ones.
    highlighter.activeKeys.setValue({ HaloKey("gain"), HaloKey("export:strong") });
    expectLooksLike("halos", list(std::make_unique<Halo>(highlighter, HaloKey("gain"), label("Gain")),
                                  std::make_unique<Halo>(highlighter, HaloKey("export:strong"), label("Export")),
                                  std::make_unique<Halo>(highlighter, HaloKey("idle"), label("Idle"))),
                    3 * 110 + 4 * 16, 76, 16);
}

TEST_F(KitSnapshotTest, ASubtleChangeFailsTheComparison)
{
    // In update mode a comparison writes its rendering as the golden, so the altered pictures
    // below would replace the good one.
    if (juce::SystemStats::getEnvironmentVariable("TRAMELO_UPDATE_GOLDENS", {}) == "1")
        GTEST_SKIP() << "would overwrite the golden";
    const auto renderRow = [](float disabledGlassAlpha) {
        auto row = roundButtonRow();
        // Index 2 is the disabled glass button in roundButtonRow, so reordering that row moves the
        // change to another button. The "unchanged" case sets 0.5 and must still match a golden
        // drawn without this call, so that number has to equal the opacity a disabled button has
        // by itself.
        row[2]->setAlpha(disabledGlassAlpha);
        Backdrop backdrop(std::move(row), 12);
        return tramelo::testing::renderOffscreen(backdrop, roundButtonRowWidth, roundButtonRowHeight);
    };
    // Three levels brighter over a 6 x 6 patch of the backdrop.
    const auto brightenPatch = [](juce::Image image) {
        const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
        // Pixels 2 to 7 lie inside the 12 pixel margin, where only the backdrop is drawn. Its
        // colour 06080D becomes 090B10, so adding 3 cannot overflow a channel here.
        for (int y = 2; y < 8; ++y)
            for (int x = 2; x < 8; ++x)
            {
                const auto c = pixels.getPixelColour(x, y);
                pixels.setPixelColour(x, y, juce::Colour(static_cast<juce::uint8>(c.getRed() + 3), static_cast<juce::uint8>(c.getGreen() + 3),
                                                         static_cast<juce::uint8>(c.getBlue() + 3), c.getAlpha()));
            }
        return image;
    };

    struct Case
    {
        const char* name;
        juce::Image rendering;
        bool matches;
    };
    // Each case renders its own image. A juce::Image is a shared handle, so brightening one
    // rendering used by two cases would change both.
    const Case cases[] = {
        { "unchanged", renderRow(0.5f), true },
        { "disabled glass button at 0.65 opacity instead of 0.5", renderRow(0.65f), false },
        { "a patch of 36 pixels three levels brighter", brightenPatch(renderRow(0.5f)), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tramelo::testing::compareWithGolden(c.rendering, "round_buttons").isEmpty(), c.matches);
    }
}

TEST_F(KitSnapshotTest, SideRailAndBackground)
{
    TrameloMainSideRail::Options o;
    o.currentTab = TrameloMainTab::projects;
    o.onTabSelected = [](TrameloMainTab) {};
    o.onCreateProject = [] {};
    // Padding 0 lets the rail, and the background below, fill the whole picture with no margin
    // around them.
    expectLooksLike("side_rail", list(std::make_unique<TrameloMainSideRail>(std::move(o))), 96, 520, 0);
    expectLooksLike("shell_background", list(std::make_unique<TrameloShellBackground>()), 320, 200, 0);
}

} // namespace
