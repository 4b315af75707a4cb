#pragma once

#include "embedding/async/task.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <thread>

namespace tramelo
{

// What a later start of the program hands to the first: the app link or the
// bundle path it was given, or nothing (it only asks the first to carry on).
struct InstanceMessage
{
    enum class Kind
    {
        none,
        url,
        path
    };
    Kind kind = Kind::none;
    std::string text;

    bool operator==(const InstanceMessage&) const = default;

    // "<kind>\n<text>"; the text is data, never read as anything but a link or a path.
    std::string encode() const;
    static std::optional<InstanceMessage> decode(std::string_view bytes);
};

// One program per user: the first start listens on a UNIX socket in the
// user's private runtime folder (0700; the socket 0600); a later start sends
// its message there and ends. The listener takes connections only from its
// own user (SO_PEERCRED), reads at most maxMessageBytes from each and hands
// each message to the message thread. Its end removes the socket on a worker.
class SingleInstance
{
public:
    static constexpr std::size_t maxMessageBytes = 8192;

    enum class Delivery
    {
        delivered,  // a first instance took it
        refused,    // a first instance answered but refused it
        noInstance  // nobody listens: this start is the first
    };

    // <private runtime folder>/instance.sock; throws when the folder is not private.
    static std::filesystem::path socketPath();

    // A start's turn, from its look for a first instance until it listens
    // itself (or ends): starts at once take turns, so a later one finds the
    // earlier listening rather than nobody, and they do not both become the
    // first. The kernel ends a turn whose program ends. The wait is bounded:
    // a start holding its turn may be stopped (a debugger, Ctrl+Z) before it
    // listens, and a later start must not wait on it with no window at all.
    class StartTurn
    {
    public:
        static constexpr std::chrono::milliseconds turnLimit { 10000 };

        enum class Outcome
        {
            held,          // this start's turn
            firstListens,  // another holds the turn but already listens: hand over to it
            gaveUp,        // the limit passed with the turn held and nobody listening
            noLocks        // no lock file or no locks there: no turns, the start goes on alone
        };

        // Waits for the turn, at most limit, looking between tries whether
        // the holder already listens.
        StartTurn(const std::filesystem::path& socket, std::chrono::milliseconds limit);
        ~StartTurn();
        StartTurn(const StartTurn&) = delete;
        StartTurn& operator=(const StartTurn&) = delete;

        Outcome outcome() const noexcept { return result; }

    private:
        int fd = -1;
        Outcome result = Outcome::noLocks;
    };

    static Delivery sendToRunningInstance(const std::filesystem::path& socket, const InstanceMessage& message);

    // Listens on the socket, replacing a stale one (nobody answers on it).
    // Throws std::system_error when it cannot, or when another instance
    // already listens there. onMessage runs on the message thread.
    SingleInstance(std::filesystem::path socket, std::function<void(InstanceMessage)> onMessage);
    // The same, made on a worker and handed to the message thread: without a
    // runtime folder the socket lies in the cache folder, which may be on a
    // network file system. Fails as the constructor throws. Shared, since a
    // completion crosses to the message thread as a copy. The start's turn,
    // if given, ends on the worker as soon as it listens (or failed to).
    static async::Task<std::shared_ptr<SingleInstance>> listenInBackground(std::filesystem::path socket,
                                                                           std::function<void(InstanceMessage)> onMessage,
                                                                           std::unique_ptr<StartTurn> turn = nullptr);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

private:
    void serve();
    void answer(int connection);
    void acceptOutOfDescriptors();

    std::filesystem::path socket;
    std::function<void(InstanceMessage)> onMessage;
    // The device and inode of the socket file it bound.
    std::pair<dev_t, ino_t> boundFile {};
    int listener = -1;
    int wake[2] { -1, -1 };
    // Held for the moment the program runs out of descriptors.
    int spare = -1;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::thread thread;
};

} // namespace tramelo
