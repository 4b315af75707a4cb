#include "embedding/regular_file_audio_reader.h"

#include "embedding/regular_file_reader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{
namespace
{

// The checked descriptor of a regular file as a stream the format readers
// take over; closed with it.
class CheckedFileStream final : public juce::InputStream
{
public:
    CheckedFileStream(int descriptor, std::int64_t length) noexcept : fd(descriptor), total(length) {}
    ~CheckedFileStream() override { ::close(fd); }
    CheckedFileStream(const CheckedFileStream&) = delete;
    CheckedFileStream& operator=(const CheckedFileStream&) = delete;

    juce::int64 getTotalLength() override { return total; }
    // A read that found no more bytes ends the stream too: a file cut short
    // after the open would otherwise keep a decoder asking for ever.
    bool isExhausted() override { return ended || position >= total; }
    juce::int64 getPosition() override { return position; }
    bool setPosition(juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64>(newPosition, 0, total);
        ended = false;
        return true;
    }
    int read(void* destination, int maxBytes) override
    {
        if (maxBytes <= 0)
            return 0;
        int error = 0;
        const auto done = readDescriptorAt(fd, static_cast<std::uint64_t>(position), static_cast<char*>(destination),
                                           static_cast<std::size_t>(maxBytes), error);
        if (done < static_cast<std::size_t>(maxBytes))
            ended = true;
        position += static_cast<juce::int64>(done);
        return static_cast<int>(done);
    }

private:
    int fd;
    juce::int64 total;
    juce::int64 position = 0;
    bool ended = false;
};

} // namespace

std::unique_ptr<juce::AudioFormatReader> createRegularFileReader(juce::AudioFormatManager& formats, const juce::File& file)
{
    for (auto* format : formats)
    {
        if (! format->canHandleFile(file))
            continue;
        struct ::stat info {};
        int descriptor = -1;
        try
        {
            descriptor = openFollowedRegularFile(file.getFullPathName().toStdString(), info);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
        if (descriptor < 0)
            return nullptr;
        auto stream = std::make_unique<CheckedFileStream>(descriptor, static_cast<std::int64_t>(info.st_size));
        if (std::unique_ptr<juce::AudioFormatReader> reader { format->createReaderFor(stream.get(), false) })
        {
            stream.release(); // the reader owns it now
            return reader;
        }
    }
    return nullptr;
}

} // namespace tramelo
