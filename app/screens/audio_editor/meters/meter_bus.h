#pragma once

#include "app/ui/change_notifier.h"
#include "tramelo_engine/meter_frame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tramelo
{

// The live levels of the master and of every engine row, read from the
// engine's packed meter list. A meter keeps its frame object while its
// values stay the same, so a view holding the frame it drew knows by
// identity whether it must repaint.
class MeterBus : public ui::ChangeNotifier
{
public:
    using Frame = std::shared_ptr<const MeterFrame>;
    // Runs at every publish, also when no frame changed, so held peaks keep
    // falling; answers true when it changed a held peak.
    using PublishHook = std::function<bool(const MeterBus&)>;

    // Values per meter in the packed list: peak L, peak R, RMS L, RMS R, clip.
    static constexpr int valuesPerMeter = 5;

    // The one silent frame every meter starts from.
    static const Frame& zeroFrame();

    // Throws std::invalid_argument for a negative row count or a missing hook.
    MeterBus(int rowCount, PublishHook onPublish);

    // Unique to this bus for the life of the process. A replaced bus may be
    // made at the address of an earlier one, so a view that must follow the
    // current bus compares this, never the address.
    std::uint64_t instance() const noexcept { return serial; }
    int rowCount() const noexcept { return static_cast<int>(rowFrames.size()); }
    const Frame& master() const noexcept { return masterFrame; }
    const std::vector<Frame>& rows() const noexcept { return rowFrames; }

    // Group 0 is the master, group k + 1 engine row k. Four values or fewer
    // change nothing and publish nothing; groups past the rows are ignored
    // and rows without a complete group keep their frames. Levels outside
    // 0..1 are clamped and non-finite ones read as 0.
    void updateFromPacked(std::span<const double> packed);
    // The rows were put in a new order: row i takes the frame of the row
    // that stood at previousIndexOf[i], a row not there before the zero
    // frame. A list of another length is ignored (a new row count brings a
    // new bus). Publishes nothing: the next poll or fall step does.
    void placeRows(std::span<const std::optional<std::size_t>> previousIndexOf);
    // One fall step on every meter, then publish.
    void decayAll();
    // Every meter to the zero frame, then publish.
    void zeroAll();
    bool isAllZero() const noexcept;

private:
    void publish(bool changed);

    std::uint64_t serial;
    PublishHook onPublish;
    Frame masterFrame;
    std::vector<Frame> rowFrames;
};

} // namespace tramelo
