#pragma once

#include "app/helpers/media/sample_preview_player.h"

#include <memory>

namespace tramelo
{

// The preview player on the framework's transport, on an output device of its
// own: the system's default output, opened at the first play. What the
// framework cannot read (MP3, M4A, AAC, Opus, CAF) is first decoded by the
// media tool into a WAV in the private cache. Under TRAMELO_VIRTUAL_AUDIO=1
// (machines without sound hardware, tests) it plays into an output of its own
// that pulls blocks at the real-time pace and discards them, so playback
// still advances and ends. Position and state are published every 50 ms.
std::shared_ptr<SamplePreviewPlayer> makeJuceSamplePreviewPlayer();

} // namespace tramelo
