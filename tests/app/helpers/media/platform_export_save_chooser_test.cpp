#include "app/helpers/media/export_save_dialog.h"

#include "tests/support/find_view.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fstream>

namespace tramelo::testing
{
namespace
{
namespace fs = std::filesystem;

// Without the desktop's dialog program the framework's own dialog shows, in
// a window of ours: opened without holding the loop, in save mode, with the
// title and the suggested name, in the home folder, asking before it
// replaces a file.
class PlatformExportSaveChooserTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "the desktop's own dialog program is installed; its window is not ours to drive";
        previousHome = juce::SystemStats::getEnvironmentVariable("HOME", {});
        ::setenv("HOME", home.path().c_str(), 1);
    }

    void TearDown() override
    {
        if (previousHome.isNotEmpty())
            ::setenv("HOME", previousHome.toRawUTF8(), 1);
        XvfbWindowTest::TearDown();
    }

    static juce::FileChooserDialogBox* shownDialog()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*>(desktop.getComponent(i)); box != nullptr && box->isShowing())
                return box;
        return nullptr;
    }

    static juce::Button* buttonNamed(juce::Component& root, const juce::String& text)
    {
        if (auto* button = dynamic_cast<juce::TextButton*>(&root); button != nullptr && button->getButtonText() == text)
            return button;
        for (auto* child : root.getChildren())
            if (auto* found = buttonNamed(*child, text))
                return found;
        return nullptr;
    }

    TemporaryFolder home;
    juce::String previousHome;
};

TEST_F(PlatformExportSaveChooserTest, OpensWithoutHoldingTheLoopAndAnswersWhatWasChosen)
{
    const auto chooser = makePlatformExportSaveChooser();

    auto cancelled = chooser->chooseSavePath("Save export", "My Song.wav");
    EXPECT_FALSE(cancelled.isDone());
    ASSERT_TRUE(pumpUntil([] { return shownDialog() != nullptr; }));
    auto* dialog = shownDialog();
    EXPECT_EQ(dialog->getName(), "Save export");
    auto* browser = findView<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->isSaveMode());
    EXPECT_EQ(browser->getRoot().getFullPathName().toStdString(), home.path().string());
    EXPECT_EQ(browser->getSelectedFile(0).getFileName(), "My Song.wav");
    auto* cancel = buttonNamed(*dialog, "Cancel");
    ASSERT_NE(cancel, nullptr);
    cancel->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return cancelled.isDone(); }));
    EXPECT_FALSE(cancelled.outcome().value().has_value());
    ASSERT_TRUE(pumpUntil([] { return shownDialog() == nullptr; }));

    auto chosen = chooser->chooseSavePath("Save export", "My Song.wav");
    ASSERT_TRUE(pumpUntil([] { return shownDialog() != nullptr; }));
    dialog = shownDialog();
    browser = findView<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    browser->setFileName("Other.wav");
    auto* save = buttonNamed(*dialog, browser->getActionVerb());
    ASSERT_NE(save, nullptr);
    save->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return chosen.isDone(); }));
    EXPECT_EQ(chosen.outcome().value(), std::optional<fs::path>(home / "Other.wav"));
    EXPECT_FALSE(fs::exists(home / "Other.wav")) << "choosing writes nothing";
    ASSERT_TRUE(pumpUntil([] { return shownDialog() == nullptr; }));

    // A file that is there already is replaced only once the user said so.
    { std::ofstream(home / "Old.wav") << "old"; }
    auto replacing = chooser->chooseSavePath("Save export", "Old.wav");
    ASSERT_TRUE(pumpUntil([] { return shownDialog() != nullptr; }));
    dialog = shownDialog();
    browser = findView<juce::FileBrowserComponent>(*dialog);
    ASSERT_NE(browser, nullptr);
    buttonNamed(*dialog, browser->getActionVerb())->triggerClick();
    juce::AlertWindow* question = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents() && question == nullptr; ++i)
            question = dynamic_cast<juce::AlertWindow*>(desktop.getComponent(i));
        return question != nullptr;
    }));
    EXPECT_FALSE(replacing.isDone());
    auto* overwrite = buttonNamed(*question, "Overwrite");
    ASSERT_NE(overwrite, nullptr);
    overwrite->triggerClick();
    ASSERT_TRUE(pumpUntil([&] { return replacing.isDone(); }));
    EXPECT_EQ(replacing.outcome().value(), std::optional<fs::path>(home / "Old.wav"));
}

} // namespace
} // namespace tramelo::testing
