#include "app/helpers/media/export_save_dialog.h"

#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/kit_file_chooser.h"
#include "tests/support/find_view.h"
#include "tests/support/peer_click.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <fstream>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;
using widgets::KitFileChooserPanel;

// The export's save chooser is the kit's file chooser in save mode, in a
// window on a private X server, driven as a person does: keys and presses
// reach it through the window, the name typed into the field that took the
// keyboard. It opens without holding the loop, in the home folder with the
// suggested name, and answers a path without writing anything.
class PlatformExportSaveChooserTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        ::setenv("HOME", home.path().c_str(), 1);
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 800, 600);
        ASSERT_TRUE(showWindow(*navigator));
    }

    void TearDown() override
    {
        // Its routes go while JUCE is still up.
        navigator.reset();
        media.reset();
        if (previousHome.isNotEmpty())
            ::setenv("HOME", previousHome.toRawUTF8(), 1);
        XvfbWindowTest::TearDown();
    }

    // The chooser shown with its list read and its name field holding the keyboard.
    KitFileChooserPanel* awaitPanel()
    {
        KitFileChooserPanel* panel = nullptr;
        const bool shown = pumpUntil([&] {
            auto* route = navigator->currentRoute();
            panel = route != nullptr ? dynamic_cast<KitFileChooserPanel*>(&route->getContent()) : nullptr;
            return panel != nullptr && panel->getNameField()->getEditor().hasKeyboardFocus(false)
                   && ! panel->getBrowser().getDisplayComponent()->directoryContentsList.isStillLoading();
        });
        EXPECT_TRUE(shown) << "the save chooser never showed with its field focused";
        return shown ? panel : nullptr;
    }

    static bool shows(juce::Component& root, const juce::String& text)
    {
        if (auto* shown = dynamic_cast<ui::KitText*>(&root); shown != nullptr && shown->getText() == text)
            return true;
        for (auto* child : root.getChildren())
            if (shows(*child, text))
                return true;
        return false;
    }

    juce::Component* questionButton(const char* id)
    {
        auto* route = navigator->currentRoute();
        return route != nullptr ? findViewWithId(*route, id) : nullptr;
    }

    // A press and release on the view's centre, as the pointer gives them.
    void press(juce::Component& view)
    {
        // Apart in time from the last press, so no double click is meant.
        now += 5000;
        ASSERT_TRUE(clickThroughPeer(*navigator, view, now));
        sendThroughPeer(*navigator, { 5.0f, 5.0f }, {}, ++now);
        ASSERT_TRUE(pumpPending());
    }

    // Selects the field's text and types over it key by key, through the window.
    void typeName(const juce::String& text)
    {
        auto* peer = navigator->getPeer();
        ASSERT_NE(peer, nullptr);
        peer->handleKeyPress(juce::KeyPress('a', juce::ModifierKeys::commandModifier, 0));
        for (const auto c : text)
            peer->handleKeyPress(juce::KeyPress(static_cast<int>(c), {}, c));
        ASSERT_TRUE(pumpPending());
    }

    void key(int code)
    {
        navigator->getPeer()->handleKeyPress(juce::KeyPress(code));
        ASSERT_TRUE(pumpPending());
    }

    TemporaryFolder home;
    juce::String previousHome;
    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page;
    std::unique_ptr<ui::Navigator> navigator;
    juce::int64 now = juce::Time::currentTimeMillis();
};

TEST_F(PlatformExportSaveChooserTest, OpensWithoutHoldingTheLoopAndAnswersTheTypedNameOrNone)
{
    const auto chooser = makePlatformExportSaveChooser(page);

    auto cancelled = chooser->chooseSavePath("Save export", "My Song.wav");
    EXPECT_FALSE(cancelled.isDone());
    auto* panel = awaitPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(shows(*panel, "Save export")) << "the title";
    EXPECT_EQ(panel->getFolderText().toStdString(), home.path().string());
    EXPECT_EQ(panel->getNameField()->getText(), "My Song.wav");
    EXPECT_EQ(panel->getOpenButton().getLabel(), "Save");
    press(panel->getCancelButton());
    ASSERT_TRUE(pumpUntil([&] { return cancelled.isDone(); }));
    EXPECT_FALSE(cancelled.outcome().value().has_value());
    EXPECT_EQ(navigator->getNumRoutes(), 0);

    auto chosen = chooser->chooseSavePath("Save export", "My Song.wav");
    panel = awaitPanel();
    ASSERT_NE(panel, nullptr);
    typeName("Other.wav");
    EXPECT_EQ(panel->getNameField()->getText(), "Other.wav");
    press(panel->getOpenButton());
    ASSERT_TRUE(pumpUntil([&] { return chosen.isDone(); }));
    EXPECT_EQ(chosen.outcome().value(), std::optional<fs::path>(home / "Other.wav"));
    EXPECT_FALSE(fs::exists(home / "Other.wav")) << "choosing writes nothing";

    // Enter in the field saves as the button does; Escape closes as Cancel does.
    auto entered = chooser->chooseSavePath("Save export", "Entered.wav");
    ASSERT_NE(awaitPanel(), nullptr);
    key(juce::KeyPress::returnKey);
    ASSERT_TRUE(pumpUntil([&] { return entered.isDone(); }));
    EXPECT_EQ(entered.outcome().value(), std::optional<fs::path>(home / "Entered.wav"));
    auto escaped = chooser->chooseSavePath("Save export", "Escaped.wav");
    ASSERT_NE(awaitPanel(), nullptr);
    key(juce::KeyPress::escapeKey);
    ASSERT_TRUE(pumpUntil([&] { return escaped.isDone(); }));
    EXPECT_FALSE(escaped.outcome().value().has_value());

    // A chooser whose window went shows nothing and answers none.
    auto gone = std::make_unique<juce::Component>();
    const auto orphan = makePlatformExportSaveChooser(*gone);
    gone.reset();
    auto none = orphan->chooseSavePath("Save export", "My Song.wav");
    ASSERT_TRUE(none.isDone());
    EXPECT_FALSE(none.outcome().value().has_value());
    EXPECT_EQ(navigator->getNumRoutes(), 0);
}

