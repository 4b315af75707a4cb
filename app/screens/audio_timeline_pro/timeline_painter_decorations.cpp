// The decorations the painter adds to its clips: the name pill, the MIDI
// note miniature, the trim handles of the selection and the cut tool's line.

#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "app/ui/kit_text.h"

#include "app/widgets/editor_track_ui.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo
{
namespace
{
constexpr float pillHeight = 18.0f;
constexpr float pillPadding = 6.0f;
const juce::String ellipsis = juce::String::charToString(static_cast<juce::juce_wchar>(0x2026));
constexpr int trimHandleSprite = 18;
// A handle's shadow is blurred over its whole pixels 7 px round, 1 px down.
constexpr double trimHandleReach = 9.0;

// Corners far outside the canvas are never seen; keeping the frame near it
// keeps float paths exact for clips that start far to the left.
template <typename T>
juce::Rectangle<float> nearCanvas(juce::Rectangle<T> frame, double canvasWidth)
{
    const auto left = std::max(frame.getX(), static_cast<T>(-64));
    const auto right = std::min(frame.getRight(), static_cast<T>(canvasWidth) + static_cast<T>(64));
    return frame.withLeft(left).withRight(std::max(left, right)).toFloat();
}
} // namespace

std::string TimelinePainter::clipLabelText(const AudioTrack& clip, const TimelinePainterInputs& inputs)
{
    if (! clip.label.empty())
        return clip.label;
    if (clip.isMidi())
        return clip.instrumentName.empty() ? inputs.midiClipLabel : clip.instrumentName;
    return inputs.audioClipLabel;
}

juce::String TimelinePainter::fittedClipLabel(const juce::String& text, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat(text) <= width)
        return text;
    if (font.getStringWidthFloat(ellipsis) > width)
        return {};
    // The longest start that fits with "…", found by halving: dropping one
    // character at a time measures a long name once per character, and a
    // project may carry names of thousands.
    const auto withEllipsis = [&text](int length) { return ui::wholeCharactersHead(text, length).trimEnd() + ellipsis; };
    int fits = 0, tooWide = text.length();
    while (tooWide - fits > 1)
    {
        const auto mid = fits + (tooWide - fits) / 2;
        (font.getStringWidthFloat(withEllipsis(mid)) <= width ? fits : tooWide) = mid;
    }
    return withEllipsis(fits);
}

const TimelinePainter::ClipLabels::Fitted& TimelinePainter::ClipLabels::fit(const std::string& text, float available)
{
    const auto measure = [this](Fitted& f, const juce::String& shown) {
        f.shown = shown;
        f.width = font.getStringWidthFloat(shown);
        f.line.addCurtailedLineOfText(font, shown, 0.0f, 0.0f, f.width + 1.0f, false);
    };
    // A text that fits whole is the same at every width it fits in: clips
    // the canvas cuts each leave a width of their own.
    auto [whole, measured] = fitted.try_emplace({ text, std::numeric_limits<float>::infinity() });
    if (measured)
        measure(whole->second, juce::String::fromUTF8(text.c_str()));
    if (whole->second.width <= available)
        return whole->second;
    auto [found, added] = fitted.try_emplace({ text, available });
    if (added)
        measure(found->second, fittedClipLabel(whole->second.shown, font, available));
    return found->second;
}

void TimelinePainter::drawClipLabel(juce::Graphics& g, juce::Rectangle<float> full, const AudioTrack& clip, ClipLabels& labels) const
{
    const auto x0 = std::max(full.getX(), 0.0f);
    const auto available = full.getRight() - x0;
    if (available <= 12.0f)
        return;
    const auto& font = labels.font;
    const auto& [shown, textWidth, line] = labels.fit(clipLabelText(clip, in), std::max(available - 12.0f, 0.0f));
    if (shown.isEmpty() || textWidth <= 0.0f)
        return;
    const auto pillWidth = std::min(available, textWidth + 2.0f * pillPadding);
    if (pillWidth <= 12.0f)
        return;
    const juce::Graphics::ScopedSaveState saved(g);
    const juce::Rectangle<float> pill(x0, full.getY(), pillWidth, pillHeight);
    // The pill's own box first: the frame's rounded clip is then made only there.
    g.reduceClipRegion(pill.getSmallestIntegerContainer());
    if (g.isClipEmpty())
        return;
    juce::Path frame;
    frame.addRoundedRectangle(nearCanvas(full, in.canvasWidth), 6.0f);
    g.reduceClipRegion(frame);
    g.setColour(juce::Colours::black.withAlpha(0.26f));
    g.fillRoundedRectangle(pill, 4.0f);
    g.setColour(juce::Colours::white);
    g.setFont(font);
    const auto textTop = full.getY() + (pillHeight - font.getHeight()) / 2.0f;
    // What drawText lays out, without its shared cache: every pill has its
    // own place, so the cache only misses, comparing fonts by name each time.
    // The line is laid out once a text; each pill places a copy.
    const juce::Rectangle<float> area(x0 + pillPadding, textTop, textWidth + 1.0f, font.getHeight());
    if (! g.clipRegionIntersects(area.getSmallestIntegerContainer()))
        return;
    auto glyphs = line;
    glyphs.justifyGlyphs(0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Justification::centredLeft);
    glyphs.draw(g);
}

