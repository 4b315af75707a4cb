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

// A video file's pictures one after another, decoded and converted on the
// calling thread as fast as asked for, round again after the end.
class VideoPictureReader
{
public:
    struct Picture
    {
        juce::Image image;
        double seconds = 0.0; // when it is due from the first picture, on across rounds
    };

    // Opens the file; throws std::runtime_error when it cannot be opened or
    // holds no decodable video.
    explicit VideoPictureReader(const std::filesystem::path& file);
    ~VideoPictureReader();

    VideoPictureReader(const VideoPictureReader&) = delete;
    VideoPictureReader& operator=(const VideoPictureReader&) = delete;

    juce::Point<int> size() const noexcept;
    double frameSeconds() const noexcept;
    // The next picture; none on a read or decode error, or when a whole round
    // gives none.
    std::optional<Picture> next();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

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
    // Decoding stopped on a read or decode error: no picture comes after
    // those already released. Never blocks.
    bool hasFailed() const noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace tramelo
