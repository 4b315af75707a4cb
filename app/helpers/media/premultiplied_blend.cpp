/*
 * Blends premultiplied ARGB pixels straight into software bitmaps, several at a time with SSE2 and
 * through PixelARGB::blend for the rest. An image blend clips its area first and then goes row by
 * row. A column blend gathers neighbouring columns into blocks of four lanes and masks out the
 * rows a lane does not cover. Under a cut, the same column blend runs once for the whole columns
 * and once more, in a weakened colour, for the part-covered one.
 */
#include "app/helpers/media/premultiplied_blend.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{
namespace
{

// Never instantiated: deriving from the renderer is what allows naming its protected stack. The
// member pointer belongs to the base class that declares the stack, so it can be applied to any
// renderer.
struct RendererStateAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static auto stackMember() { return &RendererStateAccess::stack; }
};
} // namespace

juce::RenderingHelpers::SoftwareRendererSavedState* softwareRendererStateOf(juce::LowLevelGraphicsContext& context)
{
    auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*>(&context);
    // Points at the state that is current now; a later restore on the context can replace it, so
    // the pointer must not be kept across one.
    return renderer == nullptr ? nullptr : &*(renderer->*RendererStateAccess::stackMember());
}

// d = s + d × (256 − s.alpha) / 256 per channel, rounded down, at most 255:
// the renderer's PixelARGB::blend, four pixels at a time and without branches
// (ink edges mix opaque, translucent and empty pixels).
void blendPremultipliedRow(juce::PixelARGB* d, const juce::PixelARGB* s, int width) noexcept
{
    int x = 0;
#if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    const auto full = _mm_set1_epi32(256);
    for (; x + 4 <= width; x += 4)
    {
        const auto source = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
        const auto dest = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        // With source alpha 128 the factor is 128, so a channel of 200 under a source of 50
        // becomes 200 × 128 / 256 + 50 = 150. The largest product, 255 × 256, still fits an
        // unsigned 16-bit lane.
        auto keep = _mm_sub_epi32(full, _mm_srli_epi32(source, 24)); // 1..256 a pixel
        keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));          // in both 16-bit halves
        const auto low = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dest, zero), _mm_unpacklo_epi32(keep, keep)), 8),
                                       _mm_unpacklo_epi8(source, zero));
        const auto high = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dest, zero), _mm_unpackhi_epi32(keep, keep)), 8),
                                        _mm_unpackhi_epi8(source, zero));
        // The pack saturates, which holds each channel at 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(low, high));
    }
#endif
    // The last one to three pixels, or the whole row without SSE2.
    for (; x < width; ++x)
        d[x].blend(s[x]);
}


bool blendPremultipliedPixels(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const juce::Image& source,
                              juce::Rectangle<int> area)
{
    if (bitmap.getFormat() != juce::Image::ARGB || source.getFormat() != juce::Image::ARGB)
        return false;
    const auto shown = juce::Rectangle<int>(at.x, at.y, area.getWidth(), area.getHeight()).getIntersection(within).getIntersection(bitmap.getBounds());
    // Moves the source start by as much as clipping moved the target: drawn at x 10 but cut to
    // start at 15, the copy starts five pixels into area.
    const auto from = shown.getPosition() - at + area.getPosition();
    // Nothing to show, or a source part outside its image, draws nothing and still returns true;
    // false is kept for bitmaps this blend cannot handle.
    if (shown.isEmpty() || ! source.getBounds().contains(shown.withPosition(from)))
        return true;
    const juce::Image::BitmapData to(bitmap, shown.getX(), shown.getY(), shown.getWidth(), shown.getHeight(), juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData pixels(source, from.x, from.y, shown.getWidth(), shown.getHeight());
    if (to.pixelStride != sizeof(juce::PixelARGB) || pixels.pixelStride != sizeof(juce::PixelARGB))
        return false;
    for (int y = 0; y < shown.getHeight(); ++y)
        blendPremultipliedRow(reinterpret_cast<juce::PixelARGB*>(to.getLinePointer(y)), reinterpret_cast<const juce::PixelARGB*>(pixels.getLinePointer(y)),
                 shown.getWidth());
    return true;
}

void blendColourPair(const juce::Image::BitmapData& bitmap, int x, int top, int bottom, juce::PixelARGB left, juce::PixelARGB right) noexcept
{
#if defined(__SSE2__)
    const auto zero = _mm_setzero_si128();
    // The arguments run from the highest lane down, so left lands in the low half, over the pixel
    // at x. The keep factors below follow the same order.
    const auto source = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, static_cast<int>(right.getNativeARGB()), static_cast<int>(left.getNativeARGB())), zero);
    const auto keepLeft = static_cast<short>(256 - left.getAlpha()), keepRight = static_cast<short>(256 - right.getAlpha());
    const auto keep = _mm_set_epi16(keepRight, keepRight, keepRight, keepRight, keepLeft, keepLeft, keepLeft, keepLeft);
    for (int y = top; y < bottom; ++y)
    {
        auto* pixels = bitmap.getPixelPointer(x, y);
        // Loads eight bytes and later stores eight, exactly the two pixels, so the one at x + 2 is
        // not touched.
        const auto dest = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixels)), zero);
        const auto blended = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(dest, keep), 8), source);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(blended, blended));
    }
