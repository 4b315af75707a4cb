#include "app/ui/kit_text.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::ui;

// The laid-out text is kept between paints; a new text or style must not
// leave the old layout's height behind.
TEST(KitTextTest, HeightFollowsTheTextAndStyleAtTheSameWidth)
{
    KitText text("Short", {});
    const auto oneLine = text.getPreferredHeight(120.0f);
    EXPECT_GT(oneLine, 0.0f);
    EXPECT_EQ(text.getPreferredHeight(120.0f), oneLine);

    text.setText("A longer text that certainly wraps over several lines at this width");
    const auto wrapped = text.getPreferredHeight(120.0f);
    EXPECT_GT(wrapped, oneLine * 2.0f);
    EXPECT_LT(text.getPreferredHeight(2000.0f), wrapped);

    KitText::Style larger;
    larger.size = 28.0f;
    text.setStyle(larger);
    EXPECT_GT(text.getPreferredHeight(120.0f), wrapped);
}

// Japanese has no spaces: without breaks of its own a sentence ran off its
// one line, cut at both ends when centred.
TEST(KitTextTest, JapaneseWrapsBetweenItsSignsButNeverBeforeAClosingMark)
{
    const auto sentence = juce::String::fromUTF8("オーディオを利用できないため、このプロジェクトは読み込まれていません。保存済みのプロジェクトは変更されていません。");
    const juce::Font font(15.0f);
    const auto width = font.getStringWidthFloat(sentence) / 3.5f;
    const auto lines = juce::StringArray::fromLines(withUnspacedLineBreaks(sentence, font, width));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.joinIntoString({}), sentence) << "only line breaks are added";
    for (const auto& line : lines)
    {
        EXPECT_LE(font.getStringWidthFloat(line), width + 0.01f) << line;
        EXPECT_FALSE(line.startsWith(juce::String::fromUTF8("、")) || line.startsWith(juce::String::fromUTF8("。"))) << line;
    }

    KitText text(sentence, {});
    EXPECT_GT(text.getPreferredHeight(width), 3.0f * KitText(juce::String::fromUTF8("保存"), {}).getPreferredHeight(width));

    const juce::String english = "A longer text that wraps at its spaces";
    EXPECT_EQ(withUnspacedLineBreaks(english, font, 40.0f), english) << "the framework's own wrap stays as it was";
    const auto mixed = juce::String::fromUTF8("Tramelo のプロジェクト Morning Sketch を開けません");
    for (const auto& line : juce::StringArray::fromLines(withUnspacedLineBreaks(mixed, font, font.getStringWidthFloat(mixed) / 2.5f)))
        EXPECT_FALSE(line.startsWith(" ") || line.endsWith(" ")) << "a break at a space takes the space: " << line;
}

// Each text at the width its head fits: a break right after the head would
// start a line with a small kana, an iteration mark or a closing sign written
// in ASCII, or end one with an opening bracket.
TEST(KitTextTest, JapaneseKeepsSmallKanaClosingSignsAndOpeningBracketsWithTheirNeighbours)
{
    struct Case
    {
        const char* text;
        const char* head;
        const char* wrongLineStart;
    };
    const Case cases[] = {
        { "クリップのディレイタイム", "クリップのデ", "ィ" },
        { "トランジェントシェイパー", "トランジェントシ", "ェ" },
        { "様々な設定", "様", "々" },
        { "「キック」を置き換えますか?", "「キック」を置き換えますか", "?" },
        { "書き出し中...", "書き出し中", "." },
        { "書き出しに失敗しました: 出力ファイルがありません", "書き出しに失敗しました", ":" },
        { "ファイル「キック」を開けません", "ファイル「", "キ" },
    };
    const juce::Font font(15.0f);
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8(c.text);
        const auto width = font.getStringWidthFloat(juce::String::fromUTF8(c.head)) + 0.5f;
        const auto lines = juce::StringArray::fromLines(withUnspacedLineBreaks(text, font, width));
        ASSERT_GE(lines.size(), 2) << c.text;
        EXPECT_EQ(lines.joinIntoString({}).removeCharacters(" "), text.removeCharacters(" ")) << c.text;
        for (const auto& line : lines)
        {
            EXPECT_FALSE(line.startsWith(juce::String::fromUTF8(c.wrongLineStart))) << c.text << " has a line " << line;
            EXPECT_FALSE(line.endsWith(juce::String::fromUTF8("「"))) << c.text << " has a line " << line;
        }
    }
}

