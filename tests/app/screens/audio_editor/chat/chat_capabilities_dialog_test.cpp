// The chat's help dialog on the editor's glass route: it names the provider
// it is given, closes through its button, and completes at once when the
// editor is gone.
#include "app/screens/audio_editor/audio_editor_screen.h"
#include "app/screens/audio_editor/chat/chat_capabilities_dialog.h"
#include "app/widgets/editor_help_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "app/ui/kit_text.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

class ChatCapabilitiesDialogTest : public testing::KitTest
{
protected:
    void TearDown() override
    {
        closeAllRoutes();
        KitTest::TearDown();
    }

    static bool holdsParagraph(const widgets::EditorHelpDialog& dialog, const juce::String& part)
    {
        for (auto* block : dialog.getBlocks())
            if (auto* paragraph = dynamic_cast<widgets::EditorHelpParagraph*>(block))
                if (paragraph->getText().getText().contains(part))
                    return true;
        return false;
    }
};

TEST_F(ChatCapabilitiesDialogTest, NamesTheGivenProviderAndClosesThroughItsButton)
{
    GlassDialogPresenter glass = AudioEditorScreen::applicationDialogs(home).showGlassDialog;
    std::optional<juce::Colour> barrier;
    GlassDialogPresenter recording = [&](std::unique_ptr<juce::Component> dialog, std::optional<juce::Colour> colour) {
        barrier = colour;
        return glass(std::move(dialog), colour);
    };
    auto shown = showChatCapabilitiesDialog(recording, "Acme Models");
    settle();
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto* dialog = testing::findView<widgets::EditorHelpDialog>(*route);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTitleText(), "What can Tramelo AI do?");
    EXPECT_TRUE(holdsParagraph(*dialog, "Current provider: Acme Models. Raw audio is not sent."));
    EXPECT_EQ(barrier, juce::Colours::black.withAlpha(0.58f));
    EXPECT_FALSE(shown.isDone());

    dialog->getButton().keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    EXPECT_TRUE(shown.outcome().succeeded());
    EXPECT_EQ(navigator.currentRoute(), nullptr);
}

TEST_F(ChatCapabilitiesDialogTest, AGoneEditorShowsNothingAndCompletes)
{
    GlassDialogPresenter glass;
    {
        juce::Component screen;
        glass = AudioEditorScreen::applicationDialogs(screen).showGlassDialog;
    }
    auto shown = showChatCapabilitiesDialog(glass, "Acme Models");
    EXPECT_TRUE(pumpUntil([&] { return shown.isDone(); }));
    EXPECT_EQ(navigator.currentRoute(), nullptr);
}

} // namespace
} // namespace tramelo
