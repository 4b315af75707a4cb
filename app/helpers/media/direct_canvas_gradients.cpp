#include "app/helpers/media/direct_canvas.h"

// The gradients' colours, as the renderer's tables hold them.
namespace tramelo
{

DirectCanvas::VerticalGradient::VerticalGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient)
{
    // The renderer's numbers: three entries a device pixel along the
    // gradient, 12 fraction bits, the fill moved half a pixel up and left.
    constexpr int fractionBits = 12;
    const float from = canvas.toDeviceY(gradient.point1.y) - 0.5f;
    const float to = canvas.toDeviceY(gradient.point2.y) - 0.5f;
    const int entries = juce::jlimit(1, std::max(1, (gradient.getNumColours() - 1) << 8), 3 * static_cast<int>(std::abs(to - from)));
    last = entries - 1;
    if (gradient.getNumColours() - 1 > static_cast<int>(runs.size()))
    {
        table.malloc(static_cast<std::size_t>(entries));
        gradient.createLookupTable(table, entries);
    }
    else
    {
        // The runs the renderer's table is made of, each entry a tween of
        // its two colours.
        auto colour = gradient.getColour(0).getPixelARGB();
        int index = 0;
        for (int j = 1; j < gradient.getNumColours(); ++j)
        {
            const int count = juce::roundToInt(gradient.getColourPosition(j) * (entries - 1)) - index;
            const auto next = gradient.getColour(j).getPixelARGB();
            if (count > 0)
            {
                runs[static_cast<std::size_t>(runCount++)] = { index, count, colour, next };
                index += count;
            }
            colour = next;
        }
        after = colour;
    }
    if (std::abs(to - from) < 0.001f)
        return;
    scale = juce::roundToInt(static_cast<double>(static_cast<std::int64_t>(last) << fractionBits) / static_cast<double>(to - from));
    start = juce::roundToInt(from * static_cast<float>(scale));
}

DirectCanvas::LinearGradient::LinearGradient(const DirectCanvas& canvas, const juce::ColourGradient& gradient)
{
    // The renderer's set-up of a gradient fill: its transform moved half a
    // pixel up and left, a mere translation applied to the points at once.
    auto shaded = gradient;
    auto t = juce::AffineTransform::scale(canvas.deviceScale).translated(canvas.origin.x - 0.5f, canvas.origin.y - 0.5f);
    if (t.isOnlyTranslation())
    {
        shaded.point1.applyTransform(t);
        shaded.point2.applyTransform(t);
        t = {};
    }
    const int entries = shaded.createLookupTable(t, table);
    pixels.emplace(shaded, t, table, entries - 1);
}

juce::PixelARGB DirectCanvas::VerticalGradient::operator()(int deviceY) const noexcept
{
    return entry(juce::jlimit(0, last, (deviceY * scale - start) >> 12));
}

juce::PixelARGB DirectCanvas::VerticalGradient::entry(int index) const noexcept
{
    if (table != nullptr)
        return table[index];
    for (int r = 0; r < runCount; ++r)
        if (const auto& run = runs[static_cast<std::size_t>(r)]; index < run.start + run.count)
        {
            auto colour = run.from;
            colour.tween(run.to, static_cast<juce::uint32>(((index - run.start) << 8) / run.count));
            return colour;
        }
    return after;
}


} // namespace tramelo
