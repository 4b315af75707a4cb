#include "app/ui/typeface_setup.h"

#include "tests/support/fake_time.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/xvfb_window_fixture.h"

#include <atomic>
#include <thread>

namespace
{
using tramelo::ui::TypefaceSetup;
using namespace tramelo::testing;

const juce::String sample = juce::CharPointer_UTF8("Project 프로젝트 プロジェクト 一覧");
constexpr juce::juce_wchar missingCodePoint = 0x10FFFF;

class TextStrip final : public juce::Component
{
public:
    TextStrip(juce::Font fontToUse, juce::String textToDraw) : font(fontToUse), text(textToDraw) {}

    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);
        g.setFont(font);
        g.drawText(text, getLocalBounds().reduced(8, 0), juce::Justification::centredLeft, false);
    }

private:
    juce::Font font;
    juce::String text;
};

juce::Image renderText(const juce::Font& font, const juce::String& text, int width = 560)
{
    TextStrip strip(font, text);
    return renderOffscreen(strip, width, 56, 2.0f);
}

// JUCE's own default sans-serif, as it would be without the set-up.
juce::Font plainFont()
{
    return juce::Font(juce::Font::getDefaultTypefaceForFont(juce::Font(28.0f))).withHeight(28.0f);
}

class TypefaceSetupTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        ASSERT_TRUE(TypefaceSetup::install()) << "no CJK-capable font found (Debian: fonts-noto-cjk)";
        typeface = TypefaceSetup::getTypeface(false);
    }

    juce::Typeface::Ptr typeface;
};

TEST_F(TypefaceSetupTest, TheDefaultSansSerifIsTheLoadedFaceInBothWeights)
{
    struct Case
    {
        bool bold;
        const char* collection;
        const char* style;
    };
    for (const auto& c : { Case { false, "NotoSansCJK-Regular.ttc", "Regular" }, Case { true, "NotoSansCJK-Bold.ttc", "Bold" } })
    {
        SCOPED_TRACE(c.style);
        const auto loaded = TypefaceSetup::getTypeface(c.bold);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(juce::Font(20.0f, c.bold ? juce::Font::bold : juce::Font::plain).getTypefacePtr(), loaded);

        const auto source = TypefaceSetup::getSource(c.bold);
        RecordProperty(std::string("font_") + c.style, (source.file.getFullPathName() + " face " + juce::String(source.faceIndex)).toStdString());
        if (source.file.getFileName() == c.collection)
        {
            // Face 0 of the collection is the Japanese one; the Korean face
            // must have been cut out, not the first one loaded.
            EXPECT_EQ(source.faceIndex, 1);
            EXPECT_EQ(loaded->getName(), "Noto Sans CJK KR");
            EXPECT_EQ(loaded->getStyle(), c.style);
        }
    }
    // Other families are left to JUCE.
    EXPECT_EQ(TypefaceSetup::getTypefaceForFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 12.0f, 0)), nullptr);
}

class TypefaceSetupInBackgroundTest : public FakeTimeTest
{
};

// Start-up does not wait on the disk: the font files are found and read on a
// worker thread, and the faces read are the ones the typefaces come from.
TEST_F(TypefaceSetupInBackgroundTest, TheFontFilesAreReadOffTheMessageThread)
{
    std::atomic<bool> readOnMessageThread { true };
    TypefaceSetup::Faces read;
    const auto messageThread = std::this_thread::get_id();
    const auto installed = TypefaceSetup::installInBackground([&] {
        readOnMessageThread = std::this_thread::get_id() == messageThread;
        read = TypefaceSetup::readFaces();
        return read;
    });
    ASSERT_TRUE(runUntil([&] { return installed.isDone(); }));
    EXPECT_FALSE(readOnMessageThread);
    ASSERT_TRUE(installed.outcome().value()) << "no CJK-capable font found (Debian: fonts-noto-cjk)";
    for (const bool bold : { false, true })
    {
        SCOPED_TRACE(bold ? "bold" : "regular");
        const auto& face = bold ? read.bold : read.regular;
        ASSERT_TRUE(face.has_value());
        EXPECT_FALSE(face->bytes.isEmpty());
        EXPECT_EQ(face->source.file, TypefaceSetup::getSource(bold).file);
        EXPECT_EQ(face->source.faceIndex, TypefaceSetup::getSource(bold).faceIndex);
        EXPECT_EQ(juce::Font(20.0f, bold ? juce::Font::bold : juce::Font::plain).getTypefacePtr(), TypefaceSetup::getTypeface(bold));
    }
}

