#include "app/helpers/media/direct_canvas.h"

#include "app/helpers/media/expanded_mask.h"
#include "app/helpers/media/premultiplied_blend.h"

#include <array>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tramelo
{
namespace
{

using CanvasRendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
using CanvasRectangleClip = juce::RenderingHelpers::ClipRegions<CanvasRendererState>::RectangleListRegion;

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

CanvasScratch& canvasScratch()
{
    static CanvasScratch kept;
    return kept;
}

// The share of the unit span from v that lo..hi covers.
float pixelShare(int v, float lo, float hi) noexcept
{
    return std::clamp(std::min(hi, static_cast<float>(v + 1)) - std::max(lo, static_cast<float>(v)), 0.0f, 1.0f);
}

std::uint8_t coverLevel(float share) noexcept
{
    return static_cast<std::uint8_t>(std::clamp(share, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

#if defined(__SSE2__)
namespace
{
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

} // namespace
#endif

std::optional<DirectCanvas> DirectCanvas::of(juce::Graphics& g)
{
    const auto* state = softwareRendererStateOf(g.getInternalContext());
    if (state == nullptr || state->clip == nullptr || state->image.getFormat() != juce::Image::ARGB)
        return std::nullopt;
    const auto* rectangles = dynamic_cast<const CanvasRectangleClip*>(state->clip.get());
    if (rectangles == nullptr || rectangles->clip.getNumRectangles() != 1)
        return std::nullopt;
    const auto t = state->transform.getTransform();
    if (t.mat01 != 0.0f || t.mat10 != 0.0f || ! (t.mat00 > 0.0f) || t.mat00 != t.mat11 || ! std::isfinite(t.mat02) || ! std::isfinite(t.mat12))
        return std::nullopt;
    const auto clip = rectangles->clip.getRectangle(0).getIntersection(state->image.getBounds());
    DirectCanvas canvas(state->image, clip, t.mat00, { t.mat02, t.mat12 });
    if (canvas.pixels->pixelStride != static_cast<int>(sizeof(juce::PixelARGB)))
        return std::nullopt;
    return canvas;
}

DirectCanvas::DirectCanvas(const juce::Image& target, juce::Rectangle<int> clipArea, float scale, juce::Point<float> deviceOrigin)
    : image(target),
      pixels(std::make_unique<juce::Image::BitmapData>(image, juce::Image::BitmapData::readWrite)),
      clip(clipArea),
      deviceScale(scale),
      origin(deviceOrigin)
{
}

juce::Rectangle<float> DirectCanvas::toDevice(juce::Rectangle<float> logical) const noexcept
{
    return { logical.getX() * deviceScale + origin.x, logical.getY() * deviceScale + origin.y, logical.getWidth() * deviceScale,
             logical.getHeight() * deviceScale };
}

juce::PixelARGB* DirectCanvas::straightRowColours(int count)
{
    auto& colours = canvasScratch().straightRowColours;
    colours.resize(static_cast<std::size_t>(count));
    return colours.data();
}

void DirectCanvas::blendStraightRows(const Cover& columns, int from, int to)
{
    const auto* colours = canvasScratch().straightRowColours.data();
    const int x = columns.area.getX(), width = columns.area.getWidth();
#if defined(__SSE2__)
    // A narrow shape, as a bar is, four or eight pixels a row at once where
    // they lie inside the clip and the rounded clip leaves them whole on the
    // first and last rows (and, being convex, on those between): the pixels
    // past the shape take level 0 and keep their values.
    const int span = width <= 4 ? 4 : 8;
    if (width > 0 && width <= 8 && x + span <= clip.getRight() && clipKeepsWhole(x, from, width) && clipKeepsWhole(x, to - 1, width))
    {
        std::array<std::uint8_t, 8> levels {};
        std::memcpy(levels.data(), columns.rows, static_cast<std::size_t>(width));
        std::uint32_t low, high;
        std::memcpy(&low, levels.data(), sizeof low);
        std::memcpy(&high, levels.data() + 4, sizeof high);
        auto* line = pixels->getPixelPointer(x, from);
        for (int y = from; y < to; ++y, line += pixels->lineStride)
        {
            const auto colour = colours[y - from];
            const auto colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour.getNativeARGB())), _mm_setzero_si128());
            auto* dest = reinterpret_cast<juce::PixelARGB*>(line);
            if (low != 0)
                blendFourPixels(dest, low, colour16, colour16);
            if (high != 0)
                blendFourPixels(dest + 4, high, colour16, colour16);
        }
        return;
    }
#endif
    for (int y = from; y < to; ++y)
        blendRow(x, y, columns.rows, width, colours[y - from]);
}

bool DirectCanvas::clipKeepsWhole(int x, int row, int count) const noexcept
{
    if (! roundedClip)
        return true;
    const auto whole = canvasScratch().clipWhole[static_cast<std::size_t>(row - clip.getY())];
    return x >= whole.getStart() && x + count <= whole.getEnd();
}

void DirectCanvas::fillRect(juce::Rectangle<float> device, juce::Colour colour)
{
    const auto rows = device.getSmallestIntegerContainer().getIntersection(clip);
    if (rows.isEmpty())
        return;
    const auto columns = columnCover(device.getX(), device.getRight());
    const auto source = colour.getPixelARGB();
    // The rows covered whole, as a straight side's, between the two that
    // may be covered in part.
    const int wholeFrom = std::clamp(static_cast<int>(std::ceil(device.getY())), rows.getY(), rows.getBottom());
    const int wholeTo = std::clamp(static_cast<int>(std::floor(device.getBottom())), wholeFrom, rows.getBottom());
    if (wholeTo > wholeFrom)
    {
        auto* colours = straightRowColours(wholeTo - wholeFrom);
        std::fill(colours, colours + (wholeTo - wholeFrom), source);
        blendStraightRows(columns, wholeFrom, wholeTo);
    }
    auto& partial = canvasScratch().partialRow;
    for (int y = rows.getY(); y < rows.getBottom(); ++y)
    {
        if (y == wholeFrom && wholeTo > wholeFrom)
            y = wholeTo;
        if (y >= rows.getBottom())
            break;
        const float share = pixelShare(y, device.getY(), device.getBottom());
        partial.resize(static_cast<std::size_t>(columns.area.getWidth()));
        for (int i = 0; i < columns.area.getWidth(); ++i)
            partial[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((columns.rows[i] * static_cast<int>(coverLevel(share)) + 127) / 255);
        blendRow(columns.area.getX(), y, partial.data(), columns.area.getWidth(), source);
    }
}

DirectCanvas::Cover DirectCanvas::columnCover(float lo, float hi)
{
    const auto span = juce::Rectangle<float>(lo, 0.0f, hi - lo, 1.0f).getSmallestIntegerContainer();
    const auto area = juce::Rectangle<int>(span.getX(), clip.getY(), span.getWidth(), 1).getIntersection(clip);
    auto& cover = canvasScratch().columns;
    cover.resize(static_cast<std::size_t>(std::max(0, area.getWidth())));
    if (area.isEmpty())
        return { area, cover.data() };
    // Only the two end columns can be partly covered.
    std::fill(cover.begin(), cover.end(), std::uint8_t { 255 });
    cover.front() = coverLevel(pixelShare(area.getX(), lo, hi));
    cover.back() = coverLevel(pixelShare(area.getRight() - 1, lo, hi));
    return { area, cover.data() };
}

const std::vector<CoverageMask::Point>& DirectCanvas::roundedOutline(juce::Rectangle<float> device, float corner)
{
    auto& outline = canvasScratch().outline;
    outline.clear();
    // Quarter arcs of a few chords each: at these radii a chord strays from
    // the arc by well under a tenth of a pixel. Their directions are worked
    // out once for each number of chords.
    const int steps = std::clamp(static_cast<int>(std::ceil(corner)) + 1, 2, 12);
    static std::array<std::vector<CoverageMask::Point>, 13> directions;
    auto& turn = directions[static_cast<std::size_t>(steps)];
    if (turn.empty())
        for (int i = 0; i < 4 * (steps + 1); ++i)
        {
            // Four quarters, each from its start to its end inclusive.
            const float a = (static_cast<float>(i / (steps + 1)) + static_cast<float>(i % (steps + 1)) / static_cast<float>(steps))
                            * std::numbers::pi_v<float> * 0.5f;
            turn.push_back({ std::cos(a), std::sin(a) });
        }
    const float right = device.getRight() - corner, bottom = device.getBottom() - corner;
    const float left = device.getX() + corner, top = device.getY() + corner;
    // Quarter by quarter, each about its corner's centre.
    outline.resize(turn.size());
    const std::array<CoverageMask::Point, 4> centres { { { right, bottom }, { left, bottom }, { left, top }, { right, top } } };
    const auto perQuarter = static_cast<std::size_t>(steps + 1);
    for (std::size_t quarter = 0, i = 0; quarter < 4; ++quarter)
        for (std::size_t k = 0; k < perQuarter; ++k, ++i)
            outline[i] = { centres[quarter].x + corner * turn[i].x, centres[quarter].y + corner * turn[i].y };
    return outline;
}

juce::Rectangle<float> DirectCanvas::boundsOf(std::span<const CoverageMask::Point> points)
{
    float left = points[0].x, right = left, top = points[0].y, bottom = top;
    for (const auto p : points)
    {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    return { left, top, right - left, bottom - top };
}

DirectCanvas::Cover DirectCanvas::coverOf(std::span<const CoverageMask::Point> device, juce::Range<int> rows)
{
    if (device.size() < 3)
        return { {}, nullptr };
    // Rows are independent, so the mask keeps only the clip's; across, an
    // edge cut off at the mask's side moves cover within the columns it
    // spans, so the mask reaches well beyond the clip's sides.
    constexpr int reach = 64;
    const auto area = boundsOf(device)
                          .getSmallestIntegerContainer()
                          .getIntersection(clip.expanded(reach, 0))
                          .getIntersection({ INT_MIN / 2, rows.getStart(), INT_MAX, rows.getLength() });
    if (area.isEmpty())
        return { {}, nullptr };
    auto& mask = canvasScratch().mask;
    mask.reset(area.getWidth(), area.getHeight());
    auto& local = canvasScratch().local;
    local.resize(device.size());
    for (std::size_t i = 0; i < device.size(); ++i)
        local[i] = { device[i].x - static_cast<float>(area.getX()), device[i].y - static_cast<float>(area.getY()) };
    mask.addPolygon(local);
    auto& cover = canvasScratch().cover;
    cover.resize(static_cast<std::size_t>(area.getWidth()) * static_cast<std::size_t>(area.getHeight()));
    mask.resolveInto(cover.data(), area.getWidth());
    return { area, cover.data() };
}

void DirectCanvas::clipToRoundedRect(juce::Rectangle<float> device, float radius)
{
    auto& kept = canvasScratch();
    const auto within = clip;
    clip = clip.getIntersection(device.getSmallestIntegerContainer());
    roundedClip = false;
    if (clip.isEmpty())
        return;
    roundedClip = true;
    if (kept.clipWorkedOutIn == within && kept.clipWorkedOutFor == device && kept.clipWorkedOutRadius == radius)
        return;
    kept.clipWorkedOutRadius = -1.0f;
    const auto width = static_cast<std::size_t>(clip.getWidth());
    auto& rows = canvasScratch().clipCover;
    rows.assign(width * static_cast<std::size_t>(clip.getHeight()), 0);
    auto& whole = canvasScratch().clipWhole;
    whole.resize(static_cast<std::size_t>(clip.getHeight()));
    // The cover a rounded fill of full white would give each pixel.
    const float corner = std::clamp(std::min({ radius, device.getWidth() * 0.5f, device.getHeight() * 0.5f }), 0.0f, 1.0e4f);
    const auto [area, cover] = coverOf(roundedOutline(device, corner), { clip.getY(), clip.getBottom() });
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        auto* row = rows.data() + static_cast<std::size_t>(y - clip.getY()) * width;
        const int from = std::max(area.getX(), clip.getX()), to = std::min(area.getRight(), clip.getRight());
        if (to > from)
            std::memcpy(row + (from - clip.getX()), cover + static_cast<std::ptrdiff_t>(y - area.getY()) * area.getWidth() + (from - area.getX()),
                        static_cast<std::size_t>(to - from));
    }
    for (int y = 0; y < clip.getHeight(); ++y)
    {
        const auto* row = rows.data() + static_cast<std::size_t>(y) * width;
        int lo = 0;
        while (lo < clip.getWidth() && row[lo] != 255)
            ++lo;
        int hi = clip.getWidth();
        while (hi > lo && row[hi - 1] != 255)
            --hi;
        whole[static_cast<std::size_t>(y)] = { clip.getX() + lo, clip.getX() + hi };
    }
    kept.clipWorkedOutIn = within;
    kept.clipWorkedOutFor = device;
    kept.clipWorkedOutRadius = radius;
}

void DirectCanvas::blendMask(juce::Rectangle<int> area, const std::uint8_t* cover, int stride, juce::Colour colour)
{
    const auto shown = area.getIntersection(clip);
    const auto source = colour.getPixelARGB();
    for (int y = shown.getY(); y < shown.getBottom(); ++y)
        blendRow(shown.getX(), y, cover + static_cast<std::ptrdiff_t>(y - area.getY()) * stride + (shown.getX() - area.getX()), shown.getWidth(),
                 source);
}

const std::uint8_t* DirectCanvas::coverWithinClip(int x, int y, const std::uint8_t* rowCover, int width)
{
    if (width <= 0)
        return rowCover;
    const auto& kept = canvasScratch();
    const auto whole = kept.clipWhole[static_cast<std::size_t>(y - clip.getY())];
    if (x >= whole.getStart() && x + width <= whole.getEnd())
        return rowCover;
    // Only the pixels the clip covers in part are scaled by its cover.
    auto& row = canvasScratch().clippedRow;
    row.assign(rowCover, rowCover + width);
    const auto* clipRow = kept.clipCover.data() + static_cast<std::size_t>(y - clip.getY()) * static_cast<std::size_t>(clip.getWidth());
    const auto scale = [&](int from, int to) {
        for (int i = std::max(0, from); i < std::min(width, to); ++i)
            row[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((row[static_cast<std::size_t>(i)] * clipRow[x + i - clip.getX()] + 127) / 255);
    };
    scale(0, std::max(whole.getStart(), x) - x);
    scale(std::max(whole.getEnd(), x) - x, width);
    return row.data();
}

void DirectCanvas::blendMask(juce::Rectangle<int> area, const std::uint8_t* cover, int stride, LinearGradient& gradient)
{
    const auto shown = area.getIntersection(clip);
    for (int y = shown.getY(); y < shown.getBottom(); ++y)
    {
        const auto* from = cover + static_cast<std::ptrdiff_t>(y - area.getY()) * stride + (shown.getX() - area.getX());
        const auto* row = roundedClip ? coverWithinClip(shown.getX(), y, from, shown.getWidth()) : from;
        auto* dest = reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(shown.getX(), y));
        gradient.setRow(y);
        for (int i = 0; i < shown.getWidth(); ++i)
        {
            // A thin trace leaves most of its mask empty: four pixels of
            // nothing are passed over at once.
            if (i + 4 <= shown.getWidth())
            {
                std::uint32_t four;
                std::memcpy(&four, row + i, sizeof four);
                if (four == 0)
                {
                    i += 3;
                    continue;
                }
            }
            // The renderer's blends: whole at full cover, else scaled by it.
            if (const auto level = row[i]; level == 255)
                dest[i].blend(gradient(shown.getX() + i));
            else if (level != 0)
                dest[i].blend(gradient(shown.getX() + i), level);
        }
    }
}


void DirectCanvas::blendCoveredRow(int x, int y, const std::uint8_t* rowCover, int width, juce::PixelARGB source)
{
    auto* dest = reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, y));
    int i = 0;
#if defined(__SSE2__)
    const auto colour = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(source.getNativeARGB())), _mm_setzero_si128()); // two pixels
    const FourPixelColourBlend whole(source);
    for (; i + 4 <= width; i += 4)
    {
        std::uint32_t four;
        std::memcpy(&four, rowCover + i, sizeof four);
        // Inside a shape, four whole levels take the blend without scaling.
        if (four == 0xFFFFFFFFu)
            whole.blendInto(dest + i);
        else if (four != 0)
            blendFourPixels(dest + i, four, colour, colour);
    }
    // The last few at once too where the four lie inside the clip: those
    // past the row take level 0 and keep their values.
    if (i < width && x + i + 4 <= clip.getRight())
    {
        std::uint32_t four = 0;
        std::memcpy(&four, rowCover + i, static_cast<std::size_t>(width - i));
        if (four != 0)
            blendFourPixels(dest + i, four, colour, colour);
        return;
    }
