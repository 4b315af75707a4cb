#pragma once

#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/helpers/media/clip_source_duration.h"
#include "embedding/async/task.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// The lengths of audio files on disk, each measured once with the probing tool
// and remembered per path text (a failure too, as none) until the next project
// load. Asks for a path already being measured share that run.
class SampleDurationCache
{
public:
    // Measures one file: the probing tool's finished session. The default is
    // the real tool on the file opened by its content (toolProbe).
    using Probe = std::function<async::Task<MediaSession>(const std::filesystem::path& file)>;

    explicit SampleDurationCache(Probe probe);

    // The arguments that make the probe print the duration alone.
    static const std::vector<std::string>& durationProbeArguments();
    // FFprobeKit on the file, its format read from its first bytes; a file it
    // cannot open that way fails without a run.
    static Probe toolProbe();
    // The first non-empty line of the output as seconds, at most ten years,
    // rounded to the millisecond; none when it is no number or not above zero.
    static std::optional<std::chrono::milliseconds> durationFromProbeOutput(std::string_view output);

    async::Task<std::optional<std::chrono::milliseconds>> resolveSampleDuration(std::string path);

    // A project load forgets everything; a removed sample root its files.
    void clear();
    void removeUnder(const std::filesystem::path& root);
    // A file written anew at a path measured before (an import's copy under a
    // name that came free again) is measured again, even while the old file's
    // measurement still runs.
    void forget(const std::string& path);

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace tramelo
