#pragma once

// Blends of premultiplied ARGB pixels straight into a software bitmap, with
// the renderer's own arithmetic, for painters that skip its clip and edge
// set-up where they know the area is whole device pixels.

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace tramelo
{

// d = s + d × (256 − s.alpha) / 256 per channel over width pixels: the
// renderer's PixelARGB::blend.
void blendPremultipliedRow(juce::PixelARGB* d, const juce::PixelARGB* s, int width) noexcept;

// Blends the area of a premultiplied ARGB image onto a bitmap, its top left
// at the device pixel at, cut to within: the renderer's own blend of an image
// copied at full opacity, without its clip and edge set-up. False, with
// nothing drawn, where either is not a plain ARGB bitmap.
bool blendPremultipliedPixels(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const juce::Image& source,
                              juce::Rectangle<int> area);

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
// The software renderer's current state (the bitmap it draws into, its clip,
// transform and fill), which JUCE keeps to the renderer and the classes
// derived from it; nullptr for any other context.
juce::RenderingHelpers::SoftwareRendererSavedState* softwareRendererStateOf(juce::LowLevelGraphicsContext& context);

bool blendColourColumns(const juce::Image::BitmapData& bitmap, juce::Rectangle<int> within, juce::PixelARGB colour,
                        const DeviceColumn* columns, std::size_t count);

} // namespace tramelo
