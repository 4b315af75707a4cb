#include "runner/single_instance.h"

#include "app/core/private_folder.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace tramelo
{
namespace
{
constexpr std::string_view accepted = "ok\n", refusedAnswer = "refused\n";
constexpr int ioLimitMs = 3000;
constexpr int outOfDescriptorsRestMs = 100;

[[noreturn]] void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A UNIX socket's address. The address field holds 107 bytes; a longer
// path (a deep home folder) is reached through a descriptor of its folder.
class SocketAddress
{
public:
    explicit SocketAddress(const std::filesystem::path& socket)
    {
        address.sun_family = AF_UNIX;
        auto text = socket.string();
        if (text.size() >= sizeof(address.sun_path))
        {
            folder = ::open(socket.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folder < 0)
                return;
            text = "/proc/self/fd/" + std::to_string(folder) + "/" + socket.filename().string();
            if (text.size() >= sizeof(address.sun_path))
                return;
        }
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        usable = true;
    }
    ~SocketAddress()
    {
        if (folder >= 0)
            ::close(folder);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return usable; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
    static constexpr socklen_t size = sizeof(sockaddr_un);

private:
    sockaddr_un address {};
    int folder = -1;
    bool usable = false;
};

struct Fd
{
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void setTimeouts(int fd)
{
    const timeval limit { ioLimitMs / 1000, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// A new socket connected to the listener, or -1 when nobody listens there.
// Without waiting, a connect that would wait its turn (the listener's queue is
// full) counts as connected too.
int openConnection(const std::filesystem::path& socket, bool wait)
{
    const SocketAddress address(socket);
    if (! address.valid())
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address.get(), SocketAddress::size) != 0 && (wait || errno != EAGAIN))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connected to the socket's listener; -1 when nobody listens there. A later
// start waits here for its turn while the listener serves others.
int connectTo(const std::filesystem::path& socket)
{
    const int fd = openConnection(socket, true);
    if (fd >= 0)
        setTimeouts(fd);
    return fd;
}

// Whether a listener answers on the socket, without waiting for its turn: a
// connect waits while the listener's queue is full (it serves slow peers), and
// the start of the program and the socket's removal must not.
bool someoneListens(const std::filesystem::path& socket)
{
    const Fd probe { openConnection(socket, false) };
    return probe.fd >= 0;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (! bytes.empty())
    {
        const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Up to limit + 1 bytes, until the peer closes its side or the time-out.
// With a stop descriptor, also until that becomes readable, and the time-out
// is one for the whole message: a peer that sends slowly, or sends nothing
// and stays, must not hold up the listener or its end.
std::string readUpTo(int fd, std::size_t limit, int stop = -1)
{
    std::string bytes;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ioLimitMs);
    while (bytes.size() <= limit)
    {
        if (stop >= 0)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd fds[2] { { fd, POLLIN, 0 }, { stop, POLLIN, 0 } };
            const int ready = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, left.count())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0 || fds[1].revents != 0)
                break;
        }
        const auto got = ::recv(fd, buffer, std::min(sizeof(buffer), limit + 1 - bytes.size()), 0);
        if (got <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}
} // namespace

std::string InstanceMessage::encode() const
{
    const char* name = kind == Kind::url ? "url" : kind == Kind::path ? "path" : "none";
    return std::string(name) + "\n" + text;
}

std::optional<InstanceMessage> InstanceMessage::decode(std::string_view bytes)
{
    const auto newline = bytes.find('\n');
    if (newline == std::string_view::npos)
        return std::nullopt;
    const auto name = bytes.substr(0, newline);
    InstanceMessage message { Kind::none, std::string(bytes.substr(newline + 1)) };
    if (name == "url")
        message.kind = Kind::url;
    else if (name == "path")
        message.kind = Kind::path;
    else if (name != "none" || ! message.text.empty())
        return std::nullopt;
    // One link or one path: no line breaks or NULs smuggled into either.
    if (message.text.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return std::nullopt;
    return message;
}

std::filesystem::path SingleInstance::socketPath()
{
    return private_folder::runtimeFolder() / "instance.sock";
}

SingleInstance::StartTurn::StartTurn(const std::filesystem::path& socket, std::chrono::milliseconds limit)
{
    auto lockFile = socket;
    lockFile.replace_extension(".lock");
    fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        {
            result = Outcome::held;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            break; // no locks there (some network file systems): no turns either
        if (someoneListens(socket))
        {
            result = Outcome::firstListens;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            result = Outcome::gaveUp;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
    fd = -1;
}

SingleInstance::StartTurn::~StartTurn()
{
    if (fd >= 0)
        ::close(fd);
}

SingleInstance::Delivery SingleInstance::sendToRunningInstance(const std::filesystem::path& socket, const InstanceMessage& message)
{
    const Fd connection { connectTo(socket) };
    if (connection.fd < 0)
        return Delivery::noInstance;
    if (! writeAll(connection.fd, message.encode()))
        return Delivery::refused;
    ::shutdown(connection.fd, SHUT_WR);
    return readUpTo(connection.fd, 64) == accepted ? Delivery::delivered : Delivery::refused;
}

SingleInstance::SingleInstance(std::filesystem::path path, std::function<void(InstanceMessage)> handler)
    : socket(std::move(path)), onMessage(std::move(handler))
{
    const SocketAddress address(socket);
    if (! address.valid())
    {
        errno = ENAMETOOLONG;
        fail("instance socket path");
    }
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        fail("instance socket");
    const auto bindNow = [&] { return ::bind(listener, address.get(), SocketAddress::size) == 0; };
    if (! bindNow())
    {
        const auto error = errno;
        // A socket file nobody answers on is left by an instance that ended
        // without removing it: replace it. A live one means another first.
        if (error != EADDRINUSE || someoneListens(socket))
        {
            ::close(listener);
            errno = error;
            fail("instance socket in use");
        }
        struct stat info {};
        if (::lstat(socket.c_str(), &info) != 0 || ! S_ISSOCK(info.st_mode) || ::unlink(socket.c_str()) != 0 || ! bindNow())
        {
            ::close(listener);
            fail("instance socket replace");
        }
    }
    // The folder is 0700 already; the socket itself is the user's alone too.
    struct stat bound {};
    if (::chmod(socket.c_str(), 0600) != 0 || ::lstat(socket.c_str(), &bound) != 0 || ::listen(listener, 8) != 0
        || ::pipe2(wake, O_CLOEXEC) != 0)
    {
        ::close(listener);
        fail("instance socket listen");
    }
    boundFile = { bound.st_dev, bound.st_ino };
    spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    thread = std::thread([this] { serve(); });
}

async::Task<std::shared_ptr<SingleInstance>> SingleInstance::listenInBackground(std::filesystem::path socket,
                                                                                std::function<void(InstanceMessage)> onMessage,
                                                                                std::unique_ptr<StartTurn> turn)
{
    return async::runOnWorker("instance socket", [socket = std::move(socket), onMessage = std::move(onMessage), turn = std::move(turn)]() mutable {
        // Ends here, listening or not: a later start waiting for it then finds this one at once.
        const auto endsHere = std::move(turn);
        return std::make_shared<SingleInstance>(std::move(socket), std::move(onMessage));
    });
}

SingleInstance::~SingleInstance()
{
    alive->store(false);
    const char stop = 0;
    [[maybe_unused]] const auto written = ::write(wake[1], &stop, 1);
    thread.join();
    ::close(listener);
    ::close(wake[0]);
    ::close(wake[1]);
    if (spare >= 0)
        ::close(spare);
    // On a worker: without a runtime folder the socket is in the cache
    // folder, which may be on a network file system. Only the file this
    // instance bound, and only while nobody answers on it: a later first
    // instance may have replaced it meanwhile, and a new file can get the
    // inode number of the one it replaced.
    auto removal = [path = socket, file = boundFile] {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || ! S_ISSOCK(info.st_mode) || info.st_dev != file.first || info.st_ino != file.second)
            return;
        if (! someoneListens(path))
            ::unlink(path.c_str());
    };
    try
    {
        async::Scheduler::current().runInBackground("instance socket removal", removal);
    }
    catch (...)
    {
        removal();
    }
}

void SingleInstance::serve()
{
    for (;;)
    {
        pollfd fds[2] { { listener, POLLIN, 0 }, { wake[0], POLLIN, 0 } };
        if (::poll(fds, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const Fd connection { ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) };
        if (connection.fd >= 0)
            answer(connection.fd);
        else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            acceptOutOfDescriptors();
    }
}

// The waiting peer keeps the listener readable while accept cannot take it:
// polling again would spin. The spare descriptor makes room to answer it;
// without one, or when even that fails, rest until descriptors may be free.
void SingleInstance::acceptOutOfDescriptors()
{
    bool answered = false;
    if (spare >= 0)
    {
        ::close(spare);
        const Fd connection { ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) };
        if (connection.fd >= 0)
            answer(connection.fd);
        answered = connection.fd >= 0;
    }
    spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (answered && spare >= 0)
        return;
    pollfd stop { wake[0], POLLIN, 0 };
    ::poll(&stop, 1, outOfDescriptorsRestMs);
}

void SingleInstance::answer(int connection)
{
    ucred peer {};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
        return; // another user's program: no answer at all
    setTimeouts(connection);
    const auto bytes = readUpTo(connection, maxMessageBytes, wake[0]);
    // Ending: the message would be dropped, so it gets no "ok" either.
    if (! alive->load())
        return;
    auto message = bytes.size() <= maxMessageBytes ? InstanceMessage::decode(bytes) : std::nullopt;
    writeAll(connection, message.has_value() ? accepted : refusedAnswer);
    if (! message.has_value())
        return;
    juce::MessageManager::callAsync([weakAlive = std::weak_ptr<std::atomic<bool>>(alive), this, m = std::move(*message)]() mutable {
        if (const auto stillAlive = weakAlive.lock(); stillAlive != nullptr && stillAlive->load())
            onMessage(std::move(m));
    });
}

} // namespace tramelo