#endif
    for (; i < width; ++i)
    {
        if (const auto level = rowCover[i]; level == 255)
            dest[i].blend(source);
        else if (level != 0)
            dest[i].blend(source, level);
    }
}

void DirectCanvas::blendExpandedMask(juce::Point<int> at, const ExpandedMask& mask, juce::Colour colour)
{
    const auto shown = juce::Rectangle<int>(at.x, at.y, mask.width(), mask.height()).getIntersection(clip);
    const auto source = colour.getPixelARGB();
    if (shown.isEmpty() || source.getAlpha() == 0)
        return;
    // The colour scaled by a level l is l x channel / 256 rounded down
    // (255 counts as 256), and no channel exceeds alpha: up to this level
    // it is nothing, and the pixel keeps its value. Between two source
    // columns the levels run from one column's to the other's, so a
    // stretch whose two columns mix below quietBelow is passed over whole.
    const int quiet = std::min(254, 255 / source.getAlpha());
    const auto quietBelow = static_cast<float>((quiet + 1) * 256 - 128);
    auto& kept = canvasScratch();
    auto& mixed = kept.mixedRow;
    mixed.resize(static_cast<std::size_t>(mask.sourceWidth()) + 2);
    const int k = mask.factor(), firstBetween = mask.firstBetween();
    const auto weights = mask.weights();
    const std::array<juce::PixelARGB, 4> colours { source, source, source, source };
#if defined(__SSE2__)
    const auto colourLanes = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(source.getNativeARGB())), _mm_setzero_si128()); // two pixels
    const EightPixelColour eight(source);