// A file that is there already is chosen only once the user said to replace
// it; until then nothing is answered, and saying no goes back to the chooser.
TEST_F(PlatformExportSaveChooserTest, AFileThereAlreadyIsChosenOnlyAfterTheUserSaidReplace)
{
    { std::ofstream(home / "Old.wav") << "old"; }
    const auto chooser = makePlatformExportSaveChooser(page);
    auto replacing = chooser->chooseSavePath("Save export", "Old.wav");
    auto* panel = awaitPanel();
    ASSERT_NE(panel, nullptr);

    press(panel->getOpenButton());
    ASSERT_TRUE(pumpUntil([&] { return questionButton("replace_cancel") != nullptr; }));
    EXPECT_TRUE(panel->isAskingToReplace());
    ASSERT_TRUE(pumpPending());
    EXPECT_FALSE(replacing.isDone()) << "answered while the question is up";
    press(*questionButton("replace_cancel"));
    ASSERT_TRUE(pumpUntil([&] { return questionButton("replace_cancel") == nullptr; }));
    EXPECT_FALSE(replacing.isDone()) << "answered though the user said no";
    EXPECT_EQ(&navigator->currentRoute()->getContent(), static_cast<juce::Component*>(panel)) << "back to the chooser";
    EXPECT_FALSE(panel->isAskingToReplace());

    press(panel->getOpenButton());
    ASSERT_TRUE(pumpUntil([&] { return questionButton("replace_confirm") != nullptr; }));
    EXPECT_FALSE(replacing.isDone());
    press(*questionButton("replace_confirm"));
    ASSERT_TRUE(pumpUntil([&] { return replacing.isDone(); }));
    EXPECT_EQ(replacing.outcome().value(), std::optional<fs::path>(home / "Old.wav"));
    EXPECT_EQ(navigator->getNumRoutes(), 0);
    std::ifstream old(home / "Old.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "old") << "choosing writes nothing";
}

// A typed name is taken only as a name in the folder shown: with "/", or as
// "." or "..", Save stays off, says why, and Enter answers nothing, so no
// answer ever leads out of the folder. Dots within a name are its own.
TEST_F(PlatformExportSaveChooserTest, ATypedNameNeverLeadsOutOfTheShownFolder)
{
    const auto chooser = makePlatformExportSaveChooser(page);
    auto chosen = chooser->chooseSavePath("Save export", "My Song.wav");
    auto* panel = awaitPanel();
    ASSERT_NE(panel, nullptr);
    for (const char* typed : { "../Escape.wav", "sub/Mix.wav", "/tmp/Abs.wav", "..", "." })
    {
        SCOPED_TRACE(typed);
        typeName(typed);
        EXPECT_EQ(panel->getNameField()->getText(), typed);
        EXPECT_FALSE(panel->getOpenButton().isActive());
        EXPECT_EQ(panel->getNameProblem(), juce::String::fromUTF8("A file name can't contain “/” or be “.” or “..”."));
        press(panel->getOpenButton());
        key(juce::KeyPress::returnKey);
        ASSERT_FALSE(chosen.isDone()) << "answered " << chosen.outcome().value().value_or("none");
    }
    typeName("..wav");
    EXPECT_TRUE(panel->getNameProblem().isEmpty());
    press(panel->getOpenButton());
    ASSERT_TRUE(pumpUntil([&] { return chosen.isDone(); }));
    EXPECT_EQ(chosen.outcome().value(), std::optional<fs::path>(home / "..wav"));
}

} // namespace
} // namespace tramelo::testing
