/*
 * Builds and compares the frames the visual polls keep. A meter reply goes through fromReply, then
 * clamp, then lerp towards the new reading, and sameCompressorFrame tells whether it moved. List
 * replies are tested with previewListsChanged and wrapped by makeVisualFrame. The two tests treat
 * NaN in opposite ways: a change for the meter, none for the lists.
 */
#include "app/widgets/effects_panel/effect_visual_frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tramelo::widgets
{

const VisualFrame& emptyVisualFrame()
{
    static const VisualFrame empty = std::make_shared<const std::vector<double>>();
    return empty;
}

VisualFrame makeVisualFrame(std::vector<double> values) { return std::make_shared<const std::vector<double>>(std::move(values)); }

CompressorStripFrame CompressorStripFrame::fromReply(const std::vector<double>& reply)
{
    // Gain reduction comes third in the reply but last in the struct. A reply of { 0.5, 0.4, 6 }
    // gives inputs 0.5 and 0.4, a reduction of 6 and both outputs 0.
    const auto at = [&](std::size_t i) { return i < reply.size() && std::isfinite(reply[i]) ? reply[i] : 0.0; };
    return { .inputLeft = at(0), .inputRight = at(1), .outputLeft = at(3), .outputRight = at(4), .gainReductionDb = at(2) };
}

CompressorStripFrame CompressorStripFrame::clamp() const
{
    // std::clamp hands a NaN back unchanged, so fromReply has to replace those first.
    const auto level = [](double v) { return std::clamp(v, 0.0, 1.0); };
    return { level(inputLeft), level(inputRight), level(outputLeft), level(outputRight), std::clamp(gainReductionDb, 0.0, 60.0) };
}

CompressorStripFrame CompressorStripFrame::lerp(const CompressorStripFrame& from, const CompressorStripFrame& to)
{
    // Repeated towards a fixed reading of 1, a field at 0 goes to 0.25, then 0.4375, then about
    // 0.58.
    const auto quarter = [](double d, double n) { return d + (n - d) * 0.25; };
    return { quarter(from.inputLeft, to.inputLeft), quarter(from.inputRight, to.inputRight), quarter(from.outputLeft, to.outputLeft),
             quarter(from.outputRight, to.outputRight), quarter(from.gainReductionDb, to.gainReductionDb) };
}

bool sameCompressorFrame(const CompressorStripFrame& a, const CompressorStripFrame& b)
{
    // Written so that a NaN difference fails the test.
    const auto near = [](double x, double y) { return std::abs(x - y) < 0.000001; };
    return near(a.inputLeft, b.inputLeft) && near(a.inputRight, b.inputRight) && near(a.outputLeft, b.outputLeft)
           && near(a.outputRight, b.outputRight) && near(a.gainReductionDb, b.gainReductionDb);
}

bool previewFramesChanged(const VisualFrame& previous, const VisualFrame& next, double tolerance)
{
    if (previous == next)
        return false;
    // A null frame reads as the empty list, so null against an empty frame is no change.
    return previewListsChanged(previous != nullptr ? *previous : *emptyVisualFrame(), next != nullptr ? *next : *emptyVisualFrame(), tolerance);
}

bool previewListsChanged(const std::vector<double>& a, const std::vector<double>& b, double tolerance)
{
    if (a.size() != b.size())
        return true;
    // A frame at rest comes back the same to the bit, and lists equal to the
    // bit never differ: one pass over the bytes settles it.
    if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0)
        return false;
    // Written so that a NaN difference is no change.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i] - b[i]) > tolerance)
            return true;
    return false;
}

} // namespace tramelo::widgets
