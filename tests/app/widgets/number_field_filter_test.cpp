// The number field filter with a length: where the new text goes and how much
// of it fits must be what JUCE's own restriction does, for any form of digit.
#include "app/widgets/number_field_filter.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using NumberFieldFilterTest = testing::MessageLoopTest;

// A paste into a full field, over a selection, at a caret in the middle and
// longer than the room: the folded field keeps what JUCE's ASCII one keeps,
// and full-width or non-BMP digits count one character each.
TEST_F(NumberFieldFilterTest, ALengthLimitKeepsWhatJuceRestrictionKeeps)
{
    struct Case
    {
        const char* label;
        const char* before;
        int selectionStart, selectionEnd; // equal: the caret there
        const char* pasted;
        const char* kept;
    };
    const Case cases[] = {
        { "full field, caret at the end", "123456", 6, 6, "7", "123456" },
        { "full field, all selected", "123456", 0, 6, "987654", "987654" },
        { "full field, two selected in the middle", "123456", 2, 4, "9876", "129856" },
        { "caret in the middle, paste longer than the room", "1256", 2, 2, "3499", "123456" },
        { "caret at the start", "3456", 0, 0, "1290", "123456" },
        { "selection wider than the paste", "123456", 1, 5, "9", "196" },
    };
    const auto fullWidth = [](const char* ascii) {
        juce::String wide;
        for (auto p = ascii; *p != 0; ++p)
            wide += static_cast<juce::juce_wchar>(0xFF10 + (*p - '0'));
        return wide;
    };
    const auto mathBold = [](const char* ascii) {
        juce::String wide;
        for (auto p = ascii; *p != 0; ++p)
            wide += static_cast<juce::juce_wchar>(0x1D7CE + (*p - '0'));
        return wide;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        juce::TextEditor juceField, folded;
        juceField.setInputRestrictions(6, "0123456789");
        widgets::restrictToNumber(folded, "0123456789", 6);
        for (const auto& [form, text] : { std::pair { "ascii", juce::String(c.pasted) }, std::pair { "full-width", fullWidth(c.pasted) },
                                          std::pair { "outside the BMP", mathBold(c.pasted) } })
        {
            SCOPED_TRACE(form);
            for (auto* field : { &juceField, &folded })
            {
                field->setText(juce::String::fromUTF8(c.before), false);
                field->setHighlightedRegion({ c.selectionStart, c.selectionEnd });
            }
            juceField.insertTextAtCaret(c.pasted);
            folded.insertTextAtCaret(text);
            EXPECT_EQ(juceField.getText(), juce::String(c.kept));
            EXPECT_EQ(folded.getText(), juce::String(c.kept));
        }
    }
}

// A minus written as any of its stand-ins keeps the sign: a dash the filter
// dropped turned a pasted -3 into 3, applied without a word.
TEST_F(NumberFieldFilterTest, EveryFormOfTheMinusSignKeepsTheSign)
{
    const std::pair<const char*, juce::juce_wchar> minusForms[] = {
        { "minus sign", 0x2212 }, { "full-width hyphen-minus", 0xFF0D }, { "figure dash", 0x2012 },
        { "en dash", 0x2013 },    { "small hyphen-minus", 0xFE63 },
    };
    for (const auto& [name, minus] : minusForms)
    {
        SCOPED_TRACE(name);
        const auto pasted = juce::String::charToString(minus) + "3.5";
        juce::TextEditor field;
        widgets::restrictToNumber(field, "0123456789+-.,");
        field.insertTextAtCaret(pasted);
        EXPECT_EQ(field.getText(), "-3.5");
        EXPECT_EQ(widgets::withAsciiNumberForms(pasted), "-3.5");
    }
}

} // namespace
} // namespace tramelo
