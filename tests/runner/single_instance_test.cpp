#include "runner/single_instance.h"
#include "tests/runner/stale_socket.h"

#include "app/helpers/app_links/open_tramelo_service.h"
#include "embedding/messenger_link.h"
#include "runner/open_file_channel.h"

#include "embedding/async/scheduler.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <fstream>
#include <unistd.h>

namespace tramelo
{
namespace
{
using Kind = InstanceMessage::Kind;
using Delivery = SingleInstance::Delivery;

class SingleInstanceTest : public testing::MessageLoopTest
{
protected:
    std::unique_ptr<SingleInstance> listen()
    {
        return std::make_unique<SingleInstance>(socket, [this](InstanceMessage m) { received.push_back(std::move(m)); });
    }

    testing::TemporaryFolder folder;
    std::filesystem::path socket = folder / "instance.sock";
    std::vector<InstanceMessage> received;
};

TEST_F(SingleInstanceTest, MessagesReachTheFirstInstanceAsData)
{
    const auto first = listen();
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const InstanceMessage messages[] = {
        { Kind::url, "tramelo://projects/g1" },
        { Kind::path, "/home/me/Songs/$(touch x) `y`.tramelo" },
        { Kind::none, "" },
    };
    for (const auto& message : messages)
        EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, message), Delivery::delivered) << message.text;
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, std::vector<InstanceMessage>(std::begin(messages), std::end(messages)));
}

TEST_F(SingleInstanceTest, OverLongOrMalformedMessagesAreRefused)
{
    const auto first = listen();
    const InstanceMessage cases[] = {
        { Kind::url, "tramelo://projects/" + std::string(SingleInstance::maxMessageBytes, 'g') },
        { Kind::url, "tramelo://projects/g1\npath\n/etc/passwd" },
        { Kind::path, std::string("/a\0b", 4) },
    };
    for (const auto& message : cases)
        EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, message), Delivery::refused) << message.text.size();
    // Right at the limit still passes.
    const InstanceMessage longest { Kind::url, std::string(SingleInstance::maxMessageBytes - 4, 'u') };
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, longest), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front(), longest);
}

TEST_F(SingleInstanceTest, NoListenerMeansFirstAndAStaleSocketIsReplaced)
{
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::noInstance);

    // A socket file left by an instance that ended without removing it.
    testing::bindStaleSocket(socket);
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::noInstance);
    const auto first = listen();
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://share/x" }), Delivery::delivered);

    // A live listener is never replaced, and a regular file is never removed.
    EXPECT_THROW(listen(), std::system_error);
    const auto other = folder / "not-a-socket";
    std::ofstream(other) << "x";
    EXPECT_THROW(SingleInstance(other, [](InstanceMessage) {}), std::system_error);
    EXPECT_TRUE(std::filesystem::exists(other));
}

// A deep home folder gives a socket path longer than a UNIX address holds.
TEST_F(SingleInstanceTest, ASocketPathLongerThanAnAddressStillWorks)
{
    const auto deep = folder / std::string(100, 'd') / std::string(40, 'e');
    std::filesystem::create_directories(deep);
    socket = deep / "instance.sock";
    ASSERT_GT(socket.string().size(), sizeof(sockaddr_un::sun_path));

    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::noInstance);
    auto first = listen();
    EXPECT_TRUE(std::filesystem::is_socket(socket));
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://share/x" }), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_THROW(listen(), std::system_error);
    first.reset();
    EXPECT_TRUE(pumpUntil([&] { return ! std::filesystem::exists(socket); }));
}

TEST_F(SingleInstanceTest, AnotherUsersProgramGetsNoAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    const auto first = listen();
    // Opened up for this test only, so the peer check is what refuses.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0711));
    std::filesystem::permissions(socket, std::filesystem::perms(0666));

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const std::string message = InstanceMessage { Kind::url, "tramelo://projects/g1" }.encode();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Only system calls here: the parent has other threads.
        if (::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            ::_exit(3);
        [[maybe_unused]] const auto sent = ::write(fd, message.data(), message.size());
        ::shutdown(fd, SHUT_WR);
        char answer[16];
        ::_exit(::read(fd, answer, sizeof(answer)) <= 0 ? 0 : 1); // closed or reset, never "ok"
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "connected and got no answer";
    pumpFor(50);
    EXPECT_TRUE(received.empty());
}

// Holds the worker jobs until the test runs them.
class HeldWorkScheduler final : public async::Scheduler
{
public:
    std::chrono::milliseconds now() const override { return {}; }
    bool isMessageThread() const override { return true; }
    void cancelTimer(TimerId) override {}
    void runInBackground(std::string, std::function<void()> job) override { held.push_back(std::move(job)); }

    std::vector<std::function<void()>> held;

protected:
    void enqueue(std::function<void()>) override {}
    TimerId startTimer(std::chrono::milliseconds, std::function<void()>) override { return 0; }
};

// The socket goes with its instance, removed on a worker: without a runtime
// folder it lies in the cache folder, which may be on a network file system.
TEST_F(SingleInstanceTest, TheSocketGoesWithItsInstance)
{
    auto first = listen();
    {
        testing::ScopedBlockingCallWatch watch;
        first.reset();
        for (const auto& call : watch.calls())
            EXPECT_EQ(call.find(socket.filename().string()), std::string::npos) << call << " on the message thread";
    }
    EXPECT_TRUE(pumpUntil([&] { return ! std::filesystem::exists(socket); }));
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::noInstance);
}

