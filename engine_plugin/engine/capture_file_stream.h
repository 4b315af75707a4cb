#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <memory>

namespace tramelo_engine
{

// A buffered, seekable output stream on a file this stream created itself.
// JUCE's file stream appends to a file that already exists; a capture must
// never write into (or later delete) a file it did not make, so creation is
// exclusive and the created file's identity is kept for its removal.
class CaptureFileStream final : public juce::OutputStream
{
public:
    static constexpr int bufferBytes = 32768;

    // Null when the path exists already (of any kind) or cannot be created.
    static std::unique_ptr<CaptureFileStream> createNew(const juce::File& file);
    ~CaptureFileStream() override;

    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool valid = false;
    };
    const Identity& identity() const noexcept { return created; }
    // Removes the file at the path only while it is still the one created.
    static bool removeIfCreated(const juce::File& file, const Identity& identity);
    // Moves it to a path that must not exist, only while it is still the one created.
    static bool renameIfCreated(const juce::File& file, const juce::File& target, const Identity& identity);

    bool failed() const noexcept { return writeFailed; }
    // From now on nothing reaches the file, buffered bytes included: a take
    // that is thrown away is not written only to be deleted. Writes and
    // seeks still answer success, so a writer's final header costs nothing.
    void abandon() noexcept;

    void flush() override;
    bool setPosition(juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t numBytes) override;

private:
    CaptureFileStream(int descriptor, Identity identity);
    bool writeOut(const char* data, size_t numBytes);

    int fd = -1;
    Identity created;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    bool writeFailed = false;
    bool abandoned = false;
};

} // namespace tramelo_engine
