#pragma once

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace tramelo::testing
{

// A cpp-httplib server on a free port of 127.0.0.1, serving on its own thread
// from construction to destruction. Handlers that must hang (time-outs,
// cancellation) wait in holdUntilReleased, which the destructor releases.
class LoopbackHttpServer
{
public:
    LoopbackHttpServer() = default;
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    ~LoopbackHttpServer() { stop(); }

    // Call after adding the handlers.
    void start()
    {
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (! server.is_running())
            std::this_thread::yield();
    }

    void stop()
    {
        release();
        if (thread.joinable())
        {
            server.stop();
            thread.join();
        }
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port); }

    void holdUntilReleased()
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return isReleased; });
    }

    void release()
    {
        {
            const std::lock_guard lock(mutex);
            isReleased = true;
        }
        released.notify_all();
    }

    httplib::Server server;
    int port = 0;

private:
    std::thread thread;
    std::mutex mutex;
    std::condition_variable released;
    bool isReleased = false;
};

} // namespace tramelo::testing
