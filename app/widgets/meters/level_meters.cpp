#include "app/widgets/meters/level_meters.h"

#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "app/helpers/media/premultiplied_blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace tramelo
{
namespace
{

const juce::Colour faint = juce::Colours::white.withAlpha(0.06f);
const juce::Colour tick = juce::Colours::white.withAlpha(0.10f);
const juce::Colour border = juce::Colours::white.withAlpha(0.12f);
const juce::Colour peakLine = juce::Colours::white.withAlpha(0.92f);

float unitOfAmp(double amplitude)
{
    return static_cast<float>(DbfsMeterVisuals::ampToUnit(amplitude));
}

float unitOfDbfs(double dbfs)
{
    return static_cast<float>(DbfsMeterVisuals::dbfsToUnit(dbfs));
}

// Where a lane's peak line starts, from the lane's left edge: kept inside the lane.
float peakLineStart(float peak, float laneWidth, float lineWidth)
{
    return std::clamp(peak, 0.0f, laneWidth - lineWidth);
}

// The stretches of one lane whose pixels differ between two (rms, peak)
// pairs: between the old and new end of the RMS bar, and between the old and
// new end of the peak stretch with its line. One pixel more each side covers
// the smoothed edges. The levels are on the meter's scale, 0..1.
template <typename Add>
void addLaneChange(Add&& addArea, juce::Rectangle<float> lane, float lineWidth, float rms0, float peak0, float rms1,
                   float peak1)
{
    const float m = lane.getWidth();
    const auto add = [&](float lo, float hi) {
        const int left = static_cast<int>(std::floor(lane.getX() + lo)) - 1;
        const int right = static_cast<int>(std::ceil(lane.getX() + hi)) + 1;
        const int top = static_cast<int>(std::floor(lane.getY()));
        const int bottom = static_cast<int>(std::ceil(lane.getBottom()));
        addArea(juce::Rectangle<int>(left, top, right - left, bottom - top));
    };
    if (const float r0 = rms0 * m, r1 = rms1 * m; r0 != r1)
        add(std::min(r0, r1), std::max(r0, r1));
    if (const float p0 = peak0 * m, p1 = peak1 * m; p0 != p1)
    {
        const float l0 = peakLineStart(p0, m, lineWidth);
        const float l1 = peakLineStart(p1, m, lineWidth);
        add(std::min({ p0, p1, l0, l1 }), std::max({ p0, p1, l0 + lineWidth, l1 + lineWidth }));
    }
}

// JUCE's software renderer fills a rectangle with an image through the
// rectangle's edge table; this is the table's walk for the rows and columns
// of one stretch. The whole table's coverage, not a table cut to the stretch:
// a cut at a 254-level row would blend where the whole fill copies. The runs
// of the rows at full level go to the renderer as one block.
template <class Renderer>
void iterateEdgeTableOfRect(juce::Rectangle<int> clip, juce::Rectangle<float> area, Renderer& r)
{
    constexpr int scale = 256;
    const int top = juce::roundToInt(area.getY() * 256.0f) / scale;
    const int x1 = juce::roundToInt(256.0f * area.getX());
    const int x2 = juce::roundToInt(256.0f * area.getRight());
    const int y1 = juce::roundToInt(256.0f * area.getY()) - top * scale;
    const int y2 = juce::roundToInt(256.0f * area.getBottom()) - top * scale;
    if (x2 <= x1 || y2 <= y1)
        return;
    const int rows = y2 / scale + 1;
    const auto levelOfRow = [&](int row) {
        if (y1 / scale == y2 / scale)
            return y2 - y1;
        if (row == 0)
            return 255 - (y1 & 255);
        return row == rows - 1 ? y2 & 255 : 255;
    };
    const auto pixel = [&](int x, int accumulated) {
        const int level = accumulated / scale;
        if (level <= 0 || x < clip.getX() || x >= clip.getRight())
            return;
        if (level >= 255)
            r.handleEdgeTablePixelFull(x);
        else
            r.handleEdgeTablePixel(x, level);
    };
    const int runStart = std::max(x1 / scale + 1, clip.getX());
    const int runEnd = std::min(x2 / scale, clip.getRight());
    // Only the first and the last row can be below full level.
    int fullTop = 0, fullBottom = 0;
    bool full = false;
    for (int row = std::max(0, clip.getY() - top); row < std::min(rows, clip.getBottom() - top); ++row)
    {
        const int level = levelOfRow(row);
        r.setEdgeTableYPos(top + row);
        if (x1 / scale == x2 / scale)
        {
            pixel(x1 / scale, (x2 - x1) * level);
            continue;
        }
        pixel(x1 / scale, (0x100 - (x1 & 0xff)) * level);
        if (level >= 0xfe)
        {
            fullTop = full ? fullTop : top + row;
            fullBottom = top + row + 1;
            full = true;
        }
        else if (level > 0 && runEnd > runStart)
            r.handleEdgeTableLine(runStart, runEnd - runStart, level);
        pixel(x2 / scale, (x2 & 0xff) * level);
    }
    if (full && runEnd > runStart)
        r.handleEdgeTableRectangleFull(runStart, fullTop, runEnd - runStart, fullBottom - fullTop);
}

// The renderer's tiled image fill at the fill colour's full opacity, for a
// gradient image as large as the meter: the same blends, pixel for pixel,
// without its modulo on every pixel. over is the meter's static layer with
// the gradient blended over it whole: what a pixel at full level becomes.
template <typename Pixel>
struct GradientFill
{
    const juce::Image::BitmapData& to;
    const juce::Image::BitmapData& from;
    const juce::Image::BitmapData& over;
    juce::uint8* line = nullptr;
    const juce::PixelARGB* source = nullptr;

    Pixel& at(int x) const noexcept
    {
        return *reinterpret_cast<Pixel*>(line + x * to.pixelStride);
    }
    void setEdgeTableYPos(int y) noexcept
    {
        line = to.getLinePointer(y);
        source = reinterpret_cast<const juce::PixelARGB*>(from.getLinePointer(y));
    }
    // Its extra alpha is 256: a level passes through unchanged, a full
    // pixel blends at 256.
    void handleEdgeTablePixel(int x, int level) const noexcept { at(x).blend(source[x], static_cast<juce::uint32>(level)); }
    void handleEdgeTablePixelFull(int x) const noexcept { at(x).blend(source[x], 256u); }
    void handleEdgeTableLine(int x, int width, int level) const noexcept
    {
        for (const int end = x + width; x < end; ++x)
            if (level < 0xfe)
                at(x).blend(source[x], static_cast<juce::uint32>(level));
            else
                at(x).blend(source[x]);
    }
    // Rows of runs at full level, over the static layer: no other fill
    // reaches there first.
    void handleEdgeTableRectangleFull(int x, int y, int width, int height) const noexcept
    {
        for (const int bottom = y + height; y < bottom; ++y)
            std::memcpy(to.getPixelPointer(x, y), over.getPixelPointer(x, y), static_cast<std::size_t>(width * to.pixelStride));
    }
};

// Writes into an RGB or ARGB image, within a whole-pixel stretch, what JUCE's
// software renderer writes for the fill of a rectangle, with the renderer's
// own pixel fillers: same coverage, same blend arithmetic, same pixels,
// without a graphics context.
template <typename Pixel>
void writeFill(const juce::Image::BitmapData& to, juce::Rectangle<int> within, juce::Rectangle<float> area,
               const std::pair<juce::Image::BitmapData, juce::Image::BitmapData>* gradient, juce::Colour colour)
{
    namespace fillers = juce::RenderingHelpers::EdgeTableFillers;
    // Both walks write within the whole pixels the fill touches.
    if (! area.getSmallestIntegerContainer().intersects(within))
        return;
    if (gradient == nullptr)
    {
        fillers::SolidColour<Pixel, false> solid(to, colour.getPixelARGB());
        iterateRendererFloatRect(within, area, solid);
        return;
    }
    GradientFill<Pixel> fill { to, gradient->first, gradient->second };
    iterateEdgeTableOfRect(within, area, fill);
}

// Blits the part of an image under the clip only: the renderer intersects
// the whole blitted area with the window's clip list, row by row.
void blitWithinClip(juce::Graphics& g, const juce::Image& image)
{
    const auto area = g.getClipBounds().getIntersection(image.getBounds());
    if (! area.isEmpty())
        g.drawImageAt(image.getClippedImage(area), area.getX(), area.getY());
}

// The renderer's copy of whole image pixels: each destination pixel blends
// the source pixel over it (an opaque one replaces it).
template <typename Dest, typename Source>
void blendPixels(const juce::Image::BitmapData& to, const juce::Image::BitmapData& from)
{
    // Pixels side by side (not a window's 4-byte RGB) make a plain loop.
    const bool packed = to.pixelStride == sizeof(Dest) && from.pixelStride == sizeof(Source);
    for (int y = 0; y < to.height; ++y)
    {
        auto* d = to.getLinePointer(y);
        const auto* s = from.getLinePointer(y);
        if (packed)
            for (int x = 0; x < to.width; ++x)
                reinterpret_cast<Dest*>(d)[x].blend(reinterpret_cast<const Source*>(s)[x]);
        else
            for (int x = 0; x < to.width; ++x)
                reinterpret_cast<Dest*>(d + x * to.pixelStride)->blend(*reinterpret_cast<const Source*>(s + x * from.pixelStride));
    }
}

template <typename Dest>
void blendPixelsTo(const juce::Image::BitmapData& to, const juce::Image::BitmapData& from)
{
    if (from.pixelFormat == juce::Image::RGB)
        blendPixels<Dest, juce::PixelRGB>(to, from);
    else
        blendPixels<Dest, juce::PixelARGB>(to, from);
}

// Blends the image's pixels, its top left at origin, over the bitmap's within
// area, as the renderer's blit at full opacity does.
void blendImage(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> origin, const juce::Image& image)
{
    if (blendPremultipliedPixels(bitmap, within, origin, image, image.getBounds()))
        return;
    const juce::Image::BitmapData to(bitmap, within.getX(), within.getY(), within.getWidth(), within.getHeight(),
                                     juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData from(image, within.getX() - origin.x, within.getY() - origin.y, within.getWidth(),
                                       within.getHeight());
    if (to.pixelFormat == juce::Image::RGB)
        blendPixelsTo<juce::PixelRGB>(to, from);
    else
        blendPixelsTo<juce::PixelARGB>(to, from);
}

// Draws an RGB or ARGB image at the origin into the software renderer's
// bitmap, one rectangle of the clip after the other: the pixels drawImageAt
// writes at full opacity, without intersecting the clip list with an edge
// table first.
// False, with nothing drawn, where the renderer is another, scales or fades
// what it draws, or clips to a shape that is not made of rectangles.
bool blitIntoRenderer(juce::Graphics& g, const juce::Image& image)
{
    using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>;
    auto* state = softwareRendererStateOf(g.getInternalContext());
    if (state == nullptr || ! state->transform.isOnlyTranslated || state->fillType.colour.getAlpha() != 0xff)
        return false;
    if (state->clip == nullptr)
        return true;
    auto* clip = dynamic_cast<const Region::RectangleListRegion*>(state->clip.get());
    auto& bitmap = state->image;
    if (clip == nullptr || bitmap.getFormat() == juce::Image::SingleChannel)
        return false;
    const auto origin = state->transform.offset;
    const auto area = (image.getBounds() + origin).getIntersection(bitmap.getBounds());
    for (const auto& rectangle : clip->clip)
        if (const auto r = rectangle.getIntersection(area); ! r.isEmpty())
            blendImage(bitmap, r, origin, image);
    return true;
}

} // namespace

FrameMeter::Units FrameMeter::unitsOf(const MeterFrame& f)
{
    return { { unitOfAmp(f.rmsLeft()), unitOfAmp(f.rmsRight()) }, { unitOfAmp(f.peakLeft()), unitOfAmp(f.peakRight()) } };
}

FrameMeter::FrameMeter(Frame initial) : current(std::move(initial))
{
    if (! current)
        throw std::invalid_argument("FrameMeter: no frame");
    shown = unitsOf(*current);
    setOpaque(false);
    setInterceptsMouseClicks(false, false);
}

void FrameMeter::setFrame(Frame next)
{
    if (! next || next == current)
        return;
    const auto units = unitsOf(*next);
    const auto bounds = getLocalBounds();
    forEachChange(shown, units, [&](juce::Rectangle<int> r) {
        r = r.getIntersection(bounds);
        if (r.isEmpty())
            return;
        if (! composed.isNull())
            moved.add(r);
        repaint(r);
    });
    current = std::move(next);
    shown = units;
}

void FrameMeter::setBacking(juce::Colour colour)
{
    if (colour == backing)
        return;
    backing = colour;
    // Both pictures are drawn anew at the next paint.
    staticLayer = {};
    composed = {};
    repaint();
}

template <typename Add>
void FrameMeter::forEachChange(const Units& before, const Units& after, Add&& add) const
{
    const auto both = lanes();
    for (std::size_t i = 0; i < both.size(); ++i)
        addLaneChange(add, both[i].area, both[i].peakLineWidth, before.rms[i], before.peak[i], after.rms[i],
                      after.peak[i]);
}

juce::RectangleList<int> FrameMeter::areaChangedBetween(const MeterFrame& before, const MeterFrame& after) const
{
    juce::RectangleList<int> area;
    forEachChange(unitsOf(before), unitsOf(after), [&](juce::Rectangle<int> r) { area.add(r); });
    area.clipTo(getLocalBounds());
    return area;
}

void FrameMeter::paintTicks(juce::Graphics& g, juce::Rectangle<float> area, std::initializer_list<double> dbfs)
{
    g.setColour(tick);
    // A 1 px rectangle centred on the level: what a 1 px line covers, without stroking a path.
    for (const double db : dbfs)
    {
        const float x = area.getX() + unitOfDbfs(db) * area.getWidth();
        g.fillRect(juce::Rectangle<float>(x - 0.5f, area.getY(), 1.0f, area.getHeight()));
    }
}

void FrameMeter::paint(juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    if (staticLayer.getBounds() != getLocalBounds())
    {
        // An opaque meter's layer copies instead of blending.
        staticLayer = juce::Image(isOpaque() ? juce::Image::RGB : juce::Image::ARGB, getWidth(), getHeight(), true,
                                  juce::SoftwareImageType());
        // The gradients' pictures over the layer are made anew with it.
        gradients = {};
        juce::Graphics layer(staticLayer);
        if (! backing.isTransparent())
            layer.fillAll(backing);
        paintStaticLayer(layer);
        for (const auto& lane : lanes())
        {
            layer.setColour(faint);
            layer.fillRect(lane.area);
        }
    }
    // The kept picture has one pixel per unit: a scaled context draws the
    // levels at its own resolution.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        compose();
        if (! blitIntoRenderer(g, composed))
            blitWithinClip(g, composed);
        return;
    }
    blitWithinClip(g, staticLayer);
    const auto both = lanes();
    for (std::size_t i = 0; i < both.size(); ++i)
        paintLevels(g, both[i], shown.rms[i], shown.peak[i]);
}

void FrameMeter::compose()
{
    const auto both = lanes();
    if (composed.getBounds() != getLocalBounds())
    {
        composed = staticLayer.createCopy();
        moved.clear();
        juce::Graphics g(composed);
        for (std::size_t i = 0; i < both.size(); ++i)
            paintLevels(g, both[i], shown.rms[i], shown.peak[i]);
        return;
    }
    if (moved.isEmpty())
        return;
    fills.clear();
    for (std::size_t i = 0; i < both.size(); ++i)
        addLevelFills(fills, both[i], shown.rms[i], shown.peak[i]);
    using GradientData = std::pair<juce::Image::BitmapData, juce::Image::BitmapData>;
    std::array<std::optional<GradientData>, 2> sources;
    for (std::size_t i = 0; i < gradients.size(); ++i)
        if (! gradients[i].image.isNull())
            sources[i].emplace(std::piecewise_construct, std::forward_as_tuple(gradients[i].image, juce::Image::BitmapData::readOnly),
                               std::forward_as_tuple(gradients[i].over, juce::Image::BitmapData::readOnly));
    const auto dataOf = [&](const juce::Image* image) -> const GradientData* {
        for (std::size_t i = 0; i < gradients.size(); ++i)
            if (image == &gradients[i].image)
                return &*sources[i];
        return nullptr;
    };
    const juce::Image::BitmapData from(staticLayer, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to(composed, juce::Image::BitmapData::readWrite);
    for (const auto& r : moved)
    {
        for (int y = r.getY(); y < r.getBottom(); ++y)
            std::memcpy(to.getPixelPointer(r.getX(), y), from.getPixelPointer(r.getX(), y),
                        static_cast<std::size_t>(r.getWidth() * from.pixelStride));
        for (const auto& fill : fills)
            if (composed.getFormat() == juce::Image::RGB)
                writeFill<juce::PixelRGB>(to, r, fill.area, dataOf(fill.image), fill.colour);
            else
                writeFill<juce::PixelARGB>(to, r, fill.area, dataOf(fill.image), fill.colour);
    }
    moved.clear();
}

void FrameMeter::addLevelFills(std::vector<LevelFill>& into, const Lane& lane, float rms, float peak)
{
    const auto area = lane.area;
    const float m = area.getWidth();
    const float r = rms * m;
    const float p = peak * m;
    if (r > 0.0f)
        into.push_back({ area.withWidth(r), &laneGradient(lane.rmsOpacity, area), {} });
    if (p > r)
        into.push_back({ juce::Rectangle<float>(area.getX() + r, area.getY(), p - r, area.getHeight()),
                         &laneGradient(0.34f, area), {} });
    // Any peak that reaches half a pixel gets its line, quiet ones too.
    if (p > 0.5f)
    {
        const float x = area.getX() + peakLineStart(p, m, lane.peakLineWidth);
        into.push_back({ juce::Rectangle<float>(x, area.getY(), lane.peakLineWidth, area.getHeight()), nullptr, peakLine });
    }
}

void FrameMeter::paintLevels(juce::Graphics& g, const Lane& lane, float rms, float peak)
{
    fills.clear();
    addLevelFills(fills, lane, rms, peak);
    for (const auto& fill : fills)
    {
        if (fill.image == nullptr)
            g.setColour(fill.colour);
        else
            g.setFillType(juce::FillType(*fill.image, {}));
        g.fillRect(fill.area);
    }
}

const juce::Image& FrameMeter::laneGradient(float opacity, juce::Rectangle<float> lane)
{
    // One image per opacity (the RMS bar's, the peak stretch's). The gradient
    // runs along x only, so lanes at the same x share it.
    auto* slot = gradients[0].image.isNull() || gradients[0].opacity == opacity ? &gradients[0] : &gradients[1];
    if (slot->opacity == opacity && slot->lane.getX() == lane.getX() && slot->lane.getRight() == lane.getRight()
        && slot->image.getBounds() == getLocalBounds())
        return slot->image;
    *slot = { opacity, lane,
              juce::Image(juce::Image::ARGB, std::max(1, getWidth()), std::max(1, getHeight()), true,
                          juce::SoftwareImageType()) };
    {
        juce::Graphics g(slot->image);
        g.setGradientFill(DbfsMeterVisuals::horizontalGradient(opacity, lane));
        g.fillAll();
    }
    slot->over = staticLayer.createCopy();
    blendImage(slot->over, slot->over.getBounds(), {}, slot->image);
    return slot->image;
}

void TrackGainStagingDbMeter::paintStaticLayer(juce::Graphics& g)
{
    const auto size = getLocalBounds().toFloat();
    const float width = size.getWidth();
    const float height = size.getHeight();
    g.setColour(juce::Colours::black.withAlpha(0.28f));
    g.fillRoundedRectangle(size, 3.0f);
    g.setColour(border);
    g.drawRoundedRectangle(size.reduced(0.5f), 3.0f, 1.0f);

    const float m = std::max(0.0f, width - 4.0f);
    const float b = std::max(2.0f, height - 10.0f);
    paintTicks(g, { 2.0f, 2.0f, m, b - 2.0f }, { -48, -36, -24, -15, -10, -6, -3, 0 });

    const juce::Font font(6.6f);
    g.setFont(font);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    for (const int db : { -48, -30, -15, -6, 0 })
    {
        const juce::String label(db);
        const float labelWidth = font.getStringWidthFloat(label);
        const float centre = 2.0f + unitOfDbfs(db) * m;
        // A meter narrower than the label keeps it at the left edge.
        const float x = std::max(2.0f, std::min(centre - labelWidth / 2.0f, width - 2.0f - labelWidth));
        g.drawText(label, juce::Rectangle<float>(x, b + 0.5f, labelWidth, 8.0f), juce::Justification::centredLeft,
                   false);
    }
}

std::array<FrameMeter::Lane, 2> TrackGainStagingDbMeter::lanes() const
{
    const float m = std::max(0.0f, static_cast<float>(getWidth()) - 4.0f);
    const float b = std::max(2.0f, static_cast<float>(getHeight()) - 10.0f);
    const float c = std::max(0.0f, b - 2.0f);
    const float l = std::max(0.0f, (c - 2.0f) / 2.0f);
    return { { { { 2.0f, 2.0f, m, l }, 1.2f, 0.95f }, { { 2.0f, l + 4.0f, m, l }, 1.2f, 0.95f } } };
}

std::array<FrameMeter::Lane, 2> MiniStereoMeterHorizontal::lanes() const
{
    const float w = static_cast<float>(getWidth());
    const float a = (static_cast<float>(getHeight()) - 1.0f) / 2.0f;
    return { { { { 0.0f, 0.0f, w, a }, 1.15f, 0.94f }, { { 0.0f, a + 1.0f, w, a }, 1.15f, 0.94f } } };
}

MiniStereoMeterHorizontal::MiniStereoMeterHorizontal(Frame initial) : FrameMeter(std::move(initial))
{
    // Its background covers it whole.
    setOpaque(true);
}

void MiniStereoMeterHorizontal::paintStaticLayer(juce::Graphics& g)
{
    const auto size = getLocalBounds().toFloat();
    const float w = size.getWidth();
    const float h = size.getHeight();
    g.setColour(juce::Colour(0xFF0E1014));
    g.fillRect(size);
    g.setColour(border);
    g.drawRect(size, 1.0f);
    paintTicks(g, { 0.0f, 1.0f, w, std::max(0.0f, h - 2.0f) }, { -36, -24, -15, -10, -6, -3 });
}

HeaderDbfsReadoutPro::HeaderDbfsReadoutPro(juce::String t, juce::Colour c) : text(std::move(t)), colour(c)
{
    setInterceptsMouseClicks(false, false);
}

void HeaderDbfsReadoutPro::setReadout(juce::String t, juce::Colour c)
{
    if (t == text && c == colour)
        return;
    text = std::move(t);
    colour = c;
    repaint();
}

float HeaderDbfsReadoutPro::sideMargin() const noexcept
{
    return getWidth() >= 64 ? 8.0f : 5.0f;
}

juce::Font HeaderDbfsReadoutPro::font()
{
    return juce::Font(10.0f, juce::Font::bold).withExtraKerningFactor(0.012f);
}

juce::Rectangle<float> HeaderDbfsReadoutPro::pillBounds() const
{
    const float width = static_cast<float>(getWidth());
    const float side = sideMargin();
    const float pillWidth = std::min(width, font().getStringWidthFloat(text) + 2.0f * side);
    return { (width - pillWidth) / 2.0f, 0.0f, pillWidth, font().getHeight() + 2.0f * verticalMargin };
}

void HeaderDbfsReadoutPro::paint(juce::Graphics& g)
{
    const auto pill = pillBounds();
    const float radius = pill.getHeight() / 2.0f;
    g.setColour(colour.withMultipliedAlpha(0.17f));
    g.fillRoundedRectangle(pill, radius);
    g.setColour(colour.withMultipliedAlpha(0.46f));
    g.drawRoundedRectangle(pill.reduced(0.5f), radius, 1.0f);
    g.setColour(colour);
    g.setFont(font());
    // Scaled down to fit on one line.
    g.drawFittedText(text, pill.reduced(sideMargin(), verticalMargin).toNearestInt(), juce::Justification::centred, 1,
                     0.4f);
}

} // namespace tramelo
