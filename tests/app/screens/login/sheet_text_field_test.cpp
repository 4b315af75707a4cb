// The sign-in sheets' field without a window: what its digits-only form keeps.
#include "app/screens/login/sheet_text_field.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using SheetTextFieldTest = testing::MessageLoopTest;

// The verification and reset codes: a full-width "１２３４５６７" from an
// input method was dropped whole; now six digits of it stay.
TEST_F(SheetTextFieldTest, ACodeFieldKeepsSixDigitsOfEveryForm)
{
    SheetTextField::Options options;
    options.label = "Code";
    options.maxDigits = 6;
    SheetTextField field(options);
    field.getEditor().insertTextAtCaret(juce::String::fromUTF8("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96\xEF\xBC\x97"));
    EXPECT_EQ(field.getText(), juce::String("123456"));
}

} // namespace
} // namespace tramelo
