#pragma once

// Shapes one paint repeats: a dense arrangement draws the same clip body,
// crossfade box or stack edge hundreds of times, at a handful of sizes and
// subpixel places. The second time a shape is met at the same size and
// place within a device pixel's 1/256 (the renderer's own edge grid), it is
// drawn once into a picture of its own, copied from then on whole device
// pixels apart. The first of each is drawn straight onto the canvas, so a
// sparse arrangement pays only the lookup. A view that keeps the pictures
// from one paint to the next counts the sightings across its paints.

#include "app/helpers/media/premultiplied_blend.h"

#include <juce_graphics/juce_graphics.h>

#include <compare>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tramelo
{

// bitmap, where canvas paints into it at a whole device scale of ratio (so
// that the bounds of a clip cut by logical rectangles are whole device
// pixels), else nullptr.
juce::Image* bitmapAtWholeScale(const juce::Graphics& canvas, juce::Image* bitmap, double ratio);

// Fills area (logical px) of canvas with a colour straight into bitmap,
// where canvas paints into it at a whole device scale, its clip cut only by
// rectangles: the pixels and the arithmetic of the renderer's fillRect,
// without its set-up for each call. False, with nothing drawn, otherwise.
bool fillRectIntoBitmap(const juce::Graphics& canvas, juce::Image* bitmap, juce::Rectangle<float> area, juce::Colour colour);

// Fills outline, the rounded frame of r that TimelinePainter::framePath
// makes (corners of radius, square on a side the canvas cuts), where canvas
// paints into bitmap at a whole device scale, its clip cut only by
// rectangles: the rows between the corners, where both sides are straight,
// go straight into the bitmap with the renderer's own edge arithmetic; only
// the corners' rows go through the renderer. False, with nothing drawn,
// where there are no such rows or no such bitmap.
bool fillFrameIntoBitmap(juce::Graphics& canvas, juce::Image* bitmap, const juce::Path& outline, juce::Rectangle<float> r, bool squareLeft,
                         bool squareRight, float radius, juce::Colour colour);

struct TimelineSpriteLook
{
    int kind = 0;
    std::uint64_t colours = 0;
    std::uint64_t flags = 0;
    std::string text;
    auto operator<=>(const TimelineSpriteLook&) const = default;
};

// The pictures of shapes, kept from one paint to the next: a view scrolled
// by whole device pixels meets each shape again at its place within a pixel,
// so from its second paint on it is copied rather than drawn. Bounded in
// device pixels; a shape not met for a few paints goes, and all go when the
// device scale changes.
class TimelineSpriteStore
{
public:
    void clear();
    std::size_t pictureCount() const noexcept;
    std::int64_t pixelCount() const noexcept { return pixels; }

private:
    friend class TimelinePaintSprites;
    struct Key
    {
        TimelineSpriteLook look;
        std::int64_t phaseX = 0, phaseY = 0, width = 0, height = 0; // 1/256 device px; a blurred shape's phase within a logical px
        auto operator<=>(const Key&) const = default;
    };
    // A row's inked pixels of a sparse picture, from offset in its pixels.
    struct Run
    {
        int x = 0, y = 0, width = 0;
        std::size_t offset = 0;
    };
    struct Picture
    {
        int sightings = 0;
        bool refused = false;
        bool drawn = false; // its picture was made
        std::uint64_t lastPaint = 0;
        juce::Image image;
        juce::Rectangle<float> localBox; // the box within the picture, logical px
        juce::Rectangle<int> inked;      // the part of the image that is not transparent
        juce::Image shown;               // that part, what is copied
        // A large picture mostly clear (a border, a label) keeps only its
        // inked runs, and is copied only into a bitmap.
        bool sparse = false;
        std::vector<Run> runs;
        std::vector<juce::PixelARGB> runPixels;
        std::int64_t heldPixels = 0;
    };

    void beginPaint(float scale);
    void endPaint();
    void drop(Picture& picture);

    std::map<Key, Picture> pictures;
    std::int64_t pixels = 0;
    float paintScale = 0.0f;
    std::uint64_t paints = 0;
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
    // kept, when given, holds the pictures across paints; else they last
    // for this paint.
    explicit TimelinePaintSprites(juce::Graphics& canvas, juce::Image* bitmap = nullptr, TimelineSpriteStore* kept = nullptr);
    ~TimelinePaintSprites();
    TimelinePaintSprites(const TimelinePaintSprites&) = delete;
    TimelinePaintSprites& operator=(const TimelinePaintSprites&) = delete;

    // Draws a shape within reach logical px of box: paint(g, box) draws it,
    // either straight onto the canvas at box, or into a picture at box's
    // size and subpixel place. rectangleClip: since the canvas's bitmap was
    // handed over, its clip has been cut only by rectangles. blurred: the
    // shape holds a shadow blurred on the logical pixel grid, so its picture
    // starts on a whole logical pixel (only at a whole device scale; else it
    // is drawn straight), and, costly to draw, it may take a larger picture.
    template <typename Paint>
    void draw(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach, Paint&& paint, bool rectangleClip = false,
              bool blurred = false)
    {
        const auto placed = place(look, box, reach, rectangleClip, blurred);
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
        if (placed.picture->sparse)
        {
            if (placed.picture->refused || ! rectangleClip || ! copyRunsIntoBitmap(placed))
                paint(g, box.toFloat());
            return;
        }
        if (! rectangleClip || ! copyIntoBitmap(placed))
            copy(placed);
    }

    // The bitmap the canvas paints into, if it was handed over.
    juce::Image* canvasBitmap() const noexcept { return bitmap; }

    // The pictures made in this paint, and the device pixels all held.
    std::size_t pictureCount() const noexcept { return made; }
    std::int64_t pixelCount() const noexcept { return store.pixelCount(); }

private:
    using Picture = TimelineSpriteStore::Picture;
    struct Placed
    {
        Picture* picture = nullptr; // none: drawn straight
        juce::Point<int> origin;    // the device pixel the picture's top left goes to
        bool fresh = false;         // its image is still to be drawn
    };

    Placed place(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach, bool rectangleClip, bool blurred);
    // A copy blends every pixel of its image, transparent or not.
    void keepInked(Picture& picture);
    void copy(const Placed& placed);
    // Into the bitmap's rows; false where the copy is not wholly inside the
    // clip, or the scale is not whole.
    bool copyIntoBitmap(const Placed& placed);
    bool copyRunsIntoBitmap(const Placed& placed);

    juce::Graphics& g;
    juce::Image* bitmap = nullptr;
    float scale = 1.0f;
    TimelineSpriteStore own;
    TimelineSpriteStore& store;
    std::size_t made = 0;
};

} // namespace tramelo
