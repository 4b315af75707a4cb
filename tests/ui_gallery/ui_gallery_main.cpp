// Puts every kit component on one screen and saves it as a PNG, so the kit
// can be seen at a glance. Rendered offscreen: no display is needed.
#include "app/ui/kit_text.h"
#include "app/ui/layout.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/app_dialog_body.h"
#include "app/widgets/app_responsive_body.h"
#include "app/widgets/app_snack_bar.h"
#include "app/widgets/halo.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/tramelo_glass_divider.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "app/widgets/tramelo_glass_panel.h"
#include "app/widgets/tramelo_main_side_rail.h"
#include "app/widgets/tramelo_shell_background.h"
#include "app/widgets/tramelo_shell_dialog.h"
#include "app/widgets/tramelo_shell_round_button.h"
#include "app/widgets/tramelo_shell_segmented_control.h"
#include "app/widgets/tramelo_shell_surface.h"
#include "tests/support/offscreen_render.h"

#include <iostream>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// Builds a left-aligned label in the kit's off-white. The caller owns it and usually passes it
// straight into the component that is to hold it.
std::unique_ptr<ui::KitText> text(const juce::String& s, float size = 14.0f, bool bold = false, float alpha = 0.9f)
{
    ui::KitText::Style st;
    st.size = size;
    st.semibold = bold;
    st.colour = ui::KitColours::offWhiteAt(alpha);
    st.justification = juce::Justification::centredLeft;
    return std::make_unique<ui::KitText>(s, st);
}

// A button that is not enabled gets no onPressed callback; the options carry no other sign of it
// here.
std::unique_ptr<TrameloShellRoundButton> roundButton(ui::KitIcon icon, bool glass, bool selected, bool enabled)
{
    TrameloShellRoundButton::Options o;
    o.icon = std::make_unique<ui::KitIconView>(icon, 20.0f, ui::KitColours::offWhite);
    o.glass = glass;
    o.selected = selected;
    if (enabled)
        o.onPressed = [] {};
    return std::make_unique<TrameloShellRoundButton>(std::move(o));
}

// The buttons are pushed one by one because a vector of unique_ptr cannot be filled from a braced
// list, which would have to copy them. Only Delete passes true as its last argument.
std::vector<std::unique_ptr<TrameloShellDialogButton>> confirmButtons()
{
    std::vector<std::unique_ptr<TrameloShellDialogButton>> b;
    b.push_back(std::make_unique<TrameloShellDialogButton>("No", [] {}, false));
    b.push_back(std::make_unique<TrameloShellDialogButton>("Delete", [] {}, true));
    return b;
}

// Owns every component on the screen except the drop-down list, which main opens on top of it.
// Members are built in the order they are declared, the constructor adds them as children, and
// resized() gives them their places.
class Gallery : public juce::Component
{
public:
    Gallery()
    {
        // Children added later are drawn over earlier ones, so the background has to come first.
        for (auto* c : std::initializer_list<juce::Component*> { &background, rail.get(), &caption, surfaceGlass.get(), surfacePlain.get(), surfaceEmph.get() })
            addAndMakeVisible(c);
        for (auto& b : rounds)
            addAndMakeVisible(*b);
        for (auto* c : std::initializer_list<juce::Component*> { &segPlain, &segGlass, &segFit, &segSingle, panel.get(), dialog.get(), &toastInfo, &toastAction,
                                                                 &toastError, haloNormal.get(), haloStrong.get(), multiHalo.get(), &dropdownAnchor, responsive.get() })
            addAndMakeVisible(c);
        // Lights the halos whose keys are listed here. The keys must match those given to
        // haloNormal and haloStrong below; the keys "a" and "b" of multiHalo are absent, so it
        // stays unlit.
        highlighter.activeKeys.setValue({ HaloKey("master:gain"), HaloKey("tutorial:export:strong") });
        dropdownAnchor.setColour(juce::TextButton::buttonColourId, ui::KitColours::offWhiteAt(0.12f));
    }

