#include "app/widgets/number_field_filter.h"

#include <algorithm>
#include <string>

namespace tramelo::widgets
{
namespace
{
// Built apart and read once: each += on a juce::String, and each index into
// one, looks for its place from the start, so a long paste would hold the
// message thread for minutes.
using FieldText = std::basic_string<juce::juce_wchar>;

// The first digit, zero, of each run of ten decimal digits in Unicode.
constexpr char32_t decimalDigitZeros[] = {
    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,
    0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,
    0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0,
    0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50,
    0x1D7CE, 0x1D7D8, 0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

FieldText asciiNumberForms(const juce::String& text)
{
    FieldText folded;
    folded.reserve(static_cast<std::size_t>(text.length()));
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = static_cast<char32_t>(p.getAndAdvance());
        if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        // The minus sign, and the dashes a word processor or a small form
        // puts in its place: dropped, a pasted en-dashed 3 read as +3.
        else if (c == 0x2212 || c == 0x2012 || c == 0x2013 || c == 0xFE63)
            c = '-';
        else if (c == 0x66B || c == 0x3002 || c == 0xFF61)
            c = '.';
        else if (c == 0x3001 || c == 0xFF64)
            c = ',';
        else
            for (const auto zero : decimalDigitZeros)
                if (c >= zero && c < zero + 10)
                {
                    c = U'0' + (c - zero);
                    break;
                }
        folded.push_back(static_cast<juce::juce_wchar>(c));
    }
    return folded;
}

class NumberFieldFilter : public juce::TextEditor::InputFilter
{
public:
    NumberFieldFilter(const juce::String& allowedCharacters, int maxLength) : allowed(asciiNumberForms(allowedCharacters)), longest(maxLength) {}

    juce::String filterNewText(juce::TextEditor& field, const juce::String& newInput) override
    {
        const bool commas = allowed.find(juce::juce_wchar(',')) != FieldText::npos;
        FieldText kept;
        for (auto c : asciiNumberForms(newInput))
        {
            if (c == ',' && ! commas)
                c = '.';
            if (allowed.find(c) != FieldText::npos)
                kept.push_back(c);
        }
        if (longest > 0)
        {
            // What the new text replaces, the selection, makes room too.
            const auto staying = field.getTotalNumChars() - field.getHighlightedRegion().getLength();
            kept.resize(std::min(kept.size(), static_cast<std::size_t>(std::max(0, longest - staying))));
        }
        return juce::String(juce::CharPointer_UTF32(kept.c_str()));
    }

private:
    FieldText allowed;
    int longest;
};
} // namespace

// An input method's "２．５ｋＨｚ" and "２。５" read as "2.5kHz" and "2.5".
juce::String withAsciiNumberForms(const juce::String& text)
{
    return juce::String(juce::CharPointer_UTF32(asciiNumberForms(text).c_str()));
}

void restrictToNumber(juce::TextEditor& field, const juce::String& allowed, int maxLength)
{
    // The field owns its filter.
    field.setInputFilter(new NumberFieldFilter(allowed, maxLength), true);
}

} // namespace tramelo::widgets
