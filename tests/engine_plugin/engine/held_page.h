#pragma once

#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tramelo_engine::testing
{

// A page of memory whose first read holds the reading thread, inside the
// very instruction that reads it, until the test lets it go: a stalled
// audio thread, held at an exact point of the code under test, with nothing
// added to that code and no sleep in the test.
class HeldPage
{
public:
    HeldPage()
    {
        pageBytes = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        fd = static_cast<int>(::syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
        if (fd < 0)
            return;
        uffdio_api api {};
        api.api = UFFD_API;
        void* mapped = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (::ioctl(fd, UFFDIO_API, &api) != 0 || mapped == MAP_FAILED)
        {
            close();
            return;
        }
        page = mapped;
        uffdio_register registration {};
        registration.range.start = reinterpret_cast<std::uintptr_t>(page);
        registration.range.len = pageBytes;
        registration.mode = UFFDIO_REGISTER_MODE_MISSING;
        if (::ioctl(fd, UFFDIO_REGISTER, &registration) != 0)
            close();
    }

    ~HeldPage() { close(); }

    HeldPage(const HeldPage&) = delete;
    HeldPage& operator=(const HeldPage&) = delete;

    bool usable() const noexcept { return fd >= 0; }
    // Not to be touched before a reader is wanted: any access holds the thread.
    void* address() const noexcept { return page; }

    // True once a thread is held reading the page (false after the guard's
    // limit, which only a broken test reaches).
    bool waitForReader()
    {
        pollfd ready { fd, POLLIN, 0 };
        if (::poll(&ready, 1, 10000) != 1)
            return false;
        uffd_msg message {};
        return ::read(fd, &message, sizeof message) == static_cast<ssize_t>(sizeof message)
            && message.event == UFFD_EVENT_PAGEFAULT;
    }

    // Lets the held reader go on, finding these bytes at the page's start.
    bool release(const void* content, std::size_t bytes)
    {
        std::vector<unsigned char> source(pageBytes * 2, 0);
        auto* aligned = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<std::uintptr_t>(source.data()) + pageBytes - 1) / pageBytes * pageBytes);
        std::memcpy(aligned, content, bytes);
        uffdio_copy copy {};
        copy.dst = reinterpret_cast<std::uintptr_t>(page);
        copy.src = reinterpret_cast<std::uintptr_t>(aligned);
        copy.len = pageBytes;
        return ::ioctl(fd, UFFDIO_COPY, &copy) == 0;
    }

private:
    void close()
    {
        if (page != nullptr)
            ::munmap(page, pageBytes);
        page = nullptr;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    std::size_t pageBytes = 0;
    int fd = -1;
    void* page = nullptr;
};

} // namespace tramelo_engine::testing