#endif
    // Mask columns from here on; the first shown lands on the clip's left.
    const int left = shown.getX() - at.x;
    for (int row = shown.getY(); row < shown.getBottom(); ++row)
    {
        const auto span = mask.mixRow(row - at.y, mixed.data());
        const int from = std::max(span.getStart(), left), to = std::min(span.getEnd(), shown.getRight() - at.x);
        if (to <= from)
            continue;
        // Several pixels at once where the rounded clip leaves them whole.
        int wholeFrom = from, wholeTo = to;
        if (roundedClip)
        {
            const auto whole = kept.clipWhole[static_cast<std::size_t>(row - clip.getY())];
            wholeFrom = std::max(from, whole.getStart() - at.x);
            wholeTo = std::min(to, whole.getEnd() - at.x);
        }
        auto* line = reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(shown.getX(), row)) - left;
        // The pixels between source columns s and s + 1 start at
        // firstBetween + k s; those before the first centre, at s = -1.
        // Local pointers: the pixels written cannot move them.
        const float* mix = mixed.data();
        // At the ends of the row and the clip's, four pixels or fewer at a
        // time, each scaled by the rounded clip where it is cut.
        const auto blendEnds = [&](int between, int start) {
            const int end = std::min(start + k, to);
            for (int p0 = std::max(start, from); p0 < end; p0 += 4)
            {
                const int count = std::min(4, end - p0);
                std::array<std::uint8_t, 4> levels {};
                for (int i = 0; i < count; ++i)
                    levels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mask.level(mix, between + 1, p0 + i - start));
                if (roundedClip)
                    clipFourLevels(at.x + p0, row, levels, count);
                blendFourLevels(line + p0, levels, colours.data(), count);
            }
        };
        const int first = from < firstBetween ? -1 : (from - firstBetween) / k;
        const int last = (to - 1 - firstBetween + k) / k - 1; // the stretch of pixel to - 1
        // The stretches the rounded clip leaves whole, eight or four pixels at once.
        int wholeFirst = last + 1, wholeLast = last;
