#include "app/helpers/media/blurred_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tramelo
{
namespace
{

// Each output row's sum of the source rows within r of it, each weighed
// by weights[distance] and taken in row order, handed to done(y, sums).
template <typename Done>
void sumBlurredColumns(const std::vector<float>& source, std::size_t w, int height, int r, const std::vector<float>& weights,
                       std::vector<float>& sums, Done&& done)
{
    sums.resize(w);
    for (int y = 0; y < height; ++y)
    {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (int s = std::max(0, y - r); s <= std::min(height - 1, y + r); ++s)
        {
            const float weight = weights[static_cast<std::size_t>(std::abs(s - y))];
            const float* in = source.data() + static_cast<std::size_t>(s) * w;
            for (std::size_t x = 0; x < w; ++x)
                sums[x] += in[x] * weight;
        }
        done(y, sums);
    }
}

} // namespace

int BlurredMask::reach(float sigma) noexcept
{
    return sigma > 0.0f && std::isfinite(sigma) ? static_cast<int>(std::ceil(3.0f * sigma)) : 0;
}

void BlurredMask::stroke(std::uint8_t* pixels, int width, int height, int stride, std::span<const CoverageMask::Point> points,
                         float strokeWidth)
{
    if (width <= 0 || height <= 0 || ! (strokeWidth > 0.0f) || points.size() < 2)
        return;
    const auto w = static_cast<std::size_t>(width);
    rows.assign(w * static_cast<std::size_t>(height), 0.0f);
    // The centre line, sampled every pixel, each sample the area of stroke
    // it stands for shared between the four pixels around it: the blur
    // after it smooths samples a pixel apart as it would half a pixel.
    const auto splat = [this, w](float x, float y, int x0, int y0, int x1, int y1, float area) {
        const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
        rows[static_cast<std::size_t>(y0) * w + static_cast<std::size_t>(x0)] += area * (1.0f - fx) * (1.0f - fy);
        rows[static_cast<std::size_t>(y0) * w + static_cast<std::size_t>(x1)] += area * fx * (1.0f - fy);
        rows[static_cast<std::size_t>(y1) * w + static_cast<std::size_t>(x0)] += area * (1.0f - fx) * fy;
        rows[static_cast<std::size_t>(y1) * w + static_cast<std::size_t>(x1)] += area * fx * fy;
    };
    // A line whose points all lie a pixel inside the edges has every sample
    // there too: its samples step along it unclamped.
    const auto right = static_cast<float>(width) - 1.5f, bottom = static_cast<float>(height) - 1.5f;
    const bool inside = std::all_of(points.begin(), points.end(), [&](CoverageMask::Point p) {
        return p.x >= 0.5f && p.x <= right && p.y >= 0.5f && p.y <= bottom;
    });
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        if (! std::isfinite(length))
            continue;
        // One sample a pixel of its length, rounded up.
        const int whole = static_cast<int>(length);
        const int samples = std::max(1, static_cast<float>(whole) < length ? whole + 1 : whole);
        const float perSample = 1.0f / static_cast<float>(samples);
        const float area = length * strokeWidth * perSample;
        const float stepX = dx * perSample, stepY = dy * perSample;
        if (inside)
        {
            float x = a.x + 0.5f * stepX - 0.5f, y = a.y + 0.5f * stepY - 0.5f;
            for (int s = 0; s < samples; ++s, x += stepX, y += stepY)
            {
                const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
                splat(x, y, x0, y0, x0 + 1, y0 + 1, area);
            }
            continue;
        }
        for (int s = 0; s < samples; ++s)
        {
            const float t = static_cast<float>(s) + 0.5f;
            const float x = std::clamp(a.x + t * stepX - 0.5f, 0.0f, static_cast<float>(width - 1));
            const float y = std::clamp(a.y + t * stepY - 0.5f, 0.0f, static_cast<float>(height - 1));
            const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
            const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
            splat(x, y, x0, y0, std::min(x0 + 1, width - 1), std::min(y0 + 1, height - 1), area);
        }
    }
    // Spread over the stroke's width by a box of that width, each way: a
    // line's cover then stands full across it. Each pixel's share is the
    // part of it the box covers.
    const float half = strokeWidth * 0.5f;
    const int r = static_cast<int>(std::ceil(half - 0.5f));
    weights.resize(static_cast<std::size_t>(r) + 1);
    for (int d = 0; d <= r; ++d)
        weights[static_cast<std::size_t>(d)] =
            std::max(0.0f, std::min(static_cast<float>(d) + 0.5f, half) - std::max(static_cast<float>(d) - 0.5f, -half)) / strokeWidth;
    // A tap at a time over whole rows, each sum taken in the same order as
    // pixel by pixel: the passes run several pixels at once.
    spread.assign(rows.size(), 0.0f);
    for (int y = 0; y < height; ++y)
    {
        const float* in = rows.data() + static_cast<std::size_t>(y) * w;
        float* out = spread.data() + static_cast<std::size_t>(y) * w;
        for (int d = r; d >= -r; --d)
        {
            const float weight = weights[static_cast<std::size_t>(std::abs(d))];
            for (int x = std::max(0, d); x < std::min(width, width + d); ++x)
                out[x] += in[x - d] * weight;
        }
    }
    sumBlurredColumns(spread, w, height, r, weights, sums, [&](int y, const std::vector<float>& cover) {
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::size_t x = 0; x < w; ++x)
            // Overlapping pieces hold at full cover: a union.
            out[x] = std::max(out[x], static_cast<std::uint8_t>(std::min(1.0f, cover[x]) * 255.0f + 0.5f));
    });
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
    sumBlurredColumns(rows, w, height, r, weights, sums, [&](int y, const std::vector<float>& blurred) {
        std::uint8_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = static_cast<std::uint8_t>(std::min(255.0f, blurred[x] + 0.5f));
    });
}

} // namespace tramelo
