#pragma once

#include "app/models/parameter_map.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tramelo
{

enum class TimelineRowKind
{
    audio,
    instrument,
};

std::string_view toWire(TimelineRowKind kind) noexcept;

// "instrument", "instrument_lane" and "midi" in any case; anything else is audio.
TimelineRowKind timelineRowKindFromWire(std::string_view text);

// One row (track) of the arrangement. A plain value: change it by copying.
// The role override is always held normalised (normalizedCopy()).
struct TimelineRow
{
    std::int64_t rowId = -1;
    std::string name;
    std::int64_t iconId = 0;
    TimelineRowKind kind = TimelineRowKind::audio;
    std::string instrumentId;
    std::string instrumentName;
    ParameterMap instrumentParams;
    std::string hostedInstrumentStateBase64;
    std::string roleOverride;
    std::string groupId;
    std::int64_t color = 0;
    std::string inputDeviceName;
    std::int64_t inputChannelStart = 0;
    std::int64_t inputChannelCount = 1;

    bool isInstrumentLane() const noexcept { return kind == TimelineRowKind::instrument; }

    // The same row with its role override normalised again.
    TimelineRow normalizedCopy() const;

    // Instrument keys only for instrument rows; optional texts only when not blank.
    Json toJson() const;
    static TimelineRow fromJson(const Json& object);

    bool operator==(const TimelineRow&) const = default;
};

} // namespace tramelo