#else
    for (int y = top; y < bottom; ++y)
    {
        auto* pixels = reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y));
        pixels[0].blend(left);
        pixels[1].blend(right);
    }
#endif
}

bool blendColourColumns(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                        const DeviceColumn* columns, std::size_t count)
{
    if (bitmap.pixelFormat != juce::Image::ARGB || bitmap.pixelStride != sizeof(juce::PixelARGB))
        return false;
    // Keeps every pixel access below inside the bitmap.
    within = within.getIntersection({ bitmap.width, bitmap.height });
    const auto pixelAt = [&](int x, int y) { return reinterpret_cast<juce::PixelARGB*>(bitmap.getPixelPointer(x, y)); };
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four neighbouring pixels of a row at a time: a column shorter than its
    // neighbours, or a lane no column reaches, keeps its pixel through a mask.
    const FourPixelColourBlend blend(colour);
    while (bitmap.width >= 4 && i < count)
    {
        if (columns[i].x < within.getX() || columns[i].x >= within.getRight())
        {
            ++i;
            continue;
        }
        // Near the right edge the block moves back to stay in the row: at width 10, a column at 8
        // gives left 6 and lane 2. Lanes 0 and 1 may have been blended by the block before; with
        // no column now, they keep their pixels.
        const auto left = std::min(columns[i].x, bitmap.width - 4);
        alignas(16) int tops[4] = { 0, 0, 0, 0 }, bottoms[4] = { 0, 0, 0, 0 };
        int first = within.getBottom(), last = within.getY(), innerTop = within.getY(), innerBottom = within.getBottom();
        // A bottom of 0 marks a lane as still free. The column that set left always fits, so every
        // round moves i on.
        for (; i < count && columns[i].x >= left && columns[i].x < left + 4 && bottoms[columns[i].x - left] == 0; ++i)
        {
            const auto top = std::max(columns[i].top, within.getY()), bottom = std::min(columns[i].bottom, within.getBottom());
            if (columns[i].x >= within.getRight() || top >= bottom)
                continue;
            tops[columns[i].x - left] = top;
            bottoms[columns[i].x - left] = bottom;
            first = std::min(first, top);
            last = std::max(last, bottom);
        }
        // Finds the rows covered in all four lanes, which need no mask. Lanes [2, 10), [3, 9), [2,
        // 10) and [4, 10) give 4 to 9, within the block's 2 to 10. A lane without a column has
        // bottom 0, which leaves no such rows.
        for (int lane = 0; lane < 4; ++lane)
        {
            innerTop = std::max(innerTop, tops[lane]);
            innerBottom = std::min(innerBottom, bottoms[lane]);
        }
        // The compare below is strictly greater, so one is taken off: y > top − 1 means y >= top.
        const auto laneTops = _mm_sub_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(tops)), _mm_set1_epi32(1));
        const auto laneBottoms = _mm_load_si128(reinterpret_cast<const __m128i*>(bottoms));
        for (int y = first; y < last; ++y)
        {
            auto* pixels = reinterpret_cast<__m128i*>(pixelAt(left, y));
            const auto dest = _mm_loadu_si128(pixels);
            if (y >= innerTop && y < innerBottom)
            {
                _mm_storeu_si128(pixels, blend(dest));
                continue;
            }
            const auto row = _mm_set1_epi32(y);
            const auto inked = _mm_and_si128(_mm_cmpgt_epi32(row, laneTops), _mm_cmpgt_epi32(laneBottoms, row));
            // Lanes without ink get their old value written back, which also holds for pixels of
            // the block outside within.
            _mm_storeu_si128(pixels, _mm_or_si128(_mm_and_si128(inked, blend(dest)), _mm_andnot_si128(inked, dest)));
        }
    }
#endif
    // Does the work without SSE2 or on bitmaps under four pixels wide; otherwise i has already
    // reached count.
    for (; i < count; ++i)
    {
        if (columns[i].x < within.getX() || columns[i].x >= within.getRight())
            continue;
        for (auto y = std::max(columns[i].top, within.getY()); y < std::min(columns[i].bottom, within.getBottom()); ++y)
            pixelAt(columns[i].x, y)->blend(colour);
    }
    return true;
}

bool blendColourColumnsUnderCut(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                                const DeviceColumn* columns, std::size_t count, const DeviceColumnCut& cut)
{
    if (! cut.cuts())
        return blendColourColumns(bitmap, within, colour, columns, count);
    // Runs first, so an unsuitable bitmap is refused before anything is drawn. The second call
    // gets the same bitmap, so its result needs no check.
    if (! blendColourColumns(bitmap, cut.whole(within), colour, columns, count))
        return false;
    // The partial column must lie outside [from, to), or its pixels would be blended twice. At
    // level 128 an opaque colour goes in with alpha 255 × 128 / 256, rounded down to 127.
    if (const auto partial = cut.partialColumn(within); ! partial.isEmpty())
        blendColourColumns(bitmap, partial, cut.atLevel(colour), columns, count);
    return true;
}

} // namespace tramelo