#if defined(__SSE2__)
        if (k % 4 == 0)
        {
            wholeFirst = std::max(first, wholeFrom <= firstBetween ? 0 : (wholeFrom - firstBetween + k - 1) / k);
            wholeLast = std::min(last, wholeTo - firstBetween - k < 0 ? -1 : (wholeTo - firstBetween - k) / k);
            wholeLast = std::max(wholeLast, wholeFirst - 1);
        }
#endif
        for (int s = first; s <= last; ++s)
        {
            if (s == wholeFirst)
            {
#if defined(__SSE2__)
                const float* columnWeights = weights.data();
                for (; s <= wholeLast; ++s)
                {
                    const float a = mix[s + 1], b = mix[s + 2];
                    if (a < quietBelow && b < quietBelow)
                        continue;
                    // The same sums as ExpandedMask::level, four at once.
                    const auto base = _mm_set1_ps(a * 256.0f + 32768.0f), slope = _mm_set1_ps(b - a);
                    auto* dest = line + firstBetween + k * s;
                    int j = 0;
                    for (; j + 8 <= k; j += 8)
                    {
                        const auto first4 = _mm_add_ps(base, _mm_mul_ps(slope, _mm_loadu_ps(columnWeights + j)));
                        const auto next4 = _mm_add_ps(base, _mm_mul_ps(slope, _mm_loadu_ps(columnWeights + j + 4)));
                        const auto scale = _mm_set1_ps(1.0f / 65536.0f);
                        blendEightLevelLanes(dest + j,
                                             _mm_packs_epi32(_mm_cvttps_epi32(_mm_mul_ps(first4, scale)), _mm_cvttps_epi32(_mm_mul_ps(next4, scale))),
                                             eight);
                    }
                    for (; j < k; j += 4)
                    {
                        const auto sums = _mm_add_ps(base, _mm_mul_ps(slope, _mm_loadu_ps(columnWeights + j)));
                        const auto levels = _mm_cvttps_epi32(_mm_mul_ps(sums, _mm_set1_ps(1.0f / 65536.0f)));
                        blendFourLevelLanes(dest + j, _mm_packs_epi32(levels, levels), colourLanes, colourLanes);
                    }
                }
                if (s > last)
                    break;
#endif
            }
            if (mix[s + 1] >= quietBelow || mix[s + 2] >= quietBelow)
                blendEnds(s, firstBetween + k * s);
        }
    }
}

