#include "runner/single_instance.h"
#include "tests/runner/stale_socket.h"

#include "app/helpers/app_links/open_tramelo_service.h"
#include "embedding/messenger_link.h"
#include "runner/open_file_channel.h"

#include "embedding/async/scheduler.h"
#include "tests/support/blocking_call_probe.h"
#include "tests/support/held_work_scheduler.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/temporary_folder.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <fstream>
#include <sstream>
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

// The program at its descriptor limit: a waiting start keeps the listener
// readable while accept cannot take it, which spun the listener at full
// speed and left the start unanswered until its time-out.
TEST_F(SingleInstanceTest, AStartIsAnsweredWhileTheProgramIsOutOfDescriptors)
{
    const auto first = listen();
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    // Whatever ends the test, the later tests of this program get their
    // descriptors and their limit back.
    struct DescriptorsBack
    {
        rlimit limit;
        int source = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        std::vector<int> filler;
        void now()
        {
            for (const int fd : std::exchange(filler, {}))
                ::close(fd);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        ~DescriptorsBack()
        {
            now();
            ::close(source);
        }
    } back { before };
    ASSERT_GE(back.source, 0);
    rlimit lowered = before;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 32);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    for (int fd = ::fcntl(back.source, F_DUPFD_CLOEXEC, 0); fd >= 0; fd = ::fcntl(back.source, F_DUPFD_CLOEXEC, 0))
        back.filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ::close(back.filler.back()); // the one the later start connects with
    back.filler.pop_back();

    const auto delivery = SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://projects/g1" });
    back.now();
    EXPECT_EQ(delivery, Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::delivered) << "and again once they are free";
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

// How many descriptors of this process are open on the file.
int openDescriptorsOf(const std::filesystem::path& file)
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
        if (std::filesystem::read_symlink(entry.path(), error) == file)
            ++count;
    return count;
}

// Two starts at once, say two bundles opened together: the second must find
// the first listening, not find nobody too and run as a second program.
TEST_F(SingleInstanceTest, StartsAtOnceTakeTurnsSoTheLaterFindsTheFirst)
{
    using Turn = SingleInstance::StartTurn;
    const auto lockFile = folder / "instance.lock";
    std::future<Delivery> second;
    auto firstTurn = std::make_unique<Turn>(socket, Turn::turnLimit);
    ASSERT_EQ(firstTurn->outcome(), Turn::Outcome::held);
    ASSERT_EQ(SingleInstance::sendToRunningInstance(socket, {}), Delivery::noInstance);

    std::atomic<bool> secondLooked = false;
    second = std::async(std::launch::async, [&] {
        const Turn turn(socket, Turn::turnLimit);
        const auto delivery = SingleInstance::sendToRunningInstance(socket, { Kind::path, "/songs/b.tramelo" });
        secondLooked = true;
        return delivery;
    });
    // The second waits for its turn with the lock file open, or has looked already if there are no turns.
    ASSERT_TRUE(pumpUntil([&] { return secondLooked || openDescriptorsOf(lockFile) == 2; }));
    const auto first = listen();
    firstTurn.reset();
    EXPECT_EQ(second.get(), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front().text, "/songs/b.tramelo");
}

