#pragma once

// What the canvas's files share: the scratch kept between paints, a
// pixel's share of a span and its level, and the blends of four and eight
// pixels at a time as the renderer blends them.

#include "app/helpers/media/direct_canvas.h"
#include "app/helpers/media/premultiplied_blend.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{
namespace direct_canvas_detail
{

// Scratch kept between paints for its storage.
struct CanvasScratch
{
    CoverageMask mask;
    std::vector<std::uint8_t> cover, columns, partialRow;
    std::vector<CoverageMask::Point> outline, local;
    // The area under a curve: each column's band of partly covered rows,
    // their levels, and the row colours of the area.
    struct CurveColumn
    {
        int bandFrom = 0, wholeFrom = 0; // device rows
        std::size_t cells = 0;           // where the band's levels start
        std::uint8_t whole = 0, bottomRow = 0;
    };
    std::vector<CurveColumn> curveColumns;
    std::vector<std::uint8_t> curveCells;
    std::vector<juce::PixelARGB> curveRowColours, straightRowColours;
#if defined(__SSE2__)
    std::vector<FourPixelColourBlend> curveRowBlends;
#endif
    std::vector<std::array<float, 4>> curvePieces;
    juce::Rectangle<int> curveArea;
    int curveWholeTo = 0; // rows above it are whole below the band; the one at it, if any, ends at the bottom
    // The rounded clip's cover, the clip's width a row, and on each row the
    // columns (device x) it covers whole.
    std::vector<std::uint8_t> clipCover, clippedRow;
    std::vector<float> mixedRow; // an expanded mask's row, mixed from its source rows
    std::vector<juce::Range<int>> clipWhole;
    // What the kept cover was worked out for: the same clip on the next
    // paint takes it as it is.
    juce::Rectangle<int> clipWorkedOutIn;
    juce::Rectangle<float> clipWorkedOutFor;
    float clipWorkedOutRadius = -1.0f;
};

// One for every canvas: painting is on the message thread only.
inline CanvasScratch& canvasScratch()
{
    static CanvasScratch kept;
    return kept;
}

// The share of the unit span from v that lo..hi covers.
inline float pixelShare(int v, float lo, float hi) noexcept
{
    return std::clamp(std::min(hi, static_cast<float>(v + 1)) - std::max(lo, static_cast<float>(v)), 0.0f, 1.0f);
}

inline std::uint8_t coverLevel(float share) noexcept
{
    return static_cast<std::uint8_t>(std::clamp(share, 0.0f, 1.0f) * 255.0f + 0.5f);
}

#if defined(__SSE2__)
// The renderer's blend of colours by cover levels, four pixels at a time:
// each colour scaled by level / 256 (whole at full cover), then
// d = c + d * (256 - c.alpha) / 256 per channel, rounded down, at most 255.
// The colours of pixels 0 and 1 and of 2 and 3 come 16 bits a channel.
// The levels come in the low four 16-bit lanes of levelLanes.
__attribute__((always_inline)) inline void blendFourLevelLanes(juce::PixelARGB* dest, __m128i levelLanes, __m128i coloursLow, __m128i coloursHigh)
{
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi16(256);
    // Each pixel's level in its four channels' 16-bit lanes; 255 counts as 256.
    const auto levels = _mm_add_epi16(levelLanes, _mm_srli_epi16(_mm_add_epi16(levelLanes, _mm_set1_epi16(1)), 8));
    const auto doubled = _mm_unpacklo_epi16(levels, levels); // l0 l0 l1 l1 l2 l2 l3 l3
    const auto blendPair = [&](__m128i d, __m128i colour, __m128i pairLevels) {
        const auto c = _mm_srli_epi16(_mm_mullo_epi16(colour, pairLevels), 8);
        const auto keep = _mm_sub_epi16(full, _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF));
        return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(d, keep), 8), c);
    };
    auto* at = reinterpret_cast<__m128i*>(dest);
    const auto d = _mm_loadu_si128(at);
    const auto low = blendPair(_mm_unpacklo_epi8(d, zero), coloursLow, _mm_unpacklo_epi32(doubled, doubled));
    const auto high = blendPair(_mm_unpackhi_epi8(d, zero), coloursHigh, _mm_unpackhi_epi32(doubled, doubled));
    _mm_storeu_si128(at, _mm_packus_epi16(low, high));
}

__attribute__((always_inline)) inline void blendFourPixels(juce::PixelARGB* dest, std::uint32_t four, __m128i coloursLow, __m128i coloursHigh)
{
    blendFourLevelLanes(dest, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), _mm_setzero_si128()), coloursLow, coloursHigh);
}