// A first instance that starts while the last one's removal is still to run
// keeps its socket: the removal takes only the file its own instance bound.
TEST_F(SingleInstanceTest, ALateRemovalLeavesTheNextInstancesSocket)
{
    auto last = listen();
    HeldWorkScheduler holding;
    auto* const running = async::Scheduler::install(&holding);
    last.reset();
    async::Scheduler::install(running);
    ASSERT_EQ(holding.held.size(), 1u);

    const auto next = listen();
    for (auto& job : holding.held)
        job();
    EXPECT_TRUE(std::filesystem::is_socket(socket)) << "the last instance's removal took the next one's socket";
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://share/x" }), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
}

// A later start that hangs, or a program of the user that sends its message
// a byte at a time and never ends it, holds neither the listener's end (on
// the message thread, as the program quits) nor the socket's removal.
TEST_F(SingleInstanceTest, ASlowPeerDoesNotHoldUpTheEnd)
{
    auto first = listen();
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    // The peer's pace: a byte, then a pause that the end cuts short.
    constexpr int mostBytes = 400;
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false;
    int sentBeforeTheEnd = 0;
    bool gaveUp = false;
    std::thread trickle([&] {
        std::unique_lock held(lock);
        struct GivingUp
        {
            bool& flag;
            std::condition_variable& changed;
            ~GivingUp()
            {
                flag = true;
                changed.notify_all();
            }
        } givingUp { gaveUp, changed };
        for (int sent = 0; ! ended && sent < mostBytes; ++sent)
        {
            if (::send(peer, "u", 1, MSG_NOSIGNAL) != 1)
                break;
            sentBeforeTheEnd = sent + 1;
            changed.notify_all();
            changed.wait_for(held, std::chrono::milliseconds(25), [&] { return ended; });
        }
    });
    {
        std::unique_lock held(lock);
        changed.wait(held, [&] { return sentBeforeTheEnd >= 4 || gaveUp; });
        EXPECT_GE(sentBeforeTheEnd, 4) << "the listener took no bytes";
    }
    first.reset();
    {
        const std::lock_guard held(lock);
        ended = true;
    }
    changed.notify_all();
    trickle.join();
    ::close(peer);
    EXPECT_LT(sentBeforeTheEnd, mostBytes) << "the end waited for the peer's message";
    EXPECT_TRUE(pumpUntil([&] { return ! std::filesystem::exists(socket); }));
}

// The whole way: a later start's link, through the first's socket and the
// runner's channel, to the application's link stream and pending destination.
TEST_F(SingleInstanceTest, ALaterStartsLinkReachesTheApplicationsLinkStream)
{
    embedding::MessengerLink link;
    OpenFileChannel runner(link.platform(), "");
    ProjectInvitationDestinations destinations;
    const auto service = std::make_shared<OpenTrameloService>(link.application(), destinations);
    auto started = service->init();
    ASSERT_TRUE(pumpUntil([&] { return started.isDone(); }));

    std::vector<std::string> links;
    const auto subscription = service->urlStream().subscribe([&](const std::string& url) { links.push_back(url); });
    SingleInstance first(socket, [&](InstanceMessage m) { runner.openUrl(m.text); });
    ASSERT_EQ(SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://projects/g1/members/p9" }), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return ! links.empty(); }));
    EXPECT_EQ(links, std::vector<std::string> { "tramelo://projects/g1/members/p9" });
    EXPECT_EQ(destinations.pending(), (ProjectInvitationDestination { "g1", "p9", std::nullopt, false }));
}

TEST(InstanceMessageTest, DecodesOnlyItsOwnShapes)
{
    const std::pair<std::string, std::optional<InstanceMessage>> cases[] = {
        { "url\ntramelo://x", InstanceMessage { Kind::url, "tramelo://x" } },
        { "path\n/a b", InstanceMessage { Kind::path, "/a b" } },
        { "none\n", InstanceMessage {} },
        { "none\nx", std::nullopt },
        { "shell\nrm -rf", std::nullopt },
        { "url", std::nullopt },
        { "url\na\rb", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(InstanceMessage::decode(bytes), expected) << bytes;
}
} // namespace
} // namespace tramelo
