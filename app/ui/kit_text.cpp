/*
 * Turns a string into laid-out lines for measuring and painting. Wrapped text first gets explicit
 * line breaks where it has no spaces, then goes through juce::TextLayout; the height, widest-line
 * and paint methods all read that one layout, so what is measured is what is drawn. The layout is
 * kept for the last width asked for, and changing the text or style discards it. One-line styles
 * skip the layout for measuring and painting and work from the font alone.
 */
#include "app/ui/kit_text.h"

#include "app/core/text_units.h"

#include <algorithm>
#include <iterator>

namespace tramelo::ui
{
namespace
{
// An opening bracket belongs to the text after it, so no line ends with one.
bool opensABracket(juce::juce_wchar c) noexcept
{
    static constexpr juce::juce_wchar opening[] = { 0x300C, 0x300E, 0xFF08, 0x3014, 0x3008, 0x300A, 0x3010, 0xFF3B, 0xFF5B };
    return std::find(std::begin(opening), std::end(opening), c) != std::end(opening);
}

// Japanese and Chinese text has no spaces to wrap at: a line may break after
// any kana, ideograph or full-width sign but an opening bracket, though not
// before a closing mark.
bool breaksAfter(juce::juce_wchar c) noexcept
{
    // Hangul syllables (0xAC00 to 0xD7A3) lie outside these ranges, so Korean text wraps at its
    // spaces.
    const bool unspaced = (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF)
                          || (c >= 0xFF00 && c <= 0xFFEF);
    return unspaced && ! opensABracket(c);
}

// Closing signs, the translations' ASCII ones too, small kana and the
// iteration marks each belong to the sign before them.
bool neverStartsALine(juce::juce_wchar c) noexcept
{
    static constexpr juce::juce_wchar closing[] = { 0x3001, 0x3002, 0xFF0C, 0xFF0E, 0xFF01, 0xFF1F, 0x300D, 0x300F, 0xFF09,
                                                    0x3015, 0x3009, 0x300B, 0x3011, 0xFF3D, 0xFF5D, 0xFF1A, 0xFF1B, 0x30FC,
                                                    0x2026, 0x30FB, ')',    ']',    '}',    ',',    '.',    ':',    ';',
                                                    '!',    '?',    0x3063, 0x30C3, 0x3083, 0x30E3, 0x3085, 0x30E5, 0x3087,
                                                    0x30E7, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x308E, 0x30A1, 0x30A3,
                                                    0x30A5, 0x30A7, 0x30A9, 0x30EE, 0x30F5, 0x30F6, 0x3005, 0x309D, 0x309E,
                                                    0x30FD, 0x30FE };
    return std::find(std::begin(closing), std::end(closing), c) != std::end(closing);
}

bool hasUnspacedBreaks(const juce::String& text) noexcept
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (breaksAfter(p.getAndAdvance()))
            return true;
    return false;
}

// Whether next belongs to the character c starts, as a voiced-sound mark
// belongs to the kana before it in a name written decomposed.
bool joinsThePrevious(juce::juce_wchar c, juce::juce_wchar next)
{
    // Asks for the part of the pair that fits in the first character's bytes. When the two form
    // one character, that cut falls inside it and the prefix comes back shorter: か and a combining
    // voiced mark are 3 bytes each, so a cut at 3 would split them.
    const auto first = juce::String::charToString(c).toStdString();
    const auto pair = first + juce::String::charToString(next).toStdString();
    return wholeCharactersPrefix(pair, first.size()).size() != first.size();
}
} // namespace

juce::String withUnspacedLineBreaks(const juce::String& text, const juce::Font& font, float width)
{
    if (! hasUnspacedBreaks(text))
        return text;
    juce::String out;
    juce::String piece;
    float lineWidth = 0.0f;
    // Puts the pending piece on the current line, or on a new one when it doesn't fit. Pieces are
    // never split here, so each break falls where the loop below ended a piece.
    const auto flush = [&] {
        if (piece.isEmpty())
            return;
        // Trailing spaces don't count towards the fit, as they may hang past the edge unseen.
        const auto inkWidth = font.getStringWidthFloat(piece.trimEnd());
        // With 70 used of 100, a piece of 40 starts a new line. The test for a line already begun
        // keeps a piece wider than the width from leaving an empty line above it.
        if (lineWidth > 0.0f && lineWidth + inkWidth > width)
        {
            out = out.trimEnd() + "\n";
            lineWidth = 0.0f;
            piece = piece.trimStart();
        }
        out += piece;
        // Here trailing spaces do count, because the next piece stands after them.
        lineWidth += font.getStringWidthFloat(piece);
        piece.clear();
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        // The text's own line breaks are kept; the pending piece must go out first, or it would
        // land on the wrong side of the break.
        if (c == '\n')
        {
            flush();
            out += "\n";
            lineWidth = 0.0f;
            continue;
        }
        // A run of spaces stays with the word before it, and the first sign after the run starts a
        // new piece.
        if (! juce::CharacterFunctions::isWhitespace(c) && piece.isNotEmpty()
            && juce::CharacterFunctions::isWhitespace(piece.getLastCharacter()))
            flush();
        piece += juce::String::charToString(c);
        // Looks at the next character without consuming it. At the end of the text there is none,
        // and the flush after the loop takes the last piece.
        if (breaksAfter(c) && ! p.isEmpty() && ! neverStartsALine(*p) && ! joinsThePrevious(c, *p))
            flush();
    }
    flush();
    return out;
}

