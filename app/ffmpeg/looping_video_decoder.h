#pragma once

// A muted, looping video's pictures for a view: the file is decoded with
// FFmpeg's libraries on a thread of its own, each picture converted to an
// ARGB image at the video's size and released at its presentation time. The
// message thread takes the newest picture without ever waiting: the decoder
// leaves it in a one-picture mailbox swapped atomically, replacing one not
// yet taken. The libraries' headers stay in the source file.

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace tramelo
{

class LoopingVideoDecoder
{
public:
    struct Frame
    {
        juce::Image picture;
        std::int64_t number = 0; // counts on across loops, from 1
    };

    // Opens the file and starts decoding, playing; throws std::runtime_error
    // when it cannot be opened or holds no decodable video.
    explicit LoopingVideoDecoder(const std::filesystem::path& file);
    // Stops the decoding thread and waits for it.
    ~LoopingVideoDecoder();

    LoopingVideoDecoder(const LoopingVideoDecoder&) = delete;
    LoopingVideoDecoder& operator=(const LoopingVideoDecoder&) = delete;

    // The picture size of the video.
    juce::Point<int> size() const noexcept;
    // How long each picture is shown, in seconds.
    double frameSeconds() const noexcept;
    // Paused, the decoder holds its picture and its clock.
    void setPlaying(bool playing);
    // The newest picture released since the last call, if any. Never blocks.
    std::optional<Frame> takeFrame();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace tramelo
