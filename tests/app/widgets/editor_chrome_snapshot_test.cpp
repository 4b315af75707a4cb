// Golden images of the editor chrome's popups in English, Korean and
// Japanese. Regenerate after an intended change of look with:
//   TRAMELO_UPDATE_GOLDENS=1 build/tests/app_tests --gtest_filter='Languages/EditorChromeSnapshot*'
#include "app/ui/tr.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/helpers/daw_add_menu_config.h"
#include "app/widgets/daw_capture_deck.h"
#include "app/widgets/desktop_panel_shell.h"
#include "app/widgets/editor_add_menu_ui.h"
#include "app/widgets/editor_bottom_ui.h"
#include "app/widgets/editor_help_content.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_numeric_input_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/editor_track_ui.h"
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
    // An empty callback, not a null one: a button without a callback counts as disabled and would
    // be drawn that way.
    b.onPressed = [] {};
    b.backgroundColour = background;
    return b;
}

// Goldens: the button states, an open dropdown, a destructive alert and the
// numeric dialog with its error, in each language, on the editor's backdrop.
class EditorChromeSnapshot : public testing::KitTest, public ::testing::WithParamInterface<const char*>
{
protected:
    // A plain opaque fill, so translucent glass is blended over the same colour in each image.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    };

    void SetUp() override
    {
        KitTest::SetUp();
        // Set before the test body runs, because the bodies call ui::tr() while they build their
        // views and keep the resulting text.
        ui::Translation::setLanguage(GetParam());
        // Index 0 is the back of the child order, so the backdrop stays behind whatever else the
        // home component holds.
        home.addAndMakeVisible(backdrop, 0);
    }

    void TearDown() override
    {
        // The language is global, so it goes back to English for tests outside this suite.
        ui::Translation::setLanguage("en");
        KitTest::TearDown();
    }

    // Gives the scene its final size, renders it offscreen and compares it with the golden of this
    // name and language, for example editor_chrome/button_states_ko. An empty result from the
    // comparison means a match. Views have to be in place before the call, since the picture is
    // taken here.
    void check(int width, int height, const juce::String& name)
    {
        messenger.setBounds(0, 0, width, height);
        backdrop.setBounds(0, 0, width, height);
        // JUCE calls resized() from setBounds() only when the size changes. A route opened when
        // the messenger already had this size would get no layout from the lines above, so it is
        // asked for one directly.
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
    // Starts from an enabled button with common padding and lets the caller's function change the
    // one option that the state is about.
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
    // Without a callback the button is disabled, which is the state shown here.
    make("Close", [](auto& o) { o.onPressed = nullptr; });
    int x = 12;
    for (auto& b : buttons)
    {
        backdrop.addAndMakeVisible(*b);
        // Widths follow the translated labels, so the row and the image are wider or narrower from
        // one language to the next.
        const auto w = juce::roundToInt(b->getPreferredWidth());
        b->setBounds(x, 12, w, 44);
        x += w + 8;
    }
    // After the loop x includes the 8 px gap behind the last button, so 4 more make a right margin
    // of 12 like the left one. The height is 12 + 44 + 12 = 68.
    check(x + 4, 68, "button_states");
}

TEST_P(EditorChromeSnapshot, OpenDropdown)
{
    EditorPopupDropdown<int>::Setup s;
    s.decoration.label = ui::tr("Projects");
    // The counter is raised before use, so the items get 1, 2 and 3, and 2 selects "Projects".
    s.value = 2;
    int v = 0;
    for (const char* item : { "Home", "Projects", "Account" })
    {
        const auto t = ui::tr(item);
        // The text is captured by value because the item is built later, when the loop variable no
        // longer exists.
        s.items.push_back({ ++v, true, [t] { return std::make_unique<ui::KitText>(t, EditorPopupSurface::textStyle()); } });
    }
    s.onChanged = [](const int&) {};
    EditorPopupDropdown<int> field(std::move(s));
    backdrop.addAndMakeVisible(field);
    field.setBounds(16, 16, 180, 56);
    // Sized ahead of open(), so the route starts at the very size that check() sets again.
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
    // The builder moves the actions out of the local vector, so it can be run once; a second run
    // would make a dialog without buttons.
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
    // The dialog lives inside the route, so without a route there is nothing to search, and the
    // test stops here.
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<EditorNumericInputDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    // Not a number, so submit() shows the error and leaves the dialog open, which the picture
    // needs.
    dialog->getField().setText("abc", false);
    dialog->submit();
    // A blinking caret would make the image depend on the moment it is rendered.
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
            // The top bar takes half the height less 2 px and the next line drops 4 px, so the
            // rest is also half less 2. At a height of 20 that is 8, a gap of 4, and 8.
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
        // The vector may move its pointers as it grows, but the tiles themselves stay where they
        // are, so this reference and the backdrop's child pointer remain good.
        auto& tile = *tiles.emplace_back(std::make_unique<EditorPanelMasterMeter>(std::make_unique<Meter>(), o));
        backdrop.addAndMakeVisible(tile);
        // The second tile starts at 12 + 272 = 284, which is 12 px past the first one's right
        // edge, and the image is 284 + 260 + 12 = 556 wide.
        tile.setBounds(12 + (expanded ? 272 : 0), 12, 260, 94);
    }
    check(556, 118, "master_tile");
}