juce::Range<int> DirectCanvas::coveredRun(const std::uint8_t* cover, int count) noexcept
{
    // Eight levels at a time: most of a column lies off the shape.
    int from = 0;
    std::uint64_t word = 0;
    while (from + 8 <= count && (std::memcpy(&word, cover + from, sizeof word), word == 0))
        from += 8;
    while (from < count && cover[from] == 0)
        ++from;
    int to = count;
    while (to - 8 >= from && (std::memcpy(&word, cover + to - 8, sizeof word), word == 0))
        to -= 8;
    while (to > from && cover[to - 1] == 0)
        --to;
    return { from, to };
}

inline void DirectCanvas::clipFourLevels(int x, int row, std::array<std::uint8_t, 4>& levels, int count) const noexcept
{
    // Only the pixels the clip covers in part are scaled by its cover.
    const auto& kept = canvasScratch();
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
        blendFourPixels(dest, four, _mm_unpacklo_epi8(packed, zero), _mm_unpackhi_epi8(packed, zero));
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

namespace
{
// The integral from 0 to v of t clamped to 0..h: summed over a piece of a
// curve, the share of a row of height h that lies under it.
float rowShareIntegral(float v, float h) noexcept
{
    return v <= 0.0f ? 0.0f : v < h ? 0.5f * v * v : h * v - 0.5f * h * h;
}
} // namespace

juce::Range<int> DirectCanvas::curveBand(std::span<const CoverageMask::Point> device, float bottom)
{
    auto& kept = canvasScratch();
    kept.curveColumns.clear();
    kept.curveCells.clear();
    if (device.size() < 2)
        return {};
    float top = bottom;
    for (const auto p : device)
        top = std::min(top, p.y);
    const float left = device.front().x, right = device.back().x;
    const auto area = juce::Rectangle<float>(left, top, right - left, bottom - top).getSmallestIntegerContainer().getIntersection(clip);
    if (area.isEmpty())
        return {};
    kept.curveArea = area;
    // Rows above floor(bottom) end under it; a row it cuts ends at it.
    const int wholeTo = std::clamp(static_cast<int>(std::floor(bottom)), area.getY(), area.getBottom());
    kept.curveWholeTo = wholeTo;
    const float bottomShare = bottom - std::floor(bottom);
    std::size_t first = 0;
    for (int column = area.getX(); column < area.getRight(); ++column)
    {
        auto& out = kept.curveColumns.emplace_back();
        out.bandFrom = out.wholeFrom = area.getBottom();
        const float x0 = std::max(static_cast<float>(column), left), x1 = std::min(static_cast<float>(column + 1), right);
        if (! (x1 > x0))
            continue;
        // The pieces of the curve over this column, each (x0, x1, y0, y1),
        // never below the bottom.
        while (first + 2 < device.size() && device[first + 1].x <= x0)
            ++first;
        // Under a piece lying on the bottom across the whole column, nothing.
        if (device[first].x <= x0 && device[first + 1].x >= x1 && device[first].y >= bottom && device[first + 1].y >= bottom)
            continue;
        auto& pieces = kept.curvePieces;
        pieces.clear();
        float high = bottom, low = top;
        for (std::size_t i = first; i + 1 < device.size() && device[i].x < x1; ++i)
        {
            const auto a = device[i], b = device[i + 1];
            const float xa = std::max(x0, a.x), xb = std::min(x1, b.x);
            if (! (xb > xa))
                continue;
            const float slope = (b.y - a.y) / (b.x - a.x);
            const float ya = std::min(bottom, a.y + slope * (xa - a.x)), yb = std::min(bottom, a.y + slope * (xb - a.x));
            high = std::min(high, std::min(ya, yb));
            low = std::max(low, std::max(ya, yb));
            pieces.push_back({ xa, xb, ya, yb });
        }
        const float share = x1 - x0;
        out.whole = coverLevel(share);
        out.bottomRow = coverLevel(share * bottomShare);
        out.bandFrom = std::clamp(static_cast<int>(std::floor(high)), area.getY(), area.getBottom());
        out.wholeFrom = std::clamp(static_cast<int>(std::ceil(low)), out.bandFrom, area.getBottom());
        out.cells = kept.curveCells.size();
        for (int r = out.bandFrom; r < out.wholeFrom; ++r)
        {
            // The row's share under each piece: the mean over the piece of
            // how far its bottom lies below the curve, at most the row's height.
            const float rowBottom = std::min(static_cast<float>(r + 1), bottom);
            const float h = rowBottom - static_cast<float>(r);
            float sum = 0.0f;
            for (const auto& [xa, xb, ya, yb] : pieces)
                sum += (xb - xa)
                       * (std::abs(yb - ya) > 1.0e-4f ? (rowShareIntegral(rowBottom - ya, h) - rowShareIntegral(rowBottom - yb, h)) / (yb - ya)
                                                      : std::clamp(rowBottom - 0.5f * (ya + yb), 0.0f, std::max(h, 0.0f)));
            kept.curveCells.push_back(coverLevel(sum));
        }
    }
    kept.curveRowColours.resize(static_cast<std::size_t>(area.getHeight()));
    return { area.getY(), area.getBottom() };
}

juce::PixelARGB* DirectCanvas::curveRowColours() noexcept
{
    return canvasScratch().curveRowColours.data();
}

void DirectCanvas::fillUnderCurveRows()
{
#if defined(__SSE2__)
    auto& kept = canvasScratch();
    kept.curveRowBlends.clear();
    for (const auto colour : kept.curveRowColours)
        kept.curveRowBlends.emplace_back(colour);
#endif
    blendUnderCurve();
}

void DirectCanvas::blendUnderCurve()
{
    const auto& kept = canvasScratch();
    const auto area = kept.curveArea;
    const auto& columns = kept.curveColumns;
    const auto rowColour = [&kept, &area](int row) { return kept.curveRowColours[static_cast<std::size_t>(row - area.getY())]; };
    const auto blendLevels = [&](int x, int row, std::array<std::uint8_t, 4>& levels, int count) __attribute__((always_inline)) {
        if (! clipKeepsWhole(x, row, count))
            clipFourLevels(x, row, levels, count);
        const auto colour = rowColour(row);
        const std::array<juce::PixelARGB, 4> colours { colour, colour, colour, colour };
        blendFourLevels(reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row)), levels, colours.data(), count);
    };
    for (int x = area.getX(); x < area.getRight(); x += 4)
    {
        const int count = std::min(4, area.getRight() - x);
        const auto* strip = columns.data() + (x - area.getX());
        int from = area.getBottom(), wholeFrom = area.getY();
        bool allWhole = count == 4;
        for (int i = 0; i < count; ++i)
        {
            from = std::min(from, strip[i].bandFrom);
            wholeFrom = std::max(wholeFrom, strip[i].wholeFrom);
            allWhole = allWhole && strip[i].whole == 255;
        }
        const int wholeTo = allWhole ? std::max(wholeFrom, kept.curveWholeTo) : wholeFrom;
        const auto levelsAt = [&](int row) {
            std::array<std::uint8_t, 4> levels {};
            for (int i = 0; i < count; ++i)
            {
                const auto& c = strip[i];
                levels[static_cast<std::size_t>(i)] = row < c.bandFrom    ? 0
                                                      : row < c.wholeFrom ? kept.curveCells[c.cells + static_cast<std::size_t>(row - c.bandFrom)]
                                                      : row < kept.curveWholeTo ? c.whole
                                                                                : c.bottomRow;
            }
            return levels;
        };
        if (from >= area.getBottom())
            continue;
#if defined(__SSE2__)
        // Four columns the rounded clip leaves whole, as it does on the
        // strip's first and last rows and, being convex, those between.
        if (count == 4 && clipKeepsWhole(x, from, count) && clipKeepsWhole(x, area.getBottom() - 1, count))
        {
            auto* line = pixels->getPixelPointer(x, from);
            for (int row = from; row < area.getBottom(); ++row, line += pixels->lineStride)
            {
                const auto& blend = kept.curveRowBlends[static_cast<std::size_t>(row - area.getY())];
                auto* dest = reinterpret_cast<juce::PixelARGB*>(line);
                if (row >= wholeFrom && row < wholeTo)
                {
                    blend.blendInto(dest);
                    continue;
                }
                const auto levels = levelsAt(row);
                std::uint32_t four;
                std::memcpy(&four, levels.data(), sizeof four);
                if (four != 0)
                    blendFourPixels(dest, four, blend.source, blend.source);
            }
            continue;
        }
#endif
        for (int row = from; row < wholeFrom; ++row)
        {
            auto levels = levelsAt(row);
            blendLevels(x, row, levels, count);
        }
        // Below the band the strip is covered whole: one colour a row.
        for (int row = wholeFrom; row < wholeTo; ++row)
        {
            auto* dest = reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row));
            if (! clipKeepsWhole(x, row, count))
            {
                std::array<std::uint8_t, 4> levels { 255, 255, 255, 255 };
                blendLevels(x, row, levels, count);
                continue;
            }