    // Places the rail on the left and three columns beside it: 300 wide, 420 wide, and the rest of
    // the width.
    void resized() override
    {
        using namespace ui;
        background.setBounds(getLocalBounds());
        rail->setBounds(0, 0, TrameloMainSideRail::width, getHeight());
        // Keeps 28 free on the left and right and 24 at the top and bottom, so a window 900 high
        // leaves 852 for the columns.
        const auto area = getLocalBounds().withTrimmedLeft(TrameloMainSideRail::width + 28).reduced(0, 24).withTrimmedRight(28);
        const float colW = 300.0f;
        // The heights are fixed, so a new item has to fit in what is left: the first column adds
        // up to 718 and the second to 582 of the 852. The rows are tight too: five round buttons
        // take 5 x 48 + 4 x 10 = 280 of 300, and three halos take 3 x 120 + 2 x 16 = 392 of 420.
        layout(row({
                   sized(column({
                             view(caption, colW, 28.0f), gap(8),
                             view(*surfaceGlass, colW, 64.0f), gap(12), view(*surfacePlain, colW, 64.0f), gap(12), view(*surfaceEmph, colW, 64.0f), gap(16),
                             row({ view(*rounds[0], 48, 48), gap(10), view(*rounds[1], 48, 48), gap(10), view(*rounds[2], 48, 48), gap(10),
                                   view(*rounds[3], 48, 48), gap(10), view(*rounds[4], 48, 48) }),
                             gap(16), view(segPlain, colW, 50.0f), gap(12), view(segGlass, colW, 48.0f), gap(12), view(segFit, colW, 48.0f), gap(12),
                             view(segSingle, colW, 48.0f), gap(16), view(*panel, colW, 140.0f) },
                             CrossAxis::start),
                         colW, std::nullopt),
                   gap(28),
                   sized(column({ view(*dialog, 420.0f, 250.0f), gap(12), view(toastInfo, 420.0f, 64.0f), gap(8), view(toastAction, 420.0f, 116.0f), gap(8),
                                  view(toastError, 420.0f, 64.0f), gap(16),
                                  row({ view(*haloNormal, 120, 44), gap(16), view(*haloStrong, 120, 44), gap(16), view(*multiHalo, 120, 44) }) },
                                CrossAxis::start),
                         420.0f, std::nullopt),
                   gap(28),
                   expanded(column({ view(dropdownAnchor, 200.0f, 40.0f), gap(200), view(*responsive, std::numeric_limits<float>::max(), 120.0f) }, CrossAxis::start)),
               }, CrossAxis::start),
               area);
        // The layout above asks for an unlimited width for this view. Here its right edge is set
        // to that of the area, which needs the x position the layout has just given it.
        responsive->setBounds(responsive->getBounds().withWidth(area.getRight() - responsive->getX()));
    }

