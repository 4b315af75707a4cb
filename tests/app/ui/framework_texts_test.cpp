#include "app/ui/tr.h"

#include "tests/support/message_loop_fixture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
using namespace tramelo::ui;

// A text field whose right-click menu the test can read.
class MenuReadingField final : public juce::TextEditor
{
public:
    std::vector<juce::String> menuItems()
    {
        juce::PopupMenu menu;
        addPopupMenuItems(menu, nullptr);
        std::vector<juce::String> texts;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.push_back(it.getItem().text);
        return texts;
    }
};

std::vector<juce::String> utf8(std::initializer_list<const char*> texts)
{
    std::vector<juce::String> result;
    for (const auto* text : texts)
        result.push_back(juce::String::fromUTF8(text));
    return result;
}

class FrameworkTextsTest : public tramelo::testing::MessageLoopTest
{
protected:
    void TearDown() override
    {
        Translation::setLanguage("en");
        MessageLoopTest::TearDown();
    }
};

TEST_F(FrameworkTextsTest, TheTextFieldMenuFollowsEveryLanguageSwitch)
{
    struct Case
    {
        const char* language;
        std::vector<juce::String> items;
    };
    const std::vector<Case> cases {
        { "ko", utf8({ "자르기", "복사", "붙여넣기", "삭제", "모두 선택", "실행 취소", "다시 실행" }) },
        { "ja", utf8({ "カット", "コピー", "貼り付け", "削除", "すべて選択", "元に戻す", "やり直す" }) },
        // Back to English after a translated language: JUCE's own texts again.
        { "en", utf8({ "Cut", "Copy", "Paste", "Delete", "Select All", "Undo", "Redo" }) },
        { "ko", utf8({ "자르기", "복사", "붙여넣기", "삭제", "모두 선택", "실행 취소", "다시 실행" }) },
    };
    MenuReadingField field;
    for (const auto& c : cases)
    {
        Translation::setLanguage(c.language);
        EXPECT_EQ(field.menuItems(), c.items) << c.language;
    }
}

} // namespace