#if defined(__SSE2__)
            kept.curveRowBlends[static_cast<std::size_t>(row - area.getY())].blendInto(dest);
#else
            for (int i = 0; i < 4; ++i)
                dest[i].blend(rowColour(row));
#endif
        }
        for (int row = wholeTo; row < area.getBottom(); ++row)
        {
            auto levels = levelsAt(row);
            blendLevels(x, row, levels, count);
        }
    }
}

void DirectCanvas::blendColumnStrip(int x, int y, int height, const std::array<const std::uint8_t*, 4>& columns,
                                    const std::array<juce::PixelARGB, 4>& colours, int count, std::optional<juce::Range<int>> covered)
{
    // The rows any of the strip's columns covers.
    int from = height, to = 0;
    if (covered)
    {
        from = covered->getStart();
        to = covered->getEnd();
    }
    else
        for (int i = 0; i < count; ++i)
            if (const auto run = coveredRun(columns[static_cast<std::size_t>(i)], height); ! run.isEmpty())
            {
                from = std::min(from, run.getStart());
                to = std::max(to, run.getEnd());
            }
    if (to <= from)
        return;
#if defined(__SSE2__)
    // The rounded clip is convex: a strip it leaves whole on its first and
    // last rows it leaves whole on those between.
    if (count == 4 && clipKeepsWhole(x, y + from, count) && clipKeepsWhole(x, y + to - 1, count))
    {
        const auto zero = _mm_setzero_si128();
        const auto packed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours.data()));
        const auto coloursLow = _mm_unpacklo_epi8(packed, zero), coloursHigh = _mm_unpackhi_epi8(packed, zero);
        auto* line = pixels->getPixelPointer(x, y + from);
        for (int r = from; r < to; ++r, line += pixels->lineStride)
        {
            const auto four = static_cast<std::uint32_t>(columns[0][r]) | static_cast<std::uint32_t>(columns[1][r]) << 8
                              | static_cast<std::uint32_t>(columns[2][r]) << 16 | static_cast<std::uint32_t>(columns[3][r]) << 24;
            if (four != 0)
                blendFourPixels(reinterpret_cast<juce::PixelARGB*>(line), four, coloursLow, coloursHigh);
        }
        return;
    }
