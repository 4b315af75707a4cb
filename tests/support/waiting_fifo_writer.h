#pragma once

// A writer on a FIFO that stands where a file should be: it waits for a
// reader, hands it the text and ends, so that a reader that opens the FIFO
// as a file reads that text rather than being refused. A reader that refuses
// the FIFO leaves the writer waiting; the destructor lets it go.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tramelo::testing
{

class WaitingFifoWriter
{
public:
    // Makes the FIFO at path (nothing may be there) and starts waiting.
    WaitingFifoWriter(std::filesystem::path where, std::string content)
        : path(std::move(where)), made(::mkfifo(path.c_str(), 0600) == 0), text(std::move(content))
    {
        if (made)
            writer = std::thread([this] { writeOnce(); });
    }

    ~WaitingFifoWriter()
    {
        if (! made)
            return;
        // A reader of our own, so a writer still waiting to open goes on.
        const int in = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (in >= 0)
            ::close(in);
    }

    WaitingFifoWriter(const WaitingFifoWriter&) = delete;
    WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

    bool isMade() const noexcept { return made; }

private:
    void writeOnce() const
    {
        // A reader gone before the write answers EPIPE here, not a signal for the process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        const int out = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (out < 0)
            return;
        [[maybe_unused]] const auto written = ::write(out, text.data(), text.size());
        ::close(out);
    }

    std::filesystem::path path;
    bool made;
    std::string text;
    std::thread writer;
};

} // namespace tramelo::testing
