/*
 * The tests place an OpenFileChannel on the platform end of an in-process link and play the
 * application on the other end. Through call() they ask for the initial path or URL, and through a
 * method handler they receive the paths and URLs that come later. Messages and answers travel
 * through the message loop, so a test has to pump it before it looks at a result. Each channel is
 * a local of its test and is gone before the fixture takes the link down.
 */
#include "runner/open_file_channel.h"

#include "embedding/messenger_link.h"
#include "embedding/method_result_functions.h"
#include "embedding/typed_reply.h"
#include "tests/support/message_loop_fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using embedding::MethodReply;

class OpenFileChannelTest : public testing::MessageLoopTest
{
protected:
    // As a member the link would otherwise live until the fixture's destructor, after the base
    // class has already torn down; resetting it first keeps the order right.
    void TearDown() override
    {
        link.reset();
        MessageLoopTest::TearDown();
    }

    // Calls the method from the application's side and waits for the answer.
    MethodReply call(const std::string& method)
    {
        // Empty until the answer arrives, which is what the pump below waits for.
        std::optional<MethodReply> reply;
        embedding::MethodChannel(link->application(), OpenFileChannel::channelName)
            .invokeMethod(method, {}, embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = std::move(r); }));
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        // Without an answer in time the failure is already recorded, and the caller gets a default
        // reply rather than a read of an empty optional.
        return reply.value_or(MethodReply {});
    }

    std::unique_ptr<embedding::MessengerLink> link = std::make_unique<embedding::MessengerLink>();
};

TEST_F(OpenFileChannelTest, InitialPathIsAnsweredOnceThenNull)
{
    struct Case
    {
        std::string initialPath;
        // One entry for each call made in turn: the first case asks three times and gets the path,
        // null and null.
        std::vector<std::optional<std::string>> answers; // null as nullopt
    };
    const Case cases[] = {
        { "/home/me/Songs/Demo 1.TRAMELO", { "/home/me/Songs/Demo 1.TRAMELO", std::nullopt, std::nullopt } },
        { "", { std::nullopt, std::nullopt } },
    };

    for (const auto& c : cases)
    {
        // A new channel for each case on the same link; it is destroyed at the end of the pass,
        // before the next one takes its place.
        OpenFileChannel channel(link->platform(), c.initialPath);
        for (const auto& expected : c.answers)
        {
            // Null comes back as an ordinary value reply holding nullopt, so the kind is checked
            // first to tell it from an error or an unimplemented method.
            const auto typed = embedding::readReplyAs<std::string>(call("getInitialTrameloPath"));
            ASSERT_EQ(typed.kind, embedding::ReplyKind::value) << c.initialPath;
            EXPECT_EQ(typed.value, expected) << c.initialPath;
        }
        EXPECT_EQ(channel.getPendingProjectPath(), "");
    }
}

TEST_F(OpenFileChannelTest, InitialUrlIsAnsweredOnceApartFromThePath)
{
    OpenFileChannel channel(link->platform(), "/songs/a.tramelo", "tramelo://projects/g1");
    EXPECT_EQ(embedding::readReplyAs<std::string>(call("getInitialTrameloUrl")).value, "tramelo://projects/g1");
    EXPECT_EQ(embedding::readReplyAs<std::string>(call("getInitialTrameloUrl")).value, std::nullopt);
    // The URL has been asked for twice by now, and the path is still there: handing out one does
    // not use up the other.
    EXPECT_EQ(embedding::readReplyAs<std::string>(call("getInitialTrameloPath")).value, "/songs/a.tramelo");
}

TEST_F(OpenFileChannelTest, LaterLinksAndPathsAreSentToTheApplication)
{
    std::vector<std::pair<std::string, std::string>> received;
    // This MethodChannel is a temporary, so the handler must stay registered with the link after
    // it is gone for the calls below to arrive.
    embedding::MethodChannel(link->application(), OpenFileChannel::channelName)
        .setMethodCallHandler([&](const embedding::MethodCall& c, std::unique_ptr<embedding::MethodResult> result) {
            received.emplace_back(c.method(), *c.arguments().getIf<std::string>());
            result->success();
        });
    OpenFileChannel channel(link->platform(), "");
    channel.openUrl("tramelo://projects/g1");
    channel.openPath("/songs/b.tramelo");
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], std::make_pair(std::string("openTrameloUrl"), std::string("tramelo://projects/g1")));
    EXPECT_EQ(received[1], std::make_pair(std::string("openTrameloPath"), std::string("/songs/b.tramelo")));
}

// A later start can come while the application is still starting, before it
// listens on the channel: what it sends is not lost but reaches the
// application, in order and after its initial path, once it asks for that.
TEST_F(OpenFileChannelTest, WhatComesBeforeTheApplicationListensReachesItOnceItAsks)
{
    OpenFileChannel channel(link->platform(), "/songs/a.tramelo");
    channel.openPath("/songs/폴더 あ/b.tramelo");
    channel.openUrl("tramelo://projects/g1");
    // Lets both sends run while nobody listens. Without this they could still be under way when
    // the handler is set, and the test would not cover the early case.
    ASSERT_TRUE(pumpPending());

    std::vector<std::pair<std::string, std::string>> received;
    embedding::MethodChannel appSide(link->application(), OpenFileChannel::channelName);
    appSide.setMethodCallHandler([&](const embedding::MethodCall& c, std::unique_ptr<embedding::MethodResult> result) {
        received.emplace_back(c.method(), *c.arguments().getIf<std::string>());
        result->success();
    });
    // The question gets the initial path, not the later b.tramelo, and is also what brings the two
    // waiting calls to the handler.
    EXPECT_EQ(embedding::readReplyAs<std::string>(call("getInitialTrameloPath")).value, "/songs/a.tramelo");
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], std::make_pair(std::string("openTrameloPath"), std::string("/songs/폴더 あ/b.tramelo")));
    EXPECT_EQ(received[1], std::make_pair(std::string("openTrameloUrl"), std::string("tramelo://projects/g1")));

    // Sent once only: asking again sends nothing more.
    call("getInitialTrameloUrl");
    ASSERT_TRUE(pumpPending());
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(OpenFileChannelTest, OtherMethodsAreNotImplementedAndKeepThePath)
{
    OpenFileChannel channel(link->platform(), "/songs/a.tramelo");
    // A known name in the wrong case, a method that only goes the other way, and an empty name.
    for (const char* method : { "getinitialtramelopath", "openTrameloUrl", "" })
        EXPECT_EQ(call(method).kind, MethodReply::Kind::notImplemented) << method;
    // The refused calls must not have used up the path, which is handed out only once.
    EXPECT_EQ(embedding::readReplyAs<std::string>(call("getInitialTrameloPath")).value, "/songs/a.tramelo");
}

TEST_F(OpenFileChannelTest, NothingAnswersOnceTheChannelIsGone)
{
    {
        // The inner scope ends the channel while the link lives on, so the call below still gets a
        // reply, one that says no handler is there.
        OpenFileChannel channel(link->platform(), "/songs/a.tramelo");
    }
    EXPECT_EQ(call("getInitialTrameloPath").kind, MethodReply::Kind::notImplemented);
}

} // namespace
} // namespace tramelo
