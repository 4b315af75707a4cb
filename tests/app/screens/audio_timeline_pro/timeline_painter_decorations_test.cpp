/*
 * Checks the painter's clip decorations in two ways. Label tests call the text helpers directly,
 * while the others fill a PainterScene, render it to an image and read single pixels back.
 * Expected coordinates follow from the fixture's scale of 0.1 px per ms and its 102 px rows, so a
 * change there shifts the sampled points. Flat fills are compared exactly, and blended colours
 * through near, because alpha blending rounds each channel.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace tramelo
{
namespace
{
using testing::near;
using testing::PainterScene;
using testing::pixelAt;

// The body colour of an unselected clip; translucent decorations are expected as a blend over it.
const juce::Colour restingClipFill(0xFF6A7A89);
const juce::Colour laneUnderClips(0xFF313131);

// A clip's own label comes first, then the instrument name of a MIDI clip, then the default text
// for its kind. The MIDI clip is checked before and after it gets an instrument, to show the
// default giving way.
TEST(TimelinePainterDecorations, ClipsWithoutALabelShowTheirInstrumentOrTheDefaultText)
{
    PainterScene scene;
    scene.in.audioClipLabel = "오디오 클립";
    scene.in.midiClipLabel = "MIDIクリップ";
    AudioTrack audio, midi, named;
    midi.clipKind = ClipKind::midi;
    named.label = "Take 3";
    EXPECT_EQ(TimelinePainter::clipLabelText(audio, scene.in), "오디오 클립");
    EXPECT_EQ(TimelinePainter::clipLabelText(midi, scene.in), "MIDIクリップ");
    midi.instrumentName = "Grand Piano";
    EXPECT_EQ(TimelinePainter::clipLabelText(midi, scene.in), "Grand Piano");
    EXPECT_EQ(TimelinePainter::clipLabelText(named, scene.in), "Take 3");
}

TEST(TimelinePainterDecorations, ThePillStaysInViewAndIsLeftOutUnder12Px)
{
    const auto pill = restingClipFill.overlaidWith(juce::Colours::black.withAlpha(0.26f));
    {
        PainterScene scene;
        // The clip covers x -50 to 100, so a pill fixed to its left edge would begin off the
        // canvas. Finding the pill colour at x 3 shows that it was moved to the visible part.
        scene.in.scrollMs = 500; // the clip starts 50 px left of the canvas
        scene.addClip(0, 0, 1500);
        EXPECT_TRUE(near(pixelAt(scene.render(), 3, 16), pill));
    }
    {
        PainterScene scene;
        // The clip covers x 110 to 121, and x 115 lies near its middle. Both heights must show the
        // bare fill, since a pill would darken it.
        scene.addClip(0, 1100, 110); // 11 px
        const auto image = scene.render();
        EXPECT_EQ(pixelAt(image, 115, 16), restingClipFill);
        EXPECT_EQ(pixelAt(image, 115, 25), restingClipFill);
    }
}

// Compares fittedClipLabel with a slow reference that drops one character at a time and measures
// again after each step. Any faster search must give exactly the same text, not merely one that
// fits.
TEST(TimelinePainterDecorations, ALabelIsCutToTheLongestStartThatFitsWithAnEllipsis)
{
    const juce::Font font(10.0f);
    const auto ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    // The plain way: one character off at a time.
    const auto oneByOne = [&](const juce::String& text, float width) -> juce::String {
        if (font.getStringWidthFloat(text) <= width)
            return text;
        // When not even the ellipsis fits, the result is empty. This check also lets the loop
        // below run down to an empty name, because the ellipsis left over is known to fit.
        if (font.getStringWidthFloat(ellipsis) > width)
            return {};
        auto kept = text;
        // The width is measured without trailing spaces, as in the returned text. A cut inside the
        // run of spaces in "Lead vocal     double" therefore gives "Lead vocal" directly followed
        // by the ellipsis.
        while (kept.isNotEmpty() && font.getStringWidthFloat(kept.trimEnd() + ellipsis) > width)
            kept = kept.dropLastCharacters(1);
        return kept.trimEnd() + ellipsis;
    };
    juce::String longName;
    // Builds 670 characters, far more than the widest case can hold, so that the cut falls deep
    // inside a long name.
    for (int i = 0; i < 40; ++i)
        longName << "Room mic take " << i << " ";
    const juce::String texts[] = { "Take 3",
                                   "W",
                                   "Lead vocal     double",
                                   juce::String::fromUTF8("보컬 테이크 두 번째 더블 트랙"),
                                   juce::String::fromUTF8("ギターのリフ、二本目のテイク"),
                                   longName };
    for (const auto& text : texts)
        for (const float width : { 0.0f, 4.0f, 9.0f, 23.0f, 57.0f, 140.0f, 600.0f })
        {
            const auto fitted = TimelinePainter::fittedClipLabel(text, font, width);
            EXPECT_EQ(fitted, oneByOne(text, width)) << text << " in " << width << " px";
            EXPECT_LE(font.getStringWidthFloat(fitted), width) << text << " in " << width << " px";
        }
}

// Clip names come from file names, and a file named on another system holds
// Hangul as conjoining jamo and accents as marks: the name cut before the
// ellipsis keeps each syllable and letter whole.
TEST(TimelinePainterDecorations, AClipLabelIsCutBetweenCharacters)
{
    const juce::Font font(10.0f);
    const auto ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
    // 보컬 테이크 as jamo (each syllable two or three code points), then "Café" decomposed.
    const auto text = juce::String::fromUTF8("\xE1\x84\x87\xE1\x85\xA9\xE1\x84\x8F\xE1\x85\xA5\xE1\x86\xAF "
                                             "\xE1\x84\x90\xE1\x85\xA6\xE1\x84\x8B\xE1\x85\xB5\xE1\x84\x8F\xE1\x85\xB3 "
                                             "Cafe\xCC\x81 take");
    // Where each character ends, in code points.
    const std::set<int> ends { 0, 2, 5, 6, 8, 10, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23 };
    // The width stays below that of the whole text, so each label has to be cut, and a result that
    // isn't empty must end in the ellipsis.
    for (float width = 4.0f; width < font.getStringWidthFloat(text); width += 3.0f)
    {
        const auto fitted = TimelinePainter::fittedClipLabel(text, font, width);
        if (fitted.isEmpty())
            continue;
        ASSERT_TRUE(fitted.endsWith(ellipsis)) << fitted;
        // The ellipsis is a single code point, so dropping one character leaves the kept part of
        // the name.
        const auto head = fitted.dropLastCharacters(1);
        EXPECT_TRUE(text.startsWith(head)) << fitted;
        // The length of the kept part must be a character end. For example, 17 is not in the set
        // because it falls between the "e" of "Café" and its accent, and 3 and 4 fall inside the
        // second syllable.
        EXPECT_TRUE(ends.count(head.length()) == 1) << fitted << " in " << width << " px";
    }
}

TEST(TimelinePainterDecorations, NotesShowVelocityAsAlphaAndPitchesOutOfRangeOnTheEdgeRows)
{
    PainterScene scene;
    scene.view.rows[0].kind = TimelineRowKind::instrument;
    const auto clip = scene.addClip(0, 1000, 1000, true); // x 100..200; a beat is 500 ms, 50 px
    // Both notes start at beat 1.4, which is 700 ms or 70 px into the clip, and last 0.2 beats or
    // 10 px. They cover x 170 to 180, and the samples at x 175 hit their middle.
    scene.clip(clip).midiNotes = { MidiNote { "loud", 90, 1.4, 0.2, 1.0 }, MidiNote { "soft", 30, 1.4, 0.2, 0.0 } };
    const auto image = scene.render();
    const auto note = juce::Colour(0xFFA8E4B2);
    // Frame 12..105: the top row at y 14, the bottom row at 105 - 8.
    EXPECT_TRUE(near(pixelAt(image, 175, 16), restingClipFill.overlaidWith(note.withAlpha(static_cast<juce::uint8>(230)))));
    // Velocity 0 still draws at alpha 140, and velocity 1 at 230, so a silent note stays visible.
    EXPECT_TRUE(near(pixelAt(image, 175, 99), restingClipFill.overlaidWith(note.withAlpha(static_cast<juce::uint8>(140)))));
    EXPECT_EQ(pixelAt(image, 175, 60), restingClipFill) << "nothing between them";
}

// The clip covers x 100 to 200 and the samples lie 15 px outside each end, where the handles are
// drawn. The stretch colours apply to audio clips: a MIDI clip under the stretch tool keeps the
// colour of the select tool.
TEST(TimelinePainterDecorations, TrimHandlesTakeTheirColourFromTheStretchModeAndHideDuringAMultiClipDrag)
{
    struct Case
    {
        const char* what;
        bool midi, stretchTool, followsTempo, preservePitch;
        juce::uint32 colour;
    };
    for (const auto& c : { Case { "select tool", false, false, false, false, 0xFF397FBE },
                           Case { "stretch, not following the tempo", false, true, false, false, 0xFF65707C },
                           Case { "stretch, keeping the pitch", false, true, true, true, 0xFF2AAE9F },
                           Case { "stretch, resampling", false, true, true, false, 0xFFD38A3D },
                           Case { "stretch tool on a MIDI clip", true, true, false, false, 0xFF397FBE } })
    {
        PainterScene scene;
        if (c.midi)
            scene.view.rows[0].kind = TimelineRowKind::instrument;
        const auto clip = scene.addClip(0, 1000, 1000, c.midi);
        scene.clip(clip).stretchToProjectTempo = c.followsTempo;
        scene.clip(clip).tempoStretchPreservePitch = c.preservePitch;
        scene.in.selectedClipIndices = { clip };
        scene.in.primarySelectedClipIndex = clip;
        scene.in.stretchToolActive = c.stretchTool;
        const auto image = scene.render();
        EXPECT_EQ(pixelAt(image, 85, 40), juce::Colour(c.colour)) << c.what << ": left handle";
        EXPECT_EQ(pixelAt(image, 215, 40), juce::Colour(c.colour)) << c.what << ": right handle";
    }

    PainterScene drag;
    drag.addClip(0, 1000, 1000);
    drag.addClip(1, 1000, 1000);
    drag.in.selectedClipIndices = { 0, 1 };
    // The drag target of 3000 ms is x 300, far from the samples at x 85. They show the bare lane
    // once the handles of both selected clips are gone.
    drag.in.gestures.dragClipIndex = 0;
    drag.in.gestures.dragTargetStartMs = 3000;
    drag.in.gestures.dragTargetRow = 0;
    const auto image = drag.render();
    EXPECT_EQ(pixelAt(image, 85, 40), laneUnderClips);
    EXPECT_EQ(pixelAt(image, 85, PainterScene::rowTop(1) + 30), laneUnderClips);
}

TEST(TimelinePainterDecorations, TheCutLineStaysInsideItsClip)
{
    PainterScene scene;
    scene.addClip(0, 1250, 1000); // x 125..225
    // 500 ms lies before the clip's start at 1250 ms, so the line is held at the left edge, x 125.
    // The 9000 ms below lies past the end at 2250 ms and is held at x 225.
    scene.in.gestures.cut = TimelineClipGesturePreviews::CutPreview { 0, 500 };
    // At twice the scale, 125.1 reads device column 250, the first one inside the clip, and 224.9
    // further down reads column 449, the last one.
    EXPECT_EQ(pixelAt(scene.render(2), 125.1, 60, 2), juce::Colour(0xFFF2F6FF));
    scene.in.gestures.cut = TimelineClipGesturePreviews::CutPreview { 0, 9000 };
    EXPECT_EQ(pixelAt(scene.render(2), 224.9, 60, 2), juce::Colour(0xFFF2F6FF));
}

} // namespace
} // namespace tramelo
