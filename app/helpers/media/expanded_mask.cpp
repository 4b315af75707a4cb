#include "app/helpers/media/expanded_mask.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{

// Where output pixel d of a line k times longer samples, in 1/256 of a
// source pixel from the first source pixel's centre.
int expandedSamplePoint(int d, int k)
{
    return static_cast<int>(std::floor((d + 0.5) * 256.0 / k)) - 128;
}

} // namespace

ExpandedMask::ExpandedMask(const juce::Image& mask, int k) : k(k), w(mask.getWidth()), h(mask.getHeight())
{
    // A software image's pixels stay where they are while it lives.
    const juce::Image::BitmapData src(mask, juce::Image::BitmapData::readOnly);
    pixels = src.data;
    stride = src.lineStride;
    rows.resize(static_cast<std::size_t>(h * k));
    for (int d = 0; d < h * k; ++d)
    {
        const int at = expandedSamplePoint(d, k);
        const int lo = at >> 8;
        // Past the edges a row is held: the weight goes to one side.
        rows[static_cast<std::size_t>(d)] = lo < 0 ? std::pair { 0, 0 } : lo >= h - 1 ? std::pair { h - 1, 0 } : std::pair { lo, at & 255 };
    }
    // Output pixel d samples 256 further on than pixel d - k: the weights
    // repeat from one pair of source columns to the next.
    columnWeights.assign(static_cast<std::size_t>((k + 3) / 4 * 4), 0.0f);
    for (int j = 0; j < k; ++j)
        columnWeights[static_cast<std::size_t>(j)] = static_cast<float>(expandedSamplePoint(firstBetween() + j, k));
    spans.resize(static_cast<std::size_t>(h));
    for (int sy = 0; sy < h; ++sy)
    {
        const juce::uint8* m = pixels + static_cast<std::ptrdiff_t>(sy) * stride;
        int first = 0, last = w - 1;
        while (first <= last && m[first] == 0)
            ++first;
        while (last >= first && m[last] == 0)
            --last;
        spans[static_cast<std::size_t>(sy)] = first > last ? juce::Range<int> {} : juce::Range<int> { first, last + 1 };
    }
}

juce::Range<int> ExpandedMask::mixRow(int y, float* mixed) const
{
    const auto [sy, fy] = rows[static_cast<std::size_t>(y)];
    const int below = std::min(sy + 1, h - 1);
    const auto top = spans[static_cast<std::size_t>(sy)], bottom = spans[static_cast<std::size_t>(below)];
    const auto span = top.isEmpty() ? bottom : bottom.isEmpty() ? top : top.getUnionWith(bottom);
    if (span.isEmpty())
        return {};
    const juce::uint8* upper = pixels + static_cast<std::ptrdiff_t>(sy) * stride;
    const juce::uint8* lower = pixels + static_cast<std::ptrdiff_t>(below) * stride;
    const auto upperWeight = static_cast<float>(256 - fy), lowerWeight = static_cast<float>(fy);
    std::fill(mixed, mixed + w + 2, 0.0f);
    for (int s = span.getStart(); s < span.getEnd(); ++s)
        mixed[s + 1] = static_cast<float>(upper[s]) * upperWeight + static_cast<float>(lower[s]) * lowerWeight;
    mixed[0] = mixed[1];
    mixed[w + 1] = mixed[w];
    // The pixels between an empty column and its covered neighbour mix
    // some of it: from those after column first - 1 to those before
    // column last + 1.
    const int from = firstBetween() + k * (span.getStart() - 1), to = firstBetween() + k * span.getEnd();
    return juce::Range<int> { std::max(0, from), std::min(width(), to) };
}

juce::Range<int> ExpandedMask::row(int y, juce::uint8* line) const
{
    std::vector<float> mixed(static_cast<std::size_t>(w) + 2);
    return rowInto(y, line, mixed.data());
}

juce::Range<int> ExpandedMask::rowInto(int y, juce::uint8* line, float* mixed) const
{
    const auto span = mixRow(y, mixed);
    for (int x = span.getStart(); x < span.getEnd(); ++x)
    {
        // Floor division: the pixels before the first centre lie between
        // the held edge and the first column.
        const int between = x - firstBetween() >= 0 ? (x - firstBetween()) / k : -1;
        line[x] = static_cast<juce::uint8>(level(mixed, between + 1, x - firstBetween() - k * between));
    }
    return span;
}

juce::Image ExpandedMask::image() const
{
    juce::Image out(juce::Image::SingleChannel, width(), height(), true);
    const juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
    std::vector<float> mixed(static_cast<std::size_t>(w) + 2);
    for (int y = 0; y < height(); ++y)
        rowInto(y, dst.getLinePointer(y), mixed.data());
    return out;
}

} // namespace tramelo