// The wait for a turn ends on its own: a start holding its turn may be
// stopped before it listens (a debugger, Ctrl+Z), and a later start then
// must neither wait with no window nor wait once the holder listens.
TEST_F(SingleInstanceTest, AStartWaitsForItsTurnOnlySoLong)
{
    using Turn = SingleInstance::StartTurn;
    struct Case
    {
        const char* what;
        bool holderListens;
        std::chrono::milliseconds limit;
        Turn::Outcome outcome;
        Delivery delivery;
    };
    const Case cases[] = {
        { "held by a start that listens", true, Turn::turnLimit, Turn::Outcome::firstListens, Delivery::delivered },
        { "held with nobody listening", false, std::chrono::milliseconds(0), Turn::Outcome::gaveUp, Delivery::noInstance },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Before the held turn, so a start that waits on regardless ends with it rather than hanging the test.
        std::future<std::pair<Turn::Outcome, Delivery>> later;
        const Turn held(socket, Turn::turnLimit);
        ASSERT_EQ(held.outcome(), Turn::Outcome::held);
        const auto first = c.holderListens ? listen() : nullptr;
        later = std::async(std::launch::async, [&] {
            const Turn turn(socket, c.limit);
            return std::pair(turn.outcome(), SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://share/x" }));
        });
        ASSERT_TRUE(pumpUntil([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
            << "still waiting for a turn that is held";
        EXPECT_EQ(later.get(), std::pair(c.outcome, c.delivery));
    }
}

// The turn ends as soon as the start listens, on the worker, not once the
// message thread has taken the listener: that may be busy starting up.
TEST_F(SingleInstanceTest, TheTurnEndsOnTheWorkerOnceListening)
{
    using Turn = SingleInstance::StartTurn;
    auto turn = std::make_unique<Turn>(socket, Turn::turnLimit);
    ASSERT_EQ(turn->outcome(), Turn::Outcome::held);
    testing::HeldWorkScheduler holding;
    auto* const running = async::Scheduler::install(&holding);
    auto listening = SingleInstance::listenInBackground(socket, [](InstanceMessage) {}, std::move(turn));
    async::Scheduler::install(running);
    ASSERT_EQ(holding.held.size(), 1u);
    holding.held.front()();

    EXPECT_EQ(Turn(socket, std::chrono::milliseconds(0)).outcome(), Turn::Outcome::held) << "the turn outlived the listening";
    ASSERT_TRUE(pumpUntil([&] { return listening.isDone(); }));
    EXPECT_TRUE(listening.outcome().succeeded());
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

// The socket's folder may be on a network file system: its bind, mode and
// check run on a worker, and the listener reaches the message thread ready.
TEST_F(SingleInstanceTest, ListeningLeavesTheSocketFileToAWorker)
{
    if (! testing::ScopedBlockingCallWatch::available())
        GTEST_SKIP() << "the sanitized builds cannot watch the calls";
    async::Task<std::shared_ptr<SingleInstance>> listening;
    {
        testing::ScopedBlockingCallWatch watch;
        listening = SingleInstance::listenInBackground(socket, [this](InstanceMessage m) { received.push_back(std::move(m)); });
        for (const auto& call : watch.calls())
            EXPECT_EQ(call.find(socket.filename().string()), std::string::npos) << call << " on the message thread";
    }
    ASSERT_TRUE(pumpUntil([&] { return listening.isDone(); }));
    const auto first = listening.outcome().value().get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstance::sendToRunningInstance(socket, { Kind::url, "tramelo://share/x" }), Delivery::delivered);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));

    // A second listener on the live socket fails, as the constructor does.
    auto second = SingleInstance::listenInBackground(socket, [](InstanceMessage) {});
    ASSERT_TRUE(pumpUntil([&] { return second.isDone(); }));
    EXPECT_FALSE(second.outcome().succeeded());
}

// A first instance that starts while the last one's removal is still to run
// keeps its socket: the removal takes only the file its own instance bound.
TEST_F(SingleInstanceTest, ALateRemovalLeavesTheNextInstancesSocket)
{
    auto last = listen();
    testing::HeldWorkScheduler holding;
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

// Sends a byte, then waits until the listener has taken it (nothing is left
// in the socket's queue) or the test ends it; false once it could not send.
bool sendAByteOnceTheLastIsTaken(int peer, const std::atomic<bool>& ended)
{
    if (::send(peer, "u", 1, MSG_NOSIGNAL) != 1)
        return false;
    for (int queued = 1; queued > 0 && ! ended.load();)
    {
        if (::ioctl(peer, SIOCOUTQ, &queued) != 0)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A peer connected to the socket by hand, speaking to it byte by byte; -1 when it could not connect.
int connectRaw(const std::filesystem::path& socket)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    const int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return peer;
    ::close(peer);
    return -1;
}

// A later start that hangs, or a program of the user that sends its message
// a byte at a time and never ends it, holds neither the listener's end (on
// the message thread, as the program quits) nor the socket's removal. The
// peer sends its next byte as soon as the listener took the last one, so only
// the end can stop the listener before the peer is through.
TEST_F(SingleInstanceTest, ASlowPeerDoesNotHoldUpTheEnd)
{
    auto first = listen();
    const int peer = connectRaw(socket);
    ASSERT_GE(peer, 0);

    // Within the message limit: a listener that waited for the whole message would take it all.
    constexpr int mostBytes = static_cast<int>(SingleInstance::maxMessageBytes) - 8;
    std::atomic<bool> ended = false;
    std::atomic<int> taken = 0;
    std::thread trickle([&] {
        while (taken.load() < mostBytes && ! ended.load() && sendAByteOnceTheLastIsTaken(peer, ended))
            ++taken;
    });
    ASSERT_TRUE(pumpUntil([&] { return taken.load() >= 4; })) << "the listener took no bytes";
    first.reset();
    ended = true;
    trickle.join();
    ::close(peer);
    EXPECT_LT(taken.load(), mostBytes) << "the end waited for the peer's message";
    EXPECT_TRUE(pumpUntil([&] { return ! std::filesystem::exists(socket); }));
}

// A link still being read as the listener ends (the program quits) is one
// the program will never open: the later start must not hear "ok" for it.
TEST_F(SingleInstanceTest, AnEndingListenerDoesNotAcceptTheLinkItIsReading)
{
    auto first = listen();
    const int peer = connectRaw(socket);
    ASSERT_GE(peer, 0);
    // A whole message, its end not yet told: the listener reads on for more.
    const auto message = InstanceMessage { Kind::url, "tramelo://share/x" }.encode();
    ASSERT_EQ(::send(peer, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    int queued = 1;
    ASSERT_TRUE(pumpUntil([&] { return ::ioctl(peer, SIOCOUTQ, &queued) == 0 && queued == 0; })) << "the listener took nothing";

    first.reset();
    char answer[16] {};
    const auto got = ::recv(peer, answer, sizeof(answer) - 1, 0);
    ::close(peer);
    EXPECT_NE(std::string(answer, static_cast<std::size_t>(std::max<ssize_t>(got, 0))), "ok\n");
}

// A first instance busy with slow peers (its queue of connections full) is
// found listening at once: a start that waited for its turn would hold the
// message thread, and a busy listener is still no stale socket to replace.
TEST_F(SingleInstanceTest, ABusyListenerIsFoundWithoutWaitingForIt)
{
    const int busy = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(busy, 0), 0);
    std::vector<int> queued;
    for (int connection; queued.size() < 64;)
    {
        connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            ::close(connection);
            break;
        }
        queued.push_back(connection);
    }
    ASSERT_LT(queued.size(), 64u) << "the queue never filled";

    std::promise<bool> refused;
    auto answer = refused.get_future();
    std::thread starting([&] {
        try
        {
            SingleInstance second(socket, [](InstanceMessage) {});
            refused.set_value(false);
        }
        catch (const std::system_error&)
        {
            refused.set_value(true);
        }
    });
    const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A start still waiting gets its answer once the busy listener goes.
    ::close(busy);
    starting.join();
    for (const int connection : queued)
        ::close(connection);
    EXPECT_TRUE(answered) << "the start waited for the busy listener";
    EXPECT_TRUE(answer.get()) << "a busy listener's socket was replaced";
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
