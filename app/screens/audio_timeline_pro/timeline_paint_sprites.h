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
    // draws on it between shapes sets its own colour first.
    explicit TimelinePaintSprites(juce::Graphics& canvas);
    ~TimelinePaintSprites();
    TimelinePaintSprites(const TimelinePaintSprites&) = delete;
    TimelinePaintSprites& operator=(const TimelinePaintSprites&) = delete;

    // Draws a shape within reach logical px of box: paint(g, box) draws it,
    // either straight onto the canvas at box, or into a picture at box's
    // size and subpixel place.
    template <typename Paint>
    void draw(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach, Paint&& paint)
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
        copy(placed);
    }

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

    juce::Graphics& g;
    float scale = 1.0f;
    std::map<Key, Picture> pictures;
    std::size_t made = 0;
    std::int64_t pixels = 0;
};

} // namespace tramelo
