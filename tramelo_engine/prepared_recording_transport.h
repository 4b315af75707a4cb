#pragma once

#include <cstdint>

namespace tramelo
{

// How an activated take meets the transport, as sent in "transportMode".
// The engine treats every non-zero mode alike.
enum class PreparedRecordingTransport : int64_t
{
    punchIn = 0,          // the transport already plays; no seek
    startAtPlayhead = 1,  // stopped, no loop: seek to the playhead and play
    startAtLoopStart = 2  // stopped, loop on: seek to the loop start and play
};

} // namespace tramelo
