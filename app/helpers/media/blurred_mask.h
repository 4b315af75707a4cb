#pragma once

#include "app/helpers/media/coverage_mask.h"

#include <cstdint>
#include <span>
#include <vector>

namespace tramelo
{

// A Gaussian blur of a single-channel cover mask, for glows: a stroke drawn
// into a small mask at a coarse resolution and blurred there costs a
// fraction of a soft edge worked out at device resolution. Separable, in
// floats, cut off at three standard deviations; the pixels around the mask
// read as empty. Keeps its storage between uses; one user at a time.
class BlurredMask
{
public:
    // How many pixels a blur of that standard deviation spreads a pixel on
    // each side: the margin a mask needs so that nothing is lost at its edge.
    static int reach(float sigma) noexcept;

    // Draws a polyline (in pixels) as a stroke of the given width into
    // width x height levels, to be blurred: its centre line is laid down as
    // cover along its length, spread over its width and held at full cover
    // where pieces overlap, a union. A trace that turns hundreds of times
    // costs here a sample a pixel of its length, where a stroke's
    // outline costs its edges at every turn; under a blur of a pixel or more
    // the two look the same.
    void stroke(std::uint8_t* pixels, int width, int height, int stride, std::span<const CoverageMask::Point> points, float strokeWidth);

    // Blurs width x height levels (0..255, rows stride bytes apart) in place
    // with a Gaussian of the given standard deviation in pixels.
    void blur(std::uint8_t* pixels, int width, int height, int stride, float sigma);

private:
    std::vector<float> weights; // from the centre out
    std::vector<float> rows;    // the horizontal pass, width x height
    std::vector<float> sums;    // one output row of the vertical pass
    std::vector<float> spread;  // a stroke's box across its width
};

} // namespace tramelo
