#pragma once

#include <cstdint>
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

    // Blurs width x height levels (0..255, rows stride bytes apart) in place
    // with a Gaussian of the given standard deviation in pixels.
    void blur(std::uint8_t* pixels, int width, int height, int stride, float sigma);

private:
    std::vector<float> weights; // from the centre out
    std::vector<float> rows;    // the horizontal pass, width x height
    std::vector<float> sums;    // one output row of the vertical pass
};

} // namespace tramelo
