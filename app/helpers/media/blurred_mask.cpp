#include "app/helpers/media/blurred_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tramelo
{

int BlurredMask::reach(float sigma) noexcept
{
    return sigma > 0.0f && std::isfinite(sigma) ? static_cast<int>(std::ceil(3.0f * sigma)) : 0;
}

void BlurredMask::blur(std::uint8_t* pixels, int width, int height, int stride, float sigma)
{
    const int r = reach(sigma);
    if (r == 0 || width <= 0 || height <= 0)
        return;
    weights.resize(static_cast<std::size_t>(r) + 1);
    float total = 0.0f;
    for (int i = 0; i <= r; ++i)
    {
        weights[static_cast<std::size_t>(i)] = std::exp(-0.5f * static_cast<float>(i * i) / (sigma * sigma));
        total += i == 0 ? weights[0] : 2.0f * weights[static_cast<std::size_t>(i)];
    }
    // Normalised, so that the blur keeps what the mask held.
    for (auto& w : weights)
        w /= total;

    const auto w = static_cast<std::size_t>(width);
    rows.assign(w * static_cast<std::size_t>(height), 0.0f);
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        float* out = rows.data() + static_cast<std::size_t>(y) * w;
        // Each covered pixel spreads into its neighbours: a glow's mask is
        // mostly empty, and empty pixels cost only the test.
        for (int x = 0; x < width; ++x)
        {
            const float level = in[x];
            if (level == 0.0f)
                continue;
            const int from = std::max(0, x - r), to = std::min(width - 1, x + r);
            for (int t = from; t <= to; ++t)
                out[t] += level * weights[static_cast<std::size_t>(std::abs(t - x))];
        }
    }
    sums.resize(w);
    for (int y = 0; y < height; ++y)
    {
        std::fill(sums.begin(), sums.end(), 0.0f);
        const int from = std::max(0, y - r), to = std::min(height - 1, y + r);
        for (int s = from; s <= to; ++s)
        {
            const float weight = weights[static_cast<std::size_t>(std::abs(s - y))];
            const float* in = rows.data() + static_cast<std::size_t>(s) * w;
            for (std::size_t x = 0; x < w; ++x)
                sums[x] += in[x] * weight;
        }
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>(std::min(255.0f, sums[x] + 0.5f));
    }
}

} // namespace tramelo