    // Public because main hangs the drop-down on it. The gap of 200 below it in the layout is more
    // than the list's 120 plus its distance of 6.
    juce::TextButton dropdownAnchor { "Dropdown anchor" };

private:
    // Declared before the halos, whose initialisers use it, and so also destroyed after them.
    HaloHighlighter highlighter;
    TrameloShellBackground background;
    // The callback uses the rail member itself, which is set by the time a tab can be chosen; it
    // moves the selection to the chosen tab.
    std::unique_ptr<TrameloMainSideRail> rail = std::make_unique<TrameloMainSideRail>(TrameloMainSideRail::Options { TrameloMainTab::projects, [this](TrameloMainTab t) { rail->update(t, false); }, [] {}, nullptr, 56.0f, false });
    ui::KitText caption { "Tramelo kit", { 20.0f, true, ui::KitColours::offWhite, 1.2f, juce::Justification::centredLeft } };
    // The three surfaces share insets, radius and tint and differ only in the last two flags: the
    // first sets the second flag, the third sets the first flag, and the plain one sets neither.
    std::unique_ptr<TrameloShellSurface> surfaceGlass = std::make_unique<TrameloShellSurface>(text("Shell surface, glass"), TrameloShellSurface::Options { ui::EdgeInsets::symmetric(18, 0), 24, ui::defaultTint(ui::GlassPreset::shell), false, true });
    std::unique_ptr<TrameloShellSurface> surfacePlain = std::make_unique<TrameloShellSurface>(text("Shell surface, plain"), TrameloShellSurface::Options { ui::EdgeInsets::symmetric(18, 0), 24, ui::defaultTint(ui::GlassPreset::shell), false, false });
    // Text beyond ASCII has to go through fromUTF8, since a juce::String made from a plain char
    // pointer expects ASCII.
    std::unique_ptr<TrameloShellSurface> surfaceEmph = std::make_unique<TrameloShellSurface>(text(juce::String::fromUTF8("강조된 표면 · 強調された面")), TrameloShellSurface::Options { ui::EdgeInsets::symmetric(18, 0), 24, ui::defaultTint(ui::GlassPreset::shell), true, false });
    // The flags are glass, selected and enabled, in that order; the close button is the only one
    // not enabled.
    std::array<std::unique_ptr<TrameloShellRoundButton>, 5> rounds { roundButton(ui::KitIcon::add, true, false, true), roundButton(ui::KitIcon::home, true, true, true),
                                                                      roundButton(ui::KitIcon::close, true, false, false), roundButton(ui::KitIcon::projects, false, false, true),
                                                                      roundButton(ui::KitIcon::account, false, true, true) };
    // The item values double as indexes into the label array, so both must keep the same order and
    // length. The selected value 1 shows as "Edit".
    TrameloShellSegmentedControl<int> segPlain { 1, { 0, 1, 2 }, [](const int& i) { return juce::StringArray { "Mix", "Edit", "Master" }[i]; }, [](const int&) {} };
    TrameloShellSegmentedControl<int> segGlass { 0, { 0, 1 }, [](const int& i) { return juce::StringArray { "Glass", "Segments" }[i]; }, [](const int&) {}, { true, false } };
    // The long first label beside two short ones gives segments of clearly unequal text width, and
    // this is the only control with the second option flag on.
    TrameloShellSegmentedControl<int> segFit { 2, { 0, 1, 2 }, [](const int& i) { return juce::StringArray { "Shrinks to fit", "Labels", "Fit" }[i]; }, [](const int&) {}, { true, true } };
    // The edge case of a control with one item, which is also the selected one.
    TrameloShellSegmentedControl<int> segSingle { 0, { 0 }, [](const int&) { return juce::String("Single item"); }, [](const int&) {}, { true, false } };
    // The lambda is called at once, so the panel and its body are built while the gallery's
    // members are initialised.
    std::unique_ptr<TrameloGlassPanel> panel = []
    {
        auto body = std::make_unique<juce::Component>();
        struct PanelBody : juce::Component
        {
            std::unique_ptr<ui::KitText> a = text("Glass panel", 16, true), b = text("with a divider and an orange border", 13, false, 0.7f);
            TrameloGlassDivider divider;
            PanelBody() { addAndMakeVisible(*a), addAndMakeVisible(divider), addAndMakeVisible(*b); }
            void resized() override
            {
                // Only the texts are inset by 23; the divider runs over the full width. The column
                // adds up to 20 + 24 + 16 + 1 + 16 + 24 = 101 in height.
                ui::layout(ui::column({ ui::gap(20), ui::sized(ui::padding(ui::EdgeInsets::symmetric(23, 0), ui::view(*a)), std::nullopt, 24.0f), ui::gap(16),
                                        ui::sized(ui::view(divider), std::nullopt, 1.0f), ui::gap(16),
                                        ui::sized(ui::padding(ui::EdgeInsets::symmetric(23, 0), ui::view(*b)), std::nullopt, 24.0f) }),
                           getLocalBounds());
            }
        };
        // The colour is written as ARGB, so the leading FF makes the border opaque.
        return std::make_unique<TrameloGlassPanel>(std::make_unique<PanelBody>(), juce::Colour(0xFFFFA23A));
    }();
    std::unique_ptr<TrameloShellDialog> dialog = std::make_unique<TrameloShellDialog>(
        std::make_unique<AppDialogBody>(ui::KitIcon::graphicEq, juce::Colours::white, "Delete this take?", "The recording is removed from the project. You can undo this.", confirmButtons()),
        TrameloShellDialog::Options { ui::EdgeInsets::symmetric(20, 18), 24, 390, {}, std::nullopt, ui::KitColours::offWhiteAt(0.30f) });
    AppSnackBarContent toastInfo { "Project saved.", [] {}, AppPopupTone::success };
    // The only toast with an action button; the layout gives it a height of 116 where the other
    // two get 64.
    AppToastBody toastAction { AppToastBody::makeMessageText(juce::String::fromUTF8("Export finished · 내보내기 완료 · 書き出し完了")), AppPopupTone::info, [] {}, SnackBarAction { "Open", [] {} } };
    AppSnackBarContent toastError { "Could not reach the audio device.", [] {}, AppPopupTone::error };
    std::unique_ptr<Halo> haloNormal = std::make_unique<Halo>(highlighter, HaloKey("master:gain"), text("  Halo", 14, true));
    std::unique_ptr<Halo> haloStrong = std::make_unique<Halo>(highlighter, HaloKey("tutorial:export:strong"), text("  Strong halo", 14, true));
    std::unique_ptr<MultiHalo> multiHalo = std::make_unique<MultiHalo>(highlighter, std::vector<HaloKey> { HaloKey("a"), HaloKey("b") }, text("  Unlit halo", 14, true));
    // In the 1440 wide picture the third column gets 1440 - 56 - 776 = 608 less the width of the
    // rail, so the limit of 920 is not reached there.
    std::unique_ptr<AppResponsiveBody> responsive = std::make_unique<AppResponsiveBody>(
        std::make_unique<TrameloShellSurface>(text("Responsive body: at most 920 wide, centred at the top"), TrameloShellSurface::Options { ui::EdgeInsets::symmetric(18, 0) }),
        920.0f, ui::EdgeInsets::all(8), true);
};

