/*
 * Turns the packed list of doubles into immutable shared frames and notifies listeners when
 * something moved. Polls, fall steps and zeroing replace frames and end in publish, whereas
 * placeRows only rearranges them. Since a frame is replaced and not altered, a view can keep an
 * old one while the bus moves on.
 */
#include "app/screens/audio_editor/meters/meter_bus.h"

#include "embedding/common/checked_clamp.h"

#include <stdexcept>

namespace tramelo
{
namespace
{

// The frame a group of the packed list describes, or the previous one when
// its values are the same.
MeterBus::Frame readFrame(std::span<const double> packed, std::size_t start, const MeterBus::Frame& previous,
                          bool& changed)
{
    MeterFrame next;
    for (std::size_t i = 0; i < next.levels.size(); ++i)
        next.levels[i] = checkedClamp(packed[start + i], 0.0, 1.0);
    // The flag arrives as a double, so the middle of 0 and 1 decides. A NaN fails the comparison
    // and reads as not clipped.
    next.clipped = packed[start + 4] > 0.5;
    if (next == *previous)
        return previous;
    // Set here but never cleared, so one flag gathers the changes of the master and all rows.
    changed = true;
    return std::make_shared<const MeterFrame>(next);
}

// Buses are made on the message thread only.
std::uint64_t nextInstance() noexcept
{
    static std::uint64_t last = 0;
    // Incremented before it is returned, so the first bus gets 1 and no bus gets 0.
    return ++last;
}

} // namespace

const MeterBus::Frame& MeterBus::zeroFrame()
{
    static const Frame zero = std::make_shared<const MeterFrame>();
    return zero;
}

MeterBus::MeterBus(int rowCount, PublishHook hook)
    : serial(nextInstance()), onPublish(std::move(hook)), masterFrame(zeroFrame())
{
    if (rowCount < 0)
        throw std::invalid_argument("MeterBus: negative row count");
    if (! onPublish)
        throw std::invalid_argument("MeterBus: no publish hook");
    rowFrames.assign(static_cast<std::size_t>(rowCount), zeroFrame());
}

void MeterBus::updateFromPacked(std::span<const double> packed)
{
    if (packed.size() < valuesPerMeter)
        return;
    bool changed = false;
    masterFrame = readFrame(packed, 0, masterFrame, changed);
    for (std::size_t i = 0; i < rowFrames.size(); ++i)
    {
        const auto start = (i + 1) * valuesPerMeter;
        // Row 1 starts at 2 * 5 = 10 and needs 15 values. A list of 12 stops there, with the
        // master and row 0 already updated.
        if (start + valuesPerMeter > packed.size())
            break;
        rowFrames[i] = readFrame(packed, start, rowFrames[i], changed);
    }
    publish(changed);
}

void MeterBus::placeRows(std::span<const std::optional<std::size_t>> previousIndexOf)
{
    if (previousIndexOf.size() != rowFrames.size())
        return;
    // Built in a second vector because writing in place would overwrite frames still to be read.
    // For the list 1, none, 0 the rows get old frame 1, the zero frame and old frame 0.
    std::vector<Frame> placed;
    placed.reserve(rowFrames.size());
    for (const auto previous : previousIndexOf)
        placed.push_back(previous.has_value() && *previous < rowFrames.size() ? rowFrames[*previous] : zeroFrame());
    rowFrames = std::move(placed);
}

void MeterBus::decayAll()
{
    masterFrame = std::make_shared<const MeterFrame>(masterFrame->decayed());
    for (auto& frame : rowFrames)
        frame = std::make_shared<const MeterFrame>(frame->decayed());
    // Every meter has just received a new frame object, even one that was silent, so this always
    // counts as a change.
    publish(true);
}

void MeterBus::zeroAll()
{
    masterFrame = zeroFrame();
    for (auto& frame : rowFrames)
        frame = zeroFrame();
    publish(true);
}

bool MeterBus::isAllZero() const noexcept
{
    if (! masterFrame->isSilent())
        return false;
    for (const auto& frame : rowFrames)
        if (! frame->isSilent())
            return false;
    return true;
}

void MeterBus::publish(bool changed)
{
    // Called on its own line because inside the condition a true changed would skip it. Running it
    // before the notification also lets listeners read holds already advanced.
    const bool held = onPublish(*this);
    if (changed || held)
        notifyListeners();
}

} // namespace tramelo
