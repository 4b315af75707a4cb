#pragma once

// A clip's sample peak for normalising: the media tool's volume detection
// over the clip's trimmed part of its source.

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/models/audio_track.h"
#include "embedding/async/task.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The part of the source the clip plays, in seconds, bounded to the source.
struct ClipPeakWindow
{
    double startSec = 0.0;
    double lengthSec = 0.001;
};
ClipPeakWindow clipPeakWindow(const AudioTrack& clip);

// The tool's arguments with the checked input's arguments in the place of "-i" and the path.
std::vector<std::string> volumedetectArguments(const ClipPeakWindow& window, const std::vector<std::string>& inputArguments);

// The linear peak from the run's last "max_volume" line; none for silence
// ("-inf"), a value that is not finite, or no such line (a failed run then
// writes its code and last log lines to the debug output).
std::optional<double> clipSamplePeakFromVolumedetect(const MediaSession& session, const std::string& fileBaseName);

// Blocking, for a worker: none when the file is not a local regular media file.
std::optional<double> measureClipSamplePeakNow(const std::filesystem::path& file, ClipPeakWindow window);

// The same on a worker for an audio clip; none for a MIDI clip.
async::Task<std::optional<double>> measureClipSamplePeak(const AudioTrack& clip);

} // namespace tramelo
