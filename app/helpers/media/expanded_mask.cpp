#include "app/helpers/media/expanded_mask.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{

struct ExpansionPhase
{
    int offset = 0;
    juce::uint32 weight = 0;
};

// Where each of count x k output rows samples: the source row and its
// weight.
std::vector<std::pair<int, int>> rowSamples(int count, int k)
{
    std::vector<std::pair<int, int>> at(static_cast<std::size_t>(count * k));
    for (int d = 0; d < count * k; ++d)
    {
        const int hiRes = static_cast<int>(std::floor((d + 0.5) * 256.0 / k)) - 128;
        const int lo = hiRes >> 8;
        // Past the edges a row is held: the weight goes to one side.
        if (lo < 0)
            at[static_cast<std::size_t>(d)] = { 0, 0 };
        else if (lo >= count - 1)
            at[static_cast<std::size_t>(d)] = { count - 1, 0 };
        else
            at[static_cast<std::size_t>(d)] = { lo, hiRes & 255 };
    }
    return at;
}

} // namespace

ExpandedMask::ExpandedMask(const juce::Image& mask, int k) : k(k), w(mask.getWidth()), h(mask.getHeight())
{
    const juce::Image::BitmapData src(mask, juce::Image::BitmapData::readOnly);
    rows = rowSamples(h, k);
    // Output column k x + j samples the same source columns for every x
    // with the same weight: a phase's offset and weight are worked out
    // once, and only the outermost source columns, whose outer sides
    // hold, are mixed one pixel at a time.
    std::vector<ExpansionPhase> phases(static_cast<std::size_t>(k));
    for (int j = 0; j < k; ++j)
    {
        const int hiRes = static_cast<int>(std::floor((j + 0.5) * 256.0 / k)) - 128;
        phases[static_cast<std::size_t>(j)] = { hiRes >> 8, static_cast<juce::uint32>(hiRes & 255) };
    }
    // The mix splits into columns then rows, which gives the same sums
    // as the other order: each source row is first widened, each output
    // row then blends two of those. Every sum stays below 2^24, where
    // floats are whole and exact: the rows' blend then runs four pixels
    // at a time.
    const int wide = w * k;
    widened.assign(static_cast<std::size_t>(wide) * static_cast<std::size_t>(h), 0.0f);
    spans.assign(static_cast<std::size_t>(h), {});
    for (int sy = 0; sy < h; ++sy)
    {
        const juce::uint8* m = src.getLinePointer(sy);
        int first = 0, last = w - 1;
        while (first <= last && m[first] == 0)
            ++first;
        while (last >= first && m[last] == 0)
            --last;
        if (first > last)
            continue;
        // A pixel mixes with its neighbours: the cover reaches one
        // source column further on each side.
        spans[static_cast<std::size_t>(sy)] = { std::max(0, first - 1) * k, std::min(w, last + 2) * k };
        float* line = widened.data() + static_cast<std::ptrdiff_t>(sy) * wide;
        const auto mix = [m, this](int x, ExpansionPhase phase) {
            const int sx = x + phase.offset;
            if (sx < 0)
                return m[0] * 256u;
            if (sx >= w - 1)
                return m[w - 1] * 256u;
            return m[sx] * (256u - phase.weight) + m[sx + 1] * phase.weight;
        };
        const int from = std::max(1, first - 1), to = std::min(w - 1, last + 2);
        for (int j = 0; j < k; ++j)
        {
            const auto phase = phases[static_cast<std::size_t>(j)];
            line[j] = static_cast<float>(mix(0, phase));
            const juce::uint32 left = 256u - phase.weight;
            for (int x = from; x < to; ++x)
            {
                const int sx = x + phase.offset;
                line[k * x + j] = static_cast<float>(m[sx] * left + m[sx + 1] * phase.weight);
            }
            if (w > 1)
                line[k * (w - 1) + j] = static_cast<float>(mix(w - 1, phase));
        }
    }
}

juce::Range<int> ExpandedMask::row(int y, juce::uint8* line) const
{
    const auto [sy, fy] = rows[static_cast<std::size_t>(y)];
    const int below = std::min(sy + 1, h - 1);
    const auto top = spans[static_cast<std::size_t>(sy)], bottom = spans[static_cast<std::size_t>(below)];
    const auto span = top.isEmpty() ? bottom : bottom.isEmpty() ? top : top.getUnionWith(bottom);
    if (span.isEmpty())
        return {};
    const int wide = w * k;
    const float* upperRow = widened.data() + static_cast<std::ptrdiff_t>(sy) * wide;
    const float* lowerRow = widened.data() + static_cast<std::ptrdiff_t>(below) * wide;
    const auto upper = static_cast<float>(256 - fy);
    const auto lower = static_cast<float>(fy);
    for (int x = span.getStart(); x < span.getEnd(); ++x)
        line[x] = static_cast<juce::uint8>(static_cast<int>((256.0f * 128.0f + upperRow[x] * upper + lowerRow[x] * lower) * (1.0f / 65536.0f)));
    return span;
}

juce::Image ExpandedMask::image() const
{
    juce::Image out(juce::Image::SingleChannel, width(), height(), true);
    const juce::Image::BitmapData dst(out, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height(); ++y)
        row(y, dst.getLinePointer(y));
    return out;
}

} // namespace tramelo