void TimelinePainter::drawMidiPreview(juce::Graphics& g, juce::Rectangle<double> full, const std::vector<MidiNote>& notes, double trimStartMs,
                                      double trimEndMs, double tempoBpm) const
{
    const auto tempo = std::isfinite(tempoBpm) ? std::clamp(tempoBpm, 1.0, 1000000.0) : 120.0;
    const auto msPerBeat = std::clamp(60000.0 / tempo, 1.0, 1000000.0);
    const auto window = std::max(trimEndMs - trimStartMs, 1.0);
    const auto frame = nearCanvas(full, in.canvasWidth);

    g.setColour(juce::Colours::white.withAlpha(0.07f));
    for (int k = 0; k <= 4; ++k)
    {
        const auto y = static_cast<float>(full.getY()) + static_cast<float>(full.getHeight()) * static_cast<float>(k) / 4.0f;
        g.fillRect(juce::Rectangle<float>(frame.getX(), y - 0.5f, frame.getWidth(), 1.0f));
    }

    const auto left = full.getX();
    const auto width = full.getWidth();
    const auto top = full.getY();
    const auto bottom = full.getBottom();
    const auto height = full.getHeight();
    for (const auto& note : notes)
    {
        auto start = note.startBeat * msPerBeat;
        auto end = (note.startBeat + note.lengthBeats) * msPerBeat;
        if (! std::isfinite(start) || ! std::isfinite(end) || end <= trimStartMs || start >= trimEndMs)
            continue;
        start = std::max(start, trimStartMs);
        end = std::min(end, trimEndMs);
        const auto offset = (start - trimStartMs) / window * width;
        const auto x = left + offset;
        if (x > in.canvasWidth)
            continue;
        const auto barWidth = std::max((end - trimStartMs) / window * width - offset, 2.5);
        if (x + barWidth < 0.0)
            continue;
        const auto pitch = static_cast<double>(std::clamp<std::int64_t>(note.pitch, 36, 84));
        const auto y = std::clamp(bottom - (pitch - 36.0) / 48.0 * height - 4.0, top + 2.0, std::max(top + 2.0, bottom - 8.0));
        const auto velocity = std::isfinite(note.velocity) ? std::clamp(note.velocity, 0.0, 1.0) : 0.0;
        const auto alpha = static_cast<juce::uint8>(std::lround(velocity * 90.0 + 140.0));
        g.setColour(juce::Colour(0xFFA8E4B2).withAlpha(alpha));
        const auto visibleX = std::max(x, -8.0);
        const auto visibleRight = std::min(x + barWidth, in.canvasWidth + 8.0);
        g.fillRoundedRectangle(juce::Rectangle<double>(visibleX, y, visibleRight - visibleX, 5.0).toFloat(), 2.0f);
    }
}

void TimelinePainter::drawSelectedClipHandlesOverlay(juce::Graphics& g, TimelinePaintSprites& sprites) const
{
    if (in.selectedClipIndices.empty())
        return;
    const auto& drag = in.gestures.dragClipIndex;
    if (drag.has_value() && in.selectedClipIndices.size() >= 2
        && std::find(in.selectedClipIndices.begin(), in.selectedClipIndices.end(), *drag) != in.selectedClipIndices.end())
        return;
    const auto height = widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight));
    for (const auto i : in.selectedClipIndices)
    {
        if (! validClip(static_cast<int>(i)) || (drag.has_value() && *drag == i))
            continue;
        const auto& clip = clips()[static_cast<std::size_t>(i)];
        const auto row = clipRow(clip);
        const auto duration = clipDuration(clip);
        if (isRowHiddenByCollapsedGroup(row) || ! (duration > 0.0) || ! (clipTrimEnd(clip) - clipTrimStart(clip) > 0.0))
            continue;
        const auto left = (clipStart(clip) - in.scrollMs) * in.pixelsPerMs;
        const auto right = left + duration * in.pixelsPerMs;
        if (! std::isfinite(left) || ! std::isfinite(right) || right < 0.0 || left > in.canvasWidth)
            continue;
        const auto top = canvasY(rowTopForIndex(row) + 2.0);
        const auto frame = juce::Rectangle<double>(left, top, right - left, height).toFloat();
        drawTrimHandles(g, nearCanvas(frame, in.canvasWidth),
                        ! clip->isMidi() && in.stretchToolActive, clip->tempoStretchPreservePitch, clip->stretchToProjectTempo, sprites);
    }
}

