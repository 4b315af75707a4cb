// Golden images of the editor chrome's popups in English, Korean and
// Japanese. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/EditorChromeSnapshot*'
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

std::unique_ptr<juce::Component> snapshotTitle(const juce::String& t) { return std::make_unique<ui::KitText>(t, EditorGlassAlertDialog::titleStyle()); }
std::unique_ptr<juce::Component> snapshotBody(const juce::String& t) { return std::make_unique<ui::KitText>(t, EditorGlassAlertDialog::contentStyle()); }

EditorDialogButton snapshotTextButton(const juce::String& label, std::optional<juce::Colour> background = std::nullopt)
{
    EditorDialogButton b;
    b.kind = EditorDialogButton::Kind::text;
    b.key = label;
    b.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
    b.onPressed = [] {};
    b.backgroundColour = background;
    return b;
}

// Goldens: the button states, an open dropdown, a destructive alert and the
// numeric dialog with its error, in each language, on the editor's backdrop.
class EditorChromeSnapshot : public testing::KitTest, public ::testing::WithParamInterface<const char*>
{
protected:
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        KitTest::SetUp();
        ui::Translation::setLanguage(GetParam());
        home.addAndMakeVisible(backdrop, 0);
    }

    void TearDown() override
    {
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    void check(int width, int height, const juce::String& name)
    {
        messenger.setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        if (auto* route = navigator.currentRoute())
            route->resized();
        const auto image = testing::renderOffscreen(messenger, width, height);
        const auto problem = testing::compareWithGolden(image, "editor_chrome/" + name + "_" + GetParam());
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }

    Backdrop backdrop;
};

TEST_P(EditorChromeSnapshot, ButtonStates)
{
    std::vector<std::unique_ptr<EditorPopupButton>> buttons;
    const auto make = [&](const char* label, auto set)
    {
        EditorPopupButton::Options o;
        o.onPressed = [] {};
        o.padding = ui::EdgeInsets::symmetric(12.0f, 10.0f);
        set(o);
        buttons.push_back(std::make_unique<EditorPopupButton>(ui::tr(label), o));
    };
    make("Cancel", [](auto&) {});
    make("Apply", [](auto& o) { o.primary = true; });
    make("Delete", [](auto& o) { o.destructive = true; });
    make("OK", [](auto& o) { o.selected = true; });
    make("Close", [](auto& o) { o.onPressed = nullptr; });
    int x = 12;
    for (auto& b : buttons)
    {
        backdrop.addAndMakeVisible(*b);
        const auto w = juce::roundToInt(b->getPreferredWidth());
        b->setBounds(x, 12, w, 44);
        x += w + 8;
    }
    check(x + 4, 68, "button_states");
}

TEST_P(EditorChromeSnapshot, OpenDropdown)
{
    EditorPopupDropdown<int>::Setup s;
    s.decoration.label = ui::tr("Projects");
    s.value = 2;
    int v = 0;
    for (const char* item : { "Home", "Projects", "Account" })
    {
        const auto t = ui::tr(item);
        s.items.push_back({ ++v, true, [t] { return std::make_unique<ui::KitText>(t, EditorPopupSurface::textStyle()); } });
    }
    s.onChanged = [](const int&) {};
    EditorPopupDropdown<int> field(std::move(s));
    backdrop.addAndMakeVisible(field);
    field.setBounds(16, 16, 180, 56);
    messenger.setBounds(0, 0, 240, 230);
    field.open();
    ASSERT_EQ(navigator.getNumRoutes(), 1);
    check(240, 230, "dropdown_open");
}

TEST_P(EditorChromeSnapshot, DestructiveAlert)
{
    std::vector<EditorAlertAction> actions;
    actions.emplace_back(snapshotTextButton(ui::tr("Cancel")));
    actions.emplace_back(snapshotTextButton(ui::tr("Delete"), juce::Colour(0xFFE53935)));
    showEditorGlassDialog<bool>([&] { return std::make_unique<EditorGlassAlertDialog>(snapshotTitle(ui::tr("Delete row")), snapshotBody(ui::tr("Delete audio clip")), std::move(actions)); },
                                home);
    check(460, 260, "destructive_alert");
}

TEST_P(EditorChromeSnapshot, NumericDialogWithItsError)
{
    showEditorGlassDialog<double>([] {
        return std::make_unique<EditorNumericInputDialog>(EditorNumericInputDialog::Setup { ui::tr("Set gain"), "dB", -3.26, -60.0, 6.0, "field", "apply" });
    }, home);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<EditorNumericInputDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    dialog->getField().setText("abc", false);
    dialog->submit();
    dialog->getField().setCaretVisible(false);
    check(460, 300, "numeric_dialog_error");
}

TEST_P(EditorChromeSnapshot, MasterTileCollapsedAndExpanded)
{
    // A stand-in meter: two level bars.
    struct Meter : juce::Component
    {
        void paint(juce::Graphics& g) override
        {
            auto b = getLocalBounds().toFloat();
            g.setColour(juce::Colour(0xFF3DDC84));
            g.fillRoundedRectangle(b.removeFromTop(b.getHeight() * 0.5f - 2.0f).withWidth(b.getWidth() * 0.6f), 3.0f);
            b.removeFromTop(4.0f);
            g.fillRoundedRectangle(b.withWidth(b.getWidth() * 0.45f), 3.0f);
        }
    };
    std::vector<std::unique_ptr<EditorPanelMasterMeter>> tiles;
    for (const bool expanded : { false, true })
    {
        EditorPanelMasterMeter::Options o;
        o.title = ui::tr("Master");
        o.label = ui::tr("Master");
        o.valueText = "-6.0 dB";
        o.valueColour = juce::Colour(0xFF3DDC84);
        o.expanded = expanded;
        o.onToggle = [] {};
        auto& tile = *tiles.emplace_back(std::make_unique<EditorPanelMasterMeter>(std::make_unique<Meter>(), o));
        backdrop.addAndMakeVisible(tile);
        tile.setBounds(12 + (expanded ? 272 : 0), 12, 260, 94);
    }
    check(556, 118, "master_tile");
}

INSTANTIATE_TEST_SUITE_P(Languages, EditorChromeSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
