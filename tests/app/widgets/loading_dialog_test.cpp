/*
 * Tests the loading dialog through the handle that showing it returns: what the handle reports
 * when nothing could be shown, that the user's ways of dismissing are refused, and that closing
 * removes that one dialog. Most tests show it from the fixture's home page and compare the handle
 * with the navigator's routes. Routes are removed by posted work, so route counts are read only
 * after settle(). Tests that switch the language put it back to English, because it is set through
 * a static call and not held by the fixture.
 */
#include "app/widgets/loading_dialog.h"

#include "app/ui/kit_text.h"
#include "app/ui/tr.h"
#include "app/widgets/app_popup.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class LoadingDialogTest : public tramelo::testing::KitTest
{
protected:
    // Searches the current route only, so a dialog lying under another is not found. Null means
    // either no open route or no such id.
    juce::Component* find(const juce::String& id)
    {
        auto* route = navigator.currentRoute();
        return route != nullptr ? tramelo::testing::findViewWithId(*route, id) : nullptr;
    }
};

TEST_F(LoadingDialogTest, OutsideANavigatorNothingShowsAndTheHandleReadsClosed)
{
    // With no parent, this component has no navigator above it to push a route on.
    juce::Component loose;
    const auto handle = showLoadingDialog(&loose, "Creating project…");
    EXPECT_FALSE(handle.wasShown());
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(handle.closed().isComplete());
    handle.close(); // harmless
    EXPECT_FALSE(showLoadingDialog(nullptr, "Creating project…").wasShown());
}

TEST_F(LoadingDialogTest, TheUserCannotCloseIt)
{
    const auto handle = showLoadingDialog(&home, "Creating project…");
    ASSERT_TRUE(handle.wasShown());
    // A tap outside, Back and Escape in turn. Settling afterwards runs any removal they might have
    // posted, so a handle still open means they were refused and not just pending.
    navigator.currentRoute()->dismissByBarrier();
    navigator.back();
    navigator.currentRoute()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    settle();
    EXPECT_TRUE(handle.isOpen());
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    EXPECT_FALSE(handle.closed().isComplete());
}

TEST_F(LoadingDialogTest, ShowsTheMessageInTheCurrentLanguage)
{
    ui::Translation::setLanguage("ja");
    // The English text is what the translation is looked up by, so its ellipsis has to be decoded
    // as UTF-8 to match.
    const auto handle = showLoadingDialog(&home, juce::String::fromUTF8("Creating project…"));
    auto* message = dynamic_cast<ui::KitText*>(find("loading-dialog-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->getText(), juce::String::fromUTF8("プロジェクトを作成中…"));
    auto* dialog = find("loading-dialog");
    ASSERT_NE(dialog, nullptr);
    ui::Translation::setLanguage("en");
    handle.close();
}

// Over the shell's page colour in each language, compared with
// tests/golden/loading_dialog_<language>.png: the longest of the messages
// (Japanese's) must fit the dialog's width beside the ring.
TEST_F(LoadingDialogTest, LooksLikeItsGoldenInEveryLanguage)
{
    struct Page final : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF090909)); }
    } page;
    navigator.setHome(&page);
    for (const auto* language : { "en", "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        const auto handle = showLoadingDialog(&page, juce::String::fromUTF8("Opening project…"));
        settle();
        const auto problem = tramelo::testing::compareWithGolden(tramelo::testing::renderOffscreen(messenger, 420, 200),
                                                                 juce::String("loading_dialog_") + language);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        // Closed and settled within the loop, so that one language's dialog is gone before the
        // next picture is taken.
        handle.close();
        settle();
    }
    ui::Translation::setLanguage("en");
    // The navigator outlives this test body but page does not, so it must stop pointing at page
    // here.
    navigator.setHome(&home);
}

TEST_F(LoadingDialogTest, ClosingTheHandleClosesOnlyItsOwnDialog)
{
    struct Case
    {
        const char* name;
        bool otherOnTop;
        bool closeTwice;
    };
    const Case cases[] = {
        { "alone", false, false },
        { "under another dialog", true, false },
        { "closed twice under another dialog", true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto handle = showLoadingDialog(&home, "Opening project…");
        std::optional<ui::RouteResult<bool>> other;
        if (c.otherOnTop)
            other = showAppMessageDialog(&home, ui::KitIcon::graphicEq, "Title", "Message", "OK");
        handle.close();
        // The second close comes while the message dialog is on top: a close that simply popped
        // the current route would take that one.
        if (c.closeTwice)
            handle.close();
        settle();
        EXPECT_FALSE(handle.isOpen());
        EXPECT_TRUE(handle.closed().isComplete());
        EXPECT_EQ(navigator.getNumRoutes(), c.otherOnTop ? 1 : 0);
        if (other.has_value())
        {
            EXPECT_FALSE(other->isComplete()) << "the dialog on top stays open";
            // Removes the message dialog, so that the next case starts with no routes.
            navigator.back();
            settle();
        }
        EXPECT_EQ(navigator.getNumRoutes(), 0);
    }
}

TEST_F(LoadingDialogTest, TheHandleOutlivesItsNavigatorSafely)
{
    // Declared outside the block so that it is still there once the navigator and the page are
    // destroyed.
    LoadingDialogHandle handle;
    {
        ui::Navigator shortLived;
        juce::Component page;
        shortLived.setHome(&page);
        shortLived.setBounds(0, 0, 400, 300);
        handle = showLoadingDialog(&page, "Importing…");
        EXPECT_TRUE(handle.isOpen());
        // page is declared after shortLived and so is destroyed first; the navigator has to let go
        // of it before that.
        shortLived.setHome(nullptr);
    }
    EXPECT_FALSE(handle.isOpen());
    EXPECT_TRUE(handle.closed().isComplete());
    handle.close();
}

} // namespace
