#pragma once

// Blends of premultiplied ARGB pixels straight into a software bitmap, with
// the renderer's own arithmetic, for painters that skip its clip and edge
// set-up where they know the area is whole device pixels.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{

#if defined(__SSE2__)
// The renderer's blend of one colour over four pixels at full cover, its
// 16-bit channels (two pixels' worth) and keep factor made once.
struct FourPixelColourBlend
{
    explicit FourPixelColourBlend(juce::PixelARGB colour) noexcept
        : source(_mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour.getNativeARGB())), _mm_setzero_si128())),
          keep(_mm_set1_epi16(static_cast<short>(256 - colour.getAlpha())))
    {
    }

    __m128i operator()(__m128i dest) const noexcept
    {
        const auto zero = _mm_setzero_si128();
        const auto low = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dest, zero), keep), 8), source);
        const auto high = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dest, zero), keep), 8), source);
        return _mm_packus_epi16(low, high);
    }

    void blendInto(juce::PixelARGB* dest) const noexcept
    {
        auto* at = reinterpret_cast<__m128i*>(dest);
        _mm_storeu_si128(at, (*this)(_mm_loadu_si128(at)));
    }

    __m128i source, keep;
};
#endif

// d = s + d × (256 − s.alpha) / 256 per channel over width pixels: the
// renderer's PixelARGB::blend.
void blendPremultipliedRow(juce::PixelARGB* d, const juce::PixelARGB* s, int width) noexcept;

// Blends the area of a premultiplied ARGB image onto a bitmap, its top left
// at the device pixel at, cut to within: the renderer's own blend of an image
// copied at full opacity, without its clip and edge set-up. False, with
// nothing drawn, where either is not a plain ARGB bitmap.
bool blendPremultipliedPixels(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const juce::Image& source,
                              juce::Rectangle<int> area);

// The software renderer's current state (the bitmap it draws into, its clip,
// transform and fill), which JUCE keeps to the renderer and the classes
// derived from it; nullptr for any other context.
juce::RenderingHelpers::SoftwareRendererSavedState* softwareRendererStateOf(juce::LowLevelGraphicsContext& context);

// A column one device pixel wide: rows [top, bottom) at x. Left without
// initialisers, so that the arrays painters gather columns in are not
// cleared for every draw.
struct DeviceColumn
{
    int x;
    int top;
    int bottom;
};

// Blends one premultiplied colour over the columns' pixels of an ARGB
// bitmap, cut to within: the renderer's blend of a solid fill over whole
// device pixels, four pixels of neighbouring columns at a time. The columns
// lie left to right, no two on one x. False, with nothing drawn, where the
// bitmap is not a plain ARGB one.
bool blendColourColumns(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                        const DeviceColumn* columns, std::size_t count);

// Where a draw under a frame's antialiased straight side may blend into a
// bitmap: device columns [from, to) at full cover, and the side's one
// part-covered column beside them (partial) at level, the cover the
// renderer's edge table gives a vertical edge through it.
struct DeviceColumnCut
{
    static constexpr int none = std::numeric_limits<int>::min();
    int from = none;
    int to = std::numeric_limits<int>::max();
    int partial = none;
    int level = 0;

    bool cuts() const noexcept { return from != none || to != std::numeric_limits<int>::max() || hasPartial(); }
    bool hasPartial() const noexcept { return partial != none && level > 0; }
    // within cut to the whole columns, and to the partial one.
    juce::Rectangle<int> whole(juce::Rectangle<int> within) const noexcept { return columnsOf(within, from, to); }
    juce::Rectangle<int> partialColumn(juce::Rectangle<int> within) const noexcept
    {
        return hasPartial() ? columnsOf(within, partial, partial + 1) : juce::Rectangle<int>();
    }
    // A colour blended at level as the renderer blends a part-covered pixel
    // (src × level / 256), as one premultiplied colour blended whole.
    juce::PixelARGB atLevel(juce::PixelARGB colour) const noexcept
    {
        colour.multiplyAlpha(level - 1); // multiplies by one more than it is given
        return colour;
    }

private:
    static juce::Rectangle<int> columnsOf(juce::Rectangle<int> within, int left, int right) noexcept
    {
        const auto x0 = std::max(within.getX(), left), x1 = std::min(within.getRight(), right);
        return { x0, within.getY(), std::max(x1 - x0, 0), within.getHeight() };
    }
};