// Kept to a number of lines (a device block's name takes two): the framework
// keeps to it only for text without line breaks of its own.
TEST(KitTextTest, JapaneseKeptToItsLinesEndsTheLastWithAnEllipsis)
{
    const auto sentence = juce::String::fromUTF8("オーディオを利用できないため、このプロジェクトは読み込まれていません。");
    const juce::Font font(12.0f, juce::Font::bold);
    const auto width = font.getStringWidthFloat(sentence) / 3.5f;
    const auto ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    const auto lines = juce::StringArray::fromLines(withUnspacedLineBreaks(sentence, font, width, 2));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(ellipsis)) << lines[1];
    EXPECT_TRUE(sentence.startsWith(lines.joinIntoString({}).dropLastCharacters(1))) << "the text's own head";
    for (const auto& line : lines)
        EXPECT_LE(font.getStringWidthFloat(line), width + 0.01f) << line;

    // Within the lines, or wrapped by the framework itself: as it was.
    EXPECT_EQ(withUnspacedLineBreaks(sentence, font, width, 8), withUnspacedLineBreaks(sentence, font, width));
    const juce::String english = "A longer text that wraps at its spaces";
    EXPECT_EQ(withUnspacedLineBreaks(english, font, 40.0f, 2), english);
}

// Names from another system often come decomposed (a Korean file name as
// conjoining jamo, "é" as e and a mark): a head cut between the code points
// of one character would show another letter before the ellipsis.
TEST(KitTextTest, HeadsAndEllipsesKeepEachCharacterWhole)
{
    const auto u = [](const char* utf8) { return juce::String::fromUTF8(utf8); };
    const auto jamoHanguk = u("\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB\xE1\x84\x80\xE1\x85\xAE\xE1\x86\xA8"); // 한국
    const auto cafe = u("Cafe\xCC\x81");
    const auto flags = u("\xF0\x9F\x87\xB0\xF0\x9F\x87\xB7\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
    struct Case
    {
        juce::String text;
        int codePoints;
        juce::String expected;
    };
    const Case cases[] = {
        { jamoHanguk, 2, {} },
        { jamoHanguk, 5, jamoHanguk.substring(0, 3) },
        { jamoHanguk, 6, jamoHanguk },
        { cafe, 4, "Caf" },
        { cafe, 9, cafe },
        { flags, 3, flags.substring(0, 2) },
        { "plain", 3, "pla" },
        { "plain", 0, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeCharactersHead(c.text, c.codePoints), c.expected) << c.text << " cut at " << c.codePoints;

    // Japanese written decomposed (ガ as カ and U+3099): lines break and the
    // ellipsis follows between characters, never before a voiced-sound mark.
    const juce::Font font(12.0f);
    const auto ellipsis = juce::String::charToString(juce::juce_wchar(0x2026));
    const auto voiced = juce::juce_wchar(0x3099);
    const auto decomposed = u("\xE3\x82\xAB\xE3\x82\x99\xE3\x82\xAD\xE3\x82\x99\xE3\x82\xAF\xE3\x82\x99"
                              "\xE3\x82\xB1\xE3\x82\x99\xE3\x82\xB3\xE3\x82\x99");
    juce::String sentence;
    for (int i = 0; i < 8; ++i)
        sentence << decomposed;
    for (const float width : { 30.0f, 45.0f, 61.0f, 80.0f })
    {
        for (const auto& line : juce::StringArray::fromLines(withUnspacedLineBreaks(sentence, font, width)))
            EXPECT_NE(line[0], voiced) << line << " in " << width << " px";
        const auto kept = juce::StringArray::fromLines(withUnspacedLineBreaks(sentence, font, width, 2));
        ASSERT_TRUE(kept[1].endsWith(ellipsis)) << kept[1];
        EXPECT_EQ(kept[1].dropLastCharacters(1).getLastCharacter(), voiced) << kept[1] << " in " << width << " px";
    }
}

TEST(KitTextTest, FitFontToWidthOnlyShrinks)
{
    const juce::Font font(14.0f);
    const juce::String text = "Segment caption";
    const auto natural = font.getStringWidthFloat(text);
    struct Case
    {
        juce::String text;
        float width;
        bool shrinks;
    };
    const Case cases[] = {
        { text, natural * 2.0f, false },
        { text, natural, false },
        { text, natural * 0.5f, true },
        { {}, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto fitted = fitFontToWidth(font, c.text, c.width);
        if (c.shrinks)
        {
            EXPECT_LT(fitted.getHeight(), font.getHeight()) << c.width;
            EXPECT_NEAR(fitted.getStringWidthFloat(c.text), c.width, c.width * 0.1f);
        }
        else
            EXPECT_FLOAT_EQ(fitted.getHeight(), font.getHeight()) << c.width;
    }
}

} // namespace
