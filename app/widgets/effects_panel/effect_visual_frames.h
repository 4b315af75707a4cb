#pragma once

// The engine's analysis frames as an effect panel keeps them. A frame is an
// immutable shared list: an accepted reply replaces it with a new list and
// nothing changes one in place, so views tell a new frame from the one they
// drew by comparing pointers, never contents.

#include <memory>
#include <vector>

namespace tramelo::widgets
{

using VisualFrame = std::shared_ptr<const std::vector<double>>;

// One shared empty list: what every stopped poll shows.
const VisualFrame& emptyVisualFrame();
VisualFrame makeVisualFrame(std::vector<double> values);

// One reading of a dynamics effect's meter. The engine replies in another
// order: input left, input right, gain reduction, output left, output right.
struct CompressorStripFrame
{
    double inputLeft = 0.0;
    double inputRight = 0.0;
    double outputLeft = 0.0;
    double outputRight = 0.0;
    // Present gain reduction in dB, positive.
    double gainReductionDb = 0.0;

    // A short reply fills with 0. A value that is not finite reads as 0: kept,
    // it would count as a change at every tick and rebuild the page for good.
    static CompressorStripFrame fromReply(const std::vector<double>& reply);
    // Levels to 0..1, the reduction to 0..60.
    CompressorStripFrame clamp() const;
    // A quarter of the way from one to the other, field by field.
    static CompressorStripFrame lerp(const CompressorStripFrame& from, const CompressorStripFrame& to);
};

// Every field within 0.000001; a difference that is not a number is a change.
bool sameCompressorFrame(const CompressorStripFrame& a, const CompressorStripFrame& b);

// Whether a new frame differs from the stored one: another list of another
// length, or one value further than the tolerance (a difference that is not
// a number is none). The same list object never differs.
bool previewFramesChanged(const VisualFrame& previous, const VisualFrame& next, double tolerance = 0.001);
// The same test on the lists' contents.
bool previewListsChanged(const std::vector<double>& previous, const std::vector<double>& next, double tolerance);

} // namespace tramelo::widgets