// blendColourColumns under a cut: the whole columns at the colour, the
// part-covered one at its level.
bool blendColourColumnsUnderCut(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                                const DeviceColumn* columns, std::size_t count, const DeviceColumnCut& cut);

// Blends left over the pixels at x and right over those at x + 1 of rows
// [top, bottom) of an ARGB bitmap (both premultiplied, the renderer's
// blend): a narrow line's two part-covered columns, both pixels of a row at
// once. The caller keeps both columns inside the bitmap.
void blendColourPair(const juce::Image::BitmapData& bitmap, int x, int top, int bottom, juce::PixelARGB left, juce::PixelARGB right) noexcept;

// JUCE's software renderer fills a rectangle with fractional edges in a colour
// pixel by pixel from the rectangle's edge coverage; this is its walk for one
// clip rectangle (device pixels), handing r the filler's calls, so the pixels
// written are the ones it writes.
template <class Renderer>
void iterateRendererFloatRect(juce::Rectangle<int> clip, juce::Rectangle<float> area, Renderer& r)
{
    const juce::RenderingHelpers::FloatRectangleRasterisingInfo f(area);
    const int clipLeft = clip.getX();
    const int clipRight = clip.getRight();
    const int clipTop = clip.getY();
    const int clipBottom = clip.getBottom();
    if (f.totalBottom <= clipTop || f.totalTop >= clipBottom || f.totalRight <= clipLeft || f.totalLeft >= clipRight)
        return;
    const int y1 = std::max(clipTop, f.top);
    const int h = std::min(f.bottom, clipBottom) - y1;
    if (f.isOnePixelWide())
    {
        if (f.topAlpha != 0 && f.totalTop >= clipTop)
        {
            r.setEdgeTableYPos(f.totalTop);
            r.handleEdgeTablePixel(f.left, f.topAlpha);
        }
        if (h > 0)
            r.handleEdgeTableRectangleFull(f.left, y1, 1, h);
        if (f.bottomAlpha != 0 && f.bottom < clipBottom)
        {
            r.setEdgeTableYPos(f.bottom);
            r.handleEdgeTablePixel(f.left, f.bottomAlpha);
        }
        return;
    }
    const int clippedLeft = std::max(f.left, clipLeft);
    const int clippedWidth = std::min(f.right, clipRight) - clippedLeft;
    const bool doLeftAlpha = f.leftAlpha != 0 && f.totalLeft >= clipLeft;
    const bool doRightAlpha = f.rightAlpha != 0 && f.right < clipRight;
    const auto edgeRow = [&](int y, int alpha, int leftCorner, int rightCorner) {
        r.setEdgeTableYPos(y);
        if (doLeftAlpha)
            r.handleEdgeTablePixel(f.totalLeft, leftCorner);
        if (clippedWidth > 0)
            r.handleEdgeTableLine(clippedLeft, clippedWidth, alpha);
        if (doRightAlpha)
            r.handleEdgeTablePixel(f.right, rightCorner);
    };
    if (f.topAlpha != 0 && f.totalTop >= clipTop)
        edgeRow(f.totalTop, f.topAlpha, f.getTopLeftCornerAlpha(), f.getTopRightCornerAlpha());
    if (h == 1)
    {
        // One row goes pixel by pixel: its edges blend by their cover, not
        // as a colour scaled first, which rounds differently.
        r.setEdgeTableYPos(y1);
        if (doLeftAlpha)
            r.handleEdgeTablePixel(f.totalLeft, f.leftAlpha);
        if (clippedWidth > 0)
            r.handleEdgeTableLineFull(clippedLeft, clippedWidth);
        if (doRightAlpha)
            r.handleEdgeTablePixel(f.right, f.rightAlpha);
    }
    else if (h > 1)
    {
        if (doLeftAlpha)
            r.handleEdgeTableRectangle(f.totalLeft, y1, 1, h, f.leftAlpha);
        if (clippedWidth > 0)
            r.handleEdgeTableRectangleFull(clippedLeft, y1, clippedWidth, h);
        if (doRightAlpha)
            r.handleEdgeTableRectangle(f.right, y1, 1, h, f.rightAlpha);
    }
    if (f.bottomAlpha != 0 && f.bottom < clipBottom)
        edgeRow(f.bottom, f.bottomAlpha, f.getBottomLeftCornerAlpha(), f.getBottomRightCornerAlpha());
}

} // namespace tramelo