#endif
    for (int r = from; r < to; ++r)
    {
        std::array<std::uint8_t, 4> levels {};
        for (int i = 0; i < count; ++i)
            levels[static_cast<std::size_t>(i)] = columns[static_cast<std::size_t>(i)][r];
        const int row = y + r;
        if (roundedClip)
            clipFourLevels(x, row, levels, count);
        blendFourLevels(reinterpret_cast<juce::PixelARGB*>(pixels->getPixelPointer(x, row)), levels, colours.data(), count);
    }
}

DirectCanvas::VerticalGradient::VerticalGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient)
{
    // The renderer's numbers: three entries a device pixel along the
    // gradient, 12 fraction bits, the fill moved half a pixel up and left.
    constexpr int fractionBits = 12;
    const float from = canvas.toDeviceY(gradient.point1.y) - 0.5f;
    const float to = canvas.toDeviceY(gradient.point2.y) - 0.5f;
    const int entries = juce::jlimit(1, std::max(1, (gradient.getNumColours() - 1) << 8), 3 * static_cast<int>(std::abs(to - from)));
    last = entries - 1;
    if (gradient.getNumColours() - 1 > static_cast<int>(runs.size()))
    {
        table.malloc(static_cast<std::size_t>(entries));
        gradient.createLookupTable(table, entries);
    }
    else
    {
        // The runs the renderer's table is made of, each entry a tween of
        // its two colours.
        auto colour = gradient.getColour(0).getPixelARGB();
        int index = 0;
        for (int j = 1; j < gradient.getNumColours(); ++j)
        {
            const int count = juce::roundToInt(gradient.getColourPosition(j) * (entries - 1)) - index;
            const auto next = gradient.getColour(j).getPixelARGB();
            if (count > 0)
            {
                runs[static_cast<std::size_t>(runCount++)] = { index, count, colour, next };
                index += count;
            }
            colour = next;
        }
        after = colour;
    }
    if (std::abs(to - from) < 0.001f)
        return;
    scale = juce::roundToInt(static_cast<double>(static_cast<std::int64_t>(last) << fractionBits) / static_cast<double>(to - from));
    start = juce::roundToInt(from * static_cast<float>(scale));
}

