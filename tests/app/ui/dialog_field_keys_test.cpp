// Escape from a text field that holds the keys inside the editor's glass
// dialogs, pressed through a real window as the keyboard sends it.
#include "app/ui/dialog_field_keys.h"

#include "app/l10n/locale.h"
#include "app/screens/audio_timeline_pro/timeline_row_menu_views.h"
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/effects_panel/add_effect_dialog.h"
#include "app/widgets/effects_panel/plugin_manager_dialog.h"
#include "app/widgets/project_name_input_dialog.h"
#include "tests/app/widgets/effects_panel/quiet_plugin_manager_actions.h"
#include "tests/support/find_view.h"
#include "tests/support/xvfb_window_fixture.h"

#include <functional>

namespace tramelo::testing
{
namespace
{
using namespace widgets;

// Each test gets a real window showing a navigator over an empty home component. The dialogs are
// pushed as routes over home, which itself is not counted: getNumRoutes() is 0 with no dialog open
// and 1 with one.
class DialogFieldKeysTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be looked at here before a window is opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        navigator.setHome(&home);
        navigator.setBounds(20, 20, 1000, 700);
        ASSERT_TRUE(showWindow(navigator));
    }

    // Declared first, so the reduced-motion setting is in place before the components are built
    // and outlasts them.
    ui::ScopedMediaSettings instant { ui::MediaSettings::withReducedMotion(true) };
    juce::Component home;
    // Declared after home, so it is destroyed first, while the component it shows still exists.
    ui::Navigator navigator;
};

// Builds the naming dialog inside its frame, so the content handed to the route is the frame and
// the dialog itself has to be searched for below it.
std::unique_ptr<juce::Component> namingDialog()
{
    ProjectNameInputDialog::Options options;
    options.title = "Name Your Project";
    options.projectName = "Night Drive";
    options.hintText = "Project name";
    options.onClose = [](std::optional<std::string>) {};
    auto dialog = std::make_unique<ProjectNameInputDialog>(std::move(options));
    dialog->setSize(380, 160);
    return std::make_unique<ProjectNameDialogFrame>(std::move(dialog));
}

// Tab 0 is FX and tab 1 is On Device, as the case names say. The callbacks do nothing or complete
// at once, since only the search field matters here.
std::unique_ptr<juce::Component> addEffectDialog(int tab)
{
    AddEffectDialogRequest request;
    request.pickBuiltIn = [](const std::string&) {};
    request.pickOnDevice = [](const std::string&) {};
    request.toggleFavorite = [](const std::string&) { return async::Task<>::completed(); };
    request.showPluginManager = [] { return async::Task<>::completed(); };
    auto dialog = std::make_unique<AddEffectDialog>(std::move(request), 1000.0f, 700.0f);
    dialog->selectTab(tab);
    return dialog;
}

std::unique_ptr<juce::Component> pluginManagerDialog()
{
    auto dialog = std::make_unique<DesktopPluginManagerDialog>(quietPluginManagerActions(), L10nContext { Locale::parse("en"), nullptr });
    dialog->setSize(DesktopPluginManagerDialog::width, DesktopPluginManagerDialog::height);
    return dialog;
}

std::unique_ptr<juce::Component> rowNameDialog()
{
    return std::make_unique<TimelineNameInputDialog>(
        TimelineNameInputDialog::Setup { "Rename Row", "Bass", "Row name", 32, "Cancel", "Save" });
}

// Finds the field that should hold the keys. The dialogs that name their own field are asked
// first; the last line takes a text editor found in the tree, which serves the plug-in manager.
// Returns null when there is none, which the caller asserts against.
juce::TextEditor* fieldOf(juce::Component& content)
{
    if (auto* naming = findView<ProjectNameInputDialog>(content))
        return &naming->getField();
    if (auto* rename = findView<TimelineNameInputDialog>(content))
        return &rename->field();
    if (auto* picker = findView<AddEffectDialog>(content))
        return &picker->searchField();
    return findView<juce::TextEditor>(content);
}

// A dismissible dialog closes on Escape as on a tap outside, whichever of its
// fields holds the keys; one that is not dismissible stays.
TEST_F(DialogFieldKeysTest, EscapeFromAFocusedFieldClosesADismissibleDialog)
{
    struct Case
    {
        const char* dialog;
        std::function<std::unique_ptr<juce::Component>()> make;
        bool dismissible;
    };
    const Case cases[] = {
        { "naming the project", namingDialog, true },
        { "add effect, FX tab", [] { return addEffectDialog(0); }, true },
        { "add effect, On Device tab", [] { return addEffectDialog(1); }, true },
        { "plug-in manager", pluginManagerDialog, true },
        { "renaming a row", rowNameDialog, true },
        { "naming the project, not dismissible", namingDialog, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dialog);
        // Points into the dialog without owning it. The builder below sets it before giving the
        // dialog away, and the assertion right after the call relies on the builder having run by
        // then.
        juce::Component* content = nullptr;
        EditorGlassDialogOptions options;
        options.barrierDismissible = c.dismissible;
        auto answer = showEditorGlassDialog<int>(
            [&] {
                auto made = c.make();
                content = made.get();
                return made;
            },
            home, options);
        ASSERT_NE(content, nullptr);
        auto* field = fieldOf(*content);
        ASSERT_NE(field, nullptr);
        // A component can take the keyboard focus only while it is showing, so the test waits for
        // that first, and then for the focus itself, as the window system may grant it later.
        ASSERT_TRUE(pumpUntil([&] { return field->isShowing(); }));
        field->grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return field->hasKeyboardFocus(false); }));

        // Given to the window's peer rather than to the field, so the key takes JUCE's usual way:
        // the focused component first, then its parents.
        navigator.getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::escapeKey));
        if (c.dismissible)
        {
            // Closing shows in two places, the completed answer and the removed route, and both
            // are awaited.
            EXPECT_TRUE(pumpUntil([&] { return answer.isComplete() && navigator.getNumRoutes() == 0; }))
                << "Escape left the dialog open";
            // The answer is an optional: a dismissal completes it empty, a real choice would carry
            // an int.
            EXPECT_FALSE(answer.get().has_value()) << "dismissed, not answered";
        }
        else
        {
            // Lets work that Escape may have queued run first; otherwise a dialog about to close
            // would still count as open.
            pumpPending();
            EXPECT_EQ(navigator.getNumRoutes(), 1) << "a dialog that is not dismissible closed on Escape";
            EXPECT_FALSE(answer.isComplete());
        }
        // Whatever Escape left open goes before the next case.
        if (navigator.getNumRoutes() > 0)
            ui::Route::popFrom(*content, 0);
        // The next case starts from zero routes, or its own count of 1 would not hold.
        ASSERT_TRUE(pumpUntil([&] { return navigator.getNumRoutes() == 0; }));
    }
}

} // namespace
} // namespace tramelo::testing
