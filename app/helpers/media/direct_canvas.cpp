#include "app/helpers/media/direct_canvas.h"

#include "app/helpers/media/direct_canvas_detail.h"
#include "app/helpers/media/expanded_mask.h"

#include <array>
#include <cstring>

namespace tramelo
{
using namespace direct_canvas_detail;

namespace
{
using CanvasRendererState = juce::RenderingHelpers::SoftwareRendererSavedState;
using CanvasRectangleClip = juce::RenderingHelpers::ClipRegions<CanvasRendererState>::RectangleListRegion;
} // namespace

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

} // namespace tramelo
