#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tramelo::testing
{

// Whether a process waits for a flock on the file or folder (the kernel lists
// the waiter in its lock table).
inline bool someoneWaitsToLock(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    const auto inode = ":" + std::to_string(status.st_ino) + " ";
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos)
            return true;
    return false;
}

// A one-way signal between two processes: a pipe, made before the fork.
class ProcessSignal
{
public:
    ProcessSignal()
    {
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe");
    }
    ~ProcessSignal()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
    ProcessSignal(const ProcessSignal&) = delete;
    ProcessSignal& operator=(const ProcessSignal&) = delete;

    bool send() { return ::write(ends[1], "s", 1) == 1; }
    // Waits for a send; false when the sender is gone.
    bool receive()
    {
        char signal = 0;
        return ::read(ends[0], &signal, 1) == 1;
    }

private:
    int ends[2] {};
};

// A second running copy of the application: a forked child that runs the
// body once the parent says go, and reports success through its exit code.
class OtherProcess
{
public:
    explicit OtherProcess(const std::function<void()>& body)
    {
        pid = ::fork();
        if (pid == 0)
        {
            int status = 1;
            try
            {
                if (ready.send() && go.receive())
                {
                    body();
                    status = 0;
                }
            }
            catch (...)
            {
            }
            // No test-framework teardown in the child.
            ::_exit(status);
        }
        if (pid < 0 || ! ready.receive())
            throw std::runtime_error("the child did not start");
    }

    ~OtherProcess()
    {
        if (pid > 0 && ! finished)
            succeeded();
    }

    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    void start() { EXPECT_TRUE(go.send()); }

    // Waits for the child; true when its body ran without throwing.
    bool succeeded()
    {
        if (! finished)
            finished = ::waitpid(pid, &status, 0) == pid;
        return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // Whether the child has ended, without waiting.
    bool ended()
    {
        if (! finished)
            finished = ::waitpid(pid, &status, WNOHANG) == pid;
        return finished;
    }

    pid_t id() const noexcept { return pid; }

private:
    ProcessSignal go;
    ProcessSignal ready;
    pid_t pid = -1;
    int status = 0;
    bool finished = false;
};

} // namespace tramelo::testing