// Content of the opened drop-down. It states its own height through PreferredHeight, because it
// has no place in the gallery's layout.
class DropdownList : public juce::Component, public ui::PreferredHeight
{
public:
    DropdownList()
    {
        // The array takes over the released pointer and deletes it later; adding it as a child
        // only borrows it.
        for (auto s : { "First choice", "Second choice", "Third choice" })
            addAndMakeVisible(items.add(text(s).release()));
    }
    // Three rows of 40 whatever the width. This must change together with the list of choices and
    // the row height in resized().
    float getPreferredHeight(float) const override { return 3 * 40.0f; }
    void resized() override
    {
        auto b = getLocalBounds().reduced(14, 0);
        // Each removal shrinks the rectangle from the top, so the rows land at 0, 40 and 80.
        for (auto* i : items)
            i->setBounds(b.removeFromTop(40));
    }

private:
    juce::OwnedArray<ui::KitText> items;
};
} // namespace

int main(int argc, char** argv)
{
    // Has to be the first local: JUCE must be running before any component is made and until the
    // last one is gone.
    juce::ScopedJuceInitialiser_GUI juce;
    ui::TypefaceSetup::install();
    // The typefaces and the reduced motion are set before the gallery is built, so its components
    // are made and drawn under them. One still frame is all that gets saved.
    ui::ScopedMediaSettings still(ui::MediaSettings::withReducedMotion(true));

    // Declared before the navigator, which holds a pointer to it, so the gallery is destroyed
    // after it.
    Gallery gallery;
    ui::Navigator navigator;
    navigator.setHome(&gallery);
    // The size is set before the drop-down opens, since the anchor has no place on the screen
    // until the gallery is laid out.
    navigator.setBounds(0, 0, 1440, 900);
    GlassDropdownOptions options;
    options.verticalGap = 6.0f;
    options.minWidth = 220.0f;
    showTrameloGlassDropdown<int>(gallery.dropdownAnchor, std::make_unique<DropdownList>(), options);

    // Renders the navigator, not the gallery, so that the open drop-down is in the picture too.
    // The size must match the bounds set above.
    const auto image = tramelo::testing::renderOffscreen(navigator, 1440, 900, 1.0f);
    // juce::File expects an absolute path, so the optional argument should be one.
    const juce::File out(argc > 1 ? juce::String(argv[1]) : tramelo::testing::getTestOutputFolder().getChildFile("ui_gallery.png").getFullPathName());
    out.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so without this a second run would put the
    // new image behind the old one.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    // The stream is checked first, so nothing is encoded when the file could not be opened.
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream(image, stream))
    {
        std::cerr << "could not write " << out.getFullPathName() << "\n";
        return 1;
    }
    // The path goes to standard output and failures go to standard error, so a calling script can
    // take the path from the output.
    std::cout << out.getFullPathName() << "\n";
    return 0;
}