DirectCanvas::LinearGradient::LinearGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient)
{
    // The renderer's set-up of a gradient fill: its transform moved half a
    // pixel up and left, a mere translation applied to the points at once.
    auto shaded = gradient;
    auto t = juce::AffineTransform::scale(canvas.deviceScale).translated(canvas.origin.x - 0.5f, canvas.origin.y - 0.5f);
    if (t.isOnlyTranslation())
    {
        shaded.point1.applyTransform(t);
        shaded.point2.applyTransform(t);
        t = {};
    }
    const int entries = shaded.createLookupTable(t, table);
    pixels.emplace(shaded, t, table, entries - 1);
}

juce::PixelARGB DirectCanvas::VerticalGradient::operator()(int deviceY) const noexcept
{
    return entry(juce::jlimit(0, last, (deviceY * scale - start) >> 12));
}

juce::PixelARGB DirectCanvas::VerticalGradient::entry(int index) const noexcept
{
    if (table != nullptr)
        return table[index];
    for (int r = 0; r < runCount; ++r)
        if (const auto& run = runs[static_cast<std::size_t>(r)]; index < run.start + run.count)
        {
            auto colour = run.from;
            colour.tween(run.to, static_cast<juce::uint32>(((index - run.start) << 8) / run.count));
            return colour;
        }
    return after;
}

} // namespace tramelo