TEST_P(EditorChromeSnapshot, ProjectHeaderRegularAndCompact)
{
    // A project named in the language, so each golden shows its own script.
    const juce::String lang = GetParam();
    // A juce::String made from a plain char pointer expects ASCII, so the Korean and Japanese
    // names go through fromUTF8().
    const auto name = lang == "ko" ? juce::String::fromUTF8("새벽 세션 데모 믹스 최종본") : lang == "ja" ? juce::String::fromUTF8("夜明けのセッション デモ ミックス 最終版")
                                                                                     : juce::String("Dawn session demo mix final");
    // The headers are given a reference to this, so it is declared first and destroyed last.
    MixChangeHighlighter highlighter(async::Scheduler::current());
    std::vector<std::unique_ptr<EditorProjectHeader>> headers;
    for (const float width : { 320.0f, 230.0f })
    {
        EditorProjectHeader::Options o;
        o.projectName = name;
        o.backTooltip = ui::tr("Back");
        o.settingsTooltip = ui::tr("Project Settings");
        o.onBack = [] {};
        o.onSettings = [] {};
        o.width = width;
        auto& header = *headers.emplace_back(std::make_unique<EditorProjectHeader>(o, highlighter));
        backdrop.addAndMakeVisible(header);
        // Only the position is set; the header has its size from the width in its options. The two
        // widths also tell the rows apart, 320 at y 12 and 230 at y 72.
        header.setTopLeftPosition(12, width > 300.0f ? 12 : 72);
    }
    check(344, 132, "project_header");
}

TEST_P(EditorChromeSnapshot, PanelTabs)
{
    EditorToolbarPanelTabs tabs(320, { ui::tr("Track"), ui::tr("FX"), ui::tr("Mix") }, 1, [](int) {});
    // The same tabs with no index chosen, so one picture shows a bar with a selection and one
    // without.
    EditorToolbarPanelTabs none(320, { ui::tr("Track"), ui::tr("FX"), ui::tr("Mix") }, std::nullopt, [](int) {});
    backdrop.addAndMakeVisible(tabs);
    backdrop.addAndMakeVisible(none);
    tabs.setTopLeftPosition(12, 12);
    none.setTopLeftPosition(12, 72);
    check(344, 132, "panel_tabs");
}

TEST_P(EditorChromeSnapshot, BottomIcons)
{
    std::vector<std::unique_ptr<EditorBottomGlassControl>> controls;
    int x = 12;
    // Runs by number up to add, as the row must hold the icons in enumeration order. A new kind
    // before add shifts those after it and widens the image.
    for (int k = 0; k <= static_cast<int>(EditorBottomIconKind::add); ++k)
    {
        const auto kind = static_cast<EditorBottomIconKind>(k);
        EditorBottomGlassControl::Options o;
        o.label = ui::tr("Track");
        o.onTap = [] {};
        o.width = 48.0f;
        // The metronome on, the loop off: the two round toggles with their own glass.
        o.ownGlass = kind == EditorBottomIconKind::metronome || kind == EditorBottomIconKind::loop;
        o.glassColor = kind == EditorBottomIconKind::metronome ? juce::Colour(0x990095FF) : juce::Colour(0xFFF4F4F4).withAlpha(0.5f);
        auto& c = *controls.emplace_back(std::make_unique<EditorBottomGlassControl>(std::make_unique<EditorBottomIcon>(kind), o));
        backdrop.addAndMakeVisible(c);
        c.setTopLeftPosition(x, 12);
        // 48 px of control and an 8 px gap. As with the button states, x + 4 then leaves 12 px on
        // the right.
        x += 56;
    }
    check(x + 4, 72, "bottom_icons");
}

