#pragma once

#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// Images of the application's assets: our own files, which the build puts in
// an assets/ folder beside the executable. Code names an asset by its design
// name; shippedPath maps that name to the file that ships. A test checks that
// every asset the code names is there, so nothing is drawn in its place.
class AssetImage
{
public:
    // JUCE decodes no WebP: ".webp" pictures ship as PNG of the same name.
    static juce::String shippedPath(const juce::String& assetPath);
    // The shipped asset beside the executable, else in the working folder;
    // none for an absolute path or one that climbs out with "..".
    static juce::File resolve(const juce::String& assetPath);

    // Finds every asset under base's assets/ folder and reads each SVG and
    // PNG, into the cache load and loadDrawable look in first; decodes each
    // PNG into JUCE's image cache, which releases it unused after its
    // timeout. Any thread.
    static void preload(const juce::File& base);
    // preload of the folder the shipped assets are found in.
    static void preloadShipped();
    // read (preloadShipped) on a worker thread of the current scheduler, so
    // the first screens read and decode no asset file on the message thread. An asset
    // asked for before it ends is found and read then, as without it.
    // Message thread only.
    static async::Task<void> preloadInBackground(std::function<void()> read = preloadShipped);

    // The image from JUCE's image cache (where preload put it), decoded into
    // it when not there; invalid when missing or unreadable.
    static juce::Image load(const juce::String& assetPath);
    // An SVG asset, its file read on first use and parsed anew for each
    // caller; nullptr when missing or unreadable.
    static std::unique_ptr<juce::Drawable> loadDrawable(const juce::String& assetPath);
    // Paints an icon's black and white strokes and fills (the shipped icons
    // draw in either) in one colour.
    static void tint(juce::Drawable& icon, juce::Colour colour);
    // Draws an SVG asset with its whole canvas (the viewBox) fitted into the
    // box, centred and keeping its proportions. JUCE's own drawWithin fits
    // the bounds of what is drawn instead, which blows a small glyph (a
    // chevron that uses half of its 24 x 24 canvas) up to fill the box.
    static void drawWithin(juce::Graphics& g, const juce::Drawable& svg, juce::Rectangle<float> box, float opacity = 1.0f);

    // An image rescaled once to where the placement puts it in an area, at
    // the pixel ratio: drawing it then costs no decode and no resampling.
    struct Placed
    {
        juce::Image image; // invalid when the source was
        juce::Rectangle<float> area;
    };
    static Placed place(const juce::Image& source, juce::Rectangle<float> area, juce::RectanglePlacement placement, float pixelRatio);
    // The placed image; nothing when the source was invalid.
    static void draw(juce::Graphics& g, const Placed& placed);

    // The decoded pixel size of a raster asset: length x pixel ratio x 2, within 1 ... 8192.
    static int rasterCacheExtent(float logicalLength, float devicePixelRatio) noexcept;
};

} // namespace tramelo::widgets
