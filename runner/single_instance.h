#pragma once

#include "embedding/async/task.h"

#include <atomic>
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
    static Delivery sendToRunningInstance(const std::filesystem::path& socket, const InstanceMessage& message);

    // Listens on the socket, replacing a stale one (nobody answers on it).
    // Throws std::system_error when it cannot, or when another instance
    // already listens there. onMessage runs on the message thread.
    SingleInstance(std::filesystem::path socket, std::function<void(InstanceMessage)> onMessage);
    // The same, made on a worker and handed to the message thread: without a
    // runtime folder the socket lies in the cache folder, which may be on a
    // network file system. Fails as the constructor throws. Shared, since a
    // completion crosses to the message thread as a copy.
    static async::Task<std::shared_ptr<SingleInstance>> listenInBackground(std::filesystem::path socket,
                                                                           std::function<void(InstanceMessage)> onMessage);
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
