/*
 * Checks that the right-click menu of JUCE's text editor speaks the program's current language.
 * MenuReadingField exposes the menu, one test compares its item texts across language switches,
 * and a parameterised one draws the menu and compares the picture with a stored image for each
 * language. The language is shared by the whole process, so it is set before the menu is built and
 * both fixtures put English back afterwards.
 */
#include "app/ui/tr.h"

#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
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
    // Builds the menu afresh at each call, so its texts are those of the language set at that
    // moment. The null stands for the mouse event, as no click opened it.
    juce::PopupMenu menu()
    {
        juce::PopupMenu items;
        addPopupMenuItems(items, nullptr);
        return items;
    }

    // Separators are left out, so the result holds just the texts in menu order.
    std::vector<juce::String> menuItems()
    {
        const auto menu = this->menu();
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
        // Runs after a failed test too, so a language left set cannot reach the next one.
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
    // Korean comes twice: the second time it follows English, which shows that returning to JUCE's
    // own texts does not stop later translations.
    const std::vector<Case> cases {
        { "ko", utf8({ "자르기", "복사", "붙여넣기", "삭제", "모두 선택", "실행 취소", "다시 실행" }) },
        { "ja", utf8({ "カット", "コピー", "貼り付け", "削除", "すべて選択", "元に戻す", "やり直す" }) },
        // Back to English after a translated language: JUCE's own texts again.
        { "en", utf8({ "Cut", "Copy", "Paste", "Delete", "Select All", "Undo", "Redo" }) },
        { "ko", utf8({ "자르기", "복사", "붙여넣기", "삭제", "모두 선택", "실행 취소", "다시 실행" }) },
    };
    // One field serves all the cases, so texts fixed when the field was made would fail from the
    // second language on.
    MenuReadingField field;
    for (const auto& c : cases)
    {
        Translation::setLanguage(c.language);
        EXPECT_EQ(field.menuItems(), c.items) << c.language;
    }
}

// The menu as the program's look draws it, in each language: every item
// whole, in the program's typeface, no glyph missing. Its rows are drawn as
// the menu's window draws them; the window itself needs a display.
juce::Image drawnMenu(const juce::PopupMenu& menu)
{
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    struct Row
    {
        juce::PopupMenu::Item item;
        int height;
    };
    // Two passes are needed: the image size and the common row width are known only after every
    // item has been measured.
    std::vector<Row> rows;
    int width = 0, height = 0;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        int idealWidth = 0, idealHeight = 0;
        // The -1 gives no standard item height, which leaves the height to the look.
        look.getIdealPopupMenuItemSize(it.getItem().text, it.getItem().isSeparator, -1, idealWidth, idealHeight);
        rows.push_back({ it.getItem(), idealHeight });
        width = std::max(width, idealWidth);
        height += idealHeight;
    }
    const int border = look.getPopupMenuBorderSize();
    // The border is added on both sides, and the first row starts one border down. The image
    // starts out cleared.
    juce::Image image(juce::Image::ARGB, width + 2 * border, height + 2 * border, true);
    juce::Graphics g(image);
    look.drawPopupMenuBackground(g, image.getWidth(), image.getHeight());
    int y = border;
    for (const auto& row : rows)
    {
        // Drawn as neither highlighted nor opening a submenu; the trailing nulls mean no icon and
        // no text colour of its own.
        look.drawPopupMenuItem(g, { border, y, width, row.height }, row.item.isSeparator, row.item.isEnabled, false, row.item.isTicked, false,
                               row.item.text, row.item.shortcutKeyDescription, nullptr, nullptr);
        y += row.height;
    }
    return image;
}

// The parameter is the language code, which also ends the name of the stored image.
class TextFieldMenuSnapshot : public tramelo::testing::KitTest, public ::testing::WithParamInterface<const char*>
{
protected:
    void TearDown() override
    {
        Translation::setLanguage("en");
        KitTest::TearDown();
    }
};

TEST_P(TextFieldMenuSnapshot, LooksLikeItsGolden)
{
    Translation::setLanguage(GetParam());
    MenuReadingField field;
    field.setText("Morning Sketch", false);
    const auto image = drawnMenu(field.menu());
    const auto problem = tramelo::testing::compareWithGolden(image, juce::String("widgets/text_field_menu_") + GetParam());
    // An empty text means the picture matches; otherwise it says what differs.
    EXPECT_TRUE(problem.isEmpty()) << problem;
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFieldMenuSnapshot, ::testing::Values("en", "ko", "ja"));

} // namespace
