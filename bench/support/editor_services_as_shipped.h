#pragma once

#include "app/helpers/media/sample_duration_cache.h"
#include "app/screens/audio_editor/waveform_decoding.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace tramelo::bench
{

// The editor tests' service doubles, but measuring and decoding audio with the
// media tools as the program does: the tests read WAV files themselves, and a
// figure should include what the program pays.
inline AudioEditorScreenState2::Services editorServicesAsShipped(std::function<std::int64_t()> nowMicros = {})
{
    auto services = testing::editorServiceDoubles(std::move(nowMicros));
    services.probeSampleDuration = SampleDurationCache::toolProbe();
    services.waveformDecoders = waveform_decoding::toolDecoders();
    return services;
}

} // namespace tramelo::bench