TEST_P(EditorChromeSnapshot, TrackCard)
{
    struct Content : juce::Component
    {
        Content(const juce::String& name, bool muted)
            : title(name, { 13.0f, true, juce::Colour(0xFFF4F4F4), 1.2f, juce::Justification::centredLeft, true }),
              mute("M", muted, { 5.0f, 0.0f, 0.0f, 5.0f }, 11.0f), solo("S", false, { 0.0f, 5.0f, 5.0f, 0.0f }, 11.0f),
              mix(std::make_unique<juce::Component>())
        {
            addAndMakeVisible(title);
            // Added before the two toggles, so it lies behind them; they share the same area, and
            // on top they stay visible.
            addAndMakeVisible(mix);
            addAndMakeVisible(mute);
            addAndMakeVisible(solo);
        }
        void resized() override
        {
            auto b = getLocalBounds().reduced(10, 8);
            auto controls = b.removeFromRight(64);
            mix.setBounds(controls);
            // 64 px less 4 on both sides is 56, so the two 28 px halves meet without a gap. That
            // fits their corners, which are rounded on the outer sides only. reduced() returns a
            // copy, so both start from the same rectangle.
            mute.setBounds(controls.reduced(4).removeFromLeft(28));
            solo.setBounds(controls.reduced(4).removeFromRight(28));
            title.setBounds(b);
        }
        ui::KitText title;
        EditorTrackToggleFace mute, solo;
        EditorTrackMixControls mix;
    };
    std::vector<std::unique_ptr<EditorTrackSurface>> cards;
    int y = 12;
    for (const auto [selected, instrument] : { std::pair { false, false }, std::pair { true, true } })
    {
        const auto colour = EditorTrackStyle::cardColor(false, false, instrument, selected);
        // The size is read before the new card is in the vector, so the titles end in 1 and 2. The
        // selected flag is also passed as muted, which puts a lit mute button on the second card.
        auto& card = *cards.emplace_back(std::make_unique<EditorTrackSurface>(colour, std::make_unique<Content>(ui::tr("Track") + " " + juce::String(static_cast<int>(cards.size()) + 1), selected)));
        backdrop.addAndMakeVisible(card);
        card.setBounds(12, y, 240, 52);
        y += 60;
    }
    EditorTimelinePlayheadHead head;
    backdrop.addAndMakeVisible(head);
    // 12 px to the right of the cards, whose right edge is at 12 + 240 = 252.
    head.setTopLeftPosition(264, 12);
    check(292, y + 4, "track_card");
}

// The add menu as the editor builds it for three selected rows, the group
// row in progress.
TEST_P(EditorChromeSnapshot, AddMenuWithAHighlightedBadge)
{
    struct Rows : juce::Component, ui::PreferredHeight
    {
        // Adds up the rows' own heights at the given width. resized() has to use the same measure,
        // or the rows would not fill the height that the menu reserves for them.
        float getPreferredHeight(float width) const override
        {
            float h = 0.0f;
            for (auto* c : getChildren())
                h += ui::preferredHeightOf(*c, width);
            return h;
        }
        void resized() override
        {
            // The position is summed as a float and rounded for each row, so rounding errors do
            // not pile up down the list.
            float y = 0.0f;
            for (auto* c : getChildren())
            {
                const auto h = ui::preferredHeightOf(*c, static_cast<float>(getWidth()));
                c->setBounds(0, juce::roundToInt(y), getWidth(), juce::roundToInt(h));
                y += h;
            }
        }
    };
    auto rows = std::make_unique<Rows>();
    // Owns the rows, which the container merely holds as children. The menu is declared later and
    // so is destroyed first.
    std::vector<std::unique_ptr<EditorAddMenuAction>> actions;
    // Matched to the menu entries by position, so this list has to follow their order and be at
    // least as long.
    const EditorChromeIcon icons[] = { EditorChromeIcon::musicNote, EditorChromeIcon::piano, EditorChromeIcon::folderSpecialOutlined, EditorChromeIcon::folderOpen };
    int i = 0;
    for (const auto& config : buildDawAddMenuActions(false, 3))
    {
        EditorAddMenuAction::Options o;
        o.icon = icons[i++];
        o.title = ui::tr(config.title);
        if (config.subtitle.has_value())
            o.subtitle = ui::tr(*config.subtitle);
        if (config.showCount)
            o.count = EditorAddMenuCount::Value { 3, true };
        o.onTap = [] {};
        o.selected = config.id == "group_rows";
        o.horizontalMargin = 4.0f;
        // The sample browser row has its space below, 8 px, and the others have theirs above, 6
        // px.
        o.topMargin = config.id == "sample_browser" ? 0.0f : 6.0f;
        o.bottomMargin = config.id == "sample_browser" ? 8.0f : 0.0f;
        rows->addAndMakeVisible(*actions.emplace_back(std::make_unique<EditorAddMenuAction>(std::move(o))));
    }
    EditorAddMenu menu(std::move(rows), { true, resolveDawAddMenuWidth(400.0f - 20.0f), 400.0f });
    backdrop.addAndMakeVisible(menu);
    // The height depends on how the translated texts wrap, so the image height follows it: 12 px
    // above, the menu, 12 px below.
    const auto h = juce::roundToInt(menu.getPreferredHeight(288.0f));
    menu.setBounds(12, 12, 288, h);
    check(312, h + 24, "add_menu");
}

