#pragma once

#include "app/helpers/media/read_ahead_audio_source.h"

#include <filesystem>
#include <memory>

namespace tramelo
{

// The rate of what the media tool's stream gives.
inline constexpr double mediaToolStreamRate = 48000.0;

// How a block asked of the stream meets a decode that has not reached it yet.
enum class MediaToolStreamReads
{
    // Waits for it (up to the decode's stall limit): for a caller that reads
    // the file directly, so each block holds exactly the samples due there.
    waitForTheDecode,
    // Never waits: for the audio device's callback, which gets silence for
    // what is not decoded yet and the same place again at its next block.
    neverWait
};

// A source of the audio the media tool decodes from source as it plays:
// 16-bit PCM at 48 kHz through a pipe, in the file's own channels up to two
// (a file of more plays its first two), so nothing of the decode is held or
// written to disk and a file of any length plays. A float file's NaN and
// infinities play as silence.
// A thread of its own runs the tool and fills the source's ring a little
// over a second ahead of the play; taking a block only copies from it (no
// lock, no allocation; under neverWait no wait either). A
// move elsewhere, and the output's close, end the running decode at once;
// the next one starts only when the output opens or a block is asked for, a
// little before its place, dropping the
// lead-in, so the frames it gives are the ones a whole decode holds there.
// A decode that stalls is started again where it got to. The length is the
// probe's, which for an MP3 counts its encoder padding too (silence at the
// end). Opening probes the file (blocking: for a worker) and throws
// std::runtime_error when it is no audio the tool reads.
// Its decodeFailed(): the play reached a decode that failed (a tool that did
// not start or exited with an error).
using MediaToolAudioSource = ReadAheadAudioSource;

std::unique_ptr<MediaToolAudioSource> openMediaToolAudioStream(const std::filesystem::path& source, MediaToolStreamReads reads);

} // namespace tramelo
