// The plug-in manager offscreen: what it shows for the editor's catalogue
// state, which buttons it enables, what it calls, and its look in each language.
#include "app/widgets/effects_panel/plugin_manager_dialog.h"

#include "app/l10n/locale.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/project_settings_action_card.h"
#include "tests/app/widgets/effects_panel/quiet_plugin_manager_actions.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/debug_capture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// The manufacturer key is left out, not set to an empty string, when no maker is given. An entry
// starts without "favorite" and "hidden"; a test that needs them sets them on the catalogue
// afterwards.
Json plugin(const std::string& id, const std::string& name, const std::string& maker = {}, bool instrument = false)
{
    // Every entry has the same format, so a search for the format matches each plug-in that the
    // filter lets through.
    Json entry { { "id", id }, { "name", name }, { "format", "VST3" }, { "isInstrument", instrument } };
    if (! maker.empty())
        entry["manufacturer"] = maker;
    return entry;
}

// The dialog pulls its data through the read action, so a test changes the fixture's state and
// calls rebuild() to have it shown. What the dialog asks for comes back as text in the fixture's
// list of calls.
class PluginManagerDialogTest : public testing::KitTest
{
protected:
    // Builds the dialog over actions that capture the fixture, so it must not outlive the test.
    // There is no window to lay the dialog out, so it gets its size here.
    std::unique_ptr<DesktopPluginManagerDialog> make(const std::string& language = "en")
    {
        // Designated initializers have to follow the order in which the members are declared, so a
        // new action goes at its declared place.
        DesktopPluginManagerActions actions {
            .read = [this] { return state; },
            .rescan = [this] { called.push_back("rescan"); },
            .cancelRescan = [this] { called.push_back("cancel"); },
            .toggleFavorite = [this](std::string id) { called.push_back("favorite " + id); return async::Task<>::completed(); },
            .toggleHidden = [this](std::string id) { called.push_back("hide " + id); return async::Task<>::completed(); },
            .addFolder = [this] { called.push_back("folder"); return async::Task<>::completed(); },
            .removeFolder = [this](std::string path) { called.push_back("remove " + path); return async::Task<>::completed(); },
            .close = [this] { called.push_back("close"); },
        };
        auto dialog = std::make_unique<DesktopPluginManagerDialog>(std::move(actions), L10nContext { Locale::parse(language), nullptr });
        dialog->setSize(DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
        return dialog;
    }

    // Copied afresh at each read, so a change made here stays unseen by an existing dialog until
    // it rebuilds.
    DesktopPluginManagerState state;
    // One entry for each call, in order, with the id or path after the action's word. Comparing
    // the whole list also shows that no other action ran.
    std::vector<std::string> called;
};

TEST_F(PluginManagerDialogTest, IdleAndEmptyOffersDiscovery)
{
    auto dialog = make();
    EXPECT_EQ(dialog->statusText(), "0 cached plug-ins");
    EXPECT_EQ(dialog->actionLabel(), "Discover");
    EXPECT_EQ(dialog->emptyText(), "No plugins match this filter.");
    EXPECT_FALSE(dialog->progressShown());
    // Discover is only a label for the idle, empty state: the press still goes to the rescan
    // action.
    dialog->pressAction();
    settle();
    EXPECT_EQ(called, (std::vector<std::string> { "rescan" }));
    // The launcher is built straight from the state, without the dialog. Its pill says "Scan"
    // here, with nothing cached and no rescan running.
    EXPECT_EQ(buildDesktopPluginManagerLauncher(state, {}, [] {})->getPillLabel(), "Scan");
}

TEST_F(PluginManagerDialogTest, ARunningRescanShowsItsCountsProgressAndCancel)
{
    // The state is filled before make(), so the dialog's first build already has to show the
    // running rescan.
    state.rescanRunning = true;
    state.scannedCount = 3;
    state.catalogue = { plugin("a", "A"), plugin("b", "B") };
    auto dialog = make();
    // The middle dot is not ASCII, so the expected text goes through fromUTF8. The first number is
    // scannedCount and the second the catalogue's size: 3 reached, 2 found.
    EXPECT_EQ(dialog->statusText(), juce::String::fromUTF8("3 scanned · 2 found"));
    EXPECT_EQ(dialog->actionLabel(), "Cancel");
    EXPECT_TRUE(dialog->progressShown());
    dialog->pressAction();
    settle();
    EXPECT_EQ(called, (std::vector<std::string> { "cancel" }));
    // The pill counts the plug-ins found (2), not those scanned (3).
    EXPECT_EQ(buildDesktopPluginManagerLauncher(state, {}, [] {})->getPillLabel(), "2");

    // With a rescan running and nothing found yet, the empty text speaks of scanning rather than
    // of the filter, and the pill shows an ellipsis in place of "0".
    state.catalogue.clear();
    dialog->rebuild();
    EXPECT_EQ(dialog->emptyText(), juce::String::fromUTF8("Scanning plugin folders\xe2\x80\xa6"));
    EXPECT_EQ(buildDesktopPluginManagerLauncher(state, {}, [] {})->getPillLabel(), juce::String::fromUTF8("\xe2\x80\xa6"));
}

// The bar fades in as a rescan starts and out as it ends, its segment running
// along the track meanwhile; once faded out it asks for no more frames.
TEST_F(PluginManagerDialogTest, TheRescanBarFadesInRunsAndFadesOut)
{
    // The fake clock lets advance() put each check at a chosen point of the fade, whatever the
    // machine's speed.
    enableAnimations();
    useFakeClock();
    auto dialog = make();
    EXPECT_EQ(dialog->progress().opacity(), 0.0f);

    state.rescanRunning = true;
    dialog->rebuild();
    // Half a fade in, the opacity has to lie strictly between the ends. The next step adds a whole
    // fade, 1.5 in total, so by then it must be exactly 1.
    advance(KitProgressBar::fadeMs / 2.0);
    EXPECT_GT(dialog->progress().opacity(), 0.0f);
    EXPECT_LT(dialog->progress().opacity(), 1.0f);
    advance(KitProgressBar::fadeMs);
    EXPECT_EQ(dialog->progress().opacity(), 1.0f);
    const auto early = dialog->progress().currentSegment();
    // Comparing the two ends makes sense only while both samples fall in one sweep, since a new
    // run puts the segment back at the left.
    advance(KitProgressBar::sweepMs / 2.0);
    const auto later = dialog->progress().currentSegment();
    EXPECT_GT(later.end, early.end) << "the segment stood still";

    state.rescanRunning = false;
    dialog->rebuild();
    advance(KitProgressBar::fadeMs / 2.0);
    EXPECT_GT(dialog->progress().opacity(), 0.0f) << "the bar vanished at once";
    // This again takes the total to 1.5 fades, so the fade-out is past its end whatever the
    // rounding.
    advance(KitProgressBar::fadeMs);
    // Opacity 0 alone would not show that the animation stopped, as an invisible bar could still
    // ask for frames. The movement is therefore checked by itself.
    EXPECT_TRUE(pumpUntil([&] { return ! dialog->progress().isMoving(); }));
    EXPECT_EQ(dialog->progress().opacity(), 0.0f);
}

// segmentAt() works out the segment from the elapsed milliseconds alone, so this needs neither the
// fixture nor a clock. Start and end are fractions of the track, from 0 to 1.
TEST(KitProgressBarSegment, EntersAtTheLeftAndLeavesAtTheRight)
{
    const auto start = KitProgressBar::segmentAt(0.0);
    // At time 0 the segment has no length yet: both ends sit on the left edge and it grows in from
    // there.
    EXPECT_EQ(start.start, 0.0f);
    EXPECT_EQ(start.end, 0.0f);
    const auto middle = KitProgressBar::segmentAt(KitProgressBar::sweepMs / 2.0);
    EXPECT_GT(middle.start, 0.0f);
    EXPECT_LT(middle.end, 1.0f);
    // In the middle of the sweep neither edge cuts the segment, so it has its full length. The
    // tolerance covers float rounding in the subtraction.
    EXPECT_NEAR(middle.end - middle.start, KitProgressBar::segmentLength, 1e-4f);
    // Just before the sweep ends, the segment's right end is held at 1 while the rest of it leaves
    // the track.
    const auto nearEnd = KitProgressBar::segmentAt(KitProgressBar::sweepMs * 0.999);
    EXPECT_EQ(nearEnd.end, 1.0f);
    // Time past one sweep wraps round: 1.0001 sweeps is 0.0001 of the next run, so the end is
    // close to 0 again.
    const auto again = KitProgressBar::segmentAt(KitProgressBar::sweepMs * 1.0001);
    EXPECT_LT(again.end, 0.01f) << "a new run starts at the left";
}

// A rescan rebuilds the dialog at each plug-in it reaches; a button a press is
// on must outlive that, or the press is lost (a star, or Cancel itself).
TEST_F(PluginManagerDialogTest, ARescansProgressKeepsTheButtonsAPressCouldBeOn)
{
    state.rescanRunning = true;
    state.scannedCount = 1;
    state.catalogue = { plugin("a", "A") };
    auto dialog = make();
    // A SafePointer turns null when its component is deleted, so the test can ask whether a button
    // survived without touching freed memory.
    const juce::Component::SafePointer<juce::Button> star(dialog->favoriteButtonAt(0));
    const juce::Component::SafePointer<juce::Component> cancel(dialog->findChildWithID("desktop_plugin_manager_action"));
    ASSERT_NE(cancel.getComponent(), nullptr);

    state.scannedCount = 2;
    state.catalogue.push_back(plugin("b", "B"));
    dialog->rebuild();
    EXPECT_EQ(dialog->shownNames(), (std::vector<juce::String> { "A", "B" }));
    // Being alive is not enough: the same button must also still be the one shown for row 0.
    EXPECT_TRUE(star != nullptr && dialog->favoriteButtonAt(0) == star.getComponent()) << "an unchanged plug-in's star was replaced";
    EXPECT_TRUE(cancel != nullptr) << "Cancel was replaced while the rescan ran";

    // A starred plug-in looks different: its card and star are new.
    state.catalogue[0]["favorite"] = true;
    dialog->rebuild();
    EXPECT_TRUE(star == nullptr);
    EXPECT_EQ(dialog->favoriteButtonAt(0)->getTitle(), "Remove favorite");
    // The action changes from Cancel to Rescan when the rescan ends, and with it the button is
    // replaced, so the old pointer must now be null.
    state.rescanRunning = false;
    dialog->rebuild();
    EXPECT_TRUE(cancel == nullptr);
    EXPECT_EQ(dialog->actionLabel(), "Rescan");
}

TEST_F(PluginManagerDialogTest, StatusAfterARescanWithFailures)
{
    state.catalogue = { plugin("a", "A") };
    state.failureCount = 2;
    // juce::Time counts months from 0, so 0 is January. The last argument makes this a local time;
    // the status has to print local time too for the text to hold in every time zone.
    state.lastRescanAtMs = juce::Time(2026, 0, 2, 3, 4, 5, 6, true).toMilliseconds();
    // The status comes from a free function of the state and the language, so no dialog is made.
    // The failure and last rescan parts follow the cached count.
    EXPECT_EQ(desktopPluginManagerStatus(state, L10nContext { Locale::parse("en"), nullptr }), "1 cached plug-ins - 2 failed validation - Last rescan 2026-01-02 03:04:05.006");
}

// The dialog's own title, status, action and empty-list texts follow the
// user's language like the rest of the editor; names and formats stay.
TEST_F(PluginManagerDialogTest, ItsTextsAreInTheUsersLanguage)
{
    // The expected texts of one language: the idle ones are checked first, then those of a running
    // rescan with 3 scanned and none found.
    struct Case
    {
        const char* language;
        const char* title;
        const char* idleStatus;
        const char* discover;
        const char* noMatch;
        const char* runningStatus;
        const char* cancel;
        const char* scanning;
    };
    const Case cases[] = {
        { "ko", "플러그인 관리자", "저장된 플러그인 0개", "찾기", "이 필터와 일치하는 플러그인이 없습니다.", "3개 검색됨 · 0개 찾음", "취소",
          "플러그인 폴더 검색 중…" },
        { "ja", "プラグインマネージャー", "保存済みプラグイン 0 件", "検出", "このフィルターに一致するプラグインはありません。",
          "3 件スキャン済み · 0 件検出", "キャンセル", "プラグインフォルダをスキャン中…" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        // The round before left a rescan running, so the state is cleared before the new dialog
        // first reads it.
        state = {};
        auto dialog = make(c.language);
        // Looks for a label with exactly this text among the dialog's direct children; a label
        // nested deeper would not be found.
        const auto shows = [&dialog](const juce::String& text) {
            for (auto* child : dialog->getChildren())
                if (auto* label = dynamic_cast<juce::Label*>(child); label != nullptr && label->getText() == text)
                    return true;
            return false;
        };
        EXPECT_TRUE(shows(juce::String::fromUTF8(c.title)));
        EXPECT_EQ(dialog->statusText(), juce::String::fromUTF8(c.idleStatus));
        EXPECT_EQ(dialog->actionLabel(), juce::String::fromUTF8(c.discover));
        EXPECT_EQ(dialog->emptyText(), juce::String::fromUTF8(c.noMatch));
        state.rescanRunning = true;
        state.scannedCount = 3;
        // The same dialog goes from idle to running, so its texts have to change on a rebuild and
        // not just at construction.
        dialog->rebuild();
        EXPECT_EQ(dialog->statusText(), juce::String::fromUTF8(c.runningStatus));
        EXPECT_EQ(dialog->actionLabel(), juce::String::fromUTF8(c.cancel));
        EXPECT_EQ(dialog->emptyText(), juce::String::fromUTF8(c.scanning));
    }
}

TEST_F(PluginManagerDialogTest, SearchFiltersAndDisabledButtons)
{
    // Three cases in one catalogue: a plain plug-in with a maker, an instrument that becomes a
    // hidden favourite, and an entry whose id is empty.
    state.catalogue = { plugin("vst3:comp", "Comp", "Acme Audio"), plugin("vst3:synth", "Synth", {}, true), plugin("", "Nameless") };
    state.catalogue[1]["favorite"] = true;
    state.catalogue[1]["hidden"] = true;
    auto dialog = make();
    // The maker's name is matched without regard to case: "ACME" finds "Acme Audio".
    dialog->setSearch("ACME");
    EXPECT_EQ(dialog->shownNames(), (std::vector<juce::String> { "Comp" }));
    // The leading space is ignored and "vst" matches the format "VST3". All three entries have it,
    // but the hidden Synth stays out, which leaves two.
    dialog->setSearch(" vst");
    EXPECT_EQ(dialog->shownNames().size(), 2u) << "matched by the format";
    // ":comp" occurs in the id "vst3:comp" but in no name, maker or format.
    dialog->setSearch(":comp");
    EXPECT_TRUE(dialog->shownNames().empty()) << "an id-only match finds nothing";
    dialog->setSearch("");
    dialog->setFilter(DesktopPluginBrowserFilter::favorites);
    EXPECT_TRUE(dialog->shownNames().empty()) << "a hidden favourite stays out";
    dialog->setFilter(DesktopPluginBrowserFilter::all);
    // An assertion, because the checks below reach for the buttons of rows 0 and 1.
    ASSERT_EQ(dialog->shownNames(), (std::vector<juce::String> { "Comp", "Nameless" }));
    // Row 1 is the entry with the empty id. The star and hide actions name a plug-in by its id, so
    // both buttons are disabled there.
    EXPECT_FALSE(dialog->favoriteButtonAt(1)->isEnabled());
    EXPECT_FALSE(dialog->visibilityButtonAt(1)->isEnabled());
    EXPECT_TRUE(dialog->favoriteButtonAt(0)->isEnabled());
    dialog->favoriteButtonAt(0)->onClick();
    settle();
    EXPECT_EQ(called, (std::vector<std::string> { "favorite vst3:comp" }));
}

// The filter menu drops from its button, not from the window's far edge, and
// choosing from it changes what the list shows.
TEST_F(PluginManagerDialogTest, TheFilterMenuOpensBelowItsButton)
{
    state.catalogue = { plugin("vst3:comp", "Comp"), plugin("vst3:synth", "Synth", {}, true) };
    auto dialog = make();
    home.addAndMakeVisible(*dialog);
    // An offset other than zero tells a menu placed below the button from one placed in the
    // dialog's own coordinates.
    dialog->setTopLeftPosition(10, 20);
    auto* filter = dynamic_cast<EditorPopupButton*>(dialog->findChildWithID("desktop_plugin_manager_filter"));
    ASSERT_NE(filter, nullptr);
    filter->getOptions().onPressed();
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    // The route is laid out by hand so that the menu has its bounds when they are read below.
    route->resized();
    // The button's bounds are turned into the coordinates of home, so that they can be compared
    // with the menu's.
    const auto button = home.getLocalArea(filter, filter->getLocalBounds());
    const auto menu = route->getContent().getBounds();
    // Within a pixel: the button's own bounds are rounded.
    EXPECT_NEAR(menu.getX(), button.getX(), 1) << menu.toString() << " under " << button.toString();
    EXPECT_NEAR(menu.getY(), button.getBottom(), 1) << menu.toString() << " under " << button.toString();

    // The cast is to a reference, so content of another type throws and fails the test instead of
    // giving a null pointer.
    auto& rows = dynamic_cast<EditorPopupSurface&>(route->getContent()).getChild();
    // Popping the route with 1 stands for choosing the row: the value is the index of the filter.
    ui::Route::popFrom(*rows.getChildComponent(1), 1); // the second filter, Instruments
    settle();
    EXPECT_EQ(dialog->shownNames(), (std::vector<juce::String> { "Synth" }));
    home.removeChildComponent(dialog.get());
}

// Searches depth first, the root included, and returns the first component with this title, or
// null when there is none. It finds a folder's chip by its path.
juce::Component* withTitle(juce::Component& root, const juce::String& title)
{
    if (root.getTitle() == title)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = withTitle(*child, title))
            return found;
    return nullptr;
}

// A star, a hide, a folder added or removed whose write fails is still
// followed by a rebuild, and the failure reaches the debug output.
TEST_F(PluginManagerDialogTest, AFailedActionIsLoggedAndTheDialogRebuilds)
{
    // The task it returns has already failed, so the failure is there as soon as the dialog looks
    // at it.
    const auto failing = [] { return async::Task<>::failed(std::make_exception_ptr(std::runtime_error("disk full"))); };
    // Each case names the control, replaces one action with a failing one and presses the control
    // that leads to it.
    const struct
    {
        const char* control;
        std::function<void(DesktopPluginManagerActions&)> fail;
        std::function<void(DesktopPluginManagerDialog&)> press;
    } cases[] = {
        { "star", [&](auto& a) { a.toggleFavorite = [&](std::string) { return failing(); }; },
          [](auto& d) { d.favoriteButtonAt(0)->onClick(); } },
        { "hide", [&](auto& a) { a.toggleHidden = [&](std::string) { return failing(); }; },
          [](auto& d) { d.visibilityButtonAt(0)->onClick(); } },
        { "add folder", [&](auto& a) { a.addFolder = failing; },
          [](auto& d) {
              static_cast<EditorPopupButton*>(d.findChildWithID("desktop_plugin_manager_folder"))->getOptions().onPressed();
          } },
        { "remove folder", [&](auto& a) { a.removeFolder = [&](std::string) { return failing(); }; },
          [](auto& d) {
              auto* chip = withTitle(d, "/plugs");
              // ASSERT_NE returns only from this lambda, not from the test, so it guards the use
              // of the chip on the next line.
              ASSERT_NE(chip, nullptr);
              dynamic_cast<juce::Button*>(chip->getChildComponent(0))->onClick();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.control);
        state.catalogue = { plugin("vst3:comp", "Comp") };
        state.searchPaths = { "/plugs" };
        // Each rebuild reads the state again, so a rise in this count shows that one took place.
        int reads = 0;
        auto actions = testing::quietPluginManagerActions();
        actions.read = [this, &reads] { ++reads; return state; };
        // Runs after the quiet actions are in place, so the action under test is the only one that
        // fails.
        c.fail(actions);
        DesktopPluginManagerDialog dialog(std::move(actions), L10nContext { Locale::parse("en"), nullptr });
        dialog.setSize(DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
        // Taken after construction and sizing, so the reads made there are not mistaken for the
        // rebuild.
        const auto before = reads;
        // Capturing starts just before the press, so the logged text belongs to this case's
        // failure.
        testing::DebugCapture log;
        c.press(dialog);
        settle();
        EXPECT_GT(reads, before) << "no rebuild";
        const auto text = log.text();
        EXPECT_NE(text.find("disk full"), std::string::npos) << text;
    }
}

// Each golden test runs once per language, and the parameter goes both to make() and into the name
// of the image.
class PluginManagerDialogGolden : public PluginManagerDialogTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(PluginManagerDialogGolden, ThreePluginsAndAFolder)
{
    state.catalogue = { plugin("vst3:synth", "Tramelo Test Instrument", "Tramelo", true), plugin("vst3:gain", "Tramelo Test Gain", "Tramelo"),
                        plugin("vst3:old", "Old Reverb", "Acme Audio") };
    state.catalogue[0]["favorite"] = true;
    state.catalogue[2]["hidden"] = true;
    state.searchPaths = { "/home/user/plugins" };
    auto dialog = make(GetParam());
    // The list is switched to the hidden filter and back, so the picture also shows that the
    // switch leaves no trace: Old Reverb must be absent again.
    dialog->setFilter(DesktopPluginBrowserFilter::hidden);
    dialog->setFilter(DesktopPluginBrowserFilter::all);
    // A solid colour behind the dialog gives its see-through parts the same background in each
    // run.
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    } backdrop;
    backdrop.setSize(DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
    backdrop.addAndMakeVisible(*dialog);
    const auto image = testing::renderOffscreen(backdrop, DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
    // The comparison returns an empty text on a match and otherwise describes the problem. The
    // image for Korean, for example, is "plugin_manager/three_plugins_ko".
    const auto problem = testing::compareWithGolden(image, juce::String("plugin_manager/three_plugins_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// The rescan's bar under the header and its current plug-in with the format's chip.
TEST_P(PluginManagerDialogGolden, ARescanAtItsCurrentPlugin)
{
    state.catalogue = { plugin("vst3:synth", "Tramelo Test Instrument", "Tramelo", true) };
    state.rescanRunning = true;
    state.scannedCount = 2;
    // The plug-in being looked at is separate from the catalogue, which holds just the one already
    // found.
    state.currentName = "Tramelo Test Gain";
    state.currentFormat = "VST3";
    auto dialog = make(GetParam());
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF0B1622)); }
    } backdrop;
    backdrop.setSize(DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
    backdrop.addAndMakeVisible(*dialog);
    // The chip's text is checked in words first, so a wrong format is reported by name and not
    // only as a differing picture.
    EXPECT_EQ(dialog->currentFormatChipText(), "VST3");
    const auto image = testing::renderOffscreen(backdrop, DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
    const auto problem = testing::compareWithGolden(image, juce::String("plugin_manager/rescan_") + GetParam());
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

// Three languages for two tests give six golden images. A language added here needs an image for
// each test.
INSTANTIATE_TEST_SUITE_P(Languages, PluginManagerDialogGolden, ::testing::Values("en", "ko", "ja"));

} // namespace
} // namespace tramelo