TEST_P(EditorChromeSnapshot, FloatingWindowMenu)
{
    messenger.setBounds(0, 0, 420, 640);
    DesktopPanelShell::Params p;
    p.bounds = { 0, 0, 420, 640 };
    p.layout = { 0.0, 0.0, 0.9, 0.5 };
    p.minWidth = 300;
    p.minHeight = 200;
    p.menuBandHeight = 52;
    p.onLayoutChanged = [](const DesktopEditorWindowLayout&) {};
    p.onFullscreenChanged = [](bool) {};
    p.onResetDefault = [] {};
    DesktopPanelShell shell(std::make_unique<juce::Component>(), p);
    backdrop.addAndMakeVisible(shell);
    // The menu position is given in screen coordinates, so the backdrop's 40, 40 is converted
    // first.
    shell.showPanelMenu(backdrop.localPointToGlobal(juce::Point<int>(40, 40)));
    check(420, 640, "floating_window_menu");
    // The navigator belongs to the fixture and outlives the shell, so the menu is closed while the
    // shell that opened it still exists.
    closeAllRoutes();
}

TEST_P(EditorChromeSnapshot, CaptureDeckRecordingWideAndCompact)
{
    std::vector<float> levels(400);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.21f) * std::cos(static_cast<float>(i) * 0.05f);
    DawCaptureDeck::Params p;
    p.recording = true;
    p.liveLevels = levels;
    p.selectedRowName = ui::tr("Track") + " 1";
    p.selectedClipCount = 3;
    p.canBounceSelection = p.canFreezeRow = true;
    p.onFullscreenChanged = [](bool) {};
    // One empty function is copied along the chain, so the deck's actions count as available and
    // are not drawn as disabled for want of a callback.
    p.onClose = p.onRecord = p.onStopRecording = p.onCaptureMix = p.onExportMix = p.onBounceSelection = p.onFreezeRow = p.onCleanUpRecording = [] {};
    for (const auto& [width, height, name] : { std::tuple { 760, 420, "capture_deck_wide" }, std::tuple { 600, 460, "capture_deck_compact" } })
    {
        messenger.setBounds(0, 0, width, height);
        // Lives for one pass of the loop. Its destructor takes it off the backdrop, so the compact
        // picture does not contain the wide deck.
        DawCaptureDeck deck(p);
        backdrop.addAndMakeVisible(deck);
        deck.setBounds(12, 12, width - 24, height - 24);
        check(width, height, name);
    }
}

TEST_P(EditorChromeSnapshot, HelpDialogs)
{
    const struct
    {
        const char* name;
        // Kept as functions so that a dialog is built when its turn comes and one exists at a
        // time.
        std::function<std::unique_ptr<EditorHelpDialog>()> build;
    } dialogs[] = {
        { "help_compatibility", [] { return buildCompatibilityHelp([] {}); } },
        { "help_tempo_mode", [] { return buildTempoModeHelp([] {}); } },
        { "help_piano_roll", [] { return buildPianoRollHelp([] {}); } },
        { "help_file_browser", [] { return buildFileBrowserHelp([] {}); } },
        { "help_chat_capabilities", [] { return buildChatCapabilitiesHelp("Example AI", [] {}); } },
    };
    for (const auto& d : dialogs)
    {
        SCOPED_TRACE(d.name);
        auto dialog = d.build();
        backdrop.addAndMakeVisible(*dialog);
        // Measured at the same 460 px that the dialog is then given, so the picture ends exactly
        // at its lower edge in whichever language the text is.
        const auto h = juce::roundToInt(dialog->getPreferredHeight(460.0f));
        dialog->setBounds(0, 0, 460, h);
        check(460, h, d.name);
    }
}

TEST_P(EditorChromeSnapshot, HelpPopover)
{
    EditorHelpPopover popover(ui::tr("Piano Roll Quick Guide"), ui::tr("Tap empty grid to add. Drag to move. Pull right edge to resize."), ui::tr("Close"), [] {});
    backdrop.addAndMakeVisible(popover);
    popover.setBounds(12, 12, 320, 150);
    check(344, 174, "help_popover");
    // What a screen reader says when the popover takes the focus.
    const juce::String lang = GetParam();
    // Compared with written-out text and not with ui::tr(), so a missing translation would fail
    // here instead of matching itself.
    EXPECT_EQ(popover.getFocusNode().getTitle(), lang == "ko"   ? juce::String::fromUTF8("편집기 도움말")
                                                 : lang == "ja" ? juce::String::fromUTF8("エディターのヘルプ")
                                                                : juce::String("Editor help"));
}

// Runs each test above once per language. The parameter chooses the translation and also ends the
// golden's file name, so a new language needs its own set of images.
INSTANTIATE_TEST_SUITE_P(Languages, EditorChromeSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