juce::String withUnspacedLineBreaks(const juce::String& text, const juce::Font& font, float width, int maxLines)
{
    const auto broken = withUnspacedLineBreaks(text, font, width);
    auto lines = juce::StringArray::fromLines(broken);
    // A limit of zero or less means no limit.
    if (maxLines <= 0 || lines.size() <= maxLines)
        return broken;
    lines.removeRange(maxLines, lines.size() - maxLines);
    const auto ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    auto& last = lines.getReference(maxLines - 1);
    // Each pass asks for at least one code point fewer, so the loop ends, at worst with the
    // ellipsis alone.
    while (last.isNotEmpty() && font.getStringWidthFloat(last.trimEnd() + ellipsis) > width)
        last = wholeCharactersHead(last, last.length() - 1);
    last = last.trimEnd() + ellipsis;
    return lines.joinIntoString("\n");
}

juce::String wholeCharactersHead(const juce::String& text, int maxCodePoints)
{
    if (maxCodePoints >= text.length())
        return text;
    const auto whole = text.toStdString();
    // Converts the code point count to UTF-8 bytes, the unit the prefix function cuts by. For a, e
    // and a combining acute with a limit of 2, the head is 2 bytes; that would part the e from its
    // accent, so only the a is kept.
    const auto headBytes = text.substring(0, juce::jmax(0, maxCodePoints)).getNumBytesAsUTF8();
    const auto kept = wholeCharactersPrefix(whole, headBytes);
    return juce::String::fromUTF8(kept.data(), static_cast<int>(kept.size()));
}

KitText::KitText(juce::String t, Style s) : text(std::move(t)), style(s)
{
    setInterceptsMouseClicks(false, false);
    setTitle(text);
}

void KitText::setText(const juce::String& t)
{
    text = t;
    setTitle(text);
    // A negative width never matches a request, since layoutFor raises each one to at least 1, so
    // the next call lays out afresh.
    layoutWidth = -1.0f;
    repaint();
}

void KitText::setStyle(const Style& s)
{
    style = s;
    layoutWidth = -1.0f;
    repaint();
}

// The reference is to the one cached layout: a later call with another width overwrites what it
// refers to.
const juce::TextLayout& KitText::layoutFor(float width) const
{
    width = juce::jmax(1.0f, width);
    if (width == layoutWidth)
        return layout;
    juce::AttributedString s;
    // Only a regular and a bold face are installed; semibold takes the bold one.
    const juce::Font font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain);
    const bool wraps = ! style.singleLineShrinkToFit;
    s.append(wraps ? withUnspacedLineBreaks(text, font, width) : text, font, style.colour);
    s.setJustification(style.justification);
    // Only the part of the line height above 1.2 is added as spacing: size 14 at 1.4 gives 2.8,
    // and 1.2 or less gives none.
    s.setLineSpacing(juce::jmax(0.0f, (style.lineHeight - 1.2f) * style.size));
    s.setWordWrap(style.singleLineShrinkToFit ? juce::AttributedString::none : juce::AttributedString::byWord);
    layout.createLayout(s, width);
    layoutWidth = width;
    return layout;
}

float KitText::getPreferredHeight(float width) const
{
    if (oneLine())
        return std::ceil(style.size * 1.2f);
    return std::ceil(layoutFor(width).getHeight());
}

float KitText::getPreferredHeight(float width, int maxLines) const
{
    if (oneLine() || maxLines <= 0)
        return getPreferredHeight(width);
    const auto& laidOut = layoutFor(width);
    if (laidOut.getNumLines() <= maxLines)
        return getPreferredHeight(width);
    // Lines count from 0, so this is the bottom edge of the last line allowed.
    return std::ceil(laidOut.getLine(maxLines - 1).getLineBoundsY().getEnd());
}

float KitText::getWidestLine(float width) const
{
    // Capped at the width, because paint shrinks or cuts a single line to fit.
    if (oneLine())
        return std::min(width, juce::Font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat(text));
    const auto& laidOut = layoutFor(width);
    float widest = 0.0f;
    for (int i = 0; i < laidOut.getNumLines(); ++i)
        widest = std::max(widest, laidOut.getLine(i).getLineBoundsX().getLength());
    return widest;
}

void KitText::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    if (oneLine())
    {
        const juce::Font font(style.size, style.semibold ? juce::Font::bold : juce::Font::plain);
        // Shrinking applies even when the ellipsis is also asked for; the ellipsis alone keeps the
        // full size.
        g.setFont(style.singleLineShrinkToFit ? fitFontToWidth(font, text, bounds.getWidth()) : font);
        g.setColour(style.colour);
        g.drawText(text, bounds, style.justification, style.singleLineEllipsis);
        return;
    }
    const auto& laidOut = layoutFor(bounds.getWidth());
    auto area = bounds;
    // A layout 28 high in bounds of 40 starts 6 down; one taller than the bounds spills equally
    // over both edges.
    if (style.justification.testFlags(juce::Justification::verticallyCentred))
        area = bounds.withSizeKeepingCentre(bounds.getWidth(), laidOut.getHeight());
    laidOut.draw(g, area);
}

juce::Font fitFontToWidth(juce::Font font, const juce::String& text, float width)
{
    const auto natural = font.getStringWidthFloat(text);
    // Scales the height in proportion: a font of height 20 whose text is 200 wide becomes 15 for a
    // width of 150. Text that already fits keeps its font.
    if (natural > width && natural > 0.0f)
        return font.withHeight(font.getHeight() * width / natural);
    return font;
}

KitText::Style messageTextStyle(juce::Colour colour)
{
    KitText::Style s;
    s.size = 14.0f;
    s.colour = colour;
    s.lineHeight = 1.4f;
    return s;
}

} // namespace tramelo::ui
