#pragma once

// Watches one folder's entries for creations and attribute changes (a chmod
// among them). The kernel queues each event inside the call that caused it,
// so what the watch holds right after a call is all that call did: a folder
// made with its final mode is created and never changed.

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace tramelo::testing
{

class AttributeChangeWatch
{
public:
    struct Seen
    {
        std::set<std::string> created;
        std::set<std::string> changed;
    };

    explicit AttributeChangeWatch(const std::filesystem::path& folder)
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), watch(fd < 0 ? -1 : ::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_ATTRIB))
    {
    }
    ~AttributeChangeWatch()
    {
        if (fd >= 0)
            ::close(fd);
    }
    AttributeChangeWatch(const AttributeChangeWatch&) = delete;
    AttributeChangeWatch& operator=(const AttributeChangeWatch&) = delete;

    bool isWatching() const noexcept { return watch >= 0; }

    // The events queued so far, by entry name.
    Seen drain()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;)
        {
            const auto got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0)
                return seen;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                {
                    const std::string name(event->name);
                    if ((event->mask & IN_CREATE) != 0)
                        seen.created.insert(name);
                    if ((event->mask & IN_ATTRIB) != 0)
                        seen.changed.insert(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd;
    int watch;
    Seen seen;
};

// The common umask for the scope: a folder made with the default mode is then
// readable by everyone.
class CommonUmask
{
public:
    explicit CommonUmask(mode_t mask = 022) : before(::umask(mask)) {}
    ~CommonUmask() { ::umask(before); }
    CommonUmask(const CommonUmask&) = delete;
    CommonUmask& operator=(const CommonUmask&) = delete;

private:
    mode_t before;
};

} // namespace tramelo::testing
