#pragma once

// Shapes one paint repeats: a dense arrangement draws the same clip body,
// crossfade box or stack edge hundreds of times, at a handful of sizes and
// subpixel places. The second time a shape is met at the same size and
// place within a device pixel's 1/256 (the renderer's own edge grid), it is
// drawn once into a picture of its own, copied from then on whole device
// pixels apart. The first of each is drawn straight onto the canvas, so a
// sparse arrangement pays only the lookup.

#include <juce_graphics/juce_graphics.h>

#include <compare>
#include <cstdint>
#include <map>
#include <string>

namespace tramelo
{

// Blends the area of a premultiplied ARGB image onto a bitmap, its top left
// at the device pixel at, cut to within: the renderer's own blend of an image
// copied at full opacity, without its clip and edge set-up. False, with
// nothing drawn, where either
// is not a plain ARGB bitmap.
bool blendPremultipliedPixels(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const juce::Image& source,
                              juce::Rectangle<int> area);

// bitmap, where canvas paints into it at a whole device scale of ratio (so
// that the bounds of a clip cut by logical rectangles are whole device
// pixels), else nullptr.
juce::Image* bitmapAtWholeScale(const juce::Graphics& canvas, juce::Image* bitmap, double ratio);

// Fills area (logical px) of canvas with an opaque colour straight into
// bitmap, where canvas paints into it at a whole device scale, its clip cut
// only by rectangles, and the area's device edges are whole pixels: the
// pixels the renderer's fill sets. False, with nothing drawn, otherwise.
bool fillOpaqueIntoBitmap(const juce::Graphics& canvas, juce::Image* bitmap, juce::Rectangle<float> area, juce::Colour colour);

// A column one device pixel wide: rows [top, bottom) at x.
struct DeviceColumn
{
    int x = 0;
    int top = 0;
    int bottom = 0;
};

// Blends one premultiplied colour over the columns' pixels of an ARGB
// bitmap, cut to within: the renderer's blend of a solid fill over whole
// device pixels, four pixels of neighbouring columns at a time. The columns
// lie left to right, no two on one x. False, with nothing drawn, where the
// bitmap is not a plain ARGB one.
bool blendColourColumns(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                        const DeviceColumn* columns, std::size_t count);

struct TimelineSpriteLook
{
    int kind = 0;
    std::uint64_t colours = 0;
    std::uint64_t flags = 0;
    std::string text;
    auto operator<=>(const TimelineSpriteLook&) const = default;
};

class TimelinePaintSprites
{
public:
    // Shapes go onto canvas. While this lives, the canvas copies images at
    // low resampling quality (one picture pixel per device pixel, never
    // resampled) and its colour is left as each draw leaves it: whatever
    // draws on it between shapes sets its own colour first. bitmap, when
    // given, is the software ARGB image canvas paints into, its top left at
    // the canvas's origin and scaled by nothing but the device scale: a copy
    // under a clip made only of rectangles then goes straight into its rows.
    explicit TimelinePaintSprites(juce::Graphics& canvas, juce::Image* bitmap = nullptr);
    ~TimelinePaintSprites();
    TimelinePaintSprites(const TimelinePaintSprites&) = delete;
    TimelinePaintSprites& operator=(const TimelinePaintSprites&) = delete;

    // Draws a shape within reach logical px of box: paint(g, box) draws it,
    // either straight onto the canvas at box, or into a picture at box's
    // size and subpixel place. rectangleClip: since the canvas's bitmap was
    // handed over, its clip has been cut only by rectangles.
    template <typename Paint>
    void draw(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach, Paint&& paint, bool rectangleClip = false)
    {
        const auto placed = place(look, box, reach);
        if (placed.picture == nullptr)
        {
            paint(g, box.toFloat());
            return;
        }
        if (placed.fresh)
        {
            {
                juce::Graphics p(placed.picture->image);
                p.addTransform(juce::AffineTransform::scale(scale));
                paint(p, placed.picture->localBox);
            }
            keepInked(*placed.picture);
        }
        if (! rectangleClip || ! copyIntoBitmap(placed))
            copy(placed);
    }

    // The bitmap the canvas paints into, if it was handed over.
    juce::Image* canvasBitmap() const noexcept { return bitmap; }

    // The pictures made so far and their device pixels.
    std::size_t pictureCount() const noexcept { return made; }
    std::int64_t pixelCount() const noexcept { return pixels; }

private:
    struct Key
    {
        TimelineSpriteLook look;
        std::int64_t phaseX = 0, phaseY = 0, width = 0, height = 0; // 1/256 device px
        auto operator<=>(const Key&) const = default;
    };
    struct Picture
    {
        int sightings = 0;
        bool refused = false;
        juce::Image image;
        juce::Rectangle<float> localBox; // the box within the picture, logical px
        juce::Rectangle<int> inked;      // the part of the image that is not transparent
        juce::Image shown;               // that part, what is copied
    };
    struct Placed
    {
        Picture* picture = nullptr; // none: drawn straight
        juce::Point<int> origin;    // the device pixel the picture's top left goes to
        bool fresh = false;         // its image is still to be drawn
    };

    Placed place(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach);
    // A copy blends every pixel of its image, transparent or not.
    static void keepInked(Picture& picture);
    void copy(const Placed& placed);
    // Into the bitmap's rows; false where the copy is not wholly inside the
    // clip, or the scale is not whole.
    bool copyIntoBitmap(const Placed& placed);

    juce::Graphics& g;
    juce::Image* bitmap = nullptr;
    float scale = 1.0f;
    std::map<Key, Picture> pictures;
    std::size_t made = 0;
    std::int64_t pixels = 0;
};

} // namespace tramelo
