#include "app/widgets/project_name_input_dialog.h"

#include "tests/app/widgets/kit_test_fixture.h"

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;
using ProjectNameInputDialogTest = tramelo::testing::KitTest;

struct Closes
{
    std::vector<std::optional<std::string>> results;

    std::unique_ptr<ProjectNameInputDialog> dialog(const juce::String& name)
    {
        ProjectNameInputDialog::Options options;
        options.title = "Name Your Project";
        options.projectName = name;
        options.hintText = "Project name";
        options.onClose = [this](std::optional<std::string> result) { results.push_back(std::move(result)); };
        auto made = std::make_unique<ProjectNameInputDialog>(std::move(options));
        made->setBounds(0, 0, 380, 160);
        return made;
    }
};

TEST_F(ProjectNameInputDialogTest, OnlyTheFirstCloseAnswers)
{
    struct Case
    {
        const char* name;
        std::function<void(ProjectNameInputDialog&)> act;
        std::optional<std::string> result;
    };
    const Case cases[] = {
        { "save twice", [](ProjectNameInputDialog& d) { d.getSaveButton().onPressed(); d.getSaveButton().onPressed(); },
          std::string("Untitled Project #3") },
        { "save, then cancel", [](ProjectNameInputDialog& d) { d.getSaveButton().onPressed(); d.getCancelButton().onPressed(); },
          std::string("Untitled Project #3") },
        { "cancel, then save", [](ProjectNameInputDialog& d) { d.getCancelButton().onPressed(); d.getSaveButton().onPressed(); },
          std::nullopt },
        { "enter", [](ProjectNameInputDialog& d) { d.getField().keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); },
          std::string("Untitled Project #3") },
        { "a blank field", [](ProjectNameInputDialog& d) { d.getField().setText("   "); d.getSaveButton().onPressed(); },
          std::string() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Closes closes;
        auto dialog = closes.dialog("  Untitled Project #3 ");
        c.act(*dialog);
        pumpUntil([&closes] { return ! closes.results.empty(); });   // Enter arrives as a posted message
        ASSERT_EQ(closes.results.size(), 1u);
        EXPECT_EQ(closes.results[0], c.result);
        EXPECT_TRUE(dialog->isClosed());
    }
}

TEST_F(ProjectNameInputDialogTest, TheFieldTakesAtMostFiftyCharacters)
{
    Closes closes;
    auto dialog = closes.dialog("");
    dialog->getField().insertTextAtCaret(juce::String::repeatedString("ab", 30));
    EXPECT_EQ(dialog->getField().getText().length(), 50);
    dialog->getSaveButton().onPressed();
    ASSERT_EQ(closes.results.size(), 1u);
    EXPECT_EQ(closes.results[0]->size(), 50u);
    EXPECT_EQ(dialog->getSaveButton().getWidth(), 112);
    EXPECT_EQ(dialog->getCancelButton().getWidth(), 112);
}

} // namespace
