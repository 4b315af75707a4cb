#include "app/ui/snapshot_blur.h"

#include <vector>

namespace tramelo::ui
{
namespace
{
// One running-sum box pass along a line of `count` pixels `stride` bytes apart.
void blurLine(juce::uint8* first, int count, int stride, int radius, std::vector<int>& sums)
{
    const int window = 2 * radius + 1;
    sums.assign(static_cast<size_t>(count) * 4, 0);
    for (int channel = 0; channel < 4; ++channel)
    {
        int sum = 0;
        // Edges repeat the outermost pixel, so the picture does not darken at its borders.
        const auto at = [&](int i) { return static_cast<int>(first[juce::jlimit(0, count - 1, i) * stride + channel]); };
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        for (int i = 0; i < count; ++i)
        {
            sums[static_cast<size_t>(i) * 4 + static_cast<size_t>(channel)] = (sum + window / 2) / window;
            sum += at(i + radius + 1) - at(i - radius);
        }
    }
    for (int i = 0; i < count; ++i)
        for (int channel = 0; channel < 4; ++channel)
            first[i * stride + channel] = static_cast<juce::uint8>(sums[static_cast<size_t>(i) * 4 + static_cast<size_t>(channel)]);
}
} // namespace

juce::Image boxBlurred(const juce::Image& source, int radius)
{
    if (! source.isValid())
        return {};
    auto image = source.convertedToFormat(juce::Image::ARGB).createCopy();
    if (radius <= 0)
        return image;
    juce::Image::BitmapData data(image, juce::Image::BitmapData::readWrite);
    std::vector<int> sums;
    constexpr int passes = 3;
    // A third of the radius per pass spreads as far as one box of the radius, but rounder.
    const int passRadius = juce::jmax(1, radius / passes);
    for (int pass = 0; pass < passes; ++pass)
    {
        for (int y = 0; y < data.height; ++y)
            blurLine(data.getLinePointer(y), data.width, data.pixelStride, passRadius, sums);
        for (int x = 0; x < data.width; ++x)
            blurLine(data.getPixelPointer(x, 0), data.height, data.lineStride, passRadius, sums);
    }
    return image;
}

} // namespace tramelo::ui