TEST_F(TypefaceSetupTest, EveryCharacterOfTheSampleHasItsOwnGlyph)
{
    for (auto p = sample.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c != ' ')
        {
            EXPECT_TRUE(TypefaceSetup::hasGlyph(*typeface, c)) << "U+" << juce::String::toHexString(int(c));
        }
    }
    EXPECT_FALSE(TypefaceSetup::hasGlyph(*typeface, missingCodePoint));

    // The check does see a missing glyph: a Latin font has no Hangul.
    const auto plain = plainFont().getTypefacePtr();
    EXPECT_TRUE(TypefaceSetup::hasGlyph(*plain, 'P'));
    if (plain->getName().containsIgnoreCase("CJK"))
        GTEST_SKIP() << "JUCE's default font here covers CJK: " << plain->getName();
    EXPECT_FALSE(TypefaceSetup::hasGlyph(*plain, U'프'));
}

TEST_F(TypefaceSetupTest, SnapshotOfTheSampleShowsNoMissingGlyphBoxes)
{
    const auto font = juce::Font(28.0f);
    const auto image = renderText(font, sample);
    saveDebugPng(image, "typeface_setup_sample");
    saveDebugPng(renderText(plainFont(), sample), "typeface_setup_sample_plain_font");

    // The whole line is drawn inside the strip.
    const auto ink = findInkBounds(image, juce::Colours::black, 16);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_LT(ink.getRight(), image.getWidth() - 8);

    // Each CJK character drawn alone must not look like the box the same
    // font draws for a character it lacks.
    const auto box = renderText(font, juce::String::charToString(missingCodePoint), 80);
    ASSERT_FALSE(findInkBounds(box, juce::Colours::black, 16).isEmpty()) << "this font draws no missing-glyph box";
    const bool plainDrawsBoxes = ! TypefaceSetup::hasGlyph(*plainFont().getTypefacePtr(), U'프');
    const auto plainBox = renderText(plainFont(), juce::String::charToString(missingCodePoint), 80);

    for (auto p = sample.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x1100)
            continue;
        SCOPED_TRACE(juce::String::charToString(c).toStdString());
        const auto glyph = renderText(font, juce::String::charToString(c), 80);
        EXPECT_FALSE(findInkBounds(glyph, juce::Colours::black, 16).isEmpty());
        EXPECT_GT(countDifferentPixels(glyph, box, 16), 100);

        // And the comparison would catch a box: the plain font draws one.
        if (plainDrawsBoxes)
        {
            EXPECT_EQ(countDifferentPixels(renderText(plainFont(), juce::String::charToString(c), 80), plainBox, 16), 0);
        }
    }
}

using TypefaceSetupWindow = XvfbWindowTest;

// A real window draws the sample with the same glyphs as the offscreen render.
TEST_F(TypefaceSetupWindow, AWindowShowsTheSampleInTheLoadedFace)
{
    ASSERT_TRUE(TypefaceSetup::install());
    TextStrip strip(juce::Font(28.0f), sample);
    strip.setBounds(40, 40, 560, 56);
    const auto screen = showAndCaptureWindow(strip);
    ASSERT_FALSE(screen.isNull()) << "the window never showed the sample";
    saveDebugPng(screen, "typeface_setup_sample_window");

    TextStrip plain(plainFont(), sample);
    EXPECT_GT(countDifferentPixels(screen, renderOffscreen(plain, 560, 56), 16), 500);
    strip.removeFromDesktop();
}
} // namespace
