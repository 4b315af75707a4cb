/*
 * Decodes a video round and round with FFmpeg's libraries and releases each picture when it is
 * due. VideoPictureReader yields one picture per call, with times that go on rising across the
 * rewinds. LoopingVideoDecoder runs such a reader on its own thread and leaves each picture in a
 * one-place mailbox that takeFrame empties. A mutex and a condition variable carry pause and stop
 * to that thread; pictures and the failure flag come back through atomics.
 */
#include "app/ffmpeg/looping_video_decoder.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tramelo
{

struct VideoPictureReader::Impl
{
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* decoded = nullptr;
    int stream = -1;
    AVRational timeBase {};
    double frameSeconds = 1.0 / 25.0;
    int width = 0, height = 0;
    // loopOffset is where the current round begins on the endless time line; lastSeconds is the
    // time of the latest picture on that same line.
    double loopOffset = 0.0, lastSeconds = 0.0;
    bool draining = false;
    std::int64_t picturesThisRound = 0;

    // A constructor that throws gets no destructor call, so whatever open() had already allocated
    // must be released here.
    explicit Impl(const std::filesystem::path& file)
    {
        try
        {
            open(file);
        }
        catch (...)
        {
            release();
            throw;
        }
    }

    ~Impl() { release(); }

    void open(const std::filesystem::path& file)
    {
        // Only the named local file: no protocol reaches another.
        AVDictionary* settings = nullptr;
        av_dict_set(&settings, "protocol_whitelist", "file", 0);
        // The "file:" prefix keeps a path containing a colon from being read as a protocol name.
        const auto opened = avformat_open_input(&format, ("file:" + file.string()).c_str(), nullptr, &settings);
        av_dict_free(&settings);
        if (opened < 0)
            throw std::runtime_error("cannot open the video " + file.string());
        if (avformat_find_stream_info(format, nullptr) < 0)
            throw std::runtime_error("cannot read the video " + file.string());
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || decoder == nullptr)
            throw std::runtime_error("no video to decode in " + file.string());
        const auto* parameters = format->streams[stream]->codecpar;
        codec = avcodec_alloc_context3(decoder);
        if (codec == nullptr || avcodec_parameters_to_context(codec, parameters) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
            throw std::runtime_error("cannot decode the video " + file.string());
        width = codec->width;
        height = codec->height;
        if (width <= 0 || height <= 0)
            throw std::runtime_error("the video has no picture size: " + file.string());
        timeBase = format->streams[stream]->time_base;
        // A rate of 30000/1001 gives about 0.0334 seconds a picture. An unknown rate is 0/0 and
        // would divide by zero, so the default of 0.04 stays.
        if (const auto rate = format->streams[stream]->avg_frame_rate; rate.num > 0 && rate.den > 0)
            frameSeconds = av_q2d(av_inv_q(rate));
        packet = av_packet_alloc();
        decoded = av_frame_alloc();
        if (packet == nullptr || decoded == nullptr)
            throw std::runtime_error("out of memory for the video " + file.string());
    }

    // Works on a half-opened reader, since FFmpeg's free functions accept null. They also reset
    // the pointers they are given, except sws_freeContext, which takes the pointer by value; hence
    // the assignment after it.
    void release()
    {
        sws_freeContext(scaler);
        scaler = nullptr;
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Asks the decoder for a picture first and feeds it a packet only when it wants more, because
    // one packet may yield no picture or several. An empty result is final for the caller: the
    // decoding thread stops on it.
    std::optional<Picture> next()
    {
        while (true)
        {
            const int received = avcodec_receive_frame(codec, decoded);
            if (received == 0)
            {
                const auto stamp = decoded->best_effort_timestamp;
                // With a time base of 1/90000, stamp 180000 is 2 seconds; in a round that began at
                // 10 the picture is due at 12. A picture without a stamp follows the previous one
                // by one frame.
                lastSeconds = stamp == AV_NOPTS_VALUE ? lastSeconds + frameSeconds : loopOffset + static_cast<double>(stamp) * av_q2d(timeBase);
                // Converted before the unref below, which gives up the pixels that convert()
                // reads.
                Picture picture { convert(), lastSeconds };
                av_frame_unref(decoded);
                ++picturesThisRound;
                return picture;
            }
            if (received == AVERROR_EOF)
            {
                // The end, all released: from the start again. A round without
                // a picture would only go round for ever.
                if (std::exchange(picturesThisRound, 0) == 0)
                    return std::nullopt;
                // A drained decoder accepts no packets until it is flushed.
                avcodec_flush_buffers(codec);
                draining = false;
                if (av_seek_frame(format, stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
                    return std::nullopt;
                // If the last picture was at 9.96 and a frame lasts 0.04, the new round starts at
                // 10.0, so the join is as long as any other step.
                loopOffset = lastSeconds + frameSeconds;
                continue;
            }
            if (received != AVERROR(EAGAIN))
                return std::nullopt;
            if (draining)
                return std::nullopt; // a drained decoder asking for more
            const int read = av_read_frame(format, packet);
            if (read < 0)
            {
                // The end of the file: the decoder releases what it still holds.
                draining = true;
                // A null packet starts the draining; the pictures still held then come out through
                // the receive call above.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            // Packets of other streams, such as sound, are skipped and count as sent.
            const int sent = packet->stream_index == stream ? avcodec_send_packet(codec, packet) : 0;
            // Each packet read must be given back, whether it was sent or skipped.
            av_packet_unref(packet);
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return std::nullopt;
        }
    }

    juce::Image convert()
    {
        // The context is reused while the picture's size and format stay the same, and rebuilt
        // when they change mid-stream. Output always has the size found at opening, the one size()
        // reports.
        scaler = sws_getCachedContext(scaler, decoded->width, decoded->height, static_cast<AVPixelFormat>(decoded->format), width, height,
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        // A software image: made and written on this thread, drawn on the message thread.
        juce::Image picture(juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
        if (scaler == nullptr)
            return picture;
        juce::Image::BitmapData pixels(picture, juce::Image::BitmapData::writeOnly);
        // BGRA is a packed format with a single plane, so the other three entries stay empty. It
        // matches the byte order of JUCE's ARGB pixels on little-endian machines.
        std::uint8_t* planes[4] = { pixels.data, nullptr, nullptr, nullptr };
        int strides[4] = { pixels.lineStride, 0, 0, 0 };
        sws_scale(scaler, decoded->data, decoded->linesize, 0, decoded->height, planes, strides);
        return picture;
    }
};

VideoPictureReader::VideoPictureReader(const std::filesystem::path& file) : impl(std::make_unique<Impl>(file)) {}

VideoPictureReader::~VideoPictureReader() = default;

juce::Point<int> VideoPictureReader::size() const noexcept
{
    return { impl->width, impl->height };
}

double VideoPictureReader::frameSeconds() const noexcept
{
    return impl->frameSeconds;
}

std::optional<VideoPictureReader::Picture> VideoPictureReader::next()
{
    return impl->next();
}

struct LoopingVideoDecoder::Impl
{
    using Clock = std::chrono::steady_clock;

    VideoPictureReader reader;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool playing = true;
    // Owns the frame it points to. Whoever exchanges the pointer out must delete it, so a frame is
    // freed once, whichever thread gets there.
    std::atomic<Frame*> mailbox { nullptr };
    std::atomic<bool> failed { false };
    std::int64_t released = 0;
    std::thread thread;

    // The reader opens the file first, so a bad file throws before a thread exists. The thread
    // starts in the body, when all the members it uses are ready.
    explicit Impl(const std::filesystem::path& file) : reader(file) { thread = std::thread([this] { run(); }); }

    ~Impl()
    {
        {
            // Set under the mutex, so the thread cannot check the flag, miss the notification and
            // then sleep on.
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
        // After the join no new frame can arrive, so this frees the last one nobody took.
        delete mailbox.exchange(nullptr);
    }

    // Releases the pictures round and round, each at its time, until
    // stopped. A read or decode error ends it too, and is told: no picture
    // follows.
    void run()
    {
        // The moment that stands for second 0 of the video; each due time is counted from it.
        auto start = Clock::now();
        while (holdWhilePaused(start))
        {
            auto picture = reader.next();
            if (! picture.has_value())
            {
                failed = true;
                return;
            }
            // A pause may have begun during decoding. Checking again moves start on before the due
            // time is worked out from it.
            if (! holdWhilePaused(start))
                return;
            {
                std::unique_lock lock(mutex);
                const auto due = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(picture->seconds));
                // Only stopping ends this wait early. A pause that begins here lets this picture
                // out on time and holds the next one. A due time already past does not wait, so a
                // late decoder catches up.
                if (wake.wait_until(lock, due, [this] { return stopping; }))
                    return;
            }
            // A picture not yet taken is replaced and freed. It keeps its number, so a gap in the
            // numbers shows that pictures were passed over.
            delete mailbox.exchange(new Frame { std::move(picture->image), ++released });
        }
    }

    // False once stopping; a pause moves the clock on by its length.
    bool holdWhilePaused(Clock::time_point& start)
    {
        std::unique_lock lock(mutex);
        if (playing || stopping)
            return ! stopping;
        const auto pausedAt = Clock::now();
        wake.wait(lock, [this] { return playing || stopping; });
        // A pause of 5 seconds moves start on by 5, so a picture that was due 0.04 seconds after
        // the pause began comes 0.04 seconds after it ends.
        start += Clock::now() - pausedAt;
        return ! stopping;
    }
};

LoopingVideoDecoder::LoopingVideoDecoder(const std::filesystem::path& file) : impl(std::make_unique<Impl>(file)) {}

LoopingVideoDecoder::~LoopingVideoDecoder() = default;

juce::Point<int> LoopingVideoDecoder::size() const noexcept
{
    return impl->reader.size();
}

double LoopingVideoDecoder::frameSeconds() const noexcept
{
    return impl->reader.frameSeconds();
}
void LoopingVideoDecoder::setPlaying(bool playing)
{
    {
        const std::lock_guard lock(impl->mutex);
        impl->playing = playing;
    }
    // Wakes a thread held in a pause; without this it would sleep on after playing is set.
    impl->wake.notify_all();
}

std::optional<LoopingVideoDecoder::Frame> LoopingVideoDecoder::takeFrame()
{
    // The exchange hands over the frame and empties the mailbox in one step, so each frame is
    // returned once and a call before the next release gets nothing.
    std::unique_ptr<Frame> frame(impl->mailbox.exchange(nullptr));
    if (frame == nullptr)
        return std::nullopt;
    return std::move(*frame);
}

// Once true it stays true. The last picture released before the failure may still be waiting in
// the mailbox.
bool LoopingVideoDecoder::hasFailed() const noexcept
{
    return impl->failed.load();
}

} // namespace tramelo
