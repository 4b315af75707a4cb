#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

// The editor's per-project settings, stored as the document's "ui" object.
struct EditorProjectSettings
{
    bool showProducerCaptureUi = false;
    // The stored choice, held for the save while the switch is shown off to a
    // user it may not be offered to: it belongs to those it is offered to.
    std::optional<bool> heldShowProducerCaptureUi;
    bool desktopKeyboardMidiEnabled = false;
    bool desktopSpacebarStopReturnsToStart = false;
    bool desktopFollowPlayhead = false;
    bool desktopFollowPlayheadContinuous = false;
    bool allowMultipleExpandedRows = true;
    bool expandRowsOnTrackSelect = true;
    bool closeRowsOnOutsideTap = true;
    std::string crossfadeMode = "equal_power";
    bool metronomeEnabled = false;
    double metronomeVolume = 0.5;
    std::int64_t sampleRate = 44100;
    bool useDeviceSampleRate = true;
    std::int64_t bufferSize = 512;
    std::int64_t midiInputChannel = 0;
    bool loopEnabled = false;
    std::int64_t loopStartMs = 0;
    std::int64_t loopEndMs = 0;

    Json toJson() const;

    // Missing keys take the defaults; values are normalised. The producer
    // capture switch is forced off where it may not be offered, and the
    // computer-keyboard MIDI where the project cannot be changed.
    static EditorProjectSettings fromJson(const Json& object, bool producerCaptureOffered, bool canMutateProject);

    bool operator==(const EditorProjectSettings&) const = default;
};

} // namespace tramelo
