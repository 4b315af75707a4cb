// The sign-in field row without a window: what its digits-only form keeps.
#include "app/widgets/tramelo_glass_text_field_row.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using GlassTextFieldRowTest = testing::MessageLoopTest;

// A Japanese input method in its full-width mode types "１２３４５６": dropped
// by an ASCII filter, the code field took nothing, and "1２3456" left 13456.
TEST_F(GlassTextFieldRowTest, ACodeFieldKeepsSixDigitsOfEveryForm)
{
    struct Case
    {
        const char* label;
        const char* before;
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        { "full-width", "", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96", "123456" },
        { "mixed", "", "1\xEF\xBC\x92" "3456", "123456" },
        { "a pasted code with a space and more", "", "123 4567", "123456" },
        { "after two typed", "12", "\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97", "123456" },
        { "letters", "", "12ab", "12" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        widgets::TrameloGlassTextFieldRow::Options options;
        options.label = "Code";
        options.maxDigits = 6;
        widgets::TrameloGlassTextFieldRow row(options);
        row.getEditor().setText(c.before, false);
        row.getEditor().moveCaretToEnd();
        row.getEditor().insertTextAtCaret(juce::String::fromUTF8(c.typed));
        EXPECT_EQ(row.getText(), juce::String(c.kept));
    }
}

} // namespace
} // namespace tramelo