// One colour's channels in a pixel's two 16-bit lanes, four pixels over:
// blue and red, green and alpha, as a pixel's bytes split into its even
// and its odd ones.
struct EightPixelColour
{
    explicit EightPixelColour(juce::PixelARGB colour) noexcept
        : blueRed(_mm_set1_epi32(static_cast<int>(colour.getBlue() | (colour.getRed() << 16)))),
          greenAlpha(_mm_set1_epi32(static_cast<int>(colour.getGreen() | (colour.getAlpha() << 16)))),
          alpha(_mm_set1_epi16(colour.getAlpha()))
    {
    }
    __m128i blueRed, greenAlpha, alpha;
};

// The same blend of one colour over eight pixels, by the levels in the
// 16-bit lanes of levelLanes: each pixel's even bytes and its odd ones in
// 16-bit lanes of their own, so that the colour is two constants and each
// level is spread over two lanes, not four.
__attribute__((always_inline)) inline void blendEightLevelLanes(juce::PixelARGB* dest, __m128i levelLanes, const EightPixelColour& colour)
{
    // 255 counts as 256.
    const auto levels = _mm_add_epi16(levelLanes, _mm_srli_epi16(_mm_add_epi16(levelLanes, _mm_set1_epi16(1)), 8));
    const auto keep = _mm_sub_epi16(_mm_set1_epi16(256), _mm_srli_epi16(_mm_mullo_epi16(colour.alpha, levels), 8));
    const auto even = _mm_set1_epi16(0xFF);
    const auto four = [&](__m128i* at, __m128i pixelLevels, __m128i pixelKeep) {
        const auto d = _mm_loadu_si128(at);
        const auto blend = [&](__m128i channels, __m128i c) {
            return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(channels, pixelKeep), 8), _mm_srli_epi16(_mm_mullo_epi16(c, pixelLevels), 8));
        };
        const auto blueRed = blend(_mm_and_si128(d, even), colour.blueRed);
        const auto greenAlpha = blend(_mm_srli_epi16(d, 8), colour.greenAlpha);
        // No channel passes 255: d (256 - a) / 256 + c stays below d + 1 where c <= a.
        _mm_storeu_si128(at, _mm_or_si128(blueRed, _mm_slli_epi16(greenAlpha, 8)));
    };
    auto* at = reinterpret_cast<__m128i*>(dest);
    four(at, _mm_unpacklo_epi16(levels, levels), _mm_unpacklo_epi16(keep, keep));
    four(at + 1, _mm_unpackhi_epi16(levels, levels), _mm_unpackhi_epi16(keep, keep));
}
#endif

} // namespace direct_canvas_detail

// Called from the inner loops of more than one of the canvas's files.
inline bool DirectCanvas::clipKeepsWhole(int x, int row, int count) const noexcept
{
    if (! roundedClip)
        return true;
    const auto whole = direct_canvas_detail::canvasScratch().clipWhole[static_cast<std::size_t>(row - clip.getY())];
    return x >= whole.getStart() && x + count <= whole.getEnd();
}

inline void DirectCanvas::clipFourLevels(int x, int row, std::array<std::uint8_t, 4>& levels, int count) const noexcept
{
    // Only the pixels the clip covers in part are scaled by its cover.
    const auto& kept = direct_canvas_detail::canvasScratch();
    const auto at = static_cast<std::size_t>(row - clip.getY());
    if (const auto whole = kept.clipWhole[at]; x < whole.getStart() || x + count > whole.getEnd())
        for (int i = 0; i < count; ++i)
            if (x + i < whole.getStart() || x + i >= whole.getEnd())
            {
                auto& level = levels[static_cast<std::size_t>(i)];
                const auto clipLevel = kept.clipCover[at * static_cast<std::size_t>(clip.getWidth()) + static_cast<std::size_t>(x + i - clip.getX())];
                level = static_cast<std::uint8_t>((level * clipLevel + 127) / 255);
            }
}

inline void DirectCanvas::blendFourLevels(juce::PixelARGB* dest, const std::array<std::uint8_t, 4>& levels, const juce::PixelARGB* colours, int count)
{
    std::uint32_t four;
    std::memcpy(&four, levels.data(), sizeof four);
    if (four == 0)
        return;
#if defined(__SSE2__)
    if (count == 4)
    {
        const auto zero = _mm_setzero_si128();
        const auto packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours));
        direct_canvas_detail::blendFourPixels(dest, four, _mm_unpacklo_epi8(packed, zero), _mm_unpackhi_epi8(packed, zero));
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
    {
        if (const auto level = levels[static_cast<std::size_t>(i)]; level == 255)
            dest[i].blend(colours[i]);
        else if (level != 0)
            dest[i].blend(colours[i], level);
    }
}

} // namespace tramelo