void TimelinePainter::drawTrimHandles(juce::Graphics& g, juce::Rectangle<float> frame, bool stretchMode, bool preservePitch,
                                      bool followsTempo, TimelinePaintSprites& sprites) const
{
    const auto colour = ! stretchMode   ? juce::Colour(0xFF397FBE)
                        : ! followsTempo ? juce::Colour(0xFF65707C)
                        : preservePitch  ? juce::Colour(0xFF2AAE9F)
                                         : juce::Colour(0xFFD38A3D);
    const auto top = frame.getY() + 5.0f;
    const auto height = std::max(frame.getHeight() - 10.0f, 1.0f);
    // The grips sit at the frame's centre, which a frame under 11 px high moves off the handle's.
    const auto gripsBelowTop = frame.getCentreY() - top;
    // Everything a handle draws, grips put above or below it included.
    const auto reach = std::max({ trimHandleReach, 7.75 - static_cast<double>(gripsBelowTop),
                                  static_cast<double>(gripsBelowTop) + 7.75 - static_cast<double>(height) });
    const auto paintHandle = [&](juce::Graphics& target, juce::Rectangle<float> handle) {
        const juce::Graphics::ScopedSaveState saved(target);
        // Its shadow's image goes through the whole clip when scaled to the
        // device's pixels; nothing of the handle lies outside its reach. The
        // cut falls on whole device pixels, so that it shades nothing.
        const auto around = handle.toDouble().expanded(reach);
        const auto deviceScale = static_cast<double>(target.getInternalContext().getPhysicalPixelScaleFactor());
        if (deviceScale == std::round(deviceScale))
            target.reduceClipRegion(around.getSmallestIntegerContainer());
        else
        {
            juce::Path within;
            within.addRectangle(((around * deviceScale).getSmallestIntegerContainer().toDouble() / deviceScale).toFloat());
            target.reduceClipRegion(within);
        }
        // The shadow is scaled up smoothly, whatever the canvas's copies use.
        target.setImageResamplingQuality(juce::Graphics::mediumResamplingQuality);
        juce::Path shape;
        shape.addRoundedRectangle(handle, 6.0f);
        juce::DropShadow(juce::Colours::black.withAlpha(0.16f), 6, { 0, 1 }).drawForPath(target, shape);
        target.setColour(colour);
        target.fillPath(shape);
        target.setColour(juce::Colours::white.withAlpha(0.62f));
        const auto centre = handle.getY() + gripsBelowTop;
        for (const auto dy : { -6.0f, 0.0f, 6.0f })
            target.drawLine(handle.getX() + 4.0f, centre + dy, handle.getX() + 10.0f, centre + dy, 1.5f);
    };
    // Every selected clip shows two handles of a few sizes: blurring each
    // shadow anew would cost most of a frame with many selected.
    TimelineSpriteLook look;
    look.kind = trimHandleSprite;
    look.colours = colour.getARGB();
    look.flags = static_cast<std::uint64_t>(std::llround(static_cast<double>(gripsBelowTop) * 256.0));
    const auto clipBounds = g.getClipBounds().toDouble();
    for (const auto handleLeft : { frame.getX() - 22.0f, frame.getRight() + 8.0f })
    {
        const juce::Rectangle<float> handle(handleLeft, top, 14.0f, height);
        const auto around = handle.toDouble().expanded(reach);
        if (! clipBounds.intersects(around))
            continue; // on a row scrolled out of view: nothing of it shows
        // A shadow the canvas's clip cuts is blurred as cut: that one is drawn as it is.
        if (clipBounds.contains(around))
            sprites.draw(look, handle.toDouble(), reach, paintHandle, true, true);
        else
            paintHandle(g, handle);
    }
}

void TimelinePainter::drawCutPreviewLine(juce::Graphics& g) const
{
    const auto& cut = in.gestures.cut;
    if (! cut.has_value() || ! validClip(static_cast<int>(cut->clipIndex)))
        return;
    const auto& clip = clips()[static_cast<std::size_t>(cut->clipIndex)];
    const auto row = clipRow(clip);
    if (row < 0 || row >= static_cast<int>(in.rowExpanded.size()) || isRowHiddenByCollapsedGroup(row))
        return;
    const auto start = clipStart(clip);
    const auto end = start + clipDuration(clip);
    if (! (end > start) || ! std::isfinite(cut->timeMs))
        return;
    const auto x = (std::clamp(cut->timeMs, start, end) - in.scrollMs) * in.pixelsPerMs;
    if (! std::isfinite(x) || x < 0.0 || x > in.canvasWidth)
        return;
    const auto rowTop = canvasY(rowTopForIndex(row));
    const auto from = rowTop + 3.0;
    const auto to = rowTop + in.rowHeight - 3.0;
    if (! (to - from > 0.0))
        return;
    const auto fx = static_cast<float>(x);
    g.setColour(juce::Colour(0xCC9DBBFF));
    g.drawLine(fx, static_cast<float>(from), fx, static_cast<float>(to), 4.0f);
    g.setColour(juce::Colour(0xFFF2F6FF));
    g.drawLine(fx, static_cast<float>(from), fx, static_cast<float>(to), 1.5f);
}

} // namespace tramelo
